// The frame output's pictures on Mesa's software renderer: a render target of a known pattern shown through a
// circuit, the GS-memory picture below a target that covers only the top of the display (the stencil keeps the
// target's rows), an interlaced field drawn only into its own rows, and the 16:9 picture with its bars. Each
// picture is read back from the back buffer, compared pixel by pixel, and written as a PNG to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <wx/image.h>

#include "BriselFlush.h"
#include "BriselGlDevice.h"
#include "BriselMemory.h"
#include "BriselRegisters.h"
#include "BriselSeams.h"
#include "BriselShownTarget.h"
#include "BriselTargets.h"
#include "FrameOutput.h"
#include "GifPaths.h"
#include "GsCallRecording.h"
#include "GsLocalMemory.h"
#include "MemoryTextures.h"
#include "ScratchDir.h"
#include "TargetCaches.h"

namespace
{
using Brisel::CRenderTarget;

u64 Dispfb(u64 fbp, u64 fbwPages, u64 psm)
{
	return fbp | fbwPages << 9 | psm << 15;
}
u64 Display(u64 dw, u64 dh)
{
	return dw << 32 | dh << 44;
}

// A target whose picture the test paints with clears; its write-back leaves GS memory alone (it only counts), so
// that what the memory picture shows can only have come from memory.
class PaintedTarget : public ShownTarget
{
public:
	PaintedTarget(s32 fbp_, s32 fbw_, s32 fbh_) : ShownTarget(fbp_, fbw_, fbh_, [this] { ++resolves; }) {}
	// Columns [x0, x1) of every row in one colour 0xRRGGBB, as a draw leaves it: a target holds the bytes of the
	// GS pixel in the card's channel order, so the GS red byte is the card's blue.
	void Paint(s32 x0, s32 x1, u32 rgb)
	{
		::device->SetRenderTarget(0, surface);
		const D3DRECT rect{x0, 0, x1, fbh};
		const D3DCOLOR card = 0xff000000u | (rgb & 0xff) << 16 | (rgb & 0xff00) | (rgb >> 16 & 0xff);
		::device->Clear(1, &rect, D3DCLEAR_TARGET, card, 1.0f, 0);
	}
	int resolves = 0;
};

class BriselFrameDrawGl : public BriselGlDevice
{
protected:
	void SetUp() override
	{
		BriselGlDevice::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		std::memset(regs, 0, sizeof(regs));
		privRegs = regs;
		vsyncCount = 100;
		frameSkipState = 10;
		// The pictures hold the frame alone: no overlay a test before may have left on.
		showFps = false;
		snapshotPending = false;
		ClearOnScreenMessages();
		Flush = [](s32) {};
	}
	void TearDown() override
	{
		Flush = savedFlush;
		privRegs = nullptr;
		if (::device)
		{
			Brisel::DestroyAllTargets(Brisel::RenderTargetCache);
			Brisel::DestroyMemoryTextures();
		}
		std::memset(GsLocalMemory, 0, GsMemorySize);
		settings = BriselSettings{};
		Brisel::sceneOpen = 0;
		BriselGlDevice::TearDown();
	}

	// A new device of the back buffer's size (the fixture's own is 8 x 8).
	void Resize(s32 width, s32 height)
	{
		testing::internal::CaptureStdout();
		OnDeviceLost();
		RecreateGsDevice(width, height);
		testing::internal::GetCapturedStdout();
		ASSERT_NE(::device, nullptr);
		ASSERT_EQ(deviceWidth, width);
	}
	void Set(u32 offset, u64 value) { std::memcpy(regs + offset, &value, sizeof(value)); }
	// Circuit 1 alone, blended over the background with PMODE's fixed alpha at 1.0 (MMOD, ALP 0xff).
	void ShowCircuit1(u64 fbp, u64 fbwPages, u64 dw, u64 dh)
	{
		Set(PrivReg_Dispfb1, Dispfb(fbp / 32, fbwPages, 0));
		Set(PrivReg_Display1, Display(dw, dh));
		Set(PrivReg_Pmode, 1 | 1 << 5 | 0xff << 8);
	}
	static PaintedTarget* AddTarget(s32 fbp, s32 fbw, s32 fbh)
	{
		return ShownTarget::Add<PaintedTarget>(fbp, fbw, fbh);
	}
	// Every PSMCT32 pixel of GS memory in one colour (the layout does not matter then), as a transfer would leave
	// it: the memory textures over it dirty. The word is 0xAABBGGRR.
	static void FillMemory(u32 word)
	{
		for (u32 i = 0; i < GsMemorySize; i += 4)
			std::memcpy(GsLocalMemory + i, &word, 4);
		Brisel::MarkMemoryTextureRowsDirty(0, GsMemorySize);
	}

