#pragma once

// The GS register state of the plug-in.
//
// `gs` holds the registers that exist once; the two DrawContext records hold those of the two drawing
// contexts (the GS registers whose names end in _1 and _2). The savestate block stores all of `gs` and the
// first 264 bytes of each context raw, i386 pointers included, so every offset below is part of that
// format and checked at compile time.

#include <cstddef>

#include "GifPathState.h"
#include "GsSharedRegisters.h"
#include "Utilities/Types.h"

// One assembled vertex as the vertex registers leave it.
struct GsVertex
{
	u16 x, y; // GS 12.4 fixed point, as written
	u16 f;    // fog, 8 significant bits
	u16 reserved;
	u32 rgba; // R in the low byte
	u32 z;
	float s, t, q;
	u16 u, v; // 14 bits each
};
static_assert(sizeof(GsVertex) == 32);

// TRXPOS: source and destination corners and the two direction bits (kept, not used).
struct GsTransferPos
{
	u32 ssax, ssay, dsax, dsay;
	u32 dir59, dir60;
};
static_assert(sizeof(GsTransferPos) == 24);

enum GsImageTransferDirection : s32
{
	GsTransfer_None = -1,
	GsTransfer_HostLocal = 0,
	GsTransfer_LocalHost = 1,
	GsTransfer_LocalLocal = 2,
};

// The GIF paths in the order their states lie in `gs`. The host sends every packet, whatever its path,
// through GSgifTransfer, which has a state of its own.
enum GifPathIndex
{
	GifPath_1 = 0,
	GifPath_2 = 1,
	GifPath_3 = 2,
	GifPath_Packet = 3,
};

struct GsRegisterState
{
	GsVertex vertexRing[4]; // the last four vertices, indexed by ringIndex
	GsVertex fanVertex;     // first vertex of a triangle fan
	u32 rgba;               // colour of the last RGBAQ write
	float q;                // Q of the last PACKED ST; 1.0 after every GIF tag with NLOOP > 0
	GsVertex vertexRegs;    // the vertex being assembled
	s32 primCount;          // vertices received for the current primitive
	u32 ringIndex;
	u32 fanStart;
	u32 fanPending; // 1 after PRIM of a triangle fan until the next XYZ write
	u32 prmodecont;
	u32 dthe;
	u32 colclamp;
	u32 fogcol; // FCR, FCG, FCB (bits 0-23)
	u32 scanmsk;
	u32 pabe;
	u32 reserved240[5];
	u32 clutCbp0; // CBP remembered for CLD 2 and 4
	u32 clutCbp1; // CBP remembered for CLD 3 and 5
	u32 csr;      // the last value the host wrote with GSwriteCSR
	GsPrimAttributes prmodeRecord;
	GsPrimAttributes primRecord;
	GsTransferBuffer srcbuf;
	GsTransferBuffer srcbufNew;
	GsTransferBuffer dstbuf;
	GsTransferBuffer dstbufNew;
	u32 texclut[3]; // CBW x 64, COU x 16, COV
	u32 texa;       // AEM in the low 16 bits, TA0 in bits 16-23, TA1 in bits 24-31
	float fta0, fta1;
	GsTransferPos trxpos;
	GsTransferPos trxposNew;
	u32 trxreg[2]; // RRW, RRH as written
	s32 imageTransfer;
	u32 imageWidth, imageHeight;
	u32 imageX, imageY, imageEndX, imageEndY;
	u32 readbackPixelBytes; // bytes of the 24-bit pixel at (imageX, imageY) a read-back already gave, 0-2
	GifPathState path[4];
	u64 dimx; // sixteen 3-bit entries, one every 4 bits
	u32 reserved640[2];
};

