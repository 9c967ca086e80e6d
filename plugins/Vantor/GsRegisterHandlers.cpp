/*
 * Fills the PACKED and A+D handler tables with functions that decode GS register writes into `gs`
 * and the two drawing contexts. A vertex write completes `gs.vertexRegs`, StoreVertex copies it to
 * the ring or the fan slot, and VertexKick takes over from there. Many state writes first compare
 * with what is stored, then flush, store the new fields and leave a flag such as frameChanged or
 * texStateValid for later drawing code. TEX0 is only noted as pending unless its format uses a
 * CLUT. InstallRegisterHandlers has to run before SetFrameSkip, since it rebuilds the tables and
 * resets the skip state.
 */
#include "GsRegisterHandlers.h"

#include <bit>
#include <cstring>

#include "ClutLoad.h"
#include "GifTransfer.h"
#include "GsMemoryLayout.h"
#include "GsSharedRegisters.h"
#include "ImageTransfer.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "VertexKick.h"

namespace
{
// The GS has no registers at 100 and above.
constexpr u32 AdAddressLimit = 100;

u32 LastClampLow[2] = {};
bool FrameSkipping = false;

inline u64 Value64(const u32* d)
{
	return d[0] | static_cast<u64>(d[1]) << 32;
}

// Formats the plug-in does not know have a zero record.
inline bool PsmSupported(u32 psm)
{
	// The mask keeps the table index within 0-63, whatever the caller passes.
	return PsmInfoTable[psm & 63].bpp != 0;
}

inline bool IsClutFormat(u32 psm)
{
	// The low three bits are 3 for the 8-bit indexed formats (0x13, 0x1B) and 4 for the 4-bit ones
	// (0x14, 0x24, 0x2C); direct colour formats have 0 to 2 there.
	return (psm & 7) > 2;
}

// TEX0 and TEX2 read PSM 9 as PSMCT24.
inline u32 TexturePsm(u32 lo)
{
	const u32 psm = (lo >> 20) & 0x3F;
	return psm == 9 ? 1 : psm;
}

// The Xenosaga specular hack: a context writing no depth draws flat-shaded specular passes the plug-in drops, and
// their texture state is not worth a flush.
inline bool SkipTextureWrite(const DrawContext& ctx)
{
	// All three conditions must hold. TEX0, CLAMP and TEX1 then drop the whole write, so the
	// context keeps its earlier values and no pending TEX0 is noted; TEX2 does not ask.
	return (GameOptions() & GameOption_XenosagaSpec) && ctx.zbuf.zmsk == 1 && !(activePrim->attrs & GsPrim_IIP);
}

// What the handlers shared with the other GS plug-in touch of this plug-in's state.
struct VantorRegisterView
{
	static GsVertex& NewVertex() { return gs.vertexRegs; }
	static u32& Rgba() { return gs.rgba; }
	static float& Q() { return gs.q; }
	static DrawContext& Context(u32 c) { return contexts[c]; }
	// The leading :: is needed: inside this struct a plain Flush(c) would name this member and
	// call itself without end. The same goes for FlushBoth below.
	static void Flush(u32 c) { ::Flush(c); }
	static void FlushBoth() { ::FlushBoth(); }
	// A new scissor has no flag of its own; it is picked up through the frame's.
	static void ScissorChanged(DrawContext& ctx) { ctx.frameChanged = 1; }
	static u32& Texa() { return gs.texa; }
	static float& Ta0() { return gs.fta0; }
	static float& Ta1() { return gs.fta1; }
	static void TexaChanged(DrawContext& ctx) { ctx.texStateValid = 0; }
	static constexpr u32 TestStoredBits = 0x7FFFF;
	static u32& Prmodecont() { return gs.prmodecont; }
	static GsPrimAttributes*& ActivePrim() { return activePrim; }
	static GsPrimAttributes& PrmodeRecord() { return gs.prmodeRecord; }
	static GsPrimAttributes& PrimRecord() { return gs.primRecord; }
	static void PrimitiveStateStep() { CheckPrimitiveChange(); }
	static GsTransferBuffer& SrcbufNew() { return gs.srcbufNew; }
	static GsTransferBuffer& DstbufNew() { return gs.dstbufNew; }
	// TRXREG has no "new" copy as BITBLTBUF and TRXPOS do. RegTrxdir copies the size into
	// imageWidth and imageHeight, so a later write here does not alter those.
	static void LatchTrxreg(u32 rrw, u32 rrh)
	{
		gs.trxreg[0] = rrw;
		gs.trxreg[1] = rrh;
	}
	static u8* HostRegs() { return ::HostRegs; }
	static bool Threaded() { return ThreadMode != 0; }
	static u32 Csr() { return gs.csr; }
	static void RaiseIrq()
	{
		// The callback is a pointer that may be null, and then the interrupt is dropped.
		if (IrqCallback)
			IrqCallback();
	}
};
using Shared = GsSharedRegisters<VantorRegisterView>;

void StoreVertex()
{
	// The first vertex of a fan is shared by all its triangles, and the four-entry ring would
	// overwrite it, so it is kept apart. fanPending is cleared here, which sends the following
	// vertices to the ring. ringIndex is not advanced here.
	if (gs.fanPending)
	{
		gs.fanVertex = gs.vertexRegs;
		gs.fanPending = 0;
	}
	else
		gs.vertexRing[gs.ringIndex & 3] = gs.vertexRegs;
}

// ---------------------------------------------------------------------------------------------------------
// Vertex registers

void __fastcall RegPrim(const u32* d)
{
	// Bits 0-2 are the type and bits 3-10 the attributes: 0x5D gives type 5, a triangle fan, and
	// attributes 0x0B. The type goes into both records, but the attributes only into PRIM's, so
	// those of PRMODE survive while PRMODECONT is 0.
	const u32 lo = d[0];
	gs.primCount = 0;
	const u16 type = static_cast<u16>(lo & 7);
	activePrim->prim = type;
	gs.prmodeRecord.prim = type;
	gs.primRecord.prim = type;
	gs.primRecord.attrs = static_cast<u16>((lo >> 3) & 0xFF);
	gs.fanPending = type == 5 ? 1 : 0;
	stripContinues = 0;
	// This comes last, because the check has to see the new type and attributes.
	CheckPrimitiveChange();
}

inline void DecodeXyzf(const u32* d)
{
	gs.vertexRegs.x = static_cast<u16>(d[0]);
	gs.vertexRegs.y = static_cast<u16>(d[0] >> 16);
	gs.vertexRegs.z = d[1] & 0xFFFFFF;
	gs.vertexRegs.f = static_cast<u16>(d[1] >> 24);
	StoreVertex();
}

// Unlike DecodeXyzf this takes all 32 bits of Z and leaves the fog value alone, so the vertex
// carries the fog of the last write that set one.
inline void DecodeXyz(const u32* d)
{
	gs.vertexRegs.x = static_cast<u16>(d[0]);
	gs.vertexRegs.y = static_cast<u16>(d[0] >> 16);
	gs.vertexRegs.z = d[1];
	StoreVertex();
}

void __fastcall RegXyzf2(const u32* d)
{
	DecodeXyzf(d);
	VertexKick(false);
}

void __fastcall RegXyz2(const u32* d)
{
	DecodeXyz(d);
	VertexKick(false);
}

// XYZF3 and XYZ3 complete primitives without drawing them.
void __fastcall RegXyzf3(const u32* d)
{
	DecodeXyzf(d);
	VertexKick(true);
}

void __fastcall RegXyz3(const u32* d)
{
	DecodeXyz(d);
	VertexKick(true);
}

void __fastcall RegFog(const u32* d)
{
	gs.vertexRegs.f = static_cast<u16>(d[1] >> 24);
}

// PACKED forms.

// ADC (bit 111) completes the primitive without drawing it.
inline bool PackedAdc(const u32* d)
{
	return (d[3] >> 15) & 1;
}

void __fastcall PackedXyzf2(const u32* d)
{
	// PACKED data spreads the fields over four words: X and Y in the low halves of the first two,
	// Z from bit 4 of the third, fog from bit 4 of the fourth.
	gs.vertexRegs.x = static_cast<u16>(d[0]);
	gs.vertexRegs.y = static_cast<u16>(d[1]);
	gs.vertexRegs.z = (d[2] >> 4) & 0xFFFFFF;
	gs.vertexRegs.f = static_cast<u16>((d[3] >> 4) & 0xFF);
	StoreVertex();
	VertexKick(PackedAdc(d));
}

void __fastcall PackedXyz2(const u32* d)
{
	gs.vertexRegs.x = static_cast<u16>(d[0]);
	gs.vertexRegs.y = static_cast<u16>(d[1]);
	gs.vertexRegs.z = d[2];
	StoreVertex();
	VertexKick(PackedAdc(d));
}

void __fastcall PackedFog(const u32* d)
{
	gs.vertexRegs.f = static_cast<u16>((d[3] >> 4) & 0xFF);
}

// ---------------------------------------------------------------------------------------------------------
// Texture registers

void Tex0(DrawContext& ctx, const u32* d)
{
	if (SkipTextureWrite(ctx))
		return;
	const u32 lo = d[0], hi = d[1];
	const u32 psm = TexturePsm(lo);
	if (!PsmSupported(psm))
		return;
	// A TEX0 without a CLUT is only noted here, without a flush; a later write replaces it if
	// nothing has applied it yet.
	ctx.pendingTex0[0] = lo;
	ctx.pendingTex0[1] = hi;
	ctx.tex0Pending = 1;
	if (IsClutFormat(psm))
	{
		// CLUT formats cannot wait, since the palette may have to be loaded before the memory
		// behind it changes. If no change is found there, a different CPSM (bits 19-22) or CSA
		// (bits 24-28) still changes how the palette is read, so the gathered primitives are drawn
		// first.
		if (CheckClutChange(hi, psm))
			ApplyPendingTex0(ctx);
		else if ((hi ^ ctx.tex0Raw[1]) & 0x1F780000)
			Flush(ctx.index);
	}
}

template <u32 C>
void __fastcall RegTex0(const u32* d)
{
	Tex0(contexts[C], d);
}

template <u32 C>
void __fastcall RegClamp(const u32* d)
{
	DrawContext& ctx = contexts[C];
	if (SkipTextureWrite(ctx))
		return;
	const u64 v = Value64(d);
	const u32 lo = d[0], hi = d[1];
	// MINV straddles the two words: its low 8 bits are in the low word, its top 2 in the high word
	// below MAXV. With MINV 0x123 and MAXV 0x200 the high word must hold 0x801 to count as
	// unchanged.
	if (lo == LastClampLow[C] && (hi & 0xFFF) == ((ctx.clamp.minv >> 8) | (ctx.clamp.maxv << 2)))
		return;
	Flush(C);
	LastClampLow[C] = lo;
	ctx.clamp.wms = lo & 3;
	ctx.clamp.wmt = (lo >> 2) & 3;
	ctx.clamp.minu = (lo >> 4) & 0x3FF;
	ctx.clamp.maxu = (lo >> 14) & 0x3FF;
	ctx.clamp.minv = static_cast<u32>(v >> 24) & 0x3FF;
	ctx.clamp.maxv = static_cast<u32>(v >> 34) & 0x3FF;
	ctx.texStateValid = 0;
}

template <u32 C>
void __fastcall RegTex1(const u32* d)
{
	DrawContext& ctx = contexts[C];
	if (SkipTextureWrite(ctx))
		return;
	const u32 lo = d[0], hi = d[1];
	const u32 mmag = (lo >> 5) & 1, mmin = (lo >> 6) & 7;
	// The filter bits cost a flush only while the bilinear setting is 1; otherwise they are just
	// recorded.
	if (config.bilinear == 1 && (mmag != ctx.tex1.mmag || mmin != ctx.tex1.mmin))
	{
		Flush(C);
		ctx.texFilterValid = 0;
	}
	ctx.tex1.lcm = lo & 1;
	ctx.tex1.mxl = (lo >> 2) & 7;
	ctx.tex1.mmag = mmag;
	ctx.tex1.mmin = mmin;
	ctx.tex1.mtba = (lo >> 9) & 1;
	ctx.tex1.l = (lo >> 19) & 3;
	// Shifting up and back by 20 copies bit 11 into the sign: 0xFF0 becomes -16.
	ctx.tex1.k = static_cast<s32>(hi << 20) >> 20;
}

template <u32 C>
void __fastcall RegTex2(const u32* d)
{
	DrawContext& ctx = contexts[C];
	// A TEX0 still pending is applied first, because TEX2 changes only part of it and the
	// comparisons below need the TEX0 in force.
	ApplyPendingTex0(ctx);
	const u32 lo = d[0], hi = d[1];
	const u32 psm = TexturePsm(lo);
	if (lo == ctx.tex0Raw[0] && ((hi ^ ctx.tex0Raw[1]) & 0x1F) == 0)
	{
		if (!IsClutFormat(psm))
			return;
		// Bits 5-28 hold CBP, CPSM, CSM and CSA. When they match too, only CLD can differ, so a
		// nonzero CLD leads to the CLUT load check and the rest of the texture state stays valid.
		if (((hi ^ ctx.tex0Raw[1]) & 0x1FFFFFE0) == 0)
		{
			ctx.tex0.cld = static_cast<u8>(hi >> 29);
			if (ctx.tex0.cld != 0)
			{
				LoadClutIfNeeded(C);
				ctx.texFilterValid = 0;
			}
			return;
		}
	}
	Flush(C);
	// Only the PSM field is replaced; the texture's base, width and the other low-word fields stay
	// as TEX0 set them.
	ctx.tex0Raw[0] = (ctx.tex0Raw[0] & ~(0x3Fu << 20)) | (psm << 20);
	ctx.texStateValid = 0;
	ctx.texFilterValid = 0;
	// TEX2 carries no TH bits, TCC or TFX: those stay.
	ctx.tex0Raw[1] = (hi & ~0x1Fu) | (ctx.tex0Raw[1] & 0x1F);
	ctx.tex0.psm = static_cast<u8>(psm);
	if (IsClutFormat(psm))
		DecodeTex0Clut(ctx.tex0Raw[1], ctx);
}

void __fastcall RegTexclut(const u32* d)
{
	// Pending TEX0 writes came before this one, so any CLUT load they cause must still see the old
	// TEXCLUT values.
	ApplyPendingTex0(contexts[0]);
	ApplyPendingTex0(contexts[1]);
	const u32 lo = d[0];
	// CBW counts in units of 64 and COU in units of 16: 0x1042 holds CBW 2, COU 1 and COV 1 and is
	// stored as 128, 16 and 1.
	gs.texclut[0] = (lo & 0x3F) * 64;
	gs.texclut[1] = ((lo >> 6) & 0x3F) * 16;
	gs.texclut[2] = (lo >> 12) & 0x3FF;
}

void __fastcall RegFogcol(const u32* d)
{
	SetFogColor(d[0]);
}

void __fastcall RegTexflush(const u32*)
{
	// This only raises a request; no texture is dropped at this point.
	texFlushRequest = true;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing state

// OFX is bits 0-15 and OFY bits 32-47; the other bits are not the register's.
template <u32 C>
void __fastcall RegXyoffset(const u32* d)
{
	contexts[C].offsetX = static_cast<s32>(d[0] & 0xFFFF);
	contexts[C].offsetY = static_cast<s32>(d[1] & 0xFFFF);
}

void __fastcall RegScanmsk(const u32* d)
{
	gs.scanmsk = d[0] & 3;
}

// Sixteen 3-bit dither entries, one every 4 bits.
void __fastcall RegDimx(const u32* d)
{
	gs.dimx = Value64(d) & 0x7777777777777777ull;
}

void __fastcall RegDthe(const u32* d)
{
	gs.dthe = d[0] & 1;
}

void __fastcall RegColclamp(const u32* d)
{
	gs.colclamp = d[0] & 1;
}

void __fastcall RegPabe(const u32* d)
{
	FlushBoth();
	gs.pabe = d[0] & 1;
}

template <u32 C>
void __fastcall RegFba(const u32* d)
{
	FlushBoth();
	contexts[C].fba = d[0] & 1;
}

template <u32 C>
void __fastcall RegFrame(const u32* d)
{
	DrawContext& ctx = contexts[C];
	const u32 lo = d[0], hi = d[1];
	const u32 fbpField = lo & 0x1FF, fbwField = (lo >> 16) & 0x3F;
	const s32 fbp = static_cast<s32>(fbpField * 32), fbw = static_cast<s32>(fbwField * 64);
	const u32 psm = (lo >> 24) & 0x3F;
	// The stored mask of a 24-bit format has its top byte forced, so such a write never compares equal.
	if (fbp == ctx.frame.fbp && fbw == ctx.frame.fbw && psm == ctx.frame.psm && ctx.frame.fbm == hi)
		return;
	// Both contexts are flushed before a field changes, as both draw into the same GS memory.
	FlushBoth();
	ctx.frame.fbp = fbp;
	ctx.frame.fbw = fbw;
	ctx.frame.psm = psm;
	// A 24-bit format has no alpha byte, so the forced mask keeps drawing from touching the top
	// byte of each pixel.
	ctx.frame.fbm = (psm & 7) == 1 ? hi | 0xFF000000 : hi;
	u32 fbh = 0;
	// An FBW of 0 would divide by zero; the height then stays 0.
	if (fbwField)
	{
		fbh = ((0x4000 - fbpField) * 64 / fbwField) & ~31u;
		if (psm & 2)
			fbh *= 2;
		if (fbh > 1024)
			fbh = 1024;
	}
	ctx.frame.fbh = fbh;
	ctx.frameChanged = 1;
}

template <u32 C>
void __fastcall RegZbuf(const u32* d)
{
	DrawContext& ctx = contexts[C];
	const u16 zbp = static_cast<u16>((d[0] & 0x1FF) * 32);
	// The register carries only the low four bits of the format; the depth formats start at 0x30,
	// so a field of 2 becomes 0x32.
	const u8 psm = static_cast<u8>(((d[0] >> 24) & 0xF) | 0x30);
	const u8 zmsk = static_cast<u8>(d[1] & 1);
	if (zbp == ctx.zbuf.zbp && psm == ctx.zbuf.psm && zmsk == ctx.zbuf.zmsk)
		return;
	// A write with an unknown format is dropped as a whole, leaving the old base, format and mask
	// in force.
	if (!PsmSupported(psm))
		return;
	FlushBoth();
	ctx.zbuf.zbp = zbp;
	ctx.zbuf.psm = psm;
	ctx.zbuf.zmsk = zmsk;
	ctx.zbufChanged = 1;
	// Formats above 0x31 hold 16-bit depth values, so only the low 16 bits count.
	ctx.depthMask = psm > 0x31 ? 0xFFFF : 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------------------------------
// Transfer registers

void __fastcall RegTrxpos(const u32* d)
{
	const u32 lo = d[0], hi = d[1];
	gs.trxposNew = {lo & 0x7FF, (lo >> 16) & 0x7FF, hi & 0x7FF, (hi >> 16) & 0x7FF, (hi >> 27) & 1, (hi >> 28) & 1};
}

void __fastcall RegTrxdir(const u32* d)
{
	// An unfinished host-to-local transfer is abandoned.
	if (gs.imageTransfer == GsTransfer_HostLocal)
		gs.imageTransfer = GsTransfer_None;
	// BITBLTBUF and TRXPOS writes collect in the "new" copies and take effect only here, so
	// writing them during a transfer does not disturb it. The copies must be made before a
	// transfer is started below.
	gs.srcbuf = gs.srcbufNew;
	gs.dstbuf = gs.dstbufNew;
	gs.trxpos = gs.trxposNew;
	const u32 xdir = d[0] & 3;
	gs.imageTransfer = static_cast<s32>(xdir);
	gs.imageWidth = gs.trxreg[0];
	gs.imageHeight = gs.trxreg[1];
	if (gs.imageWidth == 0 || gs.imageHeight == 0)
	{
		gs.imageTransfer = GsTransfer_None;
		return;
	}
	switch (xdir)
	{
		case 0: StartHostLocalTransfer(); break;
		case 1: StartLocalHostTransfer(); break;
		case 2: CopyLocalLocal(); break;
		default: gs.imageTransfer = GsTransfer_None; break;
	}
}

void __fastcall RegHwreg(const u32* d)
{
	// Each write carries 64 bits, passed on as two words; data arriving with no host-to-local
	// transfer open is ignored.
	if (gs.imageTransfer == GsTransfer_HostLocal)
		TransferHostLocal(d, 2);
}

// ---------------------------------------------------------------------------------------------------------
// Events in the host's privileged registers

} // namespace

void DecodeTex0Clut(u32 hi, DrawContext& ctx)
{
	ctx.tex0.cbp = (hi >> 5) & 0x3FFF;
	ctx.tex0.cpsm = static_cast<u8>((hi >> 19) & 0xE);
	ctx.tex0.csm = static_cast<u8>((hi >> 23) & 1);
	// CSA has five bits for a 16-bit CLUT and four for a 32-bit one, told apart by bits 20-22 of
	// CPSM. A field of 17 stays 17 with CPSM 2 but becomes 1 with CPSM 0.
	ctx.tex0.csa = static_cast<u8>((hi & 0x00700000) ? (hi >> 24) & 0x1F : (hi >> 24) & 0xF);
	ctx.tex0.cld = static_cast<u8>(hi >> 29);
	// The load works on the context's decoded fields, so it has to follow them.
	LoadClutIfNeeded(ctx.index);
}

void InstallRegisterHandlers()
{
	// Clearing first leaves the null handler in every slot not filled below, including SIGNAL,
	// FINISH and LABEL when the host runs the GS on its own thread.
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
	p[0xA] = &PackedFog;
	p[0xC] = &RegXyzf3;
	p[0xD] = &RegXyz3;
	p[0xE] = &PackedAdHandler<AdAddressLimit>;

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
	a[0x0A] = &RegFog;
	a[0x0C] = &RegXyzf3;
	a[0x0D] = &RegXyz3;
	a[0x14] = &RegTex1<0>;
	a[0x15] = &RegTex1<1>;
	a[0x16] = &RegTex2<0>;
	a[0x17] = &RegTex2<1>;
	a[0x18] = &RegXyoffset<0>;
	a[0x19] = &RegXyoffset<1>;
	a[0x1A] = &Shared::Prmodecont;
	a[0x1B] = &Shared::Prmode;
	a[0x1C] = &RegTexclut;
	a[0x22] = &RegScanmsk;
	a[0x34] = &Shared::Miptbp<0, false>;
	a[0x35] = &Shared::Miptbp<1, false>;
	a[0x36] = &Shared::Miptbp<0, true>;
	a[0x37] = &Shared::Miptbp<1, true>;
	a[0x3B] = &Shared::Texa;
	a[0x3D] = &RegFogcol;
	a[0x3F] = &RegTexflush;
	a[0x40] = &Shared::Scissor<0>;
	a[0x41] = &Shared::Scissor<1>;
	a[0x42] = &Shared::Alpha<0>;
	a[0x43] = &Shared::Alpha<1>;
	a[0x44] = &RegDimx;
	a[0x45] = &RegDthe;
	a[0x46] = &RegColclamp;
	a[0x47] = &Shared::Test<0>;
	a[0x48] = &Shared::Test<1>;
	a[0x49] = &RegPabe;
	a[0x4A] = &RegFba<0>;
	a[0x4B] = &RegFba<1>;
	a[0x4C] = &RegFrame<0>;
	a[0x4D] = &RegFrame<1>;
	a[0x4E] = &RegZbuf<0>;
	a[0x4F] = &RegZbuf<1>;
	a[0x50] = &Shared::Bitbltbuf;
	a[0x51] = &RegTrxpos;
	a[0x52] = &Shared::Trxreg;
	a[0x53] = &RegTrxdir;
	a[0x54] = &RegHwreg;
	if (ThreadMode == 0)
	{
		a[0x60] = &Shared::Signal;
		a[0x61] = &Shared::Finish;
		a[0x62] = &Shared::Label;
	}
	CommitRegisterHandlers();
	// The rebuilt tables hold the drawing handlers again. A flag left true from an earlier session
	// would make SetFrameSkip take the next skip request for no change.
	FrameSkipping = false;
}

// The host asks for each frame whether to skip it. While it says so the drawing handlers do nothing;
// they come back as soon as it stops.
void SetFrameSkip(s32 skip)
{
	const bool skipping = skip != 0;
	// The host calls this for each frame, but the tables are switched only when the answer
	// changes.
	if (skipping == FrameSkipping)
		return;
	FrameSkipping = skipping;
	SetFrameSkipHandlers(skipping);
}

void ForgetClampWords()
{
	LastClampLow[0] = LastClampLow[1] = 0;
}

void SetFogColor(u32 fogcol)
{
	// One parameter shared by every program that fogs. FCR, FCG and FCB are bits 0-23: nothing above them is kept,
	// whether it came from the register or from a savestate.
	fogcol &= 0xFFFFFF;
	// Without shaders the parameter is not set, but the colour is still stored below. Each byte is
	// scaled to 0-1: 0x0080FF gives red 1.0, green about 0.502 and blue 0.
	if (Shaders && FogColorParam)
	{
		SetShaderCaller("SetFogColor");
		SetParameter4(FogColorParam, "g_fParamFogColor", static_cast<float>(fogcol & 0xFF) / 255,
					  static_cast<float>((fogcol >> 8) & 0xFF) / 255, static_cast<float>((fogcol >> 16) & 0xFF) / 255,
					  0);
	}
	gs.fogcol = fogcol;
}
