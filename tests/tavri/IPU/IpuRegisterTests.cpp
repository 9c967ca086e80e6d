/*
 * Checks the IPU at its edges: the input and output FIFOs, the bit window, the register rules and
 * the start and end of commands. Bytes go into the input FIFO, move to the window when bits are
 * asked for, and are used up by the commands, whose results appear in the registers, tables or
 * output. All of this is global state, so tests that loop over cases reset it before each one.
 * IpuMachineRecorder notes the interrupts and scheduled restarts, while IpuDriver feeds input and
 * runs a command to its end.
 */
#include <gtest/gtest.h>

#include "Config.h"
#include "ConsoleCapture.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "Hw/EeHwRegs.h"
#include "IpuTestSupport.h"

namespace
{
// Entries whose bytes count up from `first`, so any byte names its place in the stream.
std::vector<u8> CountingEntries(u32 entries, u8 first = 0)
{
	// An entry is 16 bytes and entry k starts with first + 16 * k. The values wrap at 256, so from
	// 0xF0 the second entry starts with 00.
	std::vector<u8> bytes(16 * entries);
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = static_cast<u8>(first + i);
	return bytes;
}

using IpuFifoTest = IpuTest;
using IpuWindowTest = IpuTest;
using IpuRegisterTest = IpuTest;
using IpuCommandTest = IpuTest;
} // namespace

// ---------------------------------------------------------------------------------------------
// FIFOs
// ---------------------------------------------------------------------------------------------

TEST_F(IpuFifoTest, InputTakesOnlyWhatFitsAndWrapsItsPositions)
{
	const auto data = CountingEntries(10);
	EXPECT_EQ(ipuInFifoWrite(5, data.data()), 5u);
	// Five entries are 80 bytes, so this goes on where the first write stopped; only three places
	// are left.
	EXPECT_EQ(ipuInFifoWrite(5, data.data() + 80), 3u);
	EXPECT_EQ(ipuWindow.IFC, 8u);
	EXPECT_EQ(ipuInFifoWrite(1, data.data()), 0u) << "a full FIFO takes nothing";
	// Eight entries of four words bring the position back to 0, the same as in an empty FIFO, so
	// only IFC tells full from empty.
	EXPECT_EQ(ipuFifo.in.writepos, 0u) << "positions count words modulo 32";

	u8 entry[16];
	for (int i = 0; i < 8; ++i)
	{
		ASSERT_EQ(ipuInFifoRead(entry), 1u);
		EXPECT_EQ(entry[0], static_cast<u8>(16 * i));
	}
	// An empty FIFO reports 0 entries and its count stays at 0 instead of wrapping.
	EXPECT_EQ(ipuInFifoRead(entry), 0u);
	EXPECT_EQ(ipuWindow.IFC, 0u);
}

TEST_F(IpuFifoTest, DecoderRestartsTheParkedChannelBelowThreeEntries)
{
	const auto data = CountingEntries(4);
	u8 entry[16];
	struct Case
	{
		// Entries held before the read. The limit is tested before one is taken: 3 leaves 2
		// behind, yet causes no restart.
		u32 held;
		bool waiting;
		bool restarts;
	} cases[] = {{0, true, true}, {2, true, true}, {3, true, false}, {4, true, false}, {1, false, false}};
	for (const Case& c : cases)
	{
		ipuHardReset();
		IpuMachineRecorder::scheduled.clear();
		IpuMachineRecorder::waiting = c.waiting;
		ipuInFifoWrite(c.held, data.data());
		ipuInFifoRead(entry);
		// A restart shows as exactly one event, 32 cycles ahead. With nothing held, the read fails
		// but still asks for more input.
		EXPECT_EQ(IpuMachineRecorder::scheduled, c.restarts ? std::vector<s32>{32} : std::vector<s32>{})
			<< "held " << c.held << " waiting " << c.waiting;
	}
}

TEST_F(IpuFifoTest, OutputCountsInControlAndAReadOfAnEmptyFifoTakesNothing)
{
	const auto data = CountingEntries(9);
	EXPECT_EQ(ipuOutFifoWrite(data.data(), 9), 8u);
	EXPECT_EQ(ipuRegs().ctrl.OFC, 8u);
	EXPECT_EQ(ipuOutFifoWrite(data.data(), 1), 0u);

	std::vector<u8> out(16 * 8);
	ipuOutFifoRead(7, out.data());
	EXPECT_EQ(ipuRegs().ctrl.OFC, 1u);
	// The seventh entry starts with 6 * 16 = 96; the eighth, read below, with 112. The ninth was
	// refused by the full FIFO.
	EXPECT_EQ(out[16 * 6], 96);
	u8 one[16];
	ipuOutFifoReadOne(one);
	EXPECT_EQ(one[0], 112);
	// A pattern that is not in the data, so that a write by the empty read would show.
	std::memset(one, 0xAB, sizeof(one));
	ipuOutFifoReadOne(one);
	EXPECT_EQ(one[0], 0xAB) << "the destination is left as it was";
	EXPECT_EQ(ipuRegs().ctrl.OFC, 0u);
}

