// AVI capture of the back buffer on the drawing layer's OpenGL backend (headless), read back with ffprobe and
// ffmpeg.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AviProbe.h"
#include "BriselCapture.h"
#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSeams.h"
#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"
#include "ScratchDir.h"

// Records a painted back buffer to an AVI file and checks the result from outside. The fixture
// builds a device on headless OpenGL, puts its own functions in the codec and error hooks, paints
// a known picture and keeps a copy of its pixels. A test then starts through SetupRecording, feeds
// pictures with CaptureFrame and ends with StopCapture, after which the probe and decoder read the
// file back. Settings, hooks, adapter and register pointer are process-wide, so TearDown has to
// put them back for the next test.
extern "C"
{
#include <libavutil/error.h>
}

namespace
{
// At namespace scope because the hooks are plain function pointers: a lambda stored in one can't
// capture the fixture. An empty value stands for a cancelled choice.
std::optional<AviCodec> chosenCodec;
std::vector<std::string> errorsShown;

class BriselCaptureTest : public testing::Test
{
protected:
	void SetUp() override
	{
		if (!gl.Ready())
			GTEST_SKIP() << gl.Error();
		D3d9UseAdapter(D3d9MakeOpenGlAdapter());
		settings = BriselSettings{};
		chosenCodec = AviCodec::Uncompressed;
		ChooseCaptureCodec = [](const char*) { return chosenCodec; };
		errorsShown.clear();
		ShowCaptureError = [](const char* text) { errorsShown.push_back(text); };
		ClearOnScreenMessages();
		std::memset(regs, 0, sizeof(regs));
		privRegs = regs;
		testing::internal::CaptureStdout();
		// Creation prints to stdout, so it runs captured. The result is asserted only after the
		// capture has ended, since an early return would leave stdout redirected.
		made = CreateGsDevice(640, 480) >= 0 && CreateDeviceObjects() >= 0;
		testing::internal::GetCapturedStdout();
		ASSERT_TRUE(made);
		PaintBackBuffer();
	}
	void TearDown() override
	{
		// TearDown also runs after a skipped SetUp, which replaced nothing and made no device.
		if (!gl.Ready())
			return;
		testing::internal::CaptureStdout();
		ReleaseDeviceObjects(1);
		testing::internal::GetCapturedStdout();
		ChooseCaptureCodec = savedChoose;
		ShowCaptureError = savedShow;
		// regs dies with the fixture, so the global pointer must not outlive it.
		privRegs = nullptr;
		settings = BriselSettings{};
		ClearOnScreenMessages();
		D3d9UseAdapter(D3d9MakeAdapter("full"));
	}

	// Red over the top half, blue under it, a green block in the top left corner: turned or mirrored, it shows.
	void PaintBackBuffer()
	{
		device->SetRenderTarget(0, backBufferSurface);
		const D3DRECT top{0, 0, 640, 240}, bottom{0, 240, 640, 480}, corner{0, 0, 32, 16};
		device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
		device->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
		device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
		IDirect3DSurface9* copy = nullptr;
		ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy), D3D_OK);
		ASSERT_EQ(device->GetRenderTargetData(backBufferSurface, copy), D3D_OK);
		// 640 x 480 x 4 = 1,228,800 bytes, rows from the top down, four bytes a pixel with alpha
		// last.
		backBuffer.assign(copy->bytes.begin(), copy->bytes.begin() + 640 * 480 * 4);
		copy->Release();
	}
	std::string Run(s32 (*step)(s32), s32 argument, s32& result)
	{
		testing::internal::CaptureStdout();
		result = step(argument);
		return testing::internal::GetCapturedStdout();
	}
	std::string Close()
	{
		testing::internal::CaptureStdout();
		StopCapture();
		return testing::internal::GetCapturedStdout();
	}
	void SetCmod(u64 cmod)
	{
		// CMOD sits in bits 13-14 of SMODE1, at byte 0x10 of the register block: CMOD 3 stores
		// 0x6000.
		const u64 smode1 = cmod << 13;
		std::memcpy(regs + 0x10, &smode1, sizeof(smode1));
	}
	std::string Path() const { return folder.Dir().Path("brisel.avi").string(); }
	// The frame's pixels with their alpha set, as the decoder gives them.
	static bool SameColours(const std::vector<u8>& a, const std::vector<u8>& b)
	{
		if (a.size() != b.size())
			return false;
		// Steps a pixel at a time and compares three bytes, so 00 00 FF 00 equals 00 00 FF FF.
		for (size_t i = 0; i < a.size(); i += 4)
			if (std::memcmp(&a[i], &b[i], 3) != 0)
				return false;
		return true;
	}

	D3d9HeadlessGl gl;
	ScratchWorkingFolder folder{"brisel-capture"};
	u8 regs[0x2000];
	bool made = false;
	std::vector<u8> backBuffer;
	// Initialised when the fixture is constructed, before SetUp replaces the hooks, so these hold
	// the real functions.
	std::optional<AviCodec> (*const savedChoose)(const char*) = ChooseCaptureCodec;
	void (*const savedShow)(const char*) = ShowCaptureError;
};

