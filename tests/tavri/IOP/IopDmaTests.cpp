// IOP DMA (the start rule, the transfers the host runs, completion) and the interrupt controller's
// callbacks for the plug-ins.

#include "IopPluginFakes.h"
#include "IopTestBus.h"
#include "IopTestFakes.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/IopCounters.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "Memory/IopMemory.h"
#include "System/Plugins.h"

#include "ConsoleCapture.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using IopDmaTest = IopPluginFixture;
using IopIntcTest = IopPluginFixture;

// Bit 24 of CHCR: set in the written value to ask for a start, and cleared again when the channel
// completes.
constexpr u32 busy = 0x01000000;

// Programs a channel the way a driver does: MADR, BCR, the enables, then CHCR through the register
// page (which applies the start rule).
void StartChannel(u32 channel, u32 madr, u32 bcr, u32 chcr, bool enabled = true)
{
	iopWrite32(iopDmaRegAddress(channel, 0), madr);
	iopWrite32(iopDmaRegAddress(channel, 4), bcr);
	// Channels 0 to 6 have their enables in DPCR, later ones in DPCR2, four bits per channel with
	// the enable on top. Channel 6 gives bit 27 of DPCR; channel 8 gives 8 % 7 = 1, so bit 7 of
	// DPCR2.
	const u32 dpcr = channel < 7 ? iopDpcrAddress : iopDpcr2Address;
	const u32 bit = 1u << (4 * (channel % 7) + 3);
	// Set directly in the image, which leaves the other channels' enables as they were.
	iopHw32(dpcr) = enabled ? iopHw32(dpcr) | bit : iopHw32(dpcr) & ~bit;
	// CHCR has to come last: this write can run the whole transfer at once, so the address, the
	// size and the enable must already be in place.
	iopWrite32(iopDmaRegAddress(channel, 8), chcr);
}

u32 Chcr(u32 channel)
{
	// Taken from the image rather than through iopRead32, so looking at the register cannot change
	// it.
	return iopHw32(iopDmaRegAddress(channel, 8));
}

TEST_F(IopDmaTest, ChannelStartsOnlyWithBusyBitAndItsEnable)
{
	struct Case
	{
		u32 chcr;
		bool enabled;
		bool starts;
	};
	// The first row has both conditions, the second lacks the enable, and the third lacks bit 24
	// in CHCR.
	for (const Case c : {Case{0x11000002, true, true}, Case{0x11000002, false, false}, Case{0x10000002, true, false}})
	{
		// Repeated for each row, so that neither the recorder nor the registers carry anything
		// over from the row before.
		SetUp();
		IopTestBus::SetWord(0x1000, 0x12345678);
		StartChannel(6, 0x1000, 1, c.chcr, c.enabled);
		// A list of one word is just its end marker, so a start shows as 0xffffff at MADR itself.
		EXPECT_EQ(IopTestBus::Word(0x1000) == 0xffffff, c.starts) << std::hex << c.chcr << " " << c.enabled;
		// A start leaves 0x10000002 from 0x11000002; a channel that did not start keeps CHCR
		// exactly as written.
		EXPECT_EQ(Chcr(6), c.starts ? c.chcr & ~busy : c.chcr);
	}
}

TEST_F(IopDmaTest, SixteenBitChcrWriteAlsoStarts)
{
	iopHw32(iopDpcr2Address) = 1u << 7; // DEV9
	iopWrite32(iopDmaRegAddress(8, 4), 0x00010001);
	// The low half alone has no busy bit, so nothing may run yet. The high half then brings in
	// 0x0100, which is bit 24 of the whole register, and the start rule sees 0x01000200.
	iopWrite16(iopDmaRegAddress(8, 8), 0x0200);
	EXPECT_TRUE(plugins.dev9Dma.empty());
	iopWrite16(iopDmaRegAddress(8, 8) + 2, 0x0100);
	EXPECT_EQ(plugins.dev9Dma.size(), 1u);
}

