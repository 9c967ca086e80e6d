#pragma once

// Host-to-local image transfer: IMAGE and HWREG data of an upload written into GS memory.
//
// An upload is the destination rectangle of TRXDIR direction 0. Its data arrive in pieces of any size,
// cut anywhere, even inside a pixel; each piece goes on where the previous one stopped, in row order.
// Bytes a piece leaves over (less than a step, part of a pixel) wait and go in front of the next piece.
// Each format has a routine of one design: pixels up to the next band of whole blocks one by one, whole
// 256-byte blocks through the block writers (one store fence a band), the columns right of the last whole
// block and the rows after the last band pixel by pixel again.

#include "GsMemoryLayout.h"

struct HostLocalUpload
{
	// The open rectangle (BITBLTBUF destination, TRXPOS destination corner, TRXREG).
	u32 dbp, dbw, dpsm;
	u32 dsax, dsay;
	u32 width, height;
	// The next pixel, and the exclusive ends DSAX + width, DSAY + height.
	u32 x, y, endX, endY;
	// Cleared when the rectangle is complete: the GS waits for every pixel of it, however the data are cut.
	bool open;

	// What the routines did, for whoever wants to know how the data went in.
	u32 blockWrites = 0;
	u32 pixelWrites = 0;
};

// Starts the bytes-left-over store afresh (every new upload, and every read-back start).
void ClearUploadLeftovers();
// The bytes waiting for the next piece.
u32 UploadLeftoverBytes();

// One piece of data: joins the bytes waiting from the previous piece, runs the destination format's
// routine, and keeps exactly the bytes it did not consume. The format must have a routine. An upload whose
// rectangle TRXPOS and TRXREG could not give (a damaged savestate) writes nothing and is closed.
void UploadHostLocal(HostLocalUpload& upload, const u8* data, u32 bytes);

// The GS-memory byte range [start, end) a rectangle of a format covers, from its first and last pixel (the
// depth formats in whole pages). The end is not limited to 4 MB. An unknown format logs "Brisel: Bad psm
// 0x%x." and answers the whole memory.
struct GsMemoryRange
{
	s32 start, end;
};
GsMemoryRange GetRectMemAddress(s32 psm, s32 bp, s32 x, s32 y, s32 w, s32 h, s32 bw);

// Where the library reports oddities; each plug-in points it at its error log.
using GsMemoryLogFn = void (*)(const char* fmt, ...);
extern GsMemoryLogFn GsMemoryLogError;
