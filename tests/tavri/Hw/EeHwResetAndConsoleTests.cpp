/*
 * Checks the hardware reset and the serial console port at 0x1000f180. The reset test dirties the
 * shared state, runs eeHwReset twice and compares the order of calls and the values left behind.
 * The console tests send bytes through the page routines and read back what the console capture
 * saw. The port gathers bytes into a line buffer that outlives a test, so the console fixture
 * flushes it on the way in and out.
 */
#include "HwFixture.h"

#include "ConsoleCapture.h"

#include "GS/GsRegs.h"
#include "Hw/GifDma.h"
#include "Hw/Sif.h"
#include "System/Plugins.h"
#include "debug/TraceLog.h"

#include <algorithm>

namespace
{
using EeHwResetTest = HwTest;

// Takes the place of the SPU2reset pointer, so that this call lands in the same list as the others
// and its position in the order can be checked.
void TV_CALLBACK RecordingSpu2Reset()
{
	MemoryMapFakes::Record("SPU2reset", 0);
}

TEST_F(EeHwResetTest, TheResetRunsItsStepsInOrderAndLeavesTheResetValues)
{
	const auto savedSpu2Reset = SPU2reset;
	SPU2reset = RecordingSpu2Reset;
	// A nonzero pattern everywhere, so a register the reset fails to clear cannot pass for a
	// cleared one.
	std::memset(eeHwRegs, 0x5a, sizeof(eeHwRegs));
	std::memset(GsPrivRegs, 0x5a, sizeof(GsPrivRegs));
	sif0.fifo.count = 9;
	sif1.iop.counter = 3;
	ipu1DmaState.mode = 1;
	ipu1DmaState.end = 0;
	ipuDmaStallFlags = 0xff;
	gifDmaState.stateFlags = 0x13; // an MFIFO drain that was running
	gifDmaState.done = 1;
	dmacQueuedChannels = 0x4;

	eeHwReset();
	// Must be a copy: the list is cleared before the second reset.
	const std::vector<std::string> firstCall = Calls();
	Calls().clear();
	eeHwReset();
	SPU2reset = savedSpu2Reset;

	// The unpack routines are generated once per process; a test before this one may have done it.
	const std::vector<std::string> everyCall = {"SPU2reset 0", "ResetGS 0", "UpdateVSyncRate 0", "vif0Reset 0",
												"vif1Reset 0"};
	// The second reset is compared exactly, because the unpack routines exist by then. The first
	// may have one extra entry in front, which is removed below.
	EXPECT_EQ(Calls(), everyCall);
	std::vector<std::string> first = firstCall;
	if (!first.empty() && first.front() == "VifUnpackSSE_GenerateAll 0")
		first.erase(first.begin());
	EXPECT_EQ(first, everyCall);

	EXPECT_EQ(eeHw32(0x1000f260), 0x1d000060u);
	EXPECT_EQ(eeHw32(0x1000f590), 0x1201u);
	EXPECT_EQ(eeHw32(0x1000f520), 0x1201u);
	EXPECT_EQ(eeHw32(0x1000f000), 0u);
	EXPECT_EQ(eeHw32(0x1000a000), 0u);
	// The GS registers are kept as bytes, hence the copies. Comparing all 64 bits also checks that
	// the upper words are zero.
	u64 csr, imr;
	std::memcpy(&csr, &GsPrivRegs[0x1000], 8);
	std::memcpy(&imr, &GsPrivRegs[0x1010], 8);
	EXPECT_EQ(csr, 0x551b4000u);
	EXPECT_EQ(imr, 0x7f00u);
	EXPECT_EQ(GsPrivRegs[0], 0);
	EXPECT_EQ(sif0.fifo.count, 0u);
	EXPECT_EQ(sif1.iop.counter, 0);
	EXPECT_EQ(ipu1DmaState.mode, 0);
	// The resting value of end is 1, which is why the test started it from 0.
	EXPECT_EQ(ipu1DmaState.end, 1);
	EXPECT_EQ(ipuDmaStallFlags, 0u);
	EXPECT_EQ(gifDmaState.stateFlags, 0u);
	EXPECT_EQ(gifDmaState.done, 0);
	EXPECT_EQ(dmacQueuedChannels, 0u) << "a channel queued before the reset never starts after it";
}

// --------------------------------------------------------------------------------------
//  The serial console
// --------------------------------------------------------------------------------------
class EeSerialConsoleTest : public HwTest
{
protected:
	void SetUp() override
	{
		// The base class goes first: it clears the image and the call list. The enable flag is
		// saved here, and the flush comes last, once the fixture is ready.
		HwTest::SetUp();
		m_enabled = SysConsole.eeConsole.Enabled;
		SysConsole.eeConsole.Enabled = true;
		Flush();
	}
	void TearDown() override
	{
		Flush();
		SysConsole.eeConsole.Enabled = m_enabled;
		HwTest::TearDown();
	}
	// Ends whatever line an earlier test left behind (the line buffer outlives resets).
	static void Flush() { Write8(0x1000f180, '\n'); }