TEST_F(IopDmaTest, OrderingTableClearLinksWordsDownwards)
{
	// The channel's interrupt enable is bit 16 + channel and its flag bit 24 + channel. The enable
	// goes in before the start because this channel completes inside the CHCR write.
	iopHw32(iopDicrAddress) = 1u << (16 + 6);
	StartChannel(6, 0x1000, 3, 0x11000002);
	// Each word holds the address of the word below it. With three words from 0x1000 the last one
	// is at 0x1000 - 4 * 2 = 0xff8, and it gets the end marker instead of a link.
	EXPECT_EQ(IopTestBus::Word(0x1000), 0xffcu);
	EXPECT_EQ(IopTestBus::Word(0xffc), 0xff8u);
	EXPECT_EQ(IopTestBus::Word(0xff8), 0xffffffu);
	EXPECT_EQ(Chcr(6), 0x10000002u);
	EXPECT_TRUE(iopHw32(iopDicrAddress) & (1u << (24 + 6)));
	EXPECT_TRUE(iopHw32(iopIregAddress) & (1u << iopIrqDma));
}

TEST_F(IopDmaTest, OrderingTableClearOfNoWordsWritesTheTerminatorAbove)
{
	StartChannel(6, 0x1000, 0, 0x11000002);
	// The marker goes to MADR - 4 * (count - 1), which for a count of 0 is one word above MADR. No
	// link is written, so MADR's own word stays 0.
	EXPECT_EQ(IopTestBus::Word(0x1004), 0xffffffu);
	EXPECT_EQ(IopTestBus::Word(0x1000), 0u);
}

TEST_F(IopDmaTest, OrderingTableClearWrapsAtTheEndOfRam)
{
	// Walking down from 0x4 the list runs past address 0 and wraps to the top of the 2 MB.
	StartChannel(6, 0x4, 3, 0x11000002);
	// Links are cut to 24 bits while the place written wraps at 2 MB. The word at 0 therefore
	// links to 0 - 4 = 0xfffffc, although the next word really lands at 0x1ffffc.
	EXPECT_EQ(IopTestBus::Word(0x4), 0x0u);
	EXPECT_EQ(IopTestBus::Word(0x0), 0xfffffcu);
	EXPECT_EQ(IopTestBus::Word(0x1ffffc), 0xffffffu);

	// A count far beyond the RAM writes every word once and the end marker last.
	StartChannel(6, 0x1000, 0x00800003, 0x11000002);
	// RAM has 0x80000 words and 0x800003 is 16 times that plus 3, so the marker ends up where a
	// count of 3 would put it.
	EXPECT_EQ(IopTestBus::Word(0x1000 - 4 * 2), 0xffffffu);
}

TEST_F(IopDmaTest, OrderingTableClearWithAnotherChcrOnlyCompletes)
{
	IopTestBus::SetWord(0x1000, 0x12345678);
	// The busy bit is set but the low bits differ from the 0x11000002 that clears a table: memory
	// stays untouched, yet the channel still finishes and drops its busy bit.
	StartChannel(6, 0x1000, 3, 0x11000000);
	EXPECT_EQ(IopTestBus::Word(0x1000), 0x12345678u);
	EXPECT_EQ(Chcr(6), 0x10000000u);
}

