// The frame output: the display circuits decoded from a fake host register block, pictures shown on the headless
// device read back from the window's framebuffer just before the present, the title, the messages, frame skipping
// and the automatic target reset.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "DrawFlush.h"
#include "FrameOutput.h"
#include "GlTestSupport.h"
#include "GsDrawing.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"
#include "GsPsm.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#define TAVRI_PLUGIN_EXPORTS
#include "AviCapture.h"
#include "AviProbe.h"
#include "PluginInterface.h"
#include "ShaderPackIds.h"
#include "SnapshotCapture.h"
#include "TargetCache.h"
#include "TempFolder.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "Wgl/GsOutputSurface.h"
#include "gif/GsRegisterTables.h"
#include "targets/TargetCaches.h"
#include "targets/TargetResolve.h"

namespace
{
// The host's privileged register block as the GS worker keeps it.
struct FakeHostRegs
{
	alignas(16) u8 bytes[0x2000] = {};
	FakeHostRegs() { HostRegs = bytes; }
	~FakeHostRegs() { HostRegs = nullptr; }
	void Set(u32 offset, u64 value) { std::memcpy(bytes + offset, &value, 8); }
	u64 Get(u32 offset) const
	{
		u64 v;
		std::memcpy(&v, bytes + offset, 8);
		return v;
	}
};

u64 Dispfb(u32 fbp, u32 fbwPixels, u32 psm, u32 dbx = 0, u32 dby = 0)
{
	return (fbp / 32) | (fbwPixels / 64) << 9 | psm << 15 | static_cast<u64>(dbx) << 32 | static_cast<u64>(dby) << 43;
}

u64 Display(u32 width, u32 height, u32 magh = 0, u32 magv = 0)
{
	return static_cast<u64>(magh) << 23 | static_cast<u64>(magv) << 27 |
		   static_cast<u64>((width * (magh + 1)) - 1) << 32 | static_cast<u64>(height * (magv + 1) - 1) << 44;
}

TEST(CrtcDecode, FieldsOfBothCircuits)
{
	FakeHostRegs regs;
	struct Case
	{
		u64 pmode, dispfb1, display1, dispfb2, display2;
		CrtcCircuit want[2];
	};
	const Case cases[] = {
		// Circuit 1 only: FBP 140 is block 4480, width 640 at MAGH 3 (DW 2559).
		{1,
		 Dispfb(4480, 640, 0, 5, 7),
		 Display(640, 448, 3, 0),
		 Dispfb(0, 640, 2),
		 Display(512, 224),
		 {{4480, 640, 640, 448, 0, 5, 7}, {0, 640, 0, 0, 2, 0, 0}}},
		// Both, a 16-bit second circuit with vertical magnification.
		{3,
		 Dispfb(0, 512, 0),
		 Display(512, 448),
		 Dispfb(0x2000, 256, 2),
		 Display(256, 224, 1, 1),
		 {{0, 512, 512, 448, 0, 0, 0}, {0x2000, 256, 256, 224, 2, 0, 0}}},
		// Neither enabled.
		{0,
		 Dispfb(32, 64, 1),
		 Display(64, 64),
		 Dispfb(32, 64, 1),
		 Display(64, 64),
		 {{32, 64, 0, 0, 1, 0, 0}, {32, 64, 0, 0, 1, 0, 0}}},
	};
	for (const Case& c : cases)
	{
		regs.Set(GsPriv_PMODE, c.pmode);
		regs.Set(GsPriv_DISPFB1, c.dispfb1);
		regs.Set(GsPriv_DISPLAY1, c.display1);
		regs.Set(GsPriv_DISPFB2, c.dispfb2);
		regs.Set(GsPriv_DISPLAY2, c.display2);
		CrtcCircuit got[2];
		DecodeCrtc(got);
		for (int n = 0; n < 2; ++n)
		{
			SCOPED_TRACE("pmode " + std::to_string(c.pmode) + " circuit " + std::to_string(n));
			EXPECT_EQ(got[n].fbp, c.want[n].fbp);
			EXPECT_EQ(got[n].fbw, c.want[n].fbw);
			EXPECT_EQ(got[n].width, c.want[n].width);
			EXPECT_EQ(got[n].height, c.want[n].height);
			EXPECT_EQ(got[n].psm, c.want[n].psm);
			EXPECT_EQ(got[n].dbx, c.want[n].dbx);
			EXPECT_EQ(got[n].dby, c.want[n].dby);
		}
	}
}

TEST(CrtcDecode, InterlacedNeedsBothBitsAndTheSetting)
{
	FakeHostRegs regs;
	struct Case
	{
		u64 smode2;
		u8 interlace;
		bool want;
	} const cases[] = {{3, 0, true}, {3, 1, true}, {3, 2, false}, {1, 0, false}, {2, 0, false}};
	for (const Case& c : cases)
	{
		regs.Set(GsPriv_SMODE2, c.smode2);
		config.interlace = c.interlace;
		EXPECT_EQ(FrameInterlaced(), c.want) << c.smode2 << " " << int(c.interlace);
	}
	config.SetDefaults();
}

TEST(CrtcDecode, AspectCorrection)
{
	// The same shape: nothing changes but the scale to the quad's positions.
	float same[4] = {1, 0.5f, 0, 0.5f};
	AspectCorrect(same, 640, 480, 640, 480);
	EXPECT_FLOAT_EQ(same[0], 1.0f / 32767);
	EXPECT_FLOAT_EQ(same[1], 0.5f / 32767);
	// A window relatively wider than the picture narrows x: k = (480/480) / (1280/640) = 0.5.
	float wide[4] = {1, 1, 0, 0};
	AspectCorrect(wide, 1280, 480, 640, 480);
	EXPECT_FLOAT_EQ(wide[0] * 32767, 0.5f);
	EXPECT_FLOAT_EQ(wide[1] * 32767, 1.0f);
	// A taller one lowers y to k = (640/640) / (960/480) = 0.5, moved up to the next pixel boundary.
	float tall[4] = {1, 1, 0, 0};
	AspectCorrect(tall, 640, 960, 640, 480);
	EXPECT_FLOAT_EQ(tall[0] * 32767, 1.0f);
	const double v = 0.5, f = 960 * v * 0.5 + 0.05;
	EXPECT_NEAR(tall[1] * 32767, v + (1 - (f - std::floor(f))) * 2 / 960, 1e-6);
}

// ---------------------------------------------------------------------------------------------------------
// On the headless device

std::vector<u8> Captured;
s32 CapturedWidth = 0, CapturedHeight = 0;
void CaptureBackBuffer()
{
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	Captured = ReadRgba(0, 0, CapturedWidth, CapturedHeight);
}

class FrameOutputTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		deferDevice = true;
		HeadlessDeviceTest::SetUp();
		config.width = 640;
		config.height = 480;
		ASSERT_TRUE(MakeDevice(640, 480)) << creationLog;
		// A size change an earlier test's window left would make the first frame's end re-create the device.
		PendingDeviceWidth = PendingDeviceHeight = -1;
		InstallRegisterHandlers();
		std::memset(GsLocalMemory, 0, GsMemorySize);
		ResolveCount = 0;
		FrameRenderCounter = 10;
		CapturedWidth = 640;
		CapturedHeight = 480;
		Captured.clear();
		BeforePresentHook = &CaptureBackBuffer;
		regs.Set(GsPriv_PMODE, 1);
		regs.Set(GsPriv_SMODE2, 0);
		regs.Set(GsPriv_DISPFB1, Dispfb(0, 640, PSMCT32));
		regs.Set(GsPriv_DISPLAY1, Display(640, 480));
	}
	void TearDown() override
	{
		BeforePresentHook = nullptr;
		MillisecondClockOverride = nullptr;
		OnScreenMessages.clear();
		FrameRateDisplay = false;
		FrameRenderCounter = 10;
		EmptyTargetCaches();
		HeadlessDeviceTest::TearDown();
	}
	// The nearest CRTC memory programs instead of the bilinear ones.
	void UseNearestCrtc()
	{
		for (int i = 0; i < 2; ++i)
		{
			Shaders->DestroyProgram(ProgramCRTC[i].program);
			ProgramCRTC[i] = {};
			ASSERT_TRUE(CreatePackedPixelProgram(ProgramCRTC[i],
												 i ? ShaderIds::CRTCInterPS_Nearest : ShaderIds::CRTCPS_Nearest));
		}
		crtcBilinear = 0;
	}
	// The captured pixel (x, y) from the top, as RGBA in one word.
	static u32 Shown(u32 x, u32 y)
	{
		u32 v;
		std::memcpy(&v, &Captured[(static_cast<size_t>(CapturedHeight - 1 - y) * CapturedWidth + x) * 4], 4);
		return v;
	}
	static void FillRandom(u32 fbp, u32 fbw, u32 w, u32 h, u32 seed)
	{
		std::mt19937 random(seed);
		for (s32 y = 0; y < static_cast<s32>(h); ++y)
			for (s32 x = 0; x < static_cast<s32>(w); ++x)
				WritePixel_PSMCT32(GsLocalMemory, x, y, (static_cast<u32>(random()) & 0x00FFFFFF) | 0x80000000, fbp,
								   fbw);
	}
	// How many pixels of the captured picture differ from GS memory's by more than `tolerance` per channel.
	static int CompareWithMemory(u32 fbp, u32 fbw, u32 w, u32 h, int tolerance)
	{
		int wrong = 0;
		for (u32 y = 0; y < h; ++y)
			for (u32 x = 0; x < w; ++x)
			{
				const u32 want = ReadPixel_PSMCT32(GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), fbp, fbw);
				const u32 got = Shown(x, y);
				bool bad = false;
				for (int c = 0; c < 3; ++c)
					bad |= std::abs(static_cast<int>((got >> (8 * c)) & 0xFF) -
									static_cast<int>((want >> (8 * c)) & 0xFF)) > tolerance;
				if (bad && wrong++ < 4)
					ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " for " << want;
			}
		return wrong;
	}
	FakeHostRegs regs;
};

