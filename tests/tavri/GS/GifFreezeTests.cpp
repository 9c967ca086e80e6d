/*
 * Checks save states of the GIF unit and the GS registers by freezing them into a memory buffer
 * and loading them back. A StateBufferStream built empty saves, one built from bytes loads, and
 * the same Freeze call serves both directions. BuildState leaves the unit in mid-transfer, so the
 * tests cover buffered data and parse positions as well as plain registers. Where a test calls
 * SetUp between save and load, it does so to keep old values from passing as restored ones.
 */
#include "ConsoleCapture.h"
#include "GsTestSupport.h"
#include "StateBufferStream.h"
#include "Utilities/VirtualMemory.h"

namespace
{
using GifFreezeTest = GifTest;

// Path 3 holds a queued packet and half of the next one; path 1 a complete packet not yet arbitrated.
void BuildState()
{
	GifStream first;
	first.Tag(1, true, GIF_FLG_IMAGE, 0, 0).Qword(1, 1);
	GifStream second;
	// The tag announces three A+D words but only two follow, so path 3 stops 48 bytes into a
	// packet that needs 64.
	second.AdTag(3, true).Ad(0x50, 0x11).Ad(0x52, 0x22);
	gifUnit.TransferPacketData(GIF_TRANS_DMA, first.Data(), first.Qwc() * 16);
	gifUnit.TransferPacketData(GIF_TRANS_DMA, second.Data(), second.Qwc() * 16);
	// PSE also makes the unit refuse DMA, so it may be set only after both path-3 transfers.
	gifUnit.stat.PSE = 1; // keep path 1 waiting
	GifStream kick;
	kick.Tag(1, true, GIF_FLG_PACKED, 1, 0x1).Qword(9, 9);
	// Appending directly bypasses the arbiter, which leaves the packet in the buffer.
	gifUnit.paths[GIF_PATH_1].AppendData(kick.Data(), 32, true);
	gifUnit.signal = {0x12, 0x34, false};
	gifUnit.lastTransferType = GIF_TRANS_DMA;
}

std::vector<u8> Save()
{
	StateBufferStream saver;
	gifUnit.Freeze(saver.stream());
	return saver.data();
}

// Offset of path n's record in the "Gif Unit" section (after the tag, mode byte, GIF_STAT, signal, last type).
size_t RecordOffset(const std::vector<u8>& state, u32 path)
{
	// The fixed part is 53 bytes. Four bytes precede each path record and curSize buffer bytes
	// follow it, so finding a later path means reading the sizes of the earlier ones.
	size_t at = 32 + 1 + 4 + 12 + 4;
	for (u32 i = 0; i < path; ++i)
	{
		GifPathRecord r;
		// Copied out because a record can start at an unaligned offset.
		std::memcpy(&r, state.data() + at + 4, sizeof(r));
		at += 4 + sizeof(r) + r.curSize;
	}
	return at + 4;
}
} // namespace

TEST_F(GifFreezeTest, APathStateRoundTrips)
{
	BuildState();
	const std::vector<u8> state = Save();
	EXPECT_EQ(MachineRecorder::syncWaits, 1) << "the worker drains first";
	// A reference into the global unit, so after the load it shows the restored path. The expected
	// values are copied out first, and only after Save, because saving itself moves the buffer
	// contents.
	GifPath& p3 = gifUnit.paths[GIF_PATH_3];
	const u32 statWord = gifUnit.stat._u32;
	const u32 size3 = p3.curSize, offset3 = p3.curOffset, packetSize3 = p3.packet.size;
	const GifTagCursor tag3 = p3.tag;
	std::vector<u8> bytes3(p3.buffer, p3.buffer + p3.curSize);

	SetUp();
	StateBufferStream loader(state);
	gifUnit.Freeze(loader.stream());
	// The load must consume exactly the bytes the save wrote; a field handled in only one
	// direction would shift the position.
	EXPECT_EQ(loader.position(), state.size());
	EXPECT_EQ(gifUnit.stat._u32, statWord);
	EXPECT_EQ(gifUnit.signal.data, 0x12u);
	EXPECT_EQ(gifUnit.lastTransferType, static_cast<u32>(GIF_TRANS_DMA));
	EXPECT_EQ(p3.curSize, size3);
	EXPECT_EQ(p3.curOffset, offset3);
	EXPECT_EQ(p3.packet.size, packetSize3);
	EXPECT_EQ(std::memcmp(&p3.tag, &tag3, sizeof(tag3)), 0);
	EXPECT_EQ(std::vector<u8>(p3.buffer, p3.buffer + p3.curSize), bytes3);
	EXPECT_EQ(p3.readAmount.load(), 0) << "nothing is owed to a worker of the old session";

	// The machine goes on where it stopped: the half packet completes, path 1's packet follows.
	MachineRecorder::Clear();
	GifStream last;
	last.Ad(0x53, 0);
	gifUnit.stat.PSE = 0;
	gifUnit.paths[GIF_PATH_3].AppendData(last.Data(), 16, true);
	gifUnit.Execute();
	// Path 3 comes first although path 1 has priority, because the restored GIF_STAT still gives
	// it the bus in mid-packet.
	ASSERT_EQ(MachineRecorder::Packets().size(), 2u);
	EXPECT_EQ(MachineRecorder::Packets()[0].data2, static_cast<u32>(GIF_PATH_3));
	// The 48 restored bytes plus the 16 appended here.
	EXPECT_EQ(MachineRecorder::Packets()[0].data1, 64u);
	EXPECT_EQ(MachineRecorder::Packets()[1].data2, static_cast<u32>(GIF_PATH_1));
}

