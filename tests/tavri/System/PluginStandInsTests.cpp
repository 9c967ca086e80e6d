#include "ConsoleCapture.h"

#include "System/PluginStandIns.h"
#include "System/Plugins.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{
// Recorders that stand for a plug-in's exports.
std::vector<std::pair<u32, u32>> g_calls;
u64 g_fifoCounter;
std::array<u8, 2352> g_sector;
bool g_haveSector;
std::array<u8, CDVD_TOC_SIZE> g_toc;
s32 g_tocResult;
s32 g_trackResult;
s32 g_handlerResult;
int g_handlerCalls;

void TV_CALLBACK RecordGifTransfer2(const u32* data, u32 qwc)
{
	g_calls.emplace_back(data[0], qwc);
}
void TV_CALLBACK CountingReadFifo(u64* dest)
{
	// Counts from 1: the first quadword is {1, ~1}, the next {2, ~2}. The complement in the second
	// half shows up swapped or skipped halves.
	dest[0] = ++g_fifoCounter;
	dest[1] = ~g_fifoCounter;
}
void TV_CALLBACK RecordSpu2Write(u32 address, u16 value)
{
	g_calls.emplace_back(address, value);
}
s32 TV_CALLBACK RecordReadTrack(u32 lsn, s32 mode)
{
	g_calls.emplace_back(lsn, u32(mode));
	return g_trackResult;
}
u8* TV_CALLBACK SectorBuffer()
{
	return g_haveSector ? g_sector.data() : nullptr;
}
s32 TV_CALLBACK CopyToc(void* toc)
{
	std::memcpy(toc, g_toc.data(), g_toc.size());
	return g_tocResult;
}
s32 TV_CALLBACK Handler()
{
	++g_handlerCalls;
	return g_handlerResult;
}

class PluginStandInsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		g_calls.clear();
		g_fifoCounter = 0;
		// Neighbouring bytes differ, so a copy from a shifted start does not compare equal. Byte
		// 36 is 253 and byte 37 wraps round to 4.
		for (size_t i = 0; i < g_sector.size(); ++i)
			g_sector[i] = u8(i * 7 + 1);
		g_haveSector = true;
		g_toc.fill(0);
		g_tocResult = 0;
		g_trackResult = 0;
		g_handlerCalls = 0;
		// Plays the size of an earlier read. The case with unknown mode 4 expects to find this
		// 2048 again, and the failed read expects it unchanged.
		cdvdLastReadSize = 2048;
		cdvdLastReadLsn = 0;
		CDVDreadTrack = RecordReadTrack;
		CDVDgetBuffer = SectorBuffer;
		CDVDgetBuffer2 = PluginStandIns::CDVDgetBuffer2;
		CDVDgetTOC = CopyToc;
	}
	void TearDown() override
	{
		// Null means that no export is present; the test without a FIFO reader relies on finding
		// GSreadFIFO null.
		GSgifTransfer2 = nullptr;
		GSreadFIFO = nullptr;
		SPU2write = nullptr;
		CDVDreadTrack = nullptr;
		CDVDgetBuffer = nullptr;
		CDVDgetBuffer2 = nullptr;
		CDVDgetTOC = nullptr;
		usbInterruptHandler = nullptr;
		dev9InterruptHandler = nullptr;
	}
};

TEST_F(PluginStandInsTest, GifTransferForwardsToTransfer2)
{
	GSgifTransfer2 = RecordGifTransfer2;
	const u32 packet[8] = {0xCAFE0001, 2, 3, 4, 5, 6, 7, 8};
	PluginStandIns::GSgifTransfer(packet, 2);
	ASSERT_EQ(g_calls.size(), 1u);
	EXPECT_EQ(g_calls[0], std::make_pair(0xCAFE0001u, 2u));
}

TEST_F(PluginStandInsTest, ReadFifo2CallsReadFifoOncePerQuadword)
{
	GSreadFIFO = CountingReadFifo;
	u64 dest[2 * 3 + 2];
	std::fill(std::begin(dest), std::end(dest), 0xEEEEEEEEEEEEEEEEull);
	PluginStandIns::GSreadFIFO2(dest, 3);
	EXPECT_EQ(g_fifoCounter, 3u);
	for (u64 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(dest[2 * i], i + 1);
		EXPECT_EQ(dest[2 * i + 1], ~(i + 1));
	}
	EXPECT_EQ(dest[6], 0xEEEEEEEEEEEEEEEEull) << "nothing beyond the quadwords asked for";
}

