#pragma once

// The IOP memory block: the IOP's 2 MB of RAM, the 64 KB parallel-port area at IOP 0x1f000000 and the
// 256-byte SIF area that IOP writes to unlisted SIF register addresses land in. iopMemory is null while the
// block is not committed.

#include "Memory/GuestMemoryBlock.h"

#include <memory>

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

// The EE's window onto IOP RAM (0x1c000000-0x1c7fffff) is a second host view of the RAM's pages, null while
// the block is not committed. The IOP's own writers (its stores, DMA, SIF, the HLE calls) write through
// iopMemory and drop recompiled IOP code themselves; EE stores, from the interpreter or from compiled code,
// land straight in this view. So that they stay direct and still see IOP code, the window's pages that
// recompiled IOP code was built from are write-protected in this view only: the first EE store onto such a
// page faults, drops the IOP code of the whole 4 KB page and unprotects it.
extern u8* iopEeWindow;

class PageFaultListener;

class IopMemoryBlock final : public GuestMemoryBlock
{
public:
	static constexpr uptr PreferredBase = 0x24000000;
	static constexpr uptr EeWindowPreferredBase = 0x24400000;

	IopMemoryBlock();
	~IopMemoryBlock() override;

	// Also reserves the EE window's range; throws Exception::OutOfMemory as the block does.
	void Reserve(uptr preferredBase) override;
	void Release() override;
	// Commits the block with RAM as a shared object seen through both views.
	void Commit() override;
	void Decommit() override;
	// Commits and zeroes the block and rebuilds the IOP page tables (after the EE block's reset); the EE
	// window is writable everywhere again.
	void Reset() override;

private:
	void UnshareRam();

	int m_ramObject = -1;
	u8* m_eeWindow = nullptr;
	std::unique_ptr<PageFaultListener> m_windowFaultListener;
};

// Maps the EE window onto the RAM view, four times over (nothing while the block is not committed).
void iopMapEeWindow();
// Write-protects, in the EE window, the pages of IOP RAM that [ramAddress, ramAddress + bytes) touches
// (addresses folded to the 2 MB of RAM).
void iopEeWindowProtect(u32 ramAddress, u32 bytes);
void iopEeWindowUnprotectAll();
bool iopEeWindowIsProtected(u32 ramAddress);
// The window's page-fault handler: claims faults on its protected pages.
void iopEeWindowFaultHandler(uptr hostAddress, bool& handled);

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
