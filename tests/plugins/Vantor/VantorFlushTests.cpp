// The draw flush and its passes on the headless device: what reaches GL (through the recording layer and the state
// at each draw call), what lands in the stencil bits, and pictures drawn into targets and written back into GS
// memory against a model of the GS.

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "AlphaBlend.h"
#include "DrawFlush.h"
#include "GlTestSupport.h"
#include "GsDrawing.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"
#include "GsPsm.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "RenderTargetChoice.h"
#include "ShaderTestSupport.h"
#include "TargetCache.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "VertexKick.h"
#include "targets/TargetCaches.h"
#include "targets/TargetResolve.h"

namespace
{
class FlushTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		InstallRegisterHandlers();
		std::memset(GsLocalMemory, 0, GsMemorySize);
		BlendState.alphaRefDoubled = false;
		SkipDrawCounter = 0;
		StencilActive = false;
		StencilFrames = 0;
		DepthWriteActive = false;
		MaxTargetHeight = 608;
		// Write-backs count up to where they are skipped; the frame output that lowers the count again is not run.
		ResolveCount = 0;
		PlainDrawingState(64, 64);
	}
	void TearDown() override
	{
		contexts[0].vertexCount = contexts[1].vertexCount = 0;
		EmptyTargetCaches();
		SkipDrawCounter = 0;
		StencilActive = false;
		DepthWriteActive = false;
		CurrentSkipDrawCallback = nullptr;
		MillisecondClockOverride = nullptr;
		HeadlessDeviceTest::TearDown();
	}
	static u32 Pixel(u32 x, u32 y, u32 fbw = 64)
	{
		return ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), 0, fbw);
	}
};

// ---------------------------------------------------------------------------------------------------------
// End to end: sprites drawn into a target and written back equal what the GS writes.

// What the GS writes for a list of sprites, each a rectangle of one colour or of texels.
struct SpriteModel
{
	std::vector<u32> frame;
	u32 width, height;
	SpriteModel(u32 w, u32 h) : frame(static_cast<size_t>(w) * h, 0), width(w), height(h) {}
	void Flat(u32 x0, u32 y0, u32 x1, u32 y1, u32 rgba)
	{
		for (u32 y = y0; y < y1; ++y)
			for (u32 x = x0; x < x1; ++x)
				frame[y * width + x] = rgba;
	}
	template <class Texel>
	void Textured(u32 x0, u32 y0, u32 x1, u32 y1, u32 u0, u32 v0, Texel texel)
	{
		for (u32 y = y0; y < y1; ++y)
			for (u32 x = x0; x < x1; ++x)
				frame[y * width + x] = texel(u0 + x - x0, v0 + y - y0);
	}
};

int CompareFrame(const SpriteModel& model, u32 fbp, u32 fbw)
{
	int wrong = 0;
	for (u32 y = 0; y < model.height; ++y)
		for (u32 x = 0; x < model.width; ++x)
		{
			const u32 got = ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), fbp, fbw);
			const u32 want = model.frame[y * model.width + x];
			if (got != want && wrong++ < 4)
				ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " for " << want;
		}
	return wrong;
}

std::vector<u8> FrameBytes(u32 fbp, u32 fbw, u32 w, u32 h)
{
	std::vector<u8> rgba(static_cast<size_t>(w) * h * 4);
	for (u32 y = 0; y < h; ++y)
		for (u32 x = 0; x < w; ++x)
		{
			u32 v = ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), fbp, fbw);
			// Alpha 0x80 is opaque.
			v = (v & 0x00FFFFFF) | std::min(0xFFu, (v >> 24) * 2) << 24;
			std::memcpy(&rgba[(static_cast<size_t>(y) * w + x) * 4], &v, 4);
		}
	return rgba;
}

TEST_F(FlushTest, FlatSpritesLandInGsMemoryAsTheGsWritesThem)
{
	SpriteModel model(64, 64);
	const u32 colours[] = {0x80FF0000, 0x00123456, 0x40302010, 0x7F00FF80, 0x80FFFFFF, 0x01010101};
	u32 i = 0;
	for (u32 y = 0; y + 19 <= 64; y += 21)
		for (u32 x = 0; x < 64; x += 32)
		{
			const u32 c = colours[i++ % 6];
			FlatSprite(x + 1, y + 2, x + 29, y + 19, c);
			model.Flat(x + 1, y + 2, x + 29, y + 19, c);
		}
	Flush(0);
	ResolveAllTargets();
	SaveScreenshot("vantor-flat-sprites.png", 64, 64, FrameBytes(0, 64, 64, 64), false);
	EXPECT_EQ(CompareFrame(model, 0, 64), 0);
}

