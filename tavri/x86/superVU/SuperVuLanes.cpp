/*
 * Emits short SSE sequences that merge, clamp or move chosen lanes of XMM registers. The public
 * functions run while code is being compiled: they check the settings, reduce the mask to four
 * bits and call the table entry for it, which appends the instructions. The clamp entries are
 * built from a scalar clamp of lane x, a packed clamp of all lanes, or integer minimums, with
 * exchanges or saved copies protecting the unselected lanes. The plain and the sign-keeping clamps
 * differ in one result: a NaN with its sign bit set becomes the largest positive float in the
 * first and the most negative in the second.
 */
#include "x86/superVU/SuperVuLanes.h"

#include "x86/microVU/MicroVuLaneMoves.h"

#include "Config.h"
#include "VU/VuRegisters.h"

#include "emitter/HostCpu.h"

using namespace x86Emitter;
using Reg = x86RegXMM;

namespace SuperVuLaneConst
{
namespace
{
// The lanes of a mask in host order (x in lane 0).
constexpr Vec ByMask(u32 mask, u32 in, u32 out)
{
	Vec v{};
	// Bit 3 of the mask belongs to lane 0, so mask 5 (y and w) puts `in` into lanes 1 and 3.
	for (u32 lane = 0; lane < 4; ++lane)
		v.lane[lane] = (mask & (8u >> lane)) ? in : out;
	return v;
}
template <size_t... M>
constexpr auto Table(u32 in, u32 out, std::index_sequence<M...>)
{
	// Entry M is built from mask M, which lets the clamps index the table by mask directly.
	return std::array<Vec, 16>{ByMask(M, in, out)...};
}
// The fill value 0x7FFFFFFF is the largest signed integer, so a signed minimum leaves the
// unselected lanes as they are.
alignas(16) constexpr std::array<Vec, 16> STable = Table(0x7F7FFFFF, 0x7FFFFFFF, std::make_index_sequence<16>());
// 0xFFFFFFFF plays the same part for the unsigned minimum.
alignas(16) constexpr std::array<Vec, 16> UTable = Table(0xFF7FFFFF, 0xFFFFFFFF, std::make_index_sequence<16>());
} // namespace

const Vec FMax = {{0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF}};
const Vec FMin = {{0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF}};
const Vec Sign = {{0x80000000, 0x80000000, 0x80000000, 0x80000000}};
const Vec Ones = {{1, 1, 1, 1}};
alignas(16) const Vec S[16] = {STable[0],  STable[1],  STable[2],  STable[3], STable[4],  STable[5],
							   STable[6],  STable[7],  STable[8],  STable[9], STable[10], STable[11],
							   STable[12], STable[13], STable[14], STable[15]};
alignas(16) const Vec U[16] = {UTable[0],  UTable[1],  UTable[2],  UTable[3], UTable[4],  UTable[5],
							   UTable[6],  UTable[7],  UTable[8],  UTable[9], UTable[10], UTable[11],
							   UTable[12], UTable[13], UTable[14], UTable[15]};
} // namespace SuperVuLaneConst