TEST_F(FrameOutputTest, ADisplayBufferShownOneToOneEqualsGsMemory)
{
	FillRandom(0, 640, 640, 480, 5);
	UseNearestCrtc();
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	SaveScreenshot("vantor-frame-memory.png", 640, 480, Captured);
	EXPECT_EQ(CompareWithMemory(0, 640, 640, 480, 0), 0);
}

// A savestate carries the picture in GS memory alone: after a load nothing is cached, the frame shows the saved
// picture from memory, and the next draw makes its target again from there.
TEST_F(FrameOutputTest, ASavestateRestoresThePictureAndTheNextDrawMakesItsTarget)
{
	UseNearestCrtc();
	PlainDrawingState(640, 480);
	for (u32 i = 0; i < 6; ++i)
		FlatSprite(i * 100 + 10, i * 70 + 10, i * 100 + 90, i * 70 + 60, 0x80000000 | (0x2A << (i % 3 * 8)) * (i + 1));
	Flush(0);
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	const std::vector<u8> saved = Captured;

	freezeData size = {0, nullptr};
	GSfreeze(FreezeMode_Size, &size);
	std::vector<u8> block(static_cast<size_t>(size.size));
	freezeData data = {size.size, reinterpret_cast<s8*>(block.data())};
	GSfreeze(FreezeMode_Save, &data);
	// Another picture in the meantime, then the state loaded.
	FlatSprite(0, 0, 640, 480, 0x80123456);
	Flush(0);
	GSfreeze(FreezeMode_Load, &data);
	std::vector<CRenderTarget*> targets;
	RenderTargetCache.GetTargetsInRange(0, GsMemorySize, targets);
	EXPECT_TRUE(targets.empty()) << "a load leaves no target";
	EXPECT_EQ(contexts[0].renderTarget, nullptr);
	Captured.clear();
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	int wrong = 0;
	for (size_t i = 0; i < Captured.size(); i += 4)
		if (std::memcmp(&Captured[i], &saved[i], 3) != 0 && wrong++ < 4)
			ADD_FAILURE() << "pixel " << i / 4;
	EXPECT_EQ(wrong, 0) << "the loaded picture is the saved one";

	FlatSprite(300, 400, 340, 440, 0x8000FF00);
	Flush(0);
	EXPECT_NE(contexts[0].renderTarget, nullptr) << "the first draw after the load finds or makes its target";
	Captured.clear();
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	EXPECT_EQ(Shown(320, 420) & 0xFFFFFF, 0x00FF00u);
	EXPECT_EQ(std::memcmp(&Captured[0], &saved[0], 4 * 640 * 20), 0) << "the rest as saved";
}

