// The flags in compiled code: the expanded status form, the status and MAC updates of the FMAC ops and the flag
// instructions, held to the interpreter through the VI registers the programs read the flags into; and the
// hand-over of the flag instances between blocks.

#include "MicroVuRunFixture.h"

#include "x86/microVU/MicroVuBlockEnds.h"
#include "x86/microVU/MicroVuFlags.h"

#include "Config.h"

#include <gtest/gtest.h>

using namespace vutest;

namespace
{
using mvutest::Outcome;

u32 F(float f)
{
	return std::bit_cast<u32>(f);
}

TEST(MicroVuStatus, EveryArchitecturalStatusSurvivesTheExpandedForm)
{
	for (u32 v = 0; v < 4096; ++v)
		ASSERT_EQ(microVuStatusToArch(microVuStatusFromArch(v)), v) << std::hex << v;
	struct Case
	{
		u32 expanded, arch;
	};
	const Case cases[] = {
		{0x400, 0x1},       // Z in lane y
		{0x1000, 0x2},      // S in lane w
		{0x8, 0x40},        // ZS in lane x
		{0x20, 0x80},       // SS in lane z
		{0x10000, 0x4},     // U
		{0x80000, 0x20},    // D
		{0x2000000, 0x800}, // DS
		{0x300000, 0},      // bits 20-21 are no flags
		{0x3cfffff, 0xfff},
	};
	for (const Case& c : cases)
		EXPECT_EQ(microVuStatusToArch(c.expanded), c.arch) << std::hex << c.expanded;
	EXPECT_EQ(microVuStatusFromArch(0x1), 0xf00u);
	EXPECT_EQ(microVuStatusFromArch(0xfff), 0x3cfffffu);
}

class MicroVuFlagTest : public mvutest::MicroVuRunTest, public testing::WithParamInterface<bool>
{
public:
	static std::string Name(const testing::TestParamInfo<bool>& p) { return p.param ? "FlagHack" : "Exact"; }

protected:
	void SetUp() override
	{
		MicroVuRunTest::SetUp();
		EmuConfig.Speedhacks.vuFlagHack = GetParam();
	}

	// Runs the pairs on both engines of both units and compares VI1-VI15.
	void ExpectSameVi(const std::vector<std::pair<u32, u32>>& pairs, const std::function<void(u32)>& setup)
	{
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(testing::Message() << "VU" << unit);
			Program p;
			for (const auto& [upper, lower] : pairs)
				p.pair(upper, lower);
			p.end(NOP(), NOPL()).pair(NOP(), NOPL());
			const Outcome want = RunInterpreter(unit, p, [&] { setup(unit); });
			const Outcome got = RunMicroVu(unit, p, [&] { setup(unit); });
			for (u32 r = 1; r < 16; ++r)
				EXPECT_EQ(got.vi[r], want.vi[r]) << "VI" << r;
		}
	}
};

// ADD.xyzw of (1, -1, 2, -3) and (-1, -1, -2, 1): zero in x and z, sign in y and w.
void ZeroAndSign(u32 unit)
{
	vuRegs[unit].VF[2].UL[0] = F(1.0f);
	vuRegs[unit].VF[2].UL[1] = F(-1.0f);
	vuRegs[unit].VF[2].UL[2] = F(2.0f);
	vuRegs[unit].VF[2].UL[3] = F(-3.0f);
	vuRegs[unit].VF[3].UL[0] = F(-1.0f);
	vuRegs[unit].VF[3].UL[1] = F(-1.0f);
	vuRegs[unit].VF[3].UL[2] = F(-2.0f);
	vuRegs[unit].VF[3].UL[3] = F(1.0f);
	vuRegs[unit].VI[10].UL[0] = 0xffff;
	vuRegs[unit].VI[11].UL[0] = 0xa5;
	vuRegs[unit].VF[5].UL[3] = F(-2.0f);
	vuRegs[unit].VF[4].UL[0] = F(3.0f);
	vuRegs[unit].VF[4].UL[1] = F(-3.0f);
	vuRegs[unit].VF[4].UL[2] = F(1.0f);
}

// The engines keep the sticky bits differently (the interpreter has a history of one op): the status is compared
// through Z and S only; the sticky ones are microVU's own values.
TEST_P(MicroVuFlagTest, StatusAndMacReadersSeeWhatTheInterpreterSees)
{
	const u32 add = ADD(XYZW, vf(1), vf(2), vf(3));
	// Readers at every distance from the write: the flags land four cycles after it.
	ExpectSameVi({{add, FMAND(vi(1), vi(10))},
				  {NOP(), FMAND(vi(2), vi(10))},
				  {NOP(), FSAND(vi(3), 3)},
				  {NOP(), FMAND(vi(4), vi(10))},
				  {NOP(), FMAND(vi(5), vi(10))},
				  {NOP(), FSAND(vi(6), 3)},
				  {NOP(), FMEQ(vi(9), vi(11))},
				  {NOP(), FMOR(vi(12), vi(11))}},
				 ZeroAndSign);
}

