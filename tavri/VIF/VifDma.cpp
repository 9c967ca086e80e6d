// EE DMA channels 0 (VIF0) and 1 (VIF1): the channel starts, the steps of their event sources (0, 1 and, for the
// VIF1 MFIFO, 10) that walk DMA chains tag by tag, move blocks into the VIF, resume stalled transfers and complete
// the channel, VIF1's GS-to-memory download and the MFIFO drain. Each step charges vifCycles, which becomes the
// delay of the channel's next event.

#include "VIF/Vif.h"
#include "VIF/VifFreeze.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "GS/Gif.h"
#include "GS/MtgsThread.h"
#include "Hw/DataPathSteps.h"
#include "Hw/Dma.h"
#include "Hw/Intc.h"
#include "System/Plugins.h"
#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr u32 D_RBSR = 0x1000e040;
constexpr u32 D_RBOR = 0x1000e050;
constexpr u32 D_STADR = 0x1000e060;
constexpr u32 DmacStatSis = 1u << 13;
constexpr u32 DmacStatBeis = 1u << 15;

constexpr u32 VifCmdDirect = 0x50;
constexpr u32 VifCmdDirectHl = 0x51;

bool eeTimingHack()
{
	return EmuConfig.Gamefixes.EETimingHack;
}

// The delay, or 8 with the EE timing game fix; a delay never goes below zero.
void vifSchedule(u32 source, s32 delay)
{
	eeScheduleInterrupt(source, eeTimingHack() ? 8 : std::max<s32>(0, delay));
}

DmaChannelRegs& vifChannel(int idx)
{
	return dmaChannelRegs(idx ? DmaVif1 : DmaVif0);
}

// Bits 28 to 30 of CHCR hold the ID of the last tag read, because the chain step copies the tag's
// upper 16 bits into CHCR.
u32 chcrTagId(u32 chcr)
{
	return (chcr >> 28) & 7;
}

// FQC shows the quadwords still to come, capped at the FIFO depth of 8 for VIF0 and 16 for VIF1: a
// QWC of 20 reads as 16 on VIF1.
void vifFqcUpdate(int idx)
{
	vifRegs(idx).stat.value.FQC = std::min<u32>(vifChannel(idx).qwc, idx ? 16 : 8);
}

// A pending DIRECT or DIRECTHL whose path 2 is not free yet.
bool vif1DirectMustWait()
{
	// Bit 7 is dropped so that a code with its interrupt bit set, such as 0xd0, still compares as
	// 0x50.
	const u32 cmd = vif1.cmd & 0x7f;
	if (cmd == VifCmdDirect)
		return !CanDoPath2();
	if (cmd == VifCmdDirectHl)
		return !CanDoPath2DirectHL();
	return false;
}

// The i-bit interrupt of the channel's step. True when the step must end here (the VIF stays stopped).
bool vifIbitStep(int idx, bool ignoreStop = false)
{
	VifState& v = vifStates[idx];
	VifRegisters& r = vifRegs(idx);
	DmaChannelRegs& ch = vifChannel(idx);
	// The interrupt is held back until the current command has taken all its words.
	if (v.irq != 0 && v.tagSize == 0)
	{
		r.stat.value.INT = 1;
		raiseIntcInterrupt(idx ? 5 : 4);
		--v.irq;
		// Bits 8 to 10 of STAT are the stop and stall flags; without one of them the step goes on
		// after the interrupt.
		if (r.stat.value._u32 & (7u << 8))
		{
			if (idx == 0 || (ch.chcr & 1))
				vifFqcUpdate(idx);
			// The callers return on true without scheduling another event, so the channel rests
			// here. With no data left and the chain done the step continues instead, so that the
			// channel can still complete.
			if ((ch.qwc != 0 || !v.done) && !ignoreStop)
				return true;
		}
	}
	return false;
}

// VPS becomes 0 when no command is pending and 1 when a command still waits although the channel
// has nothing more to give; otherwise it keeps its value.
void vifVpsUpdate(int idx)
{
	VifState& v = vifStates[idx];
	VifRegisters& r = vifRegs(idx);
	if (v.cmd == 0)
		r.stat.value.VPS = 0;
	else if (v.done && vifChannel(idx).qwc == 0)
		r.stat.value.VPS = 1;
}

