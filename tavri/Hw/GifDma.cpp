/*
 * Feeds quadwords from memory to GIF path 3 in normal, chain and MFIFO mode. Each run reads at
 * most one tag, tries to move its block and usually schedules its own event again; the interrupt
 * handler then continues, retries or completes the channel. Progress lives in the channel's QWC,
 * MADR and TADR, advanced through incGifAddr, so a block that path 3 refused resumes where it
 * stood. gifDmaState carries the flags and cycle counts between runs.
 */
#include "Hw/GifDma.h"

#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Hw/Intc.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "Memory/EeMemory.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

GifDmaState gifDmaState;

void gifDmaReset()
{
	gifDmaState = {};
}

namespace
{
constexpr u32 fromSPR_MADR = 0x1000d010;

constexpr u32 SourceGif = eeEventGifDma;
constexpr u32 SourceGifMfifo = eeEventGifMfifo;

// MfifoLastTag means the chain has ended but its block may still hold quadwords; MfifoDone is
// added once QWC reaches 0, and the next interrupt then completes the channel. MfifoEmpty marks a
// ring with nothing left to read.
constexpr u32 MfifoDone = 1;
constexpr u32 MfifoLastTag = 2;
constexpr u32 MfifoEmpty = 0x10;

DmaChannelRegs& Gif()
{
	return dmaChannelRegs(DmaGif);
}

u32 Mode()
{
	return (Gif().chcr >> 2) & 3;
}

// Valid after a tag read because ReadTag copies the tag's upper halfword into CHCR.
u32 TagId()
{
	return (Gif().chcr >> 28) & 7;
}

// The count field is five bits at bit 24 and saturates: 40 quadwords are shown as 16.
void SetFqc(u32 count)
{
	eeHw32(GIF_STAT) = (eeHw32(GIF_STAT) & ~0x1f000000u) | (std::min(count, 16u) << 24);
}

// The GS FIFO's state as CSR bits 14-15 show it: 1 empty, 2 almost full.
void SetCsrFifo(u32 state)
{
	u32 csr;
	std::memcpy(&csr, &GsPrivRegs[0x1000], 4);
	csr = (csr & ~0xc000u) | (state << 14);
	std::memcpy(&GsPrivRegs[0x1000], &csr, 4);
}

void Complete()
{
	SetFqc(0);
	SetCsrFifo(1);
	dmaCompleteChannel(DmaGif);
	gifDmaState.cycles = 0;
	gifDmaState.done = 0;
}

// Applies the chain ID of the tag just read (MADR = ADDR already); true when the chain ends.
bool ApplyTag(const DmaTag& tag)
{
	DmaChannelRegs& ch = Gif();
	switch (tag.Id())
	{
		// The block at ADDR is the last one; it still has to be moved before the channel
		// completes.
		case 0: ch.tadr += 16; return true;
		case 1:
			// The data follows the tag, and incGifAddr moves TADR along with MADR. A tag at 0x1000
			// with QWC 4 starts both at 0x1010 and leaves them at 0x1050, where the next tag lies.
			ch.madr = ch.tadr + 16;
			ch.tadr = ch.madr;
			return false;
		case 2:
			ch.madr = ch.tadr + 16;
			ch.tadr = tag.Addr();
			return false;
		case 3:
		// MADR keeps the tag's ADDR set by ReadTag, so only TADR steps, to the tag right behind
		// this one.
		case 4: ch.tadr += 16; return false;
		case 5:
		{
			ch.madr = ch.tadr + 16;
			// The return address is the quadword after the call's data: for a tag at 0x1000 with
			// QWC 4, 0x1010 + 0x40 = 0x1050.
			const u32 after = ch.madr + 16 * ch.qwc;
			const u32 asp = (ch.chcr >> 4) & 3;
			if (tag.Addr() == 0)
			{
				if (DevelLogEnabled)
					DevConsole.Warning("DMA Chain CALL next tag error. Tag Addr = 0");
				ch.tadr = after;
				return false;
			}
			// Only two return addresses fit, in ASR0 and ASR1. A third nested call ends the chain
			// after its own block.
			if (asp >= 2)
			{
				Console.Warning("Call Stack Overflow (report if it fixes/breaks anything)");
				return true;
			}
			(asp == 0 ? ch.asr0 : ch.asr1) = after;
			ch.chcr = (ch.chcr & ~0x30u) | ((asp + 1) << 4);
			ch.tadr = tag.Addr();
			return false;
		}
		case 6:
		{
			ch.madr = ch.tadr + 16;
			const u32 asp = (ch.chcr >> 4) & 3;
			// Pops the newest return address: depth 1 uses ASR0, depth 2 ASR1. With nothing to pop
			// the chain ends.
			if (asp == 1 || asp == 2)
			{
				u32& saved = asp == 1 ? ch.asr0 : ch.asr1;
				ch.tadr = saved;
				saved = 0;
				ch.chcr = (ch.chcr & ~0x30u) | ((asp - 1) << 4);
				return false;
			}
			return true;
		}
		default: // 7
			ch.madr = ch.tadr + 16;
			return true;
	}
}

// Reads the tag at `addr` into CHCR and QWC and points MADR at its address; null when it does not
// translate.
const DmaTag* ReadTag(u32 addr)
{
	const DmaTag* tag = reinterpret_cast<const DmaTag*>(dmaGetAddr(addr, false));
	if (!tag)
		return nullptr;
	DmaChannelRegs& ch = Gif();
	// CHCR's lower half keeps the mode, stack depth and start bit; only the upper half comes from
	// the tag.
	ch.chcr = (ch.chcr & 0xffff) | (tag->word[0] & 0xffff0000u);
	ch.qwc = tag->Qwc();
	ch.madr = tag->Addr();
	return tag;
}

// Moves the block at MADR to path 3; -1 when MADR does not translate.
s32 MoveBlock()
{
	DmaChannelRegs& ch = Gif();
	s32 moved = 0;
	const bool translated = dmaTransferParts(ch.madr, ch.qwc, false,
											 [&moved](const u8* host, u32 part)
											 {
												 const u32 taken = gifWritePath3(host, part);
												 moved += static_cast<s32>(taken);
												 return taken;
											 });
	if (translated)
		return moved;
	// Skips the whole block, so that QWC reaches 0 and the channel can go on to its next tag or
	// complete.
	ch.madr += 16 * ch.qwc;
	ch.qwc = 0;
	Console.Warning("Hackfix - NULL GIFchain");
	return -1;
}

// ---- MFIFO ----
u32 RingSize()
{
	return dmaRingMask();
}
u32 RingBase()
{
	return dmaRingBase();
}
// RingSize() is a mask, not a byte count, hence the + 16 wherever a length is needed. With base
// 0x100000 and mask 0xFFF0, address 0x110010 folds to 0x100010.
u32 Fold(u32 addr)
{
	return (addr & RingSize()) + RingBase();
}
bool InRing(u32 addr)
{
	return addr >= RingBase() && addr < RingBase() + RingSize() + 16;
}
// Quadwords from addr up to the write position, across the ring's end if needed. With mask 0xFFF0,
// addr 0x10FFF0 and writer 0x100020 the result is 3. Equal addresses count as empty.
u32 Available(u32 addr)
{
	const u32 write = eeHw32(fromSPR_MADR);
	const u32 q = write >= addr ? (write - addr) / 16 : (write - addr + RingSize() + 16) / 16;
	return q & 0xffff;
}

// The host address of a (folded) ring address; null when the ring does not lie in main RAM.
u8* RingHost(u32 addr)
{
	u8* const base = dmaRingHost();
	return base ? base + (addr - RingBase()) : nullptr;
}

// The ring part of a block: up to the ring's end, then from its start.
bool RingTransfer()
{
	DmaChannelRegs& ch = Gif();
	const u32 m = std::min(ch.qwc, Available(ch.madr));
	// A busy path is not an error: true with QWC untouched makes the caller schedule another try.
	if (m != 0 && !CanDoPath3())
	{
		if (DevelLogEnabled)
			DevConsole.Warning("mfifoGIFrbTransfer() - Can't do path3");
		return true;
	}
	ch.madr = Fold(ch.madr);
	const u32 ringEnd = RingBase() + RingSize() + 16;
	// With the ring ending at 0x110000, MADR 0x10FFE0 and m = 5, two quadwords go from here and
	// three from the ring's base.
	const u32 first = std::min(m, (ringEnd - ch.madr) / 16);
	const u8* host = RingHost(ch.madr);
	if (!host)
		return false;
	u32 sent = gifWritePath3(host, first);
	gifDmaState.mfifoCycles += 2 * sent;
	// The second part may go only after the first was taken, or the data would reach the GIF out
	// of order.
	if (sent == first && m > first)
	{
		ch.madr = RingBase();
		host = RingHost(ch.madr);
		if (!host)
			return false;
		const u32 second = gifWritePath3(host, m - first);
		gifDmaState.mfifoCycles += 2 * second;
	}
	return true;
}
} // namespace

