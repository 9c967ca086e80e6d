// The IOP's register pages: the decode of every row by page, offset and width, the plug-in windows,
// the STDOUT port, the interrupt controller's registers and the register names.

#include "IopPluginFakes.h"
#include "IopTestBus.h"
#include "IopTestFakes.h"

#include "IOP/IopCounters.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"
#include "Memory/IopMemory.h"
#include "System/Plugins.h"
#include "debug/TraceLog.h"

#include "ConsoleCapture.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using IopHwTest = IopPluginFixture;

// An access of 8, 16 or 32 bits to any of the three decoded pages.
void HwWrite(u32 width, u32 address, u32 value)
{
	// Any width other than 8 or 16 goes out as 32 bits; the narrower ones send only the low bits
	// of the value.
	switch (width)
	{
		case 8: iopWrite8(address, static_cast<u8>(value)); break;
		case 16: iopWrite16(address, static_cast<u16>(value)); break;
		default: iopWrite32(address, value); break;
	}
}
u32 HwRead(u32 width, u32 address)
{
	// Narrow results are widened with zeros, so one u32 comparison serves all three widths.
	switch (width)
	{
		case 8: return iopRead8(address);
		case 16: return iopRead16(address);
		default: return iopRead32(address);
	}
}

// One access and its effect on the register image. The result is compared as a whole word, so a
// narrow write also has to leave its neighbouring bytes as they were.
struct RegisterCase
{
	const char* name;
	u32 presetAddress; // a word of the image set before the access (0: none)
	u32 presetValue;
	u32 width;
	u32 address;
	u32 value;
	u32 readAddress; // the word read back from the image afterwards
	u32 expected;
};

// IREG is ANDed with the written value: 0x0c and 0xfffffffb leave 0x08. In DICR and DICR2 a one
// written to a flag clears it, while the lower bits are replaced: flags 0x07 written with 0x04
// leave 0x03, and 0x3f with 0x21 leaves 0x1e. A 16-bit write to the high half follows the same
// rule and keeps the low half, so 0x07ff1234 written with 0x0455 becomes 0x03551234. Rows whose
// write is ignored expect their preset back.
const RegisterCase registerCases[] = {
	{"PlainWord", 0, 0, 32, 0x1f801060, 0x12345678, 0x1f801060, 0x12345678},
	{"PlainHalfChangesTwoBytes", 0x1f801450, 0xaaaaaaaa, 16, 0x1f801452, 0x1234, 0x1f801450, 0x1234aaaa},
	{"PlainByteChangesOneByte", 0x1f8014c0, 0xaaaaaaaa, 8, 0x1f8014c1, 0x5a, 0x1f8014c0, 0xaaaa5aaa},
	{"IregWriteAnds", 0x1f801070, 0x0c, 32, 0x1f801070, 0xfffffffb, 0x1f801070, 0x08},
	{"IregHighHalfWriteAnds", 0x1f801070, 0x30000, 16, 0x1f801072, 0xfffe, 0x1f801070, 0x20000},
	{"IregByteWriteIsPlain", 0x1f801070, 0x0c, 8, 0x1f801070, 0x01, 0x1f801070, 0x01},
	{"DicrWriteClearsOnlyFlagsWrittenOne", 0x1f8010f4, 0x07ff0000, 32, 0x1f8010f4, 0x04000000, 0x1f8010f4, 0x03000000},
	{"DicrHighHalfRule", 0x1f8010f4, 0x07ff1234, 16, 0x1f8010f6, 0x0455, 0x1f8010f4, 0x03551234},
	{"Dicr2WriteRule", 0x1f801574, 0x3f000000, 32, 0x1f801574, 0x21000012, 0x1f801574, 0x1e000012},
	{"Dicr2HighHalfRule", 0x1f801574, 0x3f000000, 16, 0x1f801576, 0x0107, 0x1f801574, 0x3e070000},
	{"BcrCountWriteLeavesChcr", 0x1f8010a8, 0x00000201, 16, 0x1f8010a6, 0x1234, 0x1f8010a8, 0x00000201},
	{"BcrCountWriteStoresTheCount", 0x1f8010a4, 0x00000010, 16, 0x1f8010a6, 0x1234, 0x1f8010a4, 0x12340010},
	{"Page3WordStoresItsLowHalf", 0x1f803000, 0xaaaaaaaa, 32, 0x1f803000, 0x11223344, 0x1f803000, 0xaaaa3344},
	{"Page8WordWriteAbove280IsDropped", 0x1f808300, 0x77, 32, 0x1f808300, 5, 0x1f808300, 0x77},
	{"Page8WordWriteAboveFireWireIsDropped", 0x1f808600, 0x77, 32, 0x1f808600, 5, 0x1f808600, 0x77},
	{"Page8HalfWriteIsPlain", 0x1f808300, 0x77, 16, 0x1f808300, 5, 0x1f808300, 5},
	{"Spu2WordWriteIsIgnored", 0x1f801c00, 0x77, 32, 0x1f801c00, 5, 0x1f801c00, 0x77},
	{"Spu2ByteWriteIsPlain", 0x1f801c00, 0x77, 8, 0x1f801c00, 5, 0x1f801c00, 5},
	{"UsbWriteStoresNothing", 0x1f801600, 0x77, 32, 0x1f801600, 5, 0x1f801600, 0x77},
	{"Dev9ByteWriteStoresNothing", 0x1f80146c, 0x77000000, 8, 0x1f80146e, 5, 0x1f80146c, 0x77000000},
	{"Dev9HalfWriteIsStored", 0x1f80146c, 0x77000000, 16, 0x1f80146e, 5, 0x1f80146c, 0x00050000},
	{"SioStatWriteIsIgnored", 0x1f801044, 0x77, 32, 0x1f801044, 5, 0x1f801044, 0x77},
};

