/*
 * Sends S commands with their parameter bytes and compares the result bytes, of which the first is
 * usually a status. Many commands work on the NVM and MEC files next to the BIOS in the test's
 * folder, so the tests also read those files back from disk. State carries over from one command
 * to the next: the files, the clock, the result bytes, and the configuration session that 0x40
 * opens for 0x41 and 0x42. The order of commands within a test therefore matters.
 */
#include "ConsoleCapture.h"
#include "DriveFixtures.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace DiscTest;

namespace
{
class CdvdSCommand : public DriveTest
{
protected:
	// Reads the whole file, and gives an empty result when it cannot be opened. Indexing into the
	// result therefore needs a command that has created the file first.
	Bytes FileBytes(const std::string& name)
	{
		std::ifstream in(m_dir.Path(name), std::ios::binary);
		return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	Bytes Nvm() { return FileBytes("bios.nvm"); }
	// Puts a status byte or leading parameters in front of a record, so one record serves for both
	// the write and the expected answer.
	static Bytes Concat(std::initializer_list<u8> head, const Bytes& tail)
	{
		Bytes all(head);
		all.insert(all.end(), tail.begin(), tail.end());
		return all;
	}
};
} // namespace

TEST_F(CdvdSCommand, FilesBesideTheBiosAreCreatedWhenMissing)
{
	ConsoleCapture capture;
	// The first access creates the file, so the word read is zero and the file is 1024 zero bytes
	// long.
	EXPECT_EQ(SCommand(0x0A, {0x00, 0x10}), (Bytes{0x00, 0x00, 0x00}));
	EXPECT_EQ(Nvm(), Bytes(1024, 0));
	EXPECT_EQ(capture.ColorOf(L"NVM File Not Found, Creating Blank File"), (int)ConsoleColor::BoldOrange);

	EXPECT_EQ(SCommand(0x03, {0x00}), (Bytes{0x03, 0x06, 0x02, 0x00}));
	EXPECT_EQ(FileBytes("bios.mec"), (Bytes{0x03, 0x06, 0x02, 0x00}));
	EXPECT_TRUE(capture.Contains(L"MEC File Not Found, creating substitute..."));

	capture.Clear();
	SCommand(0x0A, {0x00, 0x10});
	EXPECT_FALSE(capture.Contains(L"Not Found")) << "found the second time";
}

TEST_F(CdvdSCommand, NvmWordsAreAnsweredMostSignificantByteFirst)
{
	EXPECT_EQ(SCommand(0x0B, {0x00, 0x10, 0x12, 0x34}), Bytes{0x00});
	// Address and value both travel high byte first. Word 0x10 lies at byte 2 x 0x10 = 0x20 of the
	// file.
	EXPECT_EQ(SCommand(0x0A, {0x00, 0x10}), (Bytes{0x00, 0x12, 0x34}));
	const Bytes nvm = Nvm();
	EXPECT_EQ(nvm[0x20], 0x34) << "the file stores the low byte first";
	EXPECT_EQ(nvm[0x21], 0x12);

	// Word 0x200 would start at byte 0x400, the first one after the 1024 bytes. The error is a
	// single 0xFF without data.
	EXPECT_EQ(SCommand(0x0A, {0x02, 0x00}), Bytes{0xFF}) << "word 0x200 is past the NVM";
	EXPECT_EQ(SCommand(0x0B, {0x02, 0x00, 0xAA, 0xBB}), Bytes{0xFF});
	EXPECT_EQ(Nvm(), nvm) << "nothing written";
}

TEST_F(CdvdSCommand, NvmLayoutFollowsTheBiosVersion)
{
	struct Case
	{
		u32 version;
		s32 recordB, recordC, config0, config1;
	};
	// The layout changes between versions 0x145 and 0x146, so the rows include both neighbours of
	// that border.
	for (const Case& c : {Case{0x114, 0x1C0, 0x1A0, 0x280, 0x300}, Case{0x120, 0x1C0, 0x1A0, 0x280, 0x300},
						  Case{0x145, 0x1C0, 0x1A0, 0x280, 0x300}, Case{0x146, 0x1E0, 0x1B0, 0x270, 0x2B0},
						  Case{0x160, 0x1E0, 0x1B0, 0x270, 0x2B0}, Case{0x170, 0x1E0, 0x1B0, 0x270, 0x2B0}})
	{
		// Each version starts from a blank file, so a record left by the previous one cannot
		// satisfy the check.
		std::filesystem::remove(m_dir.Path("bios.nvm"));
		BiosVersion = c.version;
		const Bytes record = {1, 2, 3, 4, 5, 6, 7, 8};
		EXPECT_EQ(SCommand(0x13, Concat({0}, record)), Bytes{0});
		EXPECT_EQ(SCommand(0x12), Concat({0}, record)) << std::hex << c.version;
		// The leading 4 is an offset into the area of record C: from version 0x146 on the bytes
		// start at 0x1B0 + 4 = 0x1B4.
		EXPECT_EQ(SCommand(0x18, Concat({4}, record)), Bytes{0});
		EXPECT_EQ(SCommand(0x17, {4}), Concat({0}, record));
		const Bytes nvm = Nvm();
		EXPECT_EQ(Bytes(nvm.begin() + c.recordB, nvm.begin() + c.recordB + 8), record) << std::hex << c.version;
		EXPECT_EQ(Bytes(nvm.begin() + c.recordC + 4, nvm.begin() + c.recordC + 12), record) << std::hex << c.version;
		EXPECT_EQ(cdvdNvmLayout().config0, c.config0);
		EXPECT_EQ(cdvdNvmLayout().config1, c.config1);
		EXPECT_EQ(cdvdNvmLayout().config2, 0x200);
	}
}

TEST_F(CdvdSCommand, RecordsAAndDAndTheRegion)
{
	const Bytes a = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
	// Command 0x03 takes a subcommand first: 0x44 writes record A and 0x45 reads it back.
	EXPECT_EQ(SCommand(0x03, Concat({0x44}, a)), Bytes{0});
	EXPECT_EQ(SCommand(0x03, {0x45}), Concat({0}, a));
	const Bytes d = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
	EXPECT_EQ(SCommand(0x38, d), Bytes{0});
	EXPECT_EQ(SCommand(0x37), Concat({0}, d));
	const Bytes nvm = Nvm();
	EXPECT_EQ(Bytes(nvm.begin() + 0x1C8, nvm.begin() + 0x1D0), a);
	EXPECT_EQ(Bytes(nvm.begin() + 0x198, nvm.begin() + 0x1A0), d);

	const Bytes region = {'E', 'u', 'r', 'o', 'p', 'e', 0, 0};
	// The two leading bytes are not stored; the eight that follow go to 0x180.
	EXPECT_EQ(SCommand(0x3E, Concat({9, 9}, region)), Bytes{0});
	const Bytes after = Nvm();
	EXPECT_EQ(Bytes(after.begin() + 0x180, after.begin() + 0x188), region);
}

TEST_F(CdvdSCommand, RegionParametersOfTheMec)
{
	DevelLogEnabled = true;
	const Bytes region = {'J', 'P', 'N', 0, 0, 0, 0, 1};
	SCommand(0x3E, Concat({0, 0}, region));
	struct Case
	{
		u8 mec0;
		u8 bit;
		const wchar_t* name;
	};
	// Values 0 to 7 of the first MEC byte select one bit, so 3 gives 1 << 3 = 0x08. From 8 on no
	// bit is set and the name is Unknown.
	for (const Case& c : {Case{3, 0x08, L"Oceania"}, Case{0, 0x01, L"Japan"}, Case{7, 0x80, L"Mexico"},
						  Case{8, 0x00, L"Unknown"}, Case{200, 0x00, L"Unknown"}})
	{
		// Rewritten for each case, which works because the command reads the file again each time.
		m_dir.Write("bios.mec", Bytes{c.mec0, 0x06, 0x02, 0x00});
		ConsoleCapture capture;
		const Bytes r = SCommand(0x36);
		// Status, region bit, a zero, eight region bytes and four zeros: 1 + 1 + 1 + 8 + 4 = 15.
		ASSERT_EQ(r.size(), 15u);
		EXPECT_EQ(r[0], 0);
		EXPECT_EQ(r[1], c.bit) << int(c.mec0);
		EXPECT_EQ(r[2], 0);
		EXPECT_EQ(Bytes(r.begin() + 3, r.begin() + 11), region);
		EXPECT_EQ(Bytes(r.begin() + 11, r.end()), Bytes(4, 0));
		EXPECT_TRUE(capture.Contains(wxString(L"REGION PARAMS = ") + c.name + L" JPN")) << capture.AllText();
	}
}

TEST_F(CdvdSCommand, ClockSetAndRead)
{
	// Eight parameter bytes: the last seven count (second, minute, hour, unused, day, month, year).
	EXPECT_EQ(SCommand(0x09, {0x99, 0x45, 0x30, 0x12, 0x00, 0x24, 0x82, 0x26}), Bytes{0});
	// The leading 0x99 is ignored, and month 0x82 comes back as 0x02.
	EXPECT_EQ(SCommand(0x08), (Bytes{0, 0x45, 0x30, 0x12, 0, 0x24, 0x02, 0x26})) << "month bit 7 dropped";
	EXPECT_EQ(cdvd.rtcPad, 0);

	// Minutes and hours out of range wrap.
	SCommand(0x09, {0x10, 0x75, 0x25, 0x00, 0x01, 0x01, 0x30});
	// Parameters are BCD and the fields plain binary: 0x75 is 75 minutes, and 75 - 60 = 15; hour
	// 25 becomes 1.
	EXPECT_EQ(cdvd.rtcMinute, 15);
	EXPECT_EQ(cdvd.rtcHour, 1);

	// Fewer than seven bytes: the missing ones count as zero.
	EXPECT_EQ(SCommand(0x09, {0x05, 0x12, 0x27}), Bytes{0});
	// Short input is aligned to the end, so three bytes fill day, month and year.
	EXPECT_EQ(SCommand(0x08), (Bytes{0, 0x00, 0x00, 0x00, 0, 0x05, 0x12, 0x27}));
	EXPECT_EQ(SCommand(0x09), Bytes{0});
	EXPECT_EQ(SCommand(0x08), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CdvdSCommand, ConfigurationBlocksStayInsideTheirArea)
{
	BiosVersion = 0x160; // area 0 at 0x270, 4 blocks
	// Six blocks announced for writing: four fit, the rest write nothing.
	SCommand(0x40, {1, 0, 6});
	for (u8 block = 0; block < 6; ++block)
	{
		Bytes data(16, u8(0x10 + block));
		EXPECT_EQ(SCommand(0x42, data), Bytes{0});
	}
	SCommand(0x43);
	const Bytes nvm = Nvm();
	for (u32 block = 0; block < 4; ++block)
		EXPECT_EQ(nvm[0x270 + block * 16], 0x10 + block) << block;
	// Area 0 ends at 0x270 + 4 x 16 = 0x2B0. Blocks five and six answer with success although they
	// are dropped, so only the file shows the limit.
	EXPECT_EQ(Bytes(nvm.begin() + 0x2B0, nvm.end()), Bytes(nvm.size() - 0x2B0, 0)) << "nothing past the area";

	// Reading six: four blocks, then zeros.
	SCommand(0x40, {0, 0, 6});
	for (u8 block = 0; block < 6; ++block)
		EXPECT_EQ(SCommand(0x41), block < 4 ? Bytes(16, u8(0x10 + block)) : Bytes(16, 0)) << int(block);
	// Past the announced count nothing is read: the previous command's bytes stay behind the status byte.
	SCommand(0x40, {0, 1, 0});
	// Leaves 00 14 00 00 00 in the result bytes, so the 0x14 seen in the next answer can only be a
	// leftover.
	SCommand(0x1E);
	EXPECT_EQ(SCommand(0x41), (Bytes{0x00, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
	// Opened for writing, a read answers 0x80 and zeros.
	SCommand(0x40, {1, 2, 7});
	EXPECT_EQ(SCommand(0x41),
			  []
			  {
				  Bytes b(16, 0);
				  b[0] = 0x80;
				  return b;
			  }());

	// Areas other than 0-2 use area 1's place without a limit, and never leave the NVM.
	SCommand(0x40, {1, 9, 255});
	// 100 blocks are 1600 bytes, more than the whole file holds, so the writes are sure to run
	// into its end.
	for (int block = 0; block < 100; ++block)
		SCommand(0x42, Bytes(16, 0xEE));
	EXPECT_EQ(std::filesystem::file_size(m_dir.Path("bios.nvm")), 1024u);
	SCommand(0x40, {0, 9, 255});
	for (int block = 0; block < 99; ++block)
		SCommand(0x41);
	EXPECT_EQ(SCommand(0x41), Bytes(16, 0)) << "past the end of the NVM: zeros";
}

TEST_F(CdvdSCommand, FixedAnswers)
{
	struct Case
	{
		u8 command;
		Bytes params;
		Bytes results;
	};
	// The rows run in this order and cannot be shuffled freely, since 0x32 shows a byte that 0x20
	// has left behind.
	const Case cases[] = {
		{0x05, {}, {0}},
		{0x0F, {}, {0}},
		{0x14, {}, {0}},
		{0x16, {}, {0}},
		{0x1B, {}, {0}},
		{0x1C, {}, {0}},
		{0x24, {}, {0}},
		{0x29, {}, {0}},
		{0x31, {}, {0}},
		{0x15, {}, {5}},
		{0x1A, {}, {1}},
		{0x1E, {}, {0x00, 0x14, 0x00, 0x00, 0x00}},
		{0x22, {}, Bytes(10, 0)},
		{0x20, {}, {0x00, 0x01, 0x00}},
		{0x32, {}, {0x00, 0x01}}, // byte 1 as 0x20 left it
		{0x03, {0xFD}, {0x00, 0x04, 0x12, 0x10, 0x01, 0x30}},
		{0x43, {}, {0}},
		{0x99, {}, {0}},
	};
	ConsoleCapture capture;
	for (const Case& c : cases)
		EXPECT_EQ(SCommand(c.command, c.params), c.results) << std::hex << int(c.command);
	EXPECT_TRUE(capture.Contains(L"SCMD Unknown 99"));

	// An unknown subcommand of 0x03 fails with 0x80, whereas the unknown command 0x99 above still
	// answers 0.
	EXPECT_EQ(SCommand(0x03, {0x77}), Bytes{0x80});
	EXPECT_TRUE(capture.Contains(L"*Unknown Mecacon Command param[0]=77"));
}

TEST_F(CdvdSCommand, SubChannelOfTheCurrentSector)
{
	const Bytes image = MakeIso(m_dir, {});
	ASSERT_TRUE(DiscSourceScope::OpenIso(m_dir.Write("subq.iso", image)));
	cdvd.sector = 0;
	EXPECT_EQ(SCommand(0x02), (Bytes{0, 0x14, 0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00}));
	cdvdSourceClose();
	// The no-disc source answers -1 to a subchannel read, which the command reports as 0x80.
	cdvdSelectSource(CDVDsrc_NoDisc);
	EXPECT_EQ(SCommand(0x02)[0], 0x80) << "the source failed";
}

TEST_F(CdvdSCommand, UncreatableFileIsAnError)
{
	// The file is missing and cannot be created either, because its folder does not exist. The
	// failure leaves the command as an exception, not as a status byte.
	EmuConfig.BiosFilename = wxFileName(m_dir.WxPath("missing-folder/bios.bin"));
	EXPECT_THROW(SCommand(0x0A, {0, 0}), Exception::CannotCreateStream);
}