// --------------------------------------------------------------------------------------
//  Normal and chain mode
// --------------------------------------------------------------------------------------
void gifDmaStart()
{
	eeHw32(GIF_STAT) |= 0x10000000;
	// Normal mode has no tags, so the current block is also the last.
	gifDmaState.done = Mode() == 0;
	SetCsrFifo(2);
	const u32 id = TagId();
	// A chain started with a block pending under ID 0 or 7 is already on its last block; no
	// further tag is read after it.
	if (Mode() == 1 && Gif().qwc != 0 && (id == 0 || id == 7))
		gifDmaState.done = 1;
	if (((eeHw32(DMAC_CTRL) >> 2) & 3) == 3)
		gifMfifoDmaInterrupt();
	else
		gifDmaInterrupt();
}

void gifDmaInterrupt()
{
	if (gifUnit.signal.queued)
	{
		eeScheduleInterrupt(SourceGif, 128);
		return;
	}
	DmaChannelRegs& ch = Gif();
	if (!(ch.chcr & ChcrStr))
		return;
	// Tested before the DMA enable bit, so a finished transfer completes even while DMA is
	// disabled.
	if (ch.qwc == 0 && gifDmaState.done)
	{
		Complete();
		return;
	}
	if (!(eeHw32(DMAC_CTRL) & 1))
	{
		Console.Warning("gs dma masked, re-scheduling...");
		eeScheduleInterrupt(SourceGif, 64);
		return;
	}
	gifDma();
}

