// The render target choice of a draw: the heights on fake targets (no device), the binding and the feedback copy on
// the headless device.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTargets.h"
#include "FrameOutput.h"
#include "GlTestSupport.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "GsState.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "RenderTargetChoice.h"
#include "ShaderTestSupport.h"
#include "TargetCache.h"
#include "TextureSetup.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "targets/TargetCaches.h"

namespace
{
// A context drawing a 640-pixel 32-bit frame at block 0, no depth writes, a scissor of the whole frame.
void PlainContext(DrawContext& ctx)
{
	// The frame's own height of 1024 is above the 608-row limit the fixtures set, so in a plain
	// context something else decides the height.
	ctx.frame = {0, 640, 1024, PSMCT32, 0};
	ctx.zbuf = {0, 0x30, 1};
	// Scissor edges are stored in eighths of a pixel and name the last pixel inside: 639 << 3 is
	// 5112, which covers 640 columns.
	ctx.scissor[2] = 639 << 3;
	ctx.scissor[3] = 1023 << 3;
	// The tests reuse the same context, so targets left from an earlier case are dropped before
	// the next choice.
	ctx.renderTarget = nullptr;
	ctx.depthTarget = nullptr;
}

class TargetChoiceTest : public FakeTargetTest
{
protected:
	void SetUp() override
	{
		FakeTargetTest::SetUp();
		// SetTargetFrame can lower this global limit, so it is set before each test and put back
		// afterwards.
		MaxTargetHeight = 608;
		// Write-backs for PSMT4 textures are limited per frame; a count left by another test would
		// use up part of that allowance.
		Psmt4TargetResolves = 0;
		PlainContext(contexts[0]);
	}
	void TearDown() override
	{
		FakeTargetTest::TearDown();
		MaxTargetHeight = 608;
	}
	bool Has(const std::string& event) const
	{
		return std::find(FakeTargetEvents.begin(), FakeTargetEvents.end(), event) != FakeTargetEvents.end();
	}
};

TEST_F(TargetChoiceTest, TheTargetReachesNoFurtherThanTheBuffersAboveTheFrame)
{
	struct Case
	{
		const char* name;
		u32 psm;
		u32 tbp;
		u16 zbp;
		u8 zpsm, zmsk;
		s32 scay1;
		u32 rows;
	};
	// A block holds 64 32-bit or 128 16-bit pixels, so 100 blocks at width 640 give 100 * 64 / 640
	// = 10 rows, or 20 in 16 bits. A depth buffer at 0x1000 gives 4096 * 64 / 640 = 409, rounded
	// down to 384. With depth at 100 and a texture at 150, the 50 blocks between those two allow
	// only 5 rows, fewer than the 10 between frame and depth.
	const Case cases[] = {
		{"a texture 100 blocks above", PSMCT32, 100, 0, 0x30, 1, 1023, 10},
		{"16-bit rows are half as long", PSMCT16, 100, 0, 0x30, 1, 1023, 20},
		{"a depth buffer above, above 256 rows whole multiples of 32", PSMCT32, 0, 0x1000, 0x30, 0, 1023, 384},
		{"a masked depth buffer does not count", PSMCT32, 0, 0x100, 0x30, 1, 1023, 608},
		{"a texture above the depth buffer", PSMCT32, 150, 100, 0x30, 0, 1023, 5},
		{"a texture above a 16-bit depth buffer", PSMCT32, 120, 100, 0x32, 0, 1023, 4},
		{"scissor up to 447", PSMCT32, 0, 0, 0x30, 1, 447, 448},
		{"scissor up to 448, made even", PSMCT32, 0, 0, 0x30, 1, 448, 448},
		{"the tallest target of the frame", PSMCT32, 0, 0, 0x30, 1, 1023, 608},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		DrawContext& ctx = contexts[0];
		PlainContext(ctx);
		ctx.frame.psm = c.psm;
		ctx.zbuf = {c.zbp, c.zpsm, c.zmsk};
		ctx.scissor[3] = c.scay1 << 3;
		// Each case needs the full limit again, because a previous call may have lowered it.
		MaxTargetHeight = 608;
		ASSERT_EQ(SetTargetFrame(ctx, c.tbp), 0);
		EXPECT_EQ(ctx.targetFrame.fbh, c.rows);
		EXPECT_EQ(ctx.targetFrame.fbp, 0);
		EXPECT_EQ(ctx.targetFrame.fbw, 640);
	}
}

TEST_F(TargetChoiceTest, ATallFrameLowersTheTallestTargetOfTheFrame)
{
	DrawContext& ctx = contexts[0];
	// With the limit at 1024 and the scissor reaching row 1023, only the frame's height of 544 can
	// cut the target, and the shared limit then follows it down.
	MaxTargetHeight = 1024;
	ctx.frame.fbh = 544;
	ASSERT_EQ(SetTargetFrame(ctx, 0), 0);
	EXPECT_EQ(ctx.targetFrame.fbh, 544u);
	EXPECT_EQ(MaxTargetHeight, 544);
}

TEST_F(TargetChoiceTest, AFrameHighInMemoryIsCutWhereTheNextTargetBegins)
{
	// Another target at 0x3800: a 512-pixel frame at 0x3000 stops there, 256 rows down.
	ASSERT_NE(RenderTargetCache.GetTarget({0x3800, 512, 64, PSMCT32, 0}, 0, 1024), nullptr);
	struct Case
	{
		const char* name;
		u32 psm;
		u32 gameOptions;
		u32 rows;
	};
	// The gap is 0x800 = 2048 blocks. In 16 bits that holds 2048 * 128 / 512 = 512 rows. With full
	// 16-bit resolution the neighbour no longer cuts a 16-bit frame, so the 608-row limit decides;
	// a 32-bit frame is cut either way.
	const Case cases[] = {
		{"32-bit", PSMCT32, 0, 256},
		{"32-bit, full 16-bit resolution", PSMCT32, GameOption_Full16BitResolution, 256},
		{"16-bit", PSMCT16, 0, 512},
		{"16-bit, full 16-bit resolution", PSMCT16, GameOption_Full16BitResolution, 608},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		config.advancedOptions = c.gameOptions;
		DrawContext& ctx = contexts[0];
		PlainContext(ctx);
		ctx.frame = {0x3000, 512, 1024, c.psm, 0};
		MaxTargetHeight = 608;
		ASSERT_EQ(SetTargetFrame(ctx, 0), 0);
		EXPECT_EQ(ctx.targetFrame.fbh, c.rows);
	}
}

TEST_F(TargetChoiceTest, AFrameWithoutWidthIsReportedOnceEveryFiveSeconds)
{
	DrawContext& ctx = contexts[0];
	ctx.frame.fbw = 0;
	// Returns whether the message was printed at the given time. The call must fail with -1 each
	// time, so only the message is held back, not the error.
	const auto warnings = [&](u32 now)
	{
		FakeNow = now;
		testing::internal::CaptureStdout();
		EXPECT_EQ(SetTargetFrame(ctx, 0), -1);
		const std::string out = testing::internal::GetCapturedStdout();
		return out.find("render target null, no constraints. Ignoring") != std::string::npos;
	};
	EXPECT_TRUE(warnings(200000));
	// 4999 ms after the first report is still silent; exactly 5000 ms is enough for the next one.
	EXPECT_FALSE(warnings(204999));
	EXPECT_TRUE(warnings(205000));
}

TEST_F(TargetChoiceTest, AFrameFormatWithoutALayoutKeepsTheTargets)
{
	DrawContext& ctx = contexts[0];
	ctx.frameChanged = 1;
	ctx.frame.psm = 7;
	testing::internal::CaptureStdout();
	CheckFrame(ctx, 0);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("CheckFrame invalid bpp 7."), std::string::npos);
	// The change stays pending, so a later CheckFrame with a usable format still has to look for
	// targets.
	EXPECT_EQ(ctx.frameChanged, 1);
	EXPECT_TRUE(RenderTargetCache.main.empty());
}