TEST_P(MicroVuFlagTest, StatusReadsSeeTheStickyBits)
{
	// Zero in x and z, sign in y and w: Z, S, ZS and SS (0xc3).
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
	for (int i = 0; i < 4; ++i)
		p.pair(NOP(), NOPL());
	p.pair(NOP(), FSAND(vi(1), 0xfff));
	p.pair(NOP(), FSEQ(vi(2), 0xc3));
	p.pair(NOP(), FSEQ(vi(3), 0x43));
	p.pair(NOP(), FSOR(vi(4), 0x100));
	p.pair(NOP(), FSAND(vi(5), 1));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	const Outcome got = RunMicroVu(1, p, [] { ZeroAndSign(1); });
	EXPECT_EQ(got.vi[1], 0xc3u);
	EXPECT_EQ(got.vi[2], 1u);
	EXPECT_EQ(got.vi[3], 0u);
	EXPECT_EQ(got.vi[4], 0x1c3u);
	EXPECT_EQ(got.vi[5], 1u) << "Z of any lane";
}

TEST_P(MicroVuFlagTest, PartialAndSingleLaneMacBitsSitInTheirLanes)
{
	ExpectSameVi({{ADD(X | Z, vf(1), vf(2), vf(3)), NOPL()},
				  {ADDw(W, vf(6), vf(2), vf(0)), NOPL()},
				  {SUB(Y, vf(7), vf(2), vf(3)), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), FMAND(vi(1), vi(10))},
				  {NOP(), FMAND(vi(2), vi(10))},
				  {NOP(), FMAND(vi(3), vi(10))},
				  {NOP(), FSAND(vi(4), 3)}},
				 ZeroAndSign);
}

TEST_P(MicroVuFlagTest, AnOverflowSetsNoOverflowFlag)
{
	// Compiled code never detects overflow or underflow: the MAC's bits 8-15 and U and O stay clear.
	auto setup = [](u32 unit)
	{
		for (int l = 0; l < 4; ++l)
			vuRegs[unit].VF[2].UL[l] = 0x7f7fffff;
		vuRegs[unit].VI[10].UL[0] = 0xffff;
	};
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(2)), NOPL());
	for (int i = 0; i < 4; ++i)
		p.pair(NOP(), NOPL());
	p.pair(NOP(), FMAND(vi(1), vi(10)));
	p.pair(NOP(), FSAND(vi(2), 0x30c));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	const Outcome got = RunMicroVu(1, p, [&] { setup(1); });
	EXPECT_EQ(got.vi[1], 0u);
	EXPECT_EQ(got.vi[2], 0u);
}

TEST_P(MicroVuFlagTest, FssetWritesTheStickyBitsAndKeepsTheRest)
{
	const u32 add = ADD(XYZW, vf(1), vf(2), vf(3));
	ExpectSameVi({{add, NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), FSSET(0)},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), FSAND(vi(1), 0xfff)},
				  {NOP(), FSSET(0xfc0)},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), FSAND(vi(2), 0xfff)}},
				 ZeroAndSign);
}

TEST_P(MicroVuFlagTest, ClipReadersAndWriters)
{
	ExpectSameVi({{CLIP(vf(4), vf(5)), NOPL()},
				  {NOP(), FCGET(vi(1))},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), FCGET(vi(2))},
				  {NOP(), FCAND(0x9)},
				  {NOP(), IADDIU(vi(3), vi(1), 0)},
				  {NOP(), FCEQ(0x9)},
				  {NOP(), IADDIU(vi(4), vi(1), 0)},
				  {NOP(), FCOR(0xfffff6)},
				  {NOP(), IADDIU(vi(5), vi(1), 0)},
				  {NOP(), FCSET(0x123456)},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), NOPL()},
				  {NOP(), FCGET(vi(6))}},
				 ZeroAndSign);
}

TEST_P(MicroVuFlagTest, ClipTestsOfAllOrNoBits)
{
	struct Case
	{
		u32 lower;
		u32 clip;
		u32 vi1;
	};
	const Case cases[] = {
		{FCOR(0xffffff), 0, 1},        {FCOR(0xfffffe), 0, 0},         {FCOR(0), 0xffffff, 1},
		{FCAND(0), 0xffffff, 0},       {FCAND(0x800000), 0x800000, 1}, {FCEQ(0x123456), 0x123456, 1},
		{FCEQ(0x123456), 0x123457, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.lower << " on " << c.clip);
		Program p;
		p.pair(NOP(), c.lower);
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		const Outcome got = RunMicroVu(1, p, [&] { VU1.VI[REG_CLIP_FLAG].UL[0] = c.clip; });
		EXPECT_EQ(got.vi[1], c.vi1);
	}
}

