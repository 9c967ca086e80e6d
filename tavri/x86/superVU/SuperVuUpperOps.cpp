/*
 * Generates SSE code for the upper-half arithmetic: add, subtract, multiply, the two
 * multiply-accumulate families, MAX and MINI, and the outer product. Thin entry functions bind an
 * operation and an operand form, and three shared generators do the work. `Fmac` clamps its
 * operands if the options ask for it, tries a cheaper equivalent, and otherwise computes in the
 * temporary; `Finish` then brings the written lanes into the destination and the flag step
 * follows. All choices by mask, register number and option are made while generating, so the
 * emitted code contains just the chosen sequence. `superVuFillUpperOps` puts the entries into the
 * opcode tables and must run after their defaults are set.
 */
#include "x86/superVU/SuperVuUpperOps.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuFlags.h"
#include "x86/superVU/SuperVuLanes.h"
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "Config.h"
#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include <array>
#include <iterator>
#include <utility>

using namespace x86Emitter;

namespace
{
using Vec = SuperVuLaneConst::Vec;
using Reg = x86RegXMM;

// VF0 is (0, 0, 0, 1.0), so its sum with itself is 2.0 in w, which is 0x40000000.
alignas(16) constexpr Vec Vf0PlusVf0 = {{0, 0, 0, 0x40000000}};
// Applied to a pattern doubled into both words of a 64-bit lane: the low word stays whole, the
// high word keeps its sign bit alone.
alignas(16) constexpr Vec PairPattern = {{0xffffffff, 0x80000000, 0xffffffff, 0x80000000}};
// Sets the high word's exponent so that each double is normal, with a magnitude just above 2.0.
// 1.0f (0x3f800000) becomes 0x40000000'3f800000 and -1.0f (0xbf800000) becomes
// 0xc0000000'bf800000.
alignas(16) constexpr Vec PairExponent = {{0, 0x40000000, 0, 0x40000000}};

// 0 in the lanes of a mask, all ones in the others.
constexpr Vec LaneClear(u32 mask)
{
	Vec v{};
	// Dest masks count from the top: bit 8 is lane 0 (x) and bit 1 is lane 3 (w). `LaneClear(8)`
	// is therefore {0, ~0, ~0, ~0}.
	for (u32 lane = 0; lane < 4; ++lane)
		v.lane[lane] = (mask & (8u >> lane)) ? 0u : 0xffffffffu;
	return v;
}
template <size_t... M>
constexpr std::array<Vec, 16> LaneClearTable(std::index_sequence<M...>)
{
	return {LaneClear(M)...};
}
// Indexed directly by the dest mask. Each entry is 16 bytes in an aligned array, as the memory
// operand of ANDPS requires.
alignas(16) constexpr std::array<Vec, 16> LaneClears = LaneClearTable(std::make_index_sequence<16>());

// Where MAX and MINI keep a host register they borrow.
alignas(16) u32 s_pairSave[4];

using SuperVuInfo::Acc;
using SuperVuInfo::Fs;
using SuperVuInfo::Ft;
using SuperVuInfo::Temp;
// The register the op writes: the destination chosen for the pair's upper half, or the temporary when the result
// is only for the flags (fd 0, or no lane written).
Reg Dest(u32 info)
{
	// Index 1 is the upper half of the pair. With no current record the temporary is used as well,
	// so a result placed there reaches no VF register by itself.
	const int d = superVuCurInstr ? superVuCurInstr->xmmWrite[1] : -1;
	return d >= 0 ? Reg(d) : Temp(info);
}

const auto& Options()
{
	return EmuConfig.Cpu.Recompiler;
}
bool ClampOperands()
{
	// Both options are needed; the extra one alone changes nothing here.
	return Options().vuExtraOverflow && Options().vuOverflow;
}

void ClampIn(const Reg& r, const Reg& temp, u32 mask)
{
	(Options().vuSignOverflow ? superVuClampSignTable : superVuClampTempTable)[mask](r, temp);
}

void Op(const SimdOpcode& op, const Reg& a, const Reg& b)
{
	EmitSimdOpRegReg(op, a, b);
}
void Movaps(const Reg& a, const Reg& b)
{
	EmitMovapsRegReg(Simd::MOVAPS, a, b);
}
void Negate(const Reg& r)
{
	// Flipping the sign bit is exact and also turns 0.0 into -0.0, which a subtraction from 0.0
	// would not do.
	EmitSimdOpRegMem(Simd::XORPS, r, ptr128[&SuperVuLaneConst::Sign]);
}

// The scalar at `at` in every lane of `r`.
void LoadScalar(const Reg& r, const u32* at)
{
	// MOVSS reads four bytes only, so the scalar needs no 16-byte alignment.
	EmitMovPairLoad(Simd::MOVSS, r, ptr32[at]);
	EmitShufps(r, r, 0x00);
}

// D's lanes of the mask from `from` (which may be changed, unless it is an operand register: then it goes through
// the temporary first).
void Finish(const Reg& d, const Reg& from, const Reg& x, u32 mask, bool fromOperand)
{
	// Either the result is wanted only in the temporary, or a register would be copied onto
	// itself. In both cases there is nothing to move.
	if (d == from)
		return;
	// With all four lanes written nothing of the old destination survives, so a plain copy
	// replaces the merge, and the source stays intact even if it is an operand.
	if (mask == 15)
	{
		Movaps(d, from);
		return;
	}
	// The merge may shuffle its source, and an operand register still holds a live VF or ACC
	// value. The copy in the temporary takes the damage instead.
	if (fromOperand && from != x)
	{
		Movaps(x, from);
		superVuMergeLanes(d, x, mask);
		return;
	}
	superVuMergeLanes(d, from, mask);
}

enum class Fam
{
	Add,
	Sub,
	Mul,
	Madd,
	Msub
};
enum class Form
{
	Reg,
	Bc,
	Q,
	I
};

const u32* ScalarAt(VuRegisterFile& vu, Form form)
{
	return form == Form::Q ? &vu.VI[REG_Q].UL[0] : superVuIAddr;
}

// The FMAC family: every member computes into the temporary (or a further register) and merges the lanes of dest
// into its destination, so a destination that is also a source is read before it changes. The shortcuts on VF0
// give the bits the unit gives (copies of the other operand, not sums with 0.0).
void Fmac(VuRegisterFile& vu, u32 info, Fam fam, Form form, u32 bc)
{
	const u32 code = vu.code;
	const u32 mask = VuField::dest(code);
	const u32 fs = VuField::fs(code), ft = VuField::ft(code);
	const Reg s = Fs(info), t = Ft(info), a = Acc(info), x = Temp(info);
	const Reg d = mask ? Dest(info) : x;
	const bool accumulates = fam == Fam::Madd || fam == Fam::Msub;

	// Without a dest lane there is no arithmetic to emit, but the flag step still takes its turn.
	if (mask == 0)
	{
		superVuUpdateFlags(vu, x, info);
		return;
	}

	// Operands to the finite range.
	const bool bcMulForm = form == Form::Bc && (fam == Fam::Mul || fam == Fam::Madd);
	// Clamping comes before the shortcuts, because several of them copy an operand straight to the
	// destination and must copy the clamped one. Without the options, `fs` is still clamped for
	// broadcast multiplies and multiply-adds. VF0 is left out throughout, its constants being
	// finite.
	if (ClampOperands())
	{
		if (fs != 0)
			ClampIn(s, x, mask);
		// If both fields name the same register, the clamp of `fs` has covered it.
		if (form == Form::Reg && ft != 0 && ft != fs)
			ClampIn(t, x, mask);
		// Only the broadcast lane of `ft` matters, whatever the dest mask is: bc 0 (x) gives mask
		// 8, bc 3 (w) gives mask 1. It is skipped when the clamp of `fs` already included that
		// lane of the same register.
		if (form == Form::Bc && ft != 0 && !(ft == fs && (mask & (1u << (3 - bc)))))
			ClampIn(t, x, 1u << (3 - bc));
		// This works on the scalar's own memory, so the loads further down read the result.
		if (form == Form::Q || form == Form::I)
			superVuClampMemFloat(ScalarAt(vu, form));
		if (accumulates)
			ClampIn(a, x, mask);
	}
	else if (bcMulForm && fs != 0)
		ClampIn(s, x, mask);

	const auto done = [&](const Reg& from, bool fromOperand)
	{
		// The flags are taken from the destination, so the merge has to come first.
		Finish(d, from, x, mask, fromOperand);
		superVuUpdateFlags(vu, d, info);
	};

	// ---- shortcuts ----
	if (form == Form::Reg && fam == Fam::Add && fs == 0 && ft == 0)
	{
		EmitMovapsLoad(Simd::MOVAPS, x, ptr128[&Vf0PlusVf0]);
		return done(x, false);
	}
	// A register minus itself is +0.0 in each written lane. Clearing the lanes also gives zero for
	// patterns that the host reads as infinity or NaN, where SUBPS would produce a NaN.
	if (form == Form::Reg && fam == Fam::Sub && fs == ft)
	{
		// XOR clears the whole register. For a partial mask the AND clears the written lanes and
		// keeps the others, so no merge is needed.
		if (mask == 15)
			Op(Simd::XORPS, d, d);
		else
			EmitSimdOpRegMem(Simd::ANDPS, d, ptr128[&LaneClears[mask]]);
		superVuUpdateFlags(vu, d, info);
		return;
	}
	// On lane w VF0 is 1.0, so the product is the other operand's w. If both are VF0, `t` is
	// copied and its w is the right 1.0.
	if (form == Form::Reg && fam == Fam::Mul && mask == 1 && (fs == 0 || ft == 0))
		return done(fs == 0 ? t : s, true);
	if (form == Form::Bc && ft == 0)
	{
		const bool zero = bc != 3; // VF0's x, y and z are 0.0, its w 1.0
		switch (fam)
		{
			case Fam::Add:
			case Fam::Sub:
				// Adding or subtracting 0.0 leaves `fs` as it is. With w the operand is 1.0 and
				// the general path does the sum.
				if (zero)
					return done(s, true);
				break;
			case Fam::Mul:
				// The product is +0.0 whatever sign `fs` has, whereas MULPS would give -0.0 for a
				// negative one.
				if (zero)
				{
					Op(Simd::XORPS, x, x);
					return done(x, false);
				}
				return done(s, true);
			case Fam::Madd:
				// A product with 0.0 adds nothing, so ACC is the result. For w the product is `fs`
				// itself and one addition remains.
				if (zero)
					return done(a, true);
				Movaps(x, a);
				Op(Simd::ADD.PS, x, s);
				return done(x, false);
			case Fam::Msub: break;
		}
	}
	// Lanes x, y and z of VF0 are 0.0, so the sum is the broadcast value. Lane w would need 1.0
	// added, hence the test of mask bit 1.
	if (form == Form::Bc && fam == Fam::Add && fs == 0 && !(mask & 1))
	{
		superVuBroadcastLane(t, bc, x);
		return done(x, false);
	}
	if ((form == Form::Q || form == Form::I) && fam == Fam::Madd && fs == 0)
	{
		// Unless w is written, VF0 contributes only zeros and ACC passes through.
		if (mask == 8 || !(mask & 1))
			return done(a, true);
		// VF0 times the scalar: (0, 0, 0, scalar).
		EmitMovPairLoad(Simd::MOVSS, x, ptr32[ScalarAt(vu, form)]);
		// MOVSS left the scalar in lane 0 and zeros above it. 0x27 swaps lanes 0 and 3, which puts
		// the scalar into w.
		EmitShufps(x, x, 0x27);
		Op(Simd::ADD.PS, x, a);
		return done(x, false);
	}

	// ADDq and ADDi on one lane: the adds that the add/sub game fix can make truncating.
	const bool oneLane = mask == 8 || mask == 4 || mask == 2 || mask == 1;
	// If the destination is the temporary or `fs` itself, the op takes the ordinary addition
	// further down, with the game fix on or off.
	if (fam == Fam::Add && (form == Form::Q || form == Form::I) && oneLane && d != x && d != s)
	{
		if (mask == 8)
		{
			// The register form of MOVSS replaces lane x only. `superVuEmitAddSs` also leaves y, z
			// and w alone, so the result is complete without a merge.
			EmitSimdOpRegReg(Simd::MOVSS.Load, d, s);
			superVuEmitAddSs(d, ScalarAt(vu, form));
			superVuUpdateFlags(vu, d, info);
			return;
		}
		// The other single lanes are added four wide and then merged. `superVuEmitAddPs` leaves
		// its second operand with its original value, so `fs` survives.
		LoadScalar(x, ScalarAt(vu, form));
		superVuEmitAddPs(x, s);
		return done(x, false);
	}

	// ---- the operand ----
	Reg operand = t;
	// From here a broadcast or scalar operand occupies the temporary, while a register operand is
	// used in place without a copy.
	if (form == Form::Bc)
	{
		superVuBroadcastLane(t, bc, x);
		operand = x;
	}
	else if (form != Form::Reg)
	{
		LoadScalar(x, ScalarAt(vu, form));
		operand = x;
	}
	// x := s op operand
	const auto into = [&](const SimdOpcode& op)
	{
		// With the operand already in the temporary the two sides are exchanged. That is valid
		// because only ADDPS and MULPS are passed in; subtraction has its own path.
		if (operand == x)
			Op(op, x, s);
		else
		{
			Movaps(x, s);
			Op(op, x, operand);
		}
	};

	// The result `from` - x: in an extra register when there is one, else as -x + from.
	const auto subtractX = [&](const Reg& from)
	{
		// SUBPS overwrites its left side, and `from` is an operand that must survive, so a direct
		// subtraction needs a third register.
		if (const int e = superVuExtraTempXmm(info); e >= 0)
		{
			const Reg r(e);
			Movaps(r, from);
			Op(Simd::SUB.PS, r, x);
			Finish(d, r, x, mask, false);
			xmmSlotFree(e);
			superVuUpdateFlags(vu, d, info);
			return;
		}
		// -x + from is the same IEEE sum as from - x, so the fallback changes no result of finite
		// operands.
		Negate(x);
		Op(Simd::ADD.PS, x, from);
		done(x, false);
	};

	switch (fam)
	{
		case Fam::Add: into(Simd::ADD.PS); return done(x, false);
		case Fam::Mul: into(Simd::MUL.PS); return done(x, false);
		case Fam::Sub:
			if (operand != x)
			{
				Movaps(x, s);
				Op(Simd::SUB.PS, x, operand);
				return done(x, false);
			}
			// The temporary holds the subtrahend here, the wrong side for SUBPS.
			return subtractX(s);
		case Fam::Madd:
		case Fam::Msub:
			into(Simd::MUL.PS);
			// The product is clamped before it meets ACC. An overflow to infinity would otherwise
			// carry into the sum, or become a NaN against an opposite infinity.
			if (ClampOperands())
				superVuClampRegTable[mask](x, x);
			if (fam == Fam::Madd)
			{
				Op(Simd::ADD.PS, x, a);
				return done(x, false);
			}
			if (mask == 15 && (d == s || d == x))
			{
				// -(product - ACC): an exact cancellation gives -0.
				Op(Simd::SUB.PS, x, a);
				Negate(x);
				return done(x, false);
			}
			// In this path ACC 6.0 minus 2.0 * 3.0 gives +0.0 (unless rounding is downward), so
			// the sign of a zero depends on which of the two paths was chosen.
			return subtractX(a);
	}
}

// ---- MAX and MINI: the lanes compared as sign and magnitude of their bit patterns ---------------------------------
// Each pair of floats becomes a pair of finite doubles whose order is that of the patterns: the high word keeps the
// sign with a fixed exponent, the low word the whole pattern. The chosen pattern comes back unchanged.
void MaxMini(VuRegisterFile& vu, u32 info, bool max, Form form, u32 bc)
{
	const u32 code = vu.code;
	const u32 mask = VuField::dest(code);
	// VF0 is constant and these ops do no flag step, so nothing at all is emitted.
	if (VuField::fd(code) == 0 || mask == 0)
		return;
	const Reg s = Fs(info), t = Ft(info), x = Temp(info), d = Dest(info);
	int p = superVuExtraTempXmm(info);
	const bool borrowed = p < 0;
	if (borrowed)
	{
		for (int r = 0; r < XmmSlotCount; ++r)
			if (r != d.Id && r != s.Id && r != x.Id && (form == Form::I || r != t.Id))
			{
				p = r;
				break;
			}
		EmitMovapsStore(Simd::MOVAPS, ptr128[s_pairSave], Reg(p));
	}
	const Reg pr(p), q = x;
	const auto asDoubles = [](const Reg& r)
	{
		// As doubles, -1.0f and -2.0f keep their order because the larger pattern gives the larger
		// magnitude below the shared sign. Denormal and NaN patterns are ordered the same way,
		// with no special treatment by the host.
		EmitSimdOpRegMem(Simd::PAND, r, ptr128[&PairPattern]);
		EmitSimdOpRegMem(Simd::POR, r, ptr128[&PairExponent]);
	};
	// A broadcast operand is the same for both halves: it is taken once, before the first half's merge can change
	// its lane (the destination may be ft).
	if (form == Form::I)
	{
		EmitMovPairLoad(Simd::MOVSS, q, ptr32[superVuIAddr]);
		// All four lanes receive the scalar, so after `asDoubles` both 64-bit lanes hold the same
		// value.
		EmitSimdOpRegRegImm8(Simd::PSHUFD, q, q, 0x00);
		asDoubles(q);
	}
	else if (form == Form::Bc)
	{
		superVuBroadcastLane(t, bc, q);
		asDoubles(q);
	}
	// Two doubles fit in a register, so x and y go first, then z and w. Selector 0x50 spreads
	// lanes as x, x, y, y and 0xfa as z, z, w, w. The first merge changes only x and y, so the
	// second half still reads original lanes when the destination is also a source.
	for (const auto& [select, half] : {std::pair<u8, u32>{0x50, 0xc}, std::pair<u8, u32>{0xfa, 0x3}})
	{
		if (!(mask & half))
			continue;
		EmitSimdOpRegRegImm8(Simd::PSHUFD, pr, s, select);
		asDoubles(pr);
		if (form == Form::Reg)
		{
			// A register operand differs between the halves and is rebuilt for each.
			EmitSimdOpRegRegImm8(Simd::PSHUFD, q, t, select);
			asDoubles(q);
		}
		Op(max ? Simd::MAX.PD : Simd::MIN.PD, pr, q);
		// The low word of each double is the chosen pattern. 0x88 places the two patterns in lanes
		// 0 and 1 and again in 2 and 3, so either half finds them where its merge needs them.
		EmitSimdOpRegRegImm8(Simd::PSHUFD, pr, pr, 0x88);
		superVuMergeLanes(d, pr, mask & half);
	}
	// A borrowed register gets its old contents back; an allocated one is returned to the
	// allocator.
	if (borrowed)
		EmitMovapsLoad(Simd::MOVAPS, pr, ptr128[s_pairSave]);
	else
		xmmSlotFree(p);
}

// OPMULA and OPMSUB: the cross product's terms fs.yzx * ft.zxy on lanes x, y, z.
void OuterProduct(VuRegisterFile& vu, u32 info, bool subtract)
{
	const u32 code = vu.code;
	const Reg s = Fs(info), t = Ft(info), a = Acc(info), x = Temp(info);
	const Reg d = Dest(info);
	if (ClampOperands())
	{
		if (VuField::fs(code) != 0)
			ClampIn(s, x, 14);
		if (VuField::ft(code) != 0 && VuField::ft(code) != VuField::fs(code))
			ClampIn(t, x, 14);
	}
	// The copy must precede the shuffle of `t`, since `s` and `t` are one register when both
	// fields name the same VF.
	Movaps(x, s);
	// 0xd2 turns ft into (z, x, y, w) and 0xc9 turns the copy of fs into (y, z, x, w). Lane x of
	// the product is thus fs.y * ft.z, lane y fs.z * ft.x and lane z fs.x * ft.y.
	EmitShufps(t, t, 0xd2);
	EmitShufps(x, x, 0xc9);
	Op(Simd::MUL.PS, x, t);
	if (subtract)
	{
		// Gives ACC minus the product without a further register.
		Negate(x);
		Op(Simd::ADD.PS, x, a);
	}
	const bool destIsT = d == t;
	if (d != x)
		superVuMergeLanes(d, x, 14);
	// `t` was rotated in place and 0xc9 rotates it back: (z, x, y, w) becomes (x, y, z, w). If it
	// is also the destination it now holds the result, which must not be moved.
	if (!destIsT)
		EmitShufps(t, t, 0xc9);
	superVuUpdateFlags(vu, d, info);
}
} // namespace

