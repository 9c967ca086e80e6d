/*
 * Moves quadwords between EE memory and the IPU's FIFOs in event-driven steps. Each direction has
 * a start, a step that moves what the FIFO holds or takes and charges two cycles per quadword, and
 * an interrupt handler that runs another step or completes the channel. The toIPU side keeps its
 * place in the chain in ipu1DmaState, so a block cut short by a full FIFO goes on at a later step.
 * Steps can also run a busy IPU command, which may be waiting for the data or room they provide.
 */
#include "Hw/Dma.h"

#include "Hw/EeHwRegs.h"
#include "Hw/Intc.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IPU/Ipu.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

Ipu1DmaState ipu1DmaState;
u32 ipuDmaStallFlags = 0;
u8 ipuDmaSifStall = 0;

namespace
{

DmaChannelRegs& FromIpu()
{
	return dmaChannelRegs(DmaFromIpu);
}
DmaChannelRegs& ToIpu()
{
	return dmaChannelRegs(DmaToIpu);
}

void RaiseChannelFlag(u32 channel)
{
	u32& stat = eeHw32(DMAC_STAT);
	stat |= 1u << channel;
	if (stat & (1u << (channel + 16)))
		testDmacInterrupt();
}

// Rejects a QWC with its upper 16 bits set: the channel stops at once and reports completion.
bool RejectUpperQwc(DmaChannelRegs& ch, u32 channel, const char* name)
{
	if (!(ch.qwc & 0xffff0000u))
		return false;
	if (DevelLogEnabled)
		DevConsole.Warning("%s's upper 16 bits set to %x", name, ch.qwc >> 16);
	ch.chcr &= ~ChcrStr;
	ch.qwc = 0;
	RaiseChannelFlag(channel);
	return true;
}

// One block of the toIPU channel into the IPU input FIFO: as much as the FIFO takes.
void ToIpuBlockMove(u32& moved)
{
	DmaChannelRegs& ch = ToIpu();
	Ipu1DmaState& st = ipu1DmaState;
	u32 n = 0;
	const bool ok = dmaTransferParts(ch.madr, ch.qwc, false,
									 [&](u8* host, u32 part)
									 {
										 // Counts what the FIFO accepted, not what was offered, so
										 // the address and count below pass only data the IPU has.
										 const u32 taken = ipuInFifoWrite(part, host);
										 n += taken;
										 return taken;
									 });
	if (!ok && n == 0)
	{
		Console.Error("ipu1dma NULL!");
		return;
	}
	ch.madr = dmaWrapAddress(ch.madr, n);
	ch.qwc -= n;
	moved += n;
	// This runs after a partial block too. For id 1 the tag address follows the data, so after the
	// last quadword it points at the tag behind the block.
	if (st.mode == 1)
	{
		switch (st.id)
		{
			case 0:
			case 7: st.end = 1; break;
			case 1: ch.tadr = ch.madr; break;
			case 2: ch.tadr = st.savedNext; break;
			default: break;
		}
	}
	if (ch.qwc == 0)
		st.hasData = 0;
}
} // namespace

void ipuDmaReset()
{
	ipu1DmaState.hasData = 0;
	ipu1DmaState.mode = 0;
	// With end set and no data, a toIPU event before any start completes the channel instead of
	// reading a tag.
	ipu1DmaState.end = 1;
	ipuDmaStallFlags = 0;
}

// --------------------------------------------------------------------------------------
//  fromIPU (channel 3)
// --------------------------------------------------------------------------------------
void ipu0DmaStart()
{
	RejectUpperQwc(FromIpu(), DmaFromIpu, "IPU0dma");
	eeScheduleInterrupt(eeEventFromIpuDma, 64);
}

