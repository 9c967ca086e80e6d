/*
 * Checks the colour stages that turn a decoded macroblock into output pixels: YCbCr to 32-bit RGB,
 * the two thresholds, and the step down to 16 bits. The first tests place samples straight into
 * ipuDecoder, call one stage and read rgb32 or rgb16 back. The later ones send whole commands
 * through IpuDriver with small FIFO chunks, so that suspending and resuming is covered too. All
 * stages share the one ipuDecoder, so a result has to be copied or compared before the next
 * conversion overwrites it.
 */
#include <gtest/gtest.h>

#include "ConsoleCapture.h"
#include "IpuTestSupport.h"

namespace
{
using IpuColorTest = IpuTest;

void FillMacroblock(u8 y, u8 cb, u8 cr)
{
	std::memset(ipuDecoder.mb8.Y, y, 256);
	std::memset(ipuDecoder.mb8.Cb, cb, 64);
	std::memset(ipuDecoder.mb8.Cr, cr, 64);
}

struct Rgba
{
	u8 r, g, b, a;
	bool operator==(const Rgba&) const = default;
};

// Pixels are four bytes each in R, G, B, A order, so i runs from 0 to 255 over the 16x16
// macroblock.
Rgba Pixel(int i)
{
	const u8* p = &ipuDecoder.rgb32[4 * i];
	return {p[0], p[1], p[2], p[3]};
}

void SetPixel(int i, Rgba v)
{
	u8* p = &ipuDecoder.rgb32[4 * i];
	p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = v.a;
}

std::ostream& operator<<(std::ostream& os, const Rgba& v)
{
	return os << "(" << int(v.r) << ", " << int(v.g) << ", " << int(v.b) << ", " << int(v.a) << ")";
}
} // namespace

TEST_F(IpuColorTest, ExampleTriplesConvertExactly)
{
	// Luminance 0 and 16 both give black and 235 gives 255, so the rows cover clamping at both
	// ends as well as strong colours.
	const struct
	{
		u8 y, cb, cr;
		Rgba rgba;
	} cases[] = {
		{128, 128, 128, {130, 130, 130, 0x80}}, {235, 128, 128, {255, 255, 255, 0x80}},
		{16, 128, 128, {0, 0, 0, 0x80}},        {0, 128, 128, {0, 0, 0, 0x80}},
		{81, 90, 240, {254, 0, 0, 0x80}},       {145, 54, 34, {0, 255, 1, 0x80}},
		{41, 240, 110, {0, 0, 255, 0x80}},
	};
	for (const auto& c : cases)
	{
		for (bool simd : {false, true})
		{
			FillMacroblock(c.y, c.cb, c.cr);
			simd ? ipuYcbcrToRgb32() : ipuYcbcrToRgb32Reference();
			for (int i = 0; i < 256; ++i)
				ASSERT_EQ(Pixel(i), c.rgba) << int(c.y) << "," << int(c.cb) << "," << int(c.cr) << " simd " << simd;
		}
	}
}

// Every YCbCr triple, 256 of them per macroblock: the four luminance samples of each chroma place
// take four values, and the chroma places take 64 (Cb, Cr) pairs.
TEST_F(IpuColorTest, SimdConversionEqualsTheReferenceForEveryTriple)
{
	u8 simd[1024];
	for (u32 m = 0; m < 65536; ++m)
	{
		// The low six bits of m pick a group of four luminance values, the rest a run of 64 chroma
		// pairs. For m = 65 both are 1: the luminance samples are 4 to 7 and the pairs start at
		// 64, which is Cb 0, Cr 64. 65536 / 64 runs of 64 pairs reach all 65536 pairs.
		const u32 yGroup = m % 64, pairBlock = m / 64;
		for (int cy = 0; cy < 8; ++cy)
			for (int cx = 0; cx < 8; ++cx)
			{
				const u32 pair = pairBlock * 64 + 8 * cy + cx;
				ipuDecoder.mb8.Cb[8 * cy + cx] = static_cast<u8>(pair >> 8);
				ipuDecoder.mb8.Cr[8 * cy + cx] = static_cast<u8>(pair);
				for (int dy = 0; dy < 2; ++dy)
					for (int dx = 0; dx < 2; ++dx)
						ipuDecoder.mb8.Y[16 * (2 * cy + dy) + 2 * cx + dx] = static_cast<u8>(4 * yGroup + 2 * dy + dx);
			}
		ipuYcbcrToRgb32();
		// Both converters write to rgb32, so the first result must be saved before the reference
		// runs.
		std::memcpy(simd, ipuDecoder.rgb32, sizeof(simd));
		ipuYcbcrToRgb32Reference();
		ASSERT_EQ(std::memcmp(simd, ipuDecoder.rgb32, sizeof(simd)), 0) << "macroblock " << m;
	}
}