TEST_F(PluginStandInsTest, ReadFifo2WithoutAnyReaderZeroFillsAndWarnsOnce)
{
	ConsoleCapture console;
	u64 dest[2 * 2 + 1];
	std::fill(std::begin(dest), std::end(dest), 0xEEEEEEEEEEEEEEEEull);
	PluginStandIns::GSreadFIFO2(dest, 2);
	PluginStandIns::GSreadFIFO2(dest, 2);
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(dest[i], 0u);
	EXPECT_EQ(dest[4], 0xEEEEEEEEEEEEEEEEull);
	int warnings = 0;
	for (const std::string& line : console.Lines())
		warnings += line.find("GSreadFIFO") != std::string::npos;
	EXPECT_EQ(warnings, 1) << "the warning is given once per process";
}

TEST_F(PluginStandInsTest, Spu2ResetWritesBothCoresAttributeRegisters)
{
	SPU2write = RecordSpu2Write;
	PluginStandIns::SPU2reset();
	const std::vector<std::pair<u32, u32>> expected = {{0x1F90019A, 0x8000}, {0x1F90059A, 0x8000}};
	EXPECT_EQ(g_calls, expected);
}

TEST_F(PluginStandInsTest, TitleIsGs)
{
	char title[128];
	std::memset(title, 'x', sizeof(title));
	PluginStandIns::GSgetTitleInfo2(title, sizeof(title));
	EXPECT_STREQ(title, "GS");
	EXPECT_EQ(title[3], 'x');
}

TEST_F(PluginStandInsTest, FreezeReportsNoBlock)
{
	freezeData fd{1234, nullptr};
	EXPECT_EQ(PluginStandIns::FreezeNothing(FreezeMode_Size, &fd), 0);
	EXPECT_EQ(fd.size, 0);
	int8_t block[4] = {1, 2, 3, 4};
	freezeData save{4, block};
	EXPECT_EQ(PluginStandIns::FreezeNothing(FreezeMode_Save, &save), 0);
	EXPECT_EQ(block[0], 1);
}

struct ReadSectorCase
{
	s32 mode;
	s32 expectedSize;
};

class CdvdReadSectorStandIn : public PluginStandInsTest, public testing::WithParamInterface<ReadSectorCase>
{
};

TEST_P(CdvdReadSectorStandIn, ReadsTrackThenCopiesTheModesSectorSize)
{
	const ReadSectorCase c = GetParam();
	// Larger than the biggest sector size, 2352, so the byte after the copy exists in each case.
	std::array<u8, 2400> dest;
	dest.fill(0xEE);
	EXPECT_EQ(PluginStandIns::CDVDreadSector(dest.data(), 1234, c.mode), 0);
	ASSERT_EQ(g_calls.size(), 1u);
	EXPECT_EQ(g_calls[0], std::make_pair(1234u, u32(c.mode)));
	EXPECT_EQ(cdvdLastReadLsn, 1234u);
	EXPECT_EQ(cdvdLastReadSize, c.expectedSize);
	EXPECT_EQ(std::memcmp(dest.data(), g_sector.data(), size_t(c.expectedSize)), 0);
	EXPECT_EQ(dest[size_t(c.expectedSize)], 0xEE) << "no byte beyond the sector size";
}

INSTANTIATE_TEST_SUITE_P(Modes, CdvdReadSectorStandIn,
						 testing::Values(ReadSectorCase{0, 2352}, ReadSectorCase{1, 2340}, ReadSectorCase{2, 2328},
										 ReadSectorCase{3, 2048},
										 // an unknown mode keeps the size of the read before it
										 ReadSectorCase{4, 2048}));

TEST_F(PluginStandInsTest, ReadSectorFailsWhenTheTrackReadFails)
{
	g_trackResult = -5;
	u8 dest[16] = {};
	EXPECT_EQ(PluginStandIns::CDVDreadSector(dest, 7, 1), -1);
	EXPECT_EQ(cdvdLastReadSize, 2048) << "a failed read records nothing";
}

TEST_F(PluginStandInsTest, GetBuffer2WithoutDataIsMinusTwo)
{
	g_haveSector = false;
	u8 dest[16] = {0xEE};
	EXPECT_EQ(PluginStandIns::CDVDgetBuffer2(dest), -2);
	EXPECT_EQ(dest[0], 0xEE);
}

struct DualInfoCase
{
	u8 flags;
	s32 expectedType;
	u32 expectedStart;
};

class CdvdDualInfoStandIn : public PluginStandInsTest, public testing::WithParamInterface<DualInfoCase>
{
};

