#pragma once

// Brisel's GS register state: the global record `gs`, the two drawing contexts and the vertex the registers
// assemble. `gs` and the first 260 bytes of each context go byte for byte into the savestate block, so every
// offset below (reserved bytes included) is part of that format; on i386 the pointers are 4 bytes.

#include <cstddef>

#include "GsSharedRegisters.h"
#include "Utilities/Types.h"

// One vertex as the vertex registers build it.
struct GsVertex
{
	u16 x, y; // 12.4 fixed point
	u32 f;    // fog, stored as a 16-bit value
	u32 rgba;
	u32 z;
	float s, t, q;
	u16 u, v;
};
static_assert(sizeof(GsVertex) == 32);
static_assert(offsetof(GsVertex, y) == 2 && offsetof(GsVertex, f) == 4 && offsetof(GsVertex, rgba) == 8);
static_assert(offsetof(GsVertex, z) == 12 && offsetof(GsVertex, s) == 16 && offsetof(GsVertex, t) == 20);
static_assert(offsetof(GsVertex, q) == 24 && offsetof(GsVertex, u) == 28 && offsetof(GsVertex, v) == 30);

// FLG + 1 of the current tag; 0 before any tag (after GSopen or a savestate load: data is dropped).
enum BriselGifMode : u32
{
	BriselGif_None = 0,
	BriselGif_Packed = 1,
	BriselGif_Reglist = 2,
	BriselGif_Image = 3,
	BriselGif_Image2 = 4, // FLG 3 is IMAGE as well
};

// The parsing state of one GIF path: which register of which loop comes next.
struct GifPathState
{
	u32 mode;
	u32 regIndex; // bit offset of the next descriptor in regs
	u64 regs;     // sixteen 4-bit register descriptors, the first in the lowest bits
	u32 nloop;    // loops still to come; 0 means the next quadword is a tag
	u32 eop;
	u32 nregBits; // NREG x 4, 64 for NREG 0
	u32 reserved;
};
static_assert(sizeof(GifPathState) == 32);
static_assert(offsetof(GifPathState, regs) == 8 && offsetof(GifPathState, nloop) == 16);
static_assert(offsetof(GifPathState, nregBits) == 24);

enum BriselImageTransfer : s32
{
	ImageTransfer_None = -1,
	ImageTransfer_HostLocal = 0,
	ImageTransfer_LocalHost = 1,
	ImageTransfer_LocalLocal = 2,
	ImageTransfer_Deactivated = 3,
};

