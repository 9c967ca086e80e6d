// SuperVU's upper FMAC ops against the interpreter: every family (ADD, SUB, MUL, MADD, MSUB) in every operand form
// (register, the four broadcasts, Q, I) into fd and into ACC, under masks of one, two, three and four lanes, with the
// destination distinct, equal to fs, equal to ft, or fd 0 (the result only for the flags, whose MAC the program
// reads); MAX and MINI; OPMULA and OPMSUB. Then SuperVU's own bits: the VF0 shortcuts, MSUB's -0 on an exact
// cancellation, and the order MAX and MINI give +-0 and NaN patterns.

#include "SuperVuFmacFixture.h"

#include "HostSse41Guard.h"

#include <string>
#include <tuple>

namespace
{
using namespace vutest;
using svutest::Bits;
using svutest::FmacState;

using FdVector = u32 (*)(u32, Vf, Vf, Vf);
using FdScalar = u32 (*)(u32, Vf, Vf);
using AccVector = u32 (*)(u32, Vf, Vf);
using AccScalar = u32 (*)(u32, Vf);

// Encoders for one op family, one member per operand form, so that Word can choose an instruction
// by index instead of by name. The two broadcast arrays run x, y, z, w.
struct Family
{
	const char* name;
	FdVector vector;
	FdVector bc[4];
	FdScalar q, i;
	AccVector accVector;
	AccVector accBc[4];
	AccScalar accQ, accI;
};

// The rows are filled by position: fd forms first, then the ACC forms in the same order. A pointer
// in the wrong place would still compile, because encoders of one shape share a type, and would
// silently test another op.
const Family Families[] = {
	{"ADD", &ADD, {&ADDx, &ADDy, &ADDz, &ADDw}, &ADDq, &ADDi, &ADDA, {&ADDAx, &ADDAy, &ADDAz, &ADDAw}, &ADDAq, &ADDAi},
	{"SUB", &SUB, {&SUBx, &SUBy, &SUBz, &SUBw}, &SUBq, &SUBi, &SUBA, {&SUBAx, &SUBAy, &SUBAz, &SUBAw}, &SUBAq, &SUBAi},
	{"MUL", &MUL, {&MULx, &MULy, &MULz, &MULw}, &MULq, &MULi, &MULA, {&MULAx, &MULAy, &MULAz, &MULAw}, &MULAq, &MULAi},
	{"MADD",
	 &MADD,
	 {&MADDx, &MADDy, &MADDz, &MADDw},
	 &MADDq,
	 &MADDi,
	 &MADDA,
	 {&MADDAx, &MADDAy, &MADDAz, &MADDAw},
	 &MADDAq,
	 &MADDAi},
	{"MSUB",
	 &MSUB,
	 {&MSUBx, &MSUBy, &MSUBz, &MSUBw},
	 &MSUBq,
	 &MSUBi,
	 &MSUBA,
	 {&MSUBAx, &MSUBAy, &MSUBAz, &MSUBAw},
	 &MSUBAq,
	 &MSUBAi},
};

// Forms 0 register, 1-4 the broadcasts x-w, 5 Q, 6 I.
const char* const FormNames[] = {"", "x", "y", "z", "w", "q", "i"};
// X and W alone cover one-lane writes at both ends of the register, X | Z and X | Y | W cover
// masks with gaps, and XYZW replaces the whole destination.
constexpr u32 Masks[] = {X, W, X | Z, X | Y | W, XYZW};
// The order matters: the first test casts 0 to 4 to this type, uses the same number to index
// AliasNames, and takes 4 to mean Acc when it builds the trace text.
enum class Alias
{
	Distinct,
	DestIsFs,
	DestIsFt,
	FlagsOnly, // fd 0
	Acc,
};
const char* const AliasNames[] = {"distinct", "fd = fs", "fd = ft", "fd 0", "ACC"};

// Encodes one op from a family, a form and an aliasing choice. With registers 5, 9, 13, form 2 and
// DestIsFs, MADD becomes MADDy with fd 5, fs 5, ft 9. DestIsFt has no meaning for forms 5 and 6,
// which have no ft operand, so the caller has to skip that pair.
u32 Word(const Family& f, u32 form, Alias alias, u32 mask, u32 fs, u32 ft, u32 fd)
{
	if (alias == Alias::DestIsFs)
		fd = fs;
	else if (alias == Alias::DestIsFt)
		fd = ft;
	else if (alias == Alias::FlagsOnly)
		fd = 0;
	// The accumulator forms have no fd field, so the fd passed in is dropped here.
	if (alias == Alias::Acc)
	{
		if (form == 0)
			return f.accVector(mask, vf(fs), vf(ft));
		// Forms 1 to 4 map to array entries 0 to 3, so form 4 is the w broadcast.
		if (form <= 4)
			return f.accBc[form - 1](mask, vf(fs), vf(ft));
		return (form == 5 ? f.accQ : f.accI)(mask, vf(fs));
	}
	if (form == 0)
		return f.vector(mask, vf(fd), vf(fs), vf(ft));
	if (form <= 4)
		return f.bc[form - 1](mask, vf(fd), vf(fs), vf(ft));
	return (form == 5 ? f.q : f.i)(mask, vf(fd), vf(fs));
}

class SuperVuUpperOpsTest : public svutest::SuperVuFmacTest
{
protected:
	void SetUp() override
	{
		SuperVuFmacTest::SetUp();
		// FMAND ands the MAC flags with a VI register; all ones in VI15 make it deliver the full
		// 16 bits, so a difference in one flag shows up in VI1.
		setup = [](VuRegisterFile& vu) { vu.VI[15].UL[0] = 0xffff; };
	}
	// The op, then its MAC read four pairs later.
	static Program OneOp(u32 upper)
	{
		// The three empty pairs put FMAND exactly where the op's flags leave the four-stage FMAC
		// pipeline; one pair earlier it would read an older MAC. The pair after the E bit is its
		// delay slot and still belongs to the program.
		Program p;
		p.pair(upper, NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), FMAND(vi(1), vi(15)));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return p;
	}
	// Runs on VU1 and insists that the program was really compiled, since a run handed to the
	// interpreter would prove nothing about SuperVU. ASSERT_TRUE leaves only this helper, so after
	// a failure the calling test goes on to its own checks.
	void RunCompiled(const Program& p)
	{
		bool compiled = false;
		Compiled(1, p, &compiled);
		ASSERT_TRUE(compiled);
	}
};

