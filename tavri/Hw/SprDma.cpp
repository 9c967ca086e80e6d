// The scratchpad channels. The scratchpad is 16 KB and the controller's scratchpad address wraps inside it
// quadword by quadword, so every copy to or from it is split at its end; a memory side in main RAM wraps at
// 32 MB the same way, and one in VU0 data memory ends at the memory's 4 KB: nothing a transfer does reaches
// the memories that lie behind these in the host.

#include "Hw/SprDma.h"

#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Hw/GifDma.h"
#include "Hw/Intc.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"
#include "VIF/Vif.h"
#include "VU/MtvuThread.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

SprDmaState sprDmaState;

namespace
{
constexpr u32 RamSize = EeMemoryLayout::MainSize;
constexpr u32 ScratchSize = EeMemoryLayout::ScratchSize;
constexpr u32 Vu0DataFirst = 0x11004000;
constexpr u32 VuMemoryEnd = 0x11010000;

constexpr u32 ChcrTte = 0x40;
constexpr u32 ChcrTie = 0x80;

DmaChannelRegs& FromSpr()
{
	return dmaChannelRegs(DmaFromSpr);
}
DmaChannelRegs& ToSpr()
{
	return dmaChannelRegs(DmaToSpr);
}

u32 Mode(const DmaChannelRegs& ch)
{
	return (ch.chcr >> 2) & 3;
}
u32 StallSource()
{
	return (eeHw32(DMAC_CTRL) >> 4) & 3;
}
u32 MfifoDrain()
{
	return (eeHw32(DMAC_CTRL) >> 2) & 3;
}
bool RingFeeding()
{
	return MfifoDrain() >= 2;
}

bool IsScratchAddress(u32 addr)
{
	return (addr & 0x70000000) == 0x70000000;
}
bool IsVuAddress(u32 addr)
{
	const u32 a = addr & 0x1ffffff0;
	return !IsScratchAddress(addr) && a >= Vu0DataFirst && a < VuMemoryEnd;
}

// The quadwords from addr that lie contiguously in the memory SPRdmaGetAddr gives for it.
u32 ContiguousQwc(u32 addr, u32 qwc)
{
	if (IsScratchAddress(addr))
		return std::min(qwc, (ScratchSize - (addr & 0x3ff0)) / 16);
	const u32 a = addr & 0x1ffffff0;
	if (a < RamSize)
		return std::min(qwc, (RamSize - a) / 16);
	if (IsVuAddress(addr))
		return std::min(qwc, (0x1000 - (addr & 0xff0)) / 16);
	return qwc; // the dummy area holds the largest block
}

// addr advanced by n quadwords; scratchpad and main RAM addresses wrap inside their memory.
u32 Advance(u32 addr, u32 n)
{
	const u32 next = addr + 16 * n;
	if (IsScratchAddress(addr))
		return (addr & ~(ScratchSize - 1)) | (next & (ScratchSize - 1));
	if ((addr & 0x1ffffff0) < RamSize)
		return (addr & ~(RamSize - 1)) | (next & (RamSize - 1));
	return next;
}

// n quadwords between host memory and the scratchpad at sadr, split where the scratchpad address wraps.
void ScratchCopy(u8* memory, u32 sadr, u32 n, bool toMemory)
{
	while (n != 0)
	{
		const u32 offset = sadr & 0x3ff0;
		const u32 part = std::min(n, (ScratchSize - offset) / 16);
		u8* const scratch = eeMemory->Scratch + offset;
		// The memory side may be the scratchpad itself.
		if (toMemory)
			std::memmove(memory, scratch, 16 * part);
		else
			std::memmove(scratch, memory, 16 * part);
		memory += 16 * part;
		sadr += 16 * part;
		n -= part;
	}
}

// A block of n quadwords between the memory at addr and the scratchpad at sadr. False when addr does not
// translate (nothing moves). A block that reaches the end of VU0 data memory ends there.
bool Copy(u32 addr, u32 sadr, u32 n, bool toMemory)
{
	u8* host = SPRdmaGetAddr(addr, toMemory);
	if (!host)
		return false;
	while (n != 0)
	{
		const u32 part = ContiguousQwc(addr, n);
		ScratchCopy(host, sadr, part, toMemory);
		n -= part;
		sadr += 16 * part;
		if (n == 0 || IsVuAddress(addr))
			break;
		addr = Advance(addr, part);
		host = SPRdmaGetAddr(addr, toMemory);
		if (!host)
			break;
	}
	return true;
}

bool InRing(u32 madr)
{
	const u32 base = eeHw32(DMAC_RBOR);
	return madr >= base && madr < base + eeHw32(DMAC_RBSR) + 16;
}

void WarnRingSize(u32 qwc)
{
	const u32 size = (eeHw32(DMAC_RBSR) + 16) / 16;
	if (qwc > size && DevelLogEnabled)
		DevConsole.Warning("MFIFO Write bigger than MFIFO! QWC=%x FifoSize=%x", qwc, size);
}

// n quadwords from the scratchpad at sadr into the ring at madr's place in it, wrapping at the ring's end.
void RingCopy(u32 madr, u32 sadr, u32 n)
{
	u8* const ring = dmaRingHost();
	if (!ring)
		return;
	const u32 size = dmaRingMask() / 16 + 1;
	u32 index = (madr & dmaRingMask()) / 16;
	while (n != 0)
	{
		const u32 part = std::min(n, size - index);
		ScratchCopy(ring + 16 * index, sadr, part, true);
		sadr += 16 * part;
		n -= part;
		index = 0;
	}
}

// A block whose memory does not translate is dropped, so that the channel ends instead of retrying it at
// once for ever.
void DropBlock(DmaChannelRegs& ch)
{
	ch.madr += 16 * ch.qwc;
	ch.qwc = 0;
}

// ---- fromSPR ----
s32 FromBlockMove()
{
	DmaChannelRegs& ch = FromSpr();
	const u32 qwc = ch.qwc;
	if (qwc == 0)
		return 0;
	if (RingFeeding() && InRing(ch.madr))
	{
		if ((ch.madr & ~eeHw32(DMAC_RBSR)) == eeHw32(DMAC_RBOR))
			sprDmaState.mfifoWritten += qwc;
		else
			Console.WriteLine("SPR MFIFO Write outside MFIFO area");
		WarnRingSize(qwc);
		RingCopy(ch.madr, ch.sadr, qwc);
		ch.sadr += 16 * qwc;
		ch.madr = ((ch.madr + 16 * qwc) & eeHw32(DMAC_RBSR)) + eeHw32(DMAC_RBOR);
		ch.qwc = 0;
		sprDmaState.fromFinished = 1;
		return static_cast<s32>(qwc);
	}
	if (!Copy(ch.madr, ch.sadr, qwc, true))
	{
		DropBlock(ch);
		return -1;
	}
	ch.madr = Advance(ch.madr, qwc);
	ch.sadr += 16 * qwc;
	ch.qwc = 0;
	return static_cast<s32>(qwc);
}

// The interleave mode: parts of the transfer count, each followed by a skip of the skip count in memory.
void InterleaveMove(DmaChannelRegs& ch, u32 source, bool toMemory)
{
	eeScheduleInterrupt(source, 2 * static_cast<s32>(ch.qwc));
	if (ch.qwc == 0)
		return;
	const u32 sqwc = eeHw32(DMAC_SQWC);
	const u32 transfer = ((sqwc >> 16) & 0xff) ? (sqwc >> 16) & 0xff : ch.qwc;
	const u32 skip = sqwc & 0xff;
	const bool ring = toMemory && RingFeeding();
	u32 remaining = ch.qwc;
	while (remaining != 0)
	{
		const u32 part = std::min(transfer, remaining);
		if (ring)
		{
			WarnRingSize(part);
			RingCopy(ch.madr, ch.sadr, part);
			sprDmaState.mfifoWritten += part;
		}
		else
		{
			Copy(ch.madr, ch.sadr, part, toMemory); // a part that does not translate is skipped
		}
		ch.sadr += 16 * part;
		ch.madr = Advance(ch.madr, part + skip);
		remaining -= part;
	}
	ch.qwc = 0;
}

// Hands what fromSPR wrote into the ring to the channel that drains it, once the block is complete.
void AnnounceRing()
{
	DmaChannelRegs& ch = FromSpr();
	if (sprDmaState.mfifoWritten == 0 || ch.qwc != 0)
		return;
	const u32 drain = MfifoDrain();
	if (drain != 2 && drain != 3)
		return;
	if ((ch.madr & ~eeHw32(DMAC_RBSR)) != eeHw32(DMAC_RBOR))
		Console.WriteLine(drain == 2 ? "VIF MFIFO Write outside MFIFO area" : "GIF MFIFO Write outside MFIFO area");
	ch.madr = ((ch.madr & eeHw32(DMAC_RBSR)) + eeHw32(DMAC_RBOR)) & 0x7fffffff;
	const u32 written = sprDmaState.mfifoWritten;
	sprDmaState.mfifoWritten = 0;
	if (drain == 3)
		mfifoGifTransfer(written);
	else
		vif1MfifoTransfer(written);
}

// ---- toSPR ----
void ScheduleTo(s32 moved)
{
	eeScheduleInterrupt(eeEventToSprDma, EmuConfig.Gamefixes.IPUWaitHack ? 8 : 2 * moved);
}

s32 ToBlockMove()
{
	DmaChannelRegs& ch = ToSpr();
	const u32 qwc = ch.qwc;
	if (qwc == 0)
		return 0;
	if (!Copy(ch.madr, ch.sadr, qwc, false))
	{
		DropBlock(ch);
		return -1;
	}
	ch.sadr += 16 * qwc;
	ch.madr = Advance(ch.madr, qwc);
	ch.qwc = 0;
	dmaSrcChainTadrFix(ch);
	return static_cast<s32>(qwc);
}
} // namespace