// Joins the plug-in fixture with a table row, so each row runs as its own test with its own set-up
// and tear-down.
class IopRegisterTest : public IopPluginFixture, public ::testing::WithParamInterface<RegisterCase>
{
};

TEST_P(IopRegisterTest, WriteLandsAsTheRowSays)
{
	const RegisterCase& c = GetParam();
	// Goes into the image directly, past the write rules. An IREG write, for one, can only clear
	// bits and could not set up its own starting value.
	if (c.presetAddress)
		iopHw32(c.presetAddress) = c.presetValue;
	HwWrite(c.width, c.address, c.value);
	EXPECT_EQ(iopHw32(c.readAddress), c.expected) << std::hex << c.readAddress;
}

// Each instance is named after its row, so names in the table must be unique and made of letters
// and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Rows, IopRegisterTest, ::testing::ValuesIn(registerCases),
						 [](const ::testing::TestParamInfo<RegisterCase>& info) { return info.param.name; });

TEST_F(IopHwTest, ReadsOfSpecialRows)
{
	// A value in the image that the read must not return: this port answers 0x10 whatever is
	// stored there.
	iopHw8(0x1f803100) = 0x55;
	EXPECT_EQ(HwRead(8, 0x1f803100), 0x10u);
	EXPECT_EQ(HwRead(8, 0xbf803100), 0x10u); // through kseg1
	EXPECT_EQ(HwRead(8, 0x1f803101), 0u);
	EXPECT_EQ(HwRead(32, 0x1f808270), 0xfu); // RECV2
	iopHw32(0x1f808300) = 0x1234;
	EXPECT_EQ(HwRead(32, 0x1f808300), 0x1234u);
	iopHw32(0x1f801c00) = 0x5678;
	EXPECT_EQ(HwRead(32, 0x1f801c00), 0x5678u); // 32-bit sound reads use the image
	EXPECT_EQ(HwRead(8, 0x1f801c00), 0x78u);
}