struct GsRegisterState
{
	GsVertex vertices[3];
	u32 rgba;
	float q; // Q of the last PACKED ST; 1.0 at every tag
	GsVertex newVertex;
	s32 primCount;
	s32 primIndex;
	s32 primStartIndex;
	s32 prmodecontAc;
	s32 dthe;
	s32 colclamp;
	u32 fogcol;
	s32 scanmsk;
	s32 pabe;
	u8 reserved0ac[24];
	u32 cbp0, cbp1;
	u32 csr;
	GsPrimAttributes prim[2]; // 0: {type, PRMODE attributes}, 1: {type, PRIM attributes}
	GsTransferBuffer srcbuf, srcbufNew;
	GsTransferBuffer dstbuf, dstbufNew;
	u32 texclut[3];
	u32 texa;
	float ta0, ta1;
	u32 trxpos[5], trxposNew[5]; // sx, sy, dx, dy, dir
	s32 imageWnew, imageHnew;
	s32 imageTransfer;
	s32 imageW, imageH;
	s32 imageX, imageY;
	s32 imageEndX, imageEndY;
	u8 reserved16c[4];
	GifPathState path[3];
};
static_assert(sizeof(GsRegisterState) == 464);
static_assert(offsetof(GsRegisterState, q) == 0x064);
static_assert(offsetof(GsRegisterState, newVertex) == 0x068);
static_assert(offsetof(GsRegisterState, primStartIndex) == 0x090);
static_assert(offsetof(GsRegisterState, pabe) == 0x0a8);
static_assert(offsetof(GsRegisterState, cbp0) == 0x0c4);
static_assert(offsetof(GsRegisterState, csr) == 0x0cc);
static_assert(offsetof(GsRegisterState, prim) == 0x0d0);
static_assert(offsetof(GsRegisterState, srcbuf) == 0x0d8 && offsetof(GsRegisterState, srcbufNew) == 0x0e4);
static_assert(offsetof(GsRegisterState, dstbuf) == 0x0f0 && offsetof(GsRegisterState, dstbufNew) == 0x0fc);
static_assert(offsetof(GsRegisterState, texclut) == 0x108);
static_assert(offsetof(GsRegisterState, texa) == 0x114 && offsetof(GsRegisterState, ta1) == 0x11c);
static_assert(offsetof(GsRegisterState, trxpos) == 0x120 && offsetof(GsRegisterState, trxposNew) == 0x134);
static_assert(offsetof(GsRegisterState, imageWnew) == 0x148);
static_assert(offsetof(GsRegisterState, imageTransfer) == 0x150);
static_assert(offsetof(GsRegisterState, imageEndY) == 0x168);
static_assert(offsetof(GsRegisterState, path) == 0x170);
static_assert(offsetof(GsRegisterState, rgba) == 0x060 && offsetof(GsRegisterState, primCount) == 0x088);
static_assert(offsetof(GsRegisterState, primIndex) == 0x08c && offsetof(GsRegisterState, prmodecontAc) == 0x094);
static_assert(offsetof(GsRegisterState, dthe) == 0x098 && offsetof(GsRegisterState, colclamp) == 0x09c);
static_assert(offsetof(GsRegisterState, fogcol) == 0x0a0 && offsetof(GsRegisterState, scanmsk) == 0x0a4);
static_assert(offsetof(GsRegisterState, reserved0ac) == 0x0ac && offsetof(GsRegisterState, cbp1) == 0x0c8);
static_assert(offsetof(GsRegisterState, ta0) == 0x118 && offsetof(GsRegisterState, imageHnew) == 0x14c);
static_assert(offsetof(GsRegisterState, imageW) == 0x154 && offsetof(GsRegisterState, imageH) == 0x158);
static_assert(offsetof(GsRegisterState, imageX) == 0x15c && offsetof(GsRegisterState, imageY) == 0x160);
static_assert(offsetof(GsRegisterState, imageEndX) == 0x164 && offsetof(GsRegisterState, reserved16c) == 0x16c);
static_assert(offsetof(GsRegisterState, path) + sizeof(GifPathState) == 0x190);
static_assert(offsetof(GsRegisterState, path) + 2 * sizeof(GifPathState) == 0x1b0);

enum GifPathIndex
{
	GifPath_1 = 0,
	GifPath_2 = 1,
	GifPath_3 = 2,
};

struct BriselTex0
{
	u32 tbp0;
	u32 tbw; // TBW x 64, 0 stored as 64
	u32 cbp;
	u16 tw, th; // 1 << TW, 1 << TH
	u8 psm, tcc, tfx, cpsm, csm, csa, cld;
	u8 reserved;
};
static_assert(sizeof(BriselTex0) == 24);