void sprDmaReset()
{
	sprDmaState = {};
}

u8* SPRdmaGetAddr(u32 addr, bool write)
{
	if (IsScratchAddress(addr))
		return eeMemory->Scratch + (addr & 0x3ff0);
	const u32 a = addr & 0x1ffffff0;
	if (a < RamSize)
		return eeMemory->Main + a;
	if (a < 0x10000000)
		return write ? eeMemory->ZeroWrite : eeMemory->ZeroRead;
	if (a >= Vu0DataFirst && a < VuMemoryEnd)
	{
		if (vu1WorkerInUse())
		{
			if (DevelLogEnabled)
				DevConsole.Error("MTVU: SPRdmaGetAddr Accessing VU Memory!");
			vu1Thread.WaitUntilIdle();
		}
		const u32 entry = vtlbPhysicalMap[a >> VtlbPageShift];
		if (entry & VtlbHandlerBit)
			return nullptr;
		return reinterpret_cast<u8*>(static_cast<uptr>(entry)) + (addr & 0xff0);
	}
	Console.Error("*Tavri*: DMA error: %8.8x", a);
	return nullptr;
}

// --------------------------------------------------------------------------------------
//  fromSPR (channel 8)
// --------------------------------------------------------------------------------------
void sprFromDmaStart()
{
	DmaChannelRegs& ch = FromSpr();
	sprDmaState.fromFinished = Mode(ch) == 1 && ch.qwc != 0 && ((ch.chcr >> 28) & 7) == 7;
	sprFromDmaInterrupt();
}