// The host closes the plug-in at every pause and for a savestate: the picture drawn into targets must survive in GS
// memory, so that the reopened plug-in shows it at its first frame and a state taken while closed holds it.
TEST_F(FrameOutputTest, AClosedAndReopenedPluginShowsTheLastPictureAtItsFirstFrame)
{
	PlainDrawingState(640, 480);
	FlatSprite(0, 0, 640, 480, 0x80402010);
	FlatSprite(64, 48, 320, 240, 0x800000FF);
	Flush(0);
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	const std::vector<u8> before = Captured;
	ASSERT_EQ(Shown(100, 100) & 0xFFFFFF, 0x0000FFu);
	// Drawn after the last frame and still in the vertex buffer at the close.
	FlatSprite(400, 300, 600, 460, 0x8000FF00);

	GSclose();
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 100, 100, 0, 640), 0x800000FFu) << "written back at the close";
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 500, 400, 0, 640), 0x8000FF00u) << "the pending sprite too";
	ASSERT_TRUE(MakeDevice(640, 480)) << creationLog;
	InstallRegisterHandlers();
	Captured.clear();
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	SaveScreenshot("vantor-frame-reopened.png", 640, 480, Captured);
	EXPECT_EQ(Shown(500, 400) & 0xFFFFFF, 0x00FF00u);
	int wrong = 0;
	for (size_t i = 0; i < Captured.size(); i += 4)
	{
		const size_t x = i / 4 % 640, y = 479 - i / 4 / 640;
		const bool pending = x >= 400 && x < 600 && y >= 300 && y < 460;
		if (!pending && std::memcmp(&Captured[i], &before[i], 3) != 0 && wrong++ < 4)
			ADD_FAILURE() << "pixel " << x << "," << y;
	}
	EXPECT_EQ(wrong, 0) << "the reopened plug-in shows the picture of before the close";
}

// A frame that wrote back many times makes its later resolves skip the write-back, to spare a busy frame; the
// save and the close must write back all the same, and draw what is still gathered first, or what only the
// targets held is lost (the savestate misses it, the closed device takes it away). The count and frame rate
// before each save, and whether the sprite was drawn before it or is still in the vertex buffer; the close comes
// last, with a sprite still gathered after the last save wrote the target back.
TEST_F(FrameOutputTest, TheSaveAndTheCloseWriteBackHoweverManyWriteBacksCameBefore)
{
	PlainDrawingState(640, 480);
	const struct
	{
		s32 resolves;
		float fps;
		u32 colour;
		bool drawn;
	} cases[] = {
		{0, 60.0f, 0x800000FF, true},  {30, 60.0f, 0x8000FF00, true}, {9, 10.0f, 0x80FF0000, true},
		{40, 60.0f, 0x80808080, true}, {0, 60.0f, 0x80204060, false},
	};
	const float savedFps = FramesPerSecond;
	freezeData size = {0, nullptr};
	GSfreeze(FreezeMode_Size, &size);
	std::vector<u8> block(static_cast<size_t>(size.size));
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.resolves << " write-backs at " << c.fps << " fps, drawn " << c.drawn);
		FlatSprite(64, 48, 320, 240, c.colour);
		if (c.drawn)
			Flush(0);
		ResolveCount = c.resolves;
		FramesPerSecond = c.fps;
		freezeData data = {size.size, reinterpret_cast<s8*>(block.data())};
		ASSERT_EQ(GSfreeze(FreezeMode_Save, &data), 0);
		EXPECT_EQ(ReadPixel_PSMCT32(block.data() + 40, 100, 100, 0, 640), c.colour) << "in the savestate";
	}
	FlatSprite(64, 48, 320, 240, 0x80FFFFFF);
	ResolveCount = 30;
	GSclose();
	FramesPerSecond = savedFps;
	ResolveCount = 0;
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 100, 100, 0, 640), 0x80FFFFFFu) << "written back at the close";
}