	// One 8-bit write per character, the way a program sends text to the port.
	static void Put(const std::string& bytes)
	{
		for (char ch : bytes)
			Write8(0x1000f180, static_cast<u8>(ch));
	}

	// What reached the console raw, one entry per printed line.
	static std::vector<std::string> Printed()
	{
		// Captured events carry a prefix: "R:" for raw text and "C:" for a colour change. The text
		// ones are kept, without their prefix.
		std::vector<std::string> out;
		for (const std::string& e : ConsoleCapture::Events())
			if (e.rfind("R:", 0) == 0)
				out.push_back(e.substr(2));
		return out;
	}

	bool m_enabled = false;
};

TEST_F(EeSerialConsoleTest, ACarriageReturnEndsTheLineAndTheLineFeedAfterItIsDropped)
{
	ConsoleCapture capture;
	// The carriage return already ends the line and is printed as a newline. Were the line feed
	// not dropped, an empty line would appear between "abc" and "def".
	Put("abc\r\n");
	Put("def\n");
	EXPECT_EQ(Printed(), (std::vector<std::string>{"abc\n", "def\n"}));
	// Each line is written in the console's colour 7, and the thread's colour comes back after it.
	const std::vector<std::string> events = ConsoleCapture::Events();
	const auto line = std::find(events.begin(), events.end(), "R:abc\n");
	ASSERT_NE(line, events.begin());
	EXPECT_EQ(*(line - 1), "C:7");
	ASSERT_NE(line + 1, events.end());
	EXPECT_EQ(*(line + 1), "C:" + std::to_string(static_cast<int>(Console.GetColor())));
}

TEST_F(EeSerialConsoleTest, AWordWriteSendsItsFourBytesLowestFirst)
{
	ConsoleCapture capture;
	Write32(0x1000f180, 0x0a636261); // "abc\n"
	// The text of a line stops at its first NUL, so the line that begins with three NULs and goes
	// on with "xy" is printed as an empty string.
	Write32(0x1000f180, 0x0000000a); // a newline and three NULs: the NULs start the next line
	Put("xy\n");
	EXPECT_EQ(Printed(), (std::vector<std::string>{"abc\n", "\n", ""}));
}

TEST_F(EeSerialConsoleTest, ALongLineIsPrintedAt1023Bytes)
{
	ConsoleCapture capture;
	// The full buffer is printed at once with no newline added, and "tail" starts a fresh line.
	Put(std::string(1023, 'x'));
	Put("tail\n");
	EXPECT_EQ(Printed(), (std::vector<std::string>{std::string(1023, 'x'), "tail\n"}));
}

TEST_F(EeSerialConsoleTest, ShiftJisTextIsConvertedAndASilencedSourceStillConsumesTheLine)
{
	ConsoleCapture capture;
	// In Shift-JIS, 0x82 0xa0 is one hiragana letter and 0x5c is the yen sign. In UTF-8 they
	// become the three bytes e3 81 82 and the two bytes c2 a5.
	Put("\x82\xa0\x5c!\n");
	EXPECT_EQ(Printed(), (std::vector<std::string>{"\xe3\x81\x82\xc2\xa5!\n"}));
	SysConsole.eeConsole.Enabled = false;
	// If the silenced line stayed in the buffer, the next one would come out as "quiet" and "loud"
	// run together or out of place.
	Put("quiet\n");
	SysConsole.eeConsole.Enabled = true;
	Put("loud\n");
	EXPECT_EQ(Printed(), (std::vector<std::string>{"\xe3\x81\x82\xc2\xa5!\n", "loud\n"}));
}
} // namespace