// ---- the table entries ---------------------------------------------------------------------------------------------
#define SVU_FMAC_FORMS(NAME, FAM)                                                                                      \
	void superVuRec##NAME(VuRegisterFile& vu, u32 info)                                                                \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::Reg, 0);                                                                             \
	}                                                                                                                  \
	void superVuRec##NAME##A(VuRegisterFile& vu, u32 info)                                                             \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::Reg, 0);                                                                             \
	}                                                                                                                  \
	void superVuRec##NAME##q(VuRegisterFile& vu, u32 info)                                                             \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::Q, 0);                                                                               \
	}                                                                                                                  \
	void superVuRec##NAME##Aq(VuRegisterFile& vu, u32 info)                                                            \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::Q, 0);                                                                               \
	}                                                                                                                  \
	void superVuRec##NAME##i(VuRegisterFile& vu, u32 info)                                                             \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::I, 0);                                                                               \
	}                                                                                                                  \
	void superVuRec##NAME##Ai(VuRegisterFile& vu, u32 info)                                                            \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::I, 0);                                                                               \
	}                                                                                                                  \
	template <int Bc>                                                                                                  \
	void superVuRec##NAME##bc(VuRegisterFile& vu, u32 info)                                                            \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::Bc, Bc);                                                                             \
	}                                                                                                                  \
	template <int Bc>                                                                                                  \
	void superVuRec##NAME##Abc(VuRegisterFile& vu, u32 info)                                                           \
	{                                                                                                                  \
		Fmac(vu, info, FAM, Form::Bc, Bc);                                                                             \
	}                                                                                                                  \
	template void superVuRec##NAME##bc<0>(VuRegisterFile&, u32);                                                       \
	template void superVuRec##NAME##bc<1>(VuRegisterFile&, u32);                                                       \
	template void superVuRec##NAME##bc<2>(VuRegisterFile&, u32);                                                       \
	template void superVuRec##NAME##bc<3>(VuRegisterFile&, u32);                                                       \
	template void superVuRec##NAME##Abc<0>(VuRegisterFile&, u32);                                                      \
	template void superVuRec##NAME##Abc<1>(VuRegisterFile&, u32);                                                      \
	template void superVuRec##NAME##Abc<2>(VuRegisterFile&, u32);                                                      \
	template void superVuRec##NAME##Abc<3>(VuRegisterFile&, u32);