TEST_P(MicroVuFlagTest, FlagReadsIntoVi0CompileToNothing)
{
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
	for (int i = 0; i < 4; ++i)
		p.pair(NOP(), NOPL());
	p.pair(NOP(), FSAND(vi(0), 0xfff));
	p.pair(NOP(), FMAND(vi(0), vi(10)));
	p.pair(NOP(), FCGET(vi(0)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	const Outcome got = RunMicroVu(1, p, [] { ZeroAndSign(1); });
	EXPECT_EQ(got.vi[0], 0u);
	EXPECT_EQ(microVu1.pairInfo[5].lowerNop, 1);
	EXPECT_EQ(microVu1.pairInfo[6].lowerNop, 1);
}

TEST_P(MicroVuFlagTest, TheStatusStaysExpandedInVi16BetweenRuns)
{
	// The status written by the last ADD of one run is read by the first FSAND of the next.
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
	for (int i = 0; i < 4; ++i)
		p.pair(NOP(), NOPL());
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	const Outcome first = RunMicroVu(1, p, [] { ZeroAndSign(1); });
	if (!GetParam())
	{
		// Z and S are computed only where something reads them; nothing does after this end.
		EXPECT_EQ(microVuStatusToArch(first.vi[REG_STATUS_FLAG]), 0xc0u) << "ZS and SS";
	}

	Program q;
	q.pair(NOP(), FSAND(vi(1), 0xfff));
	q.end(NOP(), NOPL()).pair(NOP(), NOPL());
	VU1.VI[REG_STATUS_FLAG].UL[0] = microVuStatusFromArch(0x8c3);
	q.loadInto(VU1.microMem);
	mvu1.ClearRange(0, q.size());
	VU1.VI[REG_MICRO_PC].UL[0] = 0;
	VU0.VI[REG_VPU_STAT].UL[0] |= 0x100;
	mvu1.Execute(3000000);
	EXPECT_EQ(VU1.VI[1].UL[0] & 0xffff, 0x8c3u);
}

INSTANTIATE_TEST_SUITE_P(Flags, MicroVuFlagTest, testing::Values(false, true), &MicroVuFlagTest::Name);

// The hand-over of the instances to a block compiled for the canonical order.
class MicroVuNormalizeTest : public mvutest::MicroVuUnitTest
{
protected:
	jitbench::JitBench bench;
};

TEST_F(MicroVuNormalizeTest, TheInstancesAreReorderedAsTheirVisibilityGives)
{
	Open(1);
	MicroVuState& mvu = microVu1;
	MicroFlagVisibility v{};
	const s32 status[4] = {9, 7, 10, 8}, mac[4] = {6, 10, 8, 9}, clip[4] = {10, 9, 8, 7};
	std::copy(std::begin(status), std::end(status), v.status);
	std::copy(std::begin(mac), std::end(mac), v.mac);
	std::copy(std::begin(clip), std::end(clip), v.clip);
	v.k = 7;
	mvu.curState().flags = 7;
	mvu.qInstance = 1;
	mvu.pInstance = 1;
	jitbench::Regs in;
	const int statusRegs[4] = {3, 5, 6, 7}; // EBX, EBP, ESI, EDI
	for (int i = 0; i < 4; ++i)
	{
		in.gpr[statusRegs[i]] = 0x100 + i;
		mvu.macFlag[i] = 0x200 + i;
		mvu.clipFlag[i] = 0x300 + i;
		in.xmm[7][i] = 0x400 + i;
	}
	const jitbench::Regs out = bench.Run(in, [&] { microVuNormalizeFlagInstances(mvu, v); });
	for (int i = 0; i < 4; ++i)
	{
		const int so = microVuVisibleInstance(status, 7 + i), mo = microVuVisibleInstance(mac, 7 + i),
				  co = microVuVisibleInstance(clip, 7 + i);
		EXPECT_EQ(out.gpr[statusRegs[i]], 0x100u + so) << "status instance " << i;
		EXPECT_EQ(mvu.macFlag[i], 0x200u + mo) << "MAC instance " << i;
		EXPECT_EQ(mvu.clipFlag[i], 0x300u + co) << "clip instance " << i;
	}
	// Q instance 1 into lane 0, P instance 1 into lane 2.
	EXPECT_EQ(out.xmm[7][0], 0x401u);
	EXPECT_EQ(out.xmm[7][2], 0x403u);
	// A status order that is already canonical moves nothing.
	const s32 canonical[4] = {7, 8, 9, 10};
	std::copy(std::begin(canonical), std::end(canonical), v.status);
	mvu.curState().flags = 1;
	mvu.qInstance = mvu.pInstance = 0;
	const jitbench::Regs same = bench.Run(in, [&] { microVuNormalizeFlagInstances(mvu, v); });
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(same.gpr[statusRegs[i]], 0x100u + i);
	EXPECT_TRUE(bench.SnippetBytes().empty());
}
} // namespace
