// The R5900's multimedia instructions: lane-wise operations on the 128-bit registers seen as 16
// bytes, 8 halfwords, 4 words or 2 doublewords; the multiply, multiply-add and divide forms that use
// all 128 bits of HI and LO; the second multiply/divide pipeline (HI1 and LO1, the upper halves of HI
// and LO); and the pipeline-0 MADD and MADDU, which live in the same table.
//
// Every instruction reads its sources before it writes rd, so rd may equal rs or rt. A write to r0 is
// skipped; HI and LO are written all the same. None raises a guest exception: the signed divides
// answer their edge cases (a zero divisor, the most negative dividend by -1) before any host division.

#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace R5900::Interpreter::OpcodeImpl
{
namespace
{
EeGpr Source(u32 index)
{
	return cpuRegs.gpr[index];
}

void SetRd(const EeGpr& value)
{
	if (const u32 rd = Rd())
		cpuRegs.gpr[rd] = value;
}

template <typename T>
T Saturate(s64 value)
{
	return static_cast<T>(std::clamp<s64>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A 64-bit result of pipeline or lane k: LO.dk and HI.dk take its halves, each sign-extended.
void StoreHiLo(u32 k, u64 result)
{
	cpuRegs.lo.UD[k] = SignExtend32(static_cast<u32>(result));
	cpuRegs.hi.UD[k] = SignExtend32(static_cast<u32>(result >> 32));
}

// The accumulator of pipeline or lane k: HI.w(2k):LO.w(2k), the low half unsigned.
u64 Accumulator(u32 k)
{
	return (static_cast<u64>(cpuRegs.hi.UL[2 * k]) << 32) | cpuRegs.lo.UL[2 * k];
}

struct Quotient
{
	u32 quotient;
	u32 remainder;
};

Quotient DivideSigned(s32 dividend, s32 divisor)
{
	if (divisor == 0)
		return {dividend < 0 ? 1u : 0xFFFFFFFFu, static_cast<u32>(dividend)};
	if (dividend == std::numeric_limits<s32>::min() && divisor == -1)
		return {0x80000000u, 0};
	return {static_cast<u32>(dividend / divisor), static_cast<u32>(dividend % divisor)};
}

Quotient DivideUnsigned(u32 dividend, u32 divisor)
{
	if (divisor == 0)
		return {0xFFFFFFFFu, dividend};
	return {dividend / divisor, dividend % divisor};
}

// rd = f(rs lane, rt lane) for every lane of the array member `Lanes` (UC, SS, SL, ...).
template <auto Lanes, typename F>
void LaneWise(F f)
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	constexpr size_t count = sizeof(EeGpr{}.*Lanes) / sizeof((EeGpr{}.*Lanes)[0]);
	for (size_t i = 0; i < count; ++i)
		(d.*Lanes)[i] = f((s.*Lanes)[i], (t.*Lanes)[i]);
	SetRd(d);
}

template <auto Lanes>
void AllOnesWhen(bool (*test)(s64, s64))
{
	using Lane = std::remove_reference_t<decltype((EeGpr{}.*Lanes)[0])>;
	LaneWise<Lanes>([test](Lane a, Lane b) { return static_cast<Lane>(test(a, b) ? -1 : 0); });
}

// A shift of every lane of rt by an amount.
template <auto Lanes, typename F>
void ShiftLanes(F f)
{
	const EeGpr t = Source(Rt());
	EeGpr d;
	constexpr size_t count = sizeof(EeGpr{}.*Lanes) / sizeof((EeGpr{}.*Lanes)[0]);
	for (size_t i = 0; i < count; ++i)
		(d.*Lanes)[i] = f((t.*Lanes)[i]);
	SetRd(d);
}

// PSLLVW and its kin: words 0 and 2 of rt shifted by rs's words 0 and 2, each 32-bit result
// sign-extended into its doubleword (the logical shift too).
template <typename F>
void VariableWordShift(F f)
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	d.UD[0] = SignExtend32(f(t.UL[0], s.UL[0] & 31));
	d.UD[1] = SignExtend32(f(t.UL[2], s.UL[2] & 31));
	SetRd(d);
}

// rd's halfwords (or words) picked from rs and rt by index: values 0-7 name rt's lanes, 8-15 rs's.
void PickHalfwords(const u8 (&from)[8])
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 8; ++i)
		d.US[i] = from[i] < 8 ? t.US[from[i]] : s.US[from[i] - 8];
	SetRd(d);
}

