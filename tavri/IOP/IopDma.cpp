// IOP DMA: the channel start rule, DICR/DICR2, the transfers the host runs itself (the sound cores,
// DEV9 and the ordering-table clear) and the completion flags and interrupt.
//
// IOP RAM is 2 MB and the hardware wraps its addresses there; the guest chooses MADR and the lengths,
// so every transfer here keeps to RAM: a range that runs past the end of RAM goes through a bounce
// buffer that wraps to its start, and no transfer moves more than all of RAM.

#include "IOP/IopDma.h"

#include "Hw/Sif.h"
#include "IOP/Cdrom.h"
#include "IOP/IopCounters.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "IOP/Sio2.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 chcrBusy = 0x01000000;
constexpr u32 ramSize = IopMemoryLayout::MainSize;
constexpr u32 ramMask = ramSize - 1;

__fi u32& chcrOf(u32 channel)
{
	return iopHw32(iopDmaRegAddress(channel, 8));
}

// DICR and DICR2 share a layout: enables in bits 16-22, completion flags in bits 24-30; the COP0
// Cause bit of the channel starts at causeBase.
void iopDmaComplete(u32 dicrAddress, u32 index, u32 causeBase)
{
	u32& dicr = iopHw32(dicrAddress);
	if (!(dicr & (1u << (16 + index))))
		return;
	dicr |= 1u << (24 + index);
	psxRegs.cp0[iopCop0Cause] |= 1u << (causeBase + index);
	iopIntcRaise(iopIrqDma);
}

void invalidateIopCode(u32 madr, u32 words)
{
	if (iopActiveProvider)
		iopActiveProvider->invalidateRange(madr & ramMask, words);
}

// Hands a plug-in `bytes` bytes of IOP RAM at madr: in place when they lie inside RAM, else through a
// buffer that wraps at the end of RAM (copied in before the call, and out after it when the device
// writes). The length is at most all of RAM.
template <typename Call>
void withRamRange(u32 madr, u32 bytes, bool deviceWrites, Call call)
{
	u8* ram = iopMemory->Main;
	const u32 start = madr & ramMask;
	bytes = std::min(bytes, ramSize);
	if (start + bytes <= ramSize)
	{
		call(ram + start);
		return;
	}
	static std::vector<u8> bounce;
	bounce.resize(ramSize);
	const u32 first = ramSize - start;
	std::memcpy(bounce.data(), ram + start, first);
	std::memcpy(bounce.data() + first, ram, bytes - first);
	call(bounce.data());
	if (deviceWrites)
	{
		std::memcpy(ram + start, bounce.data(), first);
		std::memcpy(ram, bounce.data() + first, bytes - first);
	}
}

__fi u32 transferWords(u32 bcr)
{
	return (bcr & 0xffff) * (bcr >> 16);
}

// The two sound cores' channels (4 and 7).
void iopDmaSpu2Start(u32 core, u32 madr, u32 bcr, u32 chcr)
{
	const u32 words = std::min(transferWords(bcr), ramSize / 4);
	if (SPU2async)
		iopCountersRestartSpu2Tick(3 * words);

	const u32 units = 2 * words; // 16-bit units
	switch (chcr)
	{
		case 0x01000201:
			withRamRange(madr, 4 * words, false,
						 [&](u8* mem)
						 { (core == 0 ? SPU2writeDMA4Mem : SPU2writeDMA7Mem)(reinterpret_cast<u16*>(mem), units); });
			break;
		case 0x01000200:
			withRamRange(madr, 4 * words, true,
						 [&](u8* mem)
						 { (core == 0 ? SPU2readDMA4Mem : SPU2readDMA7Mem)(reinterpret_cast<u16*>(mem), units); });
			invalidateIopCode(madr, words);
			break;
		default:
			Console.Error("*** DMA %c - SPU unknown *** %x addr = %x size = %x", core == 0 ? '4' : '7', chcr, madr,
						  bcr);
			break;
	}
	// The channel stays busy until the plug-in reports the transfer done.
}
} // namespace

void iopDmaInterrupt(u32 channel)
{
	iopDmaComplete(iopDicrAddress, channel, 9);
}

void iopDmaInterrupt2(u32 index)
{
	iopDmaComplete(iopDicr2Address, index, 16);
}

void iopDmaWriteDicr(bool second, u32 value)
{
	u32& dicr = iopHw32(second ? iopDicr2Address : iopDicrAddress);
	// Bits 0-23 take the value; a 1 written to a flag clears it.
	dicr = (value & 0x00ffffff) | (dicr & ~value & 0xff000000);
}