TEST_F(FlushTest, TexturedSpritesFromGsMemoryLandAsTheGsWritesThem)
{
	// A 64 x 64 PSMCT32 texture at block 0x800, alpha up to 0x80 (what targets keep exactly).
	std::mt19937 random(9);
	for (s32 y = 0; y < 64; ++y)
		for (s32 x = 0; x < 64; ++x)
		{
			const u32 v = (static_cast<u32>(random()) & 0x00FFFFFF) | (static_cast<u32>(random()) % 0x81) << 24;
			WritePixel_PSMCT32(GsLocalMemory, x, y, v, 0x800, 64);
		}
	const auto texel = [](u32 u, u32 v)
	{ return ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(u), static_cast<s32>(v), 0x800, 64); };
	Ad(GsReg::TEX0_1, Tex0(0x800, 64, PSMCT32, 6, 6, 1, 1)); // DECAL, texture alpha
	SpriteModel model(64, 64);
	TexturedSprite(0, 0, 32, 32, 0, 0, 32, 32);
	model.Textured(0, 0, 32, 32, 0, 0, texel);
	TexturedSprite(32, 8, 60, 40, 16, 20, 44, 52);
	model.Textured(32, 8, 60, 40, 16, 20, texel);
	TexturedSprite(4, 40, 30, 62, 33, 1, 59, 23);
	model.Textured(4, 40, 30, 62, 33, 1, texel);
	Flush(0);
	ResolveAllTargets();
	SaveScreenshot("vantor-textured-sprites.png", 64, 64, FrameBytes(0, 64, 64, 64), false);
	EXPECT_EQ(CompareFrame(model, 0, 64), 0);
}

TEST_F(FlushTest, ASpriteTexturedFromATargetCopiesWhatWasDrawnThere)
{
	// Into a 64 x 64 frame at 0x800: four flat sprites.
	Ad(GsReg::FRAME_1, Frame(0x800, 64, 0));
	SpriteModel source(64, 64);
	const u32 colours[] = {0x80FF2000, 0x4010C040, 0x200080FF, 0x80FFFFFF};
	for (u32 i = 0; i < 4; ++i)
	{
		const u32 x = (i & 1) * 32, y = (i >> 1) * 32;
		FlatSprite(x + 2, y + 3, x + 30, y + 29, colours[i]);
		source.Flat(x + 2, y + 3, x + 30, y + 29, colours[i]);
	}
	Flush(0);
	// That frame as a texture into the frame at 0: it is read from the target, not from GS memory.
	Ad(GsReg::FRAME_1, Frame(0, 64, 0));
	Ad(GsReg::TEX0_1, Tex0(0x800, 64, PSMCT32, 6, 6, 1, 1));
	TexturedSprite(0, 0, 64, 64, 0, 0, 64, 64);
	ASSERT_NE(GetTextureTarget(contexts[0]), nullptr);
	Flush(0);
	ResolveAllTargets();
	SaveScreenshot("vantor-sprite-from-target.png", 64, 64, FrameBytes(0, 64, 64, 64), false);
	EXPECT_EQ(CompareFrame(source, 0, 64), 0);
}

// The depth a vertex carries reaches the depth target byte for byte (through the vertex record's secondary colour
// and the programs' second output), and its write-back lands in GS memory in the buffer's format; a 16-bit buffer
// gets depths above 0xFFFF as 0xFFFF.
TEST_F(FlushTest, VertexDepthsLandInTheDepthBufferExactly)
{
	struct Case
	{
		u32 psm, z, stored;
	};
	const Case cases[] = {{PSMT32Z, 0x12345678, 0x12345678},
						  {PSMT24Z, 0x00ABCDEF, 0x00ABCDEF},
						  {PSMT16Z, 0x1234, 0x1234},
						  {PSMT16Z, 0x12345, 0xFFFF}};
	// Depth is written through the second colour output only with MRT depth writing, which the device leaves off
	// until a game's settings turn it on; its programs are made at the next load.
	config.mrtDepth = 1;
	DestroyAllPrograms();
	ASSERT_TRUE(LoadEffects());
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.psm) + " z " + std::to_string(c.z));
		EmptyTargetCaches();
		contexts[0].frameChanged = 1; // the targets are found again
		std::memset(GsLocalMemory, 0, GsMemorySize);
		DepthWriteActive = true;
		DepthWriteFrames = 4;
		DepthUsedFrames = 2;
		Ad(GsReg::ZBUF_1, Zbuf(0x1000, c.psm, false));
		Ad(GsReg::TEST_1, TestReg(0, 0, 0, 0, 0, 0, 1, 1));
		FlatSprite(8, 4, 40, 20, 0x80102030, c.z);
		FlatSprite(40, 30, 60, 60, 0x80405060, c.z / 3);
		Flush(0);
		ResolveAllTargets();
		u32 wrong = 0;
		for (s32 y = 0; y < 64; ++y)
			for (s32 x = 0; x < 64; ++x)
			{
				const u32 got = c.psm == PSMT16Z   ? ReadPixel_PSMT16Z(GsLocalMemory, x, y, 0x1000, 64)
								: c.psm == PSMT24Z ? ReadPixel_PSMT24Z(GsLocalMemory, x, y, 0x1000, 64)
												   : ReadPixel_PSMT32Z(GsLocalMemory, x, y, 0x1000, 64);
				u32 want = 0;
				if (x >= 8 && x < 40 && y >= 4 && y < 20)
					want = c.stored;
				else if (x >= 40 && y >= 30 && x < 60 && y < 60)
					want = c.psm == PSMT16Z ? std::min(c.z / 3, 0xFFFFu) : c.z / 3;
				if (got != want && wrong++ < 4)
					ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " for " << want;
			}
		EXPECT_EQ(wrong, 0u);
		// The colour of the same draw went with it.
		EXPECT_EQ(Pixel(10, 10), 0x80102030u);
		EXPECT_EQ(Pixel(50, 50), 0x80405060u);
	}
	// The next device starts without MRT depth again.
	DepthWriteActive = false;
	DepthWriteFrames = DepthUsedFrames = 0;
}