// The bilinear CRTC program at 1:1 samples each pixel at its texel's corner, so that it weighs in no neighbour.
TEST_F(FrameOutputTest, ADisplayBufferShownOneToOneThroughTheBilinearProgramEqualsGsMemory)
{
	ASSERT_EQ(crtcBilinear, 1u) << "this device has no bilinear CRTC program";
	FillRandom(0, 640, 640, 480, 9);
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	SaveScreenshot("vantor-frame-bilinear.png", 640, 480, Captured);
	EXPECT_EQ(CompareWithMemory(0, 640, 640, 480, 0), 0);
}

// A display covered by a target shows the target; the same picture written back and shown from GS memory is the
// same.
TEST_F(FrameOutputTest, ADisplayCoveredByATargetEqualsTheSamePictureFromMemory)
{
	UseNearestCrtc();
	PlainDrawingState(640, 480);
	const u32 colours[] = {0x80FF2000, 0x8010C040, 0x800080FF, 0x80FFFFFF, 0x80402010};
	for (u32 i = 0; i < 20; ++i)
		FlatSprite((i % 5) * 128 + 8, (i / 5) * 120 + 4, (i % 5) * 128 + 120, (i / 5) * 120 + 110,
				   colours[(i * 3) % 5]);
	Flush(0);
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	const std::vector<u8> fromTarget = Captured;
	SaveScreenshot("vantor-frame-target.png", 640, 480, fromTarget);
	ResolveAllTargets();
	EmptyTargetCaches();
	contexts[0].frameChanged = 1;
	Captured.clear();
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	int wrong = 0;
	for (size_t i = 0; i < Captured.size(); i += 4)
		if (std::memcmp(&Captured[i], &fromTarget[i], 3) != 0 && wrong++ < 4)
			ADD_FAILURE() << "pixel " << i / 4;
	EXPECT_EQ(wrong, 0);
	EXPECT_EQ(CompareWithMemory(0, 640, 640, 480, 0), 0);
}

// An interlaced picture shows each field on its own rows: the field of the interlace setting on the odd rows of
// the interlace texture, the other on the even ones.
TEST_F(FrameOutputTest, AnInterlacedPictureAlternatesItsFields)
{
	UseNearestCrtc();
	// 640 x 448 in field mode: 224 rows of the buffer make one field.
	regs.Set(GsPriv_SMODE2, 3);
	regs.Set(GsPriv_DISPLAY1, Display(640, 448));
	config.interlace = 0;
	for (s32 y = 0; y < 448; ++y)
		for (s32 x = 0; x < 640; ++x)
			WritePixel_PSMCT32(GsLocalMemory, x, y, y < 224 ? 0x80FFFFFF : 0x80000000 | static_cast<u32>(y), 0, 640);
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	gl.ClearColor(0, 0, 0, 0);
	gl.Clear(GL_COLOR_BUFFER_BIT);
	OutputFrame(true);
	ASSERT_FALSE(Captured.empty());
	const std::vector<u8> first = Captured;
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	SaveScreenshot("vantor-frame-interlaced.png", 640, 480, Captured);
	// The window is not cleared between fields: the first frame drew only some rows, the second kept those and
	// drew rows the first left.
	int drawnFirst = 0, added = 0, lost = 0;
	for (s32 y = 0; y < 480; ++y)
	{
		const bool a = first[(static_cast<size_t>(y) * 640 + 320) * 4] != 0;
		const bool b = Captured[(static_cast<size_t>(y) * 640 + 320) * 4] != 0;
		drawnFirst += a;
		added += b && !a;
		lost += a && !b;
	}
	EXPECT_GT(drawnFirst, 100);
	EXPECT_LT(drawnFirst, 380);
	EXPECT_GT(added, 100);
	EXPECT_EQ(lost, 0);
	config.SetDefaults();
}

TEST_F(FrameOutputTest, MessagesAreDrawnUntilTheyExpireAndOnceMore)
{
	u32 now = 1000;
	static u32* clock;
	clock = &now;
	MillisecondClockOverride = [] { return *clock; };
	AddOnScreenMessage(std::string(300, 'W').c_str(), 1000);
	ASSERT_EQ(OnScreenMessages[0].text.size(), 255u);
	// Yellow text at (25, 15): its glyph rows lie above the baseline.
	const auto yellowPixels = []
	{
		int n = 0;
		for (u32 y = 0; y < 20; ++y)
			for (u32 x = 20; x < 200; ++x)
				n += Shown(x, y) == 0xFF30FFFFu;
		return n;
	};
	for (const u32 t : {1000u, 1500u, 2000u})
	{
		now = t;
		OutputFrame(false);
		EXPECT_GT(yellowPixels(), 100) << t;
		EXPECT_EQ(OnScreenMessages.size(), 1u) << t;
	}
	// The frame in which it expires still shows it, then it is gone.
	now = 2001;
	OutputFrame(false);
	EXPECT_GT(yellowPixels(), 100);
	EXPECT_TRUE(OnScreenMessages.empty());
	SaveScreenshot("vantor-frame-message.png", 640, 480, Captured);
	OutputFrame(false);
	EXPECT_EQ(yellowPixels(), 0);
}

