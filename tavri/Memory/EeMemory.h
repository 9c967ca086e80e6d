#pragma once

// The EE memory block: main RAM, the scratchpad, the four ROM images and a dummy area for DMA, in one host
// allocation. Every other unit reaches these areas through eeMemory, which is null while the block is not
// committed. The IOP page tables point into the ROM areas, so the IOP memory is reset after this block.

#include "Memory/GuestMemoryBlock.h"
#include "Memory/vtlb.h"

#include <memory>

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

// Handler ids of the regions, handed out at every reset in this order after the vtlb's own five; -1
// before the first reset.
struct EeMemoryHandlerIds
{
	vtlbHandlerId nullRegion = -1;
	vtlbHandlerId cdvd = -1;
	vtlbHandlerId bus18 = -1; // 0x18000000
	vtlbHandlerId bus1a = -1; // 0x1a000000
	vtlbHandlerId dev9 = -1;
	vtlbHandlerId spu2 = -1;
	vtlbHandlerId vu0Micro = -1;
	vtlbHandlerId vu1Micro = -1;
	vtlbHandlerId vu1Data = -1;
	vtlbHandlerId iopHw = -1;
	vtlbHandlerId iopHwPage1 = -1;
	vtlbHandlerId iopHwPage3 = -1;
	vtlbHandlerId iopHwPage8 = -1;
	vtlbHandlerId eeHwPages[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
	vtlbHandlerId gs = -1;
	vtlbHandlerId gsPage0 = -1;
	vtlbHandlerId gsPage1 = -1;
};
extern EeMemoryHandlerIds eeMemoryHandlers;

// (Re)assigns the INTC page's routines by the speed hack `IntcStat`; nothing before the first reset.
// The core thread calls it again whenever it rebinds the memory handlers.
void eeMemBindIntcStatHandlers();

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

private:
	std::unique_ptr<class PageFaultListener> m_ramFaultListener;
};

// Write protection of main RAM pages that recompiled code was built from: the first write to such a
// page faults, unprotects the page and drops the code built from it.
struct RamProtectRecord
{
	u32 address; // the page as the recompiler named it
	s32 mode;    // 0 not protected, 1 write-protected, 2 unprotected by a write
};
inline constexpr u32 RamProtectPages = EeMemoryLayout::MainSize >> 12;
extern RamProtectRecord ramProtectTable[RamProtectPages];

// Protects the RAM page of the EE physical address; addresses that are not main RAM are ignored.
void ramProtectPage(u32 address);
void ramUnprotectPage(u32 address);
void ramProtectResetAll();
// The RAM page-fault listener's handler: claims write faults on protected RAM pages.
void ramProtectFaultHandler(uptr hostAddress, bool& handled);
