#pragma once

// Dropping compiled EE code whose guest words changed.
//
// A block compiled from a RAM page write-protects the page; the first guest (or host) write to it
// faults, and the fault listener unprotects the page, marks it written and drops its blocks through
// eeRecInvalidateRange. Blocks compiled from a page so marked are "manual": at entry they compare
// their guest words with what they were compiled from (a changed word drops the block through the
// clear-block thunk) and count their instructions per page (an overflow drops the whole page and
// protects it again through the clear-page thunk). Both thunks leave compiled code through eeRecExit;
// the core thread then enters again at pc and the block is compiled afresh.
//
// The invalidation also runs inside the page-fault handler, on the thread that wrote: it never
// throws, never allocates, and leaves its consistency report for the next compile.

#include "Memory/EeMemory.h"

#include "Utilities/Types.h"

// Per 4 KB RAM page: how often its manual blocks' counter overflowed (never reset), and the
// instructions its manual blocks have run since the page was last protected.
extern u8 eeRecManualClearCount[RamProtectPages];
extern u16 eeRecManualRunCount[RamProtectPages];

// The thunks on the dispatcher page that manual blocks jump to (ECX = physical start, EDX = count).
extern const u8* eeRecClearManualBlockThunk;
extern const u8* eeRecClearManualPageThunk;
// What the thunks call.
__jitcallable void __fastcall eeRecClearManualBlock(u32 physStart, u32 count);
__jitcallable void __fastcall eeRecClearManualPage(u32 physStart, u32 count);

// A block compiled on past a jump or a branch's not-taken path holds code of other guest ranges than its own
// record's (start, size): each such range is kept here with the block it belongs to (physical start and host
// code), and a write into any of them drops that block as one into its own range would. Ranges are added at the
// end of a compile (which may allocate); the invalidation only removes them. A range whose block was dropped
// otherwise is removed by the next invalidation that meets it, or when the list is pruned.
struct EeRecCoveredRange
{
	u32 start; // physical, [start, end)
	u32 end;
	u32 owner; // the block's physical start
	u32 ownerHost;
};
void eeRecAddCoveredRange(u32 start, u32 end, u32 owner, u32 ownerHost);
// The ranges kept (for tests).
u32 eeRecCoveredRangeCount();
const EeRecCoveredRange& eeRecCoveredRangeAt(u32 index);
// Forgets them all, with the block map's Clear.
void eeRecClearCoveredRanges();

// The slot of a physical address of RAM, ROM or ROM1.
u32* eeRecSlotOfPhysical(u32 physical);
// Writes what the invalidation found wrong since the last compile (it cannot log itself).
void eeRecFlushDeferredLog();