TEST_F(IopHwTest, IctrlIsClearedByWideReadsOnly)
{
	struct Case
	{
		u32 width;
		u32 address;
		u32 expected;
		u32 left;
	};
	// A 16-bit read of either half clears the whole register, not just the half it returned. A
	// byte read leaves it alone.
	for (const Case c : {Case{8, 0x1f801078, 0x01, 0x00010001}, Case{16, 0x1f801078, 0x0001, 0},
						 Case{16, 0x1f80107a, 0x0001, 0}, Case{32, 0x1f801078, 0x00010001, 0}})
	{
		// Set again for each row, as a wide read in the row before has cleared it.
		iopHw32(iopIctrlAddress) = 0x00010001;
		EXPECT_EQ(HwRead(c.width, c.address), c.expected) << c.width << " " << std::hex << c.address;
		EXPECT_EQ(iopHw32(iopIctrlAddress), c.left) << c.width << " " << std::hex << c.address;
	}
}

TEST_F(IopHwTest, SioDataPortMovesBytesLowestFirst)
{
	IopTestFakes::recordSio = true;
	// A 32-bit write becomes four byte transfers and a 16-bit write two, lowest byte first:
	// 0x44434241 is sent as 0x41, 0x42, 0x43, 0x44.
	HwWrite(32, 0x1f801040, 0x44434241);
	HwWrite(16, 0x1f801040, 0x4645);
	HwWrite(8, 0x1f801040, 0x47);
	std::vector<u8> sent;
	for (const auto& w : IopTestFakes::sioWrites)
	{
		sent.push_back(w.value);
		// Zero marks the byte as coming from the port and not from an SIO2 transfer.
		EXPECT_EQ(w.fromSio2Dma, 0u);
	}
	EXPECT_EQ(sent, (std::vector<u8>{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}));

	// Reads take one answer per byte and build the value from the bottom up, so the three reads
	// use four, two and one of the seven answers.
	IopTestFakes::sioAnswers = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
	EXPECT_EQ(HwRead(32, 0x1f801040), 0x44332211u);
	EXPECT_EQ(HwRead(16, 0x1f801040), 0x6655u);
	EXPECT_EQ(HwRead(8, 0x1f801040), 0x77u);
}

TEST_F(IopHwTest, SioModeControlAndBaud)
{
	// Mode and control are adjacent 16-bit registers: a 32-bit access at 0x1f801048 covers both,
	// with the mode in the low half.
	HwWrite(32, 0x1f801048, 0x00220011);
	EXPECT_EQ(sio.mode, 0x11);
	EXPECT_EQ(sio.ctrl, 0x22);
	EXPECT_EQ(HwRead(32, 0x1f801048), 0x00220011u);
	EXPECT_EQ(HwRead(16, 0x1f801048), 0x0011u);
	HwWrite(16, 0x1f801048, 0x0033);
	EXPECT_EQ(sio.ctrl, 0x22); // a 16-bit write is the mode only
	// At the control register's own address a 32-bit write has just one register to fill, so the
	// low half 0x5678 is kept and the rest is dropped.
	HwWrite(32, 0x1f80104a, 0x12345678);
	EXPECT_EQ(sio.ctrl, 0x5678);
	HwWrite(16, 0x1f80104e, 0x00ff);
	EXPECT_EQ(HwRead(32, 0x1f80104e), 0x00ffu);
	sio.stat = 0x205;
	EXPECT_EQ(HwRead(16, 0x1f801044), 0x205u);
}