	// The back buffer as A8R8G8B8 words, row by row; also written as a PNG named for the test.
	std::vector<u32> BackBuffer(const std::string& name)
	{
		std::vector<u32> pixels(static_cast<size_t>(deviceWidth) * deviceHeight);
		IDirect3DSurface9* copy = nullptr;
		EXPECT_EQ(::device->CreateOffscreenPlainSurface(deviceWidth, deviceHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
														&copy, nullptr),
				  D3D_OK);
		EXPECT_EQ(::device->GetRenderTargetData(backBufferSurface, copy), D3D_OK);
		std::memcpy(pixels.data(), copy->bytes.data(), pixels.size() * 4);
		copy->Release();
		wxImage picture(deviceWidth, deviceHeight);
		for (size_t i = 0; i < pixels.size(); ++i)
			picture.SetRGB(static_cast<int>(i % deviceWidth), static_cast<int>(i / deviceWidth),
						   (pixels[i] >> 16) & 0xff, (pixels[i] >> 8) & 0xff, pixels[i] & 0xff);
		if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
			wxImage::AddHandler(new wxPNGHandler);
		const char* shots = std::getenv("TAVRI_SCREENSHOT_DIR");
		const std::string folder =
			shots ? std::string(shots) : std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
		picture.SaveFile(wxString::FromUTF8(folder + "/brisel-frame-" + name + ".png"), wxBITMAP_TYPE_PNG);
		return pixels;
	}
	// The colour (alpha left out) at a pixel.
	u32 Rgb(const std::vector<u32>& pixels, s32 x, s32 y) const
	{
		return pixels[static_cast<size_t>(y) * deviceWidth + x] & 0xffffff;
	}

	u8 regs[0x2000];
	void (*const savedFlush)(s32) = Flush;
};

// Within `steps` of each 8-bit channel (one: the rounding of the card).
bool Near(u32 a, u32 b, int steps = 1)
{
	for (int s = 0; s < 24; s += 8)
		if (std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff)) > steps)
			return false;
	return true;
}

// The GS calls of a run of a test ROM, recorded by the recording GS plug-in.
std::vector<RecordedGsCall> RecordRom(const char* rom)
{
	ScratchDir dir("brisel-frame-rom");
	const std::string file = dir.Path("calls.bin").string();
	const std::string command =
		std::string("'") + TAVRI_ROM_RUN + "' --quiet --rom '" + rom + "' --gs-record '" + file + "' > /dev/null 2>&1";
	const int status = std::system(command.c_str());
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
	return ReadGsCallRecording(file);
}

// The recorded transfers into the plug-in's paths; the privileged register block of the last vsync.
std::vector<u8> Replay(const std::vector<RecordedGsCall>& calls)
{
	std::vector<u8> vsyncRegs;
	for (const RecordedGsCall& call : calls)
	{
		if (call.text.rfind("GSvsync", 0) == 0)
			vsyncRegs = call.bytes;
		if (call.text.rfind("GSgifTransfer", 0) != 0 || call.bytes.empty())
			continue;
		std::vector<u32> words(call.bytes.size() / 4);
		std::memcpy(words.data(), call.bytes.data(), words.size() * 4);
		// The host's GSgifTransfer is forwarded to path 2.
		const GifPathIndex path = call.text.rfind("GSgifTransfer3", 0) == 0 ? GifPath_3 : GifPath_2;
		GifTransferPath(path, words.data(), static_cast<u32>(words.size() / 4));
	}
	return vsyncRegs;
}

