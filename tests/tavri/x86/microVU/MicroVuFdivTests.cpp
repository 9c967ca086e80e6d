// The divider, the elementary-function unit and XGKICK compiled: Q and P with their instances and latencies, the
// divide flags, the series constants, and GIF path 1 seen through a recorder.

#include "MicroVuRunFixture.h"

#include "Config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vutest;

namespace
{
using mvutest::MicroVuRunTest;
using mvutest::Outcome;

u32 F(float f)
{
	return std::bit_cast<u32>(f);
}
float AsFloat(u32 v)
{
	return std::bit_cast<float>(v);
}

class MicroVuFdivTest : public MicroVuRunTest
{
protected:
	void SetUp() override
	{
		MicroVuRunTest::SetUp();
		vuMxcsr = 0x9FC0; // round to nearest, as the expected values are computed
	}

	// VU1 runs the lowers, then waits for Q and P; VF1 = (a, b, c, d), VF2 = (e, ...).
	Outcome Run(const std::vector<u32>& lowers, const std::function<void()>& setup, bool interpreter = false)
	{
		Program p;
		for (u32 lower : lowers)
			p.pair(NOP(), lower);
		p.pair(NOP(), WAITQ());
		p.pair(NOP(), WAITP());
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return interpreter ? RunInterpreter(1, p, setup) : RunMicroVu(1, p, setup);
	}
	static void Set(u32 r, u32 x, u32 y = 0, u32 z = 0, u32 w = 0)
	{
		const u32 v[4] = {x, y, z, w};
		for (int l = 0; l < 4; ++l)
			VU1.VF[r].UL[l] = v[l];
	}
};

TEST_F(MicroVuFdivTest, DivisionByZeroAndRootsOfNegativeValues)
{
	struct Case
	{
		const char* what;
		u32 lower;
		u32 fs, ft; // VF1.x and VF2.x
		u32 q;
		u32 statusID; // I and D (bits 4, 5) and the sticky IS, DS (10, 11) of the architectural status
	};
	const u32 I = 0x410, D = 0x820;
	const Case cases[] = {
		{"1 / 0", DIV(vf(1), LaneX, vf(2), LaneX), F(1.0f), 0, 0x7f7fffff, D},
		{"-1 / +0", DIV(vf(1), LaneX, vf(2), LaneX), F(-1.0f), 0, 0xff7fffff, D},
		{"1 / -0", DIV(vf(1), LaneX, vf(2), LaneX), F(1.0f), 0x80000000, 0xff7fffff, D},
		{"0 / 0", DIV(vf(1), LaneX, vf(2), LaneX), 0, 0x80000000, 0xff7fffff, I},
		{"6 / 3", DIV(vf(1), LaneX, vf(2), LaneX), F(6.0f), F(3.0f), F(2.0f), 0},
		{"sqrt(-4)", SQRT(vf(2), LaneX), 0, F(-4.0f), F(2.0f), I},
		{"sqrt(-0)", SQRT(vf(2), LaneX), 0, 0x80000000, 0, I},
		{"sqrt(9)", SQRT(vf(2), LaneX), 0, F(9.0f), F(3.0f), 0},
		{"1 / sqrt(-0)", RSQRT(vf(1), LaneX, vf(2), LaneX), F(1.0f), 0x80000000, 0x7f7fffff, D},
		{"-2 / sqrt(-4)", RSQRT(vf(1), LaneX, vf(2), LaneX), F(-2.0f), F(-4.0f), F(-1.0f), I},
		{"0 / sqrt(0)", RSQRT(vf(1), LaneX, vf(2), LaneX), 0x80000000, 0, 0xff7fffff, I},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(NOP(), c.lower);
		p.pair(NOP(), WAITQ());
		for (int i = 0; i < 4; ++i)
			p.pair(NOP(), NOPL());
		p.pair(NOP(), FSAND(vi(1), 0xc30));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		auto setup = [&]
		{
			Set(1, c.fs);
			Set(2, c.ft);
		};
		const Outcome out = RunMicroVu(1, p, setup);
		EXPECT_EQ(out.vi[REG_Q], c.q);
		EXPECT_EQ(out.vi[1], c.statusID);
		// The interpreter takes -0 as not negative, and its RSQRT of a zero root differs (signed 0 for 0/0, the
		// sign of fs XOR ft otherwise): those cases hold for microVU only.
		const bool zeroRoot = (c.ft & 0x7fffffff) == 0;
		const bool sameOnBoth = !(
			zeroRoot && (c.lower == RSQRT(vf(1), LaneX, vf(2), LaneX) || (c.lower == SQRT(vf(2), LaneX) && c.ft != 0)));
		if (sameOnBoth)
		{
			const Outcome want = RunInterpreter(1, p, setup);
			EXPECT_EQ(out.vi[REG_Q], want.vi[REG_Q]);
			EXPECT_EQ(out.vi[1] & 0x30, want.vi[1] & 0x30) << "the interpreter keeps its sticky bits its own way";
		}
	}
}

TEST_F(MicroVuFdivTest, QLandsWhenItsLatencyEndsAndDivisionsAlternateInstances)
{
	// Two DIVs in a row: the second stalls for the first; readers see each result only after it landed.
	Program p;
	p.pair(NOP(), DIV(vf(1), LaneX, vf(2), LaneX)); // 6 / 3
	p.pair(ADDq(X, vf(3), vf(0)), NOPL());          // before it lands: the old Q
	p.pair(NOP(), DIV(vf(1), LaneY, vf(2), LaneY)); // 8 / 2, after a stall
	p.pair(ADDq(X, vf(4), vf(0)), NOPL());          // the first result
	p.pair(NOP(), WAITQ());
	p.pair(ADDq(X, vf(5), vf(0)), NOPL()); // the second
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	auto setup = []
	{
		Set(1, F(6.0f), F(8.0f));
		Set(2, F(3.0f), F(2.0f));
		VU1.VI[REG_Q].UL[0] = F(0.5f);
	};
	const Outcome want = RunInterpreter(1, p, setup);
	const Outcome got = RunMicroVu(1, p, setup);
	EXPECT_EQ(got.vf[3][0], F(0.5f));
	EXPECT_EQ(got.vf[4][0], F(2.0f));
	EXPECT_EQ(got.vf[5][0], F(4.0f));
	for (u32 r : {3u, 4u, 5u})
		EXPECT_EQ(got.vf[r][0], want.vf[r][0]) << "VF" << r;
	EXPECT_EQ(got.vi[REG_Q], F(4.0f));
}

TEST_F(MicroVuFdivTest, TheDivideFlagsReachTheStatusAtTheEndOfAProgramTooWithADivStillPending)
{
	Program p;
	p.end(NOP(), DIV(vf(1), LaneX, vf(2), LaneX)).pair(NOP(), NOPL());
	const Outcome got = RunMicroVu(1, p, [] { Set(1, F(1.0f)); });
	EXPECT_EQ(got.vi[REG_Q], 0x7f7fffffu);
	EXPECT_EQ(got.vi[REG_STATUS_FLAG] & 0x2080000, 0x2080000u) << "D and DS, in the expanded form";
}

TEST_F(MicroVuFdivTest, EfuResults)
{
	struct Case
	{
		const char* what;
		u32 lower;
		u32 p;
	};
	const Case cases[] = {
		{"ESADD", ESADD(vf(1)), F(1 + 4 + 9)},
		{"ERSADD", ERSADD(vf(1)), F(1.0f / 14)},
		{"ELENG", ELENG(vf(3)), F(5.0f)},
		{"ERLENG", ERLENG(vf(3)), F(0.2f)},
		{"ESUM", ESUM(vf(1)), F(10.0f)},
		{"ERCPR", ERCPR(vf(1), LaneY), F(0.5f)},
		{"ESQRT of -9", ESQRT(vf(2), LaneX), F(3.0f)},
		{"ERSQRT", ERSQRT(vf(1), LaneW), F(0.5f)},
		{"ERCPR of 0 has no zero test", ERCPR(vf(0), LaneX), 0x7f800000},
		{"ESIN of 0", ESIN(vf(0), LaneX), 0},
		{"EATAN of 1", EATAN(vf(0), LaneW), 0x3f490fdb},
		{"EEXP of 0", EEXP(vf(0), LaneX), F(1.0f)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const Outcome out = Run({c.lower},
								[]
								{
									Set(1, F(1.0f), F(2.0f), F(3.0f), F(4.0f));
									Set(2, F(-9.0f));
									Set(3, F(3.0f), F(4.0f), 0, F(7.0f));
								});
		EXPECT_EQ(out.vi[REG_P], c.p);
	}
}

TEST_F(MicroVuFdivTest, TheSeriesOpsAgreeWithTheLibraryWithinATolerance)
{
	struct Case
	{
		const char* what;
		u32 lower;
		float in;
		double want;
	};
	const float x = 0.375f, y = 0.625f, z = 1.25f;
	const Case cases[] = {
		{"ESIN", ESIN(vf(1), LaneX), x, std::sin(x)},     {"EATAN", EATAN(vf(1), LaneX), x, std::atan(x)},
		{"EATANxy", EATANxy(vf(1)), x, std::atan2(y, x)}, {"EATANxz", EATANxz(vf(1)), x, std::atan2(z, x)},
		{"EEXP", EEXP(vf(1), LaneX), x, std::exp(-x)},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const Outcome out = Run({c.lower}, [&] { Set(1, F(c.in), F(y), F(z), 0); });
		EXPECT_NEAR(AsFloat(out.vi[REG_P]), c.want, 1e-5);
	}
}

TEST_F(MicroVuFdivTest, PLandsWhenItsLatencyEnds)
{
	Program p;
	p.pair(NOP(), ESUM(vf(1)));
	p.pair(NOP(), MFP(X, vf(3))); // the old P
	for (int i = 0; i < 12; ++i)
		p.pair(NOP(), NOPL());
	p.pair(NOP(), MFP(X, vf(4))); // landed
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	auto setup = []
	{
		Set(1, F(1.0f), F(2.0f), F(3.0f), F(4.0f));
		VU1.VI[REG_P].UL[0] = F(7.0f);
	};
	const Outcome want = RunInterpreter(1, p, setup);
	const Outcome got = RunMicroVu(1, p, setup);
	EXPECT_EQ(got.vf[3][0], F(7.0f));
	EXPECT_EQ(got.vf[4][0], F(10.0f));
	EXPECT_EQ(got.vf[3][0], want.vf[3][0]);
	EXPECT_EQ(got.vf[4][0], want.vf[4][0]);
}

// P changes when the EFU op's latency has run out, and only then: an MFP before that reads the P of the op before,
// however far the new op's own countdown is from the previous one's. Every program first makes P 4.0 (ERCPR of
// 0.25, WAITP) over a start P of 7.0, then issues the op under test and reads P at a distance of d pairs (MFP into
// VF11), and once more after WAITP (VF12); with a block end a B over one pair follows the op, so the read lands in
// the next block.
class MicroVuPTimingTest : public MicroVuFdivTest
{
protected:
	struct Read
	{
		u32 beforeWait, afterWait;
	};

	// `lead` are the pairs between the first op and the op under test (a WAITP settles the first one).
	Read Run(u32 unit, const std::vector<u32>& lead, u32 op, int distance, bool blockEnd, bool interpreter)
	{
		Program p;
		p.pair(NOP(), ERCPR(vf(1), LaneW));
		for (u32 lower : lead)
			p.pair(NOP(), lower);
		p.pair(NOP(), op);
		int ran = 0; // pairs run since the op
		if (blockEnd)
		{
			p.pair(NOP(), B(2)).pair(NOP(), NOPL());
			p.pair(NOP(), MFP(X, vf(13))); // skipped
			ran = 2;
		}
		for (; ran < distance - 1; ++ran)
			p.pair(NOP(), NOPL());
		p.pair(NOP(), MFP(X, vf(11)));
		p.pair(NOP(), WAITP());
		p.pair(NOP(), MFP(X, vf(12)));
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		auto setup = [unit]
		{
			VuRegisterFile& vu = vuRegs[unit];
			const u32 v1[4] = {F(1.0f), F(2.0f), F(3.0f), F(0.25f)}, v2[4] = {F(16.0f), 0, 0, 0};
			std::memcpy(vu.VF[1].UL, v1, 16);
			std::memcpy(vu.VF[2].UL, v2, 16);
			vu.VI[REG_P].UL[0] = F(7.0f);
		};
		const Outcome o = interpreter ? RunInterpreter(unit, p, setup) : RunMicroVu(unit, p, setup);
		EXPECT_EQ(o.vf[13][0], 0u) << "the skipped pair ran";
		return {o.vf[11][0], o.vf[12][0]};
	}
};

TEST_F(MicroVuPTimingTest, MfpReadsThePreviousPUntilTheNewOpsLatencyHasRunOut)
{
	struct Op
	{
		const char* name;
		u32 lower;
		int latency;
		float p;
	};
	const Op ops[] = {
		{"ESADD", ESADD(vf(1)), 11, 14.0f},          {"ESUM", ESUM(vf(1)), 12, 6.25f},
		{"ERCPR", ERCPR(vf(2), LaneX), 12, 0.0625f}, {"ERSQRT", ERSQRT(vf(2), LaneX), 18, 0.25f},
		{"ERLENG", ERLENG(vf(2)), 24, 0.0625f},
	};
	const std::vector<u32> settle = {WAITP(), MFP(X, vf(10))};
	for (u32 unit : {0u, 1u})
		for (const Op& op : ops)
			for (bool blockEnd : {false, true})
				for (int distance : {1, 2, 3, op.latency - 1, op.latency, op.latency + 1})
				{
					if (blockEnd && distance < 3)
						continue;
					SCOPED_TRACE(testing::Message() << "VU" << unit << " " << op.name << ", MFP " << distance
													<< " pairs after it" << (blockEnd ? " in the next block" : ""));
					const Read want{distance < op.latency ? F(4.0f) : F(op.p), F(op.p)};
					const Read interpreted = Run(unit, settle, op.lower, distance, blockEnd, true);
					const Read compiled = Run(unit, settle, op.lower, distance, blockEnd, false);
					EXPECT_EQ(interpreted.beforeWait, want.beforeWait) << "interpreter";
					EXPECT_EQ(compiled.beforeWait, want.beforeWait) << "microVU";
					EXPECT_EQ(compiled.afterWait, want.afterWait) << "microVU after WAITP";
					EXPECT_EQ(interpreted.afterWait, want.afterWait) << "interpreter after WAITP";
				}
}

// An op issued while the one before is still running waits for it: the P it reads first is the earlier op's,
// whether it came right after it, one pair before its result, or as it arrives.
TEST_F(MicroVuPTimingTest, AnOpIssuedWhileTheOneBeforeRunsSeesItsResultFirst)
{
	for (u32 unit : {0u, 1u})
		for (int gap : {0, 9, 10, 11, 12})
			for (int distance : {1, 10, 11})
			{
				SCOPED_TRACE(testing::Message() << "VU" << unit << ", ESADD " << gap + 1 << " pairs after ERCPR, MFP "
												<< distance << " pairs after ESADD");
				const std::vector<u32> lead(static_cast<size_t>(gap), NOPL());
				const Read want{distance < 11 ? F(4.0f) : F(14.0f), F(14.0f)};
				for (bool interpreter : {true, false})
				{
					const Read got = Run(unit, lead, ESADD(vf(1)), distance, false, interpreter);
					EXPECT_EQ(got.beforeWait, want.beforeWait) << (interpreter ? "interpreter" : "microVU");
					EXPECT_EQ(got.afterWait, want.afterWait) << (interpreter ? "interpreter" : "microVU");
				}
			}
}

// ---- XGKICK ------------------------------------------------------------------------------------------------------
class MicroVuXgkickTest : public MicroVuRunTest
{
protected:
	// A PACKED tag with EOP for nloop quadwords of one register at quadword q of VU1 data memory.
	static void Tag(u32 q, u32 nloop)
	{
		u32* mem = reinterpret_cast<u32*>(VU1.dataMem + q * 16);
		mem[0] = nloop | 0x8000;
		mem[1] = 1u << 28;
		mem[2] = mem[3] = 0;
	}
};

TEST_F(MicroVuXgkickTest, KicksReachPathOneOnceEachAndWrapAroundMemory)
{
	struct Case
	{
		const char* what;
		std::vector<std::pair<u32, u32>> pairs;
		std::vector<std::string> gif;
	};
	const Case cases[] = {
		{"one kick", {{NOP(), XGKICK(vi(1))}}, {"kick 32 00008001"}},
		{"two kicks in a row",
		 {{NOP(), XGKICK(vi(1))}, {NOP(), XGKICK(vi(2))}},
		 {"kick 32 00008001", "kick 48 00008002"}},
		{"a kick at 0x3ff wraps", {{NOP(), XGKICK(vi(3))}}, {"append 16 00008003", "kick 48 00000000"}},
		{"XGKICK VI0 sends the packet at 0", {{NOP(), XGKICK(vi(0))}}, {"kick 288 00000000"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		for (const auto& [upper, lower] : c.pairs)
			p.pair(upper, lower);
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		rec.gif.clear();
		RunMicroVu(1, p,
				   []
				   {
					   Tag(0x10, 1);
					   Tag(0x20, 2);
					   Tag(0x3ff, 3);
					   VU1.VI[1].UL[0] = 0x10;
					   VU1.VI[2].UL[0] = 0x20;
					   VU1.VI[3].UL[0] = 0x3ff;
				   });
		EXPECT_EQ(rec.gif, c.gif);
	}
}

TEST_F(MicroVuXgkickTest, AKickIsDueOneCycleLaterOrThreeWithTheGameFix)
{
	for (bool hack : {false, true})
	{
		SCOPED_TRACE(hack);
		EmuConfig.Gamefixes.XgKickHack = hack;
		Program p;
		p.pair(NOP(), XGKICK(vi(1)));
		for (int i = 0; i < 4; ++i)
			p.pair(NOP(), NOPL());
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		rec.gif.clear();
		RunMicroVu(1, p,
				   []
				   {
					   Tag(0x10, 1);
					   VU1.VI[1].UL[0] = 0x10;
				   });
		for (u32 n = 0; n < 5; ++n)
			EXPECT_EQ(microVu1.pairInfo[n].doXgkick, n == (hack ? 3u : 1u) ? 1 : 0) << "pair " << n;
		EXPECT_EQ(rec.gif, std::vector<std::string>{"kick 32 00008001"});
	}
}

TEST_F(MicroVuXgkickTest, APacketThatFillsVuMemorySendsNothing)
{
	Program p;
	p.pair(NOP(), XGKICK(vi(0)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	rec.gif.clear();
	RunMicroVu(1, p,
			   []
			   {
				   for (u32 q = 0; q < 1024; ++q)
				   {
					   Tag(q, 0);
					   reinterpret_cast<u32*>(VU1.dataMem + q * 16)[0] = 0; // no EOP
				   }
			   });
	EXPECT_TRUE(rec.gif.empty());
}

TEST_F(MicroVuXgkickTest, VuZerosXgkickCompilesToNothing)
{
	Program p;
	p.pair(NOP(), XGKICK(vi(1)));
	p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	rec.gif.clear();
	RunMicroVu(0, p, [] { VU0.VI[1].UL[0] = 0x10; });
	EXPECT_TRUE(rec.gif.empty());
	EXPECT_EQ(microVu0.pairInfo[1].doXgkick, 0);
}
} // namespace