TEST_F(IopHwTest, CounterRegistersDecodeByCounterAndRegister)
{
	// Counters 0 to 2 and 3 to 5 sit in two separate blocks, 0x10 bytes per counter. The rates
	// that come out show both that the right counter was picked and that the mode was decoded.
	HwWrite(16, 0x1f801124, 0x200); // counter 2 mode
	EXPECT_EQ(iopCounterTable[2].rate, 8u);
	HwWrite(32, 0x1f8014a4, 0x6000); // counter 5 mode
	EXPECT_EQ(iopCounterTable[5].rate, 256u);
	HwWrite(32, 0x1f801488, 0x12345678); // counter 3 target
	EXPECT_EQ(iopCounterTable[3].target, 0x12345678u);
	EXPECT_EQ(HwRead(32, 0x1f801488), 0x12345678u);
	EXPECT_EQ(HwRead(16, 0x1f80148a), 0x1234u);
	HwWrite(16, 0x1f80148a, 0x9abc); // its high half
	// Writing the high half replaces the whole target: the earlier low half 0x5678 becomes 0 and
	// is not merged in.
	EXPECT_EQ(iopCounterTable[3].target, 0x9abc0000u);
	HwWrite(16, 0x1f801482, 0x0002); // counter 3 count, high half
	// The half written at offset 2 forms the upper 16 bits, giving 2 << 16. A 32-bit read at that
	// same offset returns just this upper half, so 2.
	EXPECT_EQ(HwRead(32, 0x1f801480), 0x20000u);
	EXPECT_EQ(HwRead(32, 0x1f801482), 2u);
	HwWrite(32, 0x1f801100, 0x12345); // counter 0 count: 16 bits
	// Counters 0 to 2 are 16 bits wide, so the upper half of a 32-bit write is lost for count and
	// target alike.
	EXPECT_EQ(HwRead(32, 0x1f801100), 0x2345u);
	HwWrite(32, 0x1f801108, 0x1abcd); // counter 0 target: 16 bits
	EXPECT_EQ(HwRead(32, 0x1f801108), 0xabcdu);

	// A mode read shows the reached bits once, then reads with bit 10 set.
	iopCounterTable[1].mode = 0x1800;
	// 0x1800 is bits 11 and 12. The first read returns them and takes them away, so the order of
	// these two reads matters.
	EXPECT_EQ(HwRead(16, 0x1f801114), 0x1800u);
	EXPECT_EQ(HwRead(32, 0x1f801114), 0x400u);

	// Other offsets in a counter block are the image.
	HwWrite(32, 0x1f80110c, 0x77);
	EXPECT_EQ(iopHw32(0x1f80110c), 0x77u);
}

TEST_F(IopHwTest, ByteReadOfACounterUsesTheImageAndLogsForDevelopers)
{
	ConsoleCapture capture;
	// The count in use starts from 0 and the clock then moves to 0x50, so it differs from the 0x99
	// in the image and the read shows which of the two it used.
	iopCounterWriteMode(0, 0);
	psxRegs.cycle = 0x50;
	iopHw8(0x1f801100) = 0x99;
	EXPECT_EQ(HwRead(8, 0x1f801100), 0x99u);
	// The value is the same either way; the message appears only with the developer log on.
	EXPECT_FALSE(ConsoleCapture::Contains(L"HwRead8"));
	DevelLogEnabled = true;
	HwRead(8, 0x1f801100);
	HwRead(8, 0x1f801490);
	EXPECT_TRUE(ConsoleCapture::Contains(L"HwRead8 from Counter16 [ignored] @ 0x1f801100 = 0x99"));
	EXPECT_TRUE(ConsoleCapture::Contains(L"HwRead8 from Counter32 [ignored] @ 0x1f801490 = 0x00"));
}

TEST_F(IopHwTest, SoundWindowTakesSixteenBitAccesses)
{
	HwWrite(16, 0x1f801c02, 0xbeef);
	HwWrite(32, 0x1f801c04, 0x12345678);
	// The 32-bit write in the same window never reaches the plug-in, which leaves one entry.
	ASSERT_EQ(plugins.spu2Writes.size(), 1u);
	EXPECT_EQ(plugins.spu2Writes[0].first, 0x1f801c02u);
	EXPECT_EQ(plugins.spu2Writes[0].second, 0xbeefu);
	plugins.spu2ReadValue = 0x4321;
	EXPECT_EQ(HwRead(16, 0x1f801c02), 0x4321u);
	EXPECT_EQ(plugins.spu2Reads, std::vector<u32>{0x1f801c02});
}

