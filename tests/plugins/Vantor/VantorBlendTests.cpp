// The alpha test and the blend set-up: the set-up as a pure function over every ALPHA code, its GL state through
// the recording layer, and each blend equation drawn into a framebuffer object against the GS formula.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AlphaBlend.h"
#include "DrawFlush.h"
#include "GlRecorder.h"
#include "GlTestSupport.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "ShaderTestSupport.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"

namespace
{
u16 Alpha(u32 a, u32 b, u32 c, u32 d, u32 fix = 0)
{
	return static_cast<u16>(a | b << 2 | c << 4 | d << 6 | fix << 8);
}

const BlendStateCache Cached = {
	GL_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_MAX, GL_FUNC_ADD, false, 0, false};

// The rows of the GS blend table: code 16A + 4B + D, the sign of C's factor use, the colour equation and the
// factors with C = source alpha.
struct Row
{
	u32 a, b, d;
	int sign;
	GLenum equation, source, destination;
	bool destinationAlphaStep;
};
const Row Rows[] = {
	{0, 1, 0, -1, GL_FUNC_ADD, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, true},
	{0, 1, 1, 1, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true},
	{0, 1, 2, 1, GL_FUNC_SUBTRACT, GL_SRC_ALPHA, GL_SRC_ALPHA, false},
	{0, 2, 0, -1, GL_FUNC_ADD, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, false},
	{0, 2, 1, 1, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE, false},
	{0, 2, 2, 1, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ZERO, false},
	{1, 0, 0, 1, GL_FUNC_ADD, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, true},
	{1, 0, 1, -1, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true},
	{1, 0, 2, 1, GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_SRC_ALPHA, false},
	{1, 2, 0, 1, GL_FUNC_ADD, GL_ONE, GL_SRC_ALPHA, false},
	{1, 2, 1, -1, GL_FUNC_ADD, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, false},
	{1, 2, 2, 1, GL_FUNC_ADD, GL_ZERO, GL_SRC_ALPHA, false},
	{2, 0, 0, 1, GL_FUNC_ADD, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, false},
	{2, 0, 1, 1, GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE, false},
	{2, 1, 0, 1, GL_FUNC_SUBTRACT, GL_ONE, GL_SRC_ALPHA, false},
	{2, 1, 1, 1, GL_FUNC_ADD, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, false},
};

GLenum ToDestination(GLenum f)
{
	return f == GL_SRC_ALPHA ? GL_DST_ALPHA : f == GL_ONE_MINUS_SRC_ALPHA ? GL_ONE_MINUS_DST_ALPHA : f;
}

TEST(AlphaBlendSetup, EveryCodeOfTheTableWithEachKindOfC)
{
	for (const Row& row : Rows)
		for (u32 c = 0; c < 3; ++c)
			for (const bool target24 : {false, true})
			{
				SCOPED_TRACE(testing::Message() << "A " << row.a << " B " << row.b << " C " << c << " D " << row.d
												<< (target24 ? " 24-bit" : ""));
				const AlphaBlendSetup s = ComputeAlphaBlend(Alpha(row.a, row.b, c, row.d, 0x40), target24, Cached);
				EXPECT_TRUE(s.enabled);
				EXPECT_FALSE(s.badCode);
				EXPECT_EQ(s.colorEquation, row.equation);
				EXPECT_EQ(s.srcAlpha, static_cast<GLenum>(GL_ONE));
				EXPECT_EQ(s.dstAlpha, static_cast<GLenum>(GL_ZERO));
				const bool destination = c == 1 && !target24;
				EXPECT_EQ(s.srcColor, destination ? ToDestination(row.source) : row.source);
				EXPECT_EQ(s.dstColor, destination ? ToDestination(row.destination) : row.destination);
				EXPECT_EQ(s.oneColor[0], 1.0f);
				EXPECT_EQ(s.oneColor[2], 0.0f);
				if (c == 0)
				{
					EXPECT_EQ(s.oneColor[1], row.sign > 0 ? 1.9921875f : -1.9921875f);
					EXPECT_EQ(s.oneColor[3], 0.0f);
					EXPECT_EQ(s.alphaEquation,
							  static_cast<GLenum>(row.sign > 0 ? GL_FUNC_ADD : GL_FUNC_REVERSE_SUBTRACT));
					EXPECT_FALSE(s.alphaPassNeeded);
				}
				else if (c == 2)
				{
					EXPECT_EQ(s.oneColor[1], 0.0f);
					EXPECT_FLOAT_EQ(s.oneColor[3], row.sign * 0x40 * 2.0f / 255);
					EXPECT_TRUE(s.alphaPassNeeded);
				}
				else if (target24 && row.destinationAlphaStep)
				{
					EXPECT_EQ(s.destAlphaMode, 2u);
					EXPECT_EQ(s.oneColor[1], 0.0f);
					EXPECT_EQ(s.oneColor[3], static_cast<float>(row.sign));
					EXPECT_EQ(s.alphaPassNeeded, row.sign > 0);
				}
				else
				{
					EXPECT_EQ(s.destAlphaMode, target24 ? 2u : 0u);
					EXPECT_EQ(s.oneColor[1], 1.9921875f);
					EXPECT_FALSE(s.alphaPassNeeded);
				}
			}
}

TEST(AlphaBlendSetup, EqualSelectorsAndTheSelectorThree)
{
	struct Case
	{
		u32 a, b, d;
		bool enabled;
		GLenum src, dst, equation;
		bool bad;
	};
	const Case cases[] = {
		// A = B: (A - B) x C vanishes.
		{0, 0, 0, false, Cached.srcColor, Cached.dstColor, Cached.colorEquation, false},
		{1, 1, 0, false, Cached.srcColor, Cached.dstColor, Cached.colorEquation, false},
		{2, 2, 0, false, Cached.srcColor, Cached.dstColor, Cached.colorEquation, false},
		{0, 0, 1, true, GL_ZERO, GL_ONE, GL_FUNC_ADD, false},
		{1, 1, 1, true, GL_ZERO, GL_ONE, GL_FUNC_ADD, false},
		{2, 2, 1, true, GL_ZERO, GL_ONE, GL_FUNC_ADD, false},
		{0, 0, 2, true, GL_ZERO, GL_ZERO, GL_FUNC_ADD, false},
		{1, 1, 2, true, GL_ZERO, GL_ZERO, GL_FUNC_ADD, false},
		{2, 2, 2, true, GL_ZERO, GL_ZERO, GL_FUNC_ADD, false},
		// -Cs x C and -Cd x C: nothing the GS can write but zero.
		{2, 0, 2, true, GL_ZERO, GL_ZERO, GL_FUNC_ADD, false},
		{2, 1, 2, true, GL_ZERO, GL_ZERO, GL_FUNC_ADD, false},
		// A selector of 3 (the handler never stores one): the cached colour state stays.
		{3, 0, 0, true, Cached.srcColor, Cached.dstColor, Cached.colorEquation, true},
		{0, 3, 1, true, Cached.srcColor, Cached.dstColor, Cached.colorEquation, true},
		{0, 1, 3, true, Cached.srcColor, Cached.dstColor, Cached.colorEquation, true},
	};
	for (const Case& c : cases)
	{
		const AlphaBlendSetup s = ComputeAlphaBlend(Alpha(c.a, c.b, 0, c.d), false, Cached);
		SCOPED_TRACE(testing::Message() << c.a << c.b << c.d);
		EXPECT_EQ(s.enabled, c.enabled);
		EXPECT_EQ(s.badCode, c.bad);
		if (c.enabled)
		{
			EXPECT_EQ(s.srcColor, c.src);
			EXPECT_EQ(s.dstColor, c.dst);
			EXPECT_EQ(s.colorEquation, c.equation);
		}
		EXPECT_EQ(s.oneColor[1], 1.9921875f);
	}
}

TEST(AlphaBlendSetup, TheUsualCases)
{
	// (Cs, Cd, As, Cd): transparency.
	AlphaBlendSetup s = ComputeAlphaBlend(Alpha(0, 1, 0, 1), false, Cached);
	EXPECT_EQ(s.srcColor, static_cast<GLenum>(GL_SRC_ALPHA));
	EXPECT_EQ(s.dstColor, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
	EXPECT_EQ(s.colorEquation, static_cast<GLenum>(GL_FUNC_ADD));
	EXPECT_TRUE(std::equal(s.oneColor, s.oneColor + 4, std::vector<float>{1, 1.9921875f, 0, 0}.begin()));
	// (Cs, Cd, As, Cs).
	s = ComputeAlphaBlend(Alpha(0, 1, 0, 0), false, Cached);
	EXPECT_EQ(s.srcColor, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
	EXPECT_EQ(s.dstColor, static_cast<GLenum>(GL_SRC_ALPHA));
	EXPECT_EQ(s.alphaEquation, static_cast<GLenum>(GL_FUNC_REVERSE_SUBTRACT));
	EXPECT_EQ(s.oneColor[1], -1.9921875f);
	// (Cs, 0, FIX, Cd) with FIX 0x80.
	s = ComputeAlphaBlend(Alpha(0, 2, 2, 1, 0x80), false, Cached);
	EXPECT_TRUE(std::equal(s.oneColor, s.oneColor + 4, std::vector<float>{1, 0, 0, 256.0f / 255}.begin()));
	EXPECT_TRUE(s.alphaPassNeeded);
	EXPECT_EQ(s.srcColor, static_cast<GLenum>(GL_SRC_ALPHA));
	EXPECT_EQ(s.dstColor, static_cast<GLenum>(GL_ONE));
	// (Cs, Cd, Ad, Cd) on a 24-bit and a 32-bit target.
	s = ComputeAlphaBlend(Alpha(0, 1, 1, 1), true, Cached);
	EXPECT_EQ(s.srcColor, static_cast<GLenum>(GL_SRC_ALPHA));
	EXPECT_EQ(s.dstColor, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
	EXPECT_EQ(s.oneColor[1], 0.0f);
	EXPECT_EQ(s.oneColor[3], 1.0f);
	EXPECT_TRUE(s.alphaPassNeeded);
	s = ComputeAlphaBlend(Alpha(0, 1, 1, 1), false, Cached);
	EXPECT_EQ(s.srcColor, static_cast<GLenum>(GL_DST_ALPHA));
	EXPECT_EQ(s.dstColor, static_cast<GLenum>(GL_ONE_MINUS_DST_ALPHA));
	EXPECT_FALSE(s.alphaPassNeeded);
}

// ---------------------------------------------------------------------------------------------------------
// On the device

class BlendDeviceTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		BlendState.alphaRefDoubled = false;
		ColorWriteMask = 15;
	}
	void TearDown() override
	{
		BlendState.alphaRefDoubled = false;
		ColorWriteMask = 15;
		HeadlessDeviceTest::TearDown();
	}
};

TEST_F(BlendDeviceTest, TheAlphaReferenceDoublesAtTheFirstBlendedDrawForGood)
{
	EXPECT_FLOAT_EQ(AlphaRef(0x80), 128.0f / 255);
	EXPECT_FLOAT_EQ(AlphaRef(0xFF), 1.0f);
	SetAlphaBlend(Alpha(0, 1, 0, 1));
	EXPECT_FLOAT_EQ(AlphaRef(0x80), 1.0f);
	EXPECT_FLOAT_EQ(AlphaRef(0x40), 0x40 / 127.5f);
	EXPECT_FLOAT_EQ(AlphaRef(0xFF), 1.0f);
	// Blending off again does not undo it.
	SetAlphaBlend(Alpha(0, 0, 0, 0));
	EXPECT_FLOAT_EQ(AlphaRef(0x80), 1.0f);
}

TEST_F(BlendDeviceTest, TheAlphaTestStaysOnForTwoColourMasks)
{
	struct Case
	{
		u32 mask;
		u32 gameOptions;
		bool on;
	};
	// TEST: ATE 0, ATST GEQUAL (5), AREF 0x40.
	const u32 test = 5 << 1 | 0x40 << 4;
	for (const Case& c : {Case{15, 0, false}, Case{14, 0, true}, Case{2, 0, true}, Case{7, 0, false},
						  Case{15, GameOption_NoAlphaTest, true}})
	{
		ColorWriteMask = c.mask;
		config.advancedOptions = c.gameOptions;
		recorder->Clear();
		SetAlphaTest(test);
		EXPECT_EQ(ContainsInOrder(recorder->calls, {"glEnable(3008)", "glAlphaFunc(518, 0.25098)"}), c.on)
			<< c.mask << " " << c.gameOptions;
		EXPECT_EQ(ContainsInOrder(recorder->calls, {"glDisable(3008)"}), !c.on);
	}
	ColorWriteMask = 15;
	recorder->Clear();
	SetAlphaTest(1 | test);
	EXPECT_TRUE(ContainsInOrder(recorder->calls, {"glEnable(3008)", "glAlphaFunc(518, 0.25098)"}));
}

TEST_F(BlendDeviceTest, TheSetUpReachesGlAndItsCache)
{
	contexts[0].renderTarget = nullptr;
	CurrentContext = 0;
	recorder->Clear();
	SetAlphaBlend(Alpha(0, 1, 0, 0));
	EXPECT_TRUE(ContainsInOrder(recorder->calls, {"glBlendFuncSeparateEXT(771, 770, 1, 0)",
												  "glBlendEquationSeparateEXT(32774, 32779)", "glEnable(3042)"}));
	EXPECT_EQ(BlendState.srcColor, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
	EXPECT_EQ(OneColor[1], -1.9921875f);
	recorder->Clear();
	SetAlphaBlend(Alpha(0, 0, 0, 0));
	EXPECT_TRUE(ContainsInOrder(recorder->calls, {"glDisable(3042)"}));
	EXPECT_FALSE(ContainsInOrder(recorder->calls, {"glBlendFuncSeparateEXT"}));
	testing::internal::CaptureStdout();
	SetAlphaBlend(Alpha(3, 1, 0, 2));
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vantor-RX:  Bad alpha code 54 | 3 1 2\n");
	CurrentContext = -1;
}

// Each equation drawn into a float framebuffer over a known destination, against (A - B) x C / 128 + D on bytes,
// within one step of a byte. C 0x80 is 1.0: the targets hold alpha doubled (0x80 as 255), the set-up doubles FIX.
TEST_F(BlendDeviceTest, EachEquationDrawnEqualsTheGsFormula)
{
	const s32 w = 16, h = 16;
	const u32 fix = 0x50;
	// Destination: colour varies over the target, alpha 0x30 (held doubled, as targets hold it); rows bottom first.
	std::vector<float> destination(static_cast<size_t>(w) * h * 4);
	const auto dstByte = [](s32 x, s32 y, int k)
	{ return k == 3 ? 0x30 : static_cast<int>((x * 16 + y * 5 + k * 60) & 0xFF); };
	for (s32 y = 0; y < h; ++y)
		for (s32 x = 0; x < w; ++x)
			for (int k = 0; k < 4; ++k)
				destination[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + k] =
					k == 3 ? 2.0f * 0x30 / 255 : dstByte(x, y, k) / 255.0f;
	// Source: a flat colour whose alpha is 0x60.
	const u32 cs[4] = {0xC8, 0x40, 0x90, 0x60};
	ProgramRecord& program = UntexturedPrograms[0];
	ASSERT_NE(program.program, nullptr);
	int checked = 0;
	for (const Row& row : Rows)
		for (u32 c = 0; c < 3; ++c)
		{
			// The negative codes need the factor 1 + C; with C the destination alpha GL has no such factor (the
			// set-up's 1 - C is what it draws), so those four are left out.
			if (row.sign < 0 && c == 1)
				continue;
			SCOPED_TRACE(testing::Message() << "A " << row.a << " B " << row.b << " C " << c << " D " << row.d);
			DrawTarget out(w, h, true);
			gl.BindTexture(GL_TEXTURE_2D, out.texture);
			gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, destination.data());
			SetAlphaBlend(Alpha(row.a, row.b, c, row.d, fix));
			SetParameter4(program.fOneColor, "g_fOneColor", OneColor);
			SetPixelPositions(0, w, h);
			DrawVertices(VertexPrograms[0], program.program,
						 Sprite(0, 0, w, h, 0, 0, 1, 1, cs[0] | cs[1] << 8 | cs[2] << 16 | cs[3] << 24));
			gl.Disable(GL_BLEND);
			const std::vector<float> picture = out.Floats();
			const int cValue = c == 0 ? static_cast<int>(cs[3]) : c == 1 ? 0x30 : static_cast<int>(fix);
			int wrong = 0;
			for (s32 y = 0; y < h; ++y)
				for (s32 x = 0; x < w; ++x)
					for (int k = 0; k < 3; ++k)
					{
						const int s = static_cast<int>(cs[k]), d = dstByte(x, y, k);
						const int pick[3] = {s, d, 0};
						// In real arithmetic: the GS truncates the product, GL rounds what it stores.
						const float v =
							std::clamp((pick[row.a] - pick[row.b]) * cValue / 128.0f + static_cast<float>(pick[row.d]),
									   0.0f, 255.0f);
						// Rows are drawn bottom first.
						// Targets hold bytes: what the blend gives is clamped when it is stored.
						const float got =
							std::clamp(picture[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + k], 0.0f, 1.0f) * 255.0f;
						if (std::fabs(got - v) > 1.0f && wrong++ < 3)
							ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got << " for " << v;
					}
			EXPECT_EQ(wrong, 0) << "code " << 16 * row.a + 4 * row.b + row.d << " C " << c;
			++checked;
		}
	EXPECT_EQ(checked, 44);
}
} // namespace
