/*
 * Checks the byte layout of a saved state and how a loader treats good, damaged and shortened
 * ones. A StateSaver appends tags and blocks to a growing buffer, and a StateLoader walks the same
 * sequence of calls over the finished bytes, so both sides must agree on order and sizes. The
 * plain tests work on small hand-made buffers; the StateStreamMachine tests fill the emulated
 * machine from a seed, save it whole, change it and load it back. A change to the size or place of
 * any section shows up as a shifted tag offset.
 */
#include "SaveStateFixture.h"

#include "SaveStateSections.h"

#include "BiosTools.h"
#include "EE/R5900.h"
#include "IOP/R3000A.h"
#include "x86/newVif.h"

#include <cstring>

using namespace sstest;

namespace
{
// A loader over a copy of the bytes, run through `run`.
template <typename Run>
void Load(std::vector<u8> bytes, Run&& run)
{
	SafeArray<u8> buffer(L"test state");
	// The buffer is exactly as long as the bytes, so the loader's end check falls right behind the
	// last one and a shortened state is seen as short.
	buffer.ExactAlloc(int(bytes.size()));
	std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
	StateLoader loader(buffer);
	run(loader);
}

// The same, for states that must load: what a refusal says is the failure.
template <typename Run>
void LoadOk(std::vector<u8> bytes, Run&& run)
{
	try
	{
		Load(std::move(bytes), run);
	}
	catch (const Exception::BaseException& ex)
	{
		ADD_FAILURE() << ex.GetDiagnosticMessage().utf8_str();
	}
}

std::string DiagOf(const std::vector<u8>& bytes)
{
	// Only a load error is turned into text; any other exception passes through and fails the
	// test. A state that loads gives "loaded", which contains none of the messages the callers
	// search for.
	try
	{
		Load(bytes, [](StateStream& s) { s.FreezeAll(); });
	}
	catch (const Exception::SaveStateLoadError& ex)
	{
		return std::string(ex.GetDiagnosticMessage().utf8_str());
	}
	return "loaded";
}
// A buffer that counts how often its block is allocated or moved.
class CountingBuffer final : public SafeArray<u8>
{
public:
	CountingBuffer() : SafeArray<u8>(L"counting") {}
	int reallocations = 0;

protected:
	u8* Reallocate(int newsize) override
	{
		// Counted before the base class does the work, so the first allocation counts as well as
		// each later growth.
		++reallocations;
		return SafeArray<u8>::Reallocate(newsize);
	}
};
} // namespace

TEST(StateStream, TagIsTheTextPaddedWithZerosTo32Bytes)
{
	SafeArray<u8> buffer(L"tags");
	StateSaver saver(buffer);
	saver.CheckTag("cpuRegs");
	u32 word = 0x11223344;
	saver.Freeze(word);
	// A block of length zero adds nothing, so the position is 32 for the tag plus 4 for the word,
	// 36 in all.
	saver.Freeze(&word, 0);
	ASSERT_EQ(saver.GetCurrentPos(), 36);
	EXPECT_GE(buffer.GetSizeInBytes(), 36) << "the buffer holds what was saved";
	// The initialiser leaves the remaining bytes zero, which supplies the padding of the expected
	// tag.
	u8 expected[36] = {'c', 'p', 'u', 'R', 'e', 'g', 's'};
	std::memcpy(expected + 32, &word, 4);
	EXPECT_EQ(std::memcmp(buffer.GetPtr(), expected, 36), 0);

	// Loading the same sequence ends at the same position.
	StateLoader loader(buffer);
	loader.CheckTag("cpuRegs");
	u32 back = 0;
	loader.Freeze(back);
	EXPECT_EQ(back, word);
	EXPECT_EQ(loader.GetCurrentPos(), saver.GetCurrentPos());
	EXPECT_EQ(loader.GetVersion(), 0x9a040000u);
}