// ---------------------------------------------------------------------------------------------
// Bit window
// ---------------------------------------------------------------------------------------------

TEST_F(IpuWindowTest, PeeksReadAcrossBytesAndEntries)
{
	const auto data = CountingEntries(2, 0xF0); // F0 F1 ... FF 00 01 ...
	ipuInFifoWrite(2, data.data());
	// The readiness check is what loads entries from the FIFO into the window, so it has to come
	// before the first peek.
	ASSERT_TRUE(ipuBitsReady(32));
	EXPECT_EQ(ipuBitsPeek(8), 0xF0u);
	ipuBitsSkip(4);
	EXPECT_EQ(ipuBitsPeek(16), 0x0F1Fu);
	ipuBitsSkip(120); // BP 124: the peek spans W0 and W1
	// The last four bits of the first entry are F, and the next byte is 00.
	EXPECT_EQ(ipuBitsPeek(12), 0xF00u);
	EXPECT_EQ(ipuBitsGet(8), 0xF0u);
	EXPECT_EQ(ipuWindow.FP, 1u) << "W1 became W0";
	// 124 + 8 passes the end of the first entry, and 132 - 128 leaves 4.
	EXPECT_EQ(ipuWindow.BP, 4u);
	EXPECT_EQ(ipuBitsPeek(32), 0x00102030u);
}

TEST_F(IpuWindowTest, ReadinessCountsValidBitsOfOneEntry)
{
	const auto data = CountingEntries(1);
	ipuInFifoWrite(1, data.data());
	EXPECT_TRUE(ipuBitsReady(64));
	EXPECT_EQ(ipuWindow.FP, 1u);
	ipuBitsSkip(100);
	// 100 of the entry's 128 bits are gone, so 28 are ready and a request for one more must fail.
	EXPECT_TRUE(ipuBitsReady(28));
	EXPECT_FALSE(ipuBitsReady(29));
	ipuBitsSkip(28);
	EXPECT_EQ(ipuWindow.FP, 0u) << "with one entry, passing its end only empties the window";
	EXPECT_FALSE(ipuBitsReady(1));
}

TEST_F(IpuWindowTest, SkippingPastUnloadedBitsConsumesAnEntry)
{
	const auto data = CountingEntries(2);
	ipuInFifoWrite(2, data.data());
	ASSERT_EQ(ipuWindow.FP, 0u);
	// 128 bits use up a whole entry and the other two move into the next, although the window had
	// loaded nothing yet.
	ipuBitsSkip(130);
	EXPECT_EQ(ipuWindow.IFC, 1u) << "one entry was taken and discarded";
	EXPECT_EQ(ipuWindow.BP, 2u);
	ASSERT_TRUE(ipuBitsReady(8));
	EXPECT_EQ(ipuBitsPeek(8), (0x10u << 2) & 0xFF) << "reading goes on in the following entry";
}

