#pragma once

// The two tables through which the GIF parser reaches the GS register handlers.
//
// PACKED data is dispatched by the 4-bit register descriptor of the tag (the handler gets the whole
// quadword); A+D and REGLIST data by the GS register address (the handler gets the 64-bit value). Both
// GS plug-ins keep the same tables in the same layout; only the handlers behind them differ. Frame
// skipping points the drawing entries at a handler that does nothing and later puts the installed ones
// back, so a skipped frame costs no primitive work while textures and transfers stay live.

#include "Utilities/Types.h"

// A register handler takes a pointer to its data and returns nothing. fastcall: the pointer travels in
// ecx, which matters in the GIF loop that calls one per register.
using GsRegHandler = void(__fastcall*)(const u32* data);

extern GsRegHandler PackedRegHandlers[16];
extern GsRegHandler AdRegHandlers[256];

void __fastcall GsNullHandler(const u32* data);

// PACKED descriptor 14 (A+D): the register address in bits 64-71, the value in the low 64 bits. Addresses
// at or above Limit are skipped.
template <u32 Limit>
void __fastcall PackedAdHandler(const u32* data)
{
	const u32 address = data[2] & 0xff;
	if (address < Limit)
		AdRegHandlers[address](data);
}

// Points every entry of both tables at the null handler.
void ClearRegisterHandlers();

// Remembers the installed handlers of the entries frame skipping replaces, so that switching it off puts
// exactly those back. Called once the tables are installed.
void CommitRegisterHandlers();

// Frame skipping on: PACKED PRIM, RGBAQ, ST, UV, XYZF2, XYZ2, CLAMP_1/2, FOG, XYZF3, XYZ3 and the A+D
// entries 0x00-0x05, 0x0C, 0x0D, PRMODECONT and PRMODE do nothing. TEX0 (PACKED and A+D), PACKED A+D and
// every other A+D entry, A+D CLAMP included, stay live. Off: the committed handlers of those entries.
void SetFrameSkipHandlers(bool skip);
