// The EE FIFO ports (pages 0x10004000-0x10007FFF).
//
// The ports are 128 bits wide. A narrower write sends a whole quadword, zero-extended around the value; an 8- or
// 16-bit write first reads the port's word to merge into, which on the VIF1 and IPU pages takes data out of the
// FIFO, as on the hardware. A narrower read takes a whole quadword out of the port and returns part of it.

#include "Hw/FifoPorts.h"

#include "GS/Gif.h"
#include "GS/MtgsThread.h"
#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "IPU/Ipu.h"
#include "System/Plugins.h"
#include "VIF/Vif.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>

namespace
{
constexpr u32 VifStatStalls = 0xF00;
constexpr u32 VifStatFdr = 1u << 23;
constexpr u32 VifStatFqcShift = 24, VifStatFqcMask = 0x1Fu << VifStatFqcShift;
constexpr u32 GifStatFqcHigh = 1u << 9; // set while more than 16 quadwords of a GS download are pending

void DevLine(const char* text)
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Cyan, "%s", text);
}

// VIF status after a FIFO write: idle with no command in progress, waiting for data when the unit has taken
// the whole transfer.
void SettleVifStat(u32 unit)
{
	u32& stat = vifRegs(static_cast<int>(unit)).stat.value._u32;
	const VifState& vif = vifStates[unit];
	if (vif.cmd == 0)
		stat &= ~3u;
	else if (vif.done && (dmaChannelRegs(unit).qwc & 0xFFFF) == 0)
		stat = (stat & ~3u) | 1u;
}

u32 Vif1Fqc()
{
	return (vif1Regs().stat.value._u32 & VifStatFqcMask) >> VifStatFqcShift;
}

// ---- the ports' quadword reads and writes, by page ----
template <u32 Page>
void PortRead(u32 address, u128* out)
{
	if constexpr (Page == 5)
		ReadFIFO_VIF1(out);
	else if constexpr (Page == 7)
		ipuFifoRead(address, out);
	else
		*out = u128::From64(0, 0);
}

template <u32 Page>
void PortWrite(u32 address, const u128* data)
{
	if constexpr (Page == 4)
		vif0FifoWrite(data);
	else if constexpr (Page == 5)
		vif1FifoWrite(data);
	else if constexpr (Page == 6)
		gifFifoWrite(data);
	else
		ipuFifoWrite(address, data);
}

// ---- width adaptation ----
template <u32 Page>
__jitcallable u32 __fastcall FifoRead32(u32 address)
{
	DevLine("Reading 32-bit FIFO data");
	u128 q = u128::From64(0, 0);
	PortRead<Page>(address, &q);
	return q._u32[(address >> 2) & 3];
}

template <u32 Page>
__jitcallable u16 __fastcall FifoRead16(u32 address)
{
	return static_cast<u16>(FifoRead32<Page>(address) >> (8 * (address & 2)));
}

template <u32 Page>
__jitcallable u8 __fastcall FifoRead8(u32 address)
{
	// Never reached through the page: 8-bit reads give the image byte. Kept for the routine set's shape.
	return eeHw8(address);
}

template <u32 Page>
__jitcallable void __fastcall FifoRead64(u32 address, u64* result)
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Cyan, "Reading 64-bit FIFO data (%s 64 bits discarded)",
							 (address & 8) ? "lower" : "upper");
	u128 q = u128::From64(0, 0);
	PortRead<Page>(address, &q);
	*result = (address & 8) ? q.hi : q.lo;
}

template <u32 Page>
__jitcallable void __fastcall FifoRead128(u32 address, u128* result)
{
	// An empty IPU output FIFO leaves its destination alone: the guest reads zero, not the caller's scratch.
	*result = u128::From64(0, 0);
	PortRead<Page>(address, result);
}

template <u32 Page>
__jitcallable void __fastcall FifoWrite32(u32 address, u32 value)
{
	DevLine("Writing 32-bit FIFO data (zero-extended to 128 bits)");
	u128 q = u128::From64(0, 0);
	q._u32[(address >> 2) & 3] = value;
	PortWrite<Page>(address, &q);
}

// The merge word comes from the port's own 32-bit read, with its message and what it takes from the FIFO.
template <u32 Page, typename T>
void FifoWriteSubword(u32 address, T value)
{
	const u32 shift = 8 * (address & (4 - sizeof(T)));
	const u32 mask = ((1u << (8 * sizeof(T))) - 1) << shift;
	const u32 word = FifoRead32<Page>(address & ~3u);
	FifoWrite32<Page>(address, (word & ~mask) | (static_cast<u32>(value) << shift));
}

template <u32 Page>
__jitcallable void __fastcall FifoWrite8(u32 address, u8 value)
{
	FifoWriteSubword<Page>(address, value);
}

