// The memory-card file component: card creation, flash writes, PS1 headers, checksums, the component
// table and the file-name checks.

#include "IOP/McdFile.h"

#include "Config.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
// Opens the memory-card component on files in a scratch folder. A test first fills the global slot
// settings through UseCardFile and then calls Open, because the settings are read when the card
// opens. Several tests close the card early to look at its file, so TearDown may close the same
// card a second time.
class McdFileTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The settings are global, so they are reset before a test and, through TearDown, after it
		// as well.
		for (McdSlotSettings& slot : mcdSlotSettings)
			slot = McdSlotSettings{};
		EmuConfig.MultitapPort0_Enabled = false;
		EmuConfig.MultitapPort1_Enabled = false;
	}
	void TearDown() override
	{
		if (card)
		{
			// The card is closed before its instance is deleted, and both happen before the
			// scratch folder member is destroyed.
			card->close(card);
			FileMcd.deleteInstance(card);
		}
		SetUp();
	}
	// Slot settings for index `slot` pointing at a file of the scratch folder.
	std::string UseCardFile(u32 slot, const std::string& name)
	{
		mcdSlotSettings[slot].path = dir.WxPath(name);
		mcdSlotSettings[slot].enabled = true;
		return dir.Path(name).string();
	}
	void Open()
	{
		// Type 8 is the one the component accepts; for type 3 it returns null, as TableAnswers
		// checks.
		card = FileMcd.newInstance(8);
		ASSERT_NE(card, nullptr);
		card->open(card, nullptr);
	}
	std::vector<u8> FileBytes(const std::string& path)
	{
		// Reads what the file holds now. Tests that wrote through the card close it first, so that
		// no write is still waiting in a buffer.
		std::ifstream in(path, std::ios::binary);
		return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	void WriteFile(const std::string& path, const std::vector<u8>& bytes)
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	}

	ScratchDir dir{"mcd"};
	// Null means nothing is left to close. A test that deletes the instance itself has to set it
	// back to null, or TearDown would use the deleted instance.
	McdCardApi* card = nullptr;
};

TEST_F(McdFileTest, MissingOrEmptyCardFileBecomesANewBlankCard)
{
	ConsoleCapture capture;
	const std::string missing = UseCardFile(0, "Mcd001.ps2");
	const std::string empty = UseCardFile(1, "Mcd002.ps2");
	WriteFile(empty, {});
	Open();
	// The reference: 8,650,752 bytes of 0xff made here, compared with the system's cmp.
	const std::string reference = dir.Path("reference.bin").string();
	// 8,650,752 bytes are 16384 sectors of 528 bytes, each with 512 bytes of data and 16 more.
	WriteFile(reference, std::vector<u8>(8650752, 0xff));
	// cmp returns 0 only when both files have the same length and content, so a card that is too
	// short or too long fails as well.
	EXPECT_EQ(std::system(("cmp -s '" + reference + "' '" + missing + "'").c_str()), 0);
	EXPECT_EQ(std::system(("cmp -s '" + reference + "' '" + empty + "'").c_str()), 0);
	EXPECT_TRUE(ConsoleCapture::Contains(L"(FileMcd) Creating new 8MB memory card: " + dir.WxPath("Mcd001.ps2")));
	EXPECT_TRUE(card->present(0, 0));
	EXPECT_TRUE(card->present(1, 0));
	CardSizeInfo info{};
	card->sizeInfo(0, 0, &info);
	EXPECT_EQ(info.sectorSize, 512);
	EXPECT_EQ(info.eraseBlockSize, 16);
	EXPECT_EQ(info.mcdSizeInSectors, 16384u);
}

TEST_F(McdFileTest, SaveAndsIntoTheCard)
{
	ConsoleCapture capture;
	const std::string path = UseCardFile(0, "card.ps2");
	std::vector<u8> bytes(8650752, 0xff);
	// The one byte that is not fully erased. The bytes around it are 0xff and take the new data
	// unchanged.
	bytes[1000] = 0xf0;
	WriteFile(path, bytes);
	Open();
	const u8 data[3] = {0x0f, 0x3c, 0xaa};
	EXPECT_TRUE(card->save(0, 0, data, 999, 3));
	// Closed before the file is read back, so that the saved bytes are in it.
	card->close(card);
	const std::vector<u8> after = FileBytes(path);
	EXPECT_EQ(after[999], 0x0f);
	// A save can only clear bits. 0x3c asks for bits 2 and 3, which are already clear in 0xf0, so
	// they stay clear and the warning counted below is printed.
	EXPECT_EQ(after[1000], 0x30); // 0xf0 AND 0x3c
	EXPECT_EQ(after[1001], 0xaa);
	// Only the byte that would have set cleared bits warns.
	size_t warnings = 0;
	for (const std::string& line : ConsoleCapture::Lines())
		warnings += line == "(FileMcd) Warning: writing to uncleared data.";
	EXPECT_EQ(warnings, 1u);
}

