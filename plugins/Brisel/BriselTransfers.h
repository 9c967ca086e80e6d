#pragma once

// Image transfers between the game and GS memory, and inside GS memory: the byte range of a rectangle, the
// write-back of the targets that hold newer pixels than memory, reading a rectangle back to the host and copying
// one inside GS memory.

#include <vector>

#include "BriselState.h"

// The byte range [start, end) of GS memory that a rectangle of a buffer covers. The depth formats and PSMCT16S
// count whole pages, PSMT4 ends with the block of its last pixel. An unknown format logs "Brisel: Bad psm 0x%x\n"
// and answers the whole memory, so that it overlaps every target. (The shared library has a function of this name
// with the other plug-in's rules.)
struct GsMemRange
{
	s32 start, end;
};
namespace Brisel
{
GsMemRange GetRectMemAddress(u32 psm, s32 x, s32 y, s32 w, s32 h, u32 bp, u32 bw);
}

// The render and depth targets as the transfers see them. The target caches put their routines here; until
// they exist there are no targets.
struct BriselTarget;
struct TargetCacheAccess
{
	// The targets of one cache (render or depth) overlapping [start, end), in the cache's order, appended to out.
	void (*getTargetsInRange)(bool depth, s32 start, s32 end, std::vector<BriselTarget*>& out);
	// Writes the whole target back into GS memory.
	void (*resolve)(BriselTarget* target);
	u32 (*status)(BriselTarget* target);
	void (*addStatus)(BriselTarget* target, u32 bits);
};
extern TargetCacheAccess targetCache;

// A target whose status has this bit holds nothing newer than GS memory.
inline constexpr u32 TargetStatus_InMemory = 4;
// Set on a render target whose memory a local-to-local copy overwrote.
inline constexpr u32 TargetStatus_Overwritten = 2;

// Marks the memory textures over [start, end) as changed.
extern void (*MarkMemoryTexturesDirty)(s32 start, s32 end);

// Writes every render and depth target over [start, end) back into GS memory (both contexts drawn first).
void ResolveTargetsInRange(s32 start, s32 end);

// TRXDIR direction 1 and 2.
void StartLocalHostTransfer();
void CopyLocalToLocal();
// Reads count quadwords of the open local-to-host rectangle into dst; returns dst past the bytes written.
u8* LocalHostRead(u8* dst, u32 count);
