#pragma once

// The upper (FMAC) operations and their flags.
//
// Arithmetic: operands go through vuFloatFromBits (no denormal, infinity or NaN ever enters), the lane value is
// formed in double precision and rounded to single exactly once; a multiply-add keeps its product exact, rounds the
// sum to double and then to single (twice, not fused). Callers run these under VuFloatScope (round to nearest,
// gradual underflow), whatever the thread's MXCSR.
//
// Flags: each selected lane goes through the lane step (S, then Z / denormal Z+U with a signed zero stored /
// exponent 255 O with sign|0x7f7fffff stored and Z left alone), an unselected lane clears its four MAC bits, and the
// status step rebuilds the status work copy: (old & 0xC30) | ((old & 0xF) << 6) | summary. Only the work copies are
// written here; the FMAC pipeline (micro mode) or COP2 macro mode publishes them.
//
// MAX, MINI, ABS, FTOI, ITOF and CLIP set no MAC or status bits; MAX/MINI compare raw patterns as sign-magnitude
// integers and copy the chosen pattern unchanged.

#include "VU/VuOpcodes.h"

#include <bit>

// A unit's scratch destination for FMAC results with fd = 0: computed, flagged, never read.
inline VuVector vuFmacScratch[2];

// ---- Flags ------------------------------------------------------------------------------------------------------

// The lane step: `shift` is 3 for x .. 0 for w; returns the pattern to store.
__fi u32 vuMacFlagUpdate(VuRegisterFile& vu, u32 shift, u32 r)
{
	const u32 zBit = 1u << shift, sBit = 0x10u << shift, uBit = 0x100u << shift, oBit = 0x1000u << shift;
	u32 mac = vu.macFlag;
	mac = (r & 0x80000000) ? (mac | sBit) : (mac & ~sBit);
	const u32 exponent = r & 0x7f800000;
	if ((r & 0x7fffffff) == 0)
	{
		vu.macFlag = (mac & ~(uBit | oBit)) | zBit;
		return r;
	}
	if (exponent == 0)
	{
		vu.macFlag = (mac & ~oBit) | uBit | zBit;
		return r & 0x80000000;
	}
	if (exponent == 0x7f800000)
	{
		vu.macFlag = (mac & ~uBit) | oBit;
		return (r & 0x80000000) | 0x7f7fffff;
	}
	vu.macFlag = mac & ~(zBit | uBit | oBit);
	return r;
}

__fi void vuStatusFlagUpdate(VuRegisterFile& vu)
{
	const u32 mac = vu.macFlag;
	const u32 summary = ((mac & 0x000f) ? 1u : 0u) | ((mac & 0x00f0) ? 2u : 0u) | ((mac & 0x0f00) ? 4u : 0u) |
						((mac & 0xf000) ? 8u : 0u);
	const u32 old = vu.statusFlag;
	vu.statusFlag = (old & 0xc30) | ((old & 0xf) << 6) | summary;
}

// ---- FMAC arithmetic --------------------------------------------------------------------------------------------

enum class VuFmacOp
{
	Add,
	Sub,
	Mul,
	Madd,
	Msub,
};
enum class VuFmacSrc
{
	Vector,
	BcX,
	BcY,
	BcZ,
	BcW,
	Q,
	I,
};
enum class VuFmacDst
{
	Fd,
	Acc,
};

__fi double vuPrep(u32 bits)
{
	return static_cast<double>(vuFloatFromBits(bits));
}

// One lane value rounded to single; `acc` is used by the multiply-add forms only.
template <VuFmacOp Op>
__fi u32 vuFmacLane(double acc, double a, double b)
{
	double v;
	if constexpr (Op == VuFmacOp::Add)
		v = a + b;
	else if constexpr (Op == VuFmacOp::Sub)
		v = a - b;
	else if constexpr (Op == VuFmacOp::Mul)
		v = a * b;
	else if constexpr (Op == VuFmacOp::Madd)
		v = acc + a * b;
	else
		v = acc - a * b;
	return std::bit_cast<u32>(static_cast<float>(v));
}

