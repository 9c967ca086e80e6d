// The SIF transfer: one loop per direction that runs the IOP end's step and the EE end's step until neither
// changes anything. Either end may start first: it moves what the FIFO lets it and leaves, and the loop
// runs again when the other end starts. A step that was allowed to act but moved nothing (the FIFO has no
// room for a quadword, say) is not progress, or an end facing an idle partner would spin for ever.

#include "Hw/Sif.h"

#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Hw/Intc.h"

#include "EE/EventTest.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

SifState sif0;
SifState sif1;

namespace
{
constexpr u32 SBUS_F240 = 0x1000f240;
constexpr u32 IopRamMask = IopMemoryLayout::MainSize - 1;

constexpr u32 ChcrTte = 0x40;
constexpr u32 ChcrTie = 0x80;

u32& IopMadr(u32 channel)
{
	return iopHw32(iopDmaRegAddress(channel, 0));
}
u32& IopTadr(u32 channel)
{
	return iopHw32(iopDmaRegAddress(channel, 0xc));
}

// IOP RAM is 2 MB and its addresses wrap there; words are aligned.
u32* IopWord(u32 addr)
{
	return reinterpret_cast<u32*>(iopMemory->Main + (addr & IopRamMask & ~3u));
}

void IopRamToFifo(SifFifo& fifo, u32 addr, s32 n)
{
	while (n > 0)
	{
		const u32 offset = addr & IopRamMask & ~3u;
		const s32 part = std::min<s32>(n, static_cast<s32>((IopMemoryLayout::MainSize - offset) / 4));
		fifo.Write(IopWord(offset), part);
		addr += 4 * part;
		n -= part;
	}
}

void FifoToIopRam(SifFifo& fifo, u32 addr, s32 n)
{
	while (n > 0)
	{
		const u32 offset = addr & IopRamMask & ~3u;
		const s32 part = std::min<s32>(n, static_cast<s32>((IopMemoryLayout::MainSize - offset) / 4));
		fifo.Read(IopWord(offset), part);
		addr += 4 * part;
		n -= part;
	}
}

u32 StallSource()
{
	return (eeHw32(DMAC_CTRL) >> 4) & 3;
}
u32 StallDrain()
{
	return (eeHw32(DMAC_CTRL) >> 6) & 3;
}

void ZeroCycles(SifState& sif)
{
	sif.ee.cycles = 0;
	sif.iop.cycles = 0;
}

// The EE side's end: its completion comes 2 cycles per quadword moved (at least 1) later.
void EndEe(SifState& sif, u32 source)
{
	sif.ee.end = false;
	sif.ee.busy = false;
	if (sif.ee.cycles == 0)
		sif.ee.cycles = 1;
	eeScheduleInterrupt(source, 2 * sif.ee.cycles);
}

// The IOP side's end: its completion comes a quarter IOP cycle per word moved (at least 1) later.
void EndIop(SifState& sif, u32 event, const char* zeroNote)
{
	sif.iop.tag[0] = 0;
	sif.iop.end = false;
	sif.iop.busy = false;
	if (sif.iop.cycles == 0)
	{
		if (DevelLogEnabled)
			DevConsole.Warning("%s", zeroNote);
		sif.iop.cycles = 1;
	}
	iopScheduleEvent(event, sif.iop.cycles);
}

// ---- SIF0: IOP to EE ----
bool Sif0IopStep()
{
	SifState& sif = sif0;
	if (!sif.iop.busy || !(sif.fifo.Free() > 0 || (sif.iop.end && sif.iop.counter <= 0)))
		return false;
	if (sif.iop.counter > 0)
	{
		const s32 words = std::min(sif.fifo.Free(), sif.iop.counter);
		IopRamToFifo(sif.fifo, IopMadr(9), words);
		sif.iop.cycles += words / 4;
		sif.iop.counter -= words;
		IopMadr(9) += 4 * words;
		return true;
	}
	if (sif.iop.end)
	{
		EndIop(sif, iopEventSif0, "SIF0 IOP: cycles = 0");
		return true;
	}
	// The tag puts four words into the FIFO.
	if (sif.fifo.Free() < 4)
		return false;
	u32* const tag = sif.iop.tag;
	for (u32 i = 0; i < 4; ++i)
		tag[i] = *IopWord(IopTadr(9) + 4 * i);
	// The EE tag that goes with the block follows the IOP's two words; the FIFO carries it in four.
	sif.fifo.Write(&tag[2], 2);
	sif.fifo.writePos = (sif.fifo.writePos + 2) & 127;
	sif.fifo.count += 2;
	IopTadr(9) += 16;
	IopMadr(9) = tag[0] & 0xffffff;
	sif.iop.counter = static_cast<s32>((tag[1] + 3) & ~3u);
	if (tag[0] & 0xc0000000u)
		sif.iop.end = true;
	return true;
}

bool Sif0EeStep()
{
	SifState& sif = sif0;
	DmaChannelRegs& ch = dmaChannelRegs(DmaSif0);
	if (!sif.ee.busy || !(sif.fifo.count >= 4 || (sif.ee.end && ch.qwc == 0)))
		return false;
	if (!(ch.chcr & ChcrStr))
	{
		sif.ee.end = false;
		sif.ee.busy = false;
		return true;
	}
	if (StallSource() == 1 && DevelLogEnabled)
		DevConsole.Warning("SIF0 stall control");

	bool changed = false;
	if (ch.qwc == 0)
	{
		if (((ch.chcr >> 2) & 3) == 0 || sif.ee.end)
		{
			EndEe(sif, eeEventSif0Dma);
			return true;
		}
		if (sif.fifo.count >= 4)
		{
			DmaTag tag;
			sif.fifo.Read(tag.word, 4);
			ch.chcr = (ch.chcr & 0xffff) | (tag.word[0] & 0xffff0000u);
			ch.qwc = tag.Qwc();
			ch.madr = tag.Addr();
			if ((ch.chcr & ChcrTie) && tag.Irq())
				sif.ee.end = true;
			if (tag.Id() == 7)
				sif.ee.end = true;
			if (tag.Id() == 0 && StallSource() == 1)
			{
				u32& stadr = eeHw32(DMAC_STADR);
				stadr = (stadr & 0x80000000u) | ((ch.madr + 16 * ch.qwc) & 0x7fffffff);
			}
			changed = true;
		}
	}
	if (ch.qwc == 0 || sif.fifo.count == 0)
		return changed;
	const u32 n = std::min(static_cast<u32>(sif.fifo.count / 4), ch.qwc);
	if (n == 0)
		return changed;
	if (!dmaGetAddrChecked(ch.madr, ch.chcr, DmaSif0, true))
	{
		if (DevelLogEnabled)
			DevConsole.Warning("Write Fifo to EE: ptag == NULL");
		return true;
	}
	dmaTransferParts(ch.madr, n, true,
					 [&sif](u8* host, u32 part)
					 {
						 sif.fifo.Read(reinterpret_cast<u32*>(host), static_cast<s32>(4 * part));
						 return part;
					 });
	sif.ee.cycles += static_cast<s32>(n);
	ch.madr = dmaWrapAddress(ch.madr, n);
	ch.qwc -= n;
	return true;
}

// ---- SIF1: EE to IOP ----
bool Sif1EeStep()
{
	SifState& sif = sif1;
	DmaChannelRegs& ch = dmaChannelRegs(DmaSif1);
	if (!sif.ee.busy || !(sif.fifo.Free() > 0 || (sif.ee.end && ch.qwc == 0)))
		return false;
	if (!(ch.chcr & ChcrStr))
	{
		sif.ee.end = false;
		sif.ee.busy = false;
		return true;
	}
	if (StallDrain() == 3 && DevelLogEnabled)
		DevConsole.Warning("SIF1 stall control");

	if (ch.qwc > 0)
	{
		const u32 n = std::min(static_cast<u32>(sif.fifo.Free() / 4), ch.qwc);
		if (n == 0)
			return false; // fewer than four free words: wait for the IOP to drain them
		if (!dmaGetAddrChecked(ch.madr, ch.chcr, DmaSif1, false))
		{
			if (DevelLogEnabled)
				DevConsole.Warning("Write EE to Fifo: ptag == NULL");
			return true;
		}
		dmaTransferParts(ch.madr, n, false,
						 [&sif](u8* host, u32 part)
						 {
							 sif.fifo.Write(reinterpret_cast<const u32*>(host), static_cast<s32>(4 * part));
							 return part;
						 });
		ch.madr = dmaWrapAddress(ch.madr, n);
		if (((ch.chcr >> 28) & 7) == 1)
			ch.tadr = ch.madr;
		sif.ee.cycles += static_cast<s32>(n);
		ch.qwc -= n;
		return true;
	}
	if (((ch.chcr >> 2) & 3) == 1 && !sif.ee.end)
	{
		// A transferred tag puts two words into the FIFO: wait for room rather than overrun it.
		if ((ch.chcr & ChcrTte) && sif.fifo.Free() < 2)
			return false;
		const u8* const host = dmaGetAddrChecked(ch.tadr, ch.chcr, DmaSif1, false);
		if (!host)
		{
			Console.WriteLine("Sif1 ProcessEETag: ptag = NULL");
			return true;
		}
		DmaTag tag;
		std::memcpy(&tag, host, sizeof(tag));
		ch.chcr = (ch.chcr & 0xffff) | (tag.word[0] & 0xffff0000u);
		ch.qwc = tag.Qwc();
		if (ch.chcr & ChcrTte)
		{
			Console.WriteLine("SIF1 TTE");
			sif.fifo.Write(&tag.word[2], 2);
		}
		if ((ch.chcr & ChcrTie) && tag.Irq())
		{
			Console.WriteLine("SIF1 TIE");
			sif.ee.end = true;
		}
		switch (tag.Id())
		{
			case 0:
				sif.ee.end = true;
				ch.madr = tag.Addr();
				ch.tadr += 16;
				break;
			case 1:
				ch.tadr += 16;
				ch.madr = ch.tadr;
				break;
			case 2:
				ch.madr = ch.tadr + 16;
				ch.tadr = tag.Addr();
				break;
			case 3:
			case 4:
				ch.madr = tag.Addr();
				ch.tadr += 16;
				if (tag.Id() == 4 && StallDrain() == 3 && DevelLogEnabled)
					DevConsole.Warning("SIF1 Drain Stall Control not implemented");
				break;
			case 7:
				sif.ee.end = true;
				ch.madr = ch.tadr + 16;
				break;
			default:
				// Call and return have no meaning here. The chain cannot go on from such a tag: it is dropped,
				// and reading it is no progress, or the loop would read it again for ever.
				Console.WriteLine("Bad addr1 source chain");
				ch.qwc = 0;
				return false;
		}
		return true;
	}
	EndEe(sif, eeEventSif1Dma);
	return true;
}

bool Sif1IopStep()
{
	SifState& sif = sif1;
	if (!sif.iop.busy || !(sif.fifo.count >= 4 || (sif.iop.end && sif.iop.counter <= 0)))
		return false;
	bool changed = false;
	if (sif.iop.counter > 0)
	{
		if (sif.fifo.count > 0)
		{
			const s32 n = std::min(sif.fifo.count, sif.iop.counter);
			const u32 madr = IopMadr(10);
			FifoToIopRam(sif.fifo, madr, n);
			if (iopActiveProvider)
				iopActiveProvider->invalidateRange(madr & IopRamMask, static_cast<u32>(n));
			IopMadr(10) = madr + 4 * n;
			sif.iop.cycles += n / 4;
			sif.iop.counter -= n;
			changed = true;
		}
		if (sif.iop.counter > 0)
			return changed;
	}
	if (sif.iop.end)
	{
		EndIop(sif, iopEventSif1, "SIF1 IOP: cycles = 0");
		return true;
	}
	if (sif.fifo.count < 4)
		return changed;
	u32* const tag = sif.iop.tag;
	sif.fifo.Read(tag, 4);
	IopMadr(10) = tag[0] & 0xffffff;
	sif.iop.counter = static_cast<s32>(tag[1]);
	if (tag[0] & 0xc0000000u)
		sif.iop.end = true;
	return true;
}

// A step moves a tag or up to a FIFO's worth of words, so a transfer of the whole IOP memory takes about 4096
// steps. Tag chains that never end (a loop of NEXT tags, IOP tags walking round and round IOP memory) would keep
// the loop going for ever inside the register write that started it: it stops after this many steps, with the
// channels left busy as a chain without end leaves them.
constexpr u32 MaxLoopSteps = 16384;

template <typename IopStep, typename EeStep>
void RunLoop(const char* name, IopStep iopStep, EeStep eeStep)
{
	bool progress;
	u32 steps = 0;
	do
	{
		progress = iopStep();
		progress = eeStep() || progress;
		if (progress && ++steps == MaxLoopSteps)
		{
			Console.Warning("(%s) The transfer has run %u steps without reaching its end (a tag chain that loops?); "
							"it stops here and the channels stay busy.",
							name, MaxLoopSteps);
			break;
		}
	} while (progress);
}

void Sif0Loop()
{
	RunLoop("SIF0", Sif0IopStep, Sif0EeStep);
	eeHw32(SBUS_F240) &= ~0x2020u;
}

void Sif1Loop()
{
	RunLoop("SIF1", Sif1IopStep, Sif1EeStep);
	eeHw32(SBUS_F240) &= ~0x4040u;
}
} // namespace