void ipu0dma()
{
	DmaChannelRegs& ch = FromIpu();
	IpuRegisters& regs = ipuRegs();
	const u32 available = regs.ctrl.OFC;
	if (available != 0)
	{
		// While an event is pending the move is left to it, so a call in between does not move
		// data ahead of the cycles charged.
		if (!(ch.chcr & ChcrStr) || (cpuRegs.interrupt & (1u << eeEventFromIpuDma)) || ch.qwc == 0)
		{
			if (DevelLogEnabled)
				DevConsole.Warning("How??");
			return;
		}
		const u32 n = std::min(available, ch.qwc);
		u32 written = 0;
		dmaTransferParts(ch.madr, n, true,
						 [&](u8* host, u32 part)
						 {
							 ipuOutFifoRead(part, host);
							 written += part;
							 return part;
						 });
		if (written == 0)
			return;
		ch.madr = dmaWrapAddress(ch.madr, written);
		ch.qwc -= written;
		// The stall address moves only when the count reaches 0, so the drain is not let into a
		// half-written block.
		if (ch.qwc == 0 && ((eeHw32(DMAC_CTRL) >> 4) & 3) == 3)
		{
			// fromIPU is the stall source: the drain may read up to here.
			u32& stadr = eeHw32(DMAC_STADR);
			stadr = (stadr & 0x80000000u) | (ch.madr & 0x7fffffff);
			switch ((eeHw32(DMAC_CTRL) >> 6) & 3)
			{
				case 1:
					Console.Warning("VIFSTALL");
					ipuDmaStallFlags |= 0x80;
					break;
				case 2:
					Console.Warning("GIFSTALL");
					ipuDmaStallFlags |= 0x01;
					break;
				case 3:
					Console.Warning("SIFSTALL");
					ipuDmaSifStall |= 1;
					break;
				default: break;
			}
		}
		eeScheduleInterrupt(eeEventFromIpuDma, 2 * written);
		if (ipuWindow.IFC == 0)
			return;
	}
	else
	{
		// The output FIFO is empty: look again in 64 cycles, and let a busy command produce output
		// meanwhile.
		eeScheduleInterrupt(eeEventFromIpuDma, 64);
	}
	if (regs.ctrl.BUSY)
		ipuProcessCommand();
}

void ipu0DmaInterrupt()
{
	DmaChannelRegs& ch = FromIpu();
	// The step that empties the count still schedules this event, so a last step of 8 quadwords
	// completes 16 cycles later.
	if (ch.qwc != 0)
	{
		ipu0dma();
		return;
	}
	if (ipuDmaStallFlags & 0x20)
	{
		ipuDmaStallFlags &= ~0x20u;
		raiseIntcInterrupt(8);
	}
	if (ipuDmaStallFlags & 0x01)
	{
		Console.Warning("IPU GIF Stall");
		ipuDmaStallFlags &= ~0x01u;
	}
	if (ipuDmaStallFlags & 0x80)
	{
		Console.Warning("IPU VIF Stall");
		ipuDmaStallFlags &= ~0x80u;
	}
	if (ipuDmaSifStall & 1)
	{
		Console.Warning("IPU SIF Stall");
		ipuDmaSifStall &= ~1u;
	}
	ipuDmaStallFlags &= ~0x02u;
	dmaCompleteChannel(DmaFromIpu);
}

// --------------------------------------------------------------------------------------
//  toIPU (channel 4)
// --------------------------------------------------------------------------------------
void ipu1DmaStart()
{
	DmaChannelRegs& ch = ToIpu();
	Ipu1DmaState& st = ipu1DmaState;
	RejectUpperQwc(ch, DmaToIpu, "IPU1dma");
	if (((ch.chcr >> 2) & 3) == 1)
	{
		// A count at the start means the block's tag is already in CHCR's upper half. CHCR
		// 0x70000105 gives id 7 with end clear; ToIpuBlockMove sets end when it moves data.
		if (ch.qwc != 0)
		{
			st.id = (ch.chcr >> 28) & 7;
			st.hasData = 1;
			st.end = (ch.chcr >> 31) && (ch.chcr & 0x80);
		}
		else
		{
			st.hasData = 0;
			st.end = 0;
		}
		st.mode = 1;
		ipu1dma();
		return;
	}
	if (ch.qwc != 0)
	{
		st.hasData = 1;
		st.mode = 0;
		st.end = 1;
		ipu1dma();
		return;
	}
	// Outside chain mode a zero count never reaches ipu1dma: the channel stops and reports
	// completion here.
	ch.chcr &= ~ChcrStr;
	IpuRegisters& regs = ipuRegs();
	regs.ctrl.BUSY = 0;
	regs.cmdBusy = 0;
	regs.topBusy = 0;
	RaiseChannelFlag(DmaToIpu);
	Console.Warning("IPU1 Normal error!");
}