TEST_F(FrameOutputTest, TheFrameRateDisplay)
{
	FrameRateDisplay = true;
	FramesPerSecond = 59.9f;
	OutputFrame(false);
	int cyan = 0;
	for (u32 y = 0; y < 20; ++y)
		for (u32 x = 5; x < 120; ++x)
			cyan += Shown(x, y) == 0xFFFFFFC0u;
	EXPECT_GT(cyan, 50);
	FrameRateDisplay = false;
	OutputFrame(false);
	cyan = 0;
	for (u32 y = 0; y < 20; ++y)
		for (u32 x = 5; x < 120; ++x)
			cyan += Shown(x, y) == 0xFFFFFFC0u;
	EXPECT_EQ(cyan, 0);
}

// GSsetFrameSkip(1) turns the drawing handlers off and skips frames; GSsetFrameSkip(0) brings drawing back after
// the counted frames.
TEST_F(FrameOutputTest, FrameSkippingSkipsAndComesBack)
{
	GsOutputSurface* surface = OutputSurface();
	ASSERT_NE(surface, nullptr);
	const auto presentedAfter = [&](int frames)
	{
		const u32 before = surface->PresentedFrames();
		std::string pattern;
		for (int i = 0; i < frames; ++i)
		{
			const u32 at = surface->PresentedFrames();
			OutputFrame(false);
			pattern += surface->PresentedFrames() > at ? 'D' : 's';
		}
		(void)before;
		return pattern;
	};
	EXPECT_EQ(presentedAfter(3), "DDD");
	PlainDrawingState(640, 480);
	const auto drawsKick = []
	{
		contexts[0].vertexCount = 0;
		FlatSprite(0, 0, 16, 16, 0x80FFFFFF);
		const bool kicked = contexts[0].vertexCount > 0;
		contexts[0].vertexCount = 0;
		return kicked;
	};
	EXPECT_TRUE(drawsKick());
	SetFrameSkipping(1);
	EXPECT_FALSE(drawsKick()) << "the drawing handlers are off";
	EXPECT_TRUE(FrameSkippingUsed);
	EXPECT_EQ(presentedAfter(4), "DDss");
	SetFrameSkipping(1);
	EXPECT_EQ(presentedAfter(2), "ss");
	SetFrameSkipping(0);
	EXPECT_TRUE(drawsKick());
	EXPECT_EQ(presentedAfter(5), "ssDDD");
}

TEST_F(FrameOutputTest, APendingSizeIsTakenAtTheFrameEndWithGsMemoryKept)
{
	PlainDrawingState(640, 480);
	FlatSprite(0, 0, 320, 240, 0x80123456);
	Flush(0);
	PendingDeviceWidth = 800;
	PendingDeviceHeight = 600;
	OutputFrame(false);
	EXPECT_EQ(PendingDeviceWidth, -1);
	EXPECT_EQ(PendingDeviceHeight, -1);
	EXPECT_EQ(OutputWindow.backBufferWidth, 800);
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 100, 100, 0, 640), 0x80123456u) << "written back before";
}

