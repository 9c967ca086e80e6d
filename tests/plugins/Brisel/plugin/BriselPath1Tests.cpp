// Path 1: packets in VU1 data memory, the size and descriptor checks with their rate-limited texts.

#include <cstring>
#include <string>
#include <vector>

#include "BriselTestSupport.h"

namespace
{
using Calls = std::vector<GsRegisterCall>;

class BriselPath1Test : public BriselStateTest
{
protected:
	// 16 KB of VU1 data memory with the stream at a byte address.
	void Place(const GifStream& s, u32 address)
	{
		std::memcpy(reinterpret_cast<u8*>(vu1.data()) + address, s.Data(), s.words.size() * 4);
	}
	std::string Kick(u32 address)
	{
		testing::internal::CaptureStdout();
		GifTransferVu1(vu1.data(), address);
		return testing::internal::GetCapturedStdout();
	}
	std::vector<u32> vu1 = std::vector<u32>(0x4000 / 4, 0);
};

TEST_F(BriselPath1Test, ATagWithoutLoopsEndsTheKickUnlessTheFfxHackIsOn)
{
	GifStream s;
	s.Tag(0, false, GifFlg_Packed, 1, 0x1).Tag(1, true, GifFlg_Packed, 1, 0x1).Qword(3, 4);
	Place(s, 0x100);
	EXPECT_EQ(Kick(0x100), "");
	EXPECT_TRUE(GsRegisterRecorder::Take().empty());
	gameOptions = GameOption_FfxHack;
	Kick(0x100);
	EXPECT_EQ(GsRegisterRecorder::Take(), (Calls{PackedCall(1, 3, 4)}));
	// With the hack, an EOP tag without loops still ends it.
	GifStream end;
	end.Tag(0, true, GifFlg_Packed, 1, 0x1).Tag(1, true, GifFlg_Packed, 1, 0x1).Qword(3, 4);
	Place(end, 0x100);
	Kick(0x100);
	EXPECT_TRUE(GsRegisterRecorder::Take().empty());
}

TEST_F(BriselPath1Test, AnEopTagEndsTheKickAndEveryKickStartsWithATag)
{
	GifStream s;
	s.Tag(1, true, GifFlg_Packed, 2, 0x21).Qword(1, 1).Qword(2, 2).AdTag(1, true).Ad(0x45, 3);
	Place(s, 0);
	gs.path[GifPath_1].nloop = 4; // left over: ignored, the kick starts at a tag
	Kick(0);
	EXPECT_EQ(GsRegisterRecorder::Take(), (Calls{PackedCall(1, 1, 1), PackedCall(2, 2, 2)}));
}

TEST_F(BriselPath1Test, TheAddressIsTakenModulo16KbAndThePacketDoesNotWrap)
{
	GifStream fits;
	fits.Tag(1, true, GifFlg_Packed, 1, 0x1).Qword(5, 6);
	Place(fits, 0x3fe0);
	Kick(0x7fe0);
	EXPECT_EQ(GsRegisterRecorder::Take(), (Calls{PackedCall(1, 5, 6)}));

	GifStream last;
	last.Tag(1, true, GifFlg_Packed, 1, 0x1);
	Place(last, 0x3ff0);
	GifStream start;
	start.Qword(7, 8);
	Place(start, 0);
	const std::string out = Kick(0x3ff0);
	EXPECT_TRUE(GsRegisterRecorder::Take().empty()) << "the start of the memory is not its continuation";
	EXPECT_EQ(out, "Brisel: VU1 too much data, ignore if gfx are fine\n");
}

TEST_F(BriselPath1Test, TooMuchDataAndInvalidUnpackAreDroppedAndLoggedOncePer5sEach)
{
	// IMAGE, NREG 0, NLOOP 20 where 100 quadwords are left: 16 x 20 > 99 after the tag.
	GifStream image;
	image.Tag(20, true, GifFlg_Image, 0, 0);
	const u32 imageAt = 0x4000 - 100 * 16;
	Place(image, imageAt);
	GifStream unpack;
	unpack.Tag(1, true, GifFlg_Packed, 2, 0xb1).Qword(1, 1).Qword(2, 2);
	const u32 unpackAt = 0x200;
	Place(unpack, unpackAt);
	// REGLIST counts two values a quadword: NREG 4 x NLOOP 2 fits in 4 quadwords, 3 do not.
	GifStream reglist;
	reglist.Tag(2, true, GifFlg_Reglist, 4, 0x4321);
	const u32 reglistAt = 0x4000 - 4 * 16;
	Place(reglist, reglistAt);

	const std::string tooMuch = "Brisel: VU1 too much data, ignore if gfx are fine\n";
	const std::string invalid = "Brisel: Invalid unpack type\n";
	struct Step
	{
		u32 at;
		u32 address;
		std::string text;
	};
	const Step steps[] = {
		{0, imageAt, tooMuch}, {4999, imageAt, ""},       {4999, unpackAt, invalid}, {5000, imageAt, tooMuch},
		{9998, unpackAt, ""},  {9999, unpackAt, invalid}, {9999, reglistAt, ""},     {10000, reglistAt, tooMuch},
	};
	for (const Step& step : steps)
	{
		now = 200000 + step.at;
		EXPECT_EQ(Kick(step.address), step.text) << "at " << step.at << " ms, address " << step.address;
		EXPECT_TRUE(GsRegisterRecorder::Take().empty()) << step.at;
		EXPECT_EQ(gs.path[GifPath_1].nloop, 0u);
	}
	// One quadword further down, the same REGLIST fits: eight values from four quadwords.
	Place(reglist, reglistAt - 16);
	now = 300000;
	EXPECT_EQ(Kick(reglistAt - 16), "");
	EXPECT_EQ(GsRegisterRecorder::Take().size(), 8u);
}
} // namespace
