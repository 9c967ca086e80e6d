#pragma once

// The IOP memory block: the IOP's 2 MB of RAM, the 64 KB parallel-port area at IOP 0x1f000000 and the
// 256-byte SIF area that IOP writes to unlisted SIF register addresses land in. iopMemory is null while the
// block is not committed.

#include "Memory/GuestMemoryBlock.h"

struct IopMemoryLayout
{
	static constexpr u32 MainSize = 0x200000; // 2 MB
	static constexpr u32 ParallelSize = 0x10000;
	static constexpr u32 SifSize = 0x100;

	u8 Main[MainSize];
	u8 P[ParallelSize];
	u8 Sif[SifSize];
};
static_assert(offsetof(IopMemoryLayout, P) == 0x200000);
static_assert(offsetof(IopMemoryLayout, Sif) == 0x210000);
static_assert(sizeof(IopMemoryLayout) == 0x210100);

extern IopMemoryLayout* iopMemory;

class IopMemoryBlock final : public GuestMemoryBlock
{
public:
	static constexpr uptr PreferredBase = 0x24000000;

	IopMemoryBlock();
	~IopMemoryBlock() override;

	void Release() override;
	void Commit() override;
	void Decommit() override;
	// Commits and zeroes the block and rebuilds the IOP page tables (after the EE block's reset).
	void Reset() override;
};

// The IOP's accesses through its page tables, as the IOP's engines, its DMA and the patch code make
// them. Every routine masks the address with 0x1fffffff first; unmapped addresses read 0 and writes to
// them vanish; RAM writes invalidate recompiled IOP code.
__jitcallable u8 __fastcall iopRead8(u32 address);
__jitcallable u16 __fastcall iopRead16(u32 address);
// Also the IOP interpreter's instruction fetch.
__jitcallable u32 __fastcall iopRead32(u32 address);
__jitcallable void __fastcall iopWrite8(u32 address, u8 value);
__jitcallable void __fastcall iopWrite16(u32 address, u16 value);
__jitcallable void __fastcall iopWrite32(u32 address, u32 value);

// Host pointer of an IOP address through the read page table, or null for a page that is not plain
// memory.
u8* iopGetReadPointer(u32 address);