void PickWords(const u8 (&from)[4])
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 4; ++i)
		d.UL[i] = from[i] < 4 ? t.UL[from[i]] : s.UL[from[i] - 4];
	SetRd(d);
}

// The signed 16 x 16 products of the halfword multiply family.
void HalfwordProducts(s32 (&p)[8])
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	for (u32 j = 0; j < 8; ++j)
		p[j] = static_cast<s32>(s.SS[j]) * t.SS[j];
}

// LO.w0, LO.w1, HI.w0, HI.w1, LO.w2, LO.w3, HI.w2, HI.w3 of the halfword family, in that order.
u32* HiLoWord(u32 position)
{
	static constexpr bool inHi[8] = {false, false, true, true, false, false, true, true};
	static constexpr u8 word[8] = {0, 1, 0, 1, 2, 3, 2, 3};
	return inHi[position] ? &cpuRegs.hi.UL[word[position]] : &cpuRegs.lo.UL[word[position]];
}

// rd = LO.w0, HI.w0, LO.w2, HI.w2.
void SetRdFromEvenHiLoWords()
{
	EeGpr d;
	d.UL[0] = cpuRegs.lo.UL[0];
	d.UL[1] = cpuRegs.hi.UL[0];
	d.UL[2] = cpuRegs.lo.UL[2];
	d.UL[3] = cpuRegs.hi.UL[2];
	SetRd(d);
}
} // namespace

// ------------------------------------------------------------------------------------------------
//  Lane arithmetic and compares
// ------------------------------------------------------------------------------------------------
void PADDB()
{
	LaneWise<&EeGpr::UC>([](u8 a, u8 b) { return static_cast<u8>(a + b); });
}
void PADDH()
{
	LaneWise<&EeGpr::US>([](u16 a, u16 b) { return static_cast<u16>(a + b); });
}
void PADDW()
{
	LaneWise<&EeGpr::UL>([](u32 a, u32 b) { return a + b; });
}
void PSUBB()
{
	LaneWise<&EeGpr::UC>([](u8 a, u8 b) { return static_cast<u8>(a - b); });
}
void PSUBH()
{
	LaneWise<&EeGpr::US>([](u16 a, u16 b) { return static_cast<u16>(a - b); });
}
void PSUBW()
{
	LaneWise<&EeGpr::UL>([](u32 a, u32 b) { return a - b; });
}

void PADDSB()
{
	LaneWise<&EeGpr::SC>([](s8 a, s8 b) { return Saturate<s8>(s64{a} + b); });
}
void PADDSH()
{
	LaneWise<&EeGpr::SS>([](s16 a, s16 b) { return Saturate<s16>(s64{a} + b); });
}
void PADDSW()
{
	LaneWise<&EeGpr::SL>([](s32 a, s32 b) { return Saturate<s32>(s64{a} + b); });
}
void PSUBSB()
{
	LaneWise<&EeGpr::SC>([](s8 a, s8 b) { return Saturate<s8>(s64{a} - b); });
}
void PSUBSH()
{
	LaneWise<&EeGpr::SS>([](s16 a, s16 b) { return Saturate<s16>(s64{a} - b); });
}
void PSUBSW()
{
	LaneWise<&EeGpr::SL>([](s32 a, s32 b) { return Saturate<s32>(s64{a} - b); });
}

void PADDUB()
{
	LaneWise<&EeGpr::UC>([](u8 a, u8 b) { return Saturate<u8>(s64{a} + b); });
}
void PADDUH()
{
	LaneWise<&EeGpr::US>([](u16 a, u16 b) { return Saturate<u16>(s64{a} + b); });
}
void PADDUW()
{
	LaneWise<&EeGpr::UL>([](u32 a, u32 b) { return Saturate<u32>(s64{a} + b); });
}
void PSUBUB()
{
	LaneWise<&EeGpr::UC>([](u8 a, u8 b) { return static_cast<u8>(a > b ? a - b : 0); });
}
void PSUBUH()
{
	LaneWise<&EeGpr::US>([](u16 a, u16 b) { return static_cast<u16>(a > b ? a - b : 0); });
}
void PSUBUW()
{
	LaneWise<&EeGpr::UL>([](u32 a, u32 b) { return a > b ? a - b : 0; });
}