namespace
{
namespace C = SuperVuLaneConst;

bool Sse41()
{
	// Asked while emitting, so the choice of sequence costs the generated code no branch.
	return HostCpu.HasSSE4_1();
}

void Shufps(const Reg& d, const Reg& s, u8 imm)
{
	EmitShufps(d, s, imm);
}
void Pshuflw(const Reg& d, const Reg& s, u8 imm)
{
	EmitSimdOpRegRegImm8(Simd::PSHUFLW, d, s, imm);
}
void Pshufd(const Reg& d, const Reg& s, u8 imm)
{
	EmitSimdOpRegRegImm8(Simd::PSHUFD, d, s, imm);
}
void Movss(const Reg& d, const Reg& s)
{
	EmitSimdOpRegReg(Simd::MOVSS.Load, d, s);
}
void Movsd(const Reg& d, const Reg& s)
{
	EmitSimdOpRegReg(Simd::MOVSD.Load, d, s);
}
void Movaps(const Reg& d, const Reg& s)
{
	EmitMovapsRegReg(Simd::MOVAPS, d, s);
}
void Movhlps(const Reg& d, const Reg& s)
{
	EmitMovhlps(d, s);
}
void OpMem(const SimdOpcode& op, const Reg& r, const C::Vec& v)
{
	// Legacy packed SSE instructions fault on a misaligned memory operand, so these constants
	// depend on the 16-byte alignment of Vec.
	EmitSimdOpRegMem(op, r, ptr128[&v]);
}
// CLX: the scalar clamp of lane x; CLA: the packed clamp of all lanes.
void Clx(const Reg& r)
{
	// MIN has to come first. With a NaN in either operand it returns the memory operand, so a NaN
	// of either sign becomes 0x7F7FFFFF, as +Inf does; MAX then only has -Inf left to raise to
	// 0xFF7FFFFF. The scalar forms leave lanes 1 to 3 alone.
	OpMem(Simd::MIN.SS, r, C::FMax);
	OpMem(Simd::MAX.SS, r, C::FMin);
}
void Cla(const Reg& r)
{
	OpMem(Simd::MIN.PS, r, C::FMax);
	OpMem(Simd::MAX.PS, r, C::FMin);
}
// Lane x back from EAX after a packed clamp.
void RestoreXFromEax(const Reg& r)
{
	if (Sse41())
		EmitPinsrd(r, eax, 0);
	else
	{
		// PINSRW writes 16 bits at a time, so the low half goes in first and the shift then brings
		// down the high half, destroying EAX.
		EmitPinsrw(r, eax, 0);
		EmitGroup2Reg(G2::SHR, eax, 0x10);
		EmitPinsrw(r, eax, 1);
	}
}
// The SSE4.1 plain clamp of masks 5, 6, 9 and 10 in integer operations.
void IntegerPlainClamp(const Reg& r, const Reg& t, u32 m)
{
	// Gives the same results as the MIN and MAX pair. The unsigned minimum lowers negative
	// infinities and NaNs to 0xFF7FFFFF, and T becomes the amount taken off: 0 for finite values
	// and unselected lanes, 1 for -Inf, more for a negative NaN.
	Movaps(t, r);
	OpMem(Simd::PMINUD, r, C::U[m]);
	EmitSimdOpRegReg(Simd::PSUBD, t, r);
	// Only a negative NaN exceeds 1: 0xFFC00000 - 0xFF7FFFFF = 0x400001. Its lane becomes all
	// ones, which the shift below reduces to the sign bit, and the final XOR turns 0xFF7FFFFF into
	// 0x7F7FFFFF.
	OpMem(Simd::PCMPGTD, t, C::Ones);
	OpMem(Simd::PMINSD, r, C::S[m]);
	SimdShiftImm(Simd::PSLLD, t, 0x1F);
	EmitSimdOpRegReg(Simd::XORPS, r, t);
}
void SaveSign(const Reg& r, const Reg& t)
{
	Movaps(t, r);
	OpMem(Simd::ANDPS, t, C::Sign);
}
void OrSign(const Reg& r, const Reg& t)
{
	// Puts back the sign a plain clamp loses: a negative NaN clamped to 0x7F7FFFFF becomes
	// 0xFF7FFFFF. Other lanes already carry their own sign, so the OR changes nothing there.
	EmitSimdOpRegReg(Simd::ORPS, r, t);
}
// The sign-keeping form of a packed clamp with lane x saved in EAX (older hosts, masks 7, 11, 13 and 14).
void SignClaKeepX(const Reg& r, const Reg& t)
{
	// Lane x is the unselected one here and is saved before the packed clamp touches it. T holds
	// the signs until OrSign is done and only then carries x back.
	EmitMovdFromXmm(eax, r);
	SaveSign(r, t);
	Cla(r);
	OrSign(r, t);
	EmitMovdToXmm(t, eax);
	Movss(r, t);
}

// Fills entry 0, so the tables can be called without a null test.
void Nothing(const Reg&, const Reg&) {}

// --------------------------------------------------------------------------------------
//  Merge (without SSE4.1, or masks 8 and 15)
// --------------------------------------------------------------------------------------
const SuperVuLaneGen MergeGens[16] = {
	&Nothing,
	[](const Reg& d, const Reg& s) { Movhlps(s, d), Shufps(d, s, 0xC4); },
	[](const Reg& d, const Reg& s) { Movhlps(s, d), Shufps(d, s, 0x64); },
	[](const Reg& d, const Reg& s) { Shufps(d, s, 0xE4); },
	[](const Reg& d, const Reg& s) { Movss(s, d), Movsd(d, s); },
	[](const Reg& d, const Reg& s) { Shufps(d, s, 0xD8), Shufps(d, d, 0xD8); },
	[](const Reg& d, const Reg& s) { Shufps(d, s, 0x9C), Shufps(d, d, 0x78); },
	[](const Reg& d, const Reg& s) { Movss(s, d), Movaps(d, s); },
	[](const Reg& d, const Reg& s) { Movss(d, s); },
	[](const Reg& d, const Reg& s) { Shufps(d, s, 0xC9), Shufps(d, d, 0xD2); },
	[](const Reg& d, const Reg& s) { Shufps(d, s, 0x8D), Shufps(d, d, 0x72); },
	[](const Reg& d, const Reg& s) { Movss(d, s), Shufps(d, s, 0xE4); },
	[](const Reg& d, const Reg& s) { Movsd(d, s); },
	[](const Reg& d, const Reg& s) { Movhlps(d, s), Shufps(s, d, 0x64), Movaps(d, s); },
	[](const Reg& d, const Reg& s) { Movhlps(d, s), Shufps(s, d, 0xC4), Movaps(d, s); },
	[](const Reg& d, const Reg& s) { Movaps(d, s); },
};

// --------------------------------------------------------------------------------------
//  Clamp tables
// --------------------------------------------------------------------------------------
// Shared single- and two-lane sequences (lanes brought into x by self-inverse exchanges).
void ClampW(const Reg& r)
{
	// 0x27 exchanges lanes x and w and keeps y and z; 0xC6 below does the same for x and z.
	Shufps(r, r, 0x27), Clx(r), Shufps(r, r, 0x27);
}
void ClampZ(const Reg& r)
{
	Shufps(r, r, 0xC6), Clx(r), Shufps(r, r, 0xC6);
}
void ClampZW(const Reg& r)
{
	// Two exchanges are closed by one permutation: xyzw becomes zyxw, z is clamped, then wyxz, w
	// is clamped, and 0x36 restores xyzw.
	Shufps(r, r, 0xC6), Clx(r), Shufps(r, r, 0x27), Clx(r), Shufps(r, r, 0x36);
}
void ClampY(const Reg& r)
{
	// 0x4E swaps the two low pairs of words, which exchanges x and y; PSHUFLW copies the upper
	// half unchanged.
	Pshuflw(r, r, 0x4E), Clx(r), Pshuflw(r, r, 0x4E);
}
void ClampYW(const Reg& r)
{
	// The order goes from yxzw to wxzy, and 0x2D restores xyzw.
	Pshuflw(r, r, 0x4E), Clx(r), Shufps(r, r, 0x27), Clx(r), Shufps(r, r, 0x2D);
}
void ClampYZ(const Reg& r)
{
	// The order goes from yxzw to zxyw, and 0xC9 restores xyzw.
	Pshuflw(r, r, 0x4E), Clx(r), Shufps(r, r, 0xC6), Clx(r), Shufps(r, r, 0xC9);
}
void ClampXW(const Reg& r)
{
	Clx(r), Shufps(r, r, 0x27), Clx(r), Shufps(r, r, 0x27);
}
void ClampXZ(const Reg& r)
{
	Clx(r), Shufps(r, r, 0xC6), Clx(r), Shufps(r, r, 0xC6);
}
void ClampXY(const Reg& r)
{
	Clx(r), Pshuflw(r, r, 0x4E), Clx(r), Pshuflw(r, r, 0x4E);
}
// Three lanes: the fourth is brought into x, saved in EAX over a packed clamp, and put back.
void ClampThree(const Reg& r, void (*exchange)(const Reg&))
{
	// No exchange is passed for mask 7, where x itself is the lane to keep. For mask 11 it is y,
	// so x and y trade places before the save and again after the restore.
	if (exchange)
		exchange(r);
	EmitMovdFromXmm(eax, r);
	Cla(r);
	RestoreXFromEax(r);
	if (exchange)
		exchange(r);
}

// Needs no scratch XMM register, at the price of more shuffles than the table below and of EAX for
// the three-lane masks.
const SuperVuLaneGen ClampRegGens[16] = {
	&Nothing,
	[](const Reg& r, const Reg&) { ClampW(r); },
	[](const Reg& r, const Reg&) { ClampZ(r); },
	[](const Reg& r, const Reg&) { ClampZW(r); },
	[](const Reg& r, const Reg&) { ClampY(r); },
	[](const Reg& r, const Reg&) { ClampYW(r); },
	[](const Reg& r, const Reg&) { ClampYZ(r); },
	[](const Reg& r, const Reg&) { ClampThree(r, nullptr); },
	[](const Reg& r, const Reg&) { Clx(r); },
	[](const Reg& r, const Reg&) { ClampXW(r); },
	[](const Reg& r, const Reg&) { ClampXZ(r); },
	[](const Reg& r, const Reg&) { ClampThree(r, [](const Reg& x) { Pshuflw(x, x, 0x4E); }); },
	[](const Reg& r, const Reg&) { ClampXY(r); },
	[](const Reg& r, const Reg&) { ClampThree(r, [](const Reg& x) { Shufps(x, x, 0xC6); }); },
	[](const Reg& r, const Reg&) { ClampThree(r, [](const Reg& x) { Shufps(x, x, 0x27); }); },
	[](const Reg& r, const Reg&) { Cla(r); },
};

// Clamps all lanes where a copy can bring the others back. For mask 13, T first holds the old
// value; after MOVHLPS it is (new z, new w, old z, old w), and SHUFPS 0x64 takes x and y from R,
// then old z and new w from T. The temporary must be a different register, or the saved lanes
// would be clamped too.
const SuperVuLaneGen ClampTempGens[16] = {
	&Nothing,
	[](const Reg& r, const Reg&) { ClampW(r); },
	[](const Reg& r, const Reg&) { ClampZ(r); },
	[](const Reg& r, const Reg& t) { Movsd(t, r), Cla(r), Movsd(r, t); },
	[](const Reg& r, const Reg&) { ClampY(r); },
	[](const Reg& r, const Reg& t) { Sse41() ? IntegerPlainClamp(r, t, 5) : ClampYW(r); },
	[](const Reg& r, const Reg& t) { Sse41() ? IntegerPlainClamp(r, t, 6) : ClampYZ(r); },
	[](const Reg& r, const Reg& t) { Movss(t, r), Cla(r), Movss(r, t); },
	[](const Reg& r, const Reg&) { Clx(r); },
	[](const Reg& r, const Reg& t) { Sse41() ? IntegerPlainClamp(r, t, 9) : ClampXW(r); },
	[](const Reg& r, const Reg& t) { Sse41() ? IntegerPlainClamp(r, t, 10) : ClampXZ(r); },
	[](const Reg& r, const Reg& t) { Movaps(t, r), Cla(r), Movss(t, r), Movsd(r, t); },
	[](const Reg& r, const Reg& t) { Movhlps(t, r), Cla(r), EmitSimdOpRegReg(Simd::PUNPCKLQDQ, r, t); },
	[](const Reg& r, const Reg& t) { Movaps(t, r), Cla(r), Movhlps(t, r), Shufps(r, t, 0x64); },
	[](const Reg& r, const Reg& t) { Movaps(t, r), Cla(r), Movhlps(t, r), Shufps(r, t, 0xC4); },
	[](const Reg& r, const Reg&) { Cla(r); },
};

// The older sign-keeping forms: the sign bits kept in T around a plain sequence.
template <void (*Plain)(const Reg&)>
void SignAround(const Reg& r, const Reg& t)
{
	// Works because Plain leaves T alone and ends with the lanes in their original order, so each
	// saved sign meets its own lane again.
	SaveSign(r, t);
	Plain(r);
	OrSign(r, t);
}
void SignThree(const Reg& r, const Reg& t, u8 exchange)
{
	// 0x4E is a PSHUFLW control that swaps x and y; given to PSHUFD it would swap the register
	// halves instead. The exchange precedes SignClaKeepX so that the signs are saved in the
	// exchanged order; 0 means x is already the lane to keep.
	if (exchange == 0x4E)
		Pshuflw(r, r, 0x4E);
	else if (exchange)
		Pshufd(r, r, exchange);
	SignClaKeepX(r, t);
	if (exchange == 0x4E)
		Pshuflw(r, r, 0x4E);
	else if (exchange)
		Pshufd(r, r, exchange);
}
void Cla1(const Reg& r)
{
	Cla(r);
}
void Clx1(const Reg& r)
{
	Clx(r);
}

const SuperVuLaneGen ClampSignOlderGens[16] = {
	&Nothing,
	&SignAround<&ClampW>,
	&SignAround<&ClampZ>,
	&SignAround<&ClampZW>,
	&SignAround<&ClampY>,
	&SignAround<&ClampYW>,
	&SignAround<&ClampYZ>,
	[](const Reg& r, const Reg& t) { SignThree(r, t, 0); },
	&SignAround<&Clx1>,
	&SignAround<&ClampXW>,
	&SignAround<&ClampXZ>,
	[](const Reg& r, const Reg& t) { SignThree(r, t, 0x4E); },
	&SignAround<&ClampXY>,
	[](const Reg& r, const Reg& t) { SignThree(r, t, 0xC6); },
	[](const Reg& r, const Reg& t) { SignThree(r, t, 0x27); },
	&SignAround<&Cla1>,
};

template <u32 M>
void ClampSign(const Reg& r, const Reg& t)
{
	if (Sse41())
	{
		// As signed integers only positive infinities and NaNs exceed 0x7F7FFFFF: 0x7F800000 is
		// lowered to it, while negative patterns pass.
		OpMem(Simd::PMINSD, r, C::S[M]);
		// As unsigned integers only negative infinities and NaNs exceed 0xFF7FFFFF, so 0xFFC00000
		// becomes 0xFF7FFFFF with its sign kept.
		OpMem(Simd::PMINUD, r, C::U[M]);
	}
	else
		ClampSignOlderGens[M](r, t);
}
} // namespace