TEST_F(IpuColorTest, ThresholdsSetAlphaAndTheRgb16TopBit)
{
	// A pixel whose three components are all below TH0 becomes transparent black; otherwise, if
	// all are below TH1, it gets alpha 0x40 and the 16-bit top bit. One larger component is enough
	// to escape a threshold. The comparison is strict: with TH0 and TH1 both 0, even black keeps
	// alpha 0x80.
	const struct
	{
		u8 th0, th1;
		Rgba in, out;
		bool bit15;
	} cases[] = {
		{0x20, 0x40, {0x10, 0x10, 0x10, 0x80}, {0, 0, 0, 0}, false},
		{0x20, 0x40, {0x30, 0x30, 0x30, 0x80}, {0x30, 0x30, 0x30, 0x40}, true},
		{0x20, 0x40, {0x30, 0x50, 0x30, 0x80}, {0x30, 0x50, 0x30, 0x80}, false},
		{0x20, 0x40, {0x10, 0x10, 0x30, 0x80}, {0x10, 0x10, 0x30, 0x40}, true},
		{0x00, 0x40, {0x10, 0x10, 0x10, 0x80}, {0x10, 0x10, 0x10, 0x40}, true},
		{0x00, 0x00, {0x00, 0x00, 0x00, 0x80}, {0x00, 0x00, 0x00, 0x80}, false},
		{0x20, 0x00, {0x30, 0x30, 0x30, 0x80}, {0x30, 0x30, 0x30, 0x80}, false},
	};
	for (const auto& c : cases)
	{
		ipuTh0 = c.th0;
		ipuTh1 = c.th1;
		for (int i = 0; i < 256; ++i)
			SetPixel(i, c.in);
		ipuApplyThresholds();
		ipuRgb32ToRgb16();
		// The 256 pixels are identical, so one of them stands for the rest.
		EXPECT_EQ(Pixel(17), c.out) << "TH0 " << int(c.th0) << " TH1 " << int(c.th1) << " " << c.in;
		// Each component keeps its top five bits: 0x30 becomes 6, so grey 0x30 packs to 0x18C6, or
		// 0x98C6 with the top bit set.
		const u16 expected16 =
			static_cast<u16>((c.out.r >> 3) | ((c.out.g >> 3) << 5) | ((c.out.b >> 3) << 10) | (c.bit15 ? 0x8000 : 0));
		EXPECT_EQ(ipuDecoder.rgb16[17], expected16) << c.in;
	}
}

// IDEC's sign offset runs after the thresholds: mid-grey keeps its alpha and becomes (2, 2, 2).
TEST_F(IpuColorTest, IdecAppliesTheSignOffsetAfterTheThresholds)
{
	// With these thresholds the order shows in the result: grey 130 is above both and keeps alpha
	// 0x80, then becomes 2. Were the offset applied first, 2 would fall below TH0 and the pixel
	// would turn transparent.
	ipuTh0 = 0x20;
	ipuTh1 = 0x40;
	ipuWrite32(0x10, 0); // I picture, 8-bit DC
	BitWriter w;
	w.Put("1");                                  // macroblock type intra
	w.Put("100 10 100 10 100 10 100 10");        // four luminance blocks: DC size 0, end of block
	w.Put("00 10 00 10");                        // Cb and Cr
	w.Put("0000 0000 0000 0000 0000 0000 0000"); // no further address increment
	IpuDriver driver(w.Bytes());
	ASSERT_TRUE(driver.Run(IpuCommand(1, (1u << 25) | (1u << 16))));
	ASSERT_EQ(driver.output.size(), 1024u);
	for (int i = 0; i < 256; ++i)
	{
		const u8* p = &driver.output[4 * i];
		ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), (Rgba{2, 2, 2, 0x80})) << "pixel " << i;
	}
}