// RGBA bytes of a PNG, top row first; empty when the file cannot be read.
std::vector<u8> LoadPng(const std::string& path, u32& width, u32& height)
{
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return {};
	image.format = PNG_FORMAT_RGBA;
	std::vector<u8> rgba(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
		return {};
	width = image.width;
	height = image.height;
	return rgba;
}

// Triangle edges follow the rasteriser's rules, which a model of the GS cannot predict exactly: the scenes are
// compared with pictures made once on this machine's Mesa and looked at (tests/plugins/Vantor/goldens). A channel
// may differ by 1% (2 of 255); VANTOR_WRITE_GOLDENS=1 writes the pictures anew.
void ExpectGolden(const std::string& name, u32 width, u32 height, const std::vector<u8>& rgba)
{
	SaveScreenshot(name, static_cast<s32>(width), static_cast<s32>(height), rgba, false);
	const std::string golden = std::string(VANTOR_GOLDENS) + "/" + name;
	if (std::getenv("VANTOR_WRITE_GOLDENS"))
	{
		std::filesystem::copy_file(SaveScreenshot(name, static_cast<s32>(width), static_cast<s32>(height), rgba, false),
								   golden, std::filesystem::copy_options::overwrite_existing);
		return;
	}
	u32 w = 0, h = 0;
	const std::vector<u8> want = LoadPng(golden, w, h);
	ASSERT_FALSE(want.empty()) << golden;
	ASSERT_EQ(w, width);
	ASSERT_EQ(h, height);
	int wrong = 0;
	for (size_t i = 0; i < want.size(); ++i)
		if (std::abs(static_cast<int>(want[i]) - static_cast<int>(rgba[i])) > 2 && wrong++ < 4)
			ADD_FAILURE() << name << ": pixel " << (i / 4) % width << "," << (i / 4) / width << " channel " << i % 4
						  << ": " << int(rgba[i]) << " for " << int(want[i]);
	EXPECT_EQ(wrong, 0) << name;
}

// Gouraud and flat triangles, a strip and a fan, a textured triangle with perspective and a blended one over them.
TEST_F(FlushTest, TriangleScenesMatchTheirGoldens)
{
	const u32 w = 128, h = 96;
	PlainDrawingState(w, h);
	// A 16 x 16 checkerboard texture of 4-texel squares at block 0x800.
	for (s32 y = 0; y < 16; ++y)
		for (s32 x = 0; x < 16; ++x)
			WritePixel_PSMCT32(GsLocalMemory, x, y, ((x / 4 + y / 4) & 1) ? 0x80F0C020 : 0x802040E0, 0x800, 64);
	const auto xyz = [](float x, float y) { return Xyz(static_cast<u32>(x * 16), static_cast<u32>(y * 16), 0); };

	FlatSprite(0, 0, w, h, 0x80402010);
	// A Gouraud triangle.
	Ad(GsReg::PRIM, Prim(3, true));
	Ad(GsReg::RGBAQ, Rgba(0x800000FF));
	Ad(GsReg::XYZ2, xyz(4.5f, 4.25f));
	Ad(GsReg::RGBAQ, Rgba(0x8000FF00));
	Ad(GsReg::XYZ2, xyz(60.75f, 10));
	Ad(GsReg::RGBAQ, Rgba(0x80FF0000));
	Ad(GsReg::XYZ2, xyz(20.25f, 44.5f));
	// A flat strip of three triangles: the last vertex's colour fills each.
	Ad(GsReg::PRIM, Prim(4));
	const float strip[][2] = {{70, 4}, {76, 40}, {94, 6}, {100, 38}, {124, 10}};
	const u32 stripColours[] = {0x80FFFFFF, 0x80FFFFFF, 0x8080FFFF, 0x80FF80FF, 0x80FFFF80};
	for (u32 i = 0; i < 5; ++i)
	{
		Ad(GsReg::RGBAQ, Rgba(stripColours[i]));
		Ad(GsReg::XYZ2, xyz(strip[i][0], strip[i][1]));
	}
	// A Gouraud fan around (30, 72).
	Ad(GsReg::PRIM, Prim(5, true));
	const float fan[][2] = {{30, 72}, {6, 60}, {20, 50}, {42, 52}, {56, 70}, {40, 92}};
	for (u32 i = 0; i < 6; ++i)
	{
		Ad(GsReg::RGBAQ, Rgba(i == 0 ? 0x80FFFFFF : (0x80000000u | (0x3F << (8 * (i % 3))) | 0x101010 * i)));
		Ad(GsReg::XYZ2, xyz(fan[i][0], fan[i][1]));
	}
	Flush(0);
	// A textured triangle with a perspective divide (ST and Q), modulated by the vertex colour.
	Ad(GsReg::TEX0_1, Tex0(0x800, 64, PSMCT32, 4, 4, 1, 0));
	Ad(GsReg::PRIM, Prim(3, true, true, false, false));
	const struct
	{
		float x, y, s, t, q;
		u32 rgba;
	} textured[] = {
		{64, 50, 0, 0, 1, 0x80808080}, {124, 54, 2, 0, 0.5f, 0x80FFFFFF}, {84, 92, 0, 1.5f, 0.75f, 0x80404040}};
	for (const auto& v : textured)
	{
		Ad(GsReg::ST, static_cast<u64>(std::bit_cast<u32>(v.s * v.q)) | static_cast<u64>(std::bit_cast<u32>(v.t * v.q))
																			<< 32);
		Ad(GsReg::RGBAQ, (Rgba(v.rgba) & 0xFFFFFFFFu) | static_cast<u64>(std::bit_cast<u32>(v.q)) << 32);
		Ad(GsReg::XYZ2, xyz(v.x, v.y));
	}
	Flush(0);
	// A half-transparent triangle over the others: Cs a + Cd (1 - a) with a = 0x40.
	Ad(GsReg::ALPHA_1, AlphaReg(0, 1, 0, 1));
	Ad(GsReg::PRIM, Prim(3, false, false, true));
	Ad(GsReg::RGBAQ, Rgba(0x40FFFFFF));
	Ad(GsReg::XYZ2, xyz(10, 30));
	Ad(GsReg::XYZ2, xyz(118, 30));
	Ad(GsReg::XYZ2, xyz(64, 60));
	Flush(0);
	ResolveAllTargets();
	ExpectGolden("vantor-triangles.png", w, h, FrameBytes(0, w, w, h));
}

// ---------------------------------------------------------------------------------------------------------
// The flush, through the recording layer and the state at each draw

u32 FakeNow = 0;
u32 FakeClock()
{
	return FakeNow;
}

class FlushStateTest : public FlushTest
{
protected:
	void SetUp() override
	{
		FlushTest::SetUp();
		log = std::make_unique<DrawStateLog>(*recorder);
		log->watched = &UntexturedPrograms[0];
	}
	void TearDown() override
	{
		log.reset();
		config.SetDefaults();
		FlushTest::TearDown();
	}
	// One flat sprite over the frame, flushed.
	void DrawSprite(u32 rgba = 0x80204060)
	{
		FlatSprite(0, 0, 64, 64, rgba);
		Flush(0);
	}
	std::unique_ptr<DrawStateLog> log;
};

TEST_F(FlushStateTest, AFlushWithoutVerticesTouchesNoGlState)
{
	DrawSprite();
	recorder->Clear();
	Flush(0);
	Flush(1);
	EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(FlushStateTest, TheStepsRunInTheirOrder)
{
	Ad(GsReg::ALPHA_1, AlphaReg(0, 1, 0, 1));
	Ad(GsReg::TEST_1, TestReg(1, 5, 0x40, 1, 0, 0, 1, 2));
	DrawSprite();
	recorder->Clear();
	// A blended sprite: upload, colour mask, scissor, stencil, depth, alpha test, blending, the draw, the
	// alpha-fail pass (its reference doubled by the blend set-up before it).
	Ad(GsReg::PRIM, Prim(6, false, false, true));
	Ad(GsReg::RGBAQ, Rgba(0x40204060));
	Ad(GsReg::XYZ2, Xyz(0, 0, 0));
	Ad(GsReg::XYZ2, Xyz(16 * 16, 16 * 16, 0));
	Flush(0);
	std::string missing;
	EXPECT_TRUE(ContainsInOrder(recorder->calls,
								{"glBindBuffer", "glBufferData", "glVertexPointer", "glColorMask(1, 1, 1, 1)",
								 "glScissor(0, 0, 64, 64)", "glDisable(2960)", "glDepthMask(0)", "glDepthFunc(518)",
								 "glEnable(2929)", "glEnable(3008)", "glAlphaFunc(518, 0.25098)",
								 "glBlendFuncSeparateEXT(770, 771, 1, 0)", "glEnable(3042)", "glDrawArrays",
								 "glAlphaFunc(513, 0.501961)", "glDrawArrays"},
								&missing))
		<< missing;
	EXPECT_EQ(contexts[0].vertexCount, 0);
}

TEST_F(FlushStateTest, ZteWithNeverIsDroppedBeforeTheSkipCallback)
{
	static int calls;
	calls = 0;
	CurrentSkipDrawCallback = [](const SkipDrawRecord*, s32*) { ++calls; };
	config.advancedOptions = GameOption_AutomaticSkipDraw;
	Ad(GsReg::TEST_1, TestReg(0, 0, 0, 0, 0, 0, 1, 0));
	const u32 statistics = drawStatistics;
	DrawSprite();
	EXPECT_TRUE(log->draws.empty());
	EXPECT_EQ(calls, 0);
	EXPECT_EQ(contexts[0].vertexCount, 0);
	EXPECT_EQ(drawStatistics, statistics);
	Ad(GsReg::TEST_1, TestReg(0, 0, 0, 0, 0, 0, 1, 1));
	DrawSprite();
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(log->draws.size(), 1u);
}

// A game's callback has a say only with "Automatic skip draw", which no game's own bits set.
TEST_F(FlushStateTest, TheGamesCallbackRunsOnlyWithAutomaticSkipDraw)
{
	static int calls;
	calls = 0;
	CurrentSkipDrawCallback = [](const SkipDrawRecord*, s32* counter)
	{
		++calls;
		*counter = 1;
	};
	config.advancedOptions = 0;
	config.autoOptions = 0;
	DrawSprite();
	EXPECT_EQ(calls, 0);
	EXPECT_EQ(log->draws.size(), 1u);
	config.advancedOptions = 0;
	config.autoOptions = GameOption_AutomaticSkipDraw;
	DrawSprite();
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(log->draws.size(), 1u) << "the callback's counter dropped the draw";
	config.autoOptions = 0;
}

TEST_F(FlushStateTest, SkipDrawDropsADrawReadingItsFrameAndTheNextOnes)
{
	config.skipDraw = 3;
	// A texture at the frame's own base.
	Ad(GsReg::TEX0_1, Tex0(0, 64, PSMCT32, 6, 6, 1, 1));
	TexturedSprite(0, 0, 8, 8, 0, 0, 8, 8);
	Flush(0);
	for (int i = 0; i < 3; ++i)
		DrawSprite();
	EXPECT_EQ(log->draws.size(), 1u) << "the textured flush and the next two are dropped";
}

TEST(FlushRules, TextureIsFrame)
{
	struct Case
	{
		u32 frame, texture, fbp, tbp0;
		bool reads;
	};
	const Case cases[] = {
		{PSMCT32, PSMT8, 0x100, 0x100, true},   {PSMCT24, PSMT8H, 0x100, 0x100, false},
		{PSMT8H, PSMCT24, 0x100, 0x100, false}, {PSMT24Z, PSMT4HL, 0x100, 0x100, false},
		{PSMCT24, PSMT4HH, 0, 0, false},        {PSMT4HL, PSMT4HH, 0, 0, false},
		{PSMCT32, PSMT8H, 0, 0, true},          {PSMCT32, PSMCT32, 0x100, 0x200, false},
		{PSMT32Z, PSMCT32, 0x40, 0x40, true},
	};
	for (const Case& c : cases)
		EXPECT_EQ(TextureIsFrame(c.frame, c.texture, c.fbp, c.tbp0), c.reads) << c.frame << " " << c.texture;
}

TEST_F(FlushStateTest, TheColourMaskFollowsTheFrameMaskTheFormatAndTheAlphaTest)
{
	struct Case
	{
		const char* name;
		u32 psm, fbmsk;
		bool blend;
		u64 test;
		u32 mask;
	};
	const Case cases[] = {
		{"all", PSMCT32, 0, false, TestReg(0, 1, 0, 0, 0, 0, 1, 1), 15},
		{"alpha masked", PSMCT32, 0xFF000000, false, TestReg(0, 1, 0, 0, 0, 0, 1, 1), 7},
		{"green masked", PSMCT32, 0x0000FF00, false, TestReg(0, 1, 0, 0, 0, 0, 1, 1), 13},
		{"part of a byte masked", PSMCT32, 0x7F000000, false, TestReg(0, 1, 0, 0, 0, 0, 1, 1), 15},
		{"24-bit frame", PSMCT24, 0, false, TestReg(0, 1, 0, 0, 0, 0, 1, 1), 7},
		{"blend with LESS 128", PSMCT32, 0, true, TestReg(1, 2, 128, 0, 0, 0, 1, 1), 7},
		{"blend with LESS 127", PSMCT32, 0, true, TestReg(1, 2, 127, 0, 0, 0, 1, 1), 15},
	};
	for (const Case& c : cases)
	{
		Ad(GsReg::FRAME_1, Frame(0, 64, c.psm, c.fbmsk));
		Ad(GsReg::TEST_1, c.test);
		Ad(GsReg::PRIM, Prim(6, false, false, c.blend));
		Ad(GsReg::RGBAQ, Rgba(0x80FFFFFF));
		Ad(GsReg::XYZ2, Xyz(0, 0, 0));
		Ad(GsReg::XYZ2, Xyz(64 * 16, 64 * 16, 0));
		log->draws.clear();
		Flush(0);
		EXPECT_EQ(ColorWriteMask, c.mask) << c.name;
		ASSERT_FALSE(log->draws.empty()) << c.name;
		for (int k = 0; k < 4; ++k)
			EXPECT_EQ(log->draws[0].colour[k], ((c.mask >> k) & 1) != 0) << c.name << " channel " << k;
	}
}

TEST_F(FlushStateTest, ExactColourScalesTheAlphaOutputAtReferencesUpTo128)
{
	for (const u32 aref : {128u, 129u})
	{
		Ad(GsReg::TEST_1, TestReg(1, 4, aref, 0, 0, 0, 1, 1));
		log->draws.clear();
		DrawSprite();
		ASSERT_EQ(log->draws.size(), 1u);
		EXPECT_EQ(log->draws[0].oneColor[1], aref == 128 ? 508.0078125f : 1.9921875f) << aref;
	}
}

TEST_F(FlushStateTest, PabeBlendsTheFlushAndLeavesAbeAsItWas)
{
	Ad(GsReg::PABE, 1);
	Ad(GsReg::ALPHA_1, AlphaReg(0, 1, 0, 1));
	DrawSprite();
	ASSERT_FALSE(log->draws.empty());
	EXPECT_TRUE(log->draws[0].blend);
	EXPECT_EQ(contexts[0].drawPrimAttrs & GsPrim_ABE, 0);
	EXPECT_TRUE(StencilActive);
	EXPECT_EQ(StencilFrames, 4u);
}

TEST_F(FlushStateTest, InWireframeTheFirstFlushOfAFrameIsFilled)
{
	config.VTOptions |= VTOption_Wireframe;
	WireframeFillDraws = 1;
	recorder->Clear();
	DrawSprite();
	EXPECT_TRUE(
		ContainsInOrder(recorder->calls, {"glPolygonMode(1032, 6914)", "glDrawArrays", "glPolygonMode(1032, 6913)"}));
	EXPECT_EQ(WireframeFillDraws, 0);
	recorder->Clear();
	DrawSprite();
	EXPECT_FALSE(ContainsInOrder(recorder->calls, {"glPolygonMode"}));
	WireframeFillDraws = 0;
}

TEST_F(FlushStateTest, APendingTextureFlushesTheOldVerticesFirst)
{
	Ad(GsReg::TEX0_1, Tex0(0x800, 64, PSMCT32, 6, 6, 1, 1));
	TexturedSprite(0, 0, 16, 16, 0, 0, 16, 16);
	// Only remembered by its handler until a kick or a flush needs it.
	contexts[0].pendingTex0[0] = static_cast<u32>(Tex0(0x900, 64, PSMCT32, 6, 6, 1, 1));
	contexts[0].pendingTex0[1] = static_cast<u32>(Tex0(0x900, 64, PSMCT32, 6, 6, 1, 1) >> 32);
	contexts[0].tex0Pending = 1;
	log->draws.clear();
	Flush(0);
	EXPECT_EQ(log->draws.size(), 1u);
	EXPECT_EQ(contexts[0].vertexCount, 0);
	EXPECT_EQ(contexts[0].tex0.tbp0, 0x900u);
}

TEST_F(FlushStateTest, AContextWithoutTargetsSaysSoEveryFiveSeconds)
{
	MillisecondClockOverride = &FakeClock;
	Ad(GsReg::FRAME_1, Frame(0, 0, 0));
	const auto said = [this](u32 now)
	{
		FakeNow = now;
		testing::internal::CaptureStdout();
		DrawSprite();
		const std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(contexts[0].vertexCount, 0);
		return out.find("Current render target NULL (ctx: 0)") != std::string::npos;
	};
	EXPECT_TRUE(said(500000));
	EXPECT_FALSE(said(504999));
	EXPECT_TRUE(said(505000));
	EXPECT_TRUE(log->draws.empty());
}

TEST_F(FlushStateTest, ADrawWithoutAProgramIsDropped)
{
	ShaderProgram* saved = UntexturedPrograms[0].program;
	UntexturedPrograms[0].program = nullptr;
	const u32 statistics = drawStatistics;
	DrawSprite();
	UntexturedPrograms[0].program = saved;
	EXPECT_TRUE(log->draws.empty());
	EXPECT_EQ(contexts[0].vertexCount, 0);
	EXPECT_EQ(drawStatistics, statistics);
	DrawSprite();
	EXPECT_EQ(log->draws.size(), 1u);
}

// ---------------------------------------------------------------------------------------------------------
// The passes

TEST_F(FlushStateTest, WithoutBlendingOneDraw)
{
	DrawSprite();
	ASSERT_EQ(log->draws.size(), 1u);
	const DrawState& d = log->draws[0];
	EXPECT_EQ(d.oneColor[0], 1.0f);
	EXPECT_EQ(d.oneColor[1], 1.9921875f);
	EXPECT_FALSE(d.stencilTest);
	EXPECT_FALSE(d.blend);
}

TEST_F(FlushStateTest, AlphaFailureModes)
{
	struct Case
	{
		const char* name;
		u64 test;
		u32 fbmsk;
		u32 gameOptions;
		size_t draws;
		// The last draw (the fail pass where there is one).
		GLint alphaFunc;
		bool colour, depthWrites;
	};
	const Case cases[] = {
		{"NEVER, frame only: only the fail pass, into colour", TestReg(1, 0, 0, 1, 0, 0, 1, 1), 0, 0, 1, GL_ALWAYS,
		 true, false},
		{"GEQUAL 0x80, depth only: the fail pass writes depth", TestReg(1, 5, 0x80, 2, 0, 0, 1, 1), 0, 0, 2, GL_LESS,
		 false, true},
		{"GEQUAL 0x80, keep: no fail pass", TestReg(1, 5, 0x80, 0, 0, 0, 1, 1), 0, 0, 1, GL_GEQUAL, true, true},
		{"no alpha fail with alpha masked", TestReg(1, 5, 0x80, 1, 0, 0, 1, 1), 0xFF000000, GameOption_NoAlphaFail, 1,
		 GL_GEQUAL, true, true},
		{"no alpha fail at GEQUAL 64", TestReg(1, 5, 64, 1, 0, 0, 1, 1), 0, GameOption_NoAlphaFail, 1, GL_GEQUAL, true,
		 true},
	};
	Ad(GsReg::ZBUF_1, Zbuf(0x1000, 0, false));
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		config.advancedOptions = c.gameOptions;
		Ad(GsReg::FRAME_1, Frame(0, 64, 0, c.fbmsk));
		Ad(GsReg::TEST_1, c.test);
		log->draws.clear();
		DrawSprite();
		ASSERT_EQ(log->draws.size(), c.draws);
		const DrawState& d = log->draws.back();
		EXPECT_EQ(d.alphaFunc, c.alphaFunc);
		EXPECT_EQ(d.colour[0], c.colour);
		EXPECT_EQ(d.depthWrites, c.depthWrites);
	}
}

TEST_F(FlushStateTest, FbaWithAlphaMaskedHasNoPass)
{
	Ad(GsReg::FBA_1, 1);
	Ad(GsReg::FRAME_1, Frame(0, 64, 0, 0xFF000000));
	DrawSprite();
	EXPECT_EQ(log->draws.size(), 1u) << "the main draw alone";
	log->draws.clear();
	Ad(GsReg::FRAME_1, Frame(0, 64, 0, 0));
	DrawSprite();
	ASSERT_EQ(log->draws.size(), 4u) << "pre-pass, main draw and the two FBA draws";
	EXPECT_EQ(log->draws[0].stencilRef, 4);
	EXPECT_EQ(log->draws[0].stencilWriteMask, 0x1E);
	EXPECT_EQ(log->draws[2].stencilWriteMask, 1);
	EXPECT_EQ(log->draws[2].stencilRef, 7);
	EXPECT_EQ(log->draws[3].stencilFunc, GL_GREATER);
}

// The stencil bits under the frame, bottom row first.
std::vector<u8> Stencil(s32 w, s32 h)
{
	std::vector<u8> s(static_cast<size_t>(w) * h);
	gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
	gl.ReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.data());
	return s;
}