void SifFifo::Write(const u32* from, s32 n)
{
	while (n > 0)
	{
		const s32 part = std::min(n, 128 - writePos);
		std::memcpy(&data[writePos], from, 4 * part);
		from += part;
		writePos = (writePos + part) & 127;
		count += part;
		n -= part;
	}
}

void SifFifo::Read(u32* to, s32 n)
{
	while (n > 0)
	{
		const s32 part = std::min(n, 128 - readPos);
		std::memcpy(to, &data[readPos], 4 * part);
		to += part;
		readPos = (readPos + part) & 127;
		count -= part;
		n -= part;
	}
}

void sifResetState()
{
	std::memset(&sif0, 0, sizeof(sif0));
	std::memset(&sif1, 0, sizeof(sif1));
}

bool sifStateUsable(const SifState& state)
{
	const SifFifo& f = state.fifo;
	return f.readPos >= 0 && f.readPos < 128 && f.writePos >= 0 && f.writePos < 128 && f.count >= 0 && f.count <= 128;
}

void sif0Dma()
{
	sif0.iop.end = false;
	sif0.iop.busy = true;
	ZeroCycles(sif0);
	Sif0Loop();
}

void sif1Dma()
{
	sif1.iop.end = false;
	sif1.iop.busy = true;
	ZeroCycles(sif1);
	Sif1Loop();
}

void sif0DmaStart()
{
	eeHw32(SBUS_F240) |= 0x2000;
	sif0.ee.end = false;
	sif0.ee.busy = true;
	ZeroCycles(sif0);
	Sif0Loop();
}

void sif1DmaStart()
{
	eeHw32(SBUS_F240) |= 0x4000;
	sif1.ee.end = false;
	sif1.ee.busy = true;
	ZeroCycles(sif1);
	Sif1Loop();
}

void sif2DmaStart()
{
	dmaCompleteChannel(DmaSif2);
	Console.WriteLine("*Tavri*: dmaSIF2");
}