TEST_F(McdFileTest, EraseBlockWritesAnErasedBlock)
{
	const std::string path = UseCardFile(0, "card.ps2");
	// A card of zeros makes the erased range stand out, since an erase writes 0xff.
	WriteFile(path, std::vector<u8>(8650752, 0));
	Open();
	// An erase block is 16 sectors of 528 bytes, or 8448 bytes. The fourth block covers 25344 to
	// 33791, and the checks look at both of its ends and at the byte on either side.
	EXPECT_TRUE(card->eraseBlock(0, 0, 8448 * 3));
	card->close(card);
	const std::vector<u8> after = FileBytes(path);
	EXPECT_EQ(after[8448 * 3 - 1], 0);
	EXPECT_EQ(after[8448 * 3], 0xff);
	EXPECT_EQ(after[8448 * 4 - 1], 0xff);
	EXPECT_EQ(after[8448 * 4], 0);
}

TEST_F(McdFileTest, AccessesBeyondTheCardAreRefusedAndTheFileKeepsItsSize)
{
	ConsoleCapture capture;
	const std::string path = UseCardFile(0, "card.ps2");
	// Two erase blocks, 16896 bytes. The limit is therefore the length of the file and not the
	// size of a full 8 MB card.
	const std::vector<u8> bytes(2 * 8448, 0x33);
	WriteFile(path, bytes);
	Open();
	struct Case
	{
		u32 address, length;
		bool onCard;
	};
	// The first case ends exactly at the end of the card and the second one byte past it. In the
	// fourth, 0xfffffff0 + 16 wraps to 0 in 32 bits, so a check on the plain sum would accept it.
	// The last two repeat the boundary with a whole block: 8448 + 8448 fits, 8449 + 8448 does not.
	const Case cases[] = {{2 * 8448 - 16, 16, true}, {2 * 8448 - 15, 16, false}, {2 * 8448, 1, false},
						  {0xfffffff0, 16, false},   {8448, 8448, true},         {8449, 8448, false}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << std::hex << c.address << " + " << c.length);
		std::vector<u8> data(c.length, 0x11);
		EXPECT_EQ(card->read(0, 0, data.data(), c.address, c.length), c.onCard);
		// A refused read still fills the buffer, with 0xff, so the caller does not keep the 0x11
		// put there before.
		EXPECT_EQ(data, std::vector<u8>(c.length, c.onCard ? 0x33 : 0xff));
		// Despite its name this holds 0x33, the card's own content. ANDing it in changes nothing,
		// so accepted saves do not disturb the later cases.
		const std::vector<u8> zeros(c.length, 0x33);
		EXPECT_EQ(card->save(0, 0, zeros.data(), c.address, c.length), c.onCard);
		// Erasing takes no length, so only the whole-block cases can be tried. The accepted one
		// comes after the last read that expects 0x33.
		if (c.length == 8448)
		{
			EXPECT_EQ(card->eraseBlock(0, 0, c.address), c.onCard);
		}
		EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
	}
	// Four cases are off the card and each refuses a read and a save, which makes 8; the erase at
	// 8449 is the ninth.
	EXPECT_EQ(ConsoleCapture::LinesWith("refused").size(), 2u * 4 + 1);
	card->close(card);
	const std::vector<u8> after = FileBytes(path);
	// The first block is unchanged, so the erase did not reach below its address.
	EXPECT_TRUE(std::equal(after.begin(), after.begin() + 8448, bytes.begin()));
	EXPECT_EQ(after[8448], 0xff); // the one erase on the card
}