// DATE with DATM 1 draws where stencil bit 0 (full alpha) is set and marks bit 1 there; at the end of the flush bit
// 0 follows the alpha drawn (set where the FBA pre-pass found it full) and bits 1-4 are cleared.
TEST_F(FlushStateTest, DestinationAlphaTestDrawsOnlyWherePixelsHaveFullAlpha)
{
	Ad(GsReg::ZBUF_1, Zbuf(0x1000, 0, false));
	for (const u32 alpha : {0x40u, 0x80u})
	{
		SCOPED_TRACE(alpha);
		Ad(GsReg::TEST_1, TestReg(0, 1, 0, 0, 0, 0, 1, 1));
		DrawSprite(0x80000000);
		// Bit 0 on the left half only.
		gl.Enable(GL_SCISSOR_TEST);
		gl.StencilMask(0xFF);
		gl.Scissor(0, 0, 32, 64);
		gl.ClearStencil(1);
		gl.Clear(GL_STENCIL_BUFFER_BIT);
		gl.Scissor(32, 0, 32, 64);
		gl.ClearStencil(0);
		gl.Clear(GL_STENCIL_BUFFER_BIT);
		Ad(GsReg::TEST_1, TestReg(0, 1, 0, 0, 1, 1, 1, 1));
		log->draws.clear();
		DrawSprite(alpha << 24 | 0xFFFFFF);
		const DrawState* main = nullptr;
		for (const DrawState& d : log->draws)
			if (d.stencilWriteMask == 2)
				main = &d;
		ASSERT_NE(main, nullptr);
		EXPECT_EQ(main->stencilFunc, GL_EQUAL);
		EXPECT_EQ(main->stencilRef, 3);
		EXPECT_EQ(main->stencilValueMask, 1);
		EXPECT_EQ(main->stencilPass, GL_REPLACE);
		const std::vector<u8> stencil = Stencil(64, 64);
		ResolveAllTargets();
		int wrong = 0;
		for (u32 y = 0; y < 64; ++y)
			for (u32 x = 0; x < 64; ++x)
			{
				const bool left = x < 32;
				const u32 colour = Pixel(x, y);
				const u8 bits = stencil[(63 - y) * 64 + x];
				const u32 wantColour = left ? alpha << 24 | 0xFFFFFF : 0x80000000;
				const u8 wantBits = left && alpha == 0x80 ? 1 : 0;
				if ((colour != wantColour || bits != wantBits) && wrong++ < 4)
					ADD_FAILURE() << x << "," << y << ": " << std::hex << colour << " stencil " << int(bits);
			}
		EXPECT_EQ(wrong, 0);
	}
}