// One drawing context (the registers ending in _1 or _2). The draw owns the fields past `test` that carry
// device objects and vertex memory; only the first 260 bytes are saved.
struct DrawContext
{
	s32 offx, offy;
	s32 scissor[4]; // x0, y0, x1, y1, each x 8
	BriselTex0 tex0;
	u32 tex1[7];
	u32 miptbp1[6], miptbp2[6];
	u16 alpha;
	u8 reserved7e[2];
	s32 fba;
	u32 clamp[6];
	u32 test;
	void* clampTextures[2];
	u8 needFrameCheck, needDepthCheck, tex0Pending, reservedAb;
	u8 clampValid, texVarsValid, targetsBound, reservedAf;
	s32 contextIndex;
	void* vertexData;
	s32 vertexStart;
	s32 vertexCount;
	u16 lastPrim, lastPrimAttr;
	u16 zbp;
	u8 zpsm, zmsk;
	u32 frame[5]; // fbp, fbw, fbh, psm, fbm
	u32 acceptedFrame[5];
	u32 depthMask;
	u32 latchedTex0[2];
	u32 pendingTex0[2];
	u8 reserved104[4];
	void* textureObject;
	void* vertexBuffer;
	void* renderTarget;
	void* depthTarget;
};
static_assert(sizeof(DrawContext) == 280);
static_assert(offsetof(DrawContext, tex0) == 0x18 && offsetof(DrawContext, tex1) == 0x30);
static_assert(offsetof(DrawContext, miptbp2) == 0x64 && offsetof(DrawContext, alpha) == 0x7c);
static_assert(offsetof(DrawContext, clamp) == 0x84 && offsetof(DrawContext, test) == 0x9c);
static_assert(offsetof(DrawContext, clampTextures) == 0xa0 && offsetof(DrawContext, needFrameCheck) == 0xa8);
static_assert(offsetof(DrawContext, clampValid) == 0xac && offsetof(DrawContext, contextIndex) == 0xb0);
static_assert(offsetof(DrawContext, vertexData) == 0xb4 && offsetof(DrawContext, vertexCount) == 0xbc);
static_assert(offsetof(DrawContext, zbp) == 0xc4 && offsetof(DrawContext, zpsm) == 0xc6);
static_assert(offsetof(DrawContext, frame) == 0xc8 && offsetof(DrawContext, acceptedFrame) == 0xdc);
static_assert(offsetof(DrawContext, depthMask) == 0xf0 && offsetof(DrawContext, pendingTex0) == 0xfc);
static_assert(offsetof(DrawContext, textureObject) == 0x108 && offsetof(DrawContext, depthTarget) == 0x114);
static_assert(offsetof(DrawContext, offy) == 0x04 && offsetof(DrawContext, scissor) == 0x08);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, tbw) == 0x1c);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, cbp) == 0x20);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, tw) == 0x24);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, th) == 0x26);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, psm) == 0x28);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, tcc) == 0x29);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, tfx) == 0x2a);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, cpsm) == 0x2b);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, csm) == 0x2c);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, csa) == 0x2d);
static_assert(offsetof(DrawContext, tex0) + offsetof(BriselTex0, cld) == 0x2e);
static_assert(offsetof(DrawContext, miptbp1) == 0x4c && offsetof(DrawContext, fba) == 0x80);
static_assert(offsetof(DrawContext, needDepthCheck) == 0xa9 && offsetof(DrawContext, tex0Pending) == 0xaa);
static_assert(offsetof(DrawContext, texVarsValid) == 0xad && offsetof(DrawContext, targetsBound) == 0xae);
static_assert(offsetof(DrawContext, vertexStart) == 0xb8 && offsetof(DrawContext, lastPrim) == 0xc0);
static_assert(offsetof(DrawContext, lastPrimAttr) == 0xc2 && offsetof(DrawContext, zmsk) == 0xc7);
static_assert(offsetof(DrawContext, latchedTex0) == 0xf4 && offsetof(DrawContext, vertexBuffer) == 0x10c);
static_assert(offsetof(DrawContext, renderTarget) == 0x110);

inline constexpr size_t DrawContextSavedBytes = 260;

extern GsRegisterState gs;
extern DrawContext drawContexts[2];
// The {type, attributes} pair of `gs.prim` that PRMODECONT.AC selects.
extern GsPrimAttributes* primRegs;
// The context whose targets the draw bound last; -1 for none.
extern s32 boundContextIndex;

// The register-state reset of GSinit and GSreset: `gs` zeroed, then Q 1.0, no primitive start, no image
// transfer, PRMODECONT.AC 1 with its prim pair; the targets and contexts reset too.
void ResetGsState();
// Both contexts back to their reset values (the vertex buffer object kept), no context bound, and every target,
// memory texture and transferred range forgotten.
void ResetTargetsAndContexts();
// One context's reset values, its vertex buffer object kept; nothing is unlocked or forgotten.
void ResetDrawContext(DrawContext& context, s32 index);