void sprFromDmaInterrupt()
{
	DmaChannelRegs& ch = FromSpr();
	SprDmaState& st = sprDmaState;
	if (st.fromFinished && ch.qwc == 0)
	{
		dmaCompleteChannel(DmaFromSpr);
		return;
	}
	const bool stallSource = StallSource() == 2;
	if (stallSource && DevelLogEnabled)
		DevConsole.Warning("SPR0 stall %d", 2);

	switch (Mode(ch))
	{
		case 0:
			eeScheduleInterrupt(eeEventFromSprDma, 2 * FromBlockMove());
			st.fromFinished = 1;
			break;
		case 1:
			if (ch.qwc == 0)
			{
				// Destination chain: the tag comes with the data, from the scratchpad.
				DmaTag tag;
				std::memcpy(&tag, eeMemory->Scratch + (ch.sadr & 0x3ff0), sizeof(tag));
				ch.sadr += 16;
				ch.chcr = (ch.chcr & 0xffff) | (tag.word[0] & 0xffff0000u);
				ch.qwc = tag.Qwc();
				ch.madr = tag.Addr();
				if (stallSource)
					Console.WriteLine("SPR stall control");
				if (tag.Id() == 0 && stallSource)
				{
					u32& stadr = eeHw32(DMAC_STADR);
					stadr = (stadr & 0x80000000u) | ((ch.madr + 16 * ch.qwc) & 0x7fffffff);
				}
				st.fromFinished = tag.Id() == 7;
				eeScheduleInterrupt(eeEventFromSprDma, 2 * FromBlockMove());
				if ((ch.chcr & ChcrTie) && tag.Irq())
					st.fromFinished = 1;
			}
			else
			{
				eeScheduleInterrupt(eeEventFromSprDma, 2 * FromBlockMove());
			}
			break;
		default:
			InterleaveMove(ch, eeEventFromSprDma, true);
			st.fromFinished = 1;
			break;
	}
	AnnounceRing();
}

// --------------------------------------------------------------------------------------
//  toSPR (channel 9)
// --------------------------------------------------------------------------------------
void sprToDmaStart()
{
	DmaChannelRegs& ch = ToSpr();
	const u32 id = (ch.chcr >> 28) & 7;
	sprDmaState.toFinished = Mode(ch) == 1 && ch.qwc != 0 && (id == 7 || id == 0);
	sprToDmaInterrupt();
}

void sprToDmaInterrupt()
{
	DmaChannelRegs& ch = ToSpr();
	SprDmaState& st = sprDmaState;
	if (st.toFinished && ch.qwc == 0)
	{
		dmaCompleteChannel(DmaToSpr);
		return;
	}
	switch (Mode(ch))
	{
		case 0:
			ScheduleTo(ToBlockMove());
			st.toFinished = 1;
			break;
		case 1:
			if (ch.qwc == 0)
			{
				const DmaTag* const tag = reinterpret_cast<const DmaTag*>(dmaGetAddr(ch.tadr, false));
				if (!dmaTagCheck(tag, ch, "SPR1 Tag"))
				{
					st.toFinished = 1;
					return;
				}
				const DmaTag copy = *tag;
				ch.madr = copy.Addr();
				if (ch.chcr & ChcrTte)
				{
					// The tag goes to the scratchpad ahead of its data.
					std::memcpy(eeMemory->Scratch + (ch.sadr & 0x3ff0), &copy, sizeof(copy));
					ch.sadr += 16;
				}
				const bool end = dmaSrcChainStep(ch, copy.Id());
				ScheduleTo(ToBlockMove());
				st.toFinished = end || ((ch.chcr & ChcrTie) && copy.Irq());
			}
			else
			{
				ScheduleTo(ToBlockMove());
			}
			break;
		default:
			InterleaveMove(ch, eeEventToSprDma, false);
			st.toFinished = 1;
			break;
	}
}
