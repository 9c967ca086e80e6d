#pragma once

// Writing a target's picture back into GS memory, and the decisions around it: which rows of a target a partial
// write-back covers, when a whole write-back only marks the target, and when a depth target is written back at
// all.

#include "Utilities/Types.h"

namespace Brisel
{
// A locked copy of a render or depth target: the pitch in bytes and the first row. One pixel is one 32-bit word
// on A8R8G8B8 surfaces and four 16-bit floats on the float format.
struct LockedSurface
{
	s32 pitch;
	const void* bits;
};

// Raised by 2 on every write-back; the frame output lowers it again. Whole write-backs are skipped while it is
// above 10, so that a game reading its frames back every draw does not stall on the card.
extern s32 resolveCount;

// How many 8-row bands and single rows the write-backs wrote, for the tests and the benchmark.
struct ResolveCounts
{
	u32 bands;
	u32 rows;
};
extern ResolveCounts resolveCounts;

// The bits of a GS-memory pixel a write-back of this format replaces under the frame mask fbm.
u32 ResolveWrittenBits(u32 psm, u32 fbm);

// Writes height rows of fbw pixels of the surface into GS memory at fbp (in 256-byte blocks) in the layout of
// psm under fbm, and marks the memory textures over them. Rows past the end of GS memory are dropped; every
// address wraps at 4 MB, so that even a single row that runs past the end stays inside the memory. Reads the
// surface format and the antialiasing shifts of the device.
void ResolveToMemory(u32 fbp, const LockedSurface& surface, s32 fbw, s32 height, u32 psm, u32 fbm);

// The part of a target at fbp (fbw x fbh pixels, covering [targetStart, targetEnd) of GS memory) that a partial
// write-back of [start, end) writes: rows from base (in blocks), read from target row skipRows on. A range that
// leaves too few rows to be worth a read-back only marks the target (write false).
struct PartialResolvePlan
{
	bool write;
	u32 base;
	s32 rows;
	s32 skipRows;
};
PartialResolvePlan PlanPartialResolve(u32 fbp, s32 fbw, s32 fbh, u32 psm, s32 targetStart, s32 targetEnd, s32 start,
									  s32 end);

// Whether a whole write-back only marks the target resolved: a depth target that depth was not written into,
// too many write-backs lately, the "No target resolves" option, or a target that is a part of a larger one.
bool WholeResolveOnlyMarks(bool isDepth, s32 depthWritten, s32 resolveCount, u32 gameOptions, s32 x0, s32 y0);

// The depth target's write-back decision. A real write-back goes through the render target's; otherwise the
// drawing contexts using the target are flushed and the target is marked resolved when markResolved says so.
// holdDepth: depthWritten becomes 1 and depthHoldFrames 4.
struct DepthResolveInputs
{
	s32 depthTestFrames;
	s32 mrtDepth;
	s32 depthWritten;
	u32 status;
	u32 gameOptions;
	bool whole;       // Resolve() rather than Resolve(start, end)
	bool startOrSize; // the target's start or size is nonzero
};
struct DepthResolveDecision
{
	bool real;
	bool markResolved;
	bool holdDepth;
};
DepthResolveDecision DecideDepthResolve(const DepthResolveInputs& in);

// gameOptions bits read here.
inline constexpr u32 GameOption_NoTargetResolve = 0x10;
inline constexpr u32 GameOption_NoDepthResolve = 0x8000;
// Target status bits.
inline constexpr u32 TargetResolved = 1;
inline constexpr u32 TargetNeedsUpdate = 2;
inline constexpr u32 TargetTemporary = 4;
} // namespace Brisel
