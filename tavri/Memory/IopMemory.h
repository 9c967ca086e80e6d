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
