// The frame output's decisions: the display registers of the host's block, the skip gate, the circuits drawn from
// targets or from memory, the picture's place in the back buffer, the title's cadence and the chores after a frame.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BriselKeptRegisterTables.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselSeams.h"
#include "BriselShaders.h"
#include "BriselTargets.h"
#include "FrameOutput.h"
#include "TargetResolve.h"

using namespace Brisel;

namespace
{
// A privileged register block as the host keeps it.
struct FakePrivRegs
{
	u8 bytes[0x2000] = {};
	void Set(u32 offset, u64 value) { std::memcpy(bytes + offset, &value, sizeof(value)); }
	u64 Get(u32 offset) const
	{
		u64 v;
		std::memcpy(&v, bytes + offset, sizeof(v));
		return v;
	}
};

u64 Dispfb(u64 fbp, u64 fbwPages, u64 psm, u64 dbx = 0, u64 dby = 0)
{
	return fbp | fbwPages << 9 | psm << 15 | dbx << 32 | dby << 43;
}
u64 Display(u64 dw, u64 dh, u64 magh = 0, u64 magv = 0)
{
	return magh << 23 | magv << 27 | dw << 32 | dh << 44;
}

void ExpectVec(const Vec4& v, float x, float y, float z, float w, const char* what)
{
	EXPECT_FLOAT_EQ(v.x, x) << what;
	EXPECT_FLOAT_EQ(v.y, y) << what;
	EXPECT_FLOAT_EQ(v.z, z) << what;
	EXPECT_FLOAT_EQ(v.w, w) << what;
}
} // namespace

TEST(BriselFrameOutput, TheCircuitsComeFromTheDisplayRegisters)
{
	FakePrivRegs regs;
	regs.Set(PrivReg_Dispfb1, Dispfb(5, 10, 0, 12, 34));
	regs.Set(PrivReg_Display1, Display(2559, 447, 3, 0)); // 2560 / 4 = 640 wide
	regs.Set(PrivReg_Dispfb2, Dispfb(7, 8, 2));
	regs.Set(PrivReg_Display2, Display(511, 0)); // one row: skipped
	regs.Set(PrivReg_Bgcolor, 0x332211);
	regs.Set(PrivReg_Smode2, 0);

	struct Case
	{
		u64 pmode;
		std::vector<s32> order;
	} cases[] = {
		{0x03, {0}}, // both on, circuit 2 has one row
		{0x83, {0}}, // SLBG: circuit 1 only
		{0x02, {}},  // circuit 2 alone, one row
		{0x00, {}},  // both off
	};
	for (const Case& c : cases)
	{
		regs.Set(PrivReg_Pmode, c.pmode);
		const DisplaySetup s = MakeDisplaySetup(ReadDisplayRegisters(regs.bytes), 2, 0);
		EXPECT_EQ(s.order, c.order) << "PMODE " << c.pmode;
	}
	regs.Set(PrivReg_Display2, Display(511, 223));
	regs.Set(PrivReg_Pmode, 0x03);
	DisplaySetup s = MakeDisplaySetup(ReadDisplayRegisters(regs.bytes), 2, 0);
	EXPECT_EQ(s.order, (std::vector<s32>{1, 0})) << "SLBG 0: circuit 2 under circuit 1";
	regs.Set(PrivReg_Pmode, 0x83);
	s = MakeDisplaySetup(ReadDisplayRegisters(regs.bytes), 2, 0);
	EXPECT_EQ(s.order, (std::vector<s32>{0})) << "SLBG 1 with both on draws circuit 1 only";

	const DisplayCircuit& c1 = s.circuit[0];
	EXPECT_EQ(c1.fbp, 5 * 32);
	EXPECT_EQ(c1.fbw, 640);
	EXPECT_EQ(c1.width, 640);
	EXPECT_EQ(c1.height, 448);
	EXPECT_EQ(c1.psm, 0);
	EXPECT_EQ(c1.dbx, 12);
	EXPECT_EQ(c1.dby, 34);
	EXPECT_EQ(s.circuit[1].psm, 2);
	EXPECT_EQ(s.circuit[1].width, 512);
	EXPECT_EQ(s.circuit[1].height, 224);
	EXPECT_EQ(MakeDisplayCircuit(Dispfb(1, 1, 0), Display(639, 479), false).height, 0) << "off: no size";
	EXPECT_EQ(BackgroundColor(regs.Get(PrivReg_Bgcolor)), 0x112233u) << "red from bits 0-7, alpha 0";
}

