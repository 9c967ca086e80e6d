/*
 * Turns GS register writes into changes of the global state, the two drawing contexts and the
 * image transfers, through handlers in the PACKED and A+D tables. Vertex writes assemble
 * gs.newVertex and push it into a ring of three, from which the kick routine for the primitive
 * type is called. Where gathered primitives depend on the old state, as with FRAME, ZBUF and
 * CLAMP, they are flushed before it changes. Transfer registers fill pending copies that take
 * effect at TRXDIR. A static object's constructor fills both tables while the library loads, and
 * frame skipping swaps part of their entries.
 */
#include "BriselRegisters.h"

#include <bit>
#include <cstring>

#include "BriselClut.h"
#include "BriselFlush.h"
#include "BriselHostLocal.h"
#include "BriselKicks.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselTransfers.h"
#include "GifPaths.h"
#include "GsSharedRegisters.h"

u32 clampLowCache[2] = {};
bool texflushSeen = false;
s32 frameSkipState = 10;
GsRegHandler savedPackedHandlers[16];

namespace
{
// On the device, once there is one.
void DeviceConstant(u32 reg, const float* values)
{
	// Without a device the constant is dropped, not queued.
	if (device)
		device->SetPixelShaderConstantF(reg, values, 1);
}

} // namespace

void (*Flush)(s32) = &FlushContext;
void (*SetPrimitiveState)() = &PrimitiveStateStep;
void (*SetPixelShaderConstant)(u32, const float*) = &DeviceConstant;
void (*Tex0Write)(DrawContext&, const u32*) = &Tex0WriteToContext;
void (*Tex2Write)(DrawContext&, const u32*) = &Tex2WriteToContext;
void (*ApplyPendingTex0)(DrawContext&) = &ApplyPendingTex0ToContext;
void (*StartHostLocal)() = &StartHostLocalTransfer;
void (*StartLocalHost)() = &StartLocalHostTransfer;
void (*TransferLocalLocal)() = &CopyLocalToLocal;

void FlushBoth()
{
	Flush(0);
	Flush(1);
}

// The shader constant is still the old one during the flush, so gathered primitives keep their fog
// colour. With the device lost only the register value is kept. For fogcol 0x336699 the constant
// is 0.6, 0.4, 0.2, 0, with red taken from the low byte.
void SetFogColor(u32 fogcol)
{
	gs.fogcol = fogcol;
	FlushBoth();
	if (deviceLost)
		return;
	const float color[4] = {static_cast<float>(fogcol & 0xFF) / 255, static_cast<float>((fogcol >> 8) & 0xFF) / 255,
							static_cast<float>((fogcol >> 16) & 0xFF) / 255, 0};
	SetPixelShaderConstant(FogColorRegister, color);
}

// With PRIM written at slot 0, the first three vertices fill slots 0, 1 and 2 and the index wraps
// to 0, so it is moved on to 1. The fourth vertex replaces slot 1 and leaves the index at 2, where
// nothing needs doing. The fifth replaces slot 2, and the index skips 0 again. The ring so holds
// the fan's centre and its two latest vertices.
void KeepFanStart()
{
	if (gs.primIndex == gs.primStartIndex)
		gs.primIndex = (gs.primIndex + 1) % 3;
}

