// The word rules of the IPU page (0x10002000) and the GIF/VIF page (0x10003000).
//
// Most of these registers are plain image words. The few that act are the ones that start, reset or stop a
// unit: IPU_CMD and IPU_CTRL (IPU), GIF_CTRL and GIF_MODE (GIF), and VIFn_STAT, VIFn_FBRST, VIFn_MARK and the
// ROW/COL registers, which live in the VIF's own state rather than in the image (for VIF1 also in the VU1
// worker's copy while that thread runs VU1).

#include "Hw/DataPathRegs.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "GS/Gif.h"
#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "IPU/Ipu.h"
#include "VIF/Vif.h"
#include "VU/MtvuThread.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr u32 IpuBase = 0x10002000;
constexpr u32 IpuCtrlOffset = 0x10;
constexpr u32 IpuBlockSize = 0x40; // the four 64-bit registers in their 16-byte slots

constexpr u32 VifStatOffset = 0x000, VifFbrstOffset = 0x010, VifMarkOffset = 0x030;
constexpr u32 VifRowOffset = 0x100, VifColOffset = 0x140, VifRowColEnd = 0x180;

constexpr u32 VifStatFdr = 1u << 23;
constexpr u32 VifStatFqcShift = 24, VifStatFqcMask = 0x1Fu << VifStatFqcShift;
constexpr u32 VifStatStalls = 0xF00;         // bits 8-11: stop, force break, i-bit stall, interrupt
constexpr u32 VifStatStopBreakStall = 0x700; // bits 8-10: the stalls a cancel releases the DMA from
constexpr u32 VifStatCancelled = 0x3F00;     // bits 8-13
constexpr u32 VifStatMark = 1u << 6;
constexpr u32 GifStatM3P = 1u << 1;
constexpr u32 GifStatPause = 1u << 3;
constexpr u32 GifStatOph = 1u << 9;

u32 IpuBusy()
{
	return eeHw32(IpuBase + IpuCtrlOffset) & IpuBusyBit;
}

s32 EeTimingDelay()
{
	return EmuConfig.Gamefixes.EETimingHack ? 8 : 0;
}

void Unschedule(u32 source)
{
	cpuRegs.interrupt &= ~(1u << source);
}

// The event sources of a VIF's DMA channel: VIF0 has one, VIF1 its normal and its MFIFO drain.
void UnscheduleVif(u32 unit)
{
	if (unit == 0)
		Unschedule(eeEventVif0Dma);
	else
	{
		Unschedule(eeEventVif1Dma);
		Unschedule(eeEventVif1Mfifo);
	}
}

bool VifWorkerInUse(u32 unit)
{
	return unit == 1 && vu1WorkerInUse();
}

u32 ReadRowCol(u32 unit, u32 offset)
{
	const u32 index = (offset - VifRowOffset) / 16; // 0-3 ROW, 4-7 COL: the state's row[] then col[]
	if (VifWorkerInUse(unit))
	{
		vu1Thread.WaitUntilIdle();
		u32 value;
		std::memcpy(&value, vu1Thread.vif + index * 4, 4);
		return value;
	}
	return index < 4 ? vifStates[unit].row[index] : vifStates[unit].col[index - 4];
}

void WriteRowCol(u32 unit, u32 offset, u32 value)
{
	VifState& vif = vifStates[unit];
	const u32 index = (offset - VifRowOffset) / 16;
	if (index < 4)
	{
		vif.row[index] = value;
		if (VifWorkerInUse(unit))
			vu1Thread.WriteRow(vif.row);
	}
	else
	{
		vif.col[index - 4] = value;
		if (VifWorkerInUse(unit))
			vu1Thread.WriteCol(vif.col);
	}
}

void WriteVif1Stat(u32 value)
{
	VifRegisters& regs = vif1Regs();
	u32& stat = regs.stat.value._u32;
	DmaChannelRegs& channel = dmaChannelRegs(1);
	if (((stat ^ value) & VifStatFdr) && (stat & VifStatStalls))
	{
		if (DevelLogEnabled)
			DevConsole.WriteLine("changing dir when vif1 fifo stalled done = %x qwc = %x", vif1.done ? 1u : 0u,
								 channel.qwc & 0xFFFF);
		channel.chcr &= ~ChcrStr;
	}
	stat = (stat & ~VifStatFdr) | (value & VifStatFdr);
	const u32 fqc = (stat & VifStatFdr) ? std::min(vif1.downloadSize, 16u) : 0;
	stat = (stat & ~VifStatFqcMask) | (fqc << VifStatFqcShift);
}