TEST_F(IpuWindowTest, ClearWithABitOffsetStartsReadingAtThatBit)
{
	const auto data = CountingEntries(3, 0x80);
	ipuInFifoWrite(3, data.data());
	// Moves entries into the window, so that the clear has both the FIFO and the window to empty.
	ipuBitsReady(32);
	ipuWrite32(0x00, IpuCommand(0, 3));
	EXPECT_EQ(ipuWindow.IFC, 0u);
	EXPECT_EQ(ipuWindow.FP, 0u);
	EXPECT_EQ(ipuWindow.BP, 3u);
	EXPECT_EQ(IpuMachineRecorder::interrupts, 1);

	ipuInFifoWrite(1, data.data());
	ASSERT_TRUE(ipuBitsReady(8));
	// Three bits into 80 81, the remaining five zeros of the first byte and the top three bits of
	// the second give 0x04.
	EXPECT_EQ(ipuBitsPeek(8), ((0x80u << 3) | (0x81u >> 5)) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------------------------

TEST_F(IpuRegisterTest, ControlWritesKeepTheReadOnlyFields)
{
	// Bit 31 and the low half are read-only. The write below has none of them cleared, and the
	// result must be 0x87F0ABCD.
	ipuRegs().ctrl._u32 = 0x8000ABCD;
	ipuWrite32(0x10, 0xFFFFFFFF & ~0x40030000u); // everything but RST, IDP 0
	EXPECT_EQ(ipuRegs().ctrl._u32, (0x47F30000u & ~0x40030000u) | 0x8000ABCDu);
	// The registers are words of the EE hardware image (0x10002000-0x1000203F), saved with it.
	EXPECT_EQ(eeHw32(0x10002010), ipuRegs().ctrl._u32);
	ipuWrite64(0x30, 0x8000000112345678ull);
	EXPECT_EQ(eeHw32(0x10002030), 0x12345678u);
	EXPECT_EQ(eeHw32(0x10002034), 0x80000001u);
}

TEST_F(IpuRegisterTest, IntraDcPrecisionThreeBecomesNineBits)
{
	ConsoleCapture capture;
	// Precision 3 does not exist for the IPU; it is stored as 1 and a console line reports the
	// change.
	ipuWrite32(0x10, 3u << 16);
	EXPECT_EQ(ipuRegs().ctrl.IDP, 1u);
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"IPU Invalid Intra DC Precision, switching to 9 bits"});
}

TEST_F(IpuRegisterTest, ResetBitRunsTheSoftReset)
{
	const auto data = CountingEntries(2);
	ipuInFifoWrite(2, data.data());
	ipuOutFifoWrite(data.data(), 2);
	ipuLastCbp = 0x3f;
	ipuRegs().cmdData = 0x1234;
	ipuRegs().topBusy = IpuBusyBit;
	ipuWrite32(0x10, 1u << 30);
	// The whole register is zero, the output count and the reset bit itself included.
	EXPECT_EQ(ipuRegs().ctrl._u32, 0u);
	EXPECT_EQ(ipuWindow.IFC, 0u);
	EXPECT_EQ(ipuLastCbp, 0u);
	EXPECT_EQ(ipuCommand.current, IpuIdleCommand);
	EXPECT_EQ(ipuRegs().cmdData, 0x1234u) << "DATA is left as it is";
	EXPECT_EQ(ipuRegs().topBusy, IpuBusyBit) << "so is IPU_TOP's busy bit";
}

TEST_F(IpuRegisterTest, SixtyFourBitAccessesBypassTheControlRules)
{
	// Through the 32-bit path this value would reset the IPU and have its precision corrected.
	ipuWrite64(0x10, (u64(0x1234) << 32) | 0x40030000u); // RST and IDP 3
	EXPECT_EQ(ipuRegs().ctrl._u32, 0x40030000u) << "stored as it is, no reset";
	EXPECT_EQ(ipuRegs().ctrlHigh, 0x1234u);

	const auto data = CountingEntries(3);
	ipuInFifoWrite(3, data.data());
	ipuLastCbp = 0x15;
	// The mask covers the input count in bits 0 to 3 and the coded block pattern from bit 8. Both
	// are filled in only by a 32-bit read.
	EXPECT_EQ(ipuRead64(0x10) & 0x3F0F, 0u) << "64-bit reads rebuild nothing";
	EXPECT_EQ(ipuRead32(0x10) & 0x3F0F, 0x1503u);
	ipuInFifoWrite(1, data.data());
	EXPECT_EQ(ipuRead64(0x10) & 0x3F0F, 0x1503u) << "the 64-bit read shows the last 32-bit rebuild";
}

TEST_F(IpuRegisterTest, BitPointerReadShowsTheWindow)
{
	const auto data = CountingEntries(4);
	ipuInFifoWrite(4, data.data());
	ipuBitsReady(32);
	ipuBitsSkip(37);
	// The window took two of the four entries, so fill 2, input count 2 and bit position 37 make
	// 0x00020225.
	EXPECT_EQ(ipuRead32(0x20), (2u << 16) | (2u << 8) | 37u);
}