void gifDma()
{
	GifDmaState& st = gifDmaState;
	DmaChannelRegs& ch = Gif();
	st.cycles = st.stallCycles;

	if (eeHw32(GIF_CTRL) & 8)
	{
		Console.WriteLine("Gif dma temp paused? (non MFIFO GIF)");
		eeScheduleInterrupt(SourceGif, 16);
		return;
	}

	const bool stallDrain = ((eeHw32(DMAC_CTRL) >> 6) & 3) == 2;
	// A stall left QWC at 0, so this waits until STADR reaches MADR. The tag is then read again
	// and its whole block tested.
	if (stallDrain && st.stallCycles != 0)
	{
		if (eeHw32(DMAC_STADR) < ch.madr + 16 * ch.qwc)
		{
			eeScheduleInterrupt(SourceGif, 4);
			st.cycles = 0;
			return;
		}
		st.stallCycles = 0;
		ch.qwc = 0;
	}

	// A new tag is due only when the previous block has fully drained and the chain has not ended.
	if (Mode() == 1 && !st.done && ch.qwc == 0)
	{
		const DmaTag* tag = ReadTag(ch.tadr);
		if (!tag)
		{
			Console.Error("%s BUSERR", "Gif");
			// Nothing is scheduled after the bus error, so the chain stops here.
			eeHw32(DMAC_STAT) |= 0x8000;
			return;
		}
		st.cycles += 2;
		const DmaTag copy = *tag;
		const bool ended = ApplyTag(copy);
		if (ended)
			st.done = 1;
		SetFqc(ch.qwc);
		// Only blocks of ID 4 stall, and only while STADR lies below their end.
		if (stallDrain && !ended && eeHw32(DMAC_STADR) < ch.madr + 16 * ch.qwc && copy.Id() == 4)
		{
			// The block lies beyond what the stall source has written: read this tag again later.
			ch.tadr -= 16;
			ch.qwc = 0;
			eeHw32(DMAC_STAT) |= 1u << 13;
			// A nonzero value doubles as the stalled mark; the tag read has already added 2, so it
			// cannot be 0.
			st.stallCycles = st.cycles;
			if (eeHw32(DMAC_STAT) & (1u << 29))
				testDmacInterrupt();
			eeScheduleInterrupt(SourceGif, st.cycles);
			st.cycles = 0;
			return;
		}
		// With CHCR bit 7 set, a tag's IRQ bit ends the chain after this block.
		if ((ch.chcr & 0x80) && copy.Irq())
			st.done = 1;
	}

	SetCsrFifo(2);
	SetFqc(ch.qwc);
	// A tag without data still needs an event, which reads the next tag or completes the channel.
	if (ch.qwc == 0)
	{
		st.stallCycles = 0;
		eeScheduleInterrupt(SourceGif, st.cycles);
		SetFqc(0);
		return;
	}
	if (!gifCheckPath3(SourceGif))
		return;
	const s32 moved = MoveBlock();
	// Two cycles per quadword: a tag read (2) and 8 quadwords make 18.
	st.cycles += 2 * moved;
	eeScheduleInterrupt(SourceGif, st.cycles);
}