TEST_F(FrameOutputTest, ExtWriteIsClearedAfterTheFrame)
{
	regs.Set(GsPriv_EXTWRITE, 1);
	OutputFrame(false);
	EXPECT_EQ(regs.Get(GsPriv_EXTWRITE), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Without a device

TEST(AutoReset, ResetsWhenResolvesStayHighAndDecaysTheCount)
{
	config.SetDefaults();
	ClearAutoResetHistory();
	FramesPerSecond = 1.0f; // the rule waits for more than 8 frames since the last reset
	config.advancedOptions = GameOption_AutoReset;
	testing::internal::CaptureStdout();
	std::vector<s32> after;
	for (int frame = 0; frame < 12; ++frame)
	{
		ResolveCount = 20;
		AutoResetTargets();
		after.push_back(ResolveCount);
	}
	const std::string log = testing::internal::GetCapturedStdout();
	// The average of 30 frames passes 3 at the 5th frame (5 x 20 / 30), the wait of 8 frames passes at the 10th.
	EXPECT_NE(log.find("Video memory reset."), std::string::npos) << log;
	EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
	EXPECT_EQ(after[0], 2) << "above 8 decays to 2";
	ResolveCount = 5;
	config.advancedOptions = 0;
	AutoResetTargets();
	EXPECT_EQ(ResolveCount, 4);
	ResolveCount = 0;
	AutoResetTargets();
	EXPECT_EQ(ResolveCount, 0);
	config.SetDefaults();
	FramesPerSecond = 60.0f;
}

TEST(WindowTitle, TheTextOfTheSettings)
{
	// The shader level the title names is the device's; no device was made for this test (another test's may
	// have left its level behind).
	const u32 savedShaderFlags = ShaderFlags;
	ShaderFlags = 0;
	config.SetDefaults();
	config.interlace = 1;
	config.bilinear = 2;
	config.antiAlias = 3;
	SaveStateSlot = 4;
	SaveStatePath = "/nonexistent/slot4.p2s";
	SaveStateFileExists = false;
	drawStatistics = 0x300000 | 1600; // three flushes, 1600 vertices over 16 frames
	EXPECT_EQ(WindowTitleText(59.94f),
			  "VT Open GL 0.3.0 | 59.9 fps | interlace 1 |forced bilinear |AA 8x | savestate 4* | shaders full | "
			  "(100.0)");
	config.interlace = 2;
	config.bilinear = 0;
	config.antiAlias = 0;
	SaveStatePath = "/";
	EXPECT_EQ(WindowTitleText(12.0f), "VT Open GL 0.3.0 | 12.0 fps |  savestate 4 | shaders full | (100.0)");
	SaveStatePath.clear();
	SaveStateFileExists = true;
	drawStatistics = 0;
	config.SetDefaults();
	ShaderFlags = savedShaderFlags;
}
// ---------------------------------------------------------------------------------------------------------
// Snapshots

// `identify`'s format, width and height of a file ("BMP 640 480").
std::string Identify(const std::string& path)
{
	const std::string command = "identify -format '%m %w %h' '" + path + "' 2>&1";
	std::FILE* pipe = popen(command.c_str(), "r");
	if (!pipe)
		return "(no identify)";
	char text[256] = {};
	const size_t n = std::fread(text, 1, sizeof(text) - 1, pipe);
	pclose(pipe);
	return std::string(text, n);
}

// The file decoded by ImageMagick into RGB bytes, top row first.
std::vector<u8> DecodeRgb(const std::string& path)
{
	const std::string command = "convert-im6.q16 '" + path + "' -depth 8 rgb:- 2>/dev/null";
	std::FILE* pipe = popen(command.c_str(), "r");
	std::vector<u8> bytes;
	if (!pipe)
		return bytes;
	u8 block[65536];
	for (size_t n; (n = std::fread(block, 1, sizeof(block), pipe)) > 0;)
		bytes.insert(bytes.end(), block, block + n);
	pclose(pipe);
	return bytes;
}

// A private folder whose paths are texts.
struct ScratchFolder : TempFolder
{
	ScratchFolder() : TempFolder("vantor-snapshots") {}
	std::string Path(const std::string& name) const { return TempFolder::Path(name).string(); }
};

class SnapshotTest : public FrameOutputTest
{
protected:
	void SetUp() override
	{
		FrameOutputTest::SetUp();
		config.VTOptions = 0;
		FrameSkippingUsed = false;
	}
	// The presented frame's pixel (x, y from the top) as 0xRRGGBB.
	static u32 PresentedRgb(u32 x, u32 y)
	{
		const u32 v = Shown(x, y);
		return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
	}
	ScratchFolder scratch;
};

TEST(SnapshotNames, TheFirstFreeNumberAndAFolderMadeWhenMissing)
{
	ScratchFolder scratch;
	const std::string folder = scratch.Path("shots");
	config.VTOptions = 0;
	RequestSnapshot(folder);
	EXPECT_EQ(RequestedSnapshotPath(), folder + "/snap001.jpg") << "the missing folder is made";
	std::ofstream(folder + "/snap002.jpg") << "x";
	RequestSnapshot(folder);
	EXPECT_EQ(RequestedSnapshotPath(), folder + "/snap003.jpg") << "1 (made empty above) and 2 are taken";
	std::filesystem::remove(folder + "/snap001.jpg");
	config.VTOptions = VTOption_SnapshotBmp;
	RequestSnapshot(folder);
	EXPECT_EQ(RequestedSnapshotPath(), folder + "/snap001.bmp") << "a free 1 is taken again";
	EXPECT_TRUE(std::filesystem::exists(folder + "/snap001.bmp")) << "the name is made as an empty file";
	// A folder name longer than 256 bytes.
	const std::string deep = scratch.Path(std::string(120, 'd') + "/" + std::string(150, 'e'));
	RequestSnapshot(deep);
	EXPECT_EQ(RequestedSnapshotPath(), deep + "/snap001.bmp");
	EXPECT_TRUE(std::filesystem::exists(deep + "/snap001.bmp"));
	config.VTOptions = 0;
}

TEST(SnapshotNames, ANameThatCannotBeMadeLeavesNoRequest)
{
	ScratchFolder scratch;
	SaveRequestedSnapshot(); // no device: only the request is dropped
	const std::string file = scratch.Path("plain-file");
	std::ofstream(file) << "x";
	testing::internal::CaptureStdout();
	RequestSnapshot(file + "/shots");
	const std::string log = testing::internal::GetCapturedStdout();
	EXPECT_EQ(RequestedSnapshotPath(), "");
	EXPECT_NE(log.find(file + "/shots/snap001.jpg"), std::string::npos) << log;
}

// The TGA writer byte for byte: header, then the pixels as given, top row first.
TEST(SnapshotFiles, TheTgaImage)
{
	ScratchFolder scratch;
	const std::vector<u8> pixels = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
									13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
	const std::string path = scratch.Path("shot.tga");
	ASSERT_TRUE(WriteSnapshotFile(path, 3, 2, pixels));
	std::ifstream in(path, std::ios::binary);
	const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::vector<u8> want = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0x28};
	want.insert(want.end(), pixels.begin(), pixels.end());
	EXPECT_EQ(bytes, want);
	EXPECT_EQ(Identify(path), "TGA 3 2");
}

TEST_F(SnapshotTest, ABmpSnapshotHoldsThePresentedFrameAndTheLine)
{
	FillRandom(0, 640, 640, 480, 11);
	config.VTOptions = VTOption_SnapshotBmp;
	RequestSnapshot(scratch.Path("shots"));
	const std::string path = RequestedSnapshotPath();
	u32 now = 7000;
	static u32* clock;
	clock = &now;
	MillisecondClockOverride = [] { return *clock; };
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	EXPECT_EQ(RequestedSnapshotPath(), "") << "the request is taken by the frame";
	EXPECT_EQ(Identify(path), "BMP3 640 480") << "a BMP with the 40-byte header";
	const std::vector<u8> rgb = DecodeRgb(path);
	ASSERT_EQ(rgb.size(), 640u * 480 * 3);
	std::vector<u8> rgba(640 * 480 * 4, 255);
	for (size_t i = 0; i < 640 * 480; ++i)
		std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
	SaveScreenshot("vantor-snapshot-bmp.png", 640, 480, rgba, false);
	int differ = 0, line = 0, lineOnScreen = 0;
	for (u32 y = 0; y < 480; ++y)
		for (u32 x = 0; x < 640; ++x)
		{
			const u8* p = &rgb[(y * 640 + x) * 3];
			const u32 snap = (p[0] << 16) | (p[1] << 8) | p[2];
			const bool inLine = y < 20 && x >= 200;
			if (snap == 0xC0FFFF)
				++line;
			if (PresentedRgb(x, y) == 0xC0FFFF && inLine)
				++lineOnScreen;
			if (!inLine && snap != PresentedRgb(x, y) && differ++ < 4)
				ADD_FAILURE() << x << "," << y << ": " << std::hex << snap << " for " << PresentedRgb(x, y);
		}
	EXPECT_EQ(differ, 0) << "the snapshot is the presented frame";
	EXPECT_GT(line, 200) << "the line \"Brisel 0.3.0 - ... fps\" is in the snapshot";
	EXPECT_LT(lineOnScreen, 20) << "and not on the screen (random pixels may match its colour)";
	ASSERT_FALSE(OnScreenMessages.empty());
	EXPECT_EQ(OnScreenMessages.back().text, "saved " + path + "\n");
	EXPECT_EQ(OnScreenMessages.back().endTime, 7500u);
	config.VTOptions = 0;
}

TEST_F(SnapshotTest, AJpegSnapshotDecodesToThePresentedFrame)
{
	// A smooth picture: JPEG keeps it within 35 dB.
	for (s32 y = 0; y < 480; ++y)
		for (s32 x = 0; x < 640; ++x)
			WritePixel_PSMCT32(GsLocalMemory, x, y,
							   0x80000000 | ((x * 255 / 639) << 16) | ((y * 255 / 479) << 8) | 0x40, 0, 640);
	RequestSnapshot(scratch.Path("shots"));
	const std::string path = RequestedSnapshotPath();
	EXPECT_EQ(path, scratch.Path("shots") + "/snap001.jpg");
	OutputFrame(false);
	ASSERT_FALSE(Captured.empty());
	EXPECT_EQ(Identify(path), "JPEG 640 480");
	const std::vector<u8> rgb = DecodeRgb(path);
	ASSERT_EQ(rgb.size(), 640u * 480 * 3);
	double squares = 0;
	size_t n = 0;
	for (u32 y = 20; y < 480; ++y) // below the line
		for (u32 x = 0; x < 640; ++x)
			for (int c = 0; c < 3; ++c)
			{
				const double d =
					rgb[(y * 640 + x) * 3 + c] - static_cast<double>((PresentedRgb(x, y) >> (16 - 8 * c)) & 0xFF);
				squares += d * d;
				++n;
			}
	const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / n + 1e-9));
	EXPECT_GE(psnr, 35.0);
}