TEST_F(SuperVuUpperOpsTest, EveryFmacFamilyFormMaskAndAliasingGivesTheInterpretersLanesAndMac)
{
	HostSse41Guard guard;
	for (bool sse41 : {true, false})
	{
		guard.Set(sse41); // the merges and clamps have an SSE4.1 form and an older one
		for (const Family& f : Families)
			for (u32 form = 0; form < 7; ++form)
				for (u32 a = 0; a < 5; ++a)
					for (u32 mask : Masks)
					{
						const Alias alias = static_cast<Alias>(a);
						if (alias == Alias::DestIsFt && form >= 5)
							continue; // no ft
						SCOPED_TRACE(testing::Message()
									 << f.name << (a == 4 ? "A" : "") << FormNames[form] << " mask " << mask << ' '
									 << AliasNames[a] << (sse41 ? "" : " without SSE4.1"));
						ExpectSame(1, OneOp(Word(f, form, alias, mask, 5, 9, 13)));
					}
	}
}

TEST_F(SuperVuUpperOpsTest, VuZeroAndTheOlderMergesGiveTheSameLanes)
{
	for (bool sse41 : {true, false})
	{
		HostSse41Guard guard;
		guard.Set(sse41);
		for (const Family& f : Families)
			for (u32 form : {0u, 2u, 6u})
				for (u32 mask : {X | Z, Y | Z | W, Y})
				{
					SCOPED_TRACE(testing::Message()
								 << f.name << FormNames[form] << " mask " << mask << (sse41 ? "" : " without SSE4.1"));
					ExpectSame(0, OneOp(Word(f, form, Alias::Distinct, mask, 3, 4, 7)));
				}
		for (u32 mask : {X | Z, Y | Z | W, Y})
		{
			SCOPED_TRACE(testing::Message() << "MAX and MINI mask " << mask << (sse41 ? "" : " without SSE4.1"));
			// The destination is also the broadcast source. Under Y | Z | W the op overwrites the
			// very lane it broadcasts, so y has to be read before the result is merged in.
			ExpectSame(0, OneOp(MAXy(mask, vf(7), vf(3), vf(7))));
			ExpectSame(0, OneOp(MINIi(mask, vf(7), vf(3))));
		}
	}
}