static_assert(sizeof(GsRegisterState) == 648);
static_assert(offsetof(GsRegisterState, vertexRing) == 0);
static_assert(offsetof(GsRegisterState, fanVertex) == 128);
static_assert(offsetof(GsRegisterState, rgba) == 160);
static_assert(offsetof(GsRegisterState, q) == 164);
static_assert(offsetof(GsRegisterState, vertexRegs) == 168);
static_assert(offsetof(GsRegisterState, primCount) == 200);
static_assert(offsetof(GsRegisterState, ringIndex) == 204);
static_assert(offsetof(GsRegisterState, fanStart) == 208);
static_assert(offsetof(GsRegisterState, fanPending) == 212);
static_assert(offsetof(GsRegisterState, prmodecont) == 216);
static_assert(offsetof(GsRegisterState, dthe) == 220);
static_assert(offsetof(GsRegisterState, colclamp) == 224);
static_assert(offsetof(GsRegisterState, fogcol) == 228);
static_assert(offsetof(GsRegisterState, scanmsk) == 232);
static_assert(offsetof(GsRegisterState, pabe) == 236);
static_assert(offsetof(GsRegisterState, clutCbp0) == 260);
static_assert(offsetof(GsRegisterState, clutCbp1) == 264);
static_assert(offsetof(GsRegisterState, csr) == 268);
static_assert(offsetof(GsRegisterState, prmodeRecord) == 272);
static_assert(offsetof(GsRegisterState, primRecord) == 276);
static_assert(offsetof(GsRegisterState, srcbuf) == 280);
static_assert(offsetof(GsRegisterState, srcbufNew) == 292);
static_assert(offsetof(GsRegisterState, dstbuf) == 304);
static_assert(offsetof(GsRegisterState, dstbufNew) == 316);
static_assert(offsetof(GsRegisterState, texclut) == 328);
static_assert(offsetof(GsRegisterState, texa) == 340);
static_assert(offsetof(GsRegisterState, fta0) == 344);
static_assert(offsetof(GsRegisterState, fta1) == 348);
static_assert(offsetof(GsRegisterState, trxpos) == 352);
static_assert(offsetof(GsRegisterState, trxposNew) == 376);
static_assert(offsetof(GsRegisterState, trxreg) == 400);
static_assert(offsetof(GsRegisterState, imageTransfer) == 408);
static_assert(offsetof(GsRegisterState, imageWidth) == 412);
static_assert(offsetof(GsRegisterState, imageHeight) == 416);
static_assert(offsetof(GsRegisterState, imageX) == 420);
static_assert(offsetof(GsRegisterState, imageY) == 424);
static_assert(offsetof(GsRegisterState, imageEndX) == 428);
static_assert(offsetof(GsRegisterState, imageEndY) == 432);
static_assert(offsetof(GsRegisterState, readbackPixelBytes) == 436);
static_assert(offsetof(GsRegisterState, path) == 440);
static_assert(offsetof(GsRegisterState, path) + 1 * sizeof(GifPathState) == 488);
static_assert(offsetof(GsRegisterState, path) + 2 * sizeof(GifPathState) == 536);
static_assert(offsetof(GsRegisterState, path) + 3 * sizeof(GifPathState) == 584);
static_assert(offsetof(GsRegisterState, dimx) == 632);

extern GsRegisterState gs;
// The attribute record drawing uses: PRIM's while PRMODECONT is 1, PRMODE's while it is 0. Its primitive
// type is always the last PRIM type, which PRIM writes into both records.
extern GsPrimAttributes* activePrim;

// TEX0 as the texture code reads it (decoded when TEX0 is applied, the CLUT part when it is decoded).
struct GsTex0Record
{
	u32 tbp0;
	u32 tbw; // TBW x 64, 64 for TBW 0
	u32 cbp;
	u16 tw, th; // 1 << min(TW, 10), 1 << min(TH, 10)
	u8 psm;     // 9 read as 1
	u8 tcc;
	u8 tfx;
	u8 cpsm; // lowest bit cleared
	u8 csm;
	u8 csa; // 5 bits for a 16-bit CLUT format, else 4
	u8 cld;
	u8 reserved;
};
static_assert(sizeof(GsTex0Record) == 24);

struct GsTex1Record
{
	u32 lcm, mxl, mmag, mmin, mtba, l;
	s32 k; // sign-extended from 12 bits
};
static_assert(sizeof(GsTex1Record) == 28);

struct GsClampRecord
{
	u32 wms, wmt, minu, maxu, minv, maxv;
};
static_assert(sizeof(GsClampRecord) == 24);

struct GsZbufRecord
{
	u16 zbp; // ZBP x 32 (blocks)
	u8 psm;  // (PSM & 0xF) | 0x30
	u8 zmsk;
};
static_assert(sizeof(GsZbufRecord) == 4);

struct GsFrameRecord
{
	s32 fbp; // FBP x 32 (blocks)
	s32 fbw; // FBW x 64 (pixels)
	u32 fbh; // height estimate
	u32 psm;
	u32 fbm; // FBMSK, top byte forced to 0xFF for 24-bit formats
};
static_assert(sizeof(GsFrameRecord) == 20);

struct GpuVertex;
class CRenderTarget;
class CDepthTarget;

// Capacity of a context's vertex buffer and its size in bytes.
constexpr s32 DrawContextVertexCapacity = 0x4000;
constexpr size_t DrawContextVertexBufferBytes = 0x70000;

