#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "FakeTargetCache.h"
#include "GifStream.h"
#include "GifTransfer.h"
#include "GsClut.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "VertexKick.h"

namespace
{
void Ad(u32 address, u64 value)
{
	const u32 d[2] = {static_cast<u32>(value), static_cast<u32>(value >> 32)};
	AdRegHandlers[address](d);
}

u64 Bitblt(u32 sbp, u32 sbw, u32 spsm, u32 dbp, u32 dbw, u32 dpsm)
{
	return sbp | sbw << 16 | spsm << 24 | static_cast<u64>(dbp | dbw << 16 | dpsm << 24) << 32;
}

u64 Trxpos(u32 ssax, u32 ssay, u32 dsax, u32 dsay)
{
	return ssax | ssay << 16 | static_cast<u64>(dsax | dsay << 16) << 32;
}

class LocalTransferTest : public testing::Test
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
		std::memset(ClutCopy, 0, sizeof(ClutCopy));
		TargetCacheCalls().clear();
	}
	void TearDown() override { ThreadMode = 0; }

	// Opens a read-back of a w x h rectangle at (0, 0) of a 64-wide buffer at block 0x20.
	void OpenReadback(u32 psm, u32 w, u32 h)
	{
		Ad(0x50, Bitblt(0x20, 1, psm, 0, 0, 0));
		Ad(0x51, Trxpos(0, 0, 0, 0));
		Ad(0x52, w | static_cast<u64>(h) << 32);
		Ad(0x53, 1);
	}
	static u32 Number(u32 x, u32 y) { return 0xAB000000 | y << 12 | x; }
	void Fill(u32 psm)
	{
		for (u32 y = 0; y < 8; ++y)
			for (u32 x = 0; x < 16; ++x)
				WritePixelTable[psm](GsLocalMemory, x, y, Number(x, y), 0x20, 64);
	}
	std::string Read(u8* out, u32 qwc, bool single)
	{
		testing::internal::CaptureStdout();
		if (single)
			for (u32 i = 0; i < qwc; ++i)
				GSreadFIFO(reinterpret_cast<uint64_t*>(out + 16 * i));
		else
			GSreadFIFO2(reinterpret_cast<uint64_t*>(out), qwc);
		return testing::internal::GetCapturedStdout();
	}
};

const char EndMessage[] = "Vantor-RX:  gs.imageY >= gs.imageEndY!\n";

std::string Hex(u32 v)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%x", v);
	return text;
}

TEST_F(LocalTransferTest, OneReadOfTheWholeRectangle)
{
	Fill(0x00);
	OpenReadback(0x00, 8, 2);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_LocalHost);
	u32 out[16];
	EXPECT_EQ(Read(reinterpret_cast<u8*>(out), 4, false), EndMessage);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(out[i], Number(i % 8, i / 8)) << i;
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
	// A read after the end writes nothing and says so again.
	u32 more[4] = {1, 2, 3, 4};
	EXPECT_EQ(Read(reinterpret_cast<u8*>(more), 1, false), EndMessage);
	EXPECT_EQ(more[0], 1u);
}

TEST_F(LocalTransferTest, QuadwordByQuadword)
{
	Fill(0x00);
	OpenReadback(0x00, 8, 2);
	for (u32 q = 0; q < 4; ++q)
	{
		u32 out[4];
		EXPECT_EQ(Read(reinterpret_cast<u8*>(out), 1, true), q == 3 ? EndMessage : "") << q;
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(out[i], Number((4 * q + i) % 8, (4 * q + i) / 8)) << q << "," << i;
	}
	EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
}

TEST_F(LocalTransferTest, TwentyFourBitPixelsTakeThreeBytes)
{
	Fill(0x01);
	OpenReadback(0x01, 16, 1);
	u8 out[32];
	std::memset(out, 0xEE, sizeof(out));
	// 5 pixels and the first byte of the sixth; the next read goes on with the sixth pixel's other two bytes.
	EXPECT_EQ(Read(out, 1, false), "");
	EXPECT_EQ(gs.imageX, 5u);
	EXPECT_EQ(gs.readbackPixelBytes, 1u);
	Read(out + 16, 1, false);
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(out[3 * i] | out[3 * i + 1] << 8 | out[3 * i + 2] << 16, Number(i, 0) & 0xFFFFFF) << i;
	EXPECT_EQ(gs.imageX, 10u);
	EXPECT_EQ(gs.readbackPixelBytes, 2u);
	// A new read-back starts at a whole pixel.
	OpenReadback(0x01, 16, 1);
	EXPECT_EQ(gs.readbackPixelBytes, 0u);
}