u32 ipu1dma()
{
	DmaChannelRegs& ch = ToIpu();
	Ipu1DmaState& st = ipu1DmaState;
	// Mode 2 marks a completed transfer, so a later call moves nothing until the next start.
	if (!(ch.chcr & ChcrStr) || st.mode == 2)
	{
		if (DevelLogEnabled)
			DevConsole.Warning("IPU1 running when IPU1 DMA disabled! CHCR %x QWC %x", ch.chcr, ch.qwc);
		return 0;
	}

	u32 moved = 0;
	if (st.mode == 1)
	{
		if (st.hasData)
			ToIpuBlockMove(moved);
		// A block finished just above lets the next tag be read in the same step; 2 quadwords left
		// over plus 6 of the new block charge 16 cycles.
		if (!st.hasData && !st.end)
		{
			const DmaTag* tag = reinterpret_cast<const DmaTag*>(dmaGetAddr(ch.tadr, false));
			if (!dmaTagCheck(tag, ch, "IPU1"))
				return moved;
			st.id = tag->Id();
			if ((ch.chcr & 0x40) && DevelLogEnabled)
				DevConsole.Warning("TTE?");
			switch (st.id)
			{
				case 0:
					ch.tadr += 16;
					ch.madr = tag->Addr();
					break;
				case 1:
					ch.tadr += 16;
					ch.madr = ch.tadr;
					break;
				// The tag address stays on this tag until ToIpuBlockMove has moved data and loads
				// savedNext.
				case 2:
					ch.madr = ch.tadr + 16;
					st.savedNext = tag->Addr();
					break;
				case 3:
					ch.madr = tag->Addr();
					ch.tadr += 16;
					break;
				case 7: ch.madr = ch.tadr + 16; break;
				default: Console.Error("IPU ERROR: different transfer mode!, Please report to Tavri Team"); break;
			}
			if (ch.qwc != 0)
				st.hasData = 1;
			// With CHCR bit 7 set, an interrupt-request tag ends the chain whatever its id, but
			// its own block still goes out first.
			if ((ch.chcr & 0x80) && tag->Irq())
				st.end = 1;
			if (st.hasData)
				ToIpuBlockMove(moved);
		}
	}
	else if (st.hasData)
	{
		ToIpuBlockMove(moved);
	}

	if (moved == 0 && ch.qwc != 0)
	{
		// The input FIFO is full: the IPU's next read from it while it holds fewer than 3 quadwords
		// resumes the channel (it recognises this exact delay).
		cpuRegs.eCycle[eeEventToIpuDma] = 0x9999;
		return 0;
	}
	if (!(cpuRegs.interrupt & (1u << eeEventToIpuDma)))
		eeScheduleInterrupt(eeEventToIpuDma, 2 * moved);
	if (ipuRegs().ctrl.BUSY)
		ipuProcessCommand();
	return moved;
}

void ipu1DmaInterrupt()
{
	Ipu1DmaState& st = ipu1DmaState;
	// Both conditions are needed: end can be set while 3 of the last block's 8 quadwords still
	// wait for room in the FIFO.
	if (st.end && st.hasData != 1)
	{
		st.mode = 2;
		dmaCompleteChannel(DmaToIpu);
		return;
	}
	ipu1dma();
}