TEST_F(IpuRegisterTest, ReadingWhileBusyAdvancesTheCommandFirst)
{
	// FDEC with nothing to read stays busy; once data is there a register read completes it.
	ipuWrite32(0x00, IpuCommand(4));
	ASSERT_TRUE(ipuRegs().ctrl.BUSY);
	const auto data = CountingEntries(1, 0x40);
	ipuInFifoWrite(1, data.data());
	// The read advances FDEC first, which loads the one entry into the window: fill 1, nothing
	// left in the FIFO, and bit position 0 because FDEC only peeks.
	EXPECT_EQ(ipuRead32(0x20), (1u << 16) | 0u);
	EXPECT_FALSE(ipuRegs().ctrl.BUSY);
	EXPECT_EQ(ipuRegs().cmdData, 0x40414243u);
	EXPECT_EQ(ipuRead32(0x30), 0x40414243u);
	EXPECT_EQ(IpuMachineRecorder::interrupts, 1);
}

// ---------------------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------------------

TEST_F(IpuCommandTest, EveryCodeSetsItsBusyBitsAndCompletes)
{
	const auto zeros = std::vector<u8>(16 * 8, 0);
	struct Case
	{
		u32 code;
		// State right after the write with no input there; codes 0 and 9 need none and have
		// finished by then.
		bool ctrlBusyWhileWaiting;
		bool cmdBusy;
		bool topBusy;
	} cases[] = {
		{0, false, false, false}, {1, true, false, true},   {2, true, false, true},  {3, true, true, true},
		{4, true, true, true},    {5, true, false, false},  {6, true, false, false}, {7, true, false, false},
		{8, true, false, false},  {9, false, false, false},
	};
	for (const Case& c : cases)
	{
		// Called again for each case, so that the interrupt count below belongs to one command
		// alone.
		SetUp();
		// Codes 7 and 8 take a macroblock count in the low bits, so they are given one macroblock
		// to work on.
		ipuWrite32(0x00, IpuCommand(c.code, c.code == 7 || c.code == 8 ? 1 : 0));
		EXPECT_EQ(bool(ipuRegs().ctrl.BUSY), c.ctrlBusyWhileWaiting) << "code " << c.code;
		EXPECT_EQ(bool(ipuRegs().cmdBusy & IpuBusyBit), c.cmdBusy) << "code " << c.code;
		EXPECT_EQ(bool(ipuRegs().topBusy & IpuBusyBit), c.topBusy) << "code " << c.code;
		IpuDriver driver(zeros);
		driver.SetChunk(8, 8);
		EXPECT_TRUE(driver.Finish()) << "code " << c.code;
		EXPECT_EQ(IpuMachineRecorder::interrupts, 1) << "code " << c.code;
		EXPECT_EQ(ipuRegs().cmdBusy & IpuBusyBit, 0u);
		EXPECT_EQ(ipuRegs().topBusy & IpuBusyBit, 0u);
	}
}

TEST_F(IpuCommandTest, CodesWithoutACommandDoNothing)
{
	for (u32 code = 10; code < 16; ++code)
	{
		SetUp();
		// If such a code were taken for a command with a bit skip, 0x3f would move BP by 63.
		ipuWrite32(0x00, IpuCommand(code, 0x3f));
		EXPECT_FALSE(ipuRegs().ctrl.BUSY);
		EXPECT_EQ(IpuMachineRecorder::interrupts, 0);
		EXPECT_EQ(ipuWindow.BP, 0u);
		ipuProcessCommand(); // must not fail either
	}
}

TEST_F(IpuCommandTest, SetThresholdsCompletesInsideTheWrite)
{
	ipuWrite32(0x00, IpuCommand(9, 0x00400020));
	// The low half of the word is the first threshold and the high half the second.
	EXPECT_EQ(ipuTh0, 0x20);
	EXPECT_EQ(ipuTh1, 0x40);
	EXPECT_EQ(IpuMachineRecorder::interrupts, 1);
	EXPECT_EQ(ipuCommand.current, IpuCommand(9, 0x00400020)) << "the word stays behind";
}

TEST_F(IpuCommandTest, SetIqSkipsItsBitsFirstAndLoadsEitherMatrix)
{
	auto stream = CountingEntries(5);
	for (u32 iqm = 0; iqm < 2; ++iqm)
	{
		SetUp();
		IpuDriver driver(stream);
		driver.SetChunk(1, 8);
		// The 8 in the low bits skips one byte, so the matrix is bytes 1 to 64 of the stream and
		// needs a fifth entry. Bit 27 selects the non-intra matrix.
		ASSERT_TRUE(driver.Run(IpuCommand(5, (iqm << 27) | 8)));
		const u8* matrix = iqm ? ipuDecoder.nonIntraMatrix : ipuDecoder.intraMatrix;
		for (int i = 0; i < 64; ++i)
			ASSERT_EQ(matrix[i], stream[i + 1]) << "byte " << i;
	}
}