void WriteFbrst(u32 unit, u32 value)
{
	VifRegisters& regs = vifRegs(static_cast<int>(unit));
	VifState& vif = vifStates[unit];
	u32& stat = regs.stat.value._u32;
	DmaChannelRegs& channel = dmaChannelRegs(unit);

	if (value & 1) // reset: everything but ROW and COL
	{
		std::memset(reinterpret_cast<u8*>(&vif) + offsetof(VifState, tagAddr), 0,
					sizeof(VifState) - offsetof(VifState, tagAddr));
		channel.chcr &= ~ChcrStr;
		channel.qwc = 0;
		UnscheduleVif(unit);
		stat &= unit == 0 ? 0xF0FFF0FCu : 0xE07FF0FCu;
		regs.err.value._u32 = 0;
		std::memset(&eeHwRegs[unit == 0 ? 0x4000 : 0x5000], 0, 16);
		vif.cmd = 0;
		vif.done = true;
		vif.stalled = false;
		if (unit == 1)
		{
			eeHw32(GIF_STAT) &= ~GifStatM3P;
			regs.mskpath3.value = 0;
		}
	}
	if (value & 2) // force break
	{
		UnscheduleVif(unit);
		stat = (stat & ~3u) | 0x200;
		Console.WriteLine(unit == 0 ? "vif0 force break" : "vif1 force break");
	}
	if (value & 4) // stop
	{
		stat = (stat & ~3u) | 0x100;
		vif.stalled = true;
		if (unit == 1)
			UnscheduleVif(unit);
	}
	if (value & 8) // stall cancel
	{
		const bool wasStalled = (stat & VifStatStopBreakStall) != 0;
		stat &= ~VifStatCancelled;
		if (wasStalled && vif.stalled)
		{
			vifCycles = 0;
			if (channel.chcr & ChcrStr)
			{
				u32 source = eeEventVif0Dma;
				if (unit == 1)
					source = ((eeHw32(DMAC_CTRL) >> 2) & 3) == 2 ? eeEventVif1Mfifo : eeEventVif1Dma;
				eeScheduleInterrupt(source, EeTimingDelay());
			}
		}
	}
}

void WriteGif(u32 address, u32 value)
{
	switch (address)
	{
		case GIF_CTRL:
			eeHw32(GIF_CTRL) = value & 9;
			if (value & 1)
				gifUnitReset(true);
			// Read after the reset, which clears GIF_CTRL: a reset with pause leaves the pause bit clear.
			eeHw32(GIF_STAT) = (eeHw32(GIF_STAT) & ~GifStatPause) | (eeHw32(GIF_CTRL) & GifStatPause);
			break;
		case GIF_MODE:
			eeHw32(GIF_MODE) = value;
			eeHw32(GIF_STAT) = (eeHw32(GIF_STAT) & ~5u) | (value & 5u);
			break;
		default: eeHw32(address) = value; break;
	}
}

void WriteVif(u32 unit, u32 offset, u32 address, u32 value)
{
	switch (offset)
	{
		case VifStatOffset:
			if (unit == 1)
				WriteVif1Stat(value); // VIF0_STAT is read-only
			return;
		case VifFbrstOffset: WriteFbrst(unit, value); return; // never stored
		case VifMarkOffset:
			eeHw32(address) = value;
			vifRegs(static_cast<int>(unit)).stat.value._u32 &= ~VifStatMark;
			return;
		default:
			if (offset >= VifRowOffset && offset < VifRowColEnd && (offset & 0xF) == 0)
				WriteRowCol(unit, offset, value);
			else
				eeHw32(address) = value;
			return;
	}
}
} // namespace

// ---- IPU ----
u32 ipuReadRegister(u32 address)
{
	const u32 o = address & 0xFF;
	if (o < IpuBlockSize)
		return ipuRead32(o); // runs pending work first and rebuilds IPU_CTRL and IPU_BP
	if (IpuBusy())
		ipuProcessCommand();
	return eeHw32(IpuBase + (o & ~3u));
}

void ipuReadRegister64(u32 address, u64* result)
{
	const u32 o = address & 0xFF;
	if (o < IpuBlockSize)
	{
		*result = ipuRead64(o);
		return;
	}
	if (IpuBusy())
		ipuProcessCommand();
	std::memcpy(result, &eeHwRegs[(IpuBase + (o & ~7u)) & 0xFFFF], 8);
}

void ipuWriteControl(u32 value)
{
	ipuWrite32(IpuCtrlOffset, value);
}

void ipuWriteCommand(u32 value)
{
	ipuStartCommand(value);
}

// ---- GIF, VIF0, VIF1 ----
u32 gifVifReadRegister(u32 address)
{
	const u32 a = 0x10000000 | (address & 0xFFFC);
	if (a < Vif0RegsAddr)
	{
		if (a == GIF_STAT && EmuConfig.Gamefixes.OPHFlagHack)
			eeHw32(GIF_STAT) ^= GifStatOph;
		return eeHw32(a);
	}
	const u32 unit = a >= Vif1RegsAddr ? 1 : 0;
	const u32 offset = a & 0x3FF;
	if (offset >= VifRowOffset && offset < VifRowColEnd && (offset & 0xF) == 0)
		return ReadRowCol(unit, offset);
	return eeHw32(a);
}

void gifVifWriteRegister(u32 address, u32 value)
{
	const u32 a = 0x10000000 | (address & 0xFFFC);
	if (a < Vif0RegsAddr)
		WriteGif(a, value);
	else
		WriteVif(a >= Vif1RegsAddr ? 1 : 0, a & 0x3FF, a, value);
}

VifRegisters& VifRegistersForVu(const VuRegisterFile& vu)
{
	return vifRegs(&vu == &vuRegs[1] ? 1 : 0);
}