TEST(BriselFrameOutput, InterlaceHalvesTheHeightByTheRules)
{
	struct Case
	{
		u64 smode2;
		s32 interlaceSetting;
		u32 gameOptions;
		u64 dw, dh;
		bool interlaced;
		u16 setupHeight; // after the frame's rule
		s32 drawnHeight; // after the circuit's own rule (interlace mask twice that when interlaced)
	} cases[] = {
		{3, 0, 0, 639, 447, true, 448, 224},   // 2 x 640 / 448 = 2: the frame keeps the height
		{3, 0, 0, 319, 447, true, 224, 112},   // 2 x 320 / 448 = 1: halved, then halved again
		{3, 0, 0x4, 319, 447, true, 448, 224}, // "Interlace 2X" keeps the frame's height
		{3, 2, 0, 319, 447, false, 448, 224},  // interlace off: progressive, still halved per circuit
		{1, 0, 0, 319, 447, false, 448, 448},  // INT without FFMD
		{2, 1, 0, 319, 447, false, 448, 448},  // FFMD without INT
	};
	FakePrivRegs regs;
	regs.Set(PrivReg_Pmode, 1);
	regs.Set(PrivReg_Dispfb1, Dispfb(0, 10, 0));
	for (const Case& c : cases)
	{
		regs.Set(PrivReg_Smode2, c.smode2);
		regs.Set(PrivReg_Display1, Display(c.dw, c.dh));
		const DisplaySetup s = MakeDisplaySetup(ReadDisplayRegisters(regs.bytes), c.interlaceSetting, c.gameOptions);
		EXPECT_EQ(s.interlaced, c.interlaced) << "SMODE2 " << c.smode2 << " setting " << c.interlaceSetting;
		EXPECT_EQ(s.circuit[0].height, c.setupHeight) << "SMODE2 " << c.smode2 << " width " << c.dw + 1;
		const CircuitPlan p = PlanCircuit(s.circuit[0], 0, s.interlaced, (c.smode2 & 3) == 3, 1, c.interlaceSetting, {},
										  false, false, 640, 480);
		EXPECT_EQ(p.memoryBitBltTex.y, static_cast<float>(c.drawnHeight)) << "SMODE2 " << c.smode2;
		EXPECT_EQ(p.maskWidth, c.interlaced ? 2 * c.drawnHeight : 0);
		if (!c.interlaced)
		{
			EXPECT_EQ(p.oneColor.z, 0.0f) << "progressive: no field sign";
			EXPECT_EQ(p.oneColor.w, 1.0f);
		}
	}
}

TEST(BriselFrameOutput, TheFieldPicksTheSignOffsetAndRowShift)
{
	DisplayCircuit c = MakeDisplayCircuit(Dispfb(0, 10, 0), Display(639, 447), true);
	// Interlace 0: the even field (1) is the matching one; Interlace 1 the odd one.
	struct Case
	{
		s32 evenField, setting;
		float s, o, rowShift;
	} cases[] = {
		{0, 0, 1.0f, -0.4999f, 1 / 224.0f},
		{1, 0, -1.0f, 0.5001f, 0},
		{1, 1, 1.0f, -0.4999f, 1 / 224.0f},
	};
	for (const Case& k : cases)
	{
		const CircuitPlan p = PlanCircuit(c, 0, true, true, k.evenField, k.setting, {}, false, false, 640, 480);
		ExpectVec(p.oneColor, 1, 0, k.s, k.o, "PSMCT32 display");
		ExpectVec(p.memoryBitBltPos, 1, 1, 0, k.rowShift, "memory picture place");
		ExpectVec(p.memoryBitBltTex, 640, 224, -0.5f, -0.5f, "memory picture size");
		ExpectVec(p.memoryInvTexDims, 1 / 640.0f, 1 / 224.0f, 0, -0.5f / 224, "memory inverse size");
	}
	c.psm = 1;
	EXPECT_EQ(PlanCircuit(c, 0, false, false, 1, 0, {}, false, false, 640, 480).oneColor.x, 0.0f) << "PSMCT24";
	c.psm = 0x12;
	const CircuitPlan p24 = PlanCircuit(c, 0, false, false, 1, 0, {{0, 640, 448, 0}}, false, false, 640, 480);
	EXPECT_TRUE(p24.crtc24);
	EXPECT_TRUE(p24.draws.empty() && !p24.fromMemory) << "the 24-bit display draws its quad alone";
}