void PCGTB()
{
	AllOnesWhen<&EeGpr::SC>([](s64 a, s64 b) { return a > b; });
}
void PCGTH()
{
	AllOnesWhen<&EeGpr::SS>([](s64 a, s64 b) { return a > b; });
}
void PCGTW()
{
	AllOnesWhen<&EeGpr::SL>([](s64 a, s64 b) { return a > b; });
}
void PCEQB()
{
	AllOnesWhen<&EeGpr::SC>([](s64 a, s64 b) { return a == b; });
}
void PCEQH()
{
	AllOnesWhen<&EeGpr::SS>([](s64 a, s64 b) { return a == b; });
}
void PCEQW()
{
	AllOnesWhen<&EeGpr::SL>([](s64 a, s64 b) { return a == b; });
}

void PMAXH()
{
	LaneWise<&EeGpr::SS>([](s16 a, s16 b) { return std::max(a, b); });
}
void PMAXW()
{
	LaneWise<&EeGpr::SL>([](s32 a, s32 b) { return std::max(a, b); });
}
void PMINH()
{
	LaneWise<&EeGpr::SS>([](s16 a, s16 b) { return std::min(a, b); });
}
void PMINW()
{
	LaneWise<&EeGpr::SL>([](s32 a, s32 b) { return std::min(a, b); });
}

// The magnitude of rt; the most negative value gives the most positive.
void PABSH()
{
	LaneWise<&EeGpr::SS>([](s16, s16 b) { return Saturate<s16>(b < 0 ? -s64{b} : b); });
}
void PABSW()
{
	LaneWise<&EeGpr::SL>([](s32, s32 b) { return Saturate<s32>(b < 0 ? -s64{b} : b); });
}

void PADSBH()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 8; ++i)
		d.US[i] = static_cast<u16>(i < 4 ? s.US[i] - t.US[i] : s.US[i] + t.US[i]);
	SetRd(d);
}

// ------------------------------------------------------------------------------------------------
//  Logic and shifts
// ------------------------------------------------------------------------------------------------
void PAND()
{
	LaneWise<&EeGpr::UD>([](u64 a, u64 b) { return a & b; });
}
void POR()
{
	LaneWise<&EeGpr::UD>([](u64 a, u64 b) { return a | b; });
}
void PXOR()
{
	LaneWise<&EeGpr::UD>([](u64 a, u64 b) { return a ^ b; });
}
void PNOR()
{
	LaneWise<&EeGpr::UD>([](u64 a, u64 b) { return ~(a | b); });
}

// The halfword shifts take only four bits of the sa field.
void PSLLH()
{
	const u32 n = Sa() & 15;
	ShiftLanes<&EeGpr::US>([n](u16 v) { return static_cast<u16>(v << n); });
}
void PSRLH()
{
	const u32 n = Sa() & 15;
	ShiftLanes<&EeGpr::US>([n](u16 v) { return static_cast<u16>(v >> n); });
}
void PSRAH()
{
	const u32 n = Sa() & 15;
	ShiftLanes<&EeGpr::SS>([n](s16 v) { return static_cast<s16>(v >> n); });
}
void PSLLW()
{
	const u32 n = Sa();
	ShiftLanes<&EeGpr::UL>([n](u32 v) { return v << n; });
}
void PSRLW()
{
	const u32 n = Sa();
	ShiftLanes<&EeGpr::UL>([n](u32 v) { return v >> n; });
}
void PSRAW()
{
	const u32 n = Sa();
	ShiftLanes<&EeGpr::SL>([n](s32 v) { return v >> n; });
}

void PSLLVW()
{
	VariableWordShift([](u32 v, u32 n) { return v << n; });
}
void PSRLVW()
{
	VariableWordShift([](u32 v, u32 n) { return v >> n; });
}
void PSRAVW()
{
	VariableWordShift([](u32 v, u32 n) { return static_cast<u32>(static_cast<s32>(v) >> n); });
}

// ------------------------------------------------------------------------------------------------
//  Rearrangements
// ------------------------------------------------------------------------------------------------
void PEXTLB()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 8; ++i)
	{
		d.UC[2 * i] = t.UC[i];
		d.UC[2 * i + 1] = s.UC[i];
	}
	SetRd(d);
}