TEST_F(IopDmaTest, SoundDmaToThePluginAndBack)
{
	// Fills the words so that halfword k holds the value k: word 0 is 0x00010000, word 1 is
	// 0x00030002. Any slip in order or length then shows in the recorded data.
	for (u32 i = 0; i < 8; ++i)
		IopTestBus::SetWord(0x2000 + 4 * i, 0x00010000 * (2 * i + 1) + 2 * i);
	StartChannel(4, 0x2000, 0x00020004, 0x01000201); // 4 words x 2 blocks
	ASSERT_EQ(plugins.spu2Dma.size(), 1u);
	EXPECT_EQ(plugins.spu2Dma[0].core, 0u);
	EXPECT_EQ(plugins.spu2Dma[0].ramOffset, 0x2000);
	// The plug-in counts in halfwords: 4 words x 2 blocks are 8 words, so 16 entries.
	EXPECT_EQ(plugins.spu2Dma[0].data.size(), 16u);
	EXPECT_EQ(plugins.spu2Dma[0].data[15], 15u);
	EXPECT_TRUE(Chcr(4) & busy); // busy until the plug-in reports the transfer done

	iopHw32(iopDicrAddress) = 1u << (16 + 4);
	// Stands for the plug-in's report that it is done. Only this call acknowledges to the plug-in,
	// clears the busy bit and sets the interrupt flag.
	iopDma4Complete();
	EXPECT_EQ(plugins.spu2DmaInterrupts[0], 1u);
	EXPECT_FALSE(Chcr(4) & busy);
	EXPECT_TRUE(iopHw32(iopDicrAddress) & (1u << (24 + 4)));

	// The fake writes 0x100, 0x101 and so on into memory, and the first two halfwords make the
	// word 0x01010100.
	plugins.spu2DmaFill = 0x100;
	// Channel 7 is the first one in DICR2, so its enable is bit 16 and its flag bit 24.
	iopHw32(iopDicr2Address) = 1u << 16;
	StartChannel(7, 0x3000, 0x00010002, 0x01000200);
	ASSERT_EQ(plugins.spu2Dma.size(), 2u);
	EXPECT_EQ(plugins.spu2Dma[1].core, 1u);
	EXPECT_EQ(IopTestBus::Word(0x3000), 0x01010100u);
	iopDma7Complete();
	EXPECT_EQ(plugins.spu2DmaInterrupts[1], 1u);
	EXPECT_TRUE(iopHw32(iopDicr2Address) & (1u << 24));
}

TEST_F(IopDmaTest, SoundDmaPastTheEndOfRamWraps)
{
	IopTestBus::SetWord(0x1ffffc, 0x22221111);
	IopTestBus::SetWord(0x0, 0x44443333);
	// Two words starting at the last word of RAM: the second one comes from address 0, yet the
	// plug-in gets a single call with four halfwords in a row.
	StartChannel(4, 0x1ffffc, 0x00010002, 0x01000201);
	ASSERT_EQ(plugins.spu2Dma.size(), 1u);
	EXPECT_EQ(plugins.spu2Dma[0].data, (std::vector<u16>{0x1111, 0x2222, 0x3333, 0x4444}));

	plugins.spu2DmaFill = 0x10;
	StartChannel(7, 0x1ffffc, 0x00010002, 0x01000200);
	// The halfwords 0x10 to 0x13 are split over the wrap, two at the top of RAM and two at address
	// 0.
	EXPECT_EQ(IopTestBus::Word(0x1ffffc), 0x00110010u);
	EXPECT_EQ(IopTestBus::Word(0x0), 0x00130012u);
	// Nothing was written beyond RAM.
	EXPECT_EQ(iopMemory->P[0], 0u);
}

TEST_F(IopDmaTest, SoundDmaWithAnUnknownChcrReportsAndStaysBusy)
{
	ConsoleCapture capture;
	// The low bits 0x203 match neither direction used above (0x200 and 0x201), so the plug-in is
	// not called and nothing completes the channel. The message gives CHCR, MADR and BCR in hex.
	StartChannel(7, 0x2000, 0x00010004, 0x01000203);
	EXPECT_TRUE(plugins.spu2Dma.empty());
	EXPECT_TRUE(ConsoleCapture::Contains(L"*** DMA 7 - SPU unknown *** 1000203 addr = 2000 size = 10004"));
	EXPECT_TRUE(Chcr(7) & busy);
}