TEST(BriselFrameOutput, ATargetShowsTheCircuitOnlyOnItsOwnRows)
{
	const DisplayCircuit c = MakeDisplayCircuit(Dispfb(10, 10, 0), Display(639, 447), true); // fbp 320 blocks
	struct Case
	{
		DisplayTargetInfo t;
		bool shows;
		const char* why;
	} cases[] = {
		{{320, 640, 448, 0}, true, "at the display's start"},
		{{0, 640, 448, 0}, true, "320 blocks below: 32 rows of 640"},
		{{320, 512, 448, 0}, false, "another width"},
		{{320, 640, 448, 0x2}, false, "needs an update from memory"},
		{{319, 640, 448, 0}, false, "one block off: not on a row"},
		{{0, 640, 448, 0x1}, true, "other status bits do not matter"},
	};
	for (const Case& k : cases)
		EXPECT_EQ(TargetShowsCircuit(k.t, c, 4), k.shows) << k.why;

	// DISPFB.FBW 0 is the guest's to write: a target of width 0 would pass the width test, and nothing may divide
	// by the width after it.
	const DisplayCircuit zero = MakeDisplayCircuit(Dispfb(10, 0, 0), Display(639, 447), true);
	EXPECT_EQ(zero.fbw, 0);
	EXPECT_FALSE(TargetShowsCircuit({0, 0, 448, 0}, zero, 4));
	EXPECT_FALSE(TargetShowsCircuit({0, 640, 448, 0}, zero, 4));
	const CircuitPlan p =
		PlanCircuit(zero, 0, false, false, 1, 0, {{0, 0, 448, 0}, {320, 640, 448, 0}}, false, false, 640, 480);
	EXPECT_TRUE(p.draws.empty());
	EXPECT_TRUE(p.fromMemory);
}

TEST(BriselFrameOutput, APartialTargetIsStencilledAndTheRestComesFromMemory)
{
	const DisplayCircuit c = MakeDisplayCircuit(Dispfb(0, 10, 0), Display(639, 447), true);
	const std::vector<DisplayTargetInfo> top100 = {{0, 640, 100, 0}};
	CircuitPlan p = PlanCircuit(c, 1, false, false, 1, 0, top100, false, false, 640, 480);
	ASSERT_EQ(p.draws.size(), 1u);
	EXPECT_TRUE(p.draws[0].setsStencil) << "the first source at a pixel keeps it";
	EXPECT_TRUE(p.stencilInUse);
	EXPECT_EQ(p.stencilMask, 2u) << "circuit 2's bit";
	// Sampled at the centres of the output pixels: half of the 640 texels over 640 pixels across, half of the 100
	// rows over their 480 x 100 / 448 pixels down.
	ExpectVec(p.draws[0].bitBltTex, 1, 1, 0.5f / 640, 0.5f * 448 / 480 / 100, "target part");
	ExpectVec(p.draws[0].bitBltPos, 1, 100 / 448.0f, 0, 1 - 100 / 448.0f, "target place");
	ExpectVec(p.draws[0].invTexDims, 1 / 640.0f, 1 / 100.0f, 0, 1 - 100 / 448.0f, "target inverse size");
	EXPECT_EQ(p.resolved, std::vector<s32>{0}) << "written back before the memory picture";
	EXPECT_TRUE(p.fromMemory);

	// With the stencil already set by circuit 2, circuit 1 does not clear it again.
	p = PlanCircuit(c, 0, false, false, 1, 0, top100, true, false, 640, 480);
	ASSERT_EQ(p.draws.size(), 1u);
	EXPECT_FALSE(p.draws[0].setsStencil);

	// Under 64 displayed rows: not drawn from, resolved, all from memory.
	p = PlanCircuit(c, 0, false, false, 1, 0, {{0, 640, 63, 0}}, false, false, 640, 480);
	EXPECT_TRUE(p.draws.empty());
	EXPECT_FALSE(p.stencilInUse);
	EXPECT_EQ(p.resolved, std::vector<s32>{0});
	EXPECT_TRUE(p.fromMemory);
	EXPECT_EQ(PlanCircuit(c, 0, false, false, 1, 0, {{0, 640, 64, 0}}, false, false, 640, 480).draws.size(), 1u);
}

