// SuperVU held to the VU interpreter and to microVU on seeded programs of the ops SuperVU compiles: integer,
// move, load and store, random-unit, divider and EFU pairs with their waits, XITOP and XGKICK, forward branches and
// counted loops, on exact operands and on both units. Every SuperVU run is made twice, with the host's SSE4.1 forms
// and without them, and must give the same result both times; every program must have been compiled, not handed
// to the interpreter. A mismatch is shrunk to the fewest steps that still show it and reported with its seed.

#include "SuperVuTestSupport.h"

#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuProvider.h"

#include "MicroVuRunFixture.h"
#include "VuDifferentialCorpus.h"

#include <cstring>
#include <sstream>

namespace
{
using namespace vudiff;

// What is compared: VF1-VF20, VI1-VI15 (16 bits), I, R, the data memory, the path-1 bytes, the running bits,
// VIF STAT bit 2 and where the program ended.
struct Result
{
	std::vector<u32> words; // every compared word, in the order of `Names`
	std::vector<u8> path1;
};

std::vector<std::string> FieldNames(u32 unit, bool window)
{
	static const char lanes[] = "xyzw";
	std::vector<std::string> names;
	for (u32 n = 1; n < 21; ++n)
		for (int l = 0; l < 4; ++l)
			names.push_back("VF" + std::to_string(n) + "." + lanes[l]);
	for (u32 n = 1; n < 16; ++n)
		names.push_back("VI" + std::to_string(n));
	names.push_back("I");
	names.push_back("R");
	names.push_back("running bits");
	names.push_back("VIF STAT bit 2");
	names.push_back("TPC");
	for (u32 w = 0; w < (unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4; ++w)
		names.push_back("data word " + std::to_string(w));
	if (window)
	{
		for (u32 n = 0; n < 32; ++n)
			for (int l = 0; l < 4; ++l)
				names.push_back("VU1 VF" + std::to_string(n) + "." + lanes[l]);
		for (u32 n = 0; n < 16; ++n)
			names.push_back("VU1 VI" + std::to_string(n));
	}
	return names;
}

class SuperVuDifferentialTest : public mvutest::MicroVuRunTest, public testing::WithParamInterface<u32>
{
protected:
	void SetUp() override
	{
		MicroVuRunTest::SetUp();
		vuMxcsr = 0x9FC0;
		svu0.Open();
		svu1.Open();
		svu0.Reset();
		svu1.Reset();
	}
	void TearDown() override
	{
		sse41.Set(true);
		svu0.Close();
		svu1.Close();
		MicroVuRunTest::TearDown();
	}

	VuCpuProvider& SuperVu(u32 unit) { return unit ? static_cast<VuCpuProvider&>(svu1) : svu0; }

	enum class Engine
	{
		Interpreter,
		MicroVu,
		SuperVu,
	};

	Result Run(const Case& c, Engine engine)
	{
		const Program p = c.Build();
		rec.path1.clear();
		rec.vifItop[1] = c.itop;
		rec.vifStat[c.unit] = 0x4;
		VuCpuProvider& e = engine == Engine::Interpreter ? Provider(c.unit)
						   : engine == Engine::MicroVu   ? MicroVu(c.unit)
														 : SuperVu(c.unit);
		if (engine != Engine::Interpreter)
			e.Reset();
		const mvutest::Outcome o = RunOn(e, c.unit, p, [&] { c.Setup(); });
		Result r;
		for (u32 n = 1; n < 21; ++n)
			r.words.insert(r.words.end(), o.vf[n], o.vf[n] + 4);
		for (u32 n = 1; n < 16; ++n)
			r.words.push_back(o.vi[n] & 0xffff);
		r.words.push_back(o.vi[REG_I]);
		r.words.push_back(o.vi[REG_R]);
		r.words.push_back(VU0.VI[REG_VPU_STAT].UL[0] & 0x101);
		r.words.push_back(rec.vifStat[c.unit] & 4);
		r.words.push_back(o.tpc);
		const u32* mem = reinterpret_cast<const u32*>(vuRegs[c.unit].dataMem);
		r.words.insert(r.words.end(), mem, mem + (c.unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4);
		if (c.window)
		{
			for (u32 n = 0; n < 32; ++n)
				r.words.insert(r.words.end(), VU1.VF[n].UL, VU1.VF[n].UL + 4);
			for (u32 n = 0; n < 16; ++n)
				r.words.push_back(VU1.VI[n].UL[0]);
		}
		r.path1 = rec.path1;
		if (engine == Engine::SuperVu && corrupt)
			corrupt(r);
		return r;
	}

	static void Differ(std::vector<std::string>& out, const Case& c, const Result& want, const Result& got,
					   const char* a, const char* b)
	{
		const std::vector<std::string> names = FieldNames(c.unit, c.window);
		for (size_t n = 0; n < want.words.size(); ++n)
			if (want.words[n] != got.words[n])
			{
				std::ostringstream line;
				line << names[n] << ": " << a << " " << std::hex << want.words[n] << ", " << b << " " << got.words[n];
				out.push_back(line.str());
			}
		if (want.path1 != got.path1)
			out.push_back(std::string("path 1: ") + a + " " + std::to_string(want.path1.size()) + " bytes, " + b + " " +
						  std::to_string(got.path1.size()) + " bytes");
	}

	// The differences of SuperVU from the interpreter and from microVU, of SuperVU without SSE4.1 from SuperVU with
	// it, and a program SuperVU did not compile.
	std::vector<std::string> Compare(const Case& c)
	{
		std::vector<std::string> out;
		const u32 compiled = superVuProgramsCompiled[c.unit], interpretedRuns = superVuProgramsInterpreted[c.unit];
		const Result super = Run(c, Engine::SuperVu);
		if (superVuProgramsInterpreted[c.unit] != interpretedRuns || superVuProgramsCompiled[c.unit] == compiled)
			out.push_back("SuperVU did not compile the program");
		Differ(out, c, Run(c, Engine::Interpreter), super, "interpreter", "SuperVU");
		Differ(out, c, Run(c, Engine::MicroVu), super, "microVU", "SuperVU");
		if (sse41.HostHas())
		{
			sse41.Set(false);
			Differ(out, c, super, Run(c, Engine::SuperVu), "SuperVU", "SuperVU without SSE4.1");
			sse41.Set(true);
		}
		return out;
	}

	Case Shrink(const Case& c)
	{
		return ShrinkCase(c, [this](const Case& smaller) { return !Compare(smaller).empty(); });
	}

	// Runs `count` programs per unit from the seed (with `window` VU0 programs that reach VU1's registers, with
	// `apartTiming` the forms one engine times by its own rule, with `qTiming` divides read at chosen distances);
	// returns the report of the first mismatch, shrunk.
	std::string RunSeeds(u32 seed, int count, bool window = false, bool apartTiming = false, bool qTiming = false)
	{
		CaseMaker maker(seed, true, true, apartTiming, qTiming);
		for (int n = 0; n < count; ++n)
			for (u32 unit : {0u, 1u})
			{
				if (window && unit == 1)
					continue;
				const Case c = maker.Make(unit, window);
				++apartCount[static_cast<int>(c.apart)];
				if (Compare(c).empty())
					continue;
				const Case small = Shrink(c);
				std::ostringstream report;
				const size_t pairs = PairCount(small);
				report << "seed " << std::hex << seed << std::dec << " program " << n << " on VU" << unit
					   << (window ? " (window)" : "") << ", " << pairs << " pairs" << (small.rounds ? " in a loop" : "")
					   << ": " << Names(small) << "\n";
				for (const std::string& line : Compare(small))
					report << "  " << line << "\n";
				return report.str();
			}
		return {};
	}

	SVU0Provider svu0;
	SVU1Provider svu1;
	HostSse41Guard sse41;
	void (*corrupt)(Result&) = nullptr;
	int apartCount[3] = {}; // programs made, by the timing form they hold
};

constexpr u32 Seeds[] = {0x5e7a0001, 0x5e7a0002, 0x5e7a0003};
constexpr int ProgramsPerSeed = 400;

TEST_P(SuperVuDifferentialTest, SeededProgramsAgreeWithTheInterpreterAndMicroVu)
{
	EXPECT_EQ(RunSeeds(GetParam(), ProgramsPerSeed), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SuperVuDifferentialTest, testing::ValuesIn(Seeds),
						 [](const testing::TestParamInfo<u32>& p) { return "Seed" + std::to_string(p.index); });

using SuperVuDifferential = SuperVuDifferentialTest;

TEST_F(SuperVuDifferential, Vu0WindowProgramsAgreeWithVu1sRegistersCompared)
{
	EXPECT_EQ(RunSeeds(0x5e7a0100, 400, true), "");
}

// Programs with a divide waited for while P is pending (every engine waits for Q until the divide's latency has
// passed) or a reader waiting with two writes of its register under way (every engine waits for the newer write).
TEST_F(SuperVuDifferential, TimingFormsWhilePIsPendingAgreeOnEveryEngine)
{
	for (u32 seed : {0x5e7a0200u, 0x5e7a0201u})
		EXPECT_EQ(RunSeeds(seed, 400, false, true), "");
	EXPECT_GT(apartCount[static_cast<int>(Case::Apart::Divide)], 100);
	EXPECT_GT(apartCount[static_cast<int>(Case::Apart::TwoWrites)], 100);
}

// Divides whose Q is read by ADDq before, at and after it lands, in the divide's block and the next, or left pending
// into the steps that follow.
TEST_F(SuperVuDifferential, QReadAtChosenDistancesFromItsDivideAgrees)
{
	for (u32 seed : {0x5e7a0300u, 0x5e7a0301u})
		EXPECT_EQ(RunSeeds(seed, 400, false, false, true), "");
}

TEST_F(SuperVuDifferential, AMismatchIsReportedWithItsSeedAndFieldAndShrinks)
{
	corrupt = [](Result& r) { r.words[5] ^= 0x100; }; // VF2.y
	const std::string report = RunSeeds(0x5e7a0009, 3);
	EXPECT_NE(report.find("seed 5e7a0009 program 0 on VU0, 0 pairs"), std::string::npos) << report;
	EXPECT_NE(report.find("VF2.y: interpreter"), std::string::npos) << report;
	EXPECT_NE(report.find("VF2.y: microVU"), std::string::npos) << report;
}

// An E bit on the pair at 0x100 ends every engine's run with TPC at 0x110, the pair after the delay slot.
TEST_F(SuperVuDifferential, AnEBitAt0x100LeavesTpcAt0x110OnEveryEngine)
{
	Case c;
	c.unit = 1;
	c.data.resize(4);
	c.body = {Step(0x100 / 8, Pair{NOP(), NOPL()})};
	for (Engine e : {Engine::Interpreter, Engine::MicroVu, Engine::SuperVu})
		EXPECT_EQ(Run(c, e).words[80 + 15 + 4], 0x110u) << static_cast<int>(e);
	EXPECT_EQ(Compare(c), std::vector<std::string>{});
}

// Timing seen through where an EFU or divide result lands: the rules every engine follows, and those on which the
// engines part, each set by the engine's own description and pinned on each. The corpus places the divide wait and
// the two writes while P is pending (`TimingFormsWhilePIsPendingAgreeOnEveryEngine`).
class SuperVuEfuTimingPins : public SuperVuDifferentialTest
{
protected:
	// ESUM of (1, 2, 3, 4), the pairs, then MFP.x VF16: 10 when P has landed, 0 (the start P) before.
	u32 Mfp(Engine e, std::vector<Pair> between)
	{
		Case c;
		c.unit = 1;
		c.data.resize(4);
		const u32 one[4] = {0x3f800000, 0x40000000, 0x40400000, 0x40800000};
		std::memcpy(c.vfStart[1], one, 16);
		Step s{{NOP(), ESUM(vf(1))}};
		s.insert(s.end(), between.begin(), between.end());
		s.push_back({NOP(), MFP(X, vf(16))});
		c.body = {s};
		return Run(c, e).words[(16 - 1) * 4];
	}
	static constexpr u32 Landed = 0x41200000; // 10
	static Pair Nop() { return {NOP(), NOPL()}; }
};

// DIV then WAITQ: every engine runs the WAITQ pair at the DIV's cycle + 7, once the divide's whole latency has
// passed. With three NOPs before the DIV the MFP runs 12 cycles after ESUM and sees the new P; with two, 11.
TEST_F(SuperVuEfuTimingPins, EveryEngineWaitsForQUntilTheDividesLatencyHasPassed)
{
	for (int nops : {2, 3, 4})
	{
		std::vector<Pair> between(static_cast<size_t>(nops), Nop());
		between.push_back({NOP(), DIV(vf(0), LaneW, vf(0), LaneW)});
		between.push_back({NOP(), WAITQ()});
		for (Engine e : {Engine::Interpreter, Engine::MicroVu, Engine::SuperVu})
			EXPECT_EQ(Mfp(e, between), nops >= 3 ? Landed : 0u) << nops << " NOPs, engine " << int(e);
	}
}

// Two writes of VF10 under way when a reader of VF10 issues: every engine waits for the newer one (the reader runs
// at 10 + NOPs, the MFP lands at 12); waiting for the older one would leave the reader two cycles sooner.
TEST_F(SuperVuEfuTimingPins, WithTwoWritesOfARegisterUnderWayEveryEngineWaitsForTheNewer)
{
	for (const auto& [lead, mid] : {std::pair{1, 1}, std::pair{0, 1}, std::pair{0, 0}})
	{
		std::vector<Pair> between(static_cast<size_t>(lead), Nop());
		between.push_back({ABS(X, vf(9), vf(0)), NOPL()});
		between.push_back({ABS(X, vf(10), vf(9)), NOPL()});
		between.insert(between.end(), static_cast<size_t>(mid), Nop());
		between.push_back({ABS(X, vf(10), vf(0)), NOPL()});
		between.push_back({ABS(X, vf(9), vf(10)), NOPL()});
		const u32 want = lead + mid >= 1 ? Landed : 0u;
		for (Engine e : {Engine::Interpreter, Engine::MicroVu, Engine::SuperVu})
			EXPECT_EQ(Mfp(e, between), want) << lead << " NOPs before, " << mid << " between, engine " << int(e);
	}
}

// More waits, seen through Q (read by ADDq.x VF17 <- VF0: 0.5 the start Q, 2 the quotient 6 / 3 or 3 the root
// 6 / sqrt 4) or P (MFP.x VF16 after ESUM: 10 when landed): those where every engine keeps the latencies, a waiting
// reader seeing what a reader at its cycle that did not wait sees, and those that one engine times by its own rule.
// Each row next to one a cycle away.
TEST_F(SuperVuEfuTimingPins, WaitsSeenThroughQAndPOnEachEngine)
{
	const u32 oldQ = 0x3f000000, quotient = 0x40000000, root = 0x40400000;
	struct Row
	{
		const char* what;
		std::vector<Pair> pairs;
		u32 reg; // VF16 (P) or VF17 (Q), lane x
		u32 interpreter, microVu, superVu;
	};
	const Pair div{NOP(), DIV(vf(2), LaneX, vf(3), LaneX)}, rsqrt{NOP(), RSQRT(vf(2), LaneX, vf(4), LaneX)};
	const Pair readQ{ADDq(X, vf(17), vf(0)), NOPL()}, readP{NOP(), MFP(X, vf(16))};
	const Pair esadd{NOP(), ESADD(vf(1))}, esum{NOP(), ESUM(vf(1))};
	const Pair writeVf21{ABS(X, vf(21), vf(2)), NOPL()}, divOfVf21{NOP(), DIV(vf(21), LaneX, vf(3), LaneX)},
		ercprOfVf21{NOP(), ERCPR(vf(21), LaneX)};
	std::vector<Pair> nops[6];
	for (size_t n = 1; n < std::size(nops); ++n)
		nops[n] = std::vector<Pair>(n, Nop());
	auto join = [](std::initializer_list<std::vector<Pair>> parts)
	{
		std::vector<Pair> all;
		for (const std::vector<Pair>& part : parts)
			all.insert(all.end(), part.begin(), part.end());
		return all;
	};
	const Row rows[] = {
		// A divide whose operand an FMAC op is still writing waits for it as any reader does (the DIV runs at 6,
		// the MFP at 12).
		{"DIV of an FMAC result, 5 NOPs", join({{esum}, nops[1], {writeVf21, divOfVf21}, nops[5], {readP}}), 16, Landed,
		 Landed, Landed},
		{"DIV of an FMAC result, 4 NOPs", join({{esum}, nops[1], {writeVf21, divOfVf21}, nops[4], {readP}}), 16, 0, 0,
		 0},
		// An EFU op likewise (ABS at 1, ERCPR at 5): the ADDq two pairs after it runs at 7, when the DIV of 0 lands.
		{"ERCPR of an FMAC result, then a NOP", join({{div, writeVf21, ercprOfVf21}, nops[1], {readQ}}), 17, quotient,
		 quotient, quotient},
		{"ERCPR of an FMAC result, then Q", join({{div, writeVf21, ercprOfVf21, readQ}}), 17, oldQ, oldQ, oldQ},
		// An upper op in a pair whose lower op waits for the EFU: the pair runs at 10, a cycle after the DIV at 3
		// was due, so ADDq reads the quotient.
		{"ADDq beside WAITP, DIV due", join({{esadd}, nops[2], {div}, {{ADDq(X, vf(17), vf(0)), WAITP()}}}), 17,
		 quotient, quotient, quotient},
		{"ADDq beside WAITP, DIV a cycle later", join({{esadd}, nops[3], {div}, {{ADDq(X, vf(17), vf(0)), WAITP()}}}),
		 17, oldQ, oldQ, oldQ},
		// WAITP after ESADD runs at 10, the cycle before P is seen (the EFU's next op could issue there); the run
		// goes on from 11. Seen in the next block, where an ADDq at 13 still reads the old Q of the RSQRT of cycle 1
		// (seen from 14), one at 14 the root. (SuperVU's run once went on from 12 after its analysis had put the
		// WAITP at 10.)
		{"WAITP, then Q in the next block",
		 join({{esadd, rsqrt, {NOP(), WAITP()}, {NOP(), B(2)}, Nop(), Nop(), readQ}}), 17, oldQ, oldQ, oldQ},
		{"WAITP, then Q in the next block a cycle later",
		 join({{esadd, rsqrt, {NOP(), WAITP()}, {NOP(), B(2)}, Nop(), Nop(), Nop(), readQ}}), 17, root, root, root},
		// An EFU op waiting for the ESADD of the block before likewise issues at 10: the ESUM's P (10) is seen
		// from 22, the ESADD's (14) until then; read in the block after the ESUM's.
		{"ESUM after ESADD in the next block, MFP at 22 in the block after",
		 join({{esadd, {NOP(), B(2)}, Nop(), Nop(), esum}, nops[5], nops[4], {{NOP(), B(2)}, Nop(), Nop(), readP}}), 16,
		 Landed, Landed, Landed},
		{"ESUM after ESADD in the next block, MFP at 21 in the block after",
		 join({{esadd, {NOP(), B(2)}, Nop(), Nop(), esum}, nops[4], nops[4], {{NOP(), B(2)}, Nop(), Nop(), readP}}), 16,
		 0x41600000, 0x41600000, 0x41600000},
		// A Q reader that waits for an FMAC result until the cycle at which its divide falls due (the DIV at 0,
		// ABS at 2, the ADDq of VF21 at 6): Q lands at 7 whether or not the reader waited, so ADDq reads the old Q
		// (6 + 0.5); waiting until 7 it reads the quotient (6 + 2), waiting until 5 the old Q.
		{"ADDq waiting for an FMAC result until its DIV is due",
		 join({{div}, nops[1], {writeVf21, {ADDq(X, vf(17), vf(21)), NOPL()}}}), 17, 0x40d00000, 0x40d00000,
		 0x40d00000},
		{"ADDq waiting for an FMAC result until a cycle after",
		 join({{div}, nops[2], {writeVf21, {ADDq(X, vf(17), vf(21)), NOPL()}}}), 17, 0x41000000, 0x41000000,
		 0x41000000},
		{"ADDq waiting for an FMAC result until a cycle before",
		 join({{div, writeVf21, {ADDq(X, vf(17), vf(21)), NOPL()}}}), 17, 0x40d00000, 0x40d00000, 0x40d00000},
		// XGKICK with a divide pending: the interpreter's XGKICK runs every pipeline empty, so the ADDq right
		// after it reads the quotient; the compiled units leave Q to land at 7.
		{"ADDq after XGKICK",
		 join({{div, {NOP(), IADDIU(vi(1), vi(0), KickPacket)}, Nop(), {NOP(), XGKICK(vi(1))}, readQ}}), 17, quotient,
		 oldQ, oldQ},
		{"ADDq after a NOP", join({{div, {NOP(), IADDIU(vi(1), vi(0), KickPacket)}, Nop(), Nop(), readQ}}), 17, oldQ,
		 oldQ, oldQ},
		{"WAITP, then Q a cycle later",
		 join({{esadd}, nops[1], {rsqrt, {NOP(), WAITP()}, {NOP(), B(2)}, Nop(), Nop(), readQ}}), 17, oldQ, oldQ, oldQ},
	};
	for (const Row& row : rows)
	{
		SCOPED_TRACE(row.what);
		Case c;
		c.unit = 1;
		c.data.resize(4);
		c.q = oldQ;
		const u32 vf1[4] = {0x3f800000, 0x40000000, 0x40400000, 0x40800000}; // 1, 2, 3, 4
		const u32 six[4] = {0x40c00000}, three[4] = {0x40400000}, four[4] = {0x40800000};
		std::memcpy(c.vfStart[1], vf1, 16);
		std::memcpy(c.vfStart[2], six, 16);
		std::memcpy(c.vfStart[3], three, 16);
		std::memcpy(c.vfStart[4], four, 16);
		c.body = {row.pairs};
		const size_t at = (row.reg - 1) * 4;
		EXPECT_EQ(Run(c, Engine::Interpreter).words[at], row.interpreter) << "interpreter";
		EXPECT_EQ(Run(c, Engine::MicroVu).words[at], row.microVu) << "microVU";
		EXPECT_EQ(Run(c, Engine::SuperVu).words[at], row.superVu) << "SuperVU";
	}
}
} // namespace