// The two-shuffle merges gather the lanes first and order them second. For mask 5, 0xD8 gives
// (dest x, dest z, src y, src w), and 0xD8 on the result gives (dest x, src y, dest z, src w).
const SuperVuLaneGen superVuMergeTable[16] = {
	MergeGens[0],  MergeGens[1],  MergeGens[2],  MergeGens[3],  MergeGens[4],  MergeGens[5],
	MergeGens[6],  MergeGens[7],  MergeGens[8],  MergeGens[9],  MergeGens[10], MergeGens[11],
	MergeGens[12], MergeGens[13], MergeGens[14], MergeGens[15],
};
const SuperVuLaneGen superVuClampRegTable[16] = {
	ClampRegGens[0],  ClampRegGens[1],  ClampRegGens[2],  ClampRegGens[3],  ClampRegGens[4],  ClampRegGens[5],
	ClampRegGens[6],  ClampRegGens[7],  ClampRegGens[8],  ClampRegGens[9],  ClampRegGens[10], ClampRegGens[11],
	ClampRegGens[12], ClampRegGens[13], ClampRegGens[14], ClampRegGens[15],
};
const SuperVuLaneGen superVuClampTempTable[16] = {
	ClampTempGens[0],  ClampTempGens[1],  ClampTempGens[2],  ClampTempGens[3],  ClampTempGens[4],  ClampTempGens[5],
	ClampTempGens[6],  ClampTempGens[7],  ClampTempGens[8],  ClampTempGens[9],  ClampTempGens[10], ClampTempGens[11],
	ClampTempGens[12], ClampTempGens[13], ClampTempGens[14], ClampTempGens[15],
};
const SuperVuLaneGen superVuClampSignTable[16] = {
	&Nothing,       &ClampSign<1>,  &ClampSign<2>,  &ClampSign<3>,  &ClampSign<4>,  &ClampSign<5>,
	&ClampSign<6>,  &ClampSign<7>,  &ClampSign<8>,  &ClampSign<9>,  &ClampSign<10>, &ClampSign<11>,
	&ClampSign<12>, &ClampSign<13>, &ClampSign<14>, &ClampSign<15>,
};

