// The draw's frame check against the target caches holding targets without device objects: the frame height
// rules, the look-ups of both targets and the conversions of a target of the other pixel width.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BriselFrameCheck.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "BriselTransfers.h"
#include "GsPsm.h"
#include "TargetCaches.h"
#include "TargetResolve.h"

namespace
{
using namespace Brisel;

// Conversions and context binds append here in call order. The fixture swaps the device-facing
// hooks for stubs, Context loads a frame into context 0, CheckFrame runs on it, and a test then
// reads the accepted height, the two targets and this log. The last entry shows the bind comes
// after the look-ups, the first shows what was done to a target before it.
std::vector<std::string> events;
// CheckFrame puts resolveCount back before it returns, so a copy taken inside Create is how a test
// sees the value in force during a look-up.
s32 resolveCountAtCreate = 0;

// A target of the caches without device objects; conversions are recorded.
template <class Base>
class FakeTarget : public Base
{
public:
	// Creation succeeds without a device. height starts equal to fbh, so a later difference
	// between the two comes from the code under test or from a test that sets it.
	bool Create(const FrameRecord& f) override
	{
		resolveCountAtCreate = resolveCount;
		this->fbp = f.fbp;
		this->fbw = f.fbw;
		this->fbh = f.fbh;
		this->psm = static_cast<u8>(f.psm);
		this->fbm = f.fbm;
		this->height = f.fbh;
		const GsMemRange r =
			GetRectMemAddress(this->psm, 0, 0, f.fbw, f.fbh, static_cast<u32>(f.fbp), static_cast<u32>(f.fbw));
		this->start = r.start;
		this->end = r.end;
		this->status = TargetStatusStale;
		return true;
	}
	void Resolve(s32, s32) override { this->status = TargetStatusResolved; }
	void Resolve() override { this->status = TargetStatusResolved; }
	void ConvertTo32() override { Converted("to32"); }
	void ConvertTo16() override { Converted("to16"); }

private:
	// Logs both heights as they stand when the conversion runs, since the caller may change them
	// afterwards. The plain assignment to status replaces the whole flag set, so a pending
	// conversion mark goes with it.
	void Converted(const char* what)
	{
		events.push_back(std::string(what) + " " + std::to_string(this->fbh) + " " + std::to_string(this->height));
		this->status = TargetStatusResolved;
	}
};

CRenderTarget* MakeFake(bool depth)
{
	if (depth)
		return new FakeTarget<CDepthTarget>();
	return new FakeTarget<CRenderTarget>();
}

class BriselFrameCheckTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The format records come with the block tables.
		static std::vector<float> blockTexture(128 * 512);
		blockLayoutScale = 512;
		// A row is 128 floats, 512 bytes. The buffer is static, so the storage outlives each test
		// and is allocated once.
		InitBlockTables({128 * 4, blockTexture.data()}, nullptr, BlockTextureR32F);
		MakeTargetObject = &MakeFake;
		// A fixed time keeps anything that depends on a target's age the same in every run.
		MillisecondClock = [] { return 100000u; };
		Flush = [](s32) {};
		BindContextTargets = [](s32 c) { events.push_back("bind " + std::to_string(c)); };
		gameOptions = 0;
		// CheckFrame lowers this limit and the value outlasts the call, so without the reset one
		// test's tall frame would cut the next test's.
		frameHeightLimit = FrameHeightLimitStart;
		maxSpriteY = 0;
		resolveCount = 0;
		events.clear();
		for (DrawContext& c : drawContexts)
		{
			c.renderTarget = c.depthTarget = nullptr;
			c.needFrameCheck = c.needDepthCheck = 0;
			for (u32& v : c.acceptedFrame)
				v = 0;
		}
	}
	void TearDown() override
	{
		// The contexts let go of their targets before the caches destroy them, so no context is
		// left with a stale pointer. The tests that empty the caches midway keep the same order.
		for (DrawContext& c : drawContexts)
			c.renderTarget = c.depthTarget = nullptr;
		DestroyAllTargets(RenderTargetCache);
		DestroyAllTargets(DepthTargetCache);
		MakeTargetObject = savedMake;
		MillisecondClock = savedClock;
		Flush = savedFlush;
		BindContextTargets = savedBind;
		gameOptions = 0;
		frameHeightLimit = FrameHeightLimitStart;
		resolveCount = 0;
	}

	// Context 1 with FRAME as the register handler leaves it (the height what is left of memory, at most 1024),
	// SCISSOR's bottom row, and ZBUF.
	static DrawContext& Context(u32 fbp, u32 fbw, u32 psm, s32 scay1, u32 zbp = 0x1180, u8 zmsk = 0, u8 zpsm = PSMT32Z)
	{
		DrawContext& ctx = drawContexts[0];
		// Divides by fbw, so a test that wants a zero width has to set it afterwards. For fbp
		// 0x2000 and fbw 640: 0x2000 x 64 / 640 is 819, rounded down to 800 rows.
		u32 fbh = ((0x4000 - fbp) * 64 / fbw) & ~31u;
		// Bit 1 is set in the 16-bit formats, whose pixels take half the memory: the 800 rows
		// above become 1600, and the cap below makes them 1024.
		if (psm & 2)
			fbh *= 2;
		const u32 frame[5] = {fbp, fbw, std::min(fbh, 1024u), psm, 0};
		std::copy(frame, frame + 5, ctx.frame);
		// Rows are held in eighths here, as in maxSpriteY.
		ctx.scissor[3] = scay1 * 8;
		ctx.zbp = static_cast<u16>(zbp);
		ctx.zmsk = zmsk;
		ctx.zpsm = zpsm;
		// CheckFrame clears these flags when it accepts a frame, so each new check needs them
		// raised again, which calling Context does.
		ctx.needFrameCheck = ctx.needDepthCheck = 1;
		ctx.contextIndex = 0;
		return ctx;
	}
	static CRenderTarget* Render(const DrawContext& ctx) { return static_cast<CRenderTarget*>(ctx.renderTarget); }
	static CRenderTarget* Depth(const DrawContext& ctx) { return static_cast<CRenderTarget*>(ctx.depthTarget); }

	// These initialisers run when the fixture is constructed, before SetUp installs the stubs, so
	// they hold the real hooks for TearDown.
	CRenderTarget* (*const savedMake)(bool) = MakeTargetObject;
	u32 (*const savedClock)() = MillisecondClock;
	void (*const savedFlush)(s32) = Flush;
	void (*const savedBind)(s32) = BindContextTargets;
};