// SUB with fs = ft is +0 in every lane, but SUBbc of a register from itself subtracts the broadcast lane from every
// lane (+0 only in the broadcast lane itself).
TEST_F(SuperVuUpperOpsTest, ASubOfARegisterFromItselfIsZeroButASubbcSubtractsTheBroadcastLane)
{
	for (u32 unit : {0u, 1u})
	{
		ExpectSame(unit, OneOp(SUB(XYZW, vf(3), vf(5), vf(5))));
		// Comparing with the interpreter only shows that both agree; this pins the value itself,
		// and as raw bits, so -0 would fail.
		EXPECT_EQ(vuRegs[unit].VF[3].UL[1], 0u);
		for (u32 bc = 0; bc < 4; ++bc)
		{
			SCOPED_TRACE(bc);
			using Make = u32 (*)(u32, Vf, Vf, Vf);
			// fs and ft are the same register here too, so a shortcut that looked only at the
			// register numbers would wrongly zero every lane.
			const Make make[4] = {&SUBx, &SUBy, &SUBz, &SUBw};
			ExpectSame(unit, OneOp(make[bc](XYZW, vf(3), vf(5), vf(5))));
			EXPECT_EQ(vuRegs[unit].VF[3].UL[bc], 0u);
			// The next lane holds its own value minus the broadcast one: for bc = 3 this is lane
			// x, with x - w. The check relies on neighbouring lanes of VF5 differing in the
			// starting state.
			EXPECT_NE(vuRegs[unit].VF[3].UL[(bc + 1) % 4], 0u);
		}
	}
}

// An I-bit pair carries a float in its lower word instead of an instruction. One such pair feeds
// four later ops, the last of them in the E-bit pair, so the value has to last to the end of the
// program.
TEST_F(SuperVuUpperOpsTest, AnIBitPairsImmediateIsTheIOfTheUpperOpsAfterIt)
{
	Program p;
	p.withI(NOP(), Bits(3.0f));
	p.pair(ADDi(XYZW, vf(1), vf(2)), NOPL());
	p.pair(MADDAi(X | Y, vf(3)), NOPL());
	p.pair(MSUBi(Z | W, vf(4), vf(5)), NOPL());
	p.end(MULi(W, vf(6), vf(7)), NOPL()).pair(NOP(), NOPL());
	for (u32 unit : {0u, 1u})
		ExpectSame(unit, p);
	// VF2.x + 3.0 = 5.0, so the expected value relies on VF2.x starting at 2.0. VU1 is the unit
	// the loop ran last.
	EXPECT_EQ(VU1.VF[1].UL[0], Bits(5.0f));
}

TEST_F(SuperVuUpperOpsTest, MaxMiniAndTheOuterProductGiveTheInterpretersLanes)
{
	using MaxVector = u32 (*)(u32, Vf, Vf, Vf);
	const MaxVector vectors[] = {&MAX, &MINI};
	const MaxVector bcs[2][4] = {{&MAXx, &MAXy, &MAXz, &MAXw}, {&MINIx, &MINIy, &MINIz, &MINIw}};
	const FdScalar scalars[] = {&MAXi, &MINIi};
	for (u32 m = 0; m < 2; ++m)
		for (u32 mask : Masks)
			for (u32 alias = 0; alias < 3; ++alias)
			{
				SCOPED_TRACE(testing::Message()
							 << (m ? "MINI" : "MAX") << " mask " << mask << ' ' << AliasNames[alias]);
				// These numbers follow the first three entries of AliasNames: 13 is distinct, 5
				// equals fs, 9 equals ft.
				const u32 fd = alias == 0 ? 13 : alias == 1 ? 5 : 9;
				ExpectSame(1, OneOp(vectors[m](mask, vf(fd), vf(5), vf(9))));
				for (u32 bc = 0; bc < 4; ++bc)
					ExpectSame(1, OneOp(bcs[m][bc](mask, vf(fd), vf(5), vf(9))));
				ExpectSame(1, OneOp(scalars[m](mask, vf(alias == 2 ? 13 : fd), vf(5))));
			}
	// The triples are distinct registers, fd equal to either source, both sources the same, and fd
	// 0 for the flags alone. OPMSUB takes the sources swapped, so fd 5 is its ft and fd 9 its fs.
	for (const auto& [fs, ft, fd] : {std::tuple{5u, 9u, 13u}, std::tuple{5u, 9u, 5u}, std::tuple{5u, 9u, 9u},
									 std::tuple{5u, 5u, 13u}, std::tuple{5u, 9u, 0u}})
	{
		SCOPED_TRACE(testing::Message() << "outer product fs " << fs << " ft " << ft << " fd " << fd);
		Program p;
		p.pair(OPMULA(vf(fs), vf(ft)), NOPL());
		p.pair(OPMSUB(vf(fd), vf(ft), vf(fs)), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), NOPL());
		// Two reads one pair apart catch both results: this one sees the MAC of OPMULA from pair
		// 0, the next that of OPMSUB from pair 1.
		p.pair(NOP(), FMAND(vi(1), vi(15)));
		p.pair(NOP(), FMAND(vi(2), vi(15)));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		ExpectSame(1, p);
	}
}