void superVuMergeLanes(const Reg& dest, const Reg& src, u32 mask)
{
	mask &= 0xf;
	if (dest == src || mask == 0)
		return;
	// BLENDPS counts x as bit 0, so the mask is reversed: 12 (x and y) becomes 3. It also leaves
	// the source intact. Masks 8 and 15 are single MOVSS and MOVAPS instructions in the table
	// anyway.
	if (Sse41() && mask != 8 && mask != 15)
		EmitSimdOpRegRegImm8(Simd::BLENDPS, dest, src, static_cast<u8>(reverseLaneMask(mask)));
	else
		superVuMergeTable[mask](dest, src);
}

void superVuClampLanesReg(const Reg& reg, u32 mask)
{
	// The setting is read while compiling, so a change affects only code emitted afterwards. The
	// register stands in for the temporary, which this table ignores.
	if (EmuConfig.Cpu.Recompiler.vuOverflow)
		superVuClampRegTable[mask & 0xf](reg, reg);
}

void superVuClampLanesPlain(const Reg& reg, const Reg& temp, u32 mask)
{
	if (EmuConfig.Cpu.Recompiler.vuOverflow)
		superVuClampTempTable[mask & 0xf](reg, temp);
}

void superVuClampLanesSign(const Reg& reg, const Reg& temp, u32 mask)
{
	if (EmuConfig.Cpu.Recompiler.vuOverflow)
		superVuClampSignTable[mask & 0xf](reg, temp);
}