TEST_F(IopHwTest, SoundDmaAddressesMirrorThePlugin)
{
	HwWrite(32, 0x1f8010c0, 0x1000);
	HwWrite(32, 0x1f801500, 0x2000);
	// These are the MADR registers of channels 4 and 7, passed on as cores 0 and 1. The image
	// keeps the value as well.
	EXPECT_EQ(plugins.spu2MemAddrWrites, (std::vector<std::pair<s32, u32>>{{0, 0x1000}, {1, 0x2000}}));
	EXPECT_EQ(iopHw32(0x1f8010c0), 0x1000u);
	plugins.spu2MemAddr[0] = 0xaaaa;
	plugins.spu2MemAddr[1] = 0xbbbb;
	// Reads ask the plug-in for its current address, so they return 0xaaaa although the image
	// still holds 0x1000.
	EXPECT_EQ(HwRead(32, 0x1f8010c0), 0xaaaau);
	EXPECT_EQ(HwRead(32, 0x1f801500), 0xbbbbu);

	// Without SPU2WriteMemAddr the write is only stored.
	SPU2WriteMemAddr = nullptr;
	HwWrite(32, 0x1f8010c0, 0x3000);
	// Still the two writes from above. The next test gets the pointer back through the fixture's
	// set-up.
	EXPECT_EQ(plugins.spu2MemAddrWrites.size(), 2u);
	EXPECT_EQ(iopHw32(0x1f8010c0), 0x3000u);
}

TEST_F(IopHwTest, Dev9RegisterGoesToThePlugin)
{
	HwWrite(8, 0x1f80146e, 0x12);
	HwWrite(16, 0x1f80146e, 0x3456);
	HwWrite(32, 0x1f80146e, 0x789a);
	// The 32-bit write arrives as a 16-bit call, and a 32-bit read likewise gives the 16-bit
	// answer with zeros above it.
	EXPECT_EQ(plugins.dev9Writes, (std::vector<std::pair<u32, u32>>{{8, 0x12}, {16, 0x3456}, {16, 0x789a}}));
	plugins.dev9ReadValue = 0xfedc;
	EXPECT_EQ(HwRead(8, 0x1f80146e), 0xdcu);
	EXPECT_EQ(HwRead(16, 0x1f80146e), 0xfedcu);
	EXPECT_EQ(HwRead(32, 0x1f80146e), 0xfedcu);
}

TEST_F(IopHwTest, UsbAndFireWireWindowsGoToTheirPlugins)
{
	HwWrite(8, 0x1f801601, 1);
	HwWrite(16, 0x1f801602, 2);
	HwWrite(32, 0x1f8016fc, 3);
	HwWrite(32, 0x1f808400, 4);
	HwWrite(32, 0x1f808550, 5);
	// USB takes all three widths with the full address, including the edges of its window.
	// FireWire is reached here by 32-bit accesses.
	EXPECT_EQ(plugins.usbWrites, (std::vector<std::pair<u32, u32>>{{0x1f801601, 1}, {0x1f801602, 2}, {0x1f8016fc, 3}}));
	EXPECT_EQ(plugins.fwWrites, (std::vector<std::pair<u32, u32>>{{0x1f808400, 4}, {0x1f808550, 5}}));
	plugins.usbReadValue = 0x11223344;
	EXPECT_EQ(HwRead(8, 0x1f801600), 0x44u);
	EXPECT_EQ(HwRead(16, 0x1f801600), 0x3344u);
	EXPECT_EQ(HwRead(32, 0x1f801600), 0x11223344u);
	plugins.fwReadValue = 0x55667788;
	EXPECT_EQ(HwRead(32, 0x1f808404), 0x55667788u);
}