TEST_F(IopDmaTest, SoundDmaRestartsThePluginTick)
{
	iopCountersReset(); // with SPU2async bound: the tick record exists
	psxRegs.cycle = 5000;
	iopNextEventCycle = 9000;
	StartChannel(4, 0x2000, 0x00010010, 0x01000201); // 16 words
	// The plug-in is first brought up to the present: 5000 cycles have passed since the record's
	// start at 0.
	EXPECT_EQ(plugins.spu2AsyncCalls, std::vector<u32>{5000});
	// The tick is then timed from now to suit the transfer, at three cycles for each of the 16
	// words.
	EXPECT_EQ(iopCounterTable[6].delta, 48u);
	EXPECT_EQ(iopCounterTable[6].startCycle, 5000u);
	EXPECT_EQ(iopCounterNextStart, 5000u);
	// An upper bound only, as another counter may be due before the sound tick. The next event is
	// pulled in from 9000 to match.
	EXPECT_LE(iopCounterNextDelta, 48);
	EXPECT_EQ(iopNextEventCycle, 5000u + iopCounterNextDelta);
}

TEST_F(IopDmaTest, Dev9DmaLengthAndDirection)
{
	iopHw32(iopDicr2Address) = 1u << 17;
	// The length is blocks x words x 8, here 3 * 2 * 8 = 48. CHCR 0x01000200 reads from the device
	// and 0x01000201 writes to it. The third start, with 0x01000000, has neither form and reaches
	// no plug-in function, but still completes.
	StartChannel(8, 0x4000, 0x00030002, 0x01000200);
	StartChannel(8, 0x5000, 0x00010004, 0x01000201);
	StartChannel(8, 0x6000, 0x00010004, 0x01000000);
	ASSERT_EQ(plugins.dev9Dma.size(), 2u);
	EXPECT_FALSE(plugins.dev9Dma[0].toDevice);
	EXPECT_EQ(plugins.dev9Dma[0].length, 3 * 2 * 8);
	EXPECT_EQ(plugins.dev9Dma[0].ramOffset, 0x4000);
	EXPECT_TRUE(plugins.dev9Dma[1].toDevice);
	EXPECT_EQ(plugins.dev9Dma[1].length, 4 * 8);
	EXPECT_FALSE(Chcr(8) & busy);
	EXPECT_TRUE(iopHw32(iopDicr2Address) & (1u << 25));
}

TEST_F(IopDmaTest, Dev9DmaLengthIsBoundedByRam)
{
	StartChannel(8, 0x100, 0xffffffff, 0x01000201);
	ASSERT_EQ(plugins.dev9Dma.size(), 1u);
	// The product of 0xffff, 0xffff and 8 would not fit the signed length, so the plug-in is given
	// the size of RAM, 2 MB.
	EXPECT_EQ(plugins.dev9Dma[0].length, 0x200000);
}

TEST_F(IopIntcTest, RaisingAMaskedSourceMakesTheInterruptDueUntilIctrlIsRead)
{
	// A set IMASK bit lets its source through; 0x80 is bit 7, the SIO source raised below.
	iopHw32(iopImaskAddress) = 0x80;
	iopHw32(iopIctrlAddress) = 1;
	cpuRegs.cycle = 100;
	eeNextEventCycle = 5000;
	iopIntcRaise(iopIrqSio);
	// The interrupt is due 16 cycles from now, and the EE's next event is pulled in from 5000 to
	// 116 so that it is noticed in time.
	EXPECT_EQ(eeNextEventCycle, 116u);
	EXPECT_TRUE(iopEventPending);

	// The read returns the old value and clears ICTRL, which holds interrupts back although the
	// source stays raised in IREG.
	EXPECT_EQ(iopRead32(iopIctrlAddress), 1u);
	// Both are put back to their idle values, so that any effect of the next test would show.
	eeNextEventCycle = 5000;
	iopEventPending = false;
	iopTestInterrupt();
	EXPECT_EQ(eeNextEventCycle, 5000u);
	EXPECT_FALSE(iopEventPending);

	// Writing ICTRL again runs the test at once.
	iopWrite32(iopIctrlAddress, 1);
	// The source raised at the start is still waiting, so enabling ICTRL is enough to make it due
	// again.
	EXPECT_EQ(eeNextEventCycle, 116u);
}