// The accumulator forms, with an A in the name, have the same bodies as the plain ones: `Dest`
// takes the target from the instruction record, so `Fmac` need not know whether it is ACC or a VF
// register. The explicit instantiations at the macro's end make the broadcast templates linkable
// from other files.
SVU_FMAC_FORMS(ADD, Fam::Add)
SVU_FMAC_FORMS(SUB, Fam::Sub)
SVU_FMAC_FORMS(MUL, Fam::Mul)
SVU_FMAC_FORMS(MADD, Fam::Madd)
SVU_FMAC_FORMS(MSUB, Fam::Msub)
#undef SVU_FMAC_FORMS

void superVuRecMAX(VuRegisterFile& vu, u32 info)
{
	MaxMini(vu, info, true, Form::Reg, 0);
}
void superVuRecMINI(VuRegisterFile& vu, u32 info)
{
	MaxMini(vu, info, false, Form::Reg, 0);
}
void superVuRecMAXi(VuRegisterFile& vu, u32 info)
{
	MaxMini(vu, info, true, Form::I, 0);
}
void superVuRecMINIi(VuRegisterFile& vu, u32 info)
{
	MaxMini(vu, info, false, Form::I, 0);
}
template <int Bc>
void superVuRecMAXbc(VuRegisterFile& vu, u32 info)
{
	MaxMini(vu, info, true, Form::Bc, Bc);
}
template <int Bc>
void superVuRecMINIbc(VuRegisterFile& vu, u32 info)
{
	MaxMini(vu, info, false, Form::Bc, Bc);
}
template void superVuRecMAXbc<0>(VuRegisterFile&, u32);
template void superVuRecMAXbc<1>(VuRegisterFile&, u32);
template void superVuRecMAXbc<2>(VuRegisterFile&, u32);
template void superVuRecMAXbc<3>(VuRegisterFile&, u32);
template void superVuRecMINIbc<0>(VuRegisterFile&, u32);
template void superVuRecMINIbc<1>(VuRegisterFile&, u32);
template void superVuRecMINIbc<2>(VuRegisterFile&, u32);
template void superVuRecMINIbc<3>(VuRegisterFile&, u32);

