// The IOP's register image, its reset and the plain accessors of the pages without a decode of their own.

#include "IOP/IopHw.h"

#include "CDVD/Cdvd.h"
#include "IOP/Cdrom.h"
#include "IOP/IopCounters.h"
#include "IOP/Sio.h"

#include <cstring>

alignas(16) u8 iopHwRegs[0x10000];

void iopHwReset()
{
	std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
	cdromReset();
	cdvdReset();
	iopCountersReset();
	sioReset();
	// SIO2 keeps its state: its transfer lasts until the driver's next control write resets it.
}

u8 __fastcall iopHwReadPlain8(u32 address)
{
	return iopHw8(address);
}
u16 __fastcall iopHwReadPlain16(u32 address)
{
	return iopHw16(address);
}
u32 __fastcall iopHwReadPlain32(u32 address)
{
	return iopHw32(address);
}
void __fastcall iopHwWritePlain8(u32 address, u8 value)
{
	iopHw8(address) = value;
}
void __fastcall iopHwWritePlain16(u32 address, u16 value)
{
	iopHw16(address) = value;
}
void __fastcall iopHwWritePlain32(u32 address, u32 value)
{
	iopHw32(address) = value;
}