TEST_F(IopIntcTest, SoundAndFireWireCallbacksRaiseTheirSourceAndTheSbus)
{
	iopRaiseSpu2Irq();
	iopRaiseFwIrq();
	EXPECT_EQ(iopHw32(iopIregAddress), (1u << 9) | (1u << 24));
	// Each callback also raises source 1 on the EE side, once per call.
	EXPECT_EQ(IopTestFakes::intcRaises, (std::vector<u32>{1, 1}));
}

// A global, because the handler takes no argument through which a row could pass its answer.
s32 handlerAnswer = 1;
s32 TV_CALLBACK FakeIrqHandler()
{
	return handlerAnswer;
}

TEST_F(IopIntcTest, UsbAndDev9InterruptsComeThroughTheirEventsAndHandlers)
{
	struct Case
	{
		bool usb;
		PluginIrqHandler handler;
		s32 answer;
		bool raised;
	};
	// No handler at all means the interrupt is raised. With a handler the answer must be exactly
	// 1: both 0 and 2 hold it back.
	for (const Case c :
		 {Case{true, nullptr, 0, true}, Case{true, FakeIrqHandler, 1, true}, Case{true, FakeIrqHandler, 0, false},
		  Case{false, FakeIrqHandler, 1, true}, Case{false, FakeIrqHandler, 2, false}})
	{
		SetUp();
		handlerAnswer = c.answer;
		(c.usb ? usbInterruptHandler : dev9InterruptHandler) = c.handler;
		iopCycleBudget = 0;
		psxRegs.cycle = 1000;
		(c.usb ? iopScheduleUsbIrq : iopScheduleDev9Irq)(50);
		const u32 event = c.usb ? iopEventUsb : iopEventDev9;
		EXPECT_TRUE(psxRegs.interrupt & (1u << event));
		// Scheduled at 1000 with a delay of 50, the event must not fire at 1049 and must fire at
		// 1050.
		psxRegs.cycle = 1049;
		iopEventTest();
		EXPECT_EQ(iopHw32(iopIregAddress), 0u);
		psxRegs.cycle = 1050;
		iopEventTest();
		const u32 bit = 1u << (c.usb ? iopIrqUsb : iopIrqDev9);
		EXPECT_EQ(iopHw32(iopIregAddress), c.raised ? bit : 0u) << c.usb << " " << c.answer;
		EXPECT_EQ(IopTestFakes::intcRaises, c.raised ? std::vector<u32>{1} : std::vector<u32>{});
		// The fixture's own set-up and tear-down leave these two pointers alone, so they are
		// unbound here, before a later test can find them.
		usbInterruptHandler = nullptr;
		dev9InterruptHandler = nullptr;
	}
}

TEST_F(IopIntcTest, SchedulingTheUsbInterruptTwiceKeepsOneTimedFromTheSecond)
{
	ConsoleCapture capture;
	DevelLogEnabled = true;
	iopCycleBudget = 0;
	psxRegs.cycle = 100;
	iopScheduleUsbIrq(50);
	psxRegs.cycle = 120;
	iopScheduleUsbIrq(50);
	EXPECT_EQ(ConsoleCapture::Lines().size(), 1u);
	EXPECT_TRUE(ConsoleCapture::Contains(L"***** IOP > Twice-thrown int on IRQ 21"));
	// The first request alone would have been due at 150. The second replaces it with 120 + 50 =
	// 170, so nothing may be raised at 169.
	psxRegs.cycle = 169;
	iopEventTest();
	EXPECT_EQ(iopHw32(iopIregAddress), 0u);
	psxRegs.cycle = 170;
	iopEventTest();
	EXPECT_EQ(iopHw32(iopIregAddress), 1u << iopIrqUsb);
}
} // namespace