TEST_P(CdvdDualInfoStandIn, ReadsLayerLayoutFromToc)
{
	const DualInfoCase c = GetParam();
	g_toc[14] = c.flags;
	// parallel track path start at 21-23, opposite track path start at 25-27
	g_toc[21] = 0x12;
	// The start is three bytes, highest first: 0x12, 0x34, 0x56 give 0x123456, and less 0x2FFFF
	// that is 0xF3457. With flags 0x70 bytes 25 to 27 count instead: 0x234567 gives 0x204568.
	g_toc[22] = 0x34;
	g_toc[23] = 0x56;
	g_toc[25] = 0x23;
	g_toc[26] = 0x45;
	g_toc[27] = 0x67;
	s32 type = -1;
	u32 start = 0;
	EXPECT_EQ(PluginStandIns::CDVDgetDualInfo(&type, &start), 1);
	EXPECT_EQ(type, c.expectedType);
	EXPECT_EQ(start, c.expectedStart);
}

INSTANTIATE_TEST_SUITE_P(TocFlags, CdvdDualInfoStandIn,
						 testing::Values(DualInfoCase{0x11, 0, 0x123456 - 0x2FFFF},
										 DualInfoCase{0x20, 1, 0x123456 - 0x2FFFF},
										 DualInfoCase{0x70, 2, 0x234567 - 0x2FFFF}));

TEST_F(PluginStandInsTest, DualInfoWithoutTocAnswersZero)
{
	g_tocResult = -1;
	s32 type = -7;
	u32 start = 9;
	EXPECT_EQ(PluginStandIns::CDVDgetDualInfo(&type, &start), 0);
	EXPECT_EQ(type, -7);
	EXPECT_EQ(start, 9u);
}

struct HandlerCase
{
	bool installed;
	s32 result;
	bool raised;
};

class InterruptHandlerResult : public PluginStandInsTest, public testing::WithParamInterface<HandlerCase>
{
};

TEST_P(InterruptHandlerResult, DecidesWhetherTheInterruptIsRaised)
{
	const HandlerCase c = GetParam();
	g_handlerResult = c.result;
	// One function serves both pointers, so a case with handlers installed counts two calls.
	usbInterruptHandler = c.installed ? Handler : nullptr;
	dev9InterruptHandler = c.installed ? Handler : nullptr;
	EXPECT_EQ(usbInterruptAccepted(), c.raised);
	EXPECT_EQ(dev9InterruptAccepted(), c.raised);
	EXPECT_EQ(g_handlerCalls, c.installed ? 2 : 0);
}

// Of the results tried, 1 raises the interrupt while 0 and 2 do not. With no handler installed it
// is raised as well.
INSTANTIATE_TEST_SUITE_P(Results, InterruptHandlerResult,
						 testing::Values(HandlerCase{true, 0, false}, HandlerCase{true, 1, true},
										 HandlerCase{true, 2, false}, HandlerCase{false, 0, true}));

TEST(PluginTable, RowsInTableOrder)
{
	const char* names[] = {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"};
	// The bits do not follow the row number: USB is row 4 with 0x20, DEV9 is row 6 with 0x10. A
	// type's bit has to be read from its row, not shifted from its id.
	const u32 bits[] = {0x01, 0x02, 0x04, 0x08, 0x20, 0x40, 0x10};
	const s32 versions[] = {6, 2, 5, 5, 3, 2, 3};
	for (int id = 0; id < PluginId_Count; ++id)
	{
		EXPECT_STREQ(PluginTable[id].shortname, names[id]);
		EXPECT_EQ(PluginTable[id].id, id);
		EXPECT_EQ(PluginTable[id].typebit, bits[id]);
		EXPECT_EQ(PluginTable[id].version, versions[id]);
	}
	// The row after the last type has a null name. Mcd has id 8, beyond these rows, and is looked
	// up through PluginInfoOf.
	EXPECT_EQ(PluginTable[PluginId_Count].shortname, nullptr);
	EXPECT_STREQ(PluginInfoOf(PluginId_Mcd).shortname, "Mcd");
	EXPECT_EQ(PluginInfoOf(PluginId_Mcd).id, 8);
}

TEST(PluginInterface, VersionWordFields)
{
	// From the top byte down: further 3, API 6, revision 1, build 2. The packing macro takes them
	// in another order: API, revision, build, further.
	const u32 word = 0x03060102;
	EXPECT_EQ(PLUGIN_VERSION_REVISION(word), 1u);
	EXPECT_EQ(PLUGIN_VERSION_BUILD(word), 2u);
	EXPECT_EQ(PLUGIN_VERSION_FURTHER(word), 3u);
	EXPECT_EQ(PLUGIN_VERSION_API(word), 6u);
	EXPECT_EQ(PLUGIN_VERSION_WORD(6, 1, 2, 3), word);
}
} // namespace
