#pragma once

// The memory that patches and cheats write: EE virtual memory (8 to 64 bits) and IOP memory (8 to 32 bits).
// GuestPatchMemory reaches the machine's own accessors; tests give a memory of their own.
//
// Some EE handler regions answer certain access widths with a guest exception (a TLB miss), for example 64-bit
// accesses to the IOP registers and most accesses to 0x18000000 and 0x1a000000. Patches run inside the game-start
// and vertical-blank steps, where no guest exception may start, so the patcher asks first and skips such
// accesses.

#include "Utilities/Types.h"

class PatchMemory
{
public:
	virtual ~PatchMemory() = default;

	virtual u8 EeRead8(u32 addr) = 0;
	virtual u16 EeRead16(u32 addr) = 0;
	virtual u32 EeRead32(u32 addr) = 0;
	virtual u64 EeRead64(u32 addr) = 0;
	virtual void EeWrite8(u32 addr, u8 value) = 0;
	virtual void EeWrite16(u32 addr, u16 value) = 0;
	virtual void EeWrite32(u32 addr, u32 value) = 0;
	virtual void EeWrite64(u32 addr, u64 value) = 0;

	virtual u8 IopRead8(u32 addr) = 0;
	virtual u16 IopRead16(u32 addr) = 0;
	virtual u32 IopRead32(u32 addr) = 0;
	virtual void IopWrite8(u32 addr, u8 value) = 0;
	virtual void IopWrite16(u32 addr, u16 value) = 0;
	virtual void IopWrite32(u32 addr, u32 value) = 0;

	// True when an EE access of `bits` (8, 16, 32 or 64) at addr would raise a guest exception instead of
	// reaching memory or a register.
	virtual bool EeAccessFaults(u32 addr, u32 bits, bool write) = 0;

	// How many bytes from addr on (at most limit) are memory that accesses of `bits` reach in one run: the
	// codes that repeat an access over a range (serial writes, byte copies) end where it ends, whatever count
	// they name. By default the run goes page by page up to the first page that ends it, or to the end of the
	// address space.
	virtual u64 EeReach(u32 addr, u32 bits, bool write, u64 limit);
	// Whether the page of addr ends a run: by default when the access raises a guest exception there.
	virtual bool EeEndsRun(u32 addr, u32 bits, bool write) { return EeAccessFaults(addr, bits, write); }

	static constexpr u32 PageSize = 0x1000;
};

// The machine's memory through the vtlb and the IOP memory map (core thread only).
PatchMemory& GuestPatchMemory();