// Path 3 may run when no path is active and GIF_STAT bits 0-1 are clear, or when it is active
// itself. On failure the retry is already scheduled for the given source, so callers just return.
bool gifCheckPath3(u32 source)
{
	const u32 stat = eeHw32(GIF_STAT);
	const u32 apath = (stat >> 10) & 3;
	const bool pathOpen = (apath == 0 && !(stat & 3)) || apath == 3;
	const bool ok =
		pathOpen && !(stat & 8) && (!(stat & 0x1000) || EmuConfig.Gamefixes.GIFReverseHack) && !gifUnit.signal.queued;
	if (!ok)
		eeScheduleInterrupt(source, 128);
	return ok;
}

// Takes the whole run or nothing. MADR and QWC are advanced here, so callers must not add the
// result to them again.
u32 gifWritePath3(const u8* host, u32 qwc)
{
	if (qwc == 0)
		return 0;
	gifUnit.lastTransferType = GIF_TRANS_DMA;
	u32 moved = 0;
	if (CanDoPath3())
	{
		gifUnit.paths[GIF_PATH_3].AppendData(host, 16 * qwc, true);
		gifUnit.Execute();
		moved = qwc;
	}
	else if (!(eeHw32(GIF_STAT) & 3))
	{
		eeHw32(GIF_STAT) |= 0x40; // P3Q: path 3 waits for its turn
	}
	incGifAddr(moved);
	return moved;
}

void incGifAddr(u32 qwc)
{
	DmaChannelRegs& ch = Gif();
	if (!(ch.chcr & ChcrStr))
	{
		if (DevelLogEnabled)
			DevConsole.Error("incGifAddr() Error!");
		return;
	}
	ch.qwc -= qwc;
	ch.madr = dmaWrapAddress(ch.madr, qwc);
	if (TagId() == 1)
		ch.tadr = ch.madr;
}