TEST_F(IpuCommandTest, SetVqLoadsTheColourTableFromTheCurrentPosition)
{
	auto stream = CountingEntries(3, 1);
	IpuDriver driver(stream);
	ASSERT_TRUE(driver.Run(IpuCommand(6)));
	EXPECT_EQ(std::memcmp(ipuVqClut, stream.data(), 32), 0);
}

TEST_F(IpuCommandTest, DecodeResultsAndErrorFlag)
{
	struct Case
	{
		const char* name;
		u32 command;
		u32 pct;
		bool mpeg1;
		const char* bits;
		// For address increments the upper half is the code length and the lower half the value:
		// 0x000B0021 is 11 bits and increment 33. Stuffing reads as 34 and an escape as 35.
		u32 data;
		bool ecd;
	} cases[] = {
		{"address increment 1", IpuCommand(3, 0 << 26), 1, false, "1", 0x00010001, false},
		{"address increment 33", IpuCommand(3, 0 << 26), 1, false, "0000 0011 000", 0x000B0021, false},
		{"escape", IpuCommand(3, 0 << 26), 1, false, "0000 0001 000", 0x000B0023, false},
		{"stuffing in MPEG-1", IpuCommand(3, 0 << 26), 1, true, "0000 0001 111", 0x000B0022, false},
		{"stuffing in MPEG-2", IpuCommand(3, 0 << 26), 1, false, "0000 0001 111", 0, true},
		{"no address code", IpuCommand(3, 0 << 26), 1, false, "0000 0000 0000", 0, true},
		{"I intra quant", IpuCommand(3, 1 << 26), 1, false, "01", 0x11, false},
		{"P MC coded", IpuCommand(3, 1 << 26), 2, false, "1", 0x8A, false},
		{"B intra", IpuCommand(3, 1 << 26), 3, false, "0001 1", 0x00050081, false},
		{"D intra", IpuCommand(3, 1 << 26), 4, false, "1", 0x00010001, false},
		{"type, PCT 0", IpuCommand(3, 1 << 26), 0, false, "1", 0, true},
		{"type, PCT 5", IpuCommand(3, 1 << 26), 5, false, "1", 0, true},
		{"motion 0", IpuCommand(3, 2u << 26), 1, false, "1", 0x00010000, false},
		{"motion +5", IpuCommand(3, 2u << 26), 1, false, "0000 101 0", 0x00070005, false},
		{"motion -16", IpuCommand(3, 2u << 26), 1, false, "0000 0011 00 1", 0xFFFFFFF0, false},
		{"dual prime -1", IpuCommand(3, 3u << 26), 1, false, "11", 0xFFFFFFFF, false},
		{"dual prime 0", IpuCommand(3, 3u << 26), 1, false, "0", 0x00010000, false},
	};
	for (const Case& c : cases)
	{
		SetUp();
		// These fields are set after SetUp, which would otherwise reset them.
		ipuRegs().ctrl.PCT = c.pct;
		ipuDecoder.mpeg1 = c.mpeg1;
		BitWriter w;
		w.Put(c.bits);
		// More bits follow the code, so the decoder has to find the end of a short code by itself.
		w.Put(0xA5A5A5A5, 32);
		IpuDriver driver(w.Bytes());
		ASSERT_TRUE(driver.Run(c.command)) << c.name;
		EXPECT_EQ(ipuRegs().cmdData, c.data) << c.name;
		EXPECT_EQ(bool(ipuRegs().ctrl.ECD), c.ecd) << c.name;
		// A failed decode completes like a good one, with a single interrupt; only ECD and the
		// zero result tell them apart.
		EXPECT_EQ(IpuMachineRecorder::interrupts, 1) << c.name;
	}
}

TEST_F(IpuCommandTest, FdecReturnsTheNextBitsWithoutTakingThem)
{
	IpuDriver driver({0x12, 0x34, 0x56, 0x78, 0x9A});
	ASSERT_TRUE(driver.Run(IpuCommand(4, 4)));
	// Four bits are skipped, so the word starts at the 2 of 0x12 and ends with the 9 of 0x9A.
	EXPECT_EQ(ipuRegs().cmdData, 0x23456789u);
	EXPECT_EQ(ipuRegs().topBstop, 0x23456789u);
	EXPECT_EQ(ipuWindow.BP, 4u);
}