namespace
{
inline u64 Value64(const u32* d)
{
	return d[0] | static_cast<u64>(d[1]) << 32;
}

inline bool SpecularHighlights(const DrawContext& ctx)
{
	return (gameOptions & GameOption_SpecularHighlights) && ctx.zmsk != 0;
}

// What the handlers shared with the other GS plug-in touch of Brisel's state.
struct BriselRegisterView
{
	static GsVertex& NewVertex() { return gs.newVertex; }
	static u32& Rgba() { return gs.rgba; }
	static float& Q() { return gs.q; }
	static DrawContext& Context(u32 c) { return drawContexts[c]; }
	static void Flush(u32 c) { ::Flush(static_cast<s32>(c)); }
	static void FlushBoth() { ::FlushBoth(); }
	static void ScissorChanged(DrawContext& ctx) { ctx.needFrameCheck = 1; }
	static u32& Texa() { return gs.texa; }
	static float& Ta0() { return gs.ta0; }
	static float& Ta1() { return gs.ta1; }
	static void TexaChanged(DrawContext& ctx) { ctx.clampValid = 0; }
	static constexpr u32 TestStoredBits = 0xFFFFFFFF;
	static s32& Prmodecont() { return gs.prmodecontAc; }
	static GsPrimAttributes*& ActivePrim() { return primRegs; }
	static GsPrimAttributes& PrmodeRecord() { return gs.prim[0]; }
	static GsPrimAttributes& PrimRecord() { return gs.prim[1]; }
	static void PrimitiveStateStep() { SetPrimitiveState(); }
	static GsTransferBuffer& SrcbufNew() { return gs.srcbufNew; }
	static GsTransferBuffer& DstbufNew() { return gs.dstbufNew; }
	// Only the pending size changes; a running transfer keeps the size TRXDIR copied.
	static void LatchTrxreg(u32 rrw, u32 rrh)
	{
		gs.imageWnew = static_cast<s32>(rrw);
		gs.imageHnew = static_cast<s32>(rrh);
	}
	static u8* HostRegs() { return privRegs; }
	static bool Threaded() { return multithreadFlag != 0; }
	static u32 Csr() { return gs.csr; }
	static void RaiseIrq()
	{
		if (irqCallback)
			irqCallback();
	}
};
using Shared = GsSharedRegisters<BriselRegisterView>;

// ---------------------------------------------------------------------------------------------------------
// Vertices

// The assembled vertex goes into the ring; a primitive is complete once its type has enough of them. A kick
// draws it (later, at the flush), a push without kick only counts it.
void PushVertex(bool kick)
{
	gs.vertices[gs.primIndex] = gs.newVertex;
	gs.primIndex = (gs.primIndex + 1) % 3;
	gs.primCount += 1;
	const u32 type = primRegs->prim & 7;
	// In a strip (type 4: needs 3, drops 1) the third vertex brings the count to 3, the primitive
	// completes and the count falls to 2, so each further vertex completes another triangle. A
	// separate triangle (type 3) drops all 3 and the next starts from nothing.
	if (gs.primCount < VerticesNeeded[type])
		return;
	if (kick)
	{
		// Bit 6 of attrs is the context bit, PRIM's bit 9 moved down by 3. The count below drops
		// even when nothing is drawn, which keeps the vertex sequence in step.
		if (!SpecularHighlights(drawContexts[(primRegs->attrs >> 6) & 1]))
			kickTable[type]();
		gs.primCount -= VerticesDropped[type];
		return;
	}
	gs.primCount -= VerticesDropped[type];
	// No kick routine runs on this path, so the fan's first slot is stepped over here.
	if (type == 5)
		KeepFanStart();
}

// Restarts assembly: vertices of an unfinished primitive stay in the ring but no longer count. The
// type goes into both records because PRMODE carries none, while the attributes go only into
// prim[1], which leaves those of PRMODE in prim[0] alone.
void __fastcall RegPrim(const u32* d)
{
	gs.primStartIndex = gs.primIndex;
	gs.primCount = 0;
	const u16 type = static_cast<u16>(d[0] & 7);
	primRegs->prim = type;
	gs.prim[0].prim = type;
	gs.prim[1].prim = type;
	gs.prim[1].attrs = static_cast<u16>((d[0] >> 3) & 0xFF);
	SetPrimitiveState();
}

inline void DecodeXyzf(const u32* d)
{
	gs.newVertex.x = static_cast<u16>(d[0]);
	gs.newVertex.y = static_cast<u16>(d[0] >> 16);
	gs.newVertex.z = d[1] & 0xFFFFFF;
	gs.newVertex.f = d[1] >> 24;
}

// The fog value is not touched, so the vertex takes the one last set by FOG or an XYZF write.
inline void DecodeXyz(const u32* d)
{
	gs.newVertex.x = static_cast<u16>(d[0]);
	gs.newVertex.y = static_cast<u16>(d[0] >> 16);
	gs.newVertex.z = d[1];
}

void __fastcall RegXyzf2(const u32* d)
{
	DecodeXyzf(d);
	PushVertex(true);
}

void __fastcall RegXyz2(const u32* d)
{
	DecodeXyz(d);
	PushVertex(true);
}

// XYZF3 and XYZ3 complete primitives without drawing them. Their PACKED forms read the first 8 bytes.
void __fastcall RegXyzf3(const u32* d)
{
	DecodeXyzf(d);
	PushVertex(false);
}

void __fastcall RegXyz3(const u32* d)
{
	DecodeXyz(d);
	PushVertex(false);
}

void __fastcall RegFog(const u32* d)
{
	gs.newVertex.f = d[1] >> 24;
}

// ADC (bit 111) completes the primitive without drawing it.
inline bool PackedAdc(const u32* d)
{
	return (d[3] >> 15) & 1;
}

void __fastcall PackedXyzf2(const u32* d)
{
	gs.newVertex.x = static_cast<u16>(d[0]);
	gs.newVertex.y = static_cast<u16>(d[1]);
	gs.newVertex.z = (d[2] >> 4) & 0xFFFFFF;
	gs.newVertex.f = (d[3] >> 4) & 0xFF;
	PushVertex(!PackedAdc(d));
}

void __fastcall PackedXyz2(const u32* d)
{
	gs.newVertex.x = static_cast<u16>(d[0]);
	gs.newVertex.y = static_cast<u16>(d[1]);
	gs.newVertex.z = d[2];
	PushVertex(!PackedAdc(d));
}

void __fastcall PackedFog(const u32* d)
{
	gs.newVertex.f = (d[3] >> 4) & 0xFF;
}

// ---------------------------------------------------------------------------------------------------------
// Texture registers

template <u32 C>
void __fastcall RegTex0(const u32* d)
{
	DrawContext& ctx = drawContexts[C];
	if (!SpecularHighlights(ctx))
		Tex0Write(ctx, d);
}

template <u32 C>
void __fastcall RegTex2(const u32* d)
{
	Tex2Write(drawContexts[C], d);
}

// MINV straddles the two words: bits 24-31 and 32-33.
template <u32 C>
void __fastcall RegClamp(const u32* d)
{
	DrawContext& ctx = drawContexts[C];
	if (SpecularHighlights(ctx))
		return;
	const u32 lo = d[0], hi = d[1];
	// The high word is rebuilt from the stored fields. With lo 0x34000000 and hi 2, MINV is 0x234
	// and MAXV is 0; (0 << 2) | (0x234 >> 8) gives 2 again, so repeating the write causes no
	// flush.
	if (lo == clampLowCache[C] && (hi & 0xFFF) == ((ctx.clamp[5] << 2) | (ctx.clamp[4] >> 8)))
		return;
	Flush(C);
	clampLowCache[C] = lo;
	const u64 v = Value64(d);
	ctx.clamp[0] = lo & 3;
	ctx.clamp[1] = (lo >> 2) & 3;
	ctx.clamp[2] = (lo >> 4) & 0x3FF;
	ctx.clamp[3] = (lo >> 14) & 0x3FF;
	ctx.clamp[4] = static_cast<u32>(v >> 24) & 0x3FF;
	ctx.clamp[5] = static_cast<u32>(v >> 34) & 0x3FF;
	ctx.clampValid = 0;
}

// Only the normal bilinear mode follows the game's filters, so only there does a filter change flush.
template <u32 C>
void __fastcall RegTex1(const u32* d)
{
	DrawContext& ctx = drawContexts[C];
	if (SpecularHighlights(ctx))
		return;
	const u32 lo = d[0], hi = d[1];
	const u32 mmag = (lo >> 5) & 1, mmin = (lo >> 6) & 7;
	if (settings.bilinear == 1 && (mmag != ctx.tex1[2] || mmin != ctx.tex1[3]))
	{
		Flush(C);
		ctx.texVarsValid = 0;
	}
	// The fields are stored in every bilinear mode, so a later switch to mode 1 compares against
	// the game's current filters. The last one is K without its four fraction bits.
	ctx.tex1[0] = lo & 1;
	ctx.tex1[1] = (lo >> 2) & 7;
	ctx.tex1[2] = mmag;
	ctx.tex1[3] = mmin;
	ctx.tex1[4] = (lo >> 9) & 1;
	ctx.tex1[5] = (lo >> 19) & 3;
	ctx.tex1[6] = (hi >> 4) & 0xFF;
}

// TEX0 writes still pending were made under the old TEXCLUT values, so they are applied before
// these are overwritten. The width comes in units of 64 pixels and the horizontal offset in units
// of 16: 0x8A gives width 640, offset 32 and row 0.
void __fastcall RegTexclut(const u32* d)
{
	for (DrawContext& ctx : drawContexts)
		if (ctx.tex0Pending)
			ApplyPendingTex0(ctx);
	gs.texclut[0] = (d[0] & 0x3F) * 64;
	gs.texclut[1] = ((d[0] >> 6) & 0x3F) * 16;
	gs.texclut[2] = (d[0] >> 12) & 0x3FF;
}

void __fastcall RegFogcol(const u32* d)
{
	SetFogColor(d[0] & 0xFFFFFF);
}

void __fastcall RegTexflush(const u32*)
{
	texflushSeen = true;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing state

template <u32 C>
void __fastcall RegXyoffset(const u32* d)
{
	drawContexts[C].offx = static_cast<s32>(d[0] & 0xFFFF);
	drawContexts[C].offy = static_cast<s32>(d[1] & 0xFFFF);
}

void __fastcall RegScanmsk(const u32* d)
{
	gs.scanmsk = static_cast<s32>(d[0] & 3);
}

void __fastcall RegDthe(const u32* d)
{
	gs.dthe = static_cast<s32>(d[0] & 1);
}

void __fastcall RegColclamp(const u32* d)
{
	gs.colclamp = static_cast<s32>(d[0] & 1);
}

void __fastcall RegPabe(const u32* d)
{
	FlushBoth();
	gs.pabe = static_cast<s32>(d[0] & 1);
}

template <u32 C>
void __fastcall RegFba(const u32* d)
{
	FlushBoth();
	drawContexts[C].fba = static_cast<s32>(d[0] & 1);
}

// The frame height is what is left of the 4 MB below the base at this width, in whole 32-row steps (twice
// that for the 16-bit formats), at most 1024.
template <u32 C>
void __fastcall RegFrame(const u32* d)
{
	DrawContext& ctx = drawContexts[C];
	const u32 fbp = (d[0] & 0x1FF) * 32, fbw = ((d[0] >> 16) & 0x3F) * 64, psm = (d[0] >> 24) & 0x3F;
	const u32 fbm = d[1];
	// The stored mask of PSMCT24 has its top byte forced, so such a write never compares equal.
	if (fbp == ctx.frame[0] && fbw == ctx.frame[1] && psm == ctx.frame[3] && fbm == ctx.frame[4])
		return;
	FlushBoth();
	ctx.frame[0] = fbp;
	ctx.frame[1] = fbw;
	ctx.frame[3] = psm;
	ctx.frame[4] = psm == 1 ? fbm | 0xFF000000 : fbm;
	u32 fbh = 0;
	if (fbw > 0)
	{
		// The base counts blocks of 64 32-bit pixels and is at most 0x3FE0, so the difference from
		// 0x4000 stays positive. At base 0x2000 and width 640 there are 819 rows left, rounded
		// down to 800; a 16-bit format doubles that to 1600, which the limit cuts to 1024. A zero
		// width skips the division and leaves the height 0.
		fbh = ((0x4000 - fbp) * 64 / fbw) & ~31u;
		if (psm & 2)
			fbh *= 2;
		if (fbh > 1024)
			fbh = 1024;
	}
	ctx.frame[2] = fbh;
	ctx.needFrameCheck = 1;
}

// A depth format Brisel has no record of leaves the buffer as it was.
template <u32 C>
void __fastcall RegZbuf(const u32* d)
{
	DrawContext& ctx = drawContexts[C];
	const u16 zbp = static_cast<u16>((d[0] & 0x1FF) * 32);
	// The register holds only the low four bits of the depth format. With 0x30 added, 2 becomes
	// 0x32, a 16-bit format, which gets the depth mask 0xFFFF below.
	const u8 zpsm = static_cast<u8>(((d[0] >> 24) & 0xF) | 0x30);
	const u8 zmsk = static_cast<u8>(d[1] & 1);
	if (zbp == ctx.zbp && zpsm == ctx.zpsm && zmsk == ctx.zmsk)
		return;
	if (Brisel::PsmInfoTable[zpsm].bitsPerPixel == 0)
		return;
	FlushBoth();
	ctx.zbp = zbp;
	ctx.zpsm = zpsm;
	ctx.zmsk = zmsk;
	ctx.depthMask = zpsm > 0x31 ? 0xFFFF : 0xFFFFFFFF;
	ctx.needDepthCheck = 1;
}

// ---------------------------------------------------------------------------------------------------------
// Transfer registers

void __fastcall RegTrxpos(const u32* d)
{
	const u32 lo = d[0], hi = d[1];
	const u32 pos[5] = {lo & 0x7FF, (lo >> 16) & 0x7FF, hi & 0x7FF, (hi >> 16) & 0x7FF, (hi >> 27) & 3};
	std::memcpy(gs.trxposNew, pos, sizeof(pos));
}

void __fastcall RegTrxdir(const u32* d)
{
	// An unfinished host-to-local transfer is abandoned.
	if (gs.imageTransfer == ImageTransfer_HostLocal)
		gs.imageTransfer = ImageTransfer_None;
	// Until this write the registers changed only pending copies, so values set up early for the
	// next transfer do not disturb the one in progress. The copying comes before the start
	// routines, which need the new values in place.
	gs.srcbuf = gs.srcbufNew;
	gs.dstbuf = gs.dstbufNew;
	std::memcpy(gs.trxpos, gs.trxposNew, sizeof(gs.trxpos));
	gs.imageTransfer = static_cast<s32>(d[0] & 3);
	gs.imageW = gs.imageWnew;
	gs.imageH = gs.imageHnew;
	// An empty rectangle opens no transfer, so HWREG data that follows is ignored as well.
	if (gs.imageW <= 0 || gs.imageH <= 0)
	{
		gs.imageTransfer = ImageTransfer_None;
		return;
	}
	switch (gs.imageTransfer)
	{
		case ImageTransfer_HostLocal: StartHostLocal(); break;
		case ImageTransfer_LocalHost: StartLocalHost(); break;
		case ImageTransfer_LocalLocal: TransferLocalLocal(); break;
		default: break; // deactivated: IMAGE data is dropped
	}
}

void __fastcall RegHwreg(const u32* d)
{
	if (gs.imageTransfer == ImageTransfer_HostLocal)
		TransferHostLocal(d, 2);
}

// The entries frame skipping turns off in the A+D table.
constexpr u8 SkippedAdEntries[10] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0c, 0x0d, 0x1a, 0x1b};
// Their own handlers, for when skipping ends.
constexpr GsRegHandler OwnAdHandlers[10] = {
	&RegPrim, &Shared::Rgbaq, &Shared::St, &Shared::Uv,         &RegXyzf2,
	&RegXyz2, &RegXyzf3,      &RegXyz3,    &Shared::Prmodecont, &Shared::Prmode};

struct TablesAtLoad
{
	TablesAtLoad() { InstallRegisterHandlers(); }
} tablesAtLoad;
} // namespace