// ---- SuperVU's own bits ------------------------------------------------------------------------------------------
struct PinCase
{
	const char* name;
	u32 upper;
	u32 reg;     // the register to look at (32: ACC)
	u32 want[4]; // its lanes after the op
};

// Expected values are raw bits because a float comparison treats -0 and +0 as equal and never
// matches a NaN. The sign shows whether a shortcut was used: adding VF0.x to -0 would give +0,
// while copying VF[fs] keeps -0.
TEST_F(SuperVuUpperOpsTest, TheVfZeroShortcutsAndMsubsCancellationGiveTheUnitsBits)
{
	const u32 m0 = 0x80000000; // -0
	const u32 two = Bits(2.0f);
	// VF1 = (-0, 2, -0, 4), VF2 = (1.5, -0, 2, -0), ACC = (-0, -0, 3, -0).
	const PinCase cases[] = {
		{"ADD VF0 + VF0", ADD(XYZW, vf(3), vf(0), vf(0)), 3, {0, 0, 0, two}},
		{"ADD with VF0.x is VF[fs], -0 kept", ADDx(XYZW, vf(3), vf(1), vf(0)), 3, {m0, two, m0, Bits(4.0f)}},
		{"SUB with VF0.y is VF[fs]", SUBy(X | Y, vf(3), vf(1), vf(0)), 3, {m0, two, Bits(-3.5f), Bits(3.75f)}},
		{"ADDbc with fs VF0 and no w is the broadcast, -0 kept",
		 ADDy(X | Z, vf(3), vf(0), vf(2)),
		 3,
		 {m0, Bits(3.25f), m0, Bits(3.75f)}},
		{"MUL with VF0.z is +0", MULz(XYZW, vf(3), vf(1), vf(0)), 3, {0, 0, 0, 0}},
		{"MUL with VF0.w is VF[fs]", MULw(XYZW, vf(3), vf(1), vf(0)), 3, {m0, two, m0, Bits(4.0f)}},
		{"MUL w with fs VF0 is ft", MUL(W, vf(3), vf(0), vf(2)), 3, {Bits(-3.0f), Bits(3.25f), Bits(-3.5f), m0}},
		{"MADD with VF0.x is ACC", MADDx(XYZW, vf(3), vf(1), vf(0)), 3, {m0, m0, Bits(3.0f), m0}},
		{"MADDq with fs VF0 and w: ACC + (0, 0, 0, Q)", MADDq(XYZW, vf(3), vf(0)), 3, {0, 0, Bits(3.0f), two}},
		{"MADDi with fs VF0 on x is ACC", MADDi(X, vf(3), vf(0)), 3, {m0, Bits(3.25f), Bits(-3.5f), Bits(3.75f)}},
		{"SUB of a register from itself is +0", SUB(XYZW, vf(3), vf(2), vf(2)), 3, {0, 0, 0, 0}},
		{"MSUB into fs cancelling exactly: -0", MSUB(XYZW, vf(4), vf(4), vf(5)), 4, {m0, m0, m0, m0}},
		{"MSUB into another register cancelling exactly: +0", MSUB(XYZW, vf(3), vf(4), vf(5)), 3, {0, 0, 0, 0}},
		{"MINI of -0 and +0 is -0, MAX is +0", MINI(X | Y, vf(3), vf(1), vf(6)), 3, {m0, 0, Bits(-3.5f), Bits(3.75f)}},
		{"MAX of -0 and +0 is +0", MAX(X | Y, vf(3), vf(1), vf(6)), 3, {0, two, Bits(-3.5f), Bits(3.75f)}},
		{"MAX of a NaN pattern and +Inf is the NaN pattern",
		 MAX(Z | W, vf(3), vf(7), vf(6)),
		 3,
		 {Bits(-3.0f), Bits(3.25f), 0x7fc00001, 0x7f800000}},
	};
	// Q is not set here, yet the MADDq case expects 2.0 in w, where ACC is -0 and VF0.w is 1, so
	// that case relies on the starting state holding Q = 2.0.
	setup = [](VuRegisterFile& vu)
	{
		const u32 m0 = 0x80000000;
		const u32 v1[4] = {m0, Bits(2.0f), m0, Bits(4.0f)};
		const u32 v2[4] = {Bits(1.5f), m0, Bits(2.0f), m0};
		const u32 acc[4] = {m0, m0, Bits(3.0f), m0};
		const u32 v4[4] = {Bits(3.0f), Bits(-2.0f), Bits(0.5f), Bits(8.0f)};
		const u32 v5[4] = {Bits(2.0f), Bits(1.5f), Bits(-4.0f), Bits(0.25f)};
		// The x and y lanes supply the +0 that meets VF1's -0, and z the +Inf that meets VF7's NaN
		// pattern. MAX must return the NaN pattern there, whereas a plain SSE maximum returns its
		// second operand whenever one is a NaN.
		const u32 v6[4] = {0, 0, 0x7f800000, 0x7f800000};
		const u32 v7[4] = {0, 0, 0x7fc00001, 0x7f800000};
		for (u32 l = 0; l < 4; ++l)
		{
			vu.VF[1].UL[l] = v1[l];
			vu.VF[2].UL[l] = v2[l];
			vu.ACC.UL[l] = acc[l];
			vu.VF[4].UL[l] = v4[l];
			vu.VF[5].UL[l] = v5[l];
			vu.VF[6].UL[l] = v6[l];
			vu.VF[7].UL[l] = v7[l];
		}
		// Lanes outside an op's mask must keep these values; they are the -3.0, 3.25, -3.5 and
		// 3.75 in the expected results of the masked cases.
		vu.VF[3].UL[0] = Bits(-3.0f);
		vu.VF[3].UL[1] = Bits(3.25f);
		vu.VF[3].UL[2] = Bits(-3.5f);
		vu.VF[3].UL[3] = Bits(3.75f);
	};
	const bool savedOverflow = EmuConfig.Cpu.Recompiler.vuOverflow;
	for (const PinCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The Inf and NaN patterns stay as they are without the clamps.
		EmuConfig.Cpu.Recompiler.vuOverflow = false;
		// ACC := VF4 * VF5 first for the MSUB cases (exact: 6, -3, -2, 2).
		Program p;
		// The name decides this: only cases whose name starts with MSUB get the product in ACC. In
		// lane x MSUB then computes 6 - 3 * 2. An MSUB case named otherwise would run with the ACC
		// from the setup and not cancel.
		if (std::string(c.name).rfind("MSUB", 0) == 0)
			p.pair(MULA(XYZW, vf(4), vf(5)), NOPL());
		p.pair(c.upper, NOPL());
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		RunCompiled(p);
		// Restored before any check, and reached even when the compile assertion fails, because
		// that assertion returns only from RunCompiled.
		EmuConfig.Cpu.Recompiler.vuOverflow = savedOverflow;
		const u32* got = c.reg == 32 ? VU1.ACC.UL : VU1.VF[c.reg].UL;
		for (u32 l = 0; l < 4; ++l)
			EXPECT_EQ(got[l], c.want[l]) << "lane " << l;
	}
}
} // namespace