TEST_F(BriselFrameCheckTest, TheFrameHeightFromMemoryAndTheScissor)
{
	struct Case
	{
		const char* name;
		u32 fbp, fbw, psm;
		s32 scay1;
		u32 zbp;
		u8 zmsk;
		u32 options;
		u32 fbh;
	};
	// The scissor gives SCAY1 + 1 rows. A depth buffer at 0x1180 leaves 0x1180 x 64 / 640 = 448
	// rows below it; one at 0x8c0 leaves 224, doubled to 448 for 16-bit pixels.
	for (const Case& c : {
			 Case{"640 x 448 with its depth buffer above", 0, 640, PSMCT32, 447, 0x1180, 0, 0, 448},
			 Case{"SCAY1 223", 0, 640, PSMCT32, 223, 0x1180, 0, 0, 224},
			 Case{"SCAY1 224 rounds 225 down", 0, 640, PSMCT32, 224, 0x1180, 0, 0, 224},
			 Case{"SCAY1 0", 0, 640, PSMCT32, 0, 0x1180, 0, 0, 1},
			 Case{"the depth buffer cuts the scissor", 0, 640, PSMCT32, 479, 0x1180, 0, 0, 448},
			 Case{"a masked depth buffer does not", 0, 640, PSMCT32, 479, 0x1180, 1, 0, 480},
			 Case{"16-bit rows are twice as many", 0, 640, PSMCT16, 479, 0x8c0, 0, 0, 448},
			 Case{"full 16 bit resolution keeps FRAME's height", 0x2000, 640, PSMCT16, 223, 0x1180, 0, 0x10000, 1024},
		 })
	{
		SCOPED_TRACE(c.name);
		gameOptions = c.options;
		DrawContext& ctx = Context(c.fbp, c.fbw, c.psm, c.scay1, c.zbp, c.zmsk);
		CheckFrame(0, 0);
		EXPECT_EQ(ctx.acceptedFrame[2], c.fbh);
		EXPECT_EQ(ctx.needFrameCheck, 0);
		EXPECT_EQ(ctx.needDepthCheck, 0);
		ASSERT_NE(Render(ctx), nullptr);
		EXPECT_EQ(Render(ctx)->fbh, static_cast<s32>(c.fbh));
		ASSERT_NE(Depth(ctx), nullptr);
		EXPECT_TRUE(Depth(ctx)->IsDepth());
		EXPECT_EQ(Depth(ctx)->fbp, static_cast<s32>(c.zbp));
		EXPECT_EQ(Depth(ctx)->fbh, Render(ctx)->height);
		EXPECT_EQ(events.back(), "bind 0");
		// Starts the next case from empty caches; otherwise its look-up could find this case's
		// target, with this case's height.
		ctx.renderTarget = ctx.depthTarget = nullptr;
		DestroyAllTargets(RenderTargetCache);
		DestroyAllTargets(DepthTargetCache);
	}
}