// The tag's words 2 and 3 through the VIF (CHCR.TTE). offset counts the words of the tag's quadword taken so far:
// the lower half counts as taken, and a VIF that stopped inside the upper half continues from where it stopped.
// False when the VIF stopped inside them.
bool vifTransferTagWords(int idx, const DmaTag* tag)
{
	VifState& v = vifStates[idx];
	// A stalled VIF with offset 3 gets only word 3 (4 - 3 = 1 word); a fresh tag starts at word 2
	// and passes two.
	const u32 start = v.stalled && v.offset >= 2 ? v.offset : 2;
	v.offset = static_cast<u8>(start);
	vifTransfer(idx, &tag->word[start], 4 - start, true);
	return !(v.stalled && v.offset != 0);
}

// The tag-ID step of a source chain. True when the chain ends.
bool vifChainTagStep(DmaChannelRegs& ch, const DmaTag& tag, u32 next)
{
	// The caller has already set MADR to the tag's address field, so the cases that leave MADR
	// alone transfer from there, and the others replace it with the quadword after the tag. A true
	// result ends the chain only after this tag's own block has been moved.
	switch (tag.Id())
	{
		case 0: // REFE
			ch.tadr = next;
			return true;
		case 1: // CNT
			ch.madr = next;
			ch.tadr = next;
			return false;
		case 2: // NEXT
			ch.madr = next;
			ch.tadr = tag.Addr();
			return false;
		case 3: // REF
		case 4: // REFS
			ch.tadr = next;
			return false;
		case 5: // CALL
		{
			ch.madr = next;
			// A zero target is not followed: the chain goes on behind the block and nothing is
			// pushed. With the tag at 0x1000 and a QWC of 2, next is 0x1010 and TADR becomes
			// 0x1030.
			if (tag.Addr() == 0)
			{
				DevConsole.Warning("DMA Chain CALL next tag error. Tag Addr = 0");
				ch.tadr = next + tag.Qwc() * 16;
				return false;
			}
			// CHCR bits 4 and 5 count the return addresses in use: 0 pushes into ASR0, 1 into
			// ASR1, and from 2 on there is no room, so the chain ends after this block.
			const u32 asp = (ch.chcr >> 4) & 3;
			if (asp >= 2)
			{
				Console.Warning("Call Stack Overflow (report if it fixes/breaks anything)");
				return true;
			}
			(asp == 0 ? ch.asr0 : ch.asr1) = next + tag.Qwc() * 16;
			ch.chcr = (ch.chcr & ~0x30u) | ((asp + 1) << 4);
			ch.tadr = tag.Addr();
			return false;
		}
		case 6: // RET
		{
			ch.madr = next;
			const u32 asp = (ch.chcr >> 4) & 3;
			// A RET with nothing pushed has nowhere to return to and ends the chain.
			if (asp == 0)
				return true;
			if (asp == 1)
				ch.tadr = ch.asr0;
			else
			{
				ch.tadr = ch.asr1;
				ch.asr1 = 0;
			}
			ch.chcr = (ch.chcr & ~0x30u) | ((asp - 1) << 4);
			return false;
		}
		default: // END
			ch.madr = next;
			return true;
	}
}