TEST_F(LocalTransferTest, SixteenBitRectangleShorterThanTheRead)
{
	Fill(0x02);
	OpenReadback(0x02, 3, 2);
	u16 out[8];
	for (u16& v : out)
		v = 0xEEEE;
	EXPECT_EQ(Read(reinterpret_cast<u8*>(out), 1, false), EndMessage);
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(out[i], static_cast<u16>(Number(i % 3, i / 3))) << i;
	EXPECT_EQ(out[6], 0xEEEE);
	EXPECT_EQ(out[7], 0xEEEE);
}

TEST_F(LocalTransferTest, HighByteFormatReadsOneBytePerPixel)
{
	Fill(0x1b);
	OpenReadback(0x1b, 16, 1);
	u8 out[16];
	Read(out, 1, false);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(out[i], static_cast<u8>(Number(i, 0))) << i;
}

TEST_F(LocalTransferTest, FourBitSourcesAreNotRead)
{
	Fill(0x14);
	OpenReadback(0x14, 8, 2);
	u8 out[16];
	std::memset(out, 0xA5, sizeof(out));
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(Read(out, 1, false), "");
	for (u8 b : out)
		EXPECT_EQ(b, 0xA5);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_LocalHost);
	EXPECT_EQ(gs.imageX, 0u);
	EXPECT_EQ(gs.imageY, 0u);
}

// Every format code in both directions: a code without a layout opens neither an upload nor a read-back
// (one log line, nothing transferred, nothing read or written); the others transfer as their class does.
TEST_F(LocalTransferTest, EveryFormatCodeInBothDirections)
{
	for (u32 psm = 0; psm < 64; ++psm)
	{
		SCOPED_TRACE(testing::Message() << "psm 0x" << std::hex << psm);
		const bool known = PsmInfoTable[psm].bpp != 0;
		const std::string refusal = known ? "" : "Vantor-RX:  Brisel: Bad psm 0x" + Hex(psm) + ".\n";
		SetUp();
		testing::internal::CaptureStdout();
		Ad(0x50, Bitblt(0, 0, 0, 0x20, 1, psm));
		Ad(0x51, Trxpos(0, 0, 0, 0));
		Ad(0x52, 8 | 2ull << 32);
		Ad(0x53, 0);
		GifStream image;
		image.Tag(4, false, GifFlg_Image, 0, 0);
		for (int q = 0; q < 4; ++q)
			image.Qword(0x5A5A5A5A5A5A5A5Aull, 0x5A5A5A5A5A5A5A5Aull);
		GSgifTransfer(image.Data(), image.Qwc());
		EXPECT_EQ(testing::internal::GetCapturedStdout(), psm == 63 ? "" : refusal) << "upload";
		EXPECT_EQ(gs.imageTransfer, GsTransfer_None) << "upload";
		const bool written = std::any_of(GsLocalMemory, GsLocalMemory + GsMemorySize, [](u8 b) { return b != 0; });
		EXPECT_EQ(written, known || psm == 63) << "upload";

		u8 out[64];
		std::memset(out, 0xEE, sizeof(out));
		testing::internal::CaptureStdout();
		OpenReadback(psm, 8, 2);
		const bool opened = gs.imageTransfer == GsTransfer_LocalHost;
		GSreadFIFO2(reinterpret_cast<uint64_t*>(out), 4);
		const std::string log = testing::internal::GetCapturedStdout();
		const bool read = std::any_of(out, out + sizeof(out), [](u8 b) { return b != 0xEE; });
		if (!known)
		{
			EXPECT_EQ(log, refusal) << "read-back";
			EXPECT_FALSE(opened) << "read-back";
			EXPECT_FALSE(read) << "read-back";
		}
		else
		{
			EXPECT_TRUE(opened) << "read-back";
			// The 4-bit formats are not read back and stay open; the others end with the rectangle.
			const bool fourBit = (psm & 7) >= 4;
			EXPECT_EQ(read, !fourBit) << "read-back";
			EXPECT_EQ(log, fourBit ? "" : EndMessage) << "read-back";
		}
	}
}

