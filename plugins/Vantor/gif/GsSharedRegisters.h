#pragma once

// The GS register handlers both GS plug-ins have in the same form: the vertex attributes (RGBAQ, ST and UV in
// their A+D and PACKED forms), SCISSOR, ALPHA, TEST, PRMODE, PRMODECONT, BITBLTBUF, TRXREG, and the events
// SIGNAL, FINISH and LABEL in the host's privileged register block.
//
// The plug-ins keep their register state in records of different layouts (both are savestate formats), so each
// handler is written once over a view: a class of static members that names the fields it touches.
//
//   View::NewVertex()            the vertex being assembled (fields rgba, s, t, q, u, v)
//   View::Rgba(), View::Q()      the last RGBAQ colour; the Q of the last PACKED ST
//   View::Context(c)             drawing context c (fields scissor[4], alpha, test)
//   View::Flush(c)               draws what context c has gathered
//   View::FlushBoth()            context 1, then context 2
//   View::ScissorChanged(ctx)    the context must check its targets again
//   View::TestStoredBits         the bits of TEST the context keeps
//   View::Texa(), View::Ta0(), View::Ta1()   TEXA packed, and TA0 and TA1 as fractions of 255
//   View::TexaChanged(ctx)       the context's texture set-up must be made again
//   View::Prmodecont()           PRMODECONT.AC
//   View::ActivePrim()           the pointer to the {type, attributes} record drawing reads
//   View::PrmodeRecord(), View::PrimRecord()
//   View::PrimitiveStateStep()   what the draw does when the primitive attributes change
//   View::SrcbufNew(), View::DstbufNew(), View::LatchTrxreg(rrw, rrh)
//   View::HostRegs()             the host's privileged block, or null before GSsetBaseMem
//   View::Threaded()             the host handles SIGNAL, FINISH and LABEL itself
//   View::Csr()                  the last value of GSwriteCSR
//   View::RaiseIrq()             the host's interrupt callback, when one is installed

#include <bit>
#include <cstring>

#include "Utilities/Types.h"

// Offsets in the host's block of GS privileged registers.
enum GsPrivilegedRegister : u32
{
	GsPriv_PMODE = 0x0000,
	GsPriv_SMODE1 = 0x0010,
	GsPriv_SMODE2 = 0x0020,
	GsPriv_DISPFB1 = 0x0070,
	GsPriv_DISPLAY1 = 0x0080,
	GsPriv_DISPFB2 = 0x0090,
	GsPriv_DISPLAY2 = 0x00A0,
	GsPriv_EXTWRITE = 0x00D0,
	GsPriv_CSR = 0x1000,
	GsPriv_IMR = 0x1010,
	GsPriv_SIGLBLID = 0x1080,
};

// A primitive type with the attribute bits of PRIM bits 3-10 shifted down: bit 0 IIP, 1 TME, 2 FGE, 3 ABE,
// 4 AA1, 5 FST, 6 CTXT, 7 FIX.
struct GsPrimAttributes
{
	u16 prim;
	u16 attrs;
};
static_assert(sizeof(GsPrimAttributes) == 4);

enum GsPrimAttributeBits : u16
{
	GsPrim_IIP = 0x01,
	GsPrim_TME = 0x02,
	GsPrim_FGE = 0x04,
	GsPrim_ABE = 0x08,
	GsPrim_AA1 = 0x10,
	GsPrim_FST = 0x20,
	GsPrim_CTXT = 0x40,
	GsPrim_FIX = 0x80,
};

// A transfer buffer of BITBLTBUF: base pointer in 256-byte blocks, width in pixels, storage format.
struct GsTransferBuffer
{
	u32 bp;
	u32 bw;
	u32 psm;
};
static_assert(sizeof(GsTransferBuffer) == 12);

template <class View>
struct GsSharedRegisters
{
	// ---------------------------------------------------------------------------------------------------------
	// Vertex attributes: latched into the vertex being assembled, never a flush.

	static void __fastcall Rgbaq(const u32* d)
	{
		View::Rgba() = d[0];
		View::NewVertex().rgba = d[0];
		View::NewVertex().q = std::bit_cast<float>(d[1]);
	}