// Reads the tag at TADR and sets the channel up for its block.
void vifChainStep(int idx)
{
	VifState& v = vifStates[idx];
	DmaChannelRegs& ch = vifChannel(idx);
	const DmaTag* tag = reinterpret_cast<const DmaTag*>(dmaGetAddr(ch.tadr, false));
	if (!tag)
	{
		Console.Error("%s BUSERR", idx ? "Vif1 Tag" : "vif0 Tag");
		eeHw32(DMAC_STAT) |= DmacStatBeis;
		return;
	}
	// The lower half of CHCR keeps the direction, mode, address stack count and start bit; only
	// the upper half comes from the tag.
	ch.chcr = (ch.chcr & 0xffff) | (tag->word[0] & 0xffff0000u);
	ch.qwc = tag->Qwc();
	ch.madr = tag->Addr();
	vifCycles += 1;

	// Stall control with VIF1 as the drain applies to REFS tags only. A block at 0x1000 with a QWC
	// of 4 ends at 0x1040 and must wait while STADR is 0x1030. TADR has not moved yet, so the next
	// step reads the same tag again.
	if (idx == 1 && ((eeHw32(DMAC_CTRL) >> 6) & 3) == 1 && tag->Id() == 4 && ch.madr + ch.qwc * 16 >= eeHw32(D_STADR))
	{
		eeHw32(DMAC_STAT) |= DmacStatSis;
		// Bit 29 is the enable for the stall status in bit 13, as each status bit has its mask 16
		// bits higher.
		if (eeHw32(DMAC_STAT) & (1u << 29))
			testDmacInterrupt();
		return;
	}

	// The block flag stays clear while the tag words go through. If the VIF stops inside them,
	// TADR still points at this tag, and the next step reads it again and resumes at the saved
	// offset.
	v.inProgress &= ~1;
	if ((ch.chcr & 0x40) && !vifTransferTagWords(idx, tag))
		return;
	// The offset counted words of the tag; left over, it would make a stalled VIF skip words at
	// the start of the block.
	v.offset = 0;

	const bool ended = vifChainTagStep(ch, *tag, ch.tadr + 16);
	// done may be set while a block is still pending; the channel steps test inProgress first, so
	// the last block is moved before the channel completes.
	v.done |= ended;
	if (ch.qwc != 0)
		v.inProgress |= 1;
	// With CHCR bit 7 set, a tag that carries the interrupt bit also ends the chain after its
	// block.
	if ((ch.chcr & 0x80) && tag->Irq())
		v.done = true;
}

void vifChainStepTail(int idx)
{
	if (idx == 0 || (vifChannel(idx).chcr & 1))
		vifFqcUpdate(idx);
	vifSchedule(idx ? eeEventVif1Dma : eeEventVif0Dma, static_cast<s32>(vifCycles));
}

// Hands the block at host (qwc quadwords, `skip` words already consumed) to the VIF.
bool vifTransferHost(int idx, const u8* host, u32 qwc, u32 skip)
{
	// With qwc 2 and skip 3, the VIF gets 8 - 3 = 5 words, starting at the fourth.
	return vifTransfer(idx, reinterpret_cast<const u32*>(host) + skip, qwc * 4 - skip, false);
}

bool vif1TransferChainBlock()
{
	DmaChannelRegs& ch = vifChannel(1);
	// An empty block only clears the flag, so that the next step can read a tag or complete the
	// channel.
	if (ch.qwc == 0)
	{
		vif1.inProgress &= ~1;
		vif1.offset = 0;
		return true;
	}
	if (vif1.dmaMode == 0)
	{
		vif1GsDownload();
		vif1.inProgress &= ~1;
		return true;
	}
	const u8* host = dmaGetAddr(ch.madr, !(ch.chcr & 1));
	if (!host)
	{
		Console.Error("*Tavri*: DMA error: %8.8x", ch.madr);
		// The block is dropped along with the command that waited for it. The inProgress flag
		// stays set, and the next step clears it through the QWC 0 case above.
		ch.qwc = 0;
		vif1.cmd = 0;
		vif1.tagSize = 0;
		return true;
	}
	const u32 skip = vif1.stalled ? vif1.offset : 0;
	const u32 qwc = ch.qwc;
	// A QWC of 8 with only 3 quadwords before the end of the memory goes out as 3 and then 5.
	const u32 contiguous = dmaContiguousQwc(ch.madr, qwc);
	if (contiguous == qwc)
		return vifTransferHost(1, host, qwc, skip);
	// The block wraps at the end of main RAM or the scratchpad; the VIF advances MADR linearly.
	const u32 start = ch.madr;
	const bool finished = vifTransferHost(1, host, contiguous, skip);
	// MADR is rebuilt from the number of quadwords the VIF really took, which is also right when
	// it stopped partway.
	ch.madr = dmaWrapAddress(start, (ch.madr - start) / 16);
	// The second part must not be sent after a stop, or the VIF would get data out of order.
	if (!finished)
		return false;
	const u32 restStart = ch.madr;
	// The skip belongs to the first quadword of the whole block, so the second part starts at word
	// 0.
	const bool done = vifTransferHost(1, dmaGetAddr(restStart, false), qwc - contiguous, 0);
	ch.madr = dmaWrapAddress(restStart, (ch.madr - restStart) / 16);
	return done;
}

