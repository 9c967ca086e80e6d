// The per-title skip-draw callbacks: each recognises the draws with which a game makes an effect this plug-in
// cannot reproduce (by their frame and texture bases and formats) and sets how many draws the flush drops from
// there. A "start" test runs while nothing is being dropped, a "stop" test while draws are.

#include "DrawFlush.h"
#include "GameHacks.h"

// Indexed by title number; the slots are null until FillSkipDrawCallbacks runs.
SkipDrawCallback SkipDrawCallbacks[SkipDrawTitleCount] = {};

namespace
{
using R = SkipDrawRecord;

// Pixel storage format numbers, as the records hold them in fpsm and tpsm.
constexpr u32 CT32 = 0, CT24 = 1, CT16 = 2, CT16S = 10, T8 = 19, T4 = 20, T8H = 27, T4HH = 44, Z32 = 48, Z24 = 49,
			  Z16 = 50, Z16S = 58;

// The frame and texture of a textured draw.
bool Is(const R& r, u32 fbp, u32 fpsm, u32 tbp0, u32 tpsm)
{
	return r.tme && r.fbp == fbp && r.fpsm == fpsm && r.tbp0 == tbp0 && r.tpsm == tpsm;
}
bool OneOf(u32 v, u32 a, u32 b)
{
	return v == a || v == b;
}
// The depth-test and frame-mask pairs of the depth-only passes titles 35 and 36 drop.
bool DepthPass(const R& r)
{
	return (r.ztst == 2 && r.fbmsk == 0xFFFFFF) || (r.ztst == 1 && r.fbmsk == 0xFFFFFF) ||
		   (r.ztst == 3 && r.fbmsk == 0xFF000000);
}
// The frame reading itself as a 4-bit texture (titles 47 to 49).
bool SelfT4hh(const R& r)
{
	return r.tme && r.fbp == r.tbp0 && r.fpsm == CT32 && r.tpsm == T4HH;
}

// The 1000 is an upper bound: the draw that reads 0x3800 as T4 into the same frame normally clears
// the count sooner. Other callbacks here with 1000 work alike.
void Title13(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0xE00, CT32, 0, CT32))
		*c = 1000;
	else if (*c != 0 && Is(*r, 0xE00, CT32, 0x3800, T4))
		*c = 0;
}
// Starts on a textured draw into either work frame, where the two frames swap the CT32 and CT24
// roles. Ends at the first untextured CT32 draw into base 0 or 0x1000.
void Title14(const R* r, s32* c)
{
	if (*c == 0)
	{
		if (r->tme && ((r->fbp == 0x2000 && r->fpsm == CT32 && OneOf(r->tbp0, 0, 0x1000) && r->tpsm == CT24) ||
					   (r->fbp == 0x2800 && r->fpsm == CT24 && OneOf(r->tbp0, 0, 0x1000) && r->tpsm == CT32)))
			*c = 1000;
	}
	else if (!r->tme && OneOf(r->fbp, 0, 0x1000) && r->fpsm == CT32)
		*c = 0;
}
// Has no stop test. The early return keeps a matching draw inside a run from restarting the count.
void Title15(const R* r, s32* c)
{
	if (*c != 0)
		return;
	if (r->tme && r->tbp0 == 0x2000 && r->tpsm == Z16)
		*c = 27;
	else if (!r->tme && r->fbp == 0x3000 && r->fpsm == CT16)
		*c = 10;
}
// The first case names its texture bases, while the second accepts a T8H texture at any base.
// Their frame bases differ, so one draw cannot match both.
void Title16(const R* r, s32* c)
{
	if (*c != 0 || !r->tme)
		return;
	if (r->fbp == 0x1C00 && r->fpsm == CT32 && OneOf(r->tbp0, 0, 0xE00) && r->tpsm == T8H)
		*c = 24;
	else if (OneOf(r->fbp, 0, 0xE00) && r->fpsm == CT32 && r->tpsm == T8H)
		*c = 28;
}
void Title17(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x500, CT16, 0xF00, CT16))
		*c = 2;
}
// Drops up to 6 draws, fewer when an untextured CT32 draw into either display base comes first.
void Title18(const R* r, s32* c)
{
	if (*c == 0)
	{
		if (r->tme && OneOf(r->fbp, 0, 0x1180) && r->fpsm == CT16S && r->tbp0 == 0x2300 && r->tpsm == Z16S)
			*c = 6;
	}
	else if (!r->tme && OneOf(r->fbp, 0, 0x1180) && r->fpsm == CT32)
		*c = 0;
}
void Title19(const R* r, s32* c)
{
	if (*c == 0 && !r->tme && r->fbp == 0x2800 && r->fpsm == CT24)
		*c = 9;
}
// Leaves the count alone, so the slot is filled but starts no skipping.
void Title20(const R*, s32*) {}
// Differs from Title22 in also accepting a texture at 0xE00.
void Title21(const R* r, s32* c)
{
	if (*c == 0 && r->tme && r->fbp == 0x2D00 && r->fpsm == CT16 &&
		(r->tbp0 == 0 || r->tbp0 == 0xE00 || r->tbp0 == 0xF00) && r->tpsm == CT16)
		*c = 4;
}
void Title22(const R* r, s32* c)
{
	if (*c == 0 && r->tme && r->fbp == 0x2D00 && r->fpsm == CT16 && OneOf(r->tbp0, 0, 0xF00) && r->tpsm == CT16)
		*c = 4;
}
// A draw that reads 0x800 as a CT32 texture ends the run, whatever frame it writes.
void Title23(const R* r, s32* c)
{
	if (*c == 0)
	{
		if (Is(*r, 0x800, CT32, 0x3D00, CT32))
			*c = 3;
		else if (Is(*r, 0x800, CT32, 0x2800, T8H))
			*c = 1;
	}
	else if (r->tme && r->tbp0 == 0x800 && r->tpsm == CT32)
		*c = 0;
}
// Accepts one exact frame base, 0x3440, and the whole range from 0x3E00 up.
void Title24(const R* r, s32* c)
{
	if (*c == 0 && r->tme && (r->fbp == 0x3440 || r->fbp >= 0x3E00) && r->fpsm == CT32 && OneOf(r->tbp0, 0, 0x1400) &&
		r->tpsm == T8)
		*c = 880;
}
// Serves titles 25 and 26. The stop case leaves 1 rather than 0, so one more draw is dropped from
// there before drawing resumes.
void Title25(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x3100, Z32, 0x1C00, Z32))
		*c = 100;
	else if (*c != 0 && Is(*r, 0xE00, CT32, 0x2A00, CT32))
		*c = 1;
}
void Title27(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x3C20, CT32, 0x1400, T8))
		*c = 640;
}
// The stop test depends on texturing: a textured draw must read 0x3C00 as CT32 into a CT32 frame,
// while for an untextured one the frame base alone decides.
void Title28(const R* r, s32* c)
{
	if (*c == 0)
	{
		if (Is(*r, 0x2200, Z24, 0x1400, Z24))
			*c = 41;
	}
	else if (r->tme ? (OneOf(r->fbp, 0, 0xA00) && r->fpsm == CT32 && r->tbp0 == 0x3C00 && r->tpsm == CT32)
					: OneOf(r->fbp, 0, 0xA00))
		*c = 0;
}
void Title29(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x3100, CT32, 0x1C00, Z24))
		*c = 176;
}
void Title30(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x2000, CT32, 0, CT32))
		*c = 107;
}
void Title31(const R* r, s32* c)
{
	if (*c != 0)
		return;
	if (Is(*r, 0x2A00, Z24, 0x1600, Z24))
		*c = 71;
	else if (Is(*r, 0x2900, CT32, 0, CT24))
		*c = 28;
}
void Title32(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x26C0, CT32, 0xA00, CT32))
		*c = 64;
}
void Title33(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x2EA0, CT32, 0, CT32))
		*c = 95;
}
// A closing draw shortens a run to its last 7. The check for more than 7 lets the count run out:
// without it, a further match at 3 would raise it back to 7.
void Title34(const R* r, s32* c)
{
	if (*c == 0)
	{
		if (Is(*r, 0xA80, Z24, 0x1180, Z24))
			*c = 1000;
		else if (Is(*r, 0x700, Z24, 0x1180, Z24))
			*c = 11;
	}
	else if (*c > 7 && Is(*r, 0x700, CT16, 0x700, CT16))
		*c = 7;
}
// The tests run from the most specific down. Textured draws into a frame other than 0 leave early,
// and the last test looks at tpsm and DepthPass without asking for tme.
void Title35(const R* r, s32* c)
{
	if (*c != 0)
		return;
	if (Is(*r, 0, CT16, 0, CT16))
		*c = 4;
	else if (r->tme && r->fbp != 0)
		return;
	else if (Is(*r, 0, CT32, 0, CT32) && r->fbmsk == 0xFF000000)
		*c = 1;
	else if (r->fbp == 0 && r->fpsm == CT32 && r->tpsm == T8 && DepthPass(*r))
		*c = 1;
}
// The two tests need different frame formats, CT16 and CT32, so at most one sets the count. The
// mask on tbp0 accepts bases 0x3000 to 0x3FFF.
void Title36(const R* r, s32* c)
{
	if (*c != 0)
		return;
	if (Is(*r, 0x100, CT16, 0x100, CT16) || Is(*r, 0x2100, CT16, 0x2100, CT16))
		*c = 29;
	if (r->tme && r->fbp == 0x100 && r->fpsm == CT32 && (r->tbp0 & 0x3000) == 0x3000 && OneOf(r->tpsm, T8, T4) &&
		DepthPass(*r))
		*c = 1;
}
void Title40(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x1400, CT16, 0x2E40, CT16))
		*c = 1315;
}
// Ignores the current count: a matching draw sets it to 1 again, so a series of them is dropped
// one at a time for as long as it lasts.
void Title41(const R* r, s32* c)
{
	if (r->tme && (r->tbp0 == 0xE00 || r->tbp0 == 0x1000 || r->tbp0 == 0x1180 || r->tbp0 == 0x1200) &&
		OneOf(r->tpsm, CT32, CT24))
		*c = 1;
}
// The long run lasts while textured draws use T8; untextured draws in between do not end it. The
// second start case drops a single draw.
void Title43(const R* r, s32* c)
{
	if (*c == 0)
	{
		if (r->tme && OneOf(r->fbp, 0, 0xE00) && r->tbp0 == 0x1C00 && r->tpsm == T8)
			*c = 1000;
		else if (r->tme && OneOf(r->fbp, 0, 0xE00) && OneOf(r->tbp0, 0x3560, 0x38E0) && r->tpsm == CT32)
			*c = 1;
	}
	else if (r->tme && r->tpsm != T8)
		*c = 0;
}
// Starts when frame 0 is read into 0x2200 and winds down when 0x2200 is read back into 0, leaving
// a count of 2 from that draw.
void Title44(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x2200, CT16S, 0, CT16))
		*c = 1000;
	else if (*c != 0 && Is(*r, 0, CT16, 0x2200, CT16S))
		*c = 2;
}
void Title46(const R* r, s32* c)
{
	if (*c == 0 && Is(*r, 0x1500, CT16, 0xE00, Z16))
		*c = 6;
}
void Title47(const R* r, s32* c)
{
	if (*c == 0 && SelfT4hh(*r))
		*c = 1000;
	else if (*c != 0 && !SelfT4hh(*r))
		*c = 0;
}
// Adds a start case to Title47 for a frame reading itself at two fixed bases with ztst 1, in
// whatever format.
void Title49(const R* r, s32* c)
{
	if (*c == 0)
	{
		if (SelfT4hh(*r))
			*c = 1000;
		else if (r->tme && r->fbp == r->tbp0 && OneOf(r->tbp0, 0x3700, 0x3400) && r->ztst == 1)
			*c = 1;
	}
	else if (!SelfT4hh(*r))
		*c = 0;
}
} // namespace

// Clears the table first, so titles without an entry, such as 37 to 39, 42 and 45, end up null.
// Titles 26 and 48 share the callbacks of 25 and 47. The title is used directly as the index, so
// SkipDrawTitleCount must be above 49.
void FillSkipDrawCallbacks()
{
	for (SkipDrawCallback& slot : SkipDrawCallbacks)
		slot = nullptr;
	const struct
	{
		u32 title;
		SkipDrawCallback callback;
	} slots[] = {{13, Title13}, {14, Title14}, {15, Title15}, {16, Title16}, {17, Title17}, {18, Title18},
				 {19, Title19}, {20, Title20}, {21, Title21}, {22, Title22}, {23, Title23}, {24, Title24},
				 {25, Title25}, {26, Title25}, {27, Title27}, {28, Title28}, {29, Title29}, {30, Title30},
				 {31, Title31}, {32, Title32}, {33, Title33}, {34, Title34}, {35, Title35}, {36, Title36},
				 {40, Title40}, {41, Title41}, {43, Title43}, {44, Title44}, {46, Title46}, {47, Title47},
				 {48, Title47}, {49, Title49}};
	for (const auto& slot : slots)
		SkipDrawCallbacks[slot.title] = slot.callback;
}
