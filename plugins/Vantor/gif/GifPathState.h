#pragma once

// The parsing state of one GIF path.
//
// A GS packet reaches the plug-in as runs of 128-bit quadwords that may be cut anywhere on a quadword
// boundary: in the middle of a tag's registers, of a REGLIST loop or of an IMAGE payload. One of these
// records per path carries a packet from one call to the next. The records live inside the register state
// `gs`, which the savestate block stores byte for byte, so their layout is part of that format.

#include <cstddef>

#include "Utilities/Types.h"

enum GifTagMode : u32
{
	GifMode_Packed = 0,
	GifMode_Reglist = 1,
	GifMode_Image = 2, // 3 is IMAGE as well
};

struct GifPathState
{
	u32 mode;      // FLG of the current tag
	u32 regShift;  // bit position of the current register's descriptor in regs (register index x 4)
	u64 regs;      // REGS: sixteen 4-bit descriptors, first register in the lowest bits
	u32 nloop;     // loops left for this tag; 0 means the next quadword is a tag
	u32 eop;       // EOP bit of the tag
	u32 nregShift; // NREG x 4, 64 for NREG 0
	u32 adOnly;    // 1 for the plain A+D list (NREG 1, REGS 0xE)
	u32 tag[4];    // the tag as received
};

static_assert(sizeof(GifPathState) == 48);
static_assert(offsetof(GifPathState, mode) == 0);
static_assert(offsetof(GifPathState, regShift) == 4);
static_assert(offsetof(GifPathState, regs) == 8);
static_assert(offsetof(GifPathState, nloop) == 16);
static_assert(offsetof(GifPathState, eop) == 20);
static_assert(offsetof(GifPathState, nregShift) == 24);
static_assert(offsetof(GifPathState, adOnly) == 28);
static_assert(offsetof(GifPathState, tag) == 32);

// Decodes one tag (four little-endian words) into the path state. The next quadword of the path is the
// tag's first register when nloop is not 0, else another tag.
inline void ParseGifTag(GifPathState& path, const u32* tag)
{
	const u32 w0 = tag[0], w1 = tag[1], w2 = tag[2], w3 = tag[3];
	path.tag[0] = w0;
	path.tag[1] = w1;
	path.tag[2] = w2;
	path.tag[3] = w3;
	path.nloop = w0 & 0x7fff;
	path.eop = (w0 >> 15) & 1;
	path.mode = (w1 >> 26) & 3;
	path.nregShift = (w1 >> 28) * 4;
	if (path.nregShift == 0)
		path.nregShift = 64;
	path.regs = w2 | static_cast<u64>(w3) << 32;
	path.regShift = 0;
	path.adOnly = (path.nregShift == 4 && w2 == 0xE && w3 == 0) ? 1 : 0;
}