// ---- the MFIFO ring ----

void vif1MfifoBlock()
{
	DmaChannelRegs& ch = vifChannel(1);
	const u32 rbor = eeHw32(D_RBOR) & 0x7fffffff;
	const u32 rbsr = eeHw32(D_RBSR) & 0x7fffffff;
	const u32 madr = ch.madr & 0x7fffffff;
	// A tag can point to data outside the ring. Such a block does not depend on the ring's fill
	// level and is handed over whole.
	if (madr < rbor || madr > rbor + rbsr + 16)
	{
		const u8* host = dmaGetAddr(ch.madr, false);
		if (!host)
		{
			Console.Error("*Tavri*: DMA error: %8.8x", ch.madr);
			ch.qwc = 0;
			return;
		}
		vifTransferHost(1, host, ch.qwc, vif1.stalled ? vif1.offset : 0);
		return;
	}
	ch.madr = mfifoRingAddress(ch.madr);
	const u32 available = mfifoQwcAvailable(ch.madr);
	// Only quadwords already written to the ring may be taken: a QWC of 10 with 6 available hands
	// over 6.
	const u32 n = std::min<u32>(ch.qwc, available);
	// RBSR is the ring size less 16. With RBOR 0x100000, RBSR 0xff0 and MADR 0x100fe0, the
	// distance is 0x20 bytes, or 2 quadwords.
	const u32 toEnd = (rbor + rbsr + 16 - ch.madr) / 16;
	const u32 skip = vif1.stalled ? vif1.offset : 0;
	if (n > toEnd)
	{
		const bool finished = vifTransferHost(1, dmaGetAddr(ch.madr, false), toEnd, skip);
		if (finished)
		{
			if (vif1.offset != 0)
				DevConsole.WriteLine("VIF1 MFIFO Offest != 0! vifoffset=%x", vif1.offset);
			// The rest of the block continues at the ring's base.
			ch.madr = rbor;
			vifTransferHost(1, dmaGetAddr(rbor, false), n - toEnd, 0);
		}
	}
	else if (n != 0)
		vifTransferHost(1, dmaGetAddr(ch.madr, false), n, skip);
	ch.tadr = mfifoRingAddress(ch.tadr);
	ch.madr = mfifoRingAddress(ch.madr);
	// Flag 0x10 marks the ring as drained. The next MFIFO step raises the empty interrupt for it,
	// and vif1MfifoTransfer clears it when new data arrive.
	if (mfifoQwcAvailable(ch.madr) == 0)
		vif1.inProgress |= 0x10;
}
} // namespace

// --------------------------------------------------------------------------------------------
// Channel starts
// --------------------------------------------------------------------------------------------

void vif0DmaStart()
{
	DmaChannelRegs& ch = vifChannel(0);
	vifCycles = 0;
	vu0Cycles = 0;
	const u32 mod = (ch.chcr >> 2) & 3;
	if (mod != 0 && ch.qwc == 0)
	{
		vif0.dmaMode = 2;
		vif0.done = false;
	}
	else
	{
		// A plain transfer starts with neither a pending block nor done set; the first
		// vif0Interrupt sets both, and the step after that feeds the block.
		vif0.dmaMode = 0;
		vif0.done = false;
		if (mod == 1 && ch.qwc != 0)
		{
			vif0.dmaMode = 2;
			DevConsole.Warning("VIF0 QWC on Chain CHCR Chcr: 0x%x", ch.chcr);
			const u32 id = chcrTagId(ch.chcr);
			// ID 0 (REFE) or 7 (END) left in CHCR means that the block already set up is the
			// chain's last, so no tag is read after it.
			vif0.done = id == 0 || id == 7;
			// The block the channel was started with goes first, as on VIF1; reading a tag now would overwrite
			// its QWC and lose it.
			vif0.inProgress |= 1;
		}
	}
	vifFqcUpdate(0);
	vifSchedule(eeEventVif0Dma, 4);
}

