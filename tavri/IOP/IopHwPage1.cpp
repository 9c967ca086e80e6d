// Page 0x1f801000 of the IOP's I/O space: the interrupt controller, DMA, the counters, SIO, the
// PS1 CD-ROM controller and the USB, DEV9 and SPU2 windows. Every access is decoded by its offset in
// the page and its width; whatever is not decoded reads and writes the register image.

#include "IOP/IopHw.h"

#include "IOP/Cdrom.h"
#include "IOP/IopCounters.h"
#include "IOP/IopDma.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "IOP/Sio.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

namespace
{
enum : u32
{
	offSioData = 0x040,
	offSioStat = 0x044,
	offSioMode = 0x048,
	offSioCtrl = 0x04a,
	offSioBaud = 0x04e,
	offIreg = 0x070,
	offImask = 0x074,
	offIctrl = 0x078,
	offDicr = 0x0f4,
	offDicr2 = 0x574,
	offDev9 = 0x46e,
	offDma4Madr = 0x0c0,
	offDma7Madr = 0x500,
};

__fi bool inRange(u32 off, u32 first, u32 last)
{
	return off >= first && off <= last;
}
__fi bool isUsb(u32 off)
{
	return inRange(off, 0x600, 0x6ff);
}
__fi bool isSpu2(u32 off)
{
	return inRange(off, 0xc00, 0xdff);
}
__fi bool isCdrom(u32 off)
{
	return inRange(off, 0x800, 0x803);
}
// The DMA channel whose registers an offset falls in, or -1.
__fi s32 dmaChannel(u32 off)
{
	if (inRange(off, 0x080, 0x0ef))
		return static_cast<s32>((off - 0x080) >> 4);
	if (inRange(off, 0x500, 0x55f))
		return static_cast<s32>(7 + ((off - 0x500) >> 4));
	return -1;
}
// The counter whose registers an offset falls in, or -1: 0-2 at 0x100, 3-5 at 0x480.
__fi s32 counterOf(u32 off)
{
	if (inRange(off, 0x100, 0x12f))
		return static_cast<s32>((off >> 4) & 0xf);
	if (inRange(off, 0x480, 0x4af))
		return static_cast<s32>(((off >> 4) & 0xf) - 5);
	return -1;
}

// The SIO data port at 16 and 32 bits moves two or four bytes, lowest first.
u32 sioReadBytes(u32 count)
{
	u32 value = 0;
	for (u32 i = 0; i < count; ++i)
		value |= static_cast<u32>(sioReadByte()) << (8 * i);
	return value;
}
void sioWriteBytes(u32 count, u32 value)
{
	for (u32 i = 0; i < count; ++i)
		sioWriteByte(static_cast<u8>(value >> (8 * i)), 0);
}

// ICTRL: a 16/32-bit read answers the register and then turns interrupts off until the program
// writes it again.
u32 readIctrl(u32 off)
{
	const u32 value = iopHw32(iopIctrlAddress);
	iopHw32(iopIctrlAddress) = 0;
	return off == offIctrl + 2 ? value >> 16 : value;
}

// Counter registers at 16 and 32 bits. Counters 0-2 answer 16-bit values at count, mode and target;
// counters 3-5 also answer the high halves of count and target.
bool readCounter(u32 off, u32 width, u32& value)
{
	const s32 n = counterOf(off);
	if (n < 0)
		return false;
	const u32 r = off & 0xf;
	const u32 c = static_cast<u32>(n);
	const bool wide = c >= 3;
	switch (r)
	{
		case 0x0: value = iopCounterReadCount(c); break;
		case 0x2:
			if (!wide)
				return false;
			value = iopCounterReadCount(c) >> 16;
			break;
		case 0x4: value = iopCounterReadMode(c); break;
		case 0x8: value = static_cast<u32>(iopCounterReadTarget(c) & (wide ? 0xffffffffull : 0xffffull)); break;
		case 0xa:
			if (!wide)
				return false;
			value = static_cast<u32>(iopCounterReadTarget(c) >> 16);
			break;
		default: return false;
	}
	if (width == 16)
		value &= 0xffff;
	return true;
}

bool writeCounter(u32 off, u32 value)
{
	const s32 n = counterOf(off);
	if (n < 0)
		return false;
	const u32 c = static_cast<u32>(n);
	const bool wide = c >= 3;
	switch (off & 0xf)
	{
		case 0x0: wide ? iopCounterWriteCount32(c, value) : iopCounterWriteCount16(c, value); break;
		case 0x2:
			if (!wide)
				return false;
			iopCounterWriteCount32(c, value << 16);
			break;
		case 0x4: iopCounterWriteMode(c, value); break;
		case 0x8: wide ? iopCounterWriteTarget32(c, value) : iopCounterWriteTarget16(c, value); break;
		case 0xa:
			if (!wide)
				return false;
			iopCounterWriteTarget32(c, value << 16);
			break;
		default: return false;
	}
	return true;
}

// The sound plug-in keeps its own copy of the DMA4/DMA7 addresses.
bool readSpu2Madr(u32 off, u32& value)
{
	if (off != offDma4Madr && off != offDma7Madr)
		return false;
	value = SPU2ReadMemAddr(off == offDma4Madr ? 0 : 1);
	return true;
}
void writeSpu2Madr(u32 off, u32 value)
{
	if ((off == offDma4Madr || off == offDma7Madr) && SPU2WriteMemAddr)
		SPU2WriteMemAddr(off == offDma4Madr ? 0 : 1, value);
}

// A write of the DMA channel registers: the word is stored, a CHCR write then applies the start rule.
template <typename T>
void writeDma(u32 address, u32 off, T value)
{
	const s32 channel = dmaChannel(off);
	writeSpu2Madr(off, value);
	iopHwRef<T>(address) = value;
	if ((off & 0xc) == 0x8) // CHCR, either half
		iopDmaChcrWritten(static_cast<u32>(channel));
}

// Stores and reads of the other registers, shared by the 16- and 32-bit handlers. Returns false
// when the offset is not one of them.
template <typename T>
bool writeCommon(u32 address, u32 off, T value)
{
	switch (off)
	{
		case offSioData: sioWriteBytes(sizeof(T), value); return true;
		case offSioStat: return true; // the status is the device's
		case offSioMode:
			sio.mode = static_cast<u16>(value);
			if constexpr (sizeof(T) == 4)
				sio.ctrl = static_cast<u16>(value >> 16);
			return true;
		case offSioCtrl: sio.ctrl = static_cast<u16>(value); return true;
		case offSioBaud: sio.baud = static_cast<u16>(value); return true;
		case offIreg:
		case offIreg + 2: iopHwRef<T>(address) &= value; return true;
		case offImask:
		case offImask + 2:
		case offIctrl:
		case offIctrl + 2:
			iopHwRef<T>(address) = value;
			iopTestInterrupt();
			return true;
		case offDicr: iopDmaWriteDicr(false, value); return true;
		case offDicr + 2: iopDmaWriteDicrHigh(false, static_cast<u16>(value)); return true;
		case offDicr2: iopDmaWriteDicr(true, value); return true;
		case offDicr2 + 2: iopDmaWriteDicrHigh(true, static_cast<u16>(value)); return true;
		case offDev9:
			DEV9write16(address, static_cast<u16>(value));
			iopHwRef<T>(address) = value;
			return true;
	}
	if (dmaChannel(off) >= 0)
	{
		writeDma(address, off, value);
		return true;
	}
	return writeCounter(off, value);
}

template <typename T>
bool readCommon(u32 address, u32 off, T& result)
{
	u32 value = 0;
	switch (off)
	{
		case offSioData: value = sioReadBytes(sizeof(T)); break;
		case offSioStat: value = sio.stat; break;
		case offSioMode: value = sizeof(T) == 4 ? sio.mode | (static_cast<u32>(sio.ctrl) << 16) : sio.mode; break;
		case offSioCtrl: value = sio.ctrl; break;
		case offSioBaud: value = sio.baud; break;
		case offIctrl:
		case offIctrl + 2: value = readIctrl(off); break;
		case offDev9: value = DEV9read16(address); break;
		default:
			if (!readSpu2Madr(off, value) && !readCounter(off, sizeof(T) * 8, value))
				return false;
			break;
	}
	result = static_cast<T>(value);
	return true;
}
} // namespace

