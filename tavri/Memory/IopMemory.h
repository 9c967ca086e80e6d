#pragma once

// IOP memory as the IOP's engines, its DMA and the patch code reach it: 2 MB of RAM (seen four times
// in the first 8 MB), the hardware register pages, the ROMs it shares with the EE and the SIF
// registers, translated in 64 KB pages. Every routine masks the address with 0x1fffffff first.
// Unmapped addresses read 0 and writes to them vanish. RAM writes invalidate recompiled IOP code.

#include "Utilities/Types.h"

// The committed IOP memory block; IOP RAM is its first 2 MB (null while not committed).
extern u8* iopMemory;

u8 __fastcall iopRead8(u32 address);
u16 __fastcall iopRead16(u32 address);
// Also the IOP interpreter's instruction fetch.
u32 __fastcall iopRead32(u32 address);
void __fastcall iopWrite8(u32 address, u8 value);
void __fastcall iopWrite16(u32 address, u16 value);
void __fastcall iopWrite32(u32 address, u32 value);

// Host pointer of an IOP address through the read page table, or null for a page that is not plain
// memory.
u8* iopGetReadPointer(u32 address);