TEST_F(IopHwTest, Sio2RegistersDecode)
{
	HwWrite(32, 0x1f808200, 0x402);
	HwWrite(32, 0x1f80823c, 0x603);
	HwWrite(32, 0x1f808240, 0xa1);
	HwWrite(32, 0x1f808244, 0xa2);
	HwWrite(32, 0x1f808258, 0xa3);
	HwWrite(32, 0x1f80825c, 0xa4);
	// send3 is 16 words from 0x1f808200, so 0x1f80823c is index 15. send1 and send2 alternate from
	// 0x1f808240, eight bytes per pair: 0x1f808258 is 0x18 further on, hence send1[3], and the
	// word after it send2[3].
	EXPECT_EQ(sio2.send3[0], 0x402u);
	EXPECT_EQ(sio2.send3[15], 0x603u);
	EXPECT_EQ(sio2.send1[0], 0xa1u);
	EXPECT_EQ(sio2.send2[0], 0xa2u);
	EXPECT_EQ(sio2.send1[3], 0xa3u);
	EXPECT_EQ(sio2.send2[3], 0xa4u);
	EXPECT_EQ(HwRead(32, 0x1f80825c), 0xa4u);
	HwWrite(32, 0x1f808278, 1);
	HwWrite(32, 0x1f80827c, 2);
	HwWrite(32, 0x1f808280, 3);
	EXPECT_EQ(HwRead(32, 0x1f808278), 1u);
	EXPECT_EQ(HwRead(32, 0x1f80827c), 2u);
	EXPECT_EQ(HwRead(32, 0x1f808280), 3u);
	sio2.recv1 = 0x1100;
	EXPECT_EQ(HwRead(32, 0x1f80826c), 0x1100u);
}

class IopStdoutTest : public IopHwTest
{
protected:
	void SetUp() override
	{
		// The base comes first, since it resets the machine and the port must then be switched on
		// for the line feed below to have an effect.
		IopHwTest::SetUp();
		SysConsole.iopConsole.Enabled = true;
		Put("\n"); // ends what an earlier test left in the port's line
	}
	void TearDown() override
	{
		// Off again, so tests outside this class do not print through the port.
		SysConsole.iopConsole.Enabled = false;
		IopHwTest::TearDown();
	}
	static void Put(const std::string& text)
	{
		for (const char c : text)
			HwWrite(8, 0x1f80380c, static_cast<u8>(c));
	}
};

// The raw texts the port wrote, each checked to come in the IOP console colour (8).
std::vector<std::string> RawTexts()
{
	std::vector<std::string> texts;
	// No colour yet: a raw text that came before any colour event would fail the check below.
	int colour = -1;
	for (const std::string& e : ConsoleCapture::Events())
	{
		// Captured events are strings with a prefix, "C:" for a colour change and "R:" for raw
		// text. A search from position 0 that finds its prefix at 0 means the string starts with
		// it.
		if (e.rfind("C:", 0) == 0)
			colour = std::stoi(e.substr(2));
		else if (e.rfind("R:", 0) == 0)
		{
			// An expectation, not an assertion, so the text is still collected and the caller's
			// comparison stays meaningful.
			EXPECT_EQ(colour, 8) << e;
			texts.push_back(e.substr(2));
		}
	}
	return texts;
}

TEST_F(IopStdoutTest, CarriageReturnEndsALineAndAFollowingLineFeedIsDropped)
{
	ConsoleCapture capture;
	Put("AB\r\nCD\nE\rF");
	// The carriage return sends "AB" with a line feed, and the real line feed after it adds no
	// empty line. "F" has no end yet, so it waits in the port's line and is not printed.
	EXPECT_EQ(RawTexts(), (std::vector<std::string>{"AB\n", "CD\n", "E\n"}));
	EXPECT_EQ(iopHw8(0x1f80380c), 'F'); // the byte is stored as well
}

