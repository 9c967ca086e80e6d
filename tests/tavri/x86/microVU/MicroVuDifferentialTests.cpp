// microVU held to the VU interpreter on seeded programs: straight-line blocks, counted loops and forward branch
// diamonds of FMAC, integer, move, load and store, flag, divider, EFU, random-unit, XITOP and XGKICK pairs on exact
// operands, on both units; every microVU run is made twice, with the host's SSE4.1 forms and without them. A
// mismatch is shrunk to the fewest steps that still show it and reported with its seed, the pairs' names and the
// fields that differ.

#include "MicroVuRunFixture.h"
#include "VuDifferentialCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace vutest;

namespace
{
using namespace vudiff;

// What is compared: VF1-VF20, ACC, VI1-VI15 (16 bits), I and R, the unit's data memory, VU1's registers for the
// window set, the path-1 bytes, the running bits, VIF STAT bit 2 and where the program ended.
struct Result
{
	u32 vf[21][4] = {};
	u32 acc[4] = {};
	u32 vi[16] = {};
	u32 i = 0, r = 0;
	std::vector<u32> data;
	u32 vu1Vf[32][4] = {};
	u32 vu1Vi[16] = {};
	std::vector<u8> path1;
	u32 running = 0, vifWait = 0;
	u32 tpc = 0;
};

std::vector<std::string> Differences(const Result& want, const Result& got, const char* engine)
{
	static const char lanes[] = "xyzw";
	std::vector<std::string> out;
	auto add = [&](const std::string& field, u32 w, u32 g)
	{
		if (w == g)
			return;
		std::ostringstream line;
		line << field << ": interpreter " << std::hex << w << ", " << engine << " " << g;
		out.push_back(line.str());
	};
	for (u32 n = 1; n < 21; ++n)
		for (int l = 0; l < 4; ++l)
			add("VF" + std::to_string(n) + "." + lanes[l], want.vf[n][l], got.vf[n][l]);
	for (int l = 0; l < 4; ++l)
		add(std::string("ACC.") + lanes[l], want.acc[l], got.acc[l]);
	for (u32 n = 1; n < 16; ++n)
		add("VI" + std::to_string(n), want.vi[n], got.vi[n]);
	add("I", want.i, got.i);
	add("R", want.r, got.r);
	for (size_t w = 0; w < want.data.size(); ++w)
		add("data word " + std::to_string(w), want.data[w], got.data[w]);
	for (u32 n = 0; n < 32; ++n)
		for (int l = 0; l < 4; ++l)
			add("VU1 VF" + std::to_string(n) + "." + lanes[l], want.vu1Vf[n][l], got.vu1Vf[n][l]);
	for (u32 n = 0; n < 16; ++n)
		add("VU1 VI" + std::to_string(n), want.vu1Vi[n], got.vu1Vi[n]);
	if (want.path1 != got.path1)
		out.push_back("path 1: interpreter " + std::to_string(want.path1.size()) + " bytes, " + engine + " " +
					  std::to_string(got.path1.size()) + " bytes" +
					  (want.path1.size() == got.path1.size() ? " (different)" : ""));
	add("running bits", want.running, got.running);
	add("VIF STAT bit 2", want.vifWait, got.vifWait);
	add("TPC", want.tpc, got.tpc);
	return out;
}

class MicroVuDifferentialTest : public mvutest::MicroVuRunTest, public testing::WithParamInterface<u32>
{
protected:
	void SetUp() override
	{
		MicroVuRunTest::SetUp();
		vuMxcsr = 0x9FC0;
	}