TEST_F(BriselFrameDrawGl, ATargetsPatternFillsTheBackBuffer)
{
	Resize(128, 96);
	ShowCircuit1(0, 1, 63, 95); // 64 x 96 pixels of a 64-wide buffer
	PaintedTarget* t = AddTarget(0, 64, 96);
	t->Paint(0, 32, 0xff0000);
	t->Paint(32, 64, 0x0000ff);
	OutputFrame(1);
	const std::vector<u32> p = BackBuffer("target");
	int wrong = 0;
	for (s32 y = 0; y < 96; ++y)
		for (s32 x = 0; x < 128; ++x)
		{
			// The pattern's edge is filtered across two pixels of the stretched picture.
			if (x >= 62 && x <= 65)
				continue;
			wrong += !Near(Rgb(p, x, y), x < 64 ? 0xff0000u : 0x0000ffu);
		}
	EXPECT_EQ(wrong, 0);
	EXPECT_EQ(t->resolves, 0) << "a target that covers the display is not written back";
}

TEST_F(BriselFrameDrawGl, MemoryFillsWhatATargetOfTheTopRowsLeaves)
{
	Resize(128, 96);
	ShowCircuit1(0, 1, 63, 127); // 64 x 128 pixels
	PaintedTarget* t = AddTarget(0, 64, 64);
	t->Paint(0, 64, 0xff0000);
	FillMemory(0x80ff0000); // blue, alpha 0x80
	OutputFrame(1);
	const std::vector<u32> p = BackBuffer("partial");
	// The memory picture, stretched, blends its first and last column and its last row with the memory beside the
	// display: they are left out; elsewhere it is within the memory program's fuzz (see the ROM's picture).
	int wrongTop = 0, wrongBottom = 0;
	for (s32 x = 0; x < 128; ++x)
	{
		for (s32 y = 0; y < 46; ++y)
			wrongTop += !Near(Rgb(p, x, y), 0xff0000);
		for (s32 y = 50; y < 95 && x > 0 && x < 127; ++y)
			wrongBottom += !Near(Rgb(p, x, y), 0x0000ff, 4);
	}
	EXPECT_EQ(wrongTop, 0) << "the stencil keeps the target's rows from the memory picture";
	EXPECT_EQ(wrongBottom, 0) << "GS memory shows below the target";
	EXPECT_EQ(t->resolves, 1);
}

TEST_F(BriselFrameDrawGl, AnInterlacedFieldDrawsOnlyItsOwnRows)
{
	Resize(64, 48);
	Set(PrivReg_Smode2, 3);     // INT and FFMD
	ShowCircuit1(0, 1, 63, 95); // 64 x 96: halved for the frame and again for the field, 24 rows of memory
	FillMemory(0x8000ff00);     // green
	::device->SetRenderTarget(0, backBufferSurface);
	::device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0);
	OutputFrame(1); // the field that is not the setting's: the even rows
	const std::vector<u32> first = BackBuffer("field-even");
	FillMemory(0x800000ff); // red
	OutputFrame(0);
	const std::vector<u32> both = BackBuffer("field-odd");
	// The memory picture's first column and its first and last rows are filtered with the memory outside the
	// display (nothing at address 0): they are left out.
	int wrongFirst = 0, wrongBoth = 0;
	for (s32 y = 3; y < 47; ++y)
		for (s32 x = 1; x < 64; ++x)
		{
			wrongFirst += !Near(Rgb(first, x, y), (y & 1) ? 0x000000 : 0x00ff00);
			wrongBoth += !Near(Rgb(both, x, y), (y & 1) ? 0xff0000 : 0x00ff00);
		}
	EXPECT_EQ(wrongFirst, 0) << "the other field's rows keep what they held";
	EXPECT_EQ(wrongBoth, 0);
}

TEST_F(BriselFrameDrawGl, TheWidePictureKeepsBarsAboveAndBelow)
{
	Resize(160, 120);
	settings.options |= Option_Widescreen;
	Set(PrivReg_Bgcolor, 0x604020); // red 0x20, green 0x40, blue 0x60
	ShowCircuit1(0, 1, 63, 95);
	PaintedTarget* t = AddTarget(0, 64, 96);
	t->Paint(0, 64, 0xff0000);
	OutputFrame(1);
	const std::vector<u32> p = BackBuffer("widescreen");
	// 16:9 in a 4:3 buffer: three quarters of the height, moved onto whole pixels (rows 13 to 104).
	int wrongBars = 0, wrongPicture = 0;
	for (s32 x = 0; x < 160; ++x)
	{
		for (s32 y = 0; y < 120; ++y)
			if (y < 12 || y > 106)
				wrongBars += !Near(Rgb(p, x, y), 0x204060);
			else if (y > 15 && y < 102)
				wrongPicture += !Near(Rgb(p, x, y), 0xff0000);
	}
	EXPECT_EQ(wrongBars, 0);
	EXPECT_EQ(wrongPicture, 0);
}