TEST_F(TargetChoiceTest, ATooTallTargetReachingTheTextureIsRetiredAndFoundAgain)
{
	DrawContext& ctx = contexts[0];
	// 480 rows of 640 pixels take 480 * 640 / 64 = 4800 blocks (0x12C0), so this target runs past
	// the texture at 0x1100.
	CRenderTarget* tall = RenderTargetCache.GetTarget({0, 640, 480, PSMCT32, 0}, 0, 1024);
	ASSERT_NE(tall, nullptr);
	// Status 0 is the state of a target that was drawn into: its image has to reach GS memory
	// before it is given up.
	tall->status = 0;
	ctx.zbuf = {0x1000, 0x30, 0};
	ctx.targetFrame = {0, 640, 448, PSMCT32, 0};
	FakeTargetEvents.clear();
	// The depth buffer 256 blocks below the texture: 25 rows fit between them.
	EXPECT_NE(PickRenderTarget(ctx, 0x1100), 0u);
	ASSERT_NE(ctx.renderTarget, nullptr);
	EXPECT_NE(ctx.renderTarget, tall);
	EXPECT_EQ(ctx.renderTarget->fbh, 448);
	// The number in the event is the target's base in decimal, so this is the write-back of the
	// tall target at block 0.
	EXPECT_TRUE(Has("resolve 0"));
	ASSERT_NE(ctx.depthTarget, nullptr);
	EXPECT_EQ(ctx.depthTarget->fbp, 0x1000);
	// The depth target takes its height from the chosen frame, not from the 25 rows between depth
	// buffer and texture.
	EXPECT_EQ(ctx.depthTarget->fbh, 448);
}