// Selects dmaMode for the steps: 0 downloads from the GS, 1 moves one block to the VIF, 2 walks a
// chain. A channel started with a QWC moves that block before it reads any tag.
void vif1DmaStart()
{
	DmaChannelRegs& ch = vifChannel(1);
	vifCycles = 0;
	vu1Cycles = 0;
	const bool toVif = ch.chcr & 1;
	if (ch.qwc != 0)
	{
		if (((ch.chcr >> 2) & 3) == 1 && toVif)
		{
			vif1.dmaMode = 2;
			const u32 id = chcrTagId(ch.chcr);
			vif1.done = id == 0 || id == 7;
		}
		else
		{
			if (((eeHw32(DMAC_CTRL) >> 6) & 3) == 1)
				Console.WriteLine("DMA Stall Control on VIF1 normal");
			vif1.dmaMode = toVif ? 1 : 0;
			// A normal transfer has no tags to follow, so the channel completes once its single
			// block is gone.
			vif1.done = true;
		}
		vif1.inProgress |= 1;
	}
	else
	{
		vif1.done = false;
		vif1.inProgress = 0;
		vif1.dmaMode = 2;
	}
	if (toVif)
		vifFqcUpdate(1);
	vifSchedule(eeEventVif1Dma, 4);
}

// --------------------------------------------------------------------------------------------
// Channel steps
// --------------------------------------------------------------------------------------------

void vif1Interrupt()
{
	DmaChannelRegs& ch = vifChannel(1);
	VifRegisters& r = vif1Regs();
	vifCycles = 0;

	// Value 2 in this field makes VIF1 the MFIFO drain, so the step is passed on to the ring's
	// handler, which schedules its own event source.
	if (((eeHw32(DMAC_CTRL) >> 2) & 3) == 2)
	{
		if (((ch.chcr >> 2) & 3) == 0)
			Console.WriteLine("MFIFO mode is normal (which isn't normal here)! %x", ch.chcr);
		vifFqcUpdate(1);
		vif1MfifoInterrupt();
		return;
	}

	const bool toVif = ch.chcr & 1;
	if (toVif)
	{
		// Nothing has been changed at this point, so the step can simply be tried again 128 cycles
		// later.
		if (vif1DirectMustWait())
		{
			vifSchedule(eeEventVif1Dma, 128);
			return;
		}
		vifFqcUpdate(1);
	}

	if (!(ch.chcr & ChcrStr))
		Console.WriteLine("Vif1 running when CHCR == %x", ch.chcr);

	if (vifIbitStep(1))
		return;
	vifVpsUpdate(1);

	// Each event either moves one block or reads one tag and then schedules the next, which lets
	// the cycles of each piece pass separately.
	if (vif1.inProgress & 1)
	{
		vif1TransferChainBlock();
		if (ch.chcr & 1)
			vifFqcUpdate(1);
		vifSchedule(eeEventVif1Dma, static_cast<s32>(vifCycles));
		return;
	}

	if (!vif1.done)
	{
		// Bit 0 enables the whole DMA controller. While it is clear no further event is scheduled,
		// and the channel keeps its state.
		if (!(eeHw32(DMAC_CTRL) & 1))
		{
			Console.WriteLine("vif1 dma masked");
			return;
		}
		if (vif1.dmaMode == 2)
			vifChainStep(1);
		vifChainStepTail(1);
		return;
	}

	// The channel must not complete while the VIF is stalled with an interrupt still owed, so the
	// step repeats.
	if (vif1.stalled && vif1.irq != 0)
	{
		DevConsole.WriteLine("VIF1 looping on stall\n");
		vifSchedule(eeEventVif1Dma, 0);
		return;
	}

	// The GS output flag is dropped once what remains of the download fits in the 16-quadword
	// FIFO.
	if (!toVif && vif1.downloadSize <= 16)
		gifUnit.stat.OPH = 0;
	if (toVif)
		vifFqcUpdate(1);
	ch.chcr &= ~ChcrStr;
	eeHw32(DMAC_STAT) |= 1u << DmaVif1;
	vif1.stalled = false;
	vifCycles = 0;
	vu1Cycles = 0;
	(void)r;
	// The completion status is set regardless; the CPU interrupt is tested only if the channel's
	// mask bit, 16 places higher, is set.
	if (eeHw32(DMAC_STAT) & (1u << (DmaVif1 + 16)))
		testDmacInterrupt();
}