// The test ROM's uploaded picture: its GS stream, as the machine sent it, goes into the plug-in's paths, and the
// frame output of the last vsync shows the display buffer from GS memory with the display registers of that
// vsync. At 1:1 the bilinear memory program gives every pixel within 4 steps of each channel (the weights of the
// neighbours are not exactly 0 on the software renderer).
TEST_F(BriselFrameDrawGl, TheRomsUploadedPictureIsShownFromGsMemory)
{
	const std::vector<RecordedGsCall> calls = RecordRom(ROM_GS_IMAGE);
	ASSERT_FALSE(calls.empty());
	Resize(640, 480);
	ResetGsState();
	const std::vector<u8> vsyncRegs = Replay(calls);
	ASSERT_GE(vsyncRegs.size(), 0xe8u) << "no vsync was recorded";
	std::memcpy(regs, vsyncRegs.data(), std::min(vsyncRegs.size(), sizeof(regs)));
	OutputFrame(1);
	const std::vector<u32> p = BackBuffer("rom-image");
	u32 x = 0x12345678;
	int wrong = 0;
	for (size_t i = 0; i < p.size(); ++i)
	{
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		const u32 want = (x & 0xff) << 16 | (x & 0xff00) | (x >> 16 & 0xff);
		if (!Near(p[i] & 0xffffff, want, 4) && wrong++ < 4)
			ADD_FAILURE() << "pixel (" << i % 640 << ", " << i / 640 << "): " << std::hex << (p[i] & 0xffffff)
						  << " for " << want;
	}
	EXPECT_EQ(wrong, 0);
}

// The test ROM's drawn picture: its stream goes through the draw into render targets, and the frame output of the
// last vsync shows them.
TEST_F(BriselFrameDrawGl, TheRomsDrawnPictureIsShownFromItsTarget)
{
	const std::vector<RecordedGsCall> calls = RecordRom(ROM_GS_PICTURE);
	ASSERT_FALSE(calls.empty());
	Resize(640, 480);
	Flush = savedFlush;
	ResetGsState();
	const std::vector<u8> vsyncRegs = Replay(calls);
	ASSERT_GE(vsyncRegs.size(), 0xe8u) << "no vsync was recorded";
	std::memcpy(regs, vsyncRegs.data(), std::min(vsyncRegs.size(), sizeof(regs)));
	OutputFrame(1);
	ASSERT_FALSE(Brisel::RenderTargetCache.targets.empty()) << "the draws made no target";
	const std::vector<u32> p = BackBuffer("rom-picture");
	const auto at = [&](s32 x, s32 y) { return Rgb(p, x, y); };
	// 0xRRGGBB of the screen, within the filter's fuzz: the background sprite, the red sprite, the triangle's
	// corners. The sprite's corners are its own pixels: the picture lands on the output pixels exactly.
	EXPECT_TRUE(Near(at(10, 10), 0x102040, 4)) << std::hex << at(10, 10) << " background";
	EXPECT_TRUE(Near(at(630, 470), 0x102040, 4)) << std::hex << at(630, 470) << " background";
	EXPECT_TRUE(Near(at(64, 48), 0xff0000, 4)) << std::hex << at(64, 48) << " red sprite's first pixel";
	EXPECT_TRUE(Near(at(319, 239), 0xff0000, 4)) << std::hex << at(319, 239) << " red sprite's last pixel";
	EXPECT_TRUE(Near(at(320, 240), 0x102040, 4)) << std::hex << at(320, 240) << " past the red sprite";
	EXPECT_TRUE(Near(at(63, 100), 0x102040, 4)) << std::hex << at(63, 100) << " left of the red sprite";
	const u32 nearGreen = at(405, 80), nearBlue = at(575, 400);
	EXPECT_GT((nearGreen >> 8) & 0xff, 0xc0u) << std::hex << nearGreen;
	EXPECT_GT(nearBlue & 0xff, 0xc0u) << std::hex << nearBlue;
}
} // namespace