TEST_F(TargetChoiceTest, TheTextureTargetIsFoundByTheTexturesKey)
{
	CRenderTarget* t = RenderTargetCache.GetTarget({0x800, 640, 64, PSMCT32, 0}, 0, 1024);
	CRenderTarget* half = RenderTargetCache.GetTarget({0x1000, 320, 64, PSMCT32, 0}, 0, 1024);
	CRenderTarget* aligned = RenderTargetCache.GetTarget({0x2000, 320, 64, PSMCT32, 0}, 0, 1024);
	CRenderTarget* depth = DepthTargetCache.GetTarget({0x3000, 640, 64, PSMT32Z, 0}, LookupDepth, 1024);
	// New targets wait for their update and would not be offered as textures, so the status is
	// cleared first.
	for (CRenderTarget* each : {t, half, aligned, depth})
		each->status = 0;
	struct Case
	{
		const char* name;
		u32 tbp, tbw;
		u8 psm;
		u32 gameOptions;
		CRenderTarget* found;
	};
	// Reget tries other keys for a PSMT8 texture. Width 640 is halved to 320; base 0x2400 aligned
	// down to 0x800 is 0x2000. Base 0x2C00 aligned that way gives 0x2800, where no target lies,
	// and only alignment to 0x1000 reaches 0x2000.
	const Case cases[] = {
		{"its own key", 0x800, 640, PSMCT32, 0, t},
		{"another width", 0x800, 512, PSMCT32, 0, nullptr},
		{"a depth format in the depth cache", 0x3000, 640, PSMT32Z, 0, depth},
		{"a colour format not in the depth cache", 0x3000, 640, PSMCT32, 0, nullptr},
		{"reget: half the width", 0x1000, 640, PSMT8, GameOption_Reget, half},
		{"reget: the base aligned to 0x800", 0x2400, 640, PSMT8, GameOption_Reget, aligned},
		{"reget: the base aligned to 0x1000", 0x2C00, 640, PSMT8, GameOption_Reget, aligned},
		{"no reget", 0x1000, 640, PSMT8, 0, nullptr},
		{"reget only for PSMT8", 0x1000, 640, PSMCT32, GameOption_Reget, nullptr},
	};
	DrawContext& ctx = contexts[0];
	ctx.drawPrimAttrs = GsPrim_TME;
	for (const Case& c : cases)
	{
		ctx.tex0.tbp0 = c.tbp;
		ctx.tex0.tbw = c.tbw;
		ctx.tex0.psm = c.psm;
		config.advancedOptions = c.gameOptions;
		EXPECT_EQ(GetTextureTarget(ctx), c.found) << c.name;
	}
	// Nothing without texturing, nothing from a target that waits for its update.
	ctx.tex0 = {};
	ctx.tex0.tbp0 = 0x800;
	ctx.tex0.tbw = 640;
	config.advancedOptions = 0;
	// The key is the one that matched in the first case, so only the missing texturing flag can
	// make this lookup fail.
	ctx.drawPrimAttrs = 0;
	EXPECT_EQ(GetTextureTarget(ctx), nullptr);
	ctx.drawPrimAttrs = GsPrim_TME;
	t->status = StatusNeedsUpdate;
	EXPECT_EQ(GetTextureTarget(ctx), nullptr);
}