// ---- the truncating add of the add/sub game fix -----------------------------------------------------------------
namespace
{
// One addition and its two results, with the fix and without. In the names, d is the exponent of a
// minus that of b; the operand with the smaller exponent loses its lowest |d| - 1 mantissa bits.
// For d = 2, 0xbe800001 becomes 0xbe800000 (-0.25), so 1.0 gives exactly 0.75, 0x3f400000;
// untouched, the sum truncates to 0x3f3fffff.
struct TruncCase
{
	const char* name;
	u32 mask; // X: the scalar path, Y: the packed path
	u32 a, b; // the lane of fs and I
	u32 fixed, plain;
};

const TruncCase TruncCases[] = {
	{"1.0 + -2^-30: d = 30, B keeps only its sign", X, 0x3f800000, 0xb0800000, 0x3f800000, 0x3f7fffff},
	{"-2^-30 + 1.0: d = -30, A keeps only its sign", X, 0xb0800000, 0x3f800000, 0x3f800000, 0x3f7fffff},
	{"d = 2 clears the lowest bit", X, 0x3f800000, 0xbe800001, 0x3f400000, 0x3f3fffff},
	{"d = 2 keeps the bit above it", X, 0x3f800000, 0xbe800002, 0x3f3fffff, 0x3f3fffff},
	{"d = 1 clears nothing", X, 0x3f800000, 0xbf000001, 0x3efffffe, 0x3efffffe},
	{"d = -1 clears nothing", X, 0xbf000001, 0x3f800000, 0x3efffffe, 0x3efffffe},
	{"equal exponents: the plain sum", X, 0x3f800001, 0x3f800001, 0x40000001, 0x40000001},
	{"packed: 1.0 + -2^-30", Y, 0x3f800000, 0xb0800000, 0x3f800000, 0x3f7fffff},
	{"packed: d = 2 clears the lowest bit", Y, 0x3f800000, 0xbe800001, 0x3f400000, 0x3f3fffff},
	{"packed: -2^-30 + 1.0", Y, 0xb0800000, 0x3f800000, 0x3f800000, 0x3f7fffff},
};

TEST_F(SuperVuUpperOpsTest, TheAddSubFixTruncatesTheSmallerOperandOfOneLaneAddiAndAddq)
{
	const u32 savedMxcsr = vuMxcsr;
	// The plain column depends on this mode: 1.0 - 2^-30 truncates to 0x3f7fffff, but rounding to
	// nearest would give 0x3f800000, the same as with the fix, and the two paths could not be told
	// apart.
	vuMxcsr = 0xffc0; // the unit's rounding: toward zero
	for (const TruncCase& c : TruncCases)
		for (bool fix : {true, false})
			for (bool q : {false, true})
			{
				SCOPED_TRACE(testing::Message() << c.name << (fix ? "" : ", fix off") << (q ? ", ADDq" : ", ADDi"));
				EmuConfig.Gamefixes.VuAddSubHack = fix;
				const u32 lane = c.mask == X ? 0 : 1;
				// This replaces the setup from SetUp and captures the loop's locals by reference,
				// so it may only run within the current round; each round assigns a new one.
				setup = [&](VuRegisterFile& vu)
				{
					vu.VF[2].UL[lane] = c.a;
					vu.VI[q ? REG_Q : REG_I].UL[0] = c.b;
				};
				// VI values live in host registers across the op (ECX among them, the temporary left free): they
				// must survive it.
				constexpr u32 LiveVi = 4;
				// VI1 to VI4 get 0x101, 0x202, 0x303 and 0x404. Doubling them into VI5 to VI8
				// after the op keeps them live across it: a lost VI3 would show as VI7 differing
				// from 0x606.
				Program p;
				for (u32 r = 1; r <= LiveVi; ++r)
					p.pair(NOP(), IADDIU(vi(r), vi(0), 0x100 * r + r));
				p.pair(q ? ADDq(c.mask, vf(3), vf(2)) : ADDi(c.mask, vf(3), vf(2)), NOPL());
				for (u32 r = 1; r <= LiveVi; ++r)
					p.pair(NOP(), IADD(vi(r + LiveVi), vi(r), vi(r)));
				p.end(NOP(), NOPL()).pair(NOP(), NOPL());
				// The state before the run, with the setup applied, is the reference for the lanes
				// the op must leave alone.
				const FmacState before = [&]
				{
					Prepare(1, p);
					return Capture(1);
				}();
				RunCompiled(p);
				for (u32 l = 0; l < 4; ++l)
				{
					// The captured array begins at VF1 with four words per register, so lane 1 of
					// VF3 is at index 9. Only the lane in the mask takes the sum.
					const u32 want = l == lane ? (fix ? c.fixed : c.plain) : before.vf[(3 - 1) * 4 + l];
					EXPECT_EQ(VU1.VF[3].UL[l], want) << "VF3 lane " << l;
					EXPECT_EQ(VU1.VF[2].UL[l], before.vf[(2 - 1) * 4 + l]) << "VF2 lane " << l << " unchanged";
				}
				for (u32 r = 1; r <= LiveVi; ++r)
					EXPECT_EQ(VU1.VI[r + LiveVi].UL[0], 2 * (0x100 * r + r)) << "VI" << r << " kept";
			}
	EmuConfig.Gamefixes.VuAddSubHack = false;
	vuMxcsr = savedMxcsr;
}
} // namespace