TEST(StateStream, WrongTagsAndShortBuffersAreRefused)
{
	SafeArray<u8> buffer(L"tags");
	StateSaver saver(buffer);
	saver.CheckTag("sio");
	// The stored tag is "sio". The first two cases ask for a longer name and for another letter
	// case; the last two damage the first and the last padding byte (3 and 31). All must fail, so
	// the comparison covers the full 32 bytes and not just the text.
	struct Case
	{
		const char* expected;
		int damage; // byte of the tag changed, -1 none
	} cases[] = {{"sio2", -1}, {"SIO", -1}, {"sio", 3}, {"sio", 31}};
	for (const Case& c : cases)
	{
		SafeArray<u8> copy(L"copy");
		copy.ExactAlloc(32);
		std::memcpy(copy.GetPtr(), buffer.GetPtr(), 32);
		if (c.damage >= 0)
			copy[c.damage] = 'x';
		StateLoader loader(copy);
		try
		{
			loader.CheckTag(c.expected);
			ADD_FAILURE() << c.expected << " accepted";
		}
		catch (const Exception::SaveStateLoadError& ex)
		{
			EXPECT_EQ(ex.DiagMsg(), wxString(L"Savestate data corruption detected while reading tag: ") + c.expected);
			EXPECT_TRUE(ex.GetDiagnosticMessage().StartsWith(
				L"Savestate is corrupt or incomplete!\nPath: [Unnamed or unknown]"))
				<< ex.GetDiagnosticMessage();
		}
	}

	// A buffer that holds exactly the tag.
	SafeArray<u8> exact(L"exact");
	// With 32 bytes in the buffer, a read of 33 is one too many. It must fail as a whole and leave
	// the position at 0 instead of handing out the part that is there.
	exact.ExactAlloc(32);
	std::memcpy(exact.GetPtr(), buffer.GetPtr(), 32);
	StateLoader loader(exact);
	u8 block[33];
	EXPECT_THROW(loader.Freeze(block, 33), Exception::SaveStateLoadError);
	EXPECT_EQ(loader.GetCurrentPos(), 0) << "nothing was read";
	EXPECT_THROW(loader.PrepBlock(-1), Exception::SaveStateLoadError);
}

TEST(StateStream, SaverReservesRoomForAWholeState)
{
	SafeArray<u8> buffer(L"room");
	StateSaver saver(buffer);
	// PrepBlock only makes room; the position moves when CommitBlock is called.
	saver.PrepBlock(100);
	EXPECT_GE(buffer.GetSizeInBytes(), 100);
	saver.CommitBlock(100);
	EXPECT_EQ(saver.GetCurrentPos(), 100);
}

TEST(StateStream, ManySmallBlocksMoveTheBufferOnlyAFewTimes)
{
	// A saver that grew to each block's end would move the whole buffer once per block.
	struct Case
	{
		int blocks, size;
	};
	for (const Case c : {Case{10000, 4}, Case{4000, 1000}, Case{3, 0x100000}})
	{
		CountingBuffer buffer;
		StateSaver saver(buffer);
		std::vector<u8> block(c.size, 0x5a);
		for (int i = 0; i < c.blocks; ++i)
			saver.Freeze(block.data(), c.size);
		EXPECT_EQ(saver.GetCurrentPos(), c.blocks * c.size);
		// The first case writes 40,000 bytes in 10,000 blocks and the second 4,000,000 bytes in
		// 4,000. Staying within 24 moves requires growth well ahead of the end of the current
		// block.
		EXPECT_LE(buffer.reallocations, 24) << c.blocks << " blocks of " << c.size;
		EXPECT_EQ(buffer.GetPtr()[saver.GetCurrentPos() - 1], 0x5a);
	}
}

class StateStreamMachine : public SaveStateTest
{
};

TEST_F(StateStreamMachine, AWholeMachineIsCopiedInOneAllocation)
{
	// The copy of the machine a load takes for its roll-back, and every whole-machine save.
	FillMachine(4);
	CountingBuffer buffer;
	StateSaver saver(buffer);
	saver.FreezeAll();
	// One allocation is possible only if the room is reserved before the first block and covers
	// the whole state. A section that outgrows the reservation makes this 2.
	EXPECT_EQ(buffer.reallocations, 1);
	EXPECT_GE(buffer.GetSizeInBytes(), saver.GetCurrentPos());

	// The download saves the sections and the entries block by block, with no room reserved first.
	CountingBuffer pieces;
	StateSaver download(pieces);
	download.FreezeBios();
	download.FreezeAllSections();
	download.FreezeMainMemory();
	EXPECT_LE(pieces.reallocations, 24);
}

