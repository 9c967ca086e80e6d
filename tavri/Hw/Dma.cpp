// What the EE DMA channels share: DMA address translation with its dummy area and bus errors, tag
// checks, completion, and the release of starts that waited for the controller.

#include "Hw/Dma.h"

#include "Hw/EeHwRegs.h"
#include "Hw/Intc.h"
#include "Memory/EeMemory.h"

#include "Utilities/Console.h"

#include <algorithm>

namespace
{
constexpr u32 RamSize = EeMemoryLayout::MainSize;
constexpr u32 ScratchSize = EeMemoryLayout::ScratchSize;

// Bit 31 alone is enough. Otherwise the mask drops bits 29-31 and the offset within a quadword
// before the 16 KB window at 0x10000000 is tested.
bool IsScratchpadAddress(u32 addr)
{
	if (addr & 0x80000000u)
		return true;
	const u32 a = addr & 0x1ffffff0u;
	return a >= 0x10000000 && a < 0x10004000;
}

bool IsRamAddress(u32 addr)
{
	return !(addr & 0x80000000u) && (addr & 0x1ffffff0u) < RamSize;
}
} // namespace

u8* dmaGetAddr(u32 addr, bool write)
{
	if (addr & 0x80000000u)
		return eeMemory->Scratch + (addr & 0x3ff0);
	const u32 a = addr & 0x1ffffff0u;
	if (a < RamSize)
		return eeMemory->Main + a;
	if (a < 0x10000000)
		return write ? eeMemory->ZeroWrite : eeMemory->ZeroRead;
	if (a < 0x10004000)
		return eeMemory->Scratch + (addr & 0x3ff0);
	Console.Error("*Tavri*: DMA error: %8.8x", a);
	return nullptr;
}

u8* dmaGetAddrChecked(u32 addr, u32& chcr, u32 channel, bool write)
{
	u8* const host = dmaGetAddr(addr, write);
	if (host)
		return host;
	Console.Error("%s BUSERR", "dmaGetAddr");
	eeHw32(DMAC_STAT) |= 0x8000 | (1u << channel);
	chcr &= ~ChcrStr;
	return nullptr;
}

bool dmaTagCheck(const DmaTag* tag, DmaChannelRegs& channel, const char* name)
{
	if (!tag)
	{
		Console.Error("%s BUSERR", name);
		eeHw32(DMAC_STAT) |= 0x8000;
		return false;
	}
	// The lower half keeps the channel's mode and STR; dmaSrcChainTadrFix later reads the tag's ID
	// back from the upper half.
	channel.chcr = (channel.chcr & 0xffff) | (tag->word[0] & 0xffff0000u);
	channel.qwc = tag->Qwc();
	return true;
}

// A non-zero qwc gives at least one quadword, even at a memory's last address: scratchpad offset
// 0x3FF0 leaves (0x4000 - 0x3FF0) / 16 = 1. The loop in dmaTransferParts needs this to advance.
u32 dmaContiguousQwc(u32 addr, u32 qwc)
{
	if (IsScratchpadAddress(addr))
		return std::min(qwc, (ScratchSize - (addr & 0x3ff0)) / 16);
	if (IsRamAddress(addr))
		return std::min(qwc, (RamSize - (addr & 0x1ffffff0u)) / 16);
	return qwc;
}

u32 dmaWrapAddress(u32 addr, u32 qwc)
{
	// Two quadwords on from 0x01FFFFF0 is 0x02000010; the RAM branch keeps only its low 25 bits,
	// so the result is 0x00000010.
	const u32 next = addr + 16 * qwc;
	if (IsScratchpadAddress(addr))
		return (addr & ~(ScratchSize - 1)) | (next & (ScratchSize - 1));
	if (IsRamAddress(addr))
		return (addr & ~(RamSize - 1)) | (next & (RamSize - 1));
	return next;
}

u8* dmaRingHost()
{
	// Base and mask can each reach almost 2 GB, so the sum needs 64 bits: in 32 bits it could wrap
	// to a small end and pass the test.
	const u64 end = static_cast<u64>(dmaRingBase()) + dmaRingMask() + 16;
	if (!eeMemory || end > RamSize)
	{
		Console.Error("*Tavri*: DMA error: %8.8x", dmaRingBase());
		return nullptr;
	}
	return eeMemory->Main + dmaRingBase();
}

void dmaCompleteChannel(u32 channel)
{
	dmaChannelRegs(channel).chcr &= ~ChcrStr;
	u32& stat = eeHw32(DMAC_STAT);
	stat |= 1u << channel;
	if (stat & (1u << (channel + 16)))
		testDmacInterrupt();
}