TEST_F(BriselFrameCheckTest, ATallFrameLowersTheLimitForTheRestOfTheFrame)
{
	DrawContext& ctx = Context(0, 640, PSMCT32, 511, 0x3000);
	CheckFrame(0, 0);
	EXPECT_EQ(ctx.acceptedFrame[2], 512u);
	EXPECT_EQ(frameHeightLimit, 512);
	// Context refills the same drawContexts[0], so ctx sees the new frame. The depth buffer is
	// 0x2400 above it, room for 921 rows, so only the limit left by the first frame can cut 600 to
	// 512.
	Context(0x1400, 640, PSMCT32, 599, 0x3800);
	CheckFrame(0, 0);
	EXPECT_EQ(ctx.acceptedFrame[2], 512u) << "cut to the frame's limit";
	// The frame output sets the limit back: the next frame starts from 608.
	frameHeightLimit = FrameHeightLimitStart;
	Context(0x1400, 640, PSMCT32, 599, 0x3800);
	CheckFrame(0, 0);
	EXPECT_EQ(ctx.acceptedFrame[2], 600u);
	EXPECT_EQ(frameHeightLimit, 600);
}

TEST_F(BriselFrameCheckTest, ADepthFormatFrameBecomesItsColourFormat)
{
	DrawContext& ctx = Context(0, 640, PSMT24Z, 447);
	CheckFrame(0, 0);
	// The format is rewritten in the context's own FRAME copy as well as in the accepted one: 0x31
	// becomes 1.
	EXPECT_EQ(ctx.frame[3], 1u);
	EXPECT_EQ(ctx.acceptedFrame[3], 1u);
	ASSERT_NE(Render(ctx), nullptr);
	EXPECT_EQ(Render(ctx)->psm, PSMCT24);
	// A PSMZ24 depth buffer keeps its top byte.
	ctx.renderTarget = ctx.depthTarget = nullptr;
	DestroyAllTargets(RenderTargetCache);
	DestroyAllTargets(DepthTargetCache);
	Context(0, 640, PSMCT32, 447, 0x1180, 0, PSMT24Z);
	CheckFrame(0, 0);
	ASSERT_NE(Depth(ctx), nullptr);
	EXPECT_EQ(Depth(ctx)->fbm, 0xff000000u);
}

TEST_F(BriselFrameCheckTest, ATallFrameHighInMemoryEndsAtTheNextTarget)
{
	ASSERT_NE(FindOrCreateTarget(RenderTargetCache, {0x3200, 512, 64, PSMCT32, 0}, 0, 608), nullptr);
	// Memory leaves this frame 512 rows and the scissor asks for 480, so a result of 64 can only
	// come from the target at 0x3200.
	DrawContext& ctx = Context(0x3000, 512, PSMCT32, 479, 0, 1);
	CheckFrame(0, 0);
	EXPECT_EQ(ctx.acceptedFrame[2], 64u); // (0x200 x 64) / 512
	ASSERT_NE(Render(ctx), nullptr);
	EXPECT_EQ(Render(ctx)->fbh, 64);
	EXPECT_TRUE(Depth(ctx)->status & TargetStatusTemporary) << "ZMSK makes the depth target temporary";
}

TEST_F(BriselFrameCheckTest, AZbufChangeLooksUpTheDepthTargetAlone)
{
	DrawContext& ctx = Context(0, 640, PSMCT32, 447);
	CheckFrame(0, 0);
	CRenderTarget* rt = Render(ctx);
	ASSERT_NE(rt, nullptr);
	// Makes height differ from fbh, so the depth target's 448 rows show which of the two was used.
	rt->height = 300;
	ctx.zbp = 0x2400;
	// The first check left needFrameCheck at 0, so this asks for the depth look-up alone.
	ctx.needDepthCheck = 1;
	events.clear();
	CheckFrame(0, 0);
	EXPECT_EQ(Render(ctx), rt);
	ASSERT_NE(Depth(ctx), nullptr);
	EXPECT_EQ(Depth(ctx)->fbp, 0x2400);
	EXPECT_EQ(Depth(ctx)->fbh, 448) << "the render target's fbh, not its height";
	EXPECT_EQ(ctx.needDepthCheck, 0);
	EXPECT_EQ(events, std::vector<std::string>{"bind 0"});
}

TEST_F(BriselFrameCheckTest, BadFramesLeaveTheContextAsItWas)
{
	DrawContext& ctx = Context(0, 640, 7, 447);
	testing::internal::CaptureStdout();
	CheckFrame(0, 0);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("CheckFrame invalid bpp 7\n"), std::string::npos);
	EXPECT_EQ(ctx.needFrameCheck, 1);
	EXPECT_EQ(Render(ctx), nullptr);

	Context(0, 640, PSMCT32, 447);
	ctx.frame[1] = 0;
	// Already contains the 0x100 that a hold adds, so a rejected frame that set, cleared or
	// restored the count would show.
	resolveCount = 0x105;
	CheckFrame(0, 0);
	EXPECT_EQ(ctx.needFrameCheck, 1);
	EXPECT_EQ(ctx.needDepthCheck, 1);
	EXPECT_EQ(resolveCount, 0x105);
	EXPECT_TRUE(events.empty());
}