template <int U, VuFmacOp Op, VuFmacDst Dst, VuFmacSrc Src>
__fi void vuFmac()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	const u32 fs = VuField::fs(code), ft = VuField::ft(code), fd = VuField::fd(code);
	VuVector& dst = (Dst == VuFmacDst::Acc) ? vu.ACC : (fd != 0 ? vu.VF[fd] : vuFmacScratch[U]);
	constexpr bool usesAcc = (Op == VuFmacOp::Madd || Op == VuFmacOp::Msub);

	// The broadcast, Q or I operand is read once, before any lane is written.
	double scalar = 0;
	if constexpr (Src == VuFmacSrc::Q)
		scalar = vuPrep(vu.VI[REG_Q].UL[0]);
	else if constexpr (Src == VuFmacSrc::I)
		scalar = vuPrep(vu.VI[REG_I].UL[0]);
	else if constexpr (Src != VuFmacSrc::Vector)
		scalar = vuPrep(vu.VF[ft].UL[static_cast<int>(Src) - static_cast<int>(VuFmacSrc::BcX)]);

	for (u32 lane = 0; lane < 4; ++lane)
	{
		const u32 shift = 3 - lane;
		if ((code & (1u << (24 - lane))) == 0)
		{
			vu.macFlag &= ~(0x1111u << shift);
			continue;
		}
		const double a = vuPrep(vu.VF[fs].UL[lane]);
		const double b = (Src == VuFmacSrc::Vector) ? vuPrep(vu.VF[ft].UL[lane]) : scalar;
		const double acc = usesAcc ? vuPrep(vu.ACC.UL[lane]) : 0.0;
		dst.UL[lane] = vuMacFlagUpdate(vu, shift, vuFmacLane<Op>(acc, a, b));
	}
	vuStatusFlagUpdate(vu);
}

// Outer product: x = fs.y*ft.z, y = fs.z*ft.x, z = fs.x*ft.y. dest is ignored; lane w and its MAC bits are left
// alone (they still count in the status step).
template <int U>
__fi void vuOpmula()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 fs = VuField::fs(vu.code), ft = VuField::ft(vu.code);
	static constexpr u32 fsLane[3] = {1, 2, 0}, ftLane[3] = {2, 0, 1};
	for (u32 lane = 0; lane < 3; ++lane)
	{
		const double a = vuPrep(vu.VF[fs].UL[fsLane[lane]]);
		const double b = vuPrep(vu.VF[ft].UL[ftLane[lane]]);
		vu.ACC.UL[lane] = vuMacFlagUpdate(vu, 3 - lane, vuFmacLane<VuFmacOp::Mul>(0, a, b));
	}
	vuStatusFlagUpdate(vu);
}

// ACC - outer product; all six VF operands are read before any lane is written, so fd may equal fs or ft.
template <int U>
__fi void vuOpmsub()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 fs = VuField::fs(vu.code), ft = VuField::ft(vu.code), fd = VuField::fd(vu.code);
	VuVector& dst = fd != 0 ? vu.VF[fd] : vuFmacScratch[U];
	const double t[3] = {vuPrep(vu.VF[ft].UL[0]), vuPrep(vu.VF[ft].UL[1]), vuPrep(vu.VF[ft].UL[2])};
	const double s[3] = {vuPrep(vu.VF[fs].UL[0]), vuPrep(vu.VF[fs].UL[1]), vuPrep(vu.VF[fs].UL[2])};
	const double a[3] = {s[1], s[2], s[0]}, b[3] = {t[2], t[0], t[1]};
	for (u32 lane = 0; lane < 3; ++lane)
	{
		const double acc = vuPrep(vu.ACC.UL[lane]);
		dst.UL[lane] = vuMacFlagUpdate(vu, 3 - lane, vuFmacLane<VuFmacOp::Msub>(acc, a[lane], b[lane]));
	}
	vuStatusFlagUpdate(vu);
}

// ---- MAX, MINI, ABS, conversions, CLIP --------------------------------------------------------------------------