TEST_F(LocalTransferTest, ReadbackStartWritesBackTheTargetsOverTheSourceAndDropsUploadLeftovers)
{
	HostLocalUpload u{};
	u.dpsm = 0x01;
	u.dbw = 64;
	u.width = 16;
	u.height = 8;
	u.endX = 16;
	u.endY = 8;
	u.open = true;
	const u8 bytes[16] = {};
	UploadHostLocal(u, bytes, sizeof(bytes));
	ASSERT_EQ(UploadLeftoverBytes(), 16u);
	OpenReadback(0x00, 8, 2);
	EXPECT_EQ(UploadLeftoverBytes(), 0u);
	const GsMemoryRange range = GetRectMemAddress(0x00, 0x20, 0, 0, 8, 2, 64);
	EXPECT_EQ(TargetCacheCalls(), (std::vector<TargetCacheCall>{{"resolve", range.start, range.end}}));
}

TEST_F(LocalTransferTest, LocalCopyResolvesBothSidesAndMarksTheDestination)
{
	for (u32 x = 0; x < 8; ++x)
		WritePixel_PSMCT32(GsLocalMemory, x, 0, 0x100 + x, 0x10, 64);
	Ad(0x50, Bitblt(0x10, 1, 0x00, 0x400, 1, 0x00));
	Ad(0x51, Trxpos(0, 0, 8, 2));
	Ad(0x52, 8 | 1ull << 32);
	Ad(0x53, 2);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_LocalLocal);
	for (u32 x = 0; x < 8; ++x)
		EXPECT_EQ(ReadPixel_PSMCT32(GsLocalMemory, 8 + x, 2, 0x400, 64), 0x100 + x) << x;
	const GsMemoryRange source = GetRectMemAddress(0x00, 0x10, 0, 0, 8, 1, 64);
	const GsMemoryRange target = GetRectMemAddress(0x00, 0x400, 8, 2, 8, 1, 64);
	EXPECT_EQ(TargetCacheCalls(), (std::vector<TargetCacheCall>{{"resolve", source.start, source.end},
																{"resolveOver", target.start, target.end},
																{"dirty", target.start, target.end}}));
}

// TEX0 of PSMT8 with a CLUT at CBP, CLD as given, 32-bit CSM1 entries.
u64 Tex0Clut(u32 cbp, u32 cld)
{
	return 0x13ull << 20 | static_cast<u64>(cbp << 5 | cld << 29) << 32;
}

TEST_F(LocalTransferTest, ClutLoadsFollowCld)
{
	struct Step
	{
		u32 cbp, cld;
		bool loads;
	};
	const Step steps[] = {
		{0x100, 2, true},  // loads, remembers 0x100 for CLD 4
		{0x100, 4, false}, // same CBP as remembered
		{0x200, 4, true},  // another CBP: loads and remembers it
		{0x200, 4, false}, {0x200, 0, false},
		{0x200, 1, true},  {0x200, 5, true}, // CLD 5 compares with the other remembered CBP (0)
		{0x200, 5, false},
	};
	u32 serial = 1;
	for (const Step& s : steps)
	{
		SCOPED_TRACE(testing::Message() << "cbp " << s.cbp << " cld " << s.cld);
		// New CLUT contents every time, so a load shows in the CLUT buffer.
		++serial;
		for (u32 e = 0; e < 256; ++e)
			WritePixel_PSMCT32(GsLocalMemory, (e & 7) + 8 * ((e >> 4) & 1), ((e >> 3) & 1) + 2 * (e >> 5),
							   serial << 16 | e, s.cbp, 64);
		u32 before;
		std::memcpy(&before, ClutCopy + 4, 4);
		Ad(0x06, Tex0Clut(s.cbp, s.cld));
		// A change the CLUT check sees applies the TEX0 at once; otherwise the first kick would.
		ApplyPendingTex0(contexts[0]);
		u32 now;
		std::memcpy(&now, ClutCopy + 4, 4);
		EXPECT_EQ(now, s.loads ? (serial << 16 | 1) : before);
	}
	EXPECT_EQ(gs.clutCbp0, 0x200u);
	EXPECT_EQ(gs.clutCbp1, 0x200u);
}

TEST_F(LocalTransferTest, TexflushRequestIsClearedByTheNextLoadCheck)
{
	Ad(0x3F, 0);
	EXPECT_TRUE(texFlushRequest);
	Ad(0x06, Tex0Clut(0x100, 1));
	ApplyPendingTex0(contexts[0]);
	EXPECT_FALSE(texFlushRequest);
}
} // namespace
