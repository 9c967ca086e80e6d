// The AVI writer on real files: what ffprobe reads of the stream, and the frames ffmpeg decodes from it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AviProbe.h"
#include "AviWriter.h"
#include "TempFolder.h"

namespace
{
// A picture of its own per seed, bottom row first: a smooth ramp (which MJPEG keeps closely) shifted by the seed.
std::vector<u8> Picture(int width, int height, int seed)
{
	std::vector<u8> pixels(static_cast<size_t>(width) * height * 4);
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
		{
			// Four bytes per pixel: blue, green, red, alpha. The ramps divide by width - 1 and
			// height - 1, so both sizes have to be at least 2.
			u8* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
			p[0] = static_cast<u8>(x * 255 / (width - 1));
			p[1] = static_cast<u8>(y * 255 / (height - 1));
			// At 96 by 64 the last term reaches (95 + 63) / 4 = 39, so seeds 0, 1 and 2 give red
			// values of 0 to 39, 40 to 79 and 80 to 119. Frames written in the wrong order would
			// therefore differ clearly.
			p[2] = static_cast<u8>(seed * 40 + (x + y) / 4);
			p[3] = 255;
		}
	return pixels;
}

// Peak signal-to-noise ratio over blue, green and red of a decoded frame (top row first) against a picture given
// bottom row first.
double Psnr(const std::vector<u8>& decoded, const std::vector<u8>& bottomUp, int width, int height)
{
	double squares = 0;
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
			for (int c = 0; c < 3; ++c)
			{
				// The picture's rows are taken from the end, so decoded row 0 meets its last row.
				// An image stored upside down would fail here.
				const double d =
					decoded[(static_cast<size_t>(y) * width + x) * 4 + c] -
					static_cast<double>(bottomUp[(static_cast<size_t>(height - 1 - y) * width + x) * 4 + c]);
				squares += d * d;
			}
	const double mean = squares / (3.0 * width * height);
	// Equal pictures have a mean of zero, which cannot be divided by; infinity then stands for an
	// exact match. An error of 1 in every channel gives about 48 dB, and the 35 dB asked of MJPEG
	// allows a mean square error of about 20.
	return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
}

struct CodecCase
{
	AviCodec codec;
	const char* name; // as ffprobe says it
	int rate;
	double psnr; // INFINITY: exact
};

class AviCodecs : public testing::TestWithParam<CodecCase>
{
};

TEST_P(AviCodecs, ThreeFramesReadBackAsWritten)
{
	const CodecCase& c = GetParam();
	TempFolder folder("avi-writer");
	const std::string path = folder.Path("capture.avi").string();
	const int w = 96, h = 64;
	AviWriter writer;
	std::string error;
	ASSERT_TRUE(writer.Open(path, error)) << error;
	// Opening creates only the file; size, rate and codec come with CreateStream, which has to
	// precede the first frame.
	EXPECT_FALSE(writer.HasStream());
	ASSERT_TRUE(writer.CreateStream(w, h, c.rate, c.codec, error)) << error;
	std::vector<std::vector<u8>> pictures;
	for (int i = 0; i < 3; ++i)
	{
		pictures.push_back(Picture(w, h, i));
		ASSERT_TRUE(writer.WriteFrame(pictures.back().data(), w, h, error)) << error;
	}
	EXPECT_EQ(writer.FramesWritten(), 3);
	// The probe and the decoder open the file by its path, so the writer has to finish it first.
	writer.Close();
	EXPECT_FALSE(writer.IsOpen());

	const AviProbe probe = ProbeAvi(path);
	EXPECT_EQ(probe.codec, c.name);
	EXPECT_EQ(probe.width, w);
	EXPECT_EQ(probe.height, h);
	EXPECT_EQ(probe.rate, std::to_string(c.rate) + "/1");
	EXPECT_EQ(probe.packets, 3);
	const auto frames = DecodeAviFrames(path, w, h, 3);
	ASSERT_EQ(frames.size(), 3u);
	// Lossless codecs must give back each blue, green and red byte. MJPEG loses detail and only
	// has to reach its limit.
	for (int i = 0; i < 3; ++i)
		if (std::isinf(c.psnr))
			EXPECT_EQ(Psnr(frames[i], pictures[i], w, h), INFINITY) << "frame " << i << " exactly, top row first";
		else
			EXPECT_GE(Psnr(frames[i], pictures[i], w, h), c.psnr) << "frame " << i;
}

// The last argument names each instance after its codec, so a failure shows "ffv1" instead of a
// number.
INSTANTIATE_TEST_SUITE_P(Each, AviCodecs,
						 testing::Values(CodecCase{AviCodec::Uncompressed, "rawvideo", 60, INFINITY},
										 CodecCase{AviCodec::Ffv1, "ffv1", 50, INFINITY},
										 CodecCase{AviCodec::Mjpeg, "mjpeg", 60, 35.0}),
						 [](const auto& info) { return std::string(info.param.name); });

TEST(AviWriter, TheUsableCodecsInTheDialogsOrder)
{
	const std::vector<AviCodecInfo> codecs = UsableAviCodecs();
	// An assertion, because the lines below index the vector.
	ASSERT_EQ(codecs.size(), 3u) << "Debian's libavcodec has all three encoders";
	EXPECT_STREQ(codecs[0].label, "Uncompressed (rawvideo BGRA)");
	EXPECT_STREQ(codecs[1].label, "FFV1 (lossless)");
	EXPECT_STREQ(codecs[2].label, "MJPEG");
	EXPECT_EQ(codecs[1].codec, AviCodec::Ffv1);
	EXPECT_STREQ(AviCodecLabel(AviCodec::Mjpeg), "MJPEG");
}

TEST(AviWriter, AFrameOfAnotherSizeIsScaledToTheStream)
{
	TempFolder folder("avi-writer");
	const std::string path = folder.Path("scaled.avi").string();
	AviWriter writer;
	std::string error;
	ASSERT_TRUE(writer.Open(path, error));
	ASSERT_TRUE(writer.CreateStream(64, 48, 60, AviCodec::Ffv1, error)) << error;
	std::vector<u8> big(128 * 96 * 4);
	// One flat colour stays the same under any averaging of neighbours, so the halved frame can be
	// compared exactly.
	for (size_t i = 0; i < big.size(); i += 4)
	{
		big[i] = 10;
		big[i + 1] = 200;
		big[i + 2] = 30;
		big[i + 3] = 255;
	}
	ASSERT_TRUE(writer.WriteFrame(big.data(), 128, 96, error)) << error;
	EXPECT_EQ(writer.StreamWidth(), 64);
	writer.Close();
	const auto frames = DecodeAviFrames(path, 64, 48, 1);
	ASSERT_EQ(frames.size(), 1u);
	int wrong = 0;
	for (size_t i = 0; i < frames[0].size(); i += 4)
		wrong += frames[0][i] != 10 || frames[0][i + 1] != 200 || frames[0][i + 2] != 30;
	EXPECT_EQ(wrong, 0);
}

TEST(AviWriter, RefusalsSayWhy)
{
	TempFolder folder("avi-writer");
	AviWriter writer;
	std::string error;
	std::vector<u8> pixels(16 * 16 * 4);
	// The writer goes through its states in order here: no file, a file without a stream, then a
	// stream. Each refusal must leave it ready for the correct call that follows.
	EXPECT_FALSE(writer.CreateStream(16, 16, 60, AviCodec::Ffv1, error));
	EXPECT_EQ(error, "no file is open");

	const std::string missing = folder.Path("no/such/folder/x.avi").string();
	EXPECT_FALSE(writer.Open(missing, error));
	// The message has to contain the path, so that the user learns which file could not be opened.
	EXPECT_NE(error.find(missing), std::string::npos) << error;
	EXPECT_FALSE(writer.IsOpen());

	ASSERT_TRUE(writer.Open(folder.Path("x.avi").string(), error));
	EXPECT_FALSE(writer.WriteFrame(pixels.data(), 16, 16, error)) << "no stream before the first frame's set-up";
	EXPECT_FALSE(writer.CreateStream(0, 16, 60, AviCodec::Ffv1, error));
	ASSERT_TRUE(writer.CreateStream(16, 16, 60, AviCodec::Ffv1, error)) << "a bad size leaves the file usable";
	EXPECT_FALSE(writer.CreateStream(16, 16, 60, AviCodec::Ffv1, error));
	EXPECT_EQ(error, "the stream exists already");
	// A refused frame does not end the stream; the valid one after it is still accepted.
	EXPECT_FALSE(writer.WriteFrame(nullptr, 16, 16, error));
	EXPECT_TRUE(writer.WriteFrame(pixels.data(), 16, 16, error));
}

TEST(AviWriter, OpeningAgainReplacesTheFileAndAFileWithoutStreamIsClosedEmpty)
{
	TempFolder folder("avi-writer");
	const std::string path = folder.Path("again.avi").string();
	const std::vector<u8> picture = Picture(32, 32, 1);
	AviWriter writer;
	std::string error;
	ASSERT_TRUE(writer.Open(path, error));
	ASSERT_TRUE(writer.CreateStream(32, 32, 60, AviCodec::Uncompressed, error));
	for (int i = 0; i < 4; ++i)
		ASSERT_TRUE(writer.WriteFrame(picture.data(), 32, 32, error));
	// Called without a Close, while four frames are already in the file. The count starts again at
	// zero and the new stream has to be created anew.
	ASSERT_TRUE(writer.Open(path, error)) << "an open file is closed first";
	EXPECT_EQ(writer.FramesWritten(), 0);
	ASSERT_TRUE(writer.CreateStream(32, 32, 60, AviCodec::Uncompressed, error));
	ASSERT_TRUE(writer.WriteFrame(picture.data(), 32, 32, error));
	writer.Close();
	// A single packet shows that the four earlier frames were replaced and not continued.
	EXPECT_EQ(ProbeAvi(path).packets, 1);

	// Even the frame just written must go: without a stream nothing is put into the new file, not
	// even a header.
	ASSERT_TRUE(writer.Open(path, error));
	writer.Close();
	EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// Past 1 GB the container continues in extension chunks with their own index; ffprobe reads every frame.
TEST(AviWriter, AFileOfMoreThanOneGigabyteIsReadToItsLastFrame)
{
	TempFolder folder("avi-writer");
	const std::string path = folder.Path("big.avi").string();
	// 135 frames make 1119744000 bytes, while 1 GB is 1073741824. The limit is crossed within
	// frame 130, which leaves several whole frames beyond it.
	const int w = 1920, h = 1080, count = 135; // 8294400 bytes a frame
	std::vector<u8> picture(static_cast<size_t>(w) * h * 4, 0x55);
	AviWriter writer;
	std::string error;
	ASSERT_TRUE(writer.Open(path, error));
	ASSERT_TRUE(writer.CreateStream(w, h, 60, AviCodec::Uncompressed, error)) << error;
	for (int i = 0; i < count; ++i)
	{
		// Changes one byte so that no two frames are equal; the count stays below 256, so the
		// value does not repeat.
		picture[0] = static_cast<u8>(i);
		ASSERT_TRUE(writer.WriteFrame(picture.data(), w, h, error)) << i << ": " << error;
	}
	writer.Close();
	// Guards the test itself: a smaller file would never reach the extension chunks, and the
	// packet count would say nothing about them.
	EXPECT_GT(std::filesystem::file_size(path), 1ull << 30);
	const AviProbe probe = ProbeAvi(path);
	EXPECT_EQ(probe.packets, count);
	EXPECT_EQ(probe.width, w);
}
} // namespace