// The clear comes first so that a number without an assignment below holds no stale handler. The
// tables share a handler where the first 64 bits are read alike, as for PRIM, TEX0 and CLAMP;
// RGBAQ, ST, UV, FOG and the kicking vertex forms have separate PACKED decoders.
void InstallRegisterHandlers()
{
	ClearRegisterHandlers();
	GsRegHandler* p = PackedRegHandlers;
	p[0x0] = &RegPrim;
	p[0x1] = &Shared::PackedRgbaq;
	p[0x2] = &Shared::PackedSt;
	p[0x3] = &Shared::PackedUv;
	p[0x4] = &PackedXyzf2;
	p[0x5] = &PackedXyz2;
	p[0x6] = &RegTex0<0>;
	p[0x7] = &RegTex0<1>;
	p[0x8] = &RegClamp<0>;
	p[0x9] = &RegClamp<1>;
	p[0xa] = &PackedFog;
	p[0xc] = &RegXyzf3;
	p[0xd] = &RegXyz3;
	p[0xe] = &PackedAdHandler<100>;

	GsRegHandler* a = AdRegHandlers;
	a[0x00] = &RegPrim;
	a[0x01] = &Shared::Rgbaq;
	a[0x02] = &Shared::St;
	a[0x03] = &Shared::Uv;
	a[0x04] = &RegXyzf2;
	a[0x05] = &RegXyz2;
	a[0x06] = &RegTex0<0>;
	a[0x07] = &RegTex0<1>;
	a[0x08] = &RegClamp<0>;
	a[0x09] = &RegClamp<1>;
	a[0x0a] = &RegFog;
	a[0x0c] = &RegXyzf3;
	a[0x0d] = &RegXyz3;
	a[0x14] = &RegTex1<0>;
	a[0x15] = &RegTex1<1>;
	a[0x16] = &RegTex2<0>;
	a[0x17] = &RegTex2<1>;
	a[0x18] = &RegXyoffset<0>;
	a[0x19] = &RegXyoffset<1>;
	a[0x1a] = &Shared::Prmodecont;
	a[0x1b] = &Shared::Prmode;
	a[0x1c] = &RegTexclut;
	a[0x22] = &RegScanmsk;
	a[0x34] = &Shared::Miptbp<0, false>;
	a[0x35] = &Shared::Miptbp<1, false>;
	a[0x36] = &Shared::Miptbp<0, true>;
	a[0x37] = &Shared::Miptbp<1, true>;
	a[0x3b] = &Shared::Texa;
	a[0x3d] = &RegFogcol;
	a[0x3f] = &RegTexflush;
	a[0x40] = &Shared::Scissor<0>;
	a[0x41] = &Shared::Scissor<1>;
	a[0x42] = &Shared::Alpha<0>;
	a[0x43] = &Shared::Alpha<1>;
	a[0x45] = &RegDthe;
	a[0x46] = &RegColclamp;
	a[0x47] = &Shared::Test<0>;
	a[0x48] = &Shared::Test<1>;
	a[0x49] = &RegPabe;
	a[0x4a] = &RegFba<0>;
	a[0x4b] = &RegFba<1>;
	a[0x4c] = &RegFrame<0>;
	a[0x4d] = &RegFrame<1>;
	a[0x4e] = &RegZbuf<0>;
	a[0x4f] = &RegZbuf<1>;
	a[0x50] = &Shared::Bitbltbuf;
	a[0x51] = &RegTrxpos;
	a[0x52] = &Shared::Trxreg;
	a[0x53] = &RegTrxdir;
	a[0x54] = &RegHwreg;
	a[0x60] = &Shared::Signal;
	a[0x61] = &Shared::Finish;
	a[0x62] = &Shared::Label;
}

