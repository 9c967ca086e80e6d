#pragma once

// The EE memory block: main RAM, the scratchpad, the four ROM images and a dummy area for DMA, in one host
// allocation. Every other unit reaches these areas through eeMemory, which is null while the block is not
// committed. The IOP page tables point into the ROM areas, so the IOP memory is reset after this block.

#include "Memory/GuestMemoryBlock.h"

struct EeMemoryLayout
{
	static constexpr u32 MainSize = 0x2000000; // 32 MB
	static constexpr u32 ScratchSize = 0x4000; // 16 KB
	static constexpr u32 RomSize = 0x400000;   // 4 MB
	static constexpr u32 Rom1Size = 0x40000;   // 256 KB
	static constexpr u32 Rom2Size = 0x80000;   // 512 KB
	static constexpr u32 EromSize = 0x1c0000;
	static constexpr u32 DummyHalfSize = 0x100000; // 1 MB each: DMA reads and writes of unmapped RAM

	u8 Main[MainSize];
	u8 Scratch[ScratchSize];
	u8 ROM[RomSize];
	u8 ROM1[Rom1Size];
	u8 ROM2[Rom2Size];
	u8 EROM[EromSize];
	u8 ZeroRead[DummyHalfSize];
	u8 ZeroWrite[DummyHalfSize];
};
static_assert(offsetof(EeMemoryLayout, Scratch) == 0x2000000);
static_assert(offsetof(EeMemoryLayout, ROM) == 0x2004000);
static_assert(offsetof(EeMemoryLayout, ROM1) == 0x2404000);
static_assert(offsetof(EeMemoryLayout, ROM2) == 0x2444000);
static_assert(offsetof(EeMemoryLayout, EROM) == 0x24c4000);
static_assert(offsetof(EeMemoryLayout, ZeroRead) == 0x2684000);
static_assert(sizeof(EeMemoryLayout) == 0x2884000);

extern EeMemoryLayout* eeMemory;

class EeMemoryBlock final : public GuestMemoryBlock
{
public:
	static constexpr uptr PreferredBase = 0x20000000;

	EeMemoryBlock();
	~EeMemoryBlock() override;

	void Release() override;
	void Commit() override;
	void Decommit() override;
	// Commits and zeroes the block, rebuilds the whole EE address map and loads the BIOS.
	void Reset() override;
};
