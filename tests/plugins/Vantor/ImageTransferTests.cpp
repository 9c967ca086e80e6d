/*
 * Checks how image data in GIF packets reaches GS memory. Upload builds one packet that sets the
 * transfer registers and then carries the pixels; GSgifTransfer parses it, and the tests read the
 * pixels back or look at the recorded target cache calls. Register state, GS memory, spare upload
 * bytes and the call log are globals, so the fixture resets them before a test starts.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "FakeTargetCache.h"
#include "GifStream.h"
#include "GifTransfer.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"

namespace
{
u64 Bitblt(u32 sbp, u32 sbw, u32 spsm, u32 dbp, u32 dbw, u32 dpsm)
{
	// The source goes in the low word, the destination in the high word. Buffer widths count in
	// units of 64 pixels, so a width of 1 matches the 64 given to ReadPixel_PSMCT32. With dbp
	// 0x20, dbw 1 and format 0 the high word is 0x00010020.
	return sbp | sbw << 16 | spsm << 24 | static_cast<u64>(dbp | dbw << 16 | dpsm << 24) << 32;
}

u64 Trxpos(u32 ssax, u32 ssay, u32 dsax, u32 dsay)
{
	return ssax | ssay << 16 | static_cast<u64>(dsax | dsay << 16) << 32;
}

// The registers of an upload and its IMAGE data as one packet.
GifStream Upload(u32 dbp, u32 dbw, u32 dpsm, u32 dsax, u32 dsay, u32 w, u32 h, const std::vector<u32>& image)
{
	GifStream s;
	// The write to 0x53 must come last: it starts the transfer with what the other three have set.
	s.AdTag(4)
		.Ad(0x50, Bitblt(0, 0, 0, dbp, dbw, dpsm))
		.Ad(0x51, Trxpos(0, 0, dsax, dsay))
		.Ad(0x52, w | static_cast<u64>(h) << 32)
		.Ad(0x53, 0);
	const u32 qwc = static_cast<u32>((image.size() + 3) / 4);
	s.Tag(qwc, false, GifFlg_Image, 0, 0);
	for (u32 q = 0; q < qwc; ++q)
	{
		// Words past the end of the image stay zero: 5 words make 2 quadwords, the second with one
		// word of data and three zeros.
		u32 w4[4] = {};
		for (u32 i = 0; i < 4 && 4 * q + i < image.size(); ++i)
			w4[i] = image[4 * q + i];
		s.Qword(w4[0] | static_cast<u64>(w4[1]) << 32, w4[2] | static_cast<u64>(w4[3]) << 32);
	}
	return s;
}

class ImageTransferTest : public testing::Test
{
protected:
	void SetUp() override
	{
		config.SetDefaults();
		ThreadMode = 1;
		ResetRegisterState();
		// The layout tables, as a device would make them.
		std::vector<u8> blocks, bilinear;
		InitBlockTables(blocks, bilinear, true);
		InstallRegisterHandlers();
		std::memset(GsLocalMemory, 0, sizeof(GsLocalMemory));
		ClearUploadLeftovers();
		TargetCacheCalls().clear();
	}
	void TearDown() override { ThreadMode = 0; }
};

std::vector<u32> Numbers(u32 n, u32 first)
{
	std::vector<u32> v(n);
	for (u32 i = 0; i < n; ++i)
		v[i] = first + i;
	return v;
}

TEST_F(ImageTransferTest, ImageDataOfAnOpenUploadReachesMemory)
{
	const GifStream s = Upload(0x20, 1, 0x00, 8, 4, 8, 8, Numbers(64, 0x1000));
	GSgifTransfer(s.Data(), s.Qwc());
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
	// Pixels arrive row by row: number 9 belongs at (8 + 1, 4 + 1) and holds 0x1009.
	for (u32 i = 0; i < 64; ++i)
		ASSERT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 8 + i % 8, 4 + i / 8, 0x20, 64), 0x1000 + i) << i;
	// Later IMAGE data, with no upload open, is dropped.
	GifStream more;
	more.Tag(1, false, GifFlg_Image, 0, 0).Qword(0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
	GSgifTransfer(more.Data(), more.Qwc());
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 8, 4, 0x20, 64), 0x1000u);
}

TEST_F(ImageTransferTest, HwregCarriesTwoWords)
{
	GifStream s = Upload(0, 1, 0x00, 0, 0, 2, 1, {});
	// The 64 bits are two 32-bit pixels, low word first, which fill the 2 x 1 rectangle and so
	// close the upload.
	s.AdTag(1).Ad(0x54, 0x0000BBBB0000AAAAull);
	GSgifTransfer(s.Data(), s.Qwc());
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 0, 0, 0, 64), 0xAAAAu);
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 1, 0, 0, 64), 0xBBBBu);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
}

TEST_F(ImageTransferTest, FormatSixtyThreeIsWrittenAsPsmct32)
{
	const GifStream s = Upload(0, 1, 63, 0, 0, 4, 1, Numbers(4, 0xABCD0000));
	GSgifTransfer(s.Data(), s.Qwc());
	EXPECT_EQ(gs.dstbuf.psm, 0u);
	EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 3, 0, 0, 64), 0xABCD0003u);
}

TEST_F(ImageTransferTest, UnknownFormatOpensNoUpload)
{
	testing::internal::CaptureStdout();
	const GifStream s = Upload(0, 1, 0x05, 0, 0, 4, 1, Numbers(4, 1));
	GSgifTransfer(s.Data(), s.Qwc());
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vantor-RX:  Brisel: Bad psm 0x5.\n");
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
	for (u32 i = 0; i < 64; ++i)
		EXPECT_EQ(GsLocalMemory[i], 0) << i;
}

TEST_F(ImageTransferTest, AnUploadStartsWithoutTheBytesTheLastOneLeft)
{
	// A 4 x 4 upload in pieces of 12 and 8 pixels: the second piece has 4 pixels to spare, which stay.
	const GifStream first = Upload(0, 1, 0x00, 0, 0, 4, 4, Numbers(12, 0x100));
	GSgifTransfer(first.Data(), first.Qwc());
	GifStream second;
	// No registers are sent again: the upload stays open between calls and goes on at pixel 12.
	second.Tag(2, false, GifFlg_Image, 0, 0);
	for (u32 i = 0; i < 2; ++i)
		second.Qword(0x0000EEEE0000EEEEull, 0x0000EEEE0000EEEEull);
	GSgifTransfer(second.Data(), second.Qwc());
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
	EXPECT_EQ(UploadLeftoverBytes(), 16u);
	// The next upload writes its own data only.
	const GifStream next = Upload(0, 1, 0x00, 0, 8, 4, 1, Numbers(4, 0x200));
	GSgifTransfer(next.Data(), next.Qwc());
	for (u32 x = 0; x < 4; ++x)
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, x, 8, 0, 64), 0x200 + x) << x;
	EXPECT_EQ(UploadLeftoverBytes(), 0u);
}

TEST_F(ImageTransferTest, TopBitFormatsWriteBackTheTargetsUnderThem)
{
	struct Case
	{
		u32 psm;
		u32 options;
		bool resolves;
	};
	for (const Case& c : {Case{0x1b, 0, true}, Case{0x24, 0, true}, Case{0x2c, 0, true}, Case{0x13, 0, false},
						  Case{0x00, 0, false}, Case{0x1b, GameOption_Gust, false}})
	{
		SCOPED_TRACE(c.psm);
		// Run again for each case to empty the call log. It also restores the default options, so
		// the case's own options must be set after it.
		SetUp();
		config.autoOptions = c.options;
		// 64 words fill 8 x 8 pixels at 32 bits; the narrower formats need only part of them.
		const GifStream s = Upload(0x40, 1, c.psm, 0, 0, 8, 8, Numbers(64, 0));
		GSgifTransfer(s.Data(), s.Qwc());
		const GsMemoryRange range = GetRectMemAddress(static_cast<s32>(c.psm), 0x40, 0, 0, 8, 8, 64);
		std::vector<TargetCacheCall> expected;
		if (c.resolves)
			expected.push_back({"resolveOver", range.start, range.end});
		// Recorded as written, up to the rectangle's end.
		expected.push_back({"transferred", range.start, range.end});
		// The comparison includes the order: a write-back has to come before the record of the
		// transfer.
		EXPECT_EQ(TargetCacheCalls(), expected);
	}
}
} // namespace

// gtest prints the records with this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TargetCacheCall& c)
{
	return out << c.what << "[" << c.start << "," << c.end << ")";
}