void vif0Interrupt()
{
	DmaChannelRegs& ch = vifChannel(0);
	vifCycles = 0;
	vifFqcUpdate(0);

	if (!(ch.chcr & ChcrStr))
		Console.WriteLine("vif0 running when CHCR == %x", ch.chcr);

	if (vifIbitStep(0))
		return;
	vifVpsUpdate(0);

	if (vif0.inProgress & 1)
	{
		dmaFeedPending();
		vifSchedule(eeEventVif0Dma, static_cast<s32>(vifCycles));
		return;
	}

	if (!vif0.done)
	{
		if (!(eeHw32(DMAC_CTRL) & 1))
		{
			Console.WriteLine("vif0 dma masked");
			return;
		}
		if (vif0.dmaMode == 2)
		{
			vifChainStep(0);
			vifChainStepTail(0);
		}
		else
		{
			// This step only marks the block as pending; the next event feeds it, and the one
			// after can complete the channel because done is already set.
			vif0.inProgress |= 1;
			vifCycles = 2;
			vif0.done = true;
			vifSchedule(eeEventVif0Dma, static_cast<s32>(vifCycles));
		}
		return;
	}

	if (vif0.stalled && vif0.irq != 0)
	{
		DevConsole.WriteLine("VIF0 looping on stall\n");
		vifSchedule(eeEventVif0Dma, 0);
		return;
	}

	ch.chcr &= ~ChcrStr;
	eeHw32(DMAC_STAT) |= 1u << DmaVif0;
	vifCycles = 0;
	if (eeHw32(DMAC_STAT) & (1u << (DmaVif0 + 16)))
		testDmacInterrupt();
}

// --------------------------------------------------------------------------------------------
// GS download
// --------------------------------------------------------------------------------------------

// The download's zero fill stays inside the destination's memory: a block that would run past the end of main
// RAM or the scratchpad wraps as the controller's address does.
void vif1GsDownload()
{
	DmaChannelRegs& ch = vifChannel(1);
	u8* dest = dmaGetAddr(ch.madr, true);
	if (!dest)
	{
		Console.WriteLine("Vif1 Tag BUSERR");
		eeHw32(DMAC_STAT) |= DmacStatBeis;
		vif1Regs().stat.value.FQC = 0;
		ch.qwc = 0;
		// With QWC 0 and done set, a bad destination ends the transfer instead of repeating it.
		vif1.done = true;
		vifSchedule(eeEventVif1Dma, 0);
		return;
	}
	const u32 qwc = ch.qwc;
	// Only this many quadwords come from the GS; the rest of the requested block is cleared.
	const u32 n = std::min(qwc, vif1.downloadSize);
	// The GS thread must have worked through its queue before its output FIFO is read from here.
	mtgsThread.WaitForIdle(true);
	u32 done = 0;
	dmaTransferParts(ch.madr, qwc, true,
					 [&](u8* host, u32 part)
					 {
						 // done carries over between the parts. With a QWC of 10, 6 from the GS
						 // and parts of 4 and 6, the first part reads 4, the second reads 2 and
						 // clears the other 64 bytes.
						 const u32 fromGs = done < n ? std::min(part, n - done) : 0;
						 if (fromGs != 0 && GSreadFIFO2)
							 GSreadFIFO2(reinterpret_cast<u64*>(host), fromGs);
						 if (fromGs < part)
							 std::memset(host + fromGs * 16, 0, (part - fromGs) * 16);
						 done += part;
						 return part;
					 });
	if (n < qwc)
		DevConsole.Warning("GS Transfer < VIF QWC, Clearing end of space");

	ch.madr += qwc * 16;
	vifCycles += qwc * 2;
	// A remainder is kept for a later transfer: 40 available and 10 taken leave 30, which FQC
	// shows as 16.
	if (vif1.downloadSize >= qwc)
	{
		vif1.downloadSize -= qwc;
		vif1Regs().stat.value.FQC = std::min<u32>(vif1.downloadSize, 16);
	}
	else
	{
		vif1Regs().stat.value.FQC = 0;
		vif1.downloadSize = 0;
	}
	ch.qwc = 0;
}