TEST_F(IpuColorTest, CscResumesAtBothPositions)
{
	// Two macroblocks of 384 bytes each, delivered one entry at a time and drained slowly.
	std::vector<u8> stream(2 * 384);
	// The pattern repeats every 256 bytes and a macroblock is 384, so the second macroblock starts
	// half a period later and differs from the first.
	for (size_t i = 0; i < stream.size(); ++i)
		stream[i] = static_cast<u8>(i * 7 + 3);
	// The expected pixels come from the reference converter, 512 bytes a macroblock, before the
	// command runs and reuses the same decoder buffers.
	std::vector<u8> expected;
	for (int mb = 0; mb < 2; ++mb)
	{
		std::memcpy(&ipuDecoder.mb8, stream.data() + 384 * mb, 384);
		ipuYcbcrToRgb32Reference();
		ipuRgb32ToRgb16();
		const u8* p = reinterpret_cast<const u8*>(ipuDecoder.rgb16);
		expected.insert(expected.end(), p, p + 512);
	}

	for (u32 outChunk : {8u, 3u, 1u})
	{
		SetUp();
		IpuDriver driver(stream);
		driver.SetChunk(1, outChunk);
		int suspendedReading = 0, suspendedWriting = 0;
		driver.onStep = [&]
		{
			// 384 bytes are 48 groups of eight. Below 48 the command is still collecting input;
			// from there on it can only be waiting for room in the output. Both counts must end
			// above zero, or the test never met one of the two resume points.
			if (ipuCommand.pos[0] < 48)
				++suspendedReading;
			else
				++suspendedWriting;
		};
		ASSERT_TRUE(driver.Run(IpuCommand(7, (1u << 27) | 2)));
		EXPECT_GT(suspendedReading, 0);
		EXPECT_GT(suspendedWriting, 0);
		ASSERT_EQ(driver.output.size(), 64u * 16) << "32 entries for each macroblock";
		EXPECT_EQ(driver.output, expected) << "output chunk " << outChunk;
		EXPECT_EQ(IpuMachineRecorder::interrupts, 1);
	}
}

TEST_F(IpuColorTest, CscAndPackWithoutMacroblocksCompleteAtOnce)
{
	for (u32 code : {7u, 8u})
	{
		SetUp();
		// With a macroblock count of zero, the register write alone must finish the command: no
		// input is supplied, yet BUSY is clear and the interrupt has been raised once.
		ipuWrite32(0x00, IpuCommand(code, 1u << 27));
		EXPECT_FALSE(ipuRegs().ctrl.BUSY);
		EXPECT_EQ(ipuRegs().ctrl.OFC, 0u);
		EXPECT_EQ(IpuMachineRecorder::interrupts, 1);
	}
}

TEST_F(IpuColorTest, PackLogsAtEveryOutputStepAndItsIndexFormIsZero)
{
	std::vector<u8> stream(2 * 64, 0x90);
	{
		ConsoleCapture capture;
		IpuDriver driver(stream);
		driver.SetChunk(8, 8);
		ASSERT_TRUE(driver.Run(IpuCommand(8, (1u << 27) | 2)));
		EXPECT_EQ(driver.output.size(), 2u * 32 * 16);
		// Each macroblock's 32 entries take four steps through the 8-entry FIFO, and the second
		// macroblock first meets a full FIFO: its output step runs five times.
		const auto lines = ConsoleCapture::Lines();
		EXPECT_EQ(lines, std::vector<std::string>(9, "IPU: VQ not implemented"));
	}
	SetUp();
	ConsoleCapture capture;
	IpuDriver driver(stream);
	ASSERT_TRUE(driver.Run(IpuCommand(8, 2)));
	// The index form takes half a byte a pixel: 128 bytes, or eight entries, for each macroblock,
	// against 32 entries in the 16-bit form above.
	ASSERT_EQ(driver.output.size(), 2u * 8 * 16);
	for (u8 b : driver.output)
		ASSERT_EQ(b, 0);
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
}
