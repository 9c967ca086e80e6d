// SuperVU's divider and EFU, and the times at which their results reach Q and P: DIV, SQRT and RSQRT with their
// status bits (pinned) and against the interpreter; the SSE EFU ops against the interpreter under both SSE4.1
// paths; the x87 ones against libm within a tolerance, with the x87 stack left empty; Q read before and after the
// divider's latency, in its own block and in the next one, written straight into Q when nothing reads it early,
// WAITQ's wait, and P read through MFP before and after the EFU's latency.

#include "SuperVuCompare.h"

#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuOps.h"

#include "ConsoleCapture.h"
#include "HostSse41Guard.h"

#include "Config.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include <bit>
#include <cmath>

namespace
{
using namespace vutest;
using svutest::Snapshot;

u32 Bits(float f)
{
	return std::bit_cast<u32>(f);
}
float Float(u32 bits)
{
	return std::bit_cast<float>(bits);
}

// VF1 (6, 3, 16, 0.25), VF2 (0, -0, 4, -4), VF3 (1, 2, 3, 4), VF4 (-1, 9, 0.5, 2), VF5 (0.6, 0.8, -0.3, 0.9).
void Operands(VuRegisterFile& vu)
{
	const float values[5][4] = {
		{6, 3, 16, 0.25f}, {0, -0.0f, 4, -4}, {1, 2, 3, 4}, {-1, 9, 0.5f, 2}, {0.6f, 0.8f, -0.3f, 0.9f}};
	for (u32 r = 0; r < 5; ++r)
		for (u32 l = 0; l < 4; ++l)
			vu.VF[r + 1].UL[l] = Bits(values[r][l]);
}

class SuperVuDivEfuTest : public svutest::SuperVuCompareTest
{
protected:
	void SetUp() override
	{
		SuperVuCompareTest::SetUp();
		m_savedMxcsr = vuMxcsr;
		vuMxcsr = 0x9FC0;
		EmuConfig.Cpu.Recompiler.vuOverflow = false;
		EmuConfig.Cpu.Recompiler.vuExtraOverflow = false;
		EmuConfig.Cpu.Recompiler.vuSignOverflow = false;
		extra = [this](VuRegisterFile& vu)
		{
			Operands(vu);
			vu.VI[REG_STATUS_FLAG].UL[0] = status;
		};
	}
	void TearDown() override
	{
		vuMxcsr = m_savedMxcsr;
		SuperVuCompareTest::TearDown();
	}

	static Program Lines(std::initializer_list<std::pair<u32, u32>> pairs)
	{
		Program p;
		for (const auto& [upper, lower] : pairs)
			p.pair(upper, lower);
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return p;
	}
	static std::pair<u32, u32> L(u32 lower) { return {NOP(), lower}; }