TEST_F(IpuCommandTest, ANewCommandReplacesABusyOne)
{
	ipuWrite32(0x00, IpuCommand(4)); // waits for data
	ASSERT_TRUE(ipuRegs().ctrl.BUSY);
	ipuWrite32(0x00, IpuCommand(6)); // SETVQ takes its place
	EXPECT_EQ(ipuCommand.current, IpuCommand(6));
	IpuDriver driver(CountingEntries(2, 7));
	ASSERT_TRUE(driver.Finish());
	EXPECT_EQ(reinterpret_cast<const u8*>(ipuVqClut)[0], 7);
	// The replaced FDEC ends without an interrupt.
	EXPECT_EQ(IpuMachineRecorder::interrupts, 1) << "only the new command completed";
}

TEST_F(IpuCommandTest, ACommandWhoseDataIsThereCompletesInsideTheWrite)
{
	auto stream = CountingEntries(8);
	ipuInFifoWrite(8, stream.data());
	ipuWrite32(0x00, IpuCommand(5, 0));
	EXPECT_FALSE(ipuRegs().ctrl.BUSY);
	EXPECT_EQ(IpuMachineRecorder::interrupts, 1);
	// 64 bytes are four entries; the window has already loaded the fifth.
	EXPECT_EQ(ipuWindow.IFC, 3u);
	EXPECT_EQ(ipuWindow.FP, 1u);
	EXPECT_EQ(ipuWindow.BP, 0u);
}

// ---------------------------------------------------------------------------------------------
// State checks
// ---------------------------------------------------------------------------------------------

TEST_F(IpuRegisterTest, DamagedStateValuesAreRefused)
{
	// Each entry breaks one rule of a loaded state: positions step by four words and stay below
	// 32, and counts must agree with them. The expected text is only the start of the message.
	struct Case
	{
		const char* name;
		std::function<void()> damage;
		const char* text;
	} cases[] = {
		{"fifo position", [] { ipuFifo.in.readpos = 33; }, "IPU input FIFO position out of range"},
		{"unaligned position", [] { ipuFifo.out.writepos = 2; }, "IPU output FIFO position out of range"},
		{"count", [] { ipuWindow.IFC = 9; }, "IPU input FIFO count 9 does not match"},
		{"output count", [] { ipuRegs().ctrl.OFC = 12; }, "IPU output FIFO count 12 does not match"},
		{"bit position", [] { ipuWindow.BP = 128; }, "IPU bit position 128"},
		{"window fill", [] { ipuWindow.FP = 3; }, "IPU bit position 0 or window fill 3"},
		{"output index", [] { ipuDecoder.outputIndex = 160, ipuDecoder.outputCount = 9; }, "IPU output index 160"},
		{"dc precision", [] { ipuDecoder.intraDcPrecision = 4; }, "IPU intra DC precision 4"},
		{"negative position", [] { ipuCommand.pos[0] = -1; }, "IPU command position 0 holds -1"},
		{"scan index", [] { ipuCommand.pos[4] = 65; }, "IPU command position 4 holds 65"},
	};
	// The undamaged state must pass, or the refusals below would prove nothing.
	EXPECT_TRUE(ipuCheckLoadedState().empty());
	for (const Case& c : cases)
	{
		SetUp();
		c.damage();
		const wxString problem = ipuCheckLoadedState();
		EXPECT_TRUE(problem.StartsWith(c.text)) << c.name << ": " << problem.utf8_string();
	}
}

// The machine's own links: the restart goes to the EE scheduler, whose timing fix shortens it.
TEST_F(IpuFifoTest, TheRestartReachesTheEventScheduler)
{
	// Puts the real links back in place of the recorder, so the read acts on cpuRegs.
	ipuMachine = m_saved;
	u8 entry[16];
	for (bool timingHack : {false, true})
	{
		EmuConfig.Gamefixes.EETimingHack = timingHack;
		cpuRegs.interrupt = 0;
		// This value marks the channel as waiting. Scheduling overwrites it with the delay, so the
		// second read below finds no mark.
		cpuRegs.eCycle[eeEventToIpuDma] = 0x9999;
		ipuInFifoRead(entry);
		EXPECT_TRUE(cpuRegs.interrupt & (1u << eeEventToIpuDma));
		EXPECT_EQ(cpuRegs.eCycle[eeEventToIpuDma], timingHack ? 8 : 32);
		// Without the mark nothing is scheduled.
		cpuRegs.interrupt = 0;
		ipuInFifoRead(entry);
		EXPECT_EQ(cpuRegs.interrupt, 0u);
	}
	// The setting is global and the last pass left it on, so it is put back for the tests that
	// follow.
	EmuConfig.Gamefixes.EETimingHack = false;
}
