#pragma once

// The local-to-local copy of TRXDIR direction 2: a rectangle of GS memory copied into another, row by row
// from the top left, each coordinate taken modulo 2048.

#include "Utilities/Types.h"

struct GsLocalCopy
{
	u32 sbp, sbw, spsm; // source buffer
	u32 dbp, dbw, dpsm; // destination buffer
	u32 ssax, ssay, dsax, dsay;
	u32 width, height;
};

// Each pixel is read with the source format's reader and written with the destination format's writer, so
// values convert between formats (cut to the destination's bits) and a 4-bit pixel moves as its own nibble,
// the other nibble of its byte kept. Every source copies exactly `width` pixels a row, nothing outside the
// rectangle changes. Formats without a layout copy nothing.
void CopyLocalRectangle(const GsLocalCopy& copy);