	u32 status = 0x033; // I, D, S and Z set before the run
	u32 m_savedMxcsr = 0;
};

// ---- the divider --------------------------------------------------------------------------------------------
TEST_F(SuperVuDivEfuTest, DividerResultsAndStatusBits)
{
	struct Case
	{
		const char* name;
		u32 op;
		u32 q;
		u32 status; // from 0x033
	};
	const Case cases[] = {
		{"DIV 6 / 3", DIV(vf(1), LaneX, vf(1), LaneY), Bits(2), 0x003},
		{"DIV 1 / 0", DIV(vf(3), LaneX, vf(2), LaneX), 0x7f7fffff, 0x823},
		{"DIV -1 / 0", DIV(vf(4), LaneX, vf(2), LaneX), 0xff7fffff, 0x823},
		{"DIV 1 / -0", DIV(vf(3), LaneX, vf(2), LaneY), 0xff7fffff, 0x823},
		{"DIV 0 / 0", DIV(vf(2), LaneX, vf(2), LaneX), 0x7f7fffff, 0x413},
		{"DIV -0 / 0", DIV(vf(2), LaneY, vf(2), LaneX), 0xff7fffff, 0x413},
		{"DIV of one register's lanes 16 / 0.25", DIV(vf(1), LaneZ, vf(1), LaneW), Bits(64), 0x003},
		{"SQRT 4", SQRT(vf(2), LaneZ), Bits(2), 0x003},
		{"SQRT -4", SQRT(vf(2), LaneW), Bits(2), 0x413},
		{"SQRT -0: the sign bit", SQRT(vf(2), LaneY), 0, 0x413},
		{"RSQRT 6 / sqrt 16", RSQRT(vf(1), LaneX, vf(1), LaneZ), Bits(1.5f), 0x003},
		{"RSQRT 1 / sqrt -4", RSQRT(vf(3), LaneX, vf(2), LaneW), Bits(0.5f), 0x413},
		{"RSQRT 1 / 0", RSQRT(vf(3), LaneX, vf(2), LaneX), 0x7f7fffff, 0x823},
		{"RSQRT -1 / -0: the dividend's sign; I for the sign bit, D for the zero", RSQRT(vf(4), LaneX, vf(2), LaneY),
		 0xff7fffff, 0xc33},
		{"RSQRT -1 / 0", RSQRT(vf(4), LaneX, vf(2), LaneX), 0xff7fffff, 0x823},
		{"RSQRT 0 / 0", RSQRT(vf(2), LaneX, vf(2), LaneX), 0x7f7fffff, 0x413},
	};
	for (u32 unit : {0u, 1u})
		for (const Case& c : cases)
			for (bool wait : {true, false}) // straight into Q, or still pending when the program ends
			{
				const Program p = wait ? Lines({L(c.op), L(WAITQ())}) : Lines({L(c.op)});
				bool compiled = false;
				const Snapshot s = Compiled(unit, p, &compiled);
				EXPECT_TRUE(compiled) << c.name;
				EXPECT_EQ(s.q, c.q) << c.name << " on VU" << unit << (wait ? " with WAITQ" : "");
				EXPECT_EQ(vuRegs[unit].VI[REG_STATUS_FLAG].UL[0], c.status) << c.name;
			}
	// The interpreter agrees wherever the divisor is not zero (and the root's operand not negative).
	for (u32 unit : {0u, 1u})
		for (const Case& c : {cases[0], cases[6], cases[7], cases[10]})
			ExpectSame(unit, Lines({L(c.op), L(WAITQ())}), c.name);
}

// Q becomes visible 7 cycles after DIV: a read 3 pairs later sees the old Q, one 7 pairs later the new one. The
// reads are a stand-in upper op that records the Q it is given.
u32 s_seen[8];
u32 s_seenCount = 0;
void RecordQ(VuRegisterFile&, u32)
{
	using namespace x86Emitter;
	EmitMovRegMem(eax, ptr32[superVuViAddress(1, REG_Q)]);
	EmitMovMemReg(ptr32[&s_seen[s_seenCount++ & 7]], eax);
}

class SuperVuQTimingTest : public SuperVuDivEfuTest
{
protected:
	void SetUp() override
	{
		SuperVuDivEfuTest::SetUp();
		m_index = ADDq(X, vf(0), vf(0)) & 0x3f;
		m_saved = superVuUpperTable[m_index];
		superVuUpperTable[m_index] = &RecordQ;
		s_seenCount = 0;
		std::fill(std::begin(s_seen), std::end(s_seen), 0u);
	}
	void TearDown() override
	{
		superVuUpperTable[m_index] = m_saved;
		SuperVuDivEfuTest::TearDown();
	}
	static std::pair<u32, u32> ReadQ() { return {ADDq(X, vf(0), vf(0)), NOPL()}; }