// ---------------------------------------------------------------------------------------------------------
// Video capture: "brisel.avi" in the current folder, here a scratch folder. Without a GUI the codec is FFV1, and
// with the plug-in closed GSsetupRecording's work reaches the worker's side at once.

class CaptureTest : public FrameOutputTest
{
protected:
	void SetUp() override
	{
		FrameOutputTest::SetUp();
		config.VTOptions = 0;
		char here[4096];
		ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
		m_cwd = here;
		ASSERT_EQ(chdir(scratch.Root().c_str()), 0);
	}
	void TearDown() override
	{
		StopAviCapture();
		config.VTOptions = 0;
		EXPECT_EQ(chdir(m_cwd.c_str()), 0);
		FrameOutputTest::TearDown();
	}
	std::string File() const { return scratch.Path(CaptureFileName); }
	// A frame of its own picture: random pixels from the seed.
	void Frame(u32 seed)
	{
		FillRandom(0, 640, 640, 480, seed);
		OutputFrame(false);
	}
	// Stops the capture and returns what was logged meanwhile.
	static std::string StopLogged()
	{
		testing::internal::CaptureStdout();
		StopAviCapture();
		return testing::internal::GetCapturedStdout();
	}
	ScratchFolder scratch;
	std::string m_cwd;
};

struct CaptureRateCase
{
	u64 smode1;
	const char* rate;
};