// ---- the clamps ------------------------------------------------------------------------------------------------
namespace
{
// One op under one choice of settings, with the single result lane that shows whether and where a
// clamp took place.
struct ClampCase
{
	const char* name;
	bool overflow, extra, readFlags;
	u32 upper;
	u32 lane;
	u32 want;
};

TEST_F(SuperVuUpperOpsTest, TheClampsFollowTheOverflowSettingsAndTheFlagsBeingRead)
{
	const ClampCase cases[] = {
		{"the extra setting clamps the operands", true, true, false, MUL(X, vf(3), vf(1), vf(2)), 0, 0x7effffff},
		{"and -Inf to the most negative float", true, true, false, MUL(Z, vf(3), vf(1), vf(2)), 2, 0xfeffffff},
		{"without it an Inf operand goes through", true, false, false, MUL(X, vf(3), vf(1), vf(2)), 0, 0x7f800000},
		{"with the flags read the result is clamped", true, false, true, MUL(X, vf(3), vf(1), vf(2)), 0, 0x7f7fffff},
		{"MULbc clamps fs whatever the settings", false, false, false, MULx(X, vf(3), vf(1), vf(2)), 0, 0x7effffff},
		{"the Q operand is clamped", true, true, false, ADDq(X, vf(3), vf(4)), 0, 0x7f7fffff},
	};
	auto& rec = EmuConfig.Cpu.Recompiler;
	const bool savedOverflow = rec.vuOverflow, savedExtra = rec.vuExtraOverflow, savedSign = rec.vuSignOverflow;
	setup = [](VuRegisterFile& vu)
	{
		const u32 v1[4] = {0x7f800000, Bits(1.0f), 0xff800000, Bits(2.0f)};
		// The factor 0.5 tells the clamps apart. An Inf operand clamped first gives 0x7f7fffff *
		// 0.5 = 0x7effffff, a clamp on the result alone gives 0x7f7fffff, and no clamp leaves
		// 0x7f800000.
		const u32 v2[4] = {Bits(0.5f), Bits(2.0f), Bits(0.5f), Bits(2.0f)};
		for (u32 l = 0; l < 4; ++l)
		{
			vu.VF[1].UL[l] = v1[l];
			vu.VF[2].UL[l] = v2[l];
			vu.VF[4].UL[l] = Bits(1.0f);
		}
		vu.VI[REG_Q].UL[0] = 0x7f800000;
		vu.VI[15].UL[0] = 0xffff;
	};
	for (const ClampCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		rec.vuOverflow = c.overflow;
		rec.vuExtraOverflow = c.extra;
		rec.vuSignOverflow = false;
		// Unread flags are not made: the second op's flags replace the first's before anyone could read them
		// (the flags a program ends with count as read).
		Program p;
		p.pair(c.upper, NOPL());
		p.pair(c.readFlags ? NOP() : SUB(XYZW, vf(10), vf(11), vf(11)), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), NOPL());
		p.pair(NOP(), c.readFlags ? FMAND(vi(1), vi(15)) : NOPL());
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		RunCompiled(p);
		EXPECT_EQ(VU1.VF[3].UL[c.lane], c.want);
	}
	// This looks at the last case's run, the only one that uses Q. The setup writes +Inf to Q, so
	// the ADDq case has to stay last in the table for this check to hold.
	EXPECT_EQ(VU1.VI[REG_Q].UL[0], 0x7f7fffffu) << "clamped where it lies";
	rec.vuOverflow = savedOverflow;
	rec.vuExtraOverflow = savedExtra;
	rec.vuSignOverflow = savedSign;
}
} // namespace