	u32 m_index = 0;
	SuperVuOp m_saved = nullptr;
};

constexpr u32 OldQ = 0x3f000000; // 0.5, Q before the run

TEST_F(SuperVuQTimingTest, AReadSeesTheOldQUntilTheDividerIsDone)
{
	const auto nop = L(NOPL());
	const Program p =
		Lines({L(DIV(vf(1), LaneX, vf(1), LaneY)), nop, nop, ReadQ(), nop, nop, ReadQ(), ReadQ(), nop, ReadQ()});
	bool compiled = false;
	const Snapshot s = Compiled(1, p, &compiled);
	EXPECT_TRUE(compiled);
	ASSERT_EQ(s_seenCount, 4u);
	EXPECT_EQ(s_seen[0], OldQ) << "3 cycles after DIV";
	EXPECT_EQ(s_seen[1], OldQ) << "6 cycles after DIV";
	EXPECT_EQ(s_seen[2], Bits(2)) << "7 cycles after DIV";
	EXPECT_EQ(s_seen[3], Bits(2));
	EXPECT_EQ(s.q, Bits(2));
	EXPECT_EQ(static_cast<u32>(superVuPendingQ), 0x80000000u) << "pending (read before it was due), then consumed";

	// A second divide commits the first one's result, which nothing read after it was due, before its own.
	s_seenCount = 0;
	const Program two =
		Lines({L(DIV(vf(1), LaneX, vf(1), LaneY)), nop, ReadQ(), nop, nop, nop, nop, nop, nop,
			   L(DIV(vf(1), LaneZ, vf(1), LaneW)), nop, ReadQ(), nop, nop, nop, nop, nop, nop, ReadQ()});
	Compiled(1, two, &compiled);
	ASSERT_EQ(s_seenCount, 3u);
	EXPECT_EQ(s_seen[0], OldQ);
	EXPECT_EQ(s_seen[1], Bits(2)) << "the first divide's result, while the second one runs";
	EXPECT_EQ(s_seen[2], Bits(64));
}

TEST_F(SuperVuQTimingTest, ABlockAfterTheDividesBlockTestsTheTimeWhenItRuns)
{
	const auto nop = L(NOPL());
	// The divide's block ends after the branch's delay slot (3 cycles); Q is due 4 cycles into the next block.
	const Program p =
		Lines({L(DIV(vf(1), LaneX, vf(1), LaneY)), L(B(1)), nop, ReadQ(), nop, nop, ReadQ(), nop, nop, nop, ReadQ()});
	bool compiled = false;
	Compiled(1, p, &compiled);
	EXPECT_TRUE(compiled);
	ASSERT_EQ(s_seenCount, 3u);
	EXPECT_EQ(s_seen[0], OldQ) << "first thing in the next block";
	EXPECT_EQ(s_seen[1], OldQ) << "3 cycles into it";
	EXPECT_EQ(s_seen[2], Bits(2)) << "7 cycles into it";
}

TEST_F(SuperVuQTimingTest, AResultNothingReadsEarlyGoesStraightIntoQ)
{
	const auto nop = L(NOPL());
	for (const Program& p :
		 {Lines({L(DIV(vf(1), LaneX, vf(1), LaneY)), nop, nop, nop, nop, nop, nop, nop, nop, ReadQ()}),
		  Lines({L(DIV(vf(1), LaneX, vf(1), LaneY)), L(WAITQ()), ReadQ()})})
	{
		s_seenCount = 0;
		bool compiled = false;
		const Snapshot s = Compiled(1, p, &compiled);
		EXPECT_TRUE(compiled);
		EXPECT_EQ(static_cast<u32>(superVuPendingQ), 0x80000001u);
		ASSERT_EQ(s_seenCount, 1u);
		EXPECT_EQ(s_seen[0], Bits(2));
		EXPECT_EQ(s.q, Bits(2));
	}
}

// WAITQ lets the run's cycles move on to the time Q is due, in the divide's block and in the next one.
TEST_F(SuperVuQTimingTest, WaitqWaitsForTheDivider)
{
	const auto nop = L(NOPL());
	// Each run starts from a cleared unit: its cycle count is the run's.
	auto cycles = [&](const Program& p)
	{
		Compiled(1, p, nullptr);
		return vuRegs[1].cycle;
	};
	const u32 div = DIV(vf(1), LaneX, vf(1), LaneY);
	const u32 plain = cycles(Lines({L(div), nop, ReadQ()}));
	const u32 waited = cycles(Lines({L(div), L(WAITQ()), ReadQ()}));
	EXPECT_EQ(waited, plain + 6) << "WAITQ one cycle after DIV waits 6 more";
	EXPECT_EQ(s_seen[(s_seenCount - 1) & 7], Bits(2));

	const u32 plainNext = cycles(Lines({L(div), L(B(1)), nop, nop, ReadQ()}));
	const u32 waitedNext = cycles(Lines({L(div), L(B(1)), nop, L(WAITQ()), ReadQ()}));
	EXPECT_EQ(waitedNext, plainNext + 4) << "WAITQ first thing in the next block (3 cycles after DIV's block)";
	EXPECT_EQ(s_seen[(s_seenCount - 1) & 7], Bits(2));

	// The block of WAITQ is analysed from the branch's taken side, without the divide; the run comes from the
	// other side, through the divide, and WAITQ waits for it when it runs.
	const u32 plainJoin = cycles(Lines({L(IBEQ(vi(1), vi(0), 2)), nop, L(div), nop, ReadQ()}));
	const u32 waitedJoin = cycles(Lines({L(IBEQ(vi(1), vi(0), 2)), nop, L(div), L(WAITQ()), ReadQ()}));
	EXPECT_EQ(waitedJoin, plainJoin + 6) << "WAITQ right after DIV's block";
	EXPECT_EQ(s_seen[(s_seenCount - 1) & 7], Bits(2));
}

// ---- the EFU --------------------------------------------------------------------------------------------------
// P becomes visible after the EFU's latency: MFP sees the old P before it, the new one after; a read without
// WAITP keeps P possibly pending, so a later read still copies it.
TEST_F(SuperVuDivEfuTest, MfpSeesTheOldPUntilTheEfuIsDone)
{
	const auto nop = L(NOPL());
	std::vector<std::pair<u32, u32>> pairs = {L(ESADD(vf(3))), nop, L(MFP(X, vf(10)))};
	for (int n = 0; n < 12; ++n)
		pairs.push_back(nop);
	pairs.push_back(L(MFP(X, vf(11))));
	pairs.push_back(L(MFP(X, vf(12))));
	Program p;
	for (const auto& [upper, lower] : pairs)
		p.pair(upper, lower);
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	bool compiled = false;
	const Snapshot s = Compiled(1, p, &compiled);
	EXPECT_TRUE(compiled);
	EXPECT_EQ(s.vf[40], 0x3e800000u) << "MFP 2 cycles after ESADD: the old P";
	EXPECT_EQ(s.vf[44], Bits(14)) << "MFP 14 cycles after ESADD";
	EXPECT_EQ(s.vf[48], Bits(14));
	EXPECT_EQ(s.p, Bits(14));
	ExpectSame(1, p, "MFP before and after the EFU's latency");

	// In the next block the time is tested when the code runs, and a read that came too early leaves P pending
	// for the next read.
	Program next;
	next.pair(NOP(), ESADD(vf(3))).pair(NOP(), B(1)).pair(NOP(), NOPL()).pair(NOP(), MFP(X, vf(10)));
	for (int n = 0; n < 12; ++n)
		next.pair(NOP(), NOPL());
	next.pair(NOP(), MFP(X, vf(11)));
	next.end(NOP(), NOPL()).pair(NOP(), NOPL());
	const Snapshot n = Compiled(1, next, &compiled);
	EXPECT_TRUE(compiled);
	EXPECT_EQ(n.vf[40], 0x3e800000u) << "MFP first thing in the next block: the old P";
	EXPECT_EQ(n.vf[44], Bits(14)) << "MFP 12 cycles later";
	ExpectSame(1, next, "MFP in the next block");
}

TEST_F(SuperVuDivEfuTest, SseEfuOpsGiveTheInterpretersP)
{
	struct Case
	{
		const char* name;
		u32 op;
		float p;
	};
	const Case cases[] = {
		{"ESADD (1, 2, 3)", ESADD(vf(3)), 14},
		{"ERSADD (6, 3, 16)", ERSADD(vf(1)), 1.0f / 301},
		{"ELENG (0, -0, 4)", ELENG(vf(2)), 4},
		{"ERLENG (0, -0, 4)", ERLENG(vf(2)), 0.25f},
		{"ESUM (1, 2, 3, 4)", ESUM(vf(3)), 10},
		{"ERCPR 0.25", ERCPR(vf(1), LaneW), 4},
		{"ESQRT 16", ESQRT(vf(1), LaneZ), 4},
		{"ERSQRT 16", ERSQRT(vf(1), LaneZ), 0.25f},
		{"ESQRT -4: of the absolute value", ESQRT(vf(2), LaneW), 2},
	};
	HostSse41Guard sse41;
	for (const Case& c : cases)
		for (bool on : {true, false})
		{
			if (on && !sse41.HostHas())
				continue;
			sse41.Set(on);
			const Program p = Lines({L(c.op), L(WAITP()), L(MFP(XYZW, vf(10)))});
			bool compiled = false;
			const Snapshot s = Compiled(1, p, &compiled);
			EXPECT_TRUE(compiled) << c.name;
			EXPECT_EQ(s.p, Bits(c.p)) << c.name << (on ? "" : " without SSE4.1");
			EXPECT_EQ(s.vf[40], Bits(c.p)) << c.name;
			if (c.op != ESQRT(vf(2), LaneW)) // the interpreter gives back a negative operand
				ExpectSame(1, p, c.name);
		}
}

// SuperVU's ESUM adds as two horizontal adds do, (x + y) + (z + w); the interpreter adds ((y + x) + z) + w.
TEST_F(SuperVuDivEfuTest, EsumAddsThePairsFirst)
{
	extra = [](VuRegisterFile& vu)
	{
		const float lanes[4] = {1, 16777216, -16777216, 1};
		for (u32 l = 0; l < 4; ++l)
			vu.VF[6].UL[l] = Bits(lanes[l]);
	};
	HostSse41Guard saved; // restores the host's flags
	const u32 flags = HostCpu.Flags1;
	const Program p = Lines({L(ESUM(vf(6))), L(WAITP())});
	for (bool sse3 : {true, false})
	{
		HostCpu.Flags1 = sse3 ? flags : (flags & ~CpuFlags1::SSE3);
		EXPECT_EQ(Compiled(1, p).p, Bits(1)) << "(1 + 2^24) + (-2^24 + 1)" << (sse3 ? "" : " without SSE3");
	}
	HostCpu.Flags1 = flags;
	EXPECT_EQ(Interpreted(1, p).p, Bits(2));
}

TEST_F(SuperVuDivEfuTest, X87EfuOpsFollowLibmAndLeaveTheStackEmpty)
{
	struct Case
	{
		const char* name;
		u32 op;
		double p;
	};
	const double x = 0.6f, y = 0.8f, z = -0.3f, w = 0.9f;
	const Case cases[] = {
		{"ESIN 0.6", ESIN(vf(5), LaneX), std::sin(x)},
		{"ESIN -0.3", ESIN(vf(5), LaneZ), std::sin(z)},
		{"EATAN 0.9", EATAN(vf(5), LaneW), std::atan(w)},
		{"EATAN -0.3", EATAN(vf(5), LaneZ), std::atan(z)},
		{"EATANxy", EATANxy(vf(5)), std::atan2(y, x)},
		{"EATANxz", EATANxz(vf(5)), std::atan2(z, x)},
		{"EATANxy of (-1, 9)", EATANxy(vf(4)), std::atan2(9.0, -1.0)},
		{"EEXP 0.6", EEXP(vf(5), LaneX), std::exp(-x)},
		{"EEXP -0.3", EEXP(vf(5), LaneZ), std::exp(-z)},
		{"EEXP 9", EEXP(vf(4), LaneY), std::exp(-9.0)},
		{"EEXP -1", EEXP(vf(4), LaneX), std::exp(1.0)},
	};
	for (const Case& c : cases)
	{
		bool compiled = false;
		const Snapshot s = Compiled(1, Lines({L(c.op), L(WAITP()), L(MFP(X, vf(10)))}), &compiled);
		EXPECT_TRUE(compiled) << c.name;
		EXPECT_NEAR(Float(s.p), c.p, std::fabs(c.p) * 4e-7) << c.name;
		EXPECT_EQ(s.vf[40], s.p) << c.name;
		// An empty x87 stack has every tag 11.
		u16 env[14] = {};
		asm volatile("fnstenv %0" : "=m"(env));
		asm volatile("fldenv %0" : : "m"(env));
		EXPECT_EQ(env[4], 0xffffu) << c.name << ": the x87 stack is empty";
		// The interpreter's libm values are close.
		EXPECT_NEAR(Float(Interpreted(1, Lines({L(c.op), L(WAITP())})).p), c.p, std::fabs(c.p) * 4e-7) << c.name;
	}
}

// With its temporary in the same register as its destination, ESADD gives P = 0 and says so when compiled.
TEST_F(SuperVuDivEfuTest, EsaddWithoutATemporaryOfItsOwnResetsP)
{
	using namespace x86Emitter;
	alignas(16) static u8 code[64];
	ConsoleCapture console;
	u8* const saved = EmitPtr;
	EmitPtr = code;
	superVuCurRegs = &VU1;
	superVuCurVu = 1;
	superVuCurInstr = nullptr;
	VU1.pendingP.UL[0] = 0x12345678;
	superVuRecESADD(VU1, (1u << 8) | (3u << 16) | (3u << 24));
	const size_t length = EmitPtr - code;
	EmitPtr = saved;
	EXPECT_EQ(console.LinesWith("ESADD: Resetting P reg!!!").size(), 1u);
	// MOV dword [pendingP], 0
	ASSERT_EQ(length, 10u);
	const u8 expected[6] = {0xC7, 0x05};
	EXPECT_EQ(std::memcmp(code, expected, 2), 0);
	u32 address = 0, value = 1;
	std::memcpy(&address, code + 2, 4);
	std::memcpy(&value, code + 6, 4);
	EXPECT_EQ(address, static_cast<u32>(reinterpret_cast<uptr>(&VU1.pendingP)));
	EXPECT_EQ(value, 0u);
}
} // namespace