	static void __fastcall St(const u32* d)
	{
		View::NewVertex().s = std::bit_cast<float>(d[0] & ~0xFFu);
		View::NewVertex().t = std::bit_cast<float>(d[1] & ~0xFFu);
	}

	static void __fastcall Uv(const u32* d)
	{
		View::NewVertex().u = static_cast<u16>(d[0] & 0x3FFF);
		View::NewVertex().v = static_cast<u16>((d[0] >> 16) & 0x3FFF);
	}

	// PACKED RGBAQ: one byte of each of the four words; Q is the one the last PACKED ST carried.
	static void __fastcall PackedRgbaq(const u32* d)
	{
		const u32 rgba = (d[0] & 0xFF) | (d[1] & 0xFF) << 8 | (d[2] & 0xFF) << 16 | (d[3] & 0xFF) << 24;
		View::Rgba() = rgba;
		View::NewVertex().rgba = rgba;
		View::NewVertex().q = View::Q();
	}

	static void __fastcall PackedSt(const u32* d)
	{
		View::NewVertex().s = std::bit_cast<float>(d[0] & ~0xFFu);
		View::NewVertex().t = std::bit_cast<float>(d[1] & ~0xFFu);
		View::Q() = std::bit_cast<float>(d[2]);
	}

	static void __fastcall PackedUv(const u32* d)
	{
		View::NewVertex().u = static_cast<u16>(d[0] & 0x3FFF);
		View::NewVertex().v = static_cast<u16>(d[1] & 0x3FFF);
	}

	// ---------------------------------------------------------------------------------------------------------
	// Drawing state of one context: a change flushes what was gathered under the old value.

	template <u32 C>
	static void __fastcall Scissor(const u32* d)
	{
		auto& ctx = View::Context(C);
		const s32 scissor[4] = {static_cast<s32>(d[0] & 0x7FF) * 8, static_cast<s32>(d[1] & 0x7FF) * 8,
								static_cast<s32>((d[0] >> 16) & 0x7FF) * 8, static_cast<s32>((d[1] >> 16) & 0x7FF) * 8};
		if (std::memcmp(scissor, ctx.scissor, sizeof(scissor)) == 0)
			return;
		View::Flush(C);
		std::memcpy(ctx.scissor, scissor, sizeof(scissor));
		View::ScissorChanged(ctx);
	}

	template <u32 C>
	static void __fastcall Alpha(const u32* d)
	{
		auto& ctx = View::Context(C);
		const u32 written = (d[0] & 0xFF) | (d[1] & 0xFF) << 8;
		// Compared as written, stored with selector 3 (reserved) read as 0: a repeated write with a 3 flushes.
		if (written == ctx.alpha)
			return;
		View::Flush(C);
		u32 stored = written;
		for (u32 shift = 0; shift < 8; shift += 2)
			if (((stored >> shift) & 3) == 3)
				stored &= ~(3u << shift);
		ctx.alpha = static_cast<u16>(stored);
	}

	// ATE..ZTST are bits 0-18; only they decide whether the write changes anything.
	template <u32 C>
	static void __fastcall Test(const u32* d)
	{
		auto& ctx = View::Context(C);
		if (((d[0] ^ ctx.test) & 0x7FFFF) == 0)
			return;
		View::Flush(C);
		ctx.test = d[0] & View::TestStoredBits;
	}

	// MIPTBP1 and MIPTBP2: three base pointers and three widths each (in 64-pixel units), no flush.
	template <u32 C, bool Second>
	static void __fastcall Miptbp(const u32* d)
	{
		const u64 v = d[0] | static_cast<u64>(d[1]) << 32;
		u32* fields = Second ? View::Context(C).miptbp2 : View::Context(C).miptbp1;
		fields[0] = static_cast<u32>(v) & 0x3FFF;
		fields[1] = static_cast<u32>(v >> 20) & 0x3FFF;
		fields[2] = static_cast<u32>(v >> 40) & 0x3FFF;
		fields[3] = static_cast<u32>(v >> 14) & 0x3F;
		fields[4] = static_cast<u32>(v >> 34) & 0x3F;
		fields[5] = static_cast<u32>(v >> 54) & 0x3F;
	}