TEST_F(BriselCaptureTest, StartsOnceStopsAndContinuesTheSameFileTheRightWayUp)
{
	s32 result = 0;
	EXPECT_EQ(Run(SetupRecording, 1, result), "Brisel: started recording at brisel.avi\n");
	EXPECT_EQ(result, 1);
	EXPECT_EQ(Run(SetupRecording, 1, result), "");
	EXPECT_EQ(result, 1);
	EXPECT_NE(settings.options & Option_Recording, 0u);
	CaptureFrame();
	CaptureFrame();
	// Argument 0 only pauses: the file stays open, which lets the next start carry on in it and
	// the count go from 2 to 3. StopCapture is what closes it.
	EXPECT_EQ(Run(SetupRecording, 0, result), "Brisel: stopped recording\n");
	EXPECT_EQ(result, 1);
	CaptureFrame(); // not capturing: nothing written
	EXPECT_EQ(CaptureWriter().FramesWritten(), 2);
	EXPECT_EQ(Run(SetupRecording, 1, result), "Brisel: Continuing from previous capture"
											  "Brisel: started recording at brisel.avi\n");
	CaptureFrame();
	EXPECT_EQ(CaptureWriter().FramesWritten(), 3);
	EXPECT_EQ(Close(), "brisel.avi stopped");
	EXPECT_FALSE(aviFileOpen);
	EXPECT_NE(settings.options & Option_Recording, 0u) << "kept until the settings are read again";

	const AviProbe probe = ProbeAvi(Path());
	EXPECT_EQ(probe.codec, "rawvideo");
	EXPECT_EQ(probe.width, 640);
	EXPECT_EQ(probe.height, 480);
	EXPECT_EQ(probe.rate, "60/1");
	EXPECT_EQ(probe.packets, 3);
	// A packet of 1,228,800 bytes is a whole 640 x 480 picture at 32 bits a pixel, so nothing was
	// dropped or compressed.
	EXPECT_EQ(ReadCommandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" +
								Path() + "'"),
			  "1228800\n1228800\n1228800\n");
	const auto frames = DecodeAviFrames(Path(), 640, 480, 1);
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_TRUE(SameColours(frames[0], backBuffer));
}

TEST_F(BriselCaptureTest, PalRecordsAtFiftyFramesAndEverythingElseAtSixty)
{
	const struct
	{
		u64 cmod;
		AviCodec codec;
		const char* rate;
	} cases[] = {{3, AviCodec::Ffv1, "50/1"},
				 {2, AviCodec::Uncompressed, "60/1"},
				 {1, AviCodec::Ffv1, "60/1"},
				 {0, AviCodec::Uncompressed, "60/1"}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "CMOD " << c.cmod);
		SetCmod(c.cmod);
		chosenCodec = c.codec;
		// Close leaves Option_Recording set, and a start that finds it set does nothing. Without
		// this reset the second case would record no file.
		settings.options = 0;
		s32 result = 0;
		Run(SetupRecording, 1, result);
		ASSERT_EQ(result, 1);
		CaptureFrame();
		Close();
		const AviProbe probe = ProbeAvi(Path());
		EXPECT_EQ(probe.rate, c.rate);
		EXPECT_EQ(probe.packets, 1);
		const auto frames = DecodeAviFrames(Path(), 640, 480, 1);
		ASSERT_EQ(frames.size(), 1u);
		EXPECT_TRUE(SameColours(frames[0], backBuffer));
	}
}

