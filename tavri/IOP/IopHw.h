#pragma once

// The IOP's I/O space 0x1f800000-0x1f80ffff: a 64 KB register image and the page handlers that decode
// every access to it by page, offset and width and forward it to the unit that owns the register.
// The same handlers serve both processors: the IOP memory map calls them for IOP accesses to the pages
// 0x1f801000, 0x1f803000 and 0x1f808000, and the EE memory map registers them for the same physical
// pages, so an EE access to 0x1f801070 reaches the same IREG as an IOP access.
//
// Every handler takes the full physical address (and the value for writes); reads return the value in
// the low 8/16/32 bits. A register lives in the image at address & 0xffff.

#include "Utilities/Types.h"

alignas(16) extern u8 iopHwRegs[0x10000];

// The image's T at an address in 0x1f80xxxx (only the low 16 bits count; the offset is aligned down
// to the size, as the bus ignores the low address bits of a word or halfword access).
template <typename T>
inline T& iopHwRef(u32 address)
{
	return *reinterpret_cast<T*>(&iopHwRegs[address & (0xffffu & ~static_cast<u32>(sizeof(T) - 1))]);
}
inline u32& iopHw32(u32 address)
{
	return iopHwRef<u32>(address);
}
inline u16& iopHw16(u32 address)
{
	return iopHwRef<u16>(address);
}
inline u8& iopHw8(u32 address)
{
	return iopHwRef<u8>(address);
}

// Page 0x1f801000: interrupt controller, DMA, counters, SIO, USB, DEV9, CD-ROM, SPU2.
u8 __fastcall iopHwRead8Page1(u32 address);
u16 __fastcall iopHwRead16Page1(u32 address);
u32 __fastcall iopHwRead32Page1(u32 address);
void __fastcall iopHwWrite8Page1(u32 address, u8 value);
void __fastcall iopHwWrite16Page1(u32 address, u16 value);
void __fastcall iopHwWrite32Page1(u32 address, u32 value);

// Page 0x1f803000: the 8-bit read of 0x1f803100 answers 0x10; 0x1f80380c is the STDOUT port.
u8 __fastcall iopHwRead8Page3(u32 address);
u16 __fastcall iopHwRead16Page3(u32 address);
u32 __fastcall iopHwRead32Page3(u32 address);
void __fastcall iopHwWrite8Page3(u32 address, u8 value);
void __fastcall iopHwWrite16Page3(u32 address, u16 value);
// A 32-bit write to this page stores only its low two bytes.
void __fastcall iopHwWrite32Page3(u32 address, u32 value);

// Page 0x1f808000: SIO2 and FireWire.
u8 __fastcall iopHwRead8Page8(u32 address);
u16 __fastcall iopHwRead16Page8(u32 address);
u32 __fastcall iopHwRead32Page8(u32 address);
void __fastcall iopHwWrite8Page8(u32 address, u8 value);
void __fastcall iopHwWrite16Page8(u32 address, u16 value);
void __fastcall iopHwWrite32Page8(u32 address, u32 value);

// Plain image accessors for the other pages of 0x1f80xxxx.
u8 __fastcall iopHwReadPlain8(u32 address);
u16 __fastcall iopHwReadPlain16(u32 address);
u32 __fastcall iopHwReadPlain32(u32 address);
void __fastcall iopHwWritePlain8(u32 address, u8 value);
void __fastcall iopHwWritePlain16(u32 address, u16 value);
void __fastcall iopHwWritePlain32(u32 address, u32 value);

// Diagnostic name of a register (null when it has none): the 32-bit form and the form for 16- and
// 8-bit accesses differ only in the names of 0x1f801048 and of the BCR words.
const char* iopHwRegisterName(u32 address);
const char* iopHwRegisterName16(u32 address);

// Clears the image, then resets the CD-ROM controller, the CDVD drive, the counters and SIO.
// SIO2 keeps its state.
void iopHwReset();