TEST_F(FlushStateTest, AHighAlphaReferenceWithBlendingMarksBitThreeFirst)
{
	Ad(GsReg::ZBUF_1, Zbuf(0x1000, 0, false));
	Ad(GsReg::ALPHA_1, AlphaReg(0, 1, 0, 1));
	Ad(GsReg::TEST_1, TestReg(1, 6, 0x90, 0, 0, 0, 1, 1));
	Ad(GsReg::PRIM, Prim(6, false, false, true));
	Ad(GsReg::RGBAQ, Rgba(0xA0FFFFFF));
	Ad(GsReg::XYZ2, Xyz(0, 0, 0));
	Ad(GsReg::XYZ2, Xyz(64 * 16, 64 * 16, 0));
	Flush(0);
	ASSERT_GE(log->draws.size(), 3u);
	// Bits 1-4 cleared, bit 3 marked where alpha passes, the main draw where bit 3 is set.
	EXPECT_EQ(log->draws[0].stencilWriteMask, 0x1E);
	EXPECT_EQ(log->draws[1].stencilWriteMask, 8);
	EXPECT_EQ(log->draws[1].stencilRef, 8);
	EXPECT_EQ(log->draws[1].alphaFunc, GL_GREATER);
	EXPECT_FALSE(log->draws[1].depthTest);
	EXPECT_EQ(log->draws[2].stencilFunc, GL_EQUAL);
	EXPECT_EQ(log->draws[2].stencilRef, 10);
	EXPECT_EQ(log->draws[2].stencilValueMask, 8);
	EXPECT_EQ(log->draws[2].stencilWriteMask, 2);
}

TEST_F(FlushStateTest, PabeWithTheDestinationStencilTestsBitTwo)
{
	Ad(GsReg::ZBUF_1, Zbuf(0x1000, 0, false));
	Ad(GsReg::PABE, 1);
	Ad(GsReg::ALPHA_1, AlphaReg(0, 1, 0, 1));
	Ad(GsReg::TEST_1, TestReg(1, 5, 0x40, 1, 1, 1, 1, 1));
	DrawSprite(0x60FFFFFF);
	const DrawState* main = nullptr;
	for (const DrawState& d : log->draws)
		if (d.stencilWriteMask == 2 && d.blend)
			main = &d;
	ASSERT_NE(main, nullptr);
	EXPECT_EQ(main->stencilFunc, GL_EQUAL);
	EXPECT_EQ(main->stencilValueMask & 4, 4);
	EXPECT_EQ(main->stencilRef & 4, 4);
}
} // namespace