TEST_F(BriselFrameCheckTest, SpritesLowInAHighFrameSetItsHeightAndHoldResolves)
{
	struct Case
	{
		const char* name;
		u16 primAttr;
		u32 test;
		bool holds;
	};
	// Bit 0 of test switches the alpha test on and the bits above it choose the method, so 1 alone
	// means NEVER. That case still holds resolves, as if there were no alpha test.
	for (const Case& c : {Case{"plain sprites", 0, 0, true}, Case{"blended", 8, 0, false},
						  Case{"alpha tested", 0, 1 | 4 << 1, false}, Case{"alpha test NEVER", 0, 1, true}})
	{
		SCOPED_TRACE(c.name);
		// A sprite reaching row 300 of a frame at 0x2000: 300 + 31 rounded down to 32 rows.
		maxSpriteY = 300 * 8;
		resolveCount = 4;
		DrawContext& ctx = Context(0x2000, 640, PSMCT32, 447, 0, 1);
		ctx.lastPrimAttr = c.primAttr;
		ctx.test = c.test;
		CheckFrame(0, 0);
		EXPECT_EQ(ctx.acceptedFrame[2], 320u);
		// Whole write-backs are held off while the targets are looked up, and the count is back after.
		EXPECT_EQ(resolveCountAtCreate, c.holds ? 0x104 : 4);
		EXPECT_EQ(resolveCount, 4);
		ctx.renderTarget = ctx.depthTarget = nullptr;
		DestroyAllTargets(RenderTargetCache);
		DestroyAllTargets(DepthTargetCache);
	}
	// SetUp does not reset lastPrimAttr or test, so they would carry over into later tests.
	maxSpriteY = 0;
	drawContexts[0].lastPrimAttr = 0;
	drawContexts[0].test = 0;
}

TEST_F(BriselFrameCheckTest, ATargetOfTheOtherPixelWidthIsConverted)
{
	// A 16-bit target of the same buffer: the 32-bit frame finds it marked for conversion at half its height.
	ASSERT_NE(FindOrCreateTarget(RenderTargetCache, {0, 640, 448, PSMCT16, 0}, 0, 608), nullptr);
	// 224 rows of 32-bit pixels fill the same memory as the target's 448 rows of 16-bit ones.
	DrawContext& ctx = Context(0, 640, PSMCT32, 223, 0x1180, 1);
	CheckFrame(0, 0);
	ASSERT_NE(Render(ctx), nullptr);
	EXPECT_EQ(events.front(), "to32 448 448") << "the halving is undone before the conversion";
	EXPECT_FALSE(Render(ctx)->status & TargetStatusTo32);
}

TEST_F(BriselFrameCheckTest, AnOversizedTargetAtTheStartOfMemoryIsRetired)
{
	// A 480-row target at 0 serves a frame that its depth buffer and the texture above cut to 38 rows
	// (64 x 0x180 pixels): the old targets at the start of memory go and the frame gets its own.
	ASSERT_NE(FindOrCreateTarget(RenderTargetCache, {0, 640, 480, PSMCT32, 0}, 0, 608), nullptr);
	DrawContext& ctx = Context(0, 640, PSMCT32, 447, 0x1180);
	// The second argument is the texture's address: 0x1300 - 0x1180 leaves 0x180, and 0x180 x 64 /
	// 640 is 38.4, cut to 38.
	CheckFrame(0, 0x1300);
	EXPECT_EQ(ctx.acceptedFrame[2], 38u);
	ASSERT_NE(Render(ctx), nullptr);
	EXPECT_EQ(Render(ctx)->fbh, 38);
	// One target left means the 480-row one was removed, not merely passed over.
	EXPECT_EQ(RenderTargetCache.targets.size(), 1u);

	// With the depth buffer masked the rule does not apply.
	ctx.renderTarget = ctx.depthTarget = nullptr;
	DestroyAllTargets(RenderTargetCache);
	DestroyAllTargets(DepthTargetCache);
	ASSERT_NE(FindOrCreateTarget(RenderTargetCache, {0, 640, 480, PSMCT32, 0}, 0, 608), nullptr);
	Context(0, 640, PSMCT32, 447, 0x1180, 1);
	CheckFrame(0, 0x1300);
	ASSERT_NE(Render(ctx), nullptr);
	// 480 rows show that the existing target was reused.
	EXPECT_EQ(Render(ctx)->fbh, 480);
}
} // namespace