TEST(BriselFrameOutput, WholeTargetsCompleteTheCircuit)
{
	const DisplayCircuit c = MakeDisplayCircuit(Dispfb(10, 10, 0, 0, 4), Display(639, 447), true);
	// One target 32 rows below the display's start covering it all: y0 = DBY + 32.
	CircuitPlan p = PlanCircuit(c, 0, false, false, 1, 0, {{0, 640, 600, 0}}, false, false, 640, 480);
	ASSERT_EQ(p.draws.size(), 1u);
	EXPECT_FALSE(p.fromMemory);
	EXPECT_TRUE(p.resolved.empty());
	EXPECT_FALSE(p.draws[0].setsStencil);
	ExpectVec(p.draws[0].bitBltTex, 1, 448 / 600.0f, 0.5f / 640, (36 + 0.5f * 448 / 480) / 600, "rows from 36");

	// A target starting at the display's address wins over one that starts lower, which is not written back.
	p = PlanCircuit(c, 0, false, false, 1, 0, {{0, 640, 600, 0}, {320, 640, 452, 0}}, false, false, 640, 480);
	ASSERT_EQ(p.draws.size(), 1u);
	EXPECT_EQ(p.draws[0].target, 1);
	EXPECT_FALSE(p.fromMemory);

	// A target above the display's start: its first rows land lower in the picture (clipped rows). Two partial
	// targets never complete the circuit: the memory picture fills what the stencil leaves.
	const DisplayCircuit c0 = MakeDisplayCircuit(Dispfb(0, 10, 0), Display(639, 447), true);
	p = PlanCircuit(c0, 0, false, false, 1, 0, {{0, 640, 100, 0}, {1000, 640, 348, 0}}, false, false, 640, 480);
	ASSERT_EQ(p.draws.size(), 2u);
	EXPECT_TRUE(p.draws[0].setsStencil);
	EXPECT_FALSE(p.draws[1].setsStencil);
	ExpectVec(p.draws[1].bitBltPos, 1, 348 / 448.0f, 0, 1 - 348 / 448.0f - 100 / 448.0f, "clipped 100 rows");
	EXPECT_TRUE(p.fromMemory);
	EXPECT_EQ(p.resolved, (std::vector<s32>{0, 1}));
}

TEST(BriselFrameOutput, ThePictureKeepsItsAspectInTheBackBuffer)
{
	ExpectVec(CorrectAspect({1, 1, 0, 0}, false, 640, 480), 1, 1, 0, 0, "4:3 in 4:3");
	ExpectVec(CorrectAspect({1, 1, 0.5f, 0}, false, 1000, 600), 0.8f, 1, 0.4f, 0, "4:3 in a wide buffer: side bars");
	// 16:9 in 800 x 600: 0.75 of the height, moved to a pixel boundary; bars above and below.
	const Vec4 v = CorrectAspect({1, 1, 0, 0}, true, 800, 600);
	EXPECT_FLOAT_EQ(v.x, 1);
	EXPECT_FLOAT_EQ(v.y, 0.75f + 0.95f * 2 / 600);
	EXPECT_FLOAT_EQ(v.w, 0.95f * 2 / 600);
	EXPECT_LT(v.y, 0.76f) << "bars above and below";
}

TEST(BriselFrameOutput, TheSkipGateWithholdsFramesAroundSkipping)
{
	const KeptRegisterTables kept;
	frameSkipState = 10;
	std::string shown;
	for (int i = 0; i < 3; ++i)
		shown += PassFrameSkipGate(frameSkipState) ? '1' : '0';
	FrameSkipSwap(1); // skipping starts
	for (int i = 0; i < 4; ++i)
		shown += PassFrameSkipGate(frameSkipState) ? '1' : '0';
	FrameSkipSwap(0); // skipping ends: two vsyncs show nothing, the third a frame
	for (int i = 0; i < 8; ++i)
		shown += PassFrameSkipGate(frameSkipState) ? '1' : '0';
	EXPECT_EQ(shown, "111"
					 "1100"
					 "00111111");
	EXPECT_EQ(frameSkipState, 8);
}

TEST(BriselFrameOutput, TheStartupPictureFadesOut)
{
	EXPECT_FLOAT_EQ(StartupBrightness(0), 1.0f);
	EXPECT_FLOAT_EQ(StartupBrightness(40), 1.0f);
	EXPECT_FLOAT_EQ(StartupBrightness(60), 0.5f);
	EXPECT_NEAR(StartupBrightness(79), 0.025f, 1e-6f);
}