void iopDmaWriteDicrHigh(bool second, u16 value)
{
	u32& dicr = iopHw32(second ? iopDicr2Address : iopDicrAddress);
	const u32 high = (value & 0xff) | ((dicr >> 16) & ~static_cast<u32>(value) & 0xff00);
	dicr = (dicr & 0xffff) | (high << 16);
}

void iopDmaChcrWritten(u32 channel)
{
	if (channel > 12)
		return;
	const u32 chcr = chcrOf(channel);
	if (!(chcr & chcrBusy))
		return;
	const u32 enables = channel < 7 ? iopHw32(iopDpcrAddress) : iopHw32(iopDpcr2Address);
	if (!(enables & (1u << (4 * (channel % 7) + 3))))
		return;
	const u32 madr = iopHw32(iopDmaRegAddress(channel, 0));
	const u32 bcr = iopHw32(iopDmaRegAddress(channel, 4));
	switch (channel)
	{
		case 3: cdromDma(madr, bcr, chcr); break;
		case 4: iopDma4Start(madr, bcr, chcr); break;
		case 6: iopDma6OtClear(madr, bcr, chcr); break;
		case 7: iopDma7Start(madr, bcr, chcr); break;
		case 8: iopDma8Dev9Transfer(madr, bcr, chcr); break;
		case 9: sif0Dma(); break;
		case 10: sif1Dma(); break;
		case 11: sio2Dma11Start(madr, bcr, chcr); break;
		case 12: sio2Dma12Start(madr, bcr, chcr); break;
		// 0, 1, 2 and 5 have no transfer.
		default: break;
	}
}

void iopDma4Start(u32 madr, u32 bcr, u32 chcr)
{
	iopDmaSpu2Start(0, madr, bcr, chcr);
}

void iopDma7Start(u32 madr, u32 bcr, u32 chcr)
{
	iopDmaSpu2Start(1, madr, bcr, chcr);
}

__jitcallable void TV_CALLBACK iopDma4Complete()
{
	SPU2interruptDMA4();
	chcrOf(4) &= ~chcrBusy;
	iopDmaInterrupt(4);
}

__jitcallable void TV_CALLBACK iopDma7Complete()
{
	SPU2interruptDMA7();
	chcrOf(7) &= ~chcrBusy;
	iopDmaInterrupt2(0);
}

void iopDma6OtClear(u32 madr, u32 bcr, u32 chcr)
{
	if (chcr == 0x11000002)
	{
		// A linked list walking down from MADR, each word pointing at the one below; the last word
		// holds the end marker. Only the last 512K words (all of RAM) decide what RAM holds at the end,
		// so longer counts skip straight to them.
		u8* ram = iopMemory->Main;
		const u32 count = bcr;
		const u32 first = count > ramSize / 4 ? count - ramSize / 4 : 0;
		for (u32 i = first; i < count; ++i)
		{
			const u32 value = (madr - 4 * (i + 1)) & 0xffffff;
			std::memcpy(ram + ((madr - 4 * i) & ramMask & ~3u), &value, 4);
		}
		const u32 terminator = 0xffffff;
		std::memcpy(ram + ((madr - 4 * (count - 1)) & ramMask & ~3u), &terminator, 4);
		invalidateIopCode(madr - 4 * (count - 1), std::max(1u, std::min(count, ramSize / 4)));
	}
	chcrOf(6) &= ~chcrBusy;
	iopDmaInterrupt(6);
}

void iopDma8Dev9Transfer(u32 madr, u32 bcr, u32 chcr)
{
	const u32 length = static_cast<u32>(std::min<u64>(static_cast<u64>(transferWords(bcr)) * 8, ramSize));
	switch (chcr & 0x01000201)
	{
		case 0x01000200:
			withRamRange(madr, length, true,
						 [&](u8* mem) { DEV9readDMA8Mem(reinterpret_cast<u32*>(mem), static_cast<s32>(length)); });
			invalidateIopCode(madr, length / 4);
			break;
		case 0x01000201:
			withRamRange(madr, length, false,
						 [&](u8* mem) { DEV9writeDMA8Mem(reinterpret_cast<u32*>(mem), static_cast<s32>(length)); });
			break;
		default: break;
	}
	chcrOf(8) &= ~chcrBusy;
	iopDmaInterrupt2(1);
}