TEST_F(TargetChoiceTest, AFourBitTextureInATargetIsWrittenBackTwiceAFrameAndReadFromMemory)
{
	DrawContext& ctx = contexts[0];
	CRenderTarget* t = RenderTargetCache.GetTarget({0x800, 640, 64, PSMCT32, 0}, 0, 1024);
	ctx.drawPrimAttrs = GsPrim_TME;
	ctx.tex0.tbp0 = 0x800;
	ctx.tex0.tbw = 640;
	ctx.tex0.psm = PSMT4;
	ctx.vertexCount = 12;
	FakeTargetEvents.clear();
	for (int draw = 0; draw < 3; ++draw)
	{
		// Cleared before each draw so that the target has something to write back each time;
		// otherwise the count would not show the limit of two.
		t->status = 0;
		EXPECT_EQ(GetTextureTarget(ctx), nullptr);
	}
	// 2048 is the target's base, 0x800, in decimal. The third draw still gets no target but writes
	// nothing back.
	EXPECT_EQ(std::count(FakeTargetEvents.begin(), FakeTargetEvents.end(), "resolve 2048"), 2);
	// The write-back must leave the vertices already gathered for the draw in place.
	EXPECT_EQ(ctx.vertexCount, 12);
	// The next frame starts counting again; the other 4-bit formats are only read from memory.
	OutputFrame(false);
	t->status = 0;
	GetTextureTarget(ctx);
	// Two from the first frame and one from the new one.
	EXPECT_EQ(std::count(FakeTargetEvents.begin(), FakeTargetEvents.end(), "resolve 2048"), 3);
	ctx.tex0.psm = PSMT4HH;
	t->status = 0;
	GetTextureTarget(ctx);
	EXPECT_EQ(std::count(FakeTargetEvents.begin(), FakeTargetEvents.end(), "resolve 2048"), 3);
}

// ---------------------------------------------------------------------------------------------------------
// On the device

class TargetBindingTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		MaxTargetHeight = 608;
		PlainContext(contexts[0]);
		// CheckFrame on one context also changes the bound flag of the other, so both start from a
		// known state.
		PlainContext(contexts[1]);
	}
	void TearDown() override
	{
		// The cached targets own GL objects, so they are destroyed while the base fixture's device
		// still exists.
		EmptyTargetCaches();
		HeadlessDeviceTest::TearDown();
	}
	// Asks the framebuffer bound at the moment for the name of the attached object, which lets the
	// tests compare it with a target's own texture or renderbuffer.
	static GLint Attached(GLenum attachment)
	{
		GLint name = 0;
		gl.GetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment,
												  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
		return name;
	}
};

TEST_F(TargetBindingTest, CheckFrameFindsBothTargetsAndBindsThem)
{
	DrawContext& ctx = contexts[0];
	ctx.frame.fbh = 448;
	// 0x2000 is 8192 blocks above the frame, room for 819 rows, so the depth buffer does not
	// shorten the 448-row target.
	ctx.zbuf = {0x2000, 0x30, 0};
	ctx.scissor[3] = 447 << 3;
	ctx.frameChanged = 1;
	// Set beforehand so that the test can see it cleared: binding one context's targets means the
	// other's are no longer bound.
	contexts[1].targetsBound = 1;
	CheckFrame(ctx, 0);
	ASSERT_NE(ctx.renderTarget, nullptr);
	ASSERT_NE(ctx.depthTarget, nullptr);
	EXPECT_EQ(ctx.frameChanged, 0);
	EXPECT_EQ(ctx.renderTarget->fbh, 448);
	EXPECT_EQ(ctx.depthTarget->fbp, 0x2000);
	EXPECT_EQ(ctx.depthTarget->fbh, 448);
	EXPECT_EQ(ctx.targetsBound, 1);
	EXPECT_EQ(contexts[1].targetsBound, 0);
	EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(ctx.renderTarget->texture));
	EXPECT_EQ(Attached(GL_DEPTH_ATTACHMENT_EXT), static_cast<GLint>(ctx.depthTarget->depthRenderbuffer));
	GLint viewport[4] = {};
	gl.GetIntegerv(GL_VIEWPORT, viewport);
	EXPECT_EQ(viewport[2], 640);
	EXPECT_EQ(viewport[3], 448);

	// Drawn into: both lose their status; found again, nothing changes.
	PrepareTargetsForDraw(ctx, 0);
	EXPECT_EQ(ctx.renderTarget->status, 0);
	EXPECT_EQ(ctx.depthTarget->status, 0);
	CRenderTarget* rt = ctx.renderTarget;
	// Forces a second lookup with the same frame, which must return the existing target instead of
	// making a new one.
	ctx.frameChanged = 1;
	CheckFrame(ctx, 0);
	EXPECT_EQ(ctx.renderTarget, rt);
}