TEST_F(BriselCaptureTest, TheDialogsBitRecordsNothing)
{
	// With the bit already set, SetupRecording takes recording as running: it returns 1 but
	// neither prints nor arms the capture, so CaptureFrame creates no file.
	settings.options = Option_Recording;
	s32 result = 0;
	EXPECT_EQ(Run(SetupRecording, 1, result), "");
	EXPECT_EQ(result, 1);
	CaptureFrame();
	EXPECT_FALSE(aviFileOpen);
	EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(BriselCaptureTest, ACancelledCodecChoiceFailsTheFirstFrame)
{
	chosenCodec.reset();
	s32 result = 0;
	Run(SetupRecording, 1, result);
	// The start still succeeds, because the codec is asked for at the first frame. The failure
	// there clears both flags.
	EXPECT_EQ(result, 1);
	CaptureFrame();
	EXPECT_FALSE(aviFileOpen);
	EXPECT_FALSE(aviCapturing);
	const auto messages = OnScreenMessages();
	ASSERT_FALSE(messages.empty());
	EXPECT_EQ(messages.back().text, "Failed to create avi");
	EXPECT_EQ(Close(), "") << "nothing left to stop";
}

// The settings' compressor answers the writer's own codec choice (no GUI runs here, so without one the choice is
// FFV1); a compressor without an encoder here fails the first frame as a cancel does.
TEST_F(BriselCaptureTest, TheSettingsCompressorChoosesTheCodec)
{
	// Puts back the real choice that SetUp replaced, so that settings.aviCompressor is what
	// decides.
	ChooseCaptureCodec = savedChoose;
	const struct
	{
		const char* compressor;
		const char* codec; // empty: no file with a stream
	} cases[] = {
		{"DIB", "rawvideo"},
		{"", "ffv1"},
		{"MJPG", "ffv1"},
		{"CVID", ""},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.compressor);
		// Otherwise the CVID case, which writes no stream, would probe the file left by MJPG and
		// find ffv1.
		std::filesystem::remove(Path());
		ClearOnScreenMessages();
		settings.options = 0;
		std::snprintf(settings.aviCompressor, sizeof(settings.aviCompressor), "%s", c.compressor);
		s32 result = 0;
		Run(SetupRecording, 1, result);
		ASSERT_EQ(result, 1);
		CaptureFrame();
		Close();
		EXPECT_EQ(ProbeAvi(Path()).codec, c.codec);
		const auto messages = OnScreenMessages();
		// Both sides are booleans: the failure message must be the last one exactly when the
		// expected codec is empty.
		EXPECT_EQ(!messages.empty() && messages.back().text == "Failed to create avi", *c.codec == 0);
	}
}

TEST_F(BriselCaptureTest, AWriteErrorClosesTheCaptureWithAReadableFile)
{
	s32 result = 0;
	Run(SetupRecording, 1, result);
	CaptureFrame();
	// Set after one good frame, so the file is already open and the error hits the second write.
	CaptureWriter().FailNextWrite(AVERROR(ENOSPC));
	CaptureFrame();
	ASSERT_EQ(errorsShown.size(), 1u);
	EXPECT_EQ(errorsShown[0], "Error: AVIStreamWrite, error " + std::to_string(AVERROR(ENOSPC)));
	EXPECT_FALSE(aviFileOpen);
	EXPECT_FALSE(aviCapturing);
	EXPECT_EQ(OnScreenMessages().back().text, "Failed to create avi");
	const AviProbe probe = ProbeAvi(Path());
	EXPECT_EQ(probe.codec, "rawvideo");
	// The frame written before the error survives, and the file is readable without a call to
	// Close.
	EXPECT_EQ(probe.packets, 1);
}
} // namespace