TEST_F(StateStreamMachine, SectionsComeInTheirOrderWithTheirSizes)
{
	FillMachine(1);
	FakePluginBlocks::gsBlock.assign(10, 0xAB);
	const std::vector<u8> state = SaveAll();
	// The memory images, then the BIOS block (32 + 4 + 256).
	u32 bios = 0;
	for (const Image& image : Images())
		bios += image.size;
	// The images come first and without tags, so the offset of the BIOS tag is the sum of their
	// sizes.
	EXPECT_EQ(bios, 35840000u);
	// Each offset is the one before it plus 32 bytes of tag plus the section's body. For cpuRegs
	// that is 35840000 + 32 + 260 = 35840292, and for Cycles 32 + 4344 more, 35844668.
	const u32 cpu = bios + 32 + 260;
	const u32 cycles = cpu + 32 + 984 + 792 + 264 + 2304;
	const u32 ee = cycles + 32 + 48;
	const u32 vuMicro = ee + 32 + 144 + 8192 + 4;
	const u32 vifDma = vuMicro + 32 + 2088;
	// The VIF section varies in length: each unit adds as many bytes as it has buffered. The
	// counts are therefore taken from the filled machine and not written as constants.
	const u32 vif0Count = u32(nVif[0].buffered), vif1Count = u32(nVif[1].buffered);
	const u32 sifDma = vifDma + 32 + 4 + 112 + 4 + vif0Count + 112 + 4 + vif1Count;
	const u32 ipu = sifDma + 32 + 1120;
	const u32 ipuDma = ipu + 32 + 3434;
	const u32 gifUnitTag = ipuDma + 32 + 24;
	std::vector<std::string> tags = TagsOf(state);
	ASSERT_GE(tags.size(), 26u);
	const std::vector<std::string> expectedStart = {
		"BIOS@" + std::to_string(bios),           "cpuRegs@" + std::to_string(cpu),
		"Cycles@" + std::to_string(cycles),       "EE-Subsystems@" + std::to_string(ee),
		"vuMicroRegs@" + std::to_string(vuMicro), "VIFdma@" + std::to_string(vifDma),
		"SIFdma@" + std::to_string(sifDma),       "IPU@" + std::to_string(ipu),
		"IPUdma@" + std::to_string(ipuDma),       "Gif Unit@" + std::to_string(gifUnitTag)};
	EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + 10), expectedStart);

	// The rest by distance from the tag before it.
	auto at = [&](const std::string& name)
	{
		// This is a prefix test, and the "@" belongs to it: without it, a search for "sio" would
		// also match "sio2".
		for (const std::string& t : tags)
			if (t.rfind(name + "@", 0) == 0)
				return u32(std::stoul(t.substr(name.size() + 1)));
		ADD_FAILURE() << name << " missing";
		return 0u;
	};
	EXPECT_EQ(at("SPRdma") - at("GIFdma"), 32u + 13);
	EXPECT_EQ(at("EE-Hardware") - at("SPRdma"), 32u + 6);
	EXPECT_EQ(at("IOP-Subsystems") - at("EE-Hardware"), 32u + 1040);
	EXPECT_EQ(at("iopCounters") - at("IOP-Subsystems"), 32u + 256);
	EXPECT_EQ(at("sio") - at("iopCounters"), 32u + 328);
	EXPECT_EQ(at("hostFiles") - at("sio"), 32u + 448);
	EXPECT_EQ(at("sio2") - at("hostFiles"), 32u + 4 + 4) << "the byte count, then no open file";
	EXPECT_EQ(at("cdrom") - at("sio2"), 32u + 8628);
	EXPECT_EQ(at("cdvd") - at("cdrom"), 32u + 39348);
	EXPECT_EQ(at("deci2") - at("cdvd"), 32u + 65756);
	EXPECT_EQ(at("Plugin:GS") - at("deci2"), 32u + 264);
	EXPECT_EQ(at("Plugin:PAD") - at("Plugin:GS"), 32u + 4 + 10) << "the size word, then the block";
	// DEV9 comes last and has no data here, so its tag and its 4-byte size word end the state.
	EXPECT_EQ(at("Plugin:DEV9") + 32 + 4, state.size());
}

TEST_F(StateStreamMachine, RoundTripRestoresEveryBlock)
{
	FillMachine(2);
	FakePluginBlocks::gsBlock = {1, 2, 3, 4, 5};
	const std::vector<u8> saved = SaveAll();
	const std::vector<u8> cpuBefore(reinterpret_cast<u8*>(&cpuRegs), reinterpret_cast<u8*>(&cpuRegs) + 984);

	// Another seed overwrites the machine, so equality after the load can come only from the saved
	// bytes.
	FillMachine(3);
	FakePluginBlocks::gsBlock = {9, 9, 9, 9, 9};
	LoadOk(saved, [](StateStream& s) { s.FreezeAll(); });
	EXPECT_EQ(FakePluginBlocks::gsLoaded, (std::vector<u8>{1, 2, 3, 4, 5}));
	EXPECT_EQ(std::memcmp(&cpuRegs, cpuBefore.data(), 984), 0);

	// The machine saves again exactly what it loaded.
	FakePluginBlocks::gsBlock = FakePluginBlocks::gsLoaded;
	const std::vector<u8> again = SaveAll();
	ASSERT_EQ(again.size(), saved.size());
	size_t first = 0;
	// The search stops at the first differing byte, so a failure names an offset that can be
	// matched to a section.
	while (first < saved.size() && saved[first] == again[first])
		++first;
	EXPECT_EQ(first, saved.size()) << "first difference at " << first;
}