TEST_F(McdFileTest, Ps1CardFilesSkipTheirHeader)
{
	struct Case
	{
		u32 length;
		u32 header;
	};
	// The header is what exceeds 131072 bytes: 131136 leaves 64 and 134976 leaves 3904. Byte 0 of
	// the card must then be the 0x42 written right behind it.
	for (const Case c : {Case{131136, 64}, Case{134976, 3904}, Case{131072, 0}})
	{
		const std::string path = UseCardFile(0, "ps1-" + std::to_string(c.length) + ".mcd");
		std::vector<u8> bytes(c.length, 0xff);
		bytes[c.header] = 0x42;
		WriteFile(path, bytes);
		Open();
		u8 first = 0;
		EXPECT_TRUE(card->read(0, 0, &first, 0, 1));
		EXPECT_EQ(first, 0x42) << c.length;
		CardSizeInfo info{};
		card->sizeInfo(0, 0, &info);
		// The sector count comes from the whole file length, header included, rounded down: 131136
		// / 528 gives 248.
		EXPECT_EQ(info.mcdSizeInSectors, c.length / 528);
		const u8 zero = 0;
		EXPECT_TRUE(card->save(0, 0, &zero, 1, 1));
		card->close(card);
		FileMcd.deleteInstance(card);
		// The loop opens a new instance for each file; null keeps TearDown from deleting this one
		// again.
		card = nullptr;
		// Card address 1 lies at file offset 65 for the 64-byte header, so saves skip the header
		// just as reads do.
		EXPECT_EQ(FileBytes(path)[c.header + 1], 0) << c.length;
	}
}

TEST_F(McdFileTest, ChecksumIsTheXorOfWholeChunks)
{
	const std::string path = UseCardFile(0, "card.ps2");
	// Two whole chunks of 33792 bytes and a remainder of 100.
	std::vector<u8> bytes(33792 * 2 + 100, 0);
	const u64 a = 0x1122334455667788ull, b = 0x0f0f0f0f0f0f0f0full;
	std::memcpy(&bytes[0], &a, 8);
	// Offset 40 is a multiple of 8, so b lines up with a 64-bit word. The other words in the
	// chunks are zero, which leaves a ^ b, 0x1e2d3c4b5a697887.
	std::memcpy(&bytes[33792 + 40], &b, 8);
	std::memset(&bytes[33792 * 2], 0x5a, 100); // the remainder does not count
	WriteFile(path, bytes);
	Open();
	EXPECT_EQ(card->checksum(0, 0), a ^ b);
	EXPECT_EQ(card->checksum(1, 0), 0u); // closed
}

TEST_F(McdFileTest, ClosedSlotsAnswerAsEmpty)
{
	ConsoleCapture capture;
	// Two ways for a slot to stay closed: slot 0 has a file name but is disabled, slot 1 is
	// enabled but has no name.
	mcdSlotSettings[0].enabled = false;
	mcdSlotSettings[0].path = dir.WxPath("off.ps2");
	mcdSlotSettings[1].enabled = true;
	Open();
	EXPECT_EQ(ConsoleCapture::ColorOf(L"McdSlot 0: [disabled]"), static_cast<int>(ConsoleColor::Gray));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"McdSlot 1: [empty filename]"), static_cast<int>(ConsoleColor::Gray));
	EXPECT_FALSE(card->present(0, 0));
	CardSizeInfo info{};
	card->sizeInfo(0, 0, &info);
	// A closed slot still reports the size of a normal 8 MB card, 16384 sectors, so the size does
	// not tell whether a card is there.
	EXPECT_EQ(info.mcdSizeInSectors, 0x4000u);
	u8 data[4] = {1, 2, 3, 4};
	// Reading a closed slot succeeds and gives zeros, unlike a refused read on an open card, which
	// fails and gives 0xff. Saves and erases succeed too, without touching a file.
	EXPECT_TRUE(card->read(0, 0, data, 0, 4));
	EXPECT_EQ(data[3], 0);
	EXPECT_TRUE(card->save(0, 0, data, 0, 4));
	EXPECT_TRUE(card->eraseBlock(0, 0, 0));
	EXPECT_FALSE(std::filesystem::exists(dir.Path("off.ps2")));
}