struct DrawContext
{
	s32 offsetX, offsetY; // XYOFFSET: OFX, OFY (16 bits each)
	s32 scissor[4];       // SCAX0, SCAY0, SCAX1, SCAY1, each x 8
	GsTex0Record tex0;
	GsTex1Record tex1;
	u32 miptbp1[6]; // TBP1, TBP2, TBP3, TBW1, TBW2, TBW3
	u32 miptbp2[6]; // TBP4, TBP5, TBP6, TBW4, TBW5, TBW6
	u16 alpha;      // low byte A, B, C, D (2 bits each, 3 stored as 0), high byte FIX
	u16 reserved126;
	u32 fba;
	GsClampRecord clamp;
	u32 test; // TEST bits 0-18 (ATE..ZTST)
	s32 clampTextureX, clampTextureY;
	u8 frameChanged;
	u8 zbufChanged;
	u8 tex0Pending;
	u8 reserved171;
	u8 texStateValid;
	u8 texFilterValid;
	u8 targetsBound;
	u8 reserved175;
	u32 index; // 0 or 1
	GpuVertex* vertexBuffer;
	s32 vertexCapacity;
	s32 vertexCount; // gathered, not yet drawn
	u16 drawPrimType, drawPrimAttrs;
	GsZbufRecord zbuf;
	GsFrameRecord frame;
	GsFrameRecord targetFrame;
	u32 depthMask;
	u32 reserved244;
	u32 tex0Raw[2];     // the TEX0 in force, low and high word
	u32 pendingTex0[2]; // the last TEX0 written
	// Not saved from here on.
	u32 reserved264;
	u32 lastMemoryTexture;
	CRenderTarget* renderTarget;
	CDepthTarget* depthTarget;
};

// The part of a context the savestate block stores.
constexpr size_t DrawContextSavedBytes = 264;

static_assert(sizeof(void*) == 4, "the savestate layout holds i386 pointers");
static_assert(sizeof(DrawContext) == 280);
static_assert(offsetof(DrawContext, offsetX) == 0);
static_assert(offsetof(DrawContext, offsetY) == 4);
static_assert(offsetof(DrawContext, scissor) == 8);
static_assert(offsetof(DrawContext, tex0) == 24);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, tbw) == 28);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, cbp) == 32);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, tw) == 36);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, th) == 38);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, psm) == 40);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, tcc) == 41);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, tfx) == 42);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, cpsm) == 43);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, csm) == 44);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, csa) == 45);
static_assert(offsetof(DrawContext, tex0) + offsetof(GsTex0Record, cld) == 46);
static_assert(offsetof(DrawContext, tex1) == 48);
static_assert(offsetof(DrawContext, miptbp1) == 76);
static_assert(offsetof(DrawContext, miptbp2) == 100);
static_assert(offsetof(DrawContext, alpha) == 124);
static_assert(offsetof(DrawContext, fba) == 128);
static_assert(offsetof(DrawContext, clamp) == 132);
static_assert(offsetof(DrawContext, test) == 156);
static_assert(offsetof(DrawContext, clampTextureX) == 160);
static_assert(offsetof(DrawContext, clampTextureY) == 164);
static_assert(offsetof(DrawContext, frameChanged) == 168);
static_assert(offsetof(DrawContext, zbufChanged) == 169);
static_assert(offsetof(DrawContext, tex0Pending) == 170);
static_assert(offsetof(DrawContext, texStateValid) == 172);
static_assert(offsetof(DrawContext, texFilterValid) == 173);
static_assert(offsetof(DrawContext, targetsBound) == 174);
static_assert(offsetof(DrawContext, index) == 176);
static_assert(offsetof(DrawContext, vertexBuffer) == 180);
static_assert(offsetof(DrawContext, vertexCapacity) == 184);
static_assert(offsetof(DrawContext, vertexCount) == 188);
static_assert(offsetof(DrawContext, drawPrimType) == 192);
static_assert(offsetof(DrawContext, drawPrimAttrs) == 194);
static_assert(offsetof(DrawContext, zbuf) == 196);
static_assert(offsetof(DrawContext, zbuf) + offsetof(GsZbufRecord, psm) == 198);
static_assert(offsetof(DrawContext, zbuf) + offsetof(GsZbufRecord, zmsk) == 199);
static_assert(offsetof(DrawContext, frame) == 200);
static_assert(offsetof(DrawContext, frame) + offsetof(GsFrameRecord, fbm) == 216);
static_assert(offsetof(DrawContext, targetFrame) == 220);
static_assert(offsetof(DrawContext, depthMask) == 240);
static_assert(offsetof(DrawContext, tex0Raw) == 248);
static_assert(offsetof(DrawContext, pendingTex0) == 256);
static_assert(offsetof(DrawContext, lastMemoryTexture) == 268);
static_assert(offsetof(DrawContext, renderTarget) == 272);
static_assert(offsetof(DrawContext, depthTarget) == 276);

extern DrawContext contexts[2];