// The saved path starts at offset 0: a save realigns the buffer.
TEST_F(GifFreezeTest, SavingRealignsTheBuffer)
{
	BuildState();
	Save();
	const GifPath& p3 = gifUnit.paths[GIF_PATH_3];
	EXPECT_EQ(p3.packet.offset, 0u);
	EXPECT_EQ(p3.curSize, 48u) << "the queued first packet is gone from the buffer";
}

TEST_F(GifFreezeTest, DamagedPathRecordsAreRefused)
{
	BuildState();
	const std::vector<u8> good = Save();
	struct Case
	{
		const char* name;
		// Counted from 0, while the messages count from 1: path 2 here is "GIF path 3" in the
		// text.
		u32 path;
		void (*damage)(GifPathRecord&);
		const char* text;
	} cases[] = {
		{"size past the buffer", 2, [](GifPathRecord& r) { r.curSize = GifPathBufferSize + 16; },
		 "GIF path 3: current size"},
		{"offset past the size", 2, [](GifPathRecord& r) { r.curOffset = r.curSize + 16; },
		 "GIF path 3: current offset"},
		{"packet not ending at the offset", 2, [](GifPathRecord& r) { r.packet.size += 16; },
		 "GIF path 3: packet offset"},
		{"index", 1, [](GifPathRecord& r) { r.index = 7; }, "GIF path 2: the state holds path index 7"},
		{"state", 0, [](GifPathRecord& r) { r.state = 9; }, "GIF path 1: state 9"},
		{"register count", 2, [](GifPathRecord& r) { r.tag.regCount = 17; }, "GIF path 3: tag counts"},
		{"buffer limit", 0, [](GifPathRecord& r) { r.bufferLimit = 0x100; }, "GIF path 1: buffer size"},
	};
	for (const Case& c : cases)
	{
		// A fresh copy for each case, so that just one record is damaged at a time.
		std::vector<u8> state = good;
		const size_t at = RecordOffset(state, c.path);
		GifPathRecord r;
		std::memcpy(&r, state.data() + at, sizeof(r));
		c.damage(r);
		std::memcpy(state.data() + at, &r, sizeof(r));
		StateBufferStream loader(state);
		try
		{
			gifUnit.Freeze(loader.stream());
			// Reached only when the load does not throw.
			ADD_FAILURE() << c.name << ": accepted";
		}
		catch (const Exception::SaveStateLoadError& e)
		{
			// Only the start of the message is compared, so its remaining details may change
			// freely.
			EXPECT_TRUE(e.DiagMsg().StartsWith(c.text)) << c.name << ": " << e.DiagMsg().utf8_string();
		}
	}
}

TEST_F(GifFreezeTest, AModeSwitchIsReportedAndTheLoadGoesOn)
{
	BuildState();
	const std::vector<u8> state = Save();
	// The state was saved before these settings changed, so its mode byte no longer matches the
	// running mode.
	EmuConfig.Speedhacks.vuThread = true;
	EmuConfig.Cpu.Recompiler.EnableVU1 = true; // the worker runs only with the microVU VU1 engine chosen
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	ConsoleCapture capture;
	const bool saved = DevelLogEnabled;
	DevelLogEnabled = true;
	StateBufferStream loader(state);
	gifUnit.Freeze(loader.stream());
	// Put back before the checks, so the global is restored whatever they find.
	DevelLogEnabled = saved;
	EXPECT_EQ(ConsoleCapture::Lines(),
			  std::vector<std::string>{"gifUnit: MTVU Mode has switched between save/load state"});
	EXPECT_EQ(gifUnit.paths[GIF_PATH_3].curSize, 48u);
}

TEST_F(GifFreezeTest, TheGsBlockAndRegionTravelTogether)
{
	gsReg32(0x80) = 0xCAFE;
	gsRegionPal = 1;
	StateBufferStream saver;
	gsFreeze(saver.stream());
	// The register block plus four bytes for the region.
	ASSERT_EQ(saver.data().size(), GsPrivRegsSize + 4u);
	SetUp();
	StateBufferStream loader(saver.data());
	gsFreeze(loader.stream());
	EXPECT_EQ(gsReg32(0x80), 0xCAFEu);
	EXPECT_EQ(gsRegionPal, 1u);
}