TEST_F(IopStdoutTest, ALineEndsAfter1023Characters)
{
	ConsoleCapture capture;
	Put(std::string(1030, 'x'));
	// The full line goes out without a line feed. The remaining 7 characters wait for their own
	// end and so do not appear.
	EXPECT_EQ(RawTexts(), std::vector<std::string>{std::string(1023, 'x')});
}

TEST_F(IopStdoutTest, NothingIsPrintedWhileTheSourceIsOff)
{
	ConsoleCapture capture;
	SysConsole.iopConsole.Enabled = false;
	Put("AB\n");
	EXPECT_TRUE(ConsoleCapture::Events().empty());
	// Switching the source off stops the printing only; the byte still reaches the image.
	EXPECT_EQ(iopHw8(0x1f80380c), '\n');
}

TEST_F(IopHwTest, ResetClearsTheImageAndTheDevicesButNotSio2)
{
	// Every device gets a value that differs from its reset state, so a reset that skipped one
	// would be noticed.
	iopHw32(0x1f801060) = 5;
	sio.stat = 0;
	sio.terminator = 0;
	sio.padState = 2;
	autoEjectCount[1] = 7;
	sio2.ctrl = 0x123;
	iopCounterTable[2].mode = 0;
	iopHwReset();
	EXPECT_EQ(iopHw32(0x1f801060), 0u);
	// The reset gives SIO its idle status and terminator, not zeros. SIO2 keeps what it had, so
	// code that needs it cleared cannot rely on this call.
	EXPECT_EQ(sio.stat, 5);
	EXPECT_EQ(sio.terminator, 0x55);
	EXPECT_EQ(sio.padState, 0u);
	EXPECT_EQ(autoEjectCount[1], 0);
	EXPECT_EQ(sio2.ctrl, 0x123u);
	EXPECT_EQ(iopCounterTable[2].mode, 0x400u);
}

// Needs no fixture: the lookups work from the address alone.
TEST(IopHwNames, NamesOfRegisters)
{
	struct Case
	{
		u32 address;
		const char* name32;
		const char* name16;
	};
	// The two names differ where a 32-bit access spans two 16-bit registers: at 0x1f801048 it
	// covers mode and control, and at a BCR the low half alone is the size. The 0xbf80 row shows
	// that the kseg1 mirror finds the same name.
	const Case cases[] = {
		{0x1f801048, "SIO_MODE+CTRL", "SIO MODE"},
		{0x1f8010a4, "DMA2 BCR", "DMA2 BCR_size"},
		{0x1f8010c6, "[SPU]DMA4 BCR_count", "[SPU]DMA4 BCR_count"},
		{0x1f801070, "IREG", "IREG"},
		{0x1f801104, "CNT16_MODE", "CNT16_MODE"},
		{0x1f80110c, "Invalid Counter", "Invalid Counter"},
		{0x1f80148a, "CNT32_TARGET_hi", "CNT32_TARGET_hi"},
		{0x1f801680, "USB", "USB"},
		{0x1f801d00, "SPU2", "SPU2"},
		{0x1f808230, "SIO2 param", "SIO2 param"},
		{0x1f808248, "SIO2 send", "SIO2 send"},
		{0x1f808500, "FW", "FW"},
		{0x1f80380c, "STDOUT", "STDOUT"},
		{0xbf8010f6, "DMA ICR_hi", "DMA ICR_hi"},
	};
	for (const Case& c : cases)
	{
		EXPECT_STREQ(iopHwRegisterName(c.address), c.name32) << std::hex << c.address;
		EXPECT_STREQ(iopHwRegisterName16(c.address), c.name16) << std::hex << c.address;
	}
	// An address without a name gives null, so a caller has to check before printing the result.
	EXPECT_EQ(iopHwRegisterName(0x1f801064), nullptr);
}
} // namespace