// --------------------------------------------------------------------------------------------
// MFIFO
// --------------------------------------------------------------------------------------------

u32 mfifoRingAddress(u32 address)
{
	// The mask keeps the offset inside the ring and the base is added back: with RBSR 0xff0 and
	// RBOR 0x100000, 0x101010 becomes 0x100010. This needs a ring size that is a power of two.
	return (address & (eeHw32(D_RBSR) & 0x7fffffff)) + (eeHw32(D_RBOR) & 0x7fffffff);
}

u32 mfifoQwcAvailable(u32 position)
{
	// The from-scratchpad channel fills the ring, so its MADR is the write position; equal
	// positions mean an empty ring.
	const u32 writePos = dmaChannelRegs(DmaFromSpr).madr;
	if (position <= writePos)
		return (writePos - position) >> 4;
	// The writer has wrapped behind the reader. With RBSR 0xff0, position 0x100fe0 and write
	// position 0x100020, the result is 0x40 bytes, or 4 quadwords: 2 up to the end and 2 from the
	// base.
	return ((eeHw32(D_RBSR) & 0x7fffffff) + writePos - position + 16) >> 4;
}

// Has two uses: a nonzero qwc reports that data were added to the ring and wakes a waiting drain,
// while 0 reads the next tag from the ring and sets up its block.
u32 vif1MfifoTransfer(u32 qwc)
{
	DmaChannelRegs& ch = vifChannel(1);
	if (qwc > 0)
	{
		if ((vif1.inProgress & 0x10) && (ch.chcr & ChcrStr))
		{
			// An event that is already pending is left alone, so that its delay does not start
			// over.
			if (!(cpuRegs.interrupt & (1u << eeEventVif1Mfifo)))
				vifSchedule(eeEventVif1Mfifo, 16);
		}
		vif1.inProgress &= ~0x10;
		return 0;
	}

	// Reading a tag now would overwrite the QWC of a block that has not been moved yet.
	if (ch.qwc != 0)
	{
		DevConsole.Warning("Vif MFIFO QWC not 0 on tag");
		return 0;
	}
	ch.tadr = mfifoRingAddress(ch.tadr);
	const DmaTag* tag = reinterpret_cast<const DmaTag*>(dmaGetAddr(ch.tadr, false));
	if (!tag)
	{
		Console.Error("*Tavri*: DMA error: %8.8x", ch.tadr);
		return 0;
	}
	if (ch.chcr & 0x40)
	{
		if (!vifTransferTagWords(1, tag))
		{
			vif1.inProgress &= ~1;
			return 0;
		}
	}
	vifCycles += 2;
	vif1.offset = 0;
	ch.chcr = (ch.chcr & 0xffff) | (tag->word[0] & 0xffff0000u);
	ch.qwc = tag->Qwc();
	ch.madr = tag->Addr();
	const bool ended = vifChainTagStep(ch, *tag, ch.tadr + 16);
	vif1.done |= ended;
	if ((ch.chcr & 0x80) && tag->Irq())
		vif1.done = true;
	if (ch.qwc != 0)
		vif1.inProgress |= 1;
	// The next tag may lie past the ring's end: a tag in the last quadword gives an address just
	// behind the ring, which wraps to the base.
	ch.tadr = mfifoRingAddress(ch.tadr);
	const u32 available = mfifoQwcAvailable(ch.tadr);
	if (available == 0)
		vif1.inProgress |= 0x10;
	return available;
}