TEST_F(StateStreamMachine, ShiftAmountLoadsAsAByteCount)
{
	// QFSRV's compiled code indexes memory with SA: a state cannot make it reach past the 32 bytes it reads.
	FillMachine(2);
	cpuRegs.sa = 0x12345;
	const std::vector<u8> saved = SaveAll();
	FillMachine(3);
	LoadOk(saved, [](StateStream& s) { s.FreezeAll(); });
	// From 0x12345 only the low part remains, 5, which is a valid byte shift within a 16-byte
	// register.
	EXPECT_EQ(cpuRegs.sa, 5u);
}

TEST_F(StateStreamMachine, DamageIsReportedNotReadPast)
{
	FillMachine(4);
	const std::vector<u8> saved = SaveAll();
	const std::vector<std::string> tags = TagsOf(saved);
	const u32 cpu = 35840000 + 32 + 260;
	// The damage and the cuts below rely on this offset, so it is checked against the real tag
	// first.
	ASSERT_EQ(tags[1], "cpuRegs@" + std::to_string(cpu));

	// A damaged cpuRegs tag: refused before any register is touched.
	std::vector<u8> damaged = saved;
	// Flipping this bit turns the "p" of the tag into "P".
	damaged[cpu + 1] ^= 0x20;
	// The registers now differ from those in the saved state, so a load that reached them would
	// show in the comparison.
	FillMachine(5);
	const std::vector<u8> cpuBefore(reinterpret_cast<u8*>(&cpuRegs), reinterpret_cast<u8*>(&cpuRegs) + 984);
	EXPECT_NE(DiagOf(damaged).find("Savestate data corruption detected while reading tag: cpuRegs"), std::string::npos);
	EXPECT_EQ(std::memcmp(&cpuRegs, cpuBefore.data(), 984), 0);

	// Cut in the middle of a section, at the end of a tag, and inside the plug-in blocks.
	for (size_t cut : {size_t(cpu + 32 + 500), size_t(cpu + 32), saved.size() - 3, size_t(0x1000)})
	{
		std::vector<u8> shortState(saved.begin(), saved.begin() + cut);
		EXPECT_NE(DiagOf(shortState).find("Savestate is corrupt or incomplete!"), std::string::npos) << cut;
	}
}

TEST_F(StateStreamMachine, AnotherBiosOnlyWarns)
{
	FillMachine(6);
	const u32 savedCrc = BiosChecksum;
	const wxString savedDescription = BiosDescription;
	BiosChecksum = 0x1234ABCD;
	BiosDescription = L"USA     v02.00(14/06/2004)  Console";
	const std::vector<u8> saved = SaveAll();
	BiosChecksum = 0x0BADF00D;
	BiosDescription = L"Europe  v01.60(14/06/2004)  Console";
	ConsoleCapture::Clear();
	LoadOk(saved, [](StateStream& s) { s.FreezeAll(); });
	const std::vector<ConsoleCapture::ColoredLine> lines = ConsoleCapture::ColoredLines();
	std::vector<std::string> texts;
	for (const auto& l : lines)
		texts.push_back(std::string(l.text.utf8_str()));
	// The mismatch text is one console line with line breaks inside it, so three entries are
	// expected although more lines are visible on screen.
	const std::vector<std::string> expected = {
		"", "\tWarning: BIOS Version Mismatch, savestate may be unstable!",
		"\t\tCurrent BIOS:   Europe  v01.60(14/06/2004)  Console (crc=0x0badf00d)\n"
		"\t\tSavestate BIOS: USA     v02.00(14/06/2004)  Console (crc=0x1234abcd)\n\t\t"};
	ASSERT_GE(texts.size(), expected.size()) << ::testing::PrintToString(texts);
	EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3), expected);
	BiosChecksum = savedCrc;
	BiosDescription = savedDescription;
}