// While the host skips frames, vertices, primitives and their colours are dropped; textures, frames, transfers
// and signals keep working. Skipping starts only once the frame output has shown frames again since it last
// ended.
void FrameSkipSwap(s32 skip)
{
	// The state is 10 at load, so the first skip is accepted. It then goes to 0, which turns away
	// repeated skip calls. Ending sets it to 1, and a new skip has to wait until the vsync has
	// raised it to 2.
	if (skip != 0 && frameSkipState > 1)
	{
		// TEX0 of both contexts stays, and so does A+D, through which the kept registers still
		// arrive; the drawing registers among its addresses are replaced one by one.
		for (u32 i = 0; i < 16; ++i)
			if (i != 0x6 && i != 0x7 && i != 0xe)
				PackedRegHandlers[i] = &GsNullHandler;
		for (u8 address : SkippedAdEntries)
			AdRegHandlers[address] = &GsNullHandler;
		frameSkipState = 0;
	}
	else if (skip == 0 && frameSkipState <= 0)
	{
		frameSkipState = 1;
		// The entry is null while no PACKED table has been saved. The A+D handlers are put back by
		// index, so SkippedAdEntries and OwnAdHandlers must keep the same order.
		if (savedPackedHandlers[0])
		{
			std::memcpy(PackedRegHandlers, savedPackedHandlers, sizeof(savedPackedHandlers));
			for (u32 i = 0; i < 10; ++i)
				AdRegHandlers[SkippedAdEntries[i]] = OwnAdHandlers[i];
		}
	}
}