// Sign-magnitude order of raw patterns: every negative pattern below every positive one, -0 just below +0.
__fi s32 vuOrderKey(u32 bits)
{
	return (bits & 0x80000000) ? static_cast<s32>(~(bits & 0x7fffffff)) : static_cast<s32>(bits);
}
__fi u32 vuMaxPick(u32 a, u32 b)
{
	return vuOrderKey(a) >= vuOrderKey(b) ? a : b;
}
__fi u32 vuMinPick(u32 a, u32 b)
{
	return vuOrderKey(a) <= vuOrderKey(b) ? a : b;
}

template <int U, bool Max, VuFmacSrc Src>
__fi void vuMinMax()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	const u32 fd = VuField::fd(code), fs = VuField::fs(code), ft = VuField::ft(code);
	if (fd == 0)
		return;
	u32 scalar = 0;
	if constexpr (Src == VuFmacSrc::I)
		scalar = vu.VI[REG_I].UL[0];
	else if constexpr (Src != VuFmacSrc::Vector)
		scalar = vu.VF[ft].UL[static_cast<int>(Src) - static_cast<int>(VuFmacSrc::BcX)];
	for (u32 lane = 0; lane < 4; ++lane)
	{
		if ((code & (1u << (24 - lane))) == 0)
			continue;
		const u32 a = vu.VF[fs].UL[lane];
		const u32 b = (Src == VuFmacSrc::Vector) ? vu.VF[ft].UL[lane] : scalar;
		vu.VF[fd].UL[lane] = Max ? vuMaxPick(a, b) : vuMinPick(a, b);
	}
}

// |vuFloatFromBits(x)| as a pattern: exponent 0 gives +0, exponent 255 gives 0x7f7fffff, else the sign is cleared.
void vuAbsGeneric(VuRegisterFile& vu);

template <int U, u32 FractionBits>
__fi void vuFtoi()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	const u32 ft = VuField::ft(code), fs = VuField::fs(code);
	if (ft == 0)
		return;
	constexpr double scale = static_cast<double>(1u << FractionBits);
	for (u32 lane = 0; lane < 4; ++lane)
	{
		if ((code & (1u << (24 - lane))) == 0)
			continue;
		const double p = vuPrep(vu.VF[fs].UL[lane]) * scale;
		// Truncation toward zero; outside int32 the result is 0x80000000 for either sign (range checked first: an
		// out-of-range conversion is undefined in C++).
		vu.VF[ft].UL[lane] =
			(p > -2147483649.0 && p < 2147483648.0) ? static_cast<u32>(static_cast<s32>(p)) : 0x80000000u;
	}
}

template <int U, u32 FractionBits>
__fi void vuItof()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	const u32 ft = VuField::ft(code), fs = VuField::fs(code);
	if (ft == 0)
		return;
	constexpr float scale = 1.0f / static_cast<float>(1u << FractionBits);
	for (u32 lane = 0; lane < 4; ++lane)
	{
		if ((code & (1u << (24 - lane))) == 0)
			continue;
		const float v = static_cast<float>(static_cast<s32>(vu.VF[fs].UL[lane])) * scale;
		vu.VF[ft].UL[lane] = std::bit_cast<u32>(v);
	}
}

template <int U>
__fi void vuClip()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 fs = VuField::fs(vu.code), ft = VuField::ft(vu.code);
	const float w = std::bit_cast<float>(vuFloatBitsFromBits(vu.VF[ft].UL[3]) & 0x7fffffff);
	const float x = vuFloatFromBits(vu.VF[fs].UL[0]);
	const float y = vuFloatFromBits(vu.VF[fs].UL[1]);
	const float z = vuFloatFromBits(vu.VF[fs].UL[2]);
	u32 clip = vu.clipFlag << 6;
	clip |= (x > w ? 0x01u : 0u) | (x < -w ? 0x02u : 0u) | (y > w ? 0x04u : 0u) | (y < -w ? 0x08u : 0u) |
			(z > w ? 0x10u : 0u) | (z < -w ? 0x20u : 0u);
	clip &= 0xffffff;
	vu.clipFlag = clip;
	vu.VI[REG_CLIP_FLAG].UL[0] = clip;
}

// ---- The table entries ------------------------------------------------------------------------------------------