void superVuClampLanes(const Reg& reg, const Reg& temp, u32 mask)
{
	// The temporary has to be free and distinct from the register in either mode, since both
	// tables may use it.
	if (!EmuConfig.Cpu.Recompiler.vuOverflow)
		return;
	(EmuConfig.Cpu.Recompiler.vuSignOverflow ? superVuClampSignTable : superVuClampTempTable)[mask & 0xf](reg, temp);
}

u32 superVuDestLane(u32 code)
{
	// Bit 24 (x) is never tested: a field with x and z gives lane 2, and both x alone and an empty
	// field fall through to 0.
	if (code & (1u << 23))
		return 1;
	if (code & (1u << 22))
		return 2;
	if (code & (1u << 21))
		return 3;
	return 0;
}

void superVuMoveLaneToX(const Reg& src, u32 lane, const Reg& dest)
{
	// Callers can count on lane x of the destination alone. MOVSS and INSERTPS keep its other
	// lanes, while PSHUFLW and MOVHLPS overwrite some or all of them.
	switch (lane)
	{
		case 0:
			if (src != dest)
				Movss(dest, src);
			break;
		case 1:
			// The top two bits of the INSERTPS immediate select the source lane, so 0x40 takes y
			// and 0xC0 takes w; the remaining zeros mean lane 0 as target and nothing cleared.
			if (Sse41())
				EmitSimdOpRegRegImm8(Simd::INSERTPS, dest, src, 0x40);
			else
				Pshuflw(dest, src, 0xEE);
			break;
		case 2: Movhlps(dest, src); break;
		default:
			if (Sse41())
				EmitSimdOpRegRegImm8(Simd::INSERTPS, dest, src, 0xC0);
			else
			{
				// MOVHLPS brings z and w down to lanes 0 and 1, and 0xEE then copies lane 1 into
				// lane 0.
				Movhlps(dest, src);
				Pshuflw(dest, dest, 0xEE);
			}
			break;
	}
}

void superVuMoveDestLaneToX(const VuRegisterFile& regs, const Reg& src, const Reg& dest)
{
	// The lane is fixed while compiling, so `code` must already hold the instruction being
	// compiled.
	superVuMoveLaneToX(src, superVuDestLane(regs.code), dest);
}

void superVuSwapLaneWithX(u32 lane, const Reg& reg)
{
	// Each exchange is its own inverse: a second call with the same lane restores the register.
	switch (lane)
	{
		case 1: Pshuflw(reg, reg, 0x4E); break;
		case 2: Shufps(reg, reg, 0xC6); break;
		case 3: Shufps(reg, reg, 0x27); break;
		default: break;
	}
}

void superVuSwapDestLaneWithX(const VuRegisterFile& regs, const Reg& reg)
{
	superVuSwapLaneWithX(superVuDestLane(regs.code), reg);
}

void superVuBroadcastLane(const Reg& src, u32 lane, const Reg& dest)
{
	// Each immediate repeats the two-bit lane number four times, so lane 2 (binary 10) gives 0xAA.
	static constexpr u8 Imm[4] = {0x00, 0x55, 0xAA, 0xFF};
	Pshufd(dest, src, Imm[lane & 3]);
}