	// TEXA: AEM in bit 0, TA0 in bits 16-23, TA1 in bits 24-31; a change flushes both contexts.
	static void __fastcall Texa(const u32* d)
	{
		const u32 ta0 = d[0] & 0xFF, ta1 = d[1] & 0xFF;
		const u32 texa = ((d[0] >> 15) & 1) | ta0 << 16 | ta1 << 24;
		if (texa == View::Texa())
			return;
		View::FlushBoth();
		View::Texa() = texa;
		View::TexaChanged(View::Context(0));
		View::TexaChanged(View::Context(1));
		View::Ta0() = static_cast<float>(ta0 / 255.0);
		View::Ta1() = static_cast<float>(ta1 / 255.0);
	}

	static void __fastcall Prmodecont(const u32* d)
	{
		View::Prmodecont() = d[0] & 1;
		View::ActivePrim() = (d[0] & 1) ? &View::PrimRecord() : &View::PrmodeRecord();
		View::PrimitiveStateStep();
	}

	static void __fastcall Prmode(const u32* d)
	{
		View::PrmodeRecord().attrs = static_cast<u16>((d[0] >> 3) & 0xFF);
		if (View::Prmodecont() == 0)
			View::PrimitiveStateStep();
	}

	// ---------------------------------------------------------------------------------------------------------
	// Transfer registers: latched until TRXDIR.

	static void __fastcall Bitbltbuf(const u32* d)
	{
		const u32 lo = d[0], hi = d[1];
		View::SrcbufNew() = {lo & 0x3FFF, ((lo >> 16) & 0x3F) * 64, (lo >> 24) & 0x3F};
		// A destination width of 0 writes 64 pixels a row; a source width of 0 stays 0.
		const u32 dbw = ((hi >> 16) & 0x3F) * 64;
		View::DstbufNew() = {hi & 0x3FFF, dbw ? dbw : 64, (hi >> 24) & 0x3F};
	}

	static void __fastcall Trxreg(const u32* d) { View::LatchTrxreg(d[0] & 0xFFF, d[1] & 0xFFF); }

	// ---------------------------------------------------------------------------------------------------------
	// Events in the host's privileged registers. A host that runs the GS on a thread of its own handles them.

	static u32 HostReg32(u32 offset)
	{
		u32 value;
		std::memcpy(&value, View::HostRegs() + offset, 4);
		return value;
	}

	static void SetHostReg32(u32 offset, u32 value) { std::memcpy(View::HostRegs() + offset, &value, 4); }

	// ID in the low word, IDMSK in the high word: the ID's bits under the mask replace the register's.
	static void MergeId(u32 offset, const u32* d) { SetHostReg32(offset, (HostReg32(offset) & ~d[1]) | (d[0] & d[1])); }

	// The interrupt comes whether or not the CSR bit was set; only IMR.SIGMSK stops it.
	static void __fastcall Signal(const u32* d)
	{
		if (View::Threaded() || !View::HostRegs())
			return;
		MergeId(GsPriv_SIGLBLID, d);
		if (View::Csr() & 1)
			SetHostReg32(GsPriv_CSR, HostReg32(GsPriv_CSR) | 1);
		if (!(HostReg32(GsPriv_IMR) & 0x100))
			View::RaiseIrq();
	}

	static void __fastcall Finish(const u32*)
	{
		if (View::Threaded() || !View::HostRegs())
			return;
		if (View::Csr() & 2)
			SetHostReg32(GsPriv_CSR, HostReg32(GsPriv_CSR) | 2);
		if (!(HostReg32(GsPriv_IMR) & 0x200))
			View::RaiseIrq();
	}

	static void __fastcall Label(const u32* d)
	{
		if (View::Threaded() || !View::HostRegs())
			return;
		MergeId(GsPriv_SIGLBLID + 4, d);
	}
};