u8 __fastcall iopHwRead8Page1(u32 address)
{
	const u32 off = address & 0xfff;
	if (off == offSioData)
		return sioReadByte();
	if (off == offDev9)
		return DEV9read8(address);
	if (isUsb(off))
		return USBread8(address);
	switch (off)
	{
		case 0x800: return cdromRead0();
		case 0x801: return cdromRead1();
		case 0x802: return cdromRead2();
		case 0x803: return cdromRead3();
	}
	const u8 value = iopHw8(address);
	if (const s32 n = counterOf(off); n >= 0 && DevelLogEnabled)
		DevConsole.Warning(n < 3 ? "HwRead8 from Counter16 [ignored] @ 0x%08x = 0x%02x"
								 : "HwRead8 from Counter32 [ignored] @ 0x%08x = 0x%02x",
						   address, value);
	return value;
}

u16 __fastcall iopHwRead16Page1(u32 address)
{
	const u32 off = address & 0xfff;
	if (isUsb(off))
		return USBread16(address);
	if (isSpu2(off))
		return SPU2read(address);
	u16 value;
	if (readCommon(address, off, value))
		return value;
	return iopHw16(address);
}

u32 __fastcall iopHwRead32Page1(u32 address)
{
	const u32 off = address & 0xfff;
	if (isUsb(off))
		return USBread32(address);
	u32 value;
	if (readCommon(address, off, value))
		return value;
	return iopHw32(address);
}

void __fastcall iopHwWrite8Page1(u32 address, u8 value)
{
	const u32 off = address & 0xfff;
	if (off == offSioData)
		return sioWriteByte(value, 0);
	if (off == offDev9)
		return DEV9write8(address, value);
	if (isUsb(off))
		return USBwrite8(address, value);
	switch (off)
	{
		case 0x800: return cdromWrite0(value);
		case 0x801: return cdromWrite1(value);
		case 0x802: return cdromWrite2(value);
		case 0x803: return cdromWrite3(value);
	}
	iopHw8(address) = value;
}

void __fastcall iopHwWrite16Page1(u32 address, u16 value)
{
	const u32 off = address & 0xfff;
	if (isUsb(off))
		return USBwrite16(address, value);
	if (isSpu2(off))
		return SPU2write(address, value);
	if (!writeCommon(address, off, value))
		iopHw16(address) = value;
}

void __fastcall iopHwWrite32Page1(u32 address, u32 value)
{
	const u32 off = address & 0xfff;
	if (isUsb(off))
		return USBwrite32(address, value);
	if (isSpu2(off))
		return; // the sound registers are 16 bits wide
	if (!writeCommon(address, off, value))
		iopHw32(address) = value;
}