class CaptureRate : public CaptureTest, public testing::WithParamInterface<CaptureRateCase>
{
};

TEST_P(CaptureRate, FramesGoIntoTheFileAtTheDisplaysRateAndDecodeToThePresentedFrame)
{
	regs.Set(GsPriv_SMODE1, GetParam().smode1);
	EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
	EXPECT_TRUE(CaptureFileIsOpen());
	EXPECT_EQ(config.VTOptions & VTOption_CaptureAvi, static_cast<u32>(VTOption_CaptureAvi));
	Frame(21);
	const std::vector<u8> first = Captured;
	Frame(22);
	Frame(23);
	EXPECT_EQ(CapturedFrames(), 3);
	EXPECT_NE(StopLogged().find("brisel.avi stopped."), std::string::npos);
	EXPECT_FALSE(CaptureFileIsOpen());
	EXPECT_EQ(config.VTOptions & VTOption_CaptureAvi, 0u) << "the device's end clears the running bit";

	const AviProbe probe = ProbeAvi(File());
	EXPECT_EQ(probe.codec, "ffv1");
	EXPECT_EQ(probe.width, 640);
	EXPECT_EQ(probe.height, 480);
	EXPECT_EQ(probe.rate, GetParam().rate);
	EXPECT_EQ(probe.packets, 3);
	const auto frames = DecodeAviFrames(File(), 640, 480, 1);
	ASSERT_EQ(frames.size(), 1u);
	Captured = first;
	int differ = 0;
	for (u32 y = 0; y < 480; ++y)
		for (u32 x = 0; x < 640; ++x)
		{
			const u8* p = &frames[0][(y * 640 + x) * 4];
			const u32 rgb = (p[2] << 16) | (p[1] << 8) | p[0];
			const u32 shown = Shown(x, y);
			const u32 want = ((shown & 0xFF) << 16) | (shown & 0xFF00) | ((shown >> 16) & 0xFF);
			if (rgb != want && differ++ < 4)
				ADD_FAILURE() << x << "," << y << ": " << std::hex << rgb << " for " << want;
		}
	EXPECT_EQ(differ, 0) << "FFV1 keeps the presented frame exactly, top row first";
}

// CMOD (SMODE1 bits 13-14) 3 is PAL; NTSC's 2 and anything else record at 60.
INSTANTIATE_TEST_SUITE_P(Modes, CaptureRate,
						 testing::Values(CaptureRateCase{3u << 13, "50/1"}, CaptureRateCase{2u << 13, "60/1"},
										 CaptureRateCase{0, "60/1"}));

TEST_F(CaptureTest, StartingTwiceIsOneCaptureAndAPauseContinuesTheFile)
{
	EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
	EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
	Frame(1);
	Frame(2);
	EXPECT_EQ(GSsetupRecording(0, nullptr), 1);
	EXPECT_FALSE(CapturingFrames());
	EXPECT_TRUE(CaptureFileIsOpen()) << "a pause keeps the file";
	Frame(3); // not recorded
	testing::internal::CaptureStdout();
	EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
	const std::string log = testing::internal::GetCapturedStdout();
	EXPECT_NE(log.find("Continuing from previous capture."), std::string::npos) << log;
	Frame(4);
	EXPECT_EQ(CapturedFrames(), 3);
	StopLogged();
	EXPECT_EQ(ProbeAvi(File()).packets, 3);

	// A later start replaces the file.
	GSsetupRecording(1, nullptr);
	Frame(5);
	StopLogged();
	EXPECT_EQ(ProbeAvi(File()).packets, 1);
}

TEST_F(CaptureTest, TheRunningBitLeftByTheOptionsDialogMakesAStartDoNothing)
{
	config.VTOptions = VTOption_CaptureAvi;
	EXPECT_EQ(GSsetupRecording(1, nullptr), 1);
	EXPECT_FALSE(CaptureFileIsOpen());
	Frame(1);
	EXPECT_FALSE(std::filesystem::exists(File()));
	// (0) clears it; then a start records.
	GSsetupRecording(0, nullptr);
	EXPECT_EQ(config.VTOptions & VTOption_CaptureAvi, 0u);
	GSsetupRecording(1, nullptr);
	Frame(2);
	EXPECT_EQ(CapturedFrames(), 1);
}

TEST_F(CaptureTest, ACancelledCodecChoiceFailsTheFirstFrameOnScreen)
{
	u32 now = 9000;
	static u32* clock;
	clock = &now;
	MillisecondClockOverride = [] { return *clock; };
	StartCapture(std::nullopt);
	EXPECT_TRUE(CaptureFileIsOpen());
	Frame(1);
	EXPECT_FALSE(CapturingFrames());
	EXPECT_FALSE(CaptureFileIsOpen()) << "the file is closed";
	ASSERT_FALSE(OnScreenMessages.empty());
	EXPECT_EQ(OnScreenMessages.back().text, "Failed to create avi");
	EXPECT_EQ(OnScreenMessages.back().endTime, 14000u);
	EXPECT_EQ(StopLogged(), "") << "nothing is left to stop";
}

} // namespace
