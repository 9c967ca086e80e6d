// Page 0x1f808000 of the IOP's I/O space: SIO2 and the FireWire window.

#include "IOP/IopHw.h"

#include "IOP/Sio2.h"
#include "System/Plugins.h"

namespace
{
__fi bool inRange(u32 off, u32 first, u32 last)
{
	return off >= first && off <= last;
}
__fi bool isFireWire(u32 off)
{
	return inRange(off, 0x400, 0x550);
}
// Word writes between the SIO2 registers and the FireWire window, and above it, are dropped.
__fi bool isDroppedWrite(u32 off)
{
	return inRange(off, 0x281, 0x3ff) || inRange(off, 0x551, 0xfff);
}
// SEND1[n] (address bit 2 clear) and SEND2[n] (bit 2 set) of the send table at 0x240.
u32& sendWord(u32 off)
{
	const u32 n = (off - 0x240) / 8;
	return (off & 4) ? sio2.send2[n] : sio2.send1[n];
}
} // namespace

u8 __fastcall iopHwRead8Page8(u32 address)
{
	if ((address & 0xfff) == 0x264)
		return sio2FifoOut();
	return iopHw8(address);
}

u16 __fastcall iopHwRead16Page8(u32 address)
{
	return iopHw16(address);
}

u32 __fastcall iopHwRead32Page8(u32 address)
{
	const u32 off = address & 0xfff;
	if (inRange(off, 0x200, 0x23f))
		return sio2.send3[(off - 0x200) / 4];
	if (inRange(off, 0x240, 0x25f))
		return sendWord(off);
	if (isFireWire(off))
		return FWread32(address);
	switch (off)
	{
		case 0x268: return sio2.ctrl;
		case 0x26c: return sio2.recv1;
		case 0x270: return 0xf; // RECV2
		case 0x274: return sio2ReadRecv3();
		case 0x278: return sio2.reg8278;
		case 0x27c: return sio2.reg827c;
		case 0x280: return sio2.intr;
	}
	return iopHw32(address);
}

void __fastcall iopHwWrite8Page8(u32 address, u8 value)
{
	if ((address & 0xfff) == 0x260)
		return sio2FifoIn(value, 0);
	iopHw8(address) = value;
}

void __fastcall iopHwWrite16Page8(u32 address, u16 value)
{
	iopHw16(address) = value;
}

void __fastcall iopHwWrite32Page8(u32 address, u32 value)
{
	const u32 off = address & 0xfff;
	if (inRange(off, 0x200, 0x23f))
	{
		sio2.send3[(off - 0x200) / 4] = value;
		return;
	}
	if (inRange(off, 0x240, 0x25f))
	{
		sendWord(off) = value;
		return;
	}
	if (isFireWire(off))
		return FWwrite32(address, value);
	if (isDroppedWrite(off))
		return;
	switch (off)
	{
		case 0x268: return sio2WriteCtrl(value);
		case 0x278: sio2.reg8278 = value; return;
		case 0x27c: sio2.reg827c = value; return;
		case 0x280: sio2.intr = value; return;
	}
	iopHw32(address) = value;
}