	Result RunCase(const Case& c, bool interpreter)
	{
		const Program p = c.Build();
		rec.path1.clear();
		rec.vifItop[1] = c.itop;
		const mvutest::Outcome o =
			interpreter ? RunInterpreter(c.unit, p, [&] { c.Setup(); }) : RunMicroVu(c.unit, p, [&] { c.Setup(); });
		Result r;
		for (u32 n = 1; n < 21; ++n)
			std::memcpy(r.vf[n], o.vf[n], 16);
		for (u32 n = 1; n < 16; ++n)
			r.vi[n] = o.vi[n] & 0xffff;
		std::memcpy(r.acc, o.acc, 16);
		r.i = o.vi[REG_I];
		r.r = o.vi[REG_R];
		const u32* mem = reinterpret_cast<const u32*>(vuRegs[c.unit].dataMem);
		r.data.assign(mem, mem + (c.unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4);
		if (c.window)
		{
			for (u32 n = 0; n < 32; ++n)
				std::memcpy(r.vu1Vf[n], VU1.VF[n].UL, 16);
			for (u32 n = 0; n < 16; ++n)
				r.vu1Vi[n] = VU1.VI[n].UL[0];
		}
		r.path1 = rec.path1;
		r.running = VU0.VI[REG_VPU_STAT].UL[0] & 0x101;
		r.vifWait = rec.vifStat[c.unit] & 4;
		r.tpc = o.tpc;
		if (!interpreter && corrupt)
			corrupt(r);
		return r;
	}

	// The differences of microVU from the interpreter, with the host's SSE4.1 forms (where it has them) and
	// without them.
	std::vector<std::string> Compare(const Case& c)
	{
		const Result want = RunCase(c, true);
		std::vector<std::string> out;
		for (bool on : {true, false})
		{
			if (on && !sse41.HostHas())
				continue;
			sse41.Set(on);
			for (const std::string& line :
				 Differences(want, RunCase(c, false), on ? "microVU" : "microVU without SSE4.1"))
				out.push_back(line);
		}
		sse41.Set(true);
		return out;
	}

	Case Shrink(const Case& c)
	{
		return ShrinkCase(c, [this](const Case& smaller) { return !Compare(smaller).empty(); });
	}

	std::string Report(const Case& c, int program)
	{
		const Case small = Shrink(c);
		std::ostringstream report;
		report << "seed " << std::hex << c.seed << std::dec << " program " << program << " on VU" << c.unit
			   << (c.window ? " (window)" : "") << ", " << PairCount(small) << " pairs"
			   << (small.rounds ? " in a loop" : "") << ": " << Names(small) << "\n";
		for (const std::string& line : Compare(small))
			report << "  " << line << "\n";
		return report.str();
	}

	// Runs `count` programs per unit from the seed (with `qTiming` divides read at chosen distances, with
	// `apartTiming` a divide or two writes of a register placed while P is pending); returns the report of the first
	// mismatch, shrunk.
	std::string RunSeeds(u32 seed, int count, bool efuTiming = true, bool qTiming = false, bool apartTiming = false)
	{
		CaseMaker maker(seed, false, efuTiming, apartTiming, qTiming);
		for (int n = 0; n < count; ++n)
			for (u32 unit : {0u, 1u})
			{
				const Case c = maker.Make(unit);
				if (!Compare(c).empty())
					return Report(c, n);
			}
		return {};
	}

	// The same for VU0 programs whose loads and stores reach VU1's registers.
	std::string RunWindowSeeds(u32 seed, int count)
	{
		CaseMaker maker(seed);
		for (int n = 0; n < count; ++n)
		{
			const Case c = maker.Make(0, true);
			if (!Compare(c).empty())
				return Report(c, n);
		}
		return {};
	}

	void (*corrupt)(Result&) = nullptr;
	mvutest::HostSse41Guard sse41;
};

// 10,000 programs per unit, in four seeds that run as tests of their own.
constexpr u32 Seeds[] = {0x7a5e0001, 0x7a5e0003, 0x7a5e0004, 0x7a5e0005};
constexpr int ProgramsPerSeed = 2500;

TEST_P(MicroVuDifferentialTest, SeededProgramsAgreeWithTheInterpreter)
{
	EXPECT_EQ(RunSeeds(GetParam(), ProgramsPerSeed), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, MicroVuDifferentialTest, testing::ValuesIn(Seeds),
						 [](const testing::TestParamInfo<u32>& p) { return "Seed" + std::to_string(p.index); });

using MicroVuDifferential = MicroVuDifferentialTest;

TEST_F(MicroVuDifferential, Vu0WindowProgramsAgreeWithVu1sRegistersCompared)
{
	EXPECT_EQ(RunWindowSeeds(0x7a5e0100, 1000), "");
}

// Divides whose Q is read before, at and after it lands (in the next block too), or left pending into branches,
// loop ends and the next divide.
TEST_F(MicroVuDifferential, QReadAtChosenDistancesFromItsDivideAgreesWithTheInterpreter)
{
	for (u32 seed : {0x7a5e0200u, 0x7a5e0201u})
		EXPECT_EQ(RunSeeds(seed, 1500, true, true), "");
}

// A divide and its WAITQ, or a reader with two writes of its register under way, placed where P lands a cycle either
// way: microVU and the interpreter wait for the divide's whole latency and for the newer write.
TEST_F(MicroVuDifferential, TimingFormsWhilePIsPendingAgreeWithTheInterpreter)
{
	for (u32 seed : {0x7a5e0300u, 0x7a5e0301u})
		EXPECT_EQ(RunSeeds(seed, 1000, true, false, true), "");
}

// Seeds that once showed a mismatch, run up to the program that showed it, kept after the fix: they hold even when
// the main seeds change (drawn as the corpus was then, with every EFU op waited for).
TEST_F(MicroVuDifferential, RegressionSeedsAgree)
{
	struct Regression
	{
		u32 seed;
		int programs;
	};
	// A status write two or three pairs before a block's branch never reached a status or MAC read in the next
	// block (straight line and loop).
	static constexpr Regression regressions[] = {
		{0x7a5e0001, 89},
		{0x7a5e0004, 14},
		{0x7a5e0005, 430},
	};
	for (const Regression& r : regressions)
		EXPECT_EQ(RunSeeds(r.seed, r.programs, false), "");
}

TEST_F(MicroVuDifferential, AMismatchIsReportedWithItsSeedPairsAndFieldAndShrinks)
{
	corrupt = [](Result& r) { r.vf[5][1] ^= 0x100; };
	const std::string report = RunSeeds(0x7a5e0002, 5);
	EXPECT_NE(report.find("seed 7a5e0002 program 0 on VU0, 0 pairs"), std::string::npos) << report;
	EXPECT_NE(report.find("VF5.y: interpreter"), std::string::npos) << report;
}

TEST_F(MicroVuDifferential, TheReportNamesThePairs)
{
	Case c;
	c.unit = 1;
	c.body = {{{ADDx(XYZW, vf(9), vf(1), vf(2)), IADD(vi(1), vi(2), vi(3))}, {NOP(), NOPL()}},
			  {{MULi(XYZW, vf(9), vf(1)) | BitI, 0x3f800000}}};
	EXPECT_EQ(Names(c), "ADDx.xyzw / IADD; NOP / NOP.; MULi.xyzw / I=1.000; ");
}

// Each field the comparer holds is reported under its name.
TEST_F(MicroVuDifferential, EveryComparedFieldIsReported)
{
	struct Field
	{
		const char* name;
		void (*change)(Result&);
	};
	static const Field fields[] = {
		{"VF20.w", [](Result& r) { r.vf[20][3] ^= 1; }},
		{"ACC.x", [](Result& r) { r.acc[0] ^= 1; }},
		{"VI15", [](Result& r) { r.vi[15] ^= 1; }},
		{"I:", [](Result& r) { r.i ^= 1; }},
		{"R:", [](Result& r) { r.r ^= 1; }},
		{"data word 3", [](Result& r) { r.data[3] ^= 1; }},
		{"VU1 VF31.z", [](Result& r) { r.vu1Vf[31][2] ^= 1; }},
		{"VU1 VI7", [](Result& r) { r.vu1Vi[7] ^= 1; }},
		{"path 1: interpreter 0 bytes, microVU 1 bytes", [](Result& r) { r.path1.push_back(0); }},
		{"running bits", [](Result& r) { r.running ^= 0x100; }},
		{"VIF STAT bit 2", [](Result& r) { r.vifWait ^= 4; }},
		{"TPC", [](Result& r) { r.tpc ^= 8; }},
	};
	for (const Field& f : fields)
	{
		Result want;
		want.data.resize(4);
		Result got = want;
		f.change(got);
		const std::vector<std::string> d = Differences(want, got, "microVU");
		ASSERT_EQ(d.size(), 1u) << f.name;
		EXPECT_NE(d[0].find(f.name), std::string::npos) << d[0];
	}
}
// The status a block's last FMAC wrote reaches a read after the block's branch however many pairs lie between the
// write and the branch (the walk that marks the writes a successor reads once stopped after four pairs).
TEST_F(MicroVuDifferential, AStatusWriteBeforeABranchReachesAReadAfterIt)
{
	for (u32 gap = 0; gap < 5; ++gap)
	{
		Case c;
		c.unit = 1;
		for (u32& l : c.vfStart[1])
			l = 0x3f800000;
		c.data.resize(4);
		Step s{{SUB(XYZW, vf(9), vf(0), vf(1)), NOPL()}}; // (-1, -1, -1, 0): S and Z
		s.insert(s.end(), gap, Pair{NOP(), NOPL()});
		s.push_back({NOP(), IBEQ(vi(0), vi(0), 2)});
		s.insert(s.end(), 2, Pair{NOP(), NOPL()});
		s.push_back({ABS(XYZW, vf(10), vf(1)), NOPL()});
		s.insert(s.end(), 4, Pair{NOP(), NOPL()});
		s.push_back({NOP(), FSAND(vi(2), 3)});
		c.body = {s};
		EXPECT_EQ(RunCase(c, false).vi[2], 3u) << gap << " pairs between the write and the branch";
		EXPECT_EQ(Compare(c), std::vector<std::string>{}) << gap;
	}
}
// A pair whose upper op waits for an FMAC result and whose lower op reads the status flag sees the flags of the ops
// four or more cycles before the cycle it runs at, as a pair that did not wait would: the SUB's S and Z (3) when the
// SUB came before the ABS the reader waits for (SUB at 0, the pair at 5), not when it came after (SUB at 1, the pair
// at 4).
TEST_F(MicroVuDifferential, AStatusReadInAPairThatWaitedSeesTheFlagsByTheirLatency)
{
	struct Row
	{
		const char* what;
		bool subFirst;
		u32 status;
	};
	static const Row rows[] = {
		{"SUB, then the ABS waited for", true, 3},
		{"the ABS waited for, then SUB", false, 0},
	};
	for (const Row& row : rows)
	{
		SCOPED_TRACE(row.what);
		Case c;
		c.unit = 1;
		for (u32& l : c.vfStart[1])
			l = 0x3f800000;
		c.data.resize(4);
		const Pair sub{SUB(XYZW, vf(9), vf(0), vf(1)), NOPL()}; // (-1, -1, -1, 0): S and Z
		const Pair abs{ABS(X, vf(10), vf(1)), NOPL()};
		Step s = row.subFirst ? Step{sub, abs} : Step{abs, sub};
		s.push_back({ABS(X, vf(11), vf(10)), FSAND(vi(2), 3)});
		c.body = {s};
		EXPECT_EQ(RunCase(c, true).vi[2], row.status) << "interpreter";
		EXPECT_EQ(RunCase(c, false).vi[2], row.status) << "microVU";
		EXPECT_EQ(Compare(c), std::vector<std::string>{});
	}
}

// The outer products compute lanes x, y and z only: the interpreter keeps lane w's MAC bits from the op before,
// microVU clears them. Pinned on each engine, never compared.
TEST_F(MicroVuDifferential, TheOuterProductsKeepLaneWsMacBitsOnlyOnTheInterpreter)
{
	for (const u32 outer : {OPMULA(vf(1), vf(1)), OPMSUB(vf(10), vf(1), vf(1))})
	{
		Case c;
		c.unit = 1;
		for (u32& l : c.vfStart[1])
			l = 0x3f800000;
		c.data.resize(4);
		Step s{{SUB(XYZW, vf(9), vf(0), vf(1)), NOPL()}, {outer, NOPL()}}; // w: 1 - 1 = 0, MAC Z of lane w
		s.insert(s.end(), 4, Pair{NOP(), NOPL()});
		s.push_back({NOP(), IADDIU(vi(3), vi(0), 0xff)});
		s.push_back({NOP(), FMAND(vi(2), vi(3))});
		c.body = {s};
		EXPECT_EQ(RunCase(c, true).vi[2] & 0x11, 0x01u) << "interpreter: lane w's Z kept";
		EXPECT_EQ(RunCase(c, false).vi[2] & 0x11, 0x00u) << "microVU: lane w's bits clear";
	}
}
} // namespace