template <u32 Page>
__jitcallable void __fastcall FifoWrite16(u32 address, u16 value)
{
	FifoWriteSubword<Page>(address, value);
}

template <u32 Page>
__jitcallable void __fastcall FifoWrite64(u32 address, const u64* value)
{
	DevLine("Writing 64-bit FIFO data (zero-extended to 128 bits)");
	const u128 q = (address & 8) ? u128::From64(0, *value) : u128::From64(*value, 0);
	PortWrite<Page>(address, &q);
}

template <u32 Page>
__jitcallable void __fastcall FifoWrite128(u32 address, const u128* value)
{
	PortWrite<Page>(address, value);
}

template <u32 Page>
VtlbRoutineSet FifoRoutines()
{
	return {&FifoRead8<Page>,  &FifoRead16<Page>,  &FifoRead32<Page>,  &FifoRead64<Page>,  &FifoRead128<Page>,
			&FifoWrite8<Page>, &FifoWrite16<Page>, &FifoWrite32<Page>, &FifoWrite64<Page>, &FifoWrite128<Page>};
}
} // namespace

VtlbRoutineSet eeHwFifoPageRoutines(u32 page)
{
	switch (page)
	{
		case 0x4: return FifoRoutines<0x4>();
		case 0x5: return FifoRoutines<0x5>();
		case 0x6: return FifoRoutines<0x6>();
		default: return FifoRoutines<0x7>();
	}
}

void vif0FifoWrite(const u128* data)
{
	DmaChannelRegs& channel = dmaChannelRegs(0);
	channel.qwc = (channel.qwc & ~0xFFFFu) | ((channel.qwc + 1) & 0xFFFF);
	if (vif0.offset && vif0.stalled && DevelLogEnabled)
		DevConsole.Warning("Offset on VIF0 FIFO start!");
	u32 words[4];
	std::memcpy(words, data, 16);
	vif0Transfer(words, 4, false);
	SettleVifStat(0);
}

void vif1FifoWrite(const u128* data)
{
	const u32 stat = vif1Regs().stat.value._u32;
	if (DevelLogEnabled)
	{
		if (stat & VifStatFdr)
			DevConsole.Warning("writing to fifo when fdr is set!");
		if (stat & VifStatStalls)
			DevConsole.Warning("writing to vif1 fifo when stalled");
		if (vif1.offset && vif1.stalled)
			DevConsole.Warning("Offset on VIF1 FIFO start!");
	}
	DmaChannelRegs& channel = dmaChannelRegs(1);
	channel.qwc = (channel.qwc & ~0xFFFFu) | ((channel.qwc + 1) & 0xFFFF);
	u32 words[4];
	std::memcpy(words, data, 16);
	vif1Transfer(words, 4, false);
	SettleVifStat(1);
}

void ReadFIFO_VIF1(u128* out)
{
	u32& stat = vif1Regs().stat.value._u32;
	if ((stat & VifStatStalls) && DevelLogEnabled)
		DevConsole.Warning("Reading from vif1 fifo when stalled");
	*out = u128::From64(0, 0);
	if (Vif1Fqc() == 0)
	{
		// Reported as the hardware documentation's check, at its historic place.
		static const AssertOrigin origin{L"FiFo", "ReadFIFO_VIF1", L"vif1Regs.stat.FQC != 0", 47};
		tvOnAssertFailed(origin, L"FQC = 0 on VIF FIFO READ!", true);
	}
	if (!(stat & VifStatFdr))
		return;
	const u32 fqc = Vif1Fqc();
	if (fqc > vif1.downloadSize && DevelLogEnabled)
		DevConsole.Warning("Warning! GS Download size < FIFO count!");
	if (fqc == 0)
		return;
	// The GS must have seen every packet queued before it is asked for its memory.
	mtgsThread.WaitForIdle();
	if (GSreadFIFO)
		GSreadFIFO(reinterpret_cast<uint64_t*>(out));
	--vif1.downloadSize;
	if (vif1.downloadSize <= 16)
		eeHw32(GIF_STAT) &= ~GifStatFqcHigh;
	stat = (stat & ~VifStatFqcMask) | (std::min(vif1.downloadSize, 16u) << VifStatFqcShift);
}

void ipuFifoWrite(u32 address, const u128* data)
{
	if (!(address & 0x10))
		return; // the output port has no write side
	if (ipuInFifoWrite(1, data) == 0 && (ipuRegs().ctrl._u32 & IpuBusyBit))
		ipuProcessCommand(); // the command drains input; the quadword that did not fit is not retried
}

void ipuFifoRead(u32 address, u128* out)
{
	if (address & 0x10)
	{
		*out = u128::From64(0, 0);
		return;
	}
	ipuOutFifoReadOne(out);
}