TEST_F(TargetBindingTest, ADrawReadingItsOwnTargetSamplesACopy)
{
	DrawContext& ctx = contexts[0];
	ctx.frame.fbh = 64;
	ctx.scissor[3] = 63 << 3;
	ctx.frameChanged = 1;
	CheckFrame(ctx, 0);
	ASSERT_NE(ctx.renderTarget, nullptr);
	// Takes the waiting status off the target; while it waits for its update, GetTextureTarget
	// would return nothing.
	PrepareTargetsForDraw(ctx, 0);
	CRenderTarget* rt = ctx.renderTarget;
	// Something in the target to copy.
	std::vector<u8> red(640 * 64 * 4, 0);
	for (size_t i = 0; i < red.size(); i += 4)
	{
		red[i] = 255;
		red[i + 3] = 255;
	}
	gl.BindTexture(GL_TEXTURE_RECTANGLE, rt->texture);
	gl.TexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, 640, 64, GL_RGBA, GL_UNSIGNED_BYTE, red.data());

	ctx.drawPrimAttrs = GsPrim_TME;
	// Base, width and format equal those of the frame, so the texture lookup ends at the target
	// being drawn into.
	ctx.tex0.tbp0 = 0;
	ctx.tex0.tbw = 640;
	ctx.tex0.psm = PSMCT32;
	ctx.tex0.tw = ctx.tex0.th = 64;
	ASSERT_EQ(GetTextureTarget(ctx), rt);
	ASSERT_NE(rt->feedbackTexture, 0u);
	EXPECT_TRUE(rt->status & StatusFeedbackReady);
	u32 flags = 0;
	ASSERT_NE(SetTextureProgramFromTarget(ctx, rt, flags, 0, 0), nullptr);
	// In OpenGL, sampling a texture that is also attached to the bound framebuffer gives undefined
	// results, so the sampler must hold the copy while the target itself stays attached.
	EXPECT_EQ(SamplerTexture[0], rt->feedbackTexture);
	EXPECT_NE(SamplerTexture[0], rt->texture);
	EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), static_cast<GLint>(rt->texture));
	// The copy holds what the target held.
	const std::vector<u8> copy = TextureBytes(GL_TEXTURE_RECTANGLE, rt->feedbackTexture, 640, 64);
	EXPECT_EQ(copy, red);
}
TEST_F(TargetBindingTest, TextureTargsTakesTheRenderTargetTheTextureLiesIn)
{
	DrawContext& ctx = contexts[0];
	CRenderTarget* t = RenderTargetCache.GetTarget({0x800, 640, 64, PSMCT32, 0}, 0, 1024);
	t->status = 0;
	ctx.renderTarget = t;
	ctx.targetFrame = {0x800, 640, 64, PSMCT32, 0};
	ctx.drawPrimAttrs = GsPrim_TME;
	// The texture starts 256 blocks into the target and has another width, so no lookup by key can
	// find it; only the option accepts it by its position.
	ctx.tex0.tbp0 = 0x900;
	ctx.tex0.tbw = 256;
	ctx.tex0.psm = PSMCT32;
	EXPECT_EQ(GetTextureTarget(ctx), nullptr);
	config.advancedOptions = GameOption_TextureTargs;
	EXPECT_EQ(GetTextureTarget(ctx), t);
	ctx.tex0.psm = PSMT8;
	EXPECT_EQ(GetTextureTarget(ctx), nullptr) << "not for CLUT formats";
	ctx.tex0.psm = PSMCT32;
	ctx.tex0.tbp0 = 0x800 + 640; // past the end of the target's 640 blocks
	EXPECT_EQ(GetTextureTarget(ctx), nullptr);
	// TearDown empties the caches, so the context should not keep pointing at one of their
	// targets.
	ctx.renderTarget = nullptr;
}
} // namespace