void vif1MfifoInterrupt()
{
	DmaChannelRegs& ch = vifChannel(1);
	vifCycles = 0;
	if (((eeHw32(DMAC_CTRL) >> 2) & 3) != 2)
	{
		DevConsole.Warning("Not in VIF MFIFO mode! Stopping VIF MFIFO");
		return;
	}
	if ((ch.chcr & 1) && vif1DirectMustWait())
	{
		vifSchedule(eeEventVif1Mfifo, 128);
		return;
	}
	// With the ring marked empty the stop is ignored, so that the step still reaches the empty
	// interrupt below.
	if (vifIbitStep(1, (vif1.inProgress & 0x10) != 0))
		return;
	vifVpsUpdate(1);

	if (vif1.inProgress & 0x10)
	{
		raiseMfifoEmptyInterrupt();
		// A channel with work left stops here without an event; vif1MfifoTransfer schedules one
		// when the ring gets data. A finished channel goes on to complete.
		if (!(vif1.done && ch.qwc == 0))
			return;
	}
	if (vif1.done && ch.qwc == 0)
	{
		ch.chcr &= ~ChcrStr;
		vif1Regs().stat.value.FQC = 0;
		eeHw32(DMAC_STAT) |= 1u << DmaVif1;
		vif1.done = true;
		vif1.stalled = false;
		vifCycles = 0;
		if (eeHw32(DMAC_STAT) & (1u << (DmaVif1 + 16)))
			testDmacInterrupt();
		return;
	}
	if (!(vif1.inProgress & 1))
	{
		// No tag has been written yet. The flag is set and one more step scheduled, which then
		// raises the empty interrupt.
		if (mfifoQwcAvailable(ch.tadr) == 0)
		{
			vif1.inProgress |= 0x10;
			vifSchedule(eeEventVif1Mfifo, 4);
			return;
		}
		vif1MfifoTransfer(0);
		vifFqcUpdate(1);
	}
	// A tag without data leaves no block pending, so the next step goes straight to the next tag.
	if (ch.qwc != 0)
		vif1MfifoBlock();
	else
		vif1.inProgress &= ~1;
	// A step that charged no cycles still waits 4, so the event does not fire again at once.
	vifSchedule(eeEventVif1Mfifo, vifCycles ? static_cast<s32>(vifCycles) : 4);
	vifFqcUpdate(1);
}

// --------------------------------------------------------------------------------------------
// Savestates
// --------------------------------------------------------------------------------------------

wxString vifCheckDmaState(int idx, const VifState& state, u32 partialBytes)
{
	// The largest unpack is 256 vectors of 16 bytes, which is 4096 bytes.
	if (partialBytes > 4096)
		return wxString::Format(L"VIF%d: partial unpack data of %u bytes (at most 4096)", idx, partialBytes);
	if (state.offset > 3)
		return wxString::Format(L"VIF%d: transfer offset %u inside a quadword (at most 3)", idx, u32(state.offset));
	const u32 cmd = state.cmd & 0x7f;
	// A pending command the VIF does not have would be handed its data for ever without taking any.
	if (cmd != 0 && !vifCommandKnown(idx, cmd))
		return wxString::Format(L"VIF%d: pending VIFcode %02x is not a command of this VIF", idx, cmd);
	// Words taken and words to come must add up to 4, such as 1 and 3. The separate limit on
	// tagAddr refuses huge values whose unsigned sum would wrap round to 4.
	if ((cmd == 0x30 || cmd == 0x31) && (state.tagAddr > 4 || state.tagAddr + state.tagSize != 4))
		return wxString::Format(L"VIF%d: STROW/STCOL progress %u of 4 words with %u to come", idx, state.tagAddr,
								state.tagSize);
	// The words to come are added to the same buffer: 1000 words (4000 bytes) beside 96 buffered
	// bytes just fit, and 97 are refused.
	if (cmd >= 0x60 && state.tagSize * 4 + partialBytes > 4096)
		return wxString::Format(L"VIF%d: UNPACK expects %u more words beside %u buffered bytes", idx, state.tagSize,
								partialBytes);
	if (state.dmaMode > 2)
		return wxString::Format(L"VIF%d: DMA mode %u (0-2)", idx, u32(state.dmaMode));
	return wxString();
}