// --------------------------------------------------------------------------------------
//  MFIFO
// --------------------------------------------------------------------------------------
void gifMfifoDmaInterrupt()
{
	GifDmaState& st = gifDmaState;
	DmaChannelRegs& ch = Gif();
	st.mfifoCycles = 0;
	if (((eeHw32(DMAC_CTRL) >> 2) & 3) != 3)
	{
		if (DevelLogEnabled)
			DevConsole.Warning("Not in GIF MFIFO mode! Stopping GIF MFIFO");
		return;
	}
	if (gifUnit.signal.queued)
	{
		eeScheduleInterrupt(SourceGifMfifo, 128);
		return;
	}
	// An empty ring raises its interrupt and schedules nothing more; mfifoGifTransfer with a
	// nonzero count wakes the drain. If the last block is already out, completion goes ahead.
	if (st.stateFlags & MfifoEmpty)
	{
		raiseMfifoEmptyInterrupt();
		if (!(st.stateFlags & MfifoDone))
			return;
	}
	if (!gifCheckPath3(SourceGifMfifo))
		return;
	if (!(ch.chcr & ChcrStr))
	{
		Console.WriteLine("WTF GIFMFIFO");
		cpuRegs.interrupt &= ~(1u << SourceGifMfifo);
		return;
	}
	if (!(st.stateFlags & MfifoDone))
	{
		if (Available(ch.tadr) != 0)
			mfifoGifTransfer(0);
		else
		{
			// The event 4 cycles later finds this flag and raises the empty interrupt.
			st.stateFlags |= MfifoEmpty;
			eeScheduleInterrupt(SourceGifMfifo, 4);
		}
		return;
	}
	if (ch.qwc != 0)
	{
		if (DevelLogEnabled)
			DevConsole.Error("gifMFIFO Panic > Shouldn't go here!");
		return;
	}
	if (!st.irqEnded)
		st.savedWord = 0;
	SetFqc(0);
	st.done = 0;
	st.cycles = 0;
	st.stateFlags = 0;
	dmaCompleteChannel(DmaGif);
	SetCsrFifo(1);
}

// A nonzero count only reports new data in the ring and wakes a drain that ran empty; zero
// performs one drain step.
void mfifoGifTransfer(u32 qwc)
{
	GifDmaState& st = gifDmaState;
	DmaChannelRegs& ch = Gif();
	st.mfifoCycles = 0;
	st.irqEnded = 0;

	if (qwc > 0)
	{
		if (st.stateFlags & MfifoEmpty)
		{
			// Skipped when an event is already pending or the channel is stopped.
			if ((ch.chcr & ChcrStr) && !(cpuRegs.interrupt & (1u << SourceGifMfifo)))
				eeScheduleInterrupt(SourceGifMfifo, 4);
			st.stateFlags &= ~MfifoEmpty;
		}
		SetFqc(16);
		return;
	}

	if (eeHw32(GIF_CTRL) & 8)
	{
		Console.WriteLine("Gif dma temp paused?");
		eeScheduleInterrupt(SourceGifMfifo, 16);
		return;
	}

	if (ch.qwc == 0)
	{
		ch.tadr = Fold(ch.tadr);
		const DmaTag* tag = ReadTag(ch.tadr);
		if (!tag)
		{
			// Rescheduling would read the same address again at once, for ever: the drain stops with a
			// bus error, as a chain whose tag cannot be read does.
			eeHw32(DMAC_STAT) |= 0x8000;
			return;
		}
		st.mfifoCycles += 2;
		const DmaTag copy = *tag;
		const bool ended = ApplyTag(copy);
		// Assigning instead of or-ing drops the flags left from the previous tag.
		st.stateFlags = ended ? MfifoLastTag : 0;
		if ((ch.chcr & 0x80) && copy.Irq())
		{
			st.stateFlags = MfifoLastTag;
			st.irqEnded = 1;
		}
		if (Available(ch.tadr) == 0)
			st.stateFlags |= MfifoEmpty;
	}

	if (ch.qwc != 0)
	{
		// A tag may point outside the ring; such a block is moved like one of a normal chain.
		if (!InRing(ch.madr))
			st.mfifoCycles += 2 * MoveBlock();
		else if (!RingTransfer())
		{
			Console.WriteLine("GIF dmaChain error size=%d, madr=%lx, tadr=%lx", ch.qwc,
							  static_cast<unsigned long>(ch.madr), static_cast<unsigned long>(ch.tadr));
			// The block cannot be read: drop it, so that the channel completes instead of waiting for it.
			ch.madr += 16 * ch.qwc;
			ch.qwc = 0;
			st.stateFlags = MfifoDone;
		}
		else
		{
			if (Available(ch.madr) == 0)
				st.stateFlags |= MfifoEmpty;
			ch.madr = Fold(ch.madr);
			ch.tadr = Fold(ch.tadr);
		}
	}

	// A last block that was only partly taken keeps MfifoDone clear, so the next event continues
	// it.
	if (ch.qwc == 0 && (st.stateFlags & MfifoLastTag))
		st.stateFlags |= MfifoDone;
	eeScheduleInterrupt(SourceGifMfifo, st.mfifoCycles);
}