TEST_F(McdFileTest, MultitapSlotsOpenOnlyWithTheirMultitap)
{
	ConsoleCapture capture;
	UseCardFile(2, "tap1.ps2");
	UseCardFile(5, "tap2.ps2");
	EmuConfig.MultitapPort1_Enabled = true;
	Open();
	EXPECT_FALSE(card->present(0, 1)); // index 2: port 0's multitap is off
	EXPECT_TRUE(card->present(1, 1));  // index 5
	// A slot that is held back must not create its file either, although a missing file is
	// otherwise made on opening.
	EXPECT_FALSE(std::filesystem::exists(dir.Path("tap1.ps2")));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"McdSlot 5: " + dir.WxPath("tap2.ps2")), static_cast<int>(ConsoleColor::Green));
}

// Indexes 0 and 1 are the two ports' first slots, 2 to 4 are slots 1 to 3 of port 0, and 5 to 7
// are those of port 1. A port or slot out of range gives mcdSlotCount, which callers can tell from
// a real index.
TEST_F(McdFileTest, SlotIndexes)
{
	EXPECT_EQ(mcdSlotIndex(0, 0), 0u);
	EXPECT_EQ(mcdSlotIndex(1, 0), 1u);
	EXPECT_EQ(mcdSlotIndex(0, 1), 2u);
	EXPECT_EQ(mcdSlotIndex(0, 3), 4u);
	EXPECT_EQ(mcdSlotIndex(1, 1), 5u);
	EXPECT_EQ(mcdSlotIndex(1, 3), 7u);
	EXPECT_EQ(mcdSlotIndex(0, 4), mcdSlotCount);
	EXPECT_EQ(mcdSlotIndex(2, 0), mcdSlotCount);
}

TEST(McdFileComponent, TableAnswers)
{
	EXPECT_STREQ(FileMcd.name(), "ZivodEdod Mcd");
	const u8 version[12] = {0, 0, 1, 0, 0, 0, 0, 0, 0x1b, 0x13, 0, 0};
	EXPECT_EQ(std::memcmp(FileMcd.version(), version, 12), 0);
	EXPECT_TRUE(FileMcd.supportsType(8));
	EXPECT_FALSE(FileMcd.supportsType(3));
	EXPECT_EQ(FileMcd.newInstance(3), nullptr);
}

// Names count from 1 while indexes count from 0. On a multitap the port's first slot counts as 01,
// so index 2 (port 0, slot 1) is Slot02 and index 7 (port 1, slot 3) is Slot04.
TEST(McdFileNames, DefaultNames)
{
	EXPECT_EQ(FileMcd_GetDefaultName(0), L"Mcd001.ps2");
	EXPECT_EQ(FileMcd_GetDefaultName(1), L"Mcd002.ps2");
	EXPECT_EQ(FileMcd_GetDefaultName(2), L"Mcd-Multitap1-Slot02.ps2");
	EXPECT_EQ(FileMcd_GetDefaultName(4), L"Mcd-Multitap1-Slot04.ps2");
	EXPECT_EQ(FileMcd_GetDefaultName(7), L"Mcd-Multitap2-Slot04.ps2");
}

TEST(McdFileNames, NewFileNameChecks)
{
	ScratchDir dir("mcd-names");
	const wxString folder = wxString::FromUTF8(dir.Root().string());
	dir.Write("taken.ps2", std::string("x"));
	struct Case
	{
		const wchar_t* name;
		bool valid;
		const wchar_t* message;
	};
	// The name ".ps2" has four characters, one fewer than the minimum of 5 passed below. The last
	// case shows that the path is resolved before the folder is compared: "sub/../back.ps2" ends
	// up in the folder itself.
	const Case cases[] = {
		{L"", false, L"File name empty or too short"},
		{L".ps2", false, L"File name empty or too short"},
		{L"../outside.ps2", false, L"File name outside of required directory"},
		{L"sub/inner.ps2", false, L"File name outside of required directory"},
		{L"taken.ps2", false, L"File name already exists"},
		{L"new.ps2", true, L"[OK - New file name is valid]"},
		{L"sub/../back.ps2", true, L"[OK - New file name is valid]"},
	};
	for (const Case& c : cases)
	{
		wxString message;
		EXPECT_EQ(FileMcd_IsValidNewFileName(c.name, folder, message, 5), c.valid) << wxString(c.name);
		EXPECT_EQ(message, c.message) << wxString(c.name);
	}
	// The test file is not left behind.
	EXPECT_FALSE(std::filesystem::exists(dir.Path("new.ps2")));
}
} // namespace