void PEXTUB()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 8; ++i)
	{
		d.UC[2 * i] = t.UC[8 + i];
		d.UC[2 * i + 1] = s.UC[8 + i];
	}
	SetRd(d);
}

void PEXTLH()
{
	PickHalfwords({0, 8, 1, 9, 2, 10, 3, 11});
}
void PEXTUH()
{
	PickHalfwords({4, 12, 5, 13, 6, 14, 7, 15});
}
void PEXTLW()
{
	PickWords({0, 4, 1, 5});
}
void PEXTUW()
{
	PickWords({2, 6, 3, 7});
}

void PPACB()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 8; ++i)
	{
		d.UC[i] = t.UC[2 * i];
		d.UC[8 + i] = s.UC[2 * i];
	}
	SetRd(d);
}

void PPACH()
{
	PickHalfwords({0, 2, 4, 6, 8, 10, 12, 14});
}
void PPACW()
{
	PickWords({0, 2, 4, 6});
}
void PINTH()
{
	PickHalfwords({0, 12, 1, 13, 2, 14, 3, 15});
}
void PINTEH()
{
	PickHalfwords({0, 8, 2, 10, 4, 12, 6, 14});
}
void PCPYLD()
{
	PickWords({0, 1, 4, 5});
}
void PCPYUD()
{
	PickWords({6, 7, 2, 3});
}
void PCPYH()
{
	PickHalfwords({0, 0, 0, 0, 4, 4, 4, 4});
}
void PEXCH()
{
	PickHalfwords({0, 2, 1, 3, 4, 6, 5, 7});
}
void PEXCW()
{
	PickWords({0, 2, 1, 3});
}
void PEXEH()
{
	PickHalfwords({2, 1, 0, 3, 6, 5, 4, 7});
}
void PEXEW()
{
	PickWords({2, 1, 0, 3});
}
void PREVH()
{
	PickHalfwords({3, 2, 1, 0, 7, 6, 5, 4});
}
void PROT3W()
{
	PickWords({1, 2, 0, 3});
}

// 1-5-5-5 halfwords to 8-bit-per-channel words and back.
void PEXT5()
{
	const EeGpr t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 4; ++i)
	{
		const u32 x = t.UL[i] & 0xFFFF;
		d.UL[i] = ((x & 0x8000) << 16) | (((x >> 10) & 0x1F) << 19) | (((x >> 5) & 0x1F) << 11) | ((x & 0x1F) << 3);
	}
	SetRd(d);
}

void PPAC5()
{
	const EeGpr t = Source(Rt());
	EeGpr d;
	for (u32 i = 0; i < 4; ++i)
	{
		const u32 w = t.UL[i];
		d.UL[i] = ((w >> 16) & 0x8000) | (((w >> 19) & 0x1F) << 10) | (((w >> 11) & 0x1F) << 5) | ((w >> 3) & 0x1F);
	}
	SetRd(d);
}

// The low 128 bits of rs:rt shifted right by SA bytes.
void QFSRV()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	u8 joined[32];
	std::memcpy(joined, t.UC, 16);
	std::memcpy(joined + 16, s.UC, 16);
	EeGpr d;
	for (u32 i = 0; i < 16; ++i)
		d.UC[i] = i + cpuRegs.sa < 32 ? joined[i + cpuRegs.sa] : 0;
	SetRd(d);
}

// For words 0 and 1 of rs: the leading bits equal to bit 31, less one. Words 2 and 3 of rd keep theirs.
void PLZCW()
{
	const EeGpr s = Source(Rs());
	const u32 rd = Rd();
	for (u32 i = 0; i < 2; ++i)
	{
		const u32 v = static_cast<s32>(s.UL[i]) < 0 ? ~s.UL[i] : s.UL[i];
		if (rd)
			cpuRegs.gpr[rd].UL[i] = static_cast<u32>(std::countl_zero(v)) - 1;
	}
}