// The chores on the plug-in's own state are run by the frame output on the device (BriselFrameDrawTests.cpp).
TEST(BriselFrameOutput, TheCountersAfterAFrame)
{
	FrameCounters f;
	f.resolveCount = 0;
	f.alphaStencilHoldFrames = 2;
	f.alphaStencilActive = true;
	f.targetTextureResolves = 2;
	f.indexedTargetResolved = 1;
	LowerFrameCounters(f);
	EXPECT_EQ(f.resolveCount, 0);
	EXPECT_TRUE(f.alphaStencilActive);
	EXPECT_EQ(f.targetTextureResolves, 0);
	EXPECT_EQ(f.indexedTargetResolved, 0);
	EXPECT_EQ(f.frameHeightLimit, 608);
	LowerFrameCounters(f);
	EXPECT_FALSE(f.alphaStencilActive);
}

TEST(BriselFrameOutput, ManyResolvesResetVideoMemory)
{
	VideoMemoryStats stats;
	testing::internal::CaptureStdout();
	int firstReset = -1;
	for (int frame = 0; frame < 40 && firstReset < 0; ++frame)
		if (stats.Record(5, 1.0f))
			firstReset = frame;
	const std::string out = testing::internal::GetCapturedStdout();
	// The whole-number average of the 30 entries passes 3 at the 24th frame of 5 resolves.
	EXPECT_EQ(firstReset, 23);
	EXPECT_EQ(out, "Brisel: video mem reset\n");
	testing::internal::CaptureStdout();
	bool again = false;
	for (int frame = 0; frame < 5; ++frame)
		again |= stats.Record(100, 1.0f);
	EXPECT_FALSE(again) << "the frame counter starts over: 8 frames at 1 fps first";
	testing::internal::GetCapturedStdout();
}

TEST(BriselFrameOutput, TheTitleFollowsTheFrameRate)
{
	const TitleInputs in = {0, 1, "", 0x80, "ps_2_0"};
	for (const auto& [stepMs, every] : {std::pair{100u, 4}, std::pair{17u, 16}, std::pair{40u, 8}})
	{
		TitleCadence t;
		u32 now = 0;
		t.Start(now);
		std::vector<int> changes;
		std::string title;
		for (int v = 1; v <= 120; ++v)
		{
			now += stepMs;
			if (t.Vsync(now, in, title))
				changes.push_back(v);
		}
		ASSERT_GE(changes.size(), 4u);
		for (size_t i = changes.size() - 3; i < changes.size(); ++i)
			EXPECT_EQ(changes[i] - changes[i - 1], every) << stepMs << " ms a vsync";
	}
	TitleCadence t;
	t.Start(0);
	std::string title;
	ASSERT_TRUE(t.Vsync(1600, in, title)); // 16 frames in 1.6 s
	EXPECT_FLOAT_EQ(t.Fps(), 10.0f);
	EXPECT_EQ(t.FramesPerTitle(), 4);
	t.AddDraw(30);
	t.AddDraw(10);
	for (int v = 0; v < 3; ++v)
		EXPECT_FALSE(t.Vsync(1700 + 100 * v, in, title));
	ASSERT_TRUE(t.Vsync(2000, in, title));
	EXPECT_EQ(title, "Brisel 0.97.1 10.0 fps | interlace | bilinear | ffxhack |  ps_2_0 (10.0)");
	const TitleInputs plain = {2, 2, "AA 2x | ", 0, "ps_3_0"};
	for (int v = 1; v <= 4; ++v)
		t.Vsync(2000 + 250 * v, plain, title);
	EXPECT_EQ(title, "Brisel 0.97.1 4.0 fps | forced bilinear | AA 2x |  ps_3_0 (0.0)");
	EXPECT_TRUE(t.Vsync(3000, plain, title) == false);
}

TEST(BriselFrameOutput, TheOverlayTexts)
{
	EXPECT_EQ(FpsOverlayText(59.94f), "59.9 fps");
	EXPECT_EQ(SnapshotOverlayText(30.0f, 0), "Brisel 0.97.1 - 30.0 fps ");
	EXPECT_EQ(SnapshotOverlayText(30.0f, 1), "Brisel 0.97.1 - 30.0 fps  - frameskipping");
}
