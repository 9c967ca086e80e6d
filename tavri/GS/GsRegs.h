#pragma once

// The GS privileged registers as the EE sees them at 0x12000000-0x1200FFFF: one 8 KB block addressed by
// (address & 0x13FF), so 0x12000000-0x120003FF and 0x12001000-0x120013FF are distinct and the rest of the area
// aliases onto them. Most registers are plain storage; SMODE1/SMODE2 change the video timing, CSR acknowledges
// events and resets the GS, IMR masks the GS interrupt and a 64-bit BUSDIR write turns the GIF around. GS events
// also arrive through A+D words of the GIF paths (gifHandlerAD).
//
// The write routines are memory handlers reached from generated code: __fastcall and __jitcallable.

#include "Utilities/Types.h"

inline constexpr u32 GsPrivRegsSize = 0x2000;

// The core's copy of the block; the GS worker keeps a copy of its own for the plug-in.
alignas(16) extern u8 GsPrivRegs[GsPrivRegsSize];

inline constexpr u32 GS_SMODE1 = 0x0010;
inline constexpr u32 GS_SMODE2 = 0x0020;
inline constexpr u32 GS_CSR = 0x1000;
inline constexpr u32 GS_IMR = 0x1010;
inline constexpr u32 GS_BUSDIR = 0x1040;
inline constexpr u32 GS_SIGLBLID = 0x1080;

inline constexpr u32 GsCsrResetValue = 0x551B4000;
inline constexpr u32 GsImrResetValue = 0x7F00;

// CSR event bits and their IMR masks (mask = bit << 8).
inline constexpr u32 GS_CSR_SIGNAL = 1u << 0;
inline constexpr u32 GS_CSR_FINISH = 1u << 1;
inline constexpr u32 GS_CSR_HSINT = 1u << 2;
inline constexpr u32 GS_CSR_VSINT = 1u << 3;
inline constexpr u32 GS_CSR_EDWINT = 1u << 4;
inline constexpr u32 GS_CSR_RESET = 1u << 9;
inline constexpr u32 GS_IMR_SIGMSK = 1u << 8;
inline constexpr u32 GS_IMR_FINISHMSK = 1u << 9;

__fi u32& gsReg32(u32 offset)
{
	return *reinterpret_cast<u32*>(&GsPrivRegs[offset & 0x13FF]);
}
__fi u64& gsReg64(u32 offset)
{
	return *reinterpret_cast<u64*>(&GsPrivRegs[offset & 0x13F8]);
}

// 1 when SMODE1 selects PAL timing; read by the vsync timing.
extern u32 gsRegionPal;
// SMODE2 bit 0.
extern bool gsInterlaced;
// Quadwords of the GS-to-memory download that the last TRXDIR (XDIR 1) announced.
extern u32 gsDownloadSize;

// Read routines: the bytes at (address & 0x13FF).
u8 __fastcall __jitcallable gsRead8(u32 address);
u16 __fastcall __jitcallable gsRead16(u32 address);
u32 __fastcall __jitcallable gsRead32(u32 address);
void __fastcall __jitcallable gsRead64(u32 address, u64* result);
void __fastcall __jitcallable gsRead128(u32 address, u128* result);

// 8-, 16- and 32-bit writes to any GS page.
void __fastcall __jitcallable gsWrite8(u32 address, u8 value);
void __fastcall __jitcallable gsWrite16(u32 address, u16 value);
void __fastcall __jitcallable gsWrite32(u32 address, u32 value);
// 64- and 128-bit writes to the page 0x12000000 (SMODE1/SMODE2), the page 0x12001000 (CSR, IMR, BUSDIR) and the
// other 14 pages (plain storage).
void __fastcall __jitcallable gsWrite64Page0(u32 address, const u64* value);
void __fastcall __jitcallable gsWrite128Page0(u32 address, const u128* value);
void __fastcall __jitcallable gsWrite64Page1(u32 address, const u64* value);
void __fastcall __jitcallable gsWrite128Page1(u32 address, const u128* value);
void __fastcall __jitcallable gsWrite64Generic(u32 address, const u64* value);
void __fastcall __jitcallable gsWrite128Generic(u32 address, const u128* value);

void gsCsrWrite(u32 value);
void gsImrWrite(u32 value);
// INTC line 0.
void gsRaiseInterrupt();
// One A+D word of a GIF path (64-bit data, register number in byte 8); true when it queued a SIGNAL, which stops
// the path after this word.
bool gifHandlerAD(const u8* word);
void gsSetRegionMode(bool pal);
// GS reset: the worker's reset, the vsync rate, the block cleared, CSR and IMR to their reset values.
void gsReset();
// CSR's FIFO field: 10 almost full, 01 empty.
void gsSetFifoStatus(bool almostFull);

// The block (8192 bytes) and the region mode, inside the "EE-Subsystems" section after the EE counters.
template <typename Stream>
void gsFreeze(Stream& state)
{
	state.Freeze(GsPrivRegs, GsPrivRegsSize);
	u32 pal = gsRegionPal;
	state.Freeze(&pal, sizeof(pal));
	if (!state.IsSaving())
		gsRegionPal = pal != 0;
}