// ------------------------------------------------------------------------------------------------
//  HI and LO moves
// ------------------------------------------------------------------------------------------------
void PMFHI()
{
	SetRd(cpuRegs.hi);
}
void PMFLO()
{
	SetRd(cpuRegs.lo);
}
void PMTHI()
{
	cpuRegs.hi = Source(Rs());
}
void PMTLO()
{
	cpuRegs.lo = Source(Rs());
}
void MFHI1()
{
	SetGprD(Rd(), cpuRegs.hi.UD[1]);
}
void MFLO1()
{
	SetGprD(Rd(), cpuRegs.lo.UD[1]);
}
void MTHI1()
{
	cpuRegs.hi.UD[1] = GprD(Rs());
}
void MTLO1()
{
	cpuRegs.lo.UD[1] = GprD(Rs());
}

void PMFHL()
{
	const EeGpr& hi = cpuRegs.hi;
	const EeGpr& lo = cpuRegs.lo;
	EeGpr d;
	switch (Sa())
	{
		case 0: // LW
			d.UL[0] = lo.UL[0];
			d.UL[1] = hi.UL[0];
			d.UL[2] = lo.UL[2];
			d.UL[3] = hi.UL[2];
			break;
		case 1: // UW
			d.UL[0] = lo.UL[1];
			d.UL[1] = hi.UL[1];
			d.UL[2] = lo.UL[3];
			d.UL[3] = hi.UL[3];
			break;
		case 2: // SLW: each accumulator saturated to 32 bits
			for (u32 k = 0; k < 2; ++k)
				d.SD[k] = Saturate<s32>(static_cast<s64>(Accumulator(k)));
			break;
		case 3: // LH
		{
			static constexpr u8 fromLo[8] = {1, 1, 0, 0, 1, 1, 0, 0};
			static constexpr u8 half[8] = {0, 2, 0, 2, 4, 6, 4, 6};
			for (u32 i = 0; i < 8; ++i)
				d.US[i] = fromLo[i] ? lo.US[half[i]] : hi.US[half[i]];
			break;
		}
		case 4: // SH: words saturated to 16 bits
		{
			static constexpr u8 fromLo[8] = {1, 1, 0, 0, 1, 1, 0, 0};
			static constexpr u8 word[8] = {0, 1, 0, 1, 2, 3, 2, 3};
			for (u32 i = 0; i < 8; ++i)
				d.SS[i] = Saturate<s16>(fromLo[i] ? lo.SL[word[i]] : hi.SL[word[i]]);
			break;
		}
		default: return;
	}
	SetRd(d);
}

void PMTHL()
{
	if (Sa() != 0)
		return;
	const EeGpr s = Source(Rs());
	cpuRegs.lo.UL[0] = s.UL[0];
	cpuRegs.hi.UL[0] = s.UL[1];
	cpuRegs.lo.UL[2] = s.UL[2];
	cpuRegs.hi.UL[2] = s.UL[3];
}

// ------------------------------------------------------------------------------------------------
//  Word multiply, multiply-add and divide
// ------------------------------------------------------------------------------------------------
namespace
{
u64 SignedProduct(u32 a, u32 b)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b));
}
u64 UnsignedProduct(u32 a, u32 b)
{
	return static_cast<u64>(a) * b;
}

// A pipeline-0 or pipeline-1 result: HI and LO of the pipeline, and rd.d0 = its low word.
void StorePipeline(u32 pipeline, u64 result)
{
	StoreHiLo(pipeline, result);
	SetGprD(Rd(), SignExtend32(static_cast<u32>(result)));
}

// The two-lane forms: lane k on words 2k, results in HI.dk, LO.dk and rd.dk.
template <typename F>
void TwoLanes(F f)
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	EeGpr d = cpuRegs.gpr[Rd()];
	for (u32 k = 0; k < 2; ++k)
	{
		const u64 result = f(k, s.UL[2 * k], t.UL[2 * k]);
		StoreHiLo(k, result);
		d.UD[k] = result;
	}
	SetRd(d);
}

void StoreQuotient(u32 k, const Quotient& q)
{
	cpuRegs.lo.UD[k] = SignExtend32(q.quotient);
	cpuRegs.hi.UD[k] = SignExtend32(q.remainder);
}
} // namespace