#define VU_FMAC_OP(NAME, OP, DST, SRC)                                                                                 \
	template <int U>                                                                                                   \
	void vuOp_##NAME()                                                                                                 \
	{                                                                                                                  \
		vuFmac<U, VuFmacOp::OP, VuFmacDst::DST, VuFmacSrc::SRC>();                                                     \
	}
#define VU_FMAC_FAMILY(NAME, OP, DST)                                                                                  \
	VU_FMAC_OP(NAME, OP, DST, Vector)                                                                                  \
	VU_FMAC_OP(NAME##x, OP, DST, BcX)                                                                                  \
	VU_FMAC_OP(NAME##y, OP, DST, BcY)                                                                                  \
	VU_FMAC_OP(NAME##z, OP, DST, BcZ)                                                                                  \
	VU_FMAC_OP(NAME##w, OP, DST, BcW)                                                                                  \
	VU_FMAC_OP(NAME##q, OP, DST, Q)                                                                                    \
	VU_FMAC_OP(NAME##i, OP, DST, I)

VU_FMAC_FAMILY(ADD, Add, Fd)
VU_FMAC_FAMILY(SUB, Sub, Fd)
VU_FMAC_FAMILY(MUL, Mul, Fd)
VU_FMAC_FAMILY(MADD, Madd, Fd)
VU_FMAC_FAMILY(MSUB, Msub, Fd)
VU_FMAC_FAMILY(ADDA, Add, Acc)
VU_FMAC_FAMILY(SUBA, Sub, Acc)
VU_FMAC_FAMILY(MULA, Mul, Acc)
VU_FMAC_FAMILY(MADDA, Madd, Acc)
VU_FMAC_FAMILY(MSUBA, Msub, Acc)
#undef VU_FMAC_FAMILY
#undef VU_FMAC_OP

template <int U>
void vuOp_OPMULA()
{
	vuOpmula<U>();
}
template <int U>
void vuOp_OPMSUB()
{
	vuOpmsub<U>();
}

#define VU_MINMAX_OP(NAME, MAX, SRC)                                                                                   \
	template <int U>                                                                                                   \
	void vuOp_##NAME()                                                                                                 \
	{                                                                                                                  \
		vuMinMax<U, MAX, VuFmacSrc::SRC>();                                                                            \
	}
VU_MINMAX_OP(MAX, true, Vector)
VU_MINMAX_OP(MAXx, true, BcX)
VU_MINMAX_OP(MAXy, true, BcY)
VU_MINMAX_OP(MAXz, true, BcZ)
VU_MINMAX_OP(MAXw, true, BcW)
VU_MINMAX_OP(MAXi, true, I)
VU_MINMAX_OP(MINI, false, Vector)
VU_MINMAX_OP(MINIx, false, BcX)
VU_MINMAX_OP(MINIy, false, BcY)
VU_MINMAX_OP(MINIz, false, BcZ)
VU_MINMAX_OP(MINIw, false, BcW)
VU_MINMAX_OP(MINIi, false, I)
#undef VU_MINMAX_OP

#define VU_CONVERT_OP(NAME, FN, BITS)                                                                                  \
	template <int U>                                                                                                   \
	void vuOp_##NAME()                                                                                                 \
	{                                                                                                                  \
		FN<U, BITS>();                                                                                                 \
	}
VU_CONVERT_OP(FTOI0, vuFtoi, 0)
VU_CONVERT_OP(FTOI4, vuFtoi, 4)
VU_CONVERT_OP(FTOI12, vuFtoi, 12)
VU_CONVERT_OP(FTOI15, vuFtoi, 15)
VU_CONVERT_OP(ITOF0, vuItof, 0)
VU_CONVERT_OP(ITOF4, vuItof, 4)
VU_CONVERT_OP(ITOF12, vuItof, 12)
VU_CONVERT_OP(ITOF15, vuItof, 15)
#undef VU_CONVERT_OP

template <int U>
void vuOp_ABS()
{
	vuAbsGeneric(vuRegs[U]);
}
template <int U>
void vuOp_CLIP()
{
	vuClip<U>();
}
template <int U>
void vuOp_NOP()
{
}