void superVuRecOPMULA(VuRegisterFile& vu, u32 info)
{
	OuterProduct(vu, info, false);
}
void superVuRecOPMSUB(VuRegisterFile& vu, u32 info)
{
	OuterProduct(vu, info, true);
}

void superVuFillUpperOps()
{
	using Op = SuperVuOp;
	// The row order is the encoding: the op is row * 4 + bc. MAX with the z lane is row 4, bc 2,
	// thus entry 18 (0x12).
	const Op bcOps[7][4] = {
		{&superVuRecADDbc<0>, &superVuRecADDbc<1>, &superVuRecADDbc<2>, &superVuRecADDbc<3>},
		{&superVuRecSUBbc<0>, &superVuRecSUBbc<1>, &superVuRecSUBbc<2>, &superVuRecSUBbc<3>},
		{&superVuRecMADDbc<0>, &superVuRecMADDbc<1>, &superVuRecMADDbc<2>, &superVuRecMADDbc<3>},
		{&superVuRecMSUBbc<0>, &superVuRecMSUBbc<1>, &superVuRecMSUBbc<2>, &superVuRecMSUBbc<3>},
		{&superVuRecMAXbc<0>, &superVuRecMAXbc<1>, &superVuRecMAXbc<2>, &superVuRecMAXbc<3>},
		{&superVuRecMINIbc<0>, &superVuRecMINIbc<1>, &superVuRecMINIbc<2>, &superVuRecMINIbc<3>},
		{&superVuRecMULbc<0>, &superVuRecMULbc<1>, &superVuRecMULbc<2>, &superVuRecMULbc<3>},
	};
	for (u32 row = 0; row < 7; ++row)
		for (u32 bc = 0; bc < 4; ++bc)
			superVuUpperTable[row * 4 + bc] = bcOps[row][bc];
	// Order matters here too, as the position plus 28 is the op. ADD is at position 12 and lands
	// at 40 (0x28).
	const Op main[] = {&superVuRecMULq,  &superVuRecMAXi,  &superVuRecMULi,  &superVuRecMINIi,  &superVuRecADDq,
					   &superVuRecMADDq, &superVuRecADDi,  &superVuRecMADDi, &superVuRecSUBq,   &superVuRecMSUBq,
					   &superVuRecSUBi,  &superVuRecMSUBi, &superVuRecADD,   &superVuRecMADD,   &superVuRecMUL,
					   &superVuRecMAX,   &superVuRecSUB,   &superVuRecMSUB,  &superVuRecOPMSUB, &superVuRecMINI};
	// The last entry is 47 (0x2f). 0x30 to 0x3b keep their default, and the dispatchers from 0x3c
	// on are untouched.
	for (u32 i = 0; i < std::size(main); ++i)
		superVuUpperTable[28 + i] = main[i];

	const Op accBc[5][4] = {
		{&superVuRecADDAbc<0>, &superVuRecADDAbc<1>, &superVuRecADDAbc<2>, &superVuRecADDAbc<3>},
		{&superVuRecSUBAbc<0>, &superVuRecSUBAbc<1>, &superVuRecSUBAbc<2>, &superVuRecSUBAbc<3>},
		{&superVuRecMADDAbc<0>, &superVuRecMADDAbc<1>, &superVuRecMADDAbc<2>, &superVuRecMADDAbc<3>},
		{&superVuRecMSUBAbc<0>, &superVuRecMSUBAbc<1>, &superVuRecMSUBAbc<2>, &superVuRecMSUBAbc<3>},
		{&superVuRecMULAbc<0>, &superVuRecMULAbc<1>, &superVuRecMULAbc<2>, &superVuRecMULAbc<3>},
	};
	// Rows 4 and 5 of the sub tables belong to ITOF and FTOI, which the table file sets itself, so
	// MULA's broadcast forms go to row 6.
	const u32 accBcRows[5] = {0, 1, 2, 3, 6};
	for (u32 i = 0; i < 5; ++i)
		for (u32 g = 0; g < 4; ++g)
			superVuUpperSub[g][accBcRows[i]] = accBc[i][g];
	// Column 1 of row 7 is left out because ABS occupies it. From here on the first index is the
	// low two bits of the op and the second is bits 6 to 10.
	superVuUpperSub[0][7] = &superVuRecMULAq;
	superVuUpperSub[2][7] = &superVuRecMULAi;
	superVuUpperSub[3][7] = &superVuRecCLIP;
	superVuUpperSub[0][8] = &superVuRecADDAq;
	superVuUpperSub[1][8] = &superVuRecMADDAq;
	superVuUpperSub[2][8] = &superVuRecADDAi;
	superVuUpperSub[3][8] = &superVuRecMADDAi;
	superVuUpperSub[0][9] = &superVuRecSUBAq;
	superVuUpperSub[1][9] = &superVuRecMSUBAq;
	superVuUpperSub[2][9] = &superVuRecSUBAi;
	superVuUpperSub[3][9] = &superVuRecMSUBAi;
	superVuUpperSub[0][10] = &superVuRecADDA;
	superVuUpperSub[1][10] = &superVuRecMADDA;
	superVuUpperSub[2][10] = &superVuRecMULA;
	superVuUpperSub[0][11] = &superVuRecSUBA;
	superVuUpperSub[1][11] = &superVuRecMSUBA;
	superVuUpperSub[2][11] = &superVuRecOPMULA;

	// These are lower ops, indexed by the top seven bits of the word. 0x19 and 0x1d stay on the
	// default, so a program using either is not compilable.
	superVuLowerTable[0x10] = &superVuRecFCEQ;
	superVuLowerTable[0x11] = &superVuRecFCSET;
	superVuLowerTable[0x12] = &superVuRecFCAND;
	superVuLowerTable[0x13] = &superVuRecFCOR;
	superVuLowerTable[0x14] = &superVuRecFSEQ;
	superVuLowerTable[0x15] = &superVuRecFSSET;
	superVuLowerTable[0x16] = &superVuRecFSAND;
	superVuLowerTable[0x17] = &superVuRecFSOR;
	superVuLowerTable[0x18] = &superVuRecFMEQ;
	superVuLowerTable[0x1a] = &superVuRecFMAND;
	superVuLowerTable[0x1b] = &superVuRecFMOR;
	superVuLowerTable[0x1c] = &superVuRecFCGET;
}