void MULT1()
{
	StorePipeline(1, SignedProduct(GprW(Rs()), GprW(Rt())));
}
void MULTU1()
{
	StorePipeline(1, UnsignedProduct(GprW(Rs()), GprW(Rt())));
}
void MADD()
{
	StorePipeline(0, Accumulator(0) + SignedProduct(GprW(Rs()), GprW(Rt())));
}
void MADDU()
{
	StorePipeline(0, Accumulator(0) + UnsignedProduct(GprW(Rs()), GprW(Rt())));
}
void MADD1()
{
	StorePipeline(1, Accumulator(1) + SignedProduct(GprW(Rs()), GprW(Rt())));
}
void MADDU1()
{
	StorePipeline(1, Accumulator(1) + UnsignedProduct(GprW(Rs()), GprW(Rt())));
}

void DIV1()
{
	StoreQuotient(1, DivideSigned(GprSW(Rs()), GprSW(Rt())));
}
void DIVU1()
{
	StoreQuotient(1, DivideUnsigned(GprW(Rs()), GprW(Rt())));
}

void PMULTW()
{
	TwoLanes([](u32, u32 a, u32 b) { return SignedProduct(a, b); });
}
void PMULTUW()
{
	TwoLanes([](u32, u32 a, u32 b) { return UnsignedProduct(a, b); });
}
void PMADDW()
{
	TwoLanes([](u32 k, u32 a, u32 b) { return Accumulator(k) + SignedProduct(a, b); });
}
void PMADDUW()
{
	TwoLanes([](u32 k, u32 a, u32 b) { return Accumulator(k) + UnsignedProduct(a, b); });
}
void PMSUBW()
{
	TwoLanes([](u32 k, u32 a, u32 b) { return Accumulator(k) - SignedProduct(a, b); });
}

void PDIVW()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	for (u32 k = 0; k < 2; ++k)
		StoreQuotient(k, DivideSigned(s.SL[2 * k], t.SL[2 * k]));
}

void PDIVUW()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	for (u32 k = 0; k < 2; ++k)
		StoreQuotient(k, DivideUnsigned(s.UL[2 * k], t.UL[2 * k]));
}

// Each word of rs by the signed halfword 0 of rt; plain words, no sign extension.
void PDIVBW()
{
	const EeGpr s = Source(Rs()), t = Source(Rt());
	const s32 divisor = t.SS[0];
	for (u32 i = 0; i < 4; ++i)
	{
		const Quotient q = DivideSigned(s.SL[i], divisor);
		cpuRegs.lo.UL[i] = q.quotient;
		cpuRegs.hi.UL[i] = q.remainder;
	}
}

// ------------------------------------------------------------------------------------------------
//  Halfword multiply and accumulate (32-bit sums that wrap)
// ------------------------------------------------------------------------------------------------
void PMULTH()
{
	s32 p[8];
	HalfwordProducts(p);
	for (u32 j = 0; j < 8; ++j)
		*HiLoWord(j) = static_cast<u32>(p[j]);
	EeGpr d;
	for (u32 i = 0; i < 4; ++i)
		d.SL[i] = p[2 * i];
	SetRd(d);
}

void PMADDH()
{
	s32 p[8];
	HalfwordProducts(p);
	for (u32 j = 0; j < 8; ++j)
		*HiLoWord(j) += static_cast<u32>(p[j]);
	SetRdFromEvenHiLoWords();
}

void PMSUBH()
{
	s32 p[8];
	HalfwordProducts(p);
	for (u32 j = 0; j < 8; ++j)
		*HiLoWord(j) -= static_cast<u32>(p[j]);
	SetRdFromEvenHiLoWords();
}

void PHMADH()
{
	s32 p[8];
	HalfwordProducts(p);
	for (u32 pair = 0; pair < 4; ++pair)
	{
		*HiLoWord(2 * pair) = static_cast<u32>(p[2 * pair + 1]) + static_cast<u32>(p[2 * pair]);
		*HiLoWord(2 * pair + 1) = static_cast<u32>(p[2 * pair + 1]);
	}
	SetRdFromEvenHiLoWords();
}

// As the hardware does it: the odd word of each pair receives NOT p(2j+1).
void PHMSBH()
{
	s32 p[8];
	HalfwordProducts(p);
	for (u32 pair = 0; pair < 4; ++pair)
	{
		*HiLoWord(2 * pair) = static_cast<u32>(p[2 * pair + 1]) - static_cast<u32>(p[2 * pair]);
		*HiLoWord(2 * pair + 1) = ~static_cast<u32>(p[2 * pair + 1]);
	}
	SetRdFromEvenHiLoWords();
}
} // namespace R5900::Interpreter::OpcodeImpl
