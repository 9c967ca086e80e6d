#pragma once

// One pixel of GS memory, read or written in a storage format.
//
// Each of the 13 formats has four operations: a read and a write taking the memory start and the buffer's
// block pointer, and a read and a write taking the buffer's base (GsLocalMemory + 256 x bp). They add to
// the pixel index of the format's layout what is particular to the format: the width of the stored value,
// and for the 24-bit formats and those living in the top byte of a word, which bits are the pixel's.
// Coordinates come in modulo 2048. Every byte address is wrapped at 4 MB, so no buffer width, row or base
// reaches outside the memory; base pointers must therefore point into GsLocalMemory.

#include "GsMemoryLayout.h"

#define GS_DECLARE_PIXEL_OPS(name)                                                                                     \
	u32 ReadPixel_##name(const u8* mem, s32 x, s32 y, u32 bp, u32 bw);                                                 \
	void WritePixel_##name(u8* mem, s32 x, s32 y, u32 value, u32 bp, u32 bw);                                          \
	u32 ReadPixelRel_##name(const u8* base, s32 x, s32 y, u32 bw);                                                     \
	void WritePixelRel_##name(u8* base, s32 x, s32 y, u32 value, u32 bw);
GS_DECLARE_PIXEL_OPS(PSMCT32)
GS_DECLARE_PIXEL_OPS(PSMCT24)
GS_DECLARE_PIXEL_OPS(PSMCT16)
GS_DECLARE_PIXEL_OPS(PSMCT16S)
GS_DECLARE_PIXEL_OPS(PSMT8)
GS_DECLARE_PIXEL_OPS(PSMT4)
GS_DECLARE_PIXEL_OPS(PSMT8H)
GS_DECLARE_PIXEL_OPS(PSMT4HL)
GS_DECLARE_PIXEL_OPS(PSMT4HH)
GS_DECLARE_PIXEL_OPS(PSMT32Z)
GS_DECLARE_PIXEL_OPS(PSMT24Z)
GS_DECLARE_PIXEL_OPS(PSMT16Z)
GS_DECLARE_PIXEL_OPS(PSMT16SZ)
#undef GS_DECLARE_PIXEL_OPS

// Where a local-to-host read stands in its rectangle: the source buffer, the left column every row returns
// to, and the next pixel (x, y) before the exclusive ends; for 24-bit sources also how many bytes of the
// pixel at (x, y) an earlier read already gave (0-2).
struct GsReadback
{
	u32 psm, bw, ssax;
	u32 x, y, endX, endY;
	u32 pixelBytesRead;
};

// Fill out with qwc quadwords of pixels (4, 2 or 1 bytes each) of the rectangle, going on at (x, y) and
// leaving the position at the first pixel not read: inside a row where the data ran out, at SSAX of the
// next row when a row ended with it, at endY when the rectangle is complete (output past it untouched).
void ReadRun32(u8* out, s32 qwc, const u8* base, GsReadback& run);
void ReadRun16(u8* out, s32 qwc, const u8* base, GsReadback& run);
void ReadRun8(u8* out, s32 qwc, const u8* base, GsReadback& run);
// The 24-bit run: 3 bytes a pixel as one stream, however it is cut into reads. A read that ends inside a
// pixel gives its first bytes and leaves the position at that pixel with pixelBytesRead set; the next read
// begins with the pixel's remaining bytes. All 16 x qwc bytes are filled unless the rectangle ends first.
void ReadRun24(u8* out, s32 qwc, const u8* base, GsReadback& run);

// A local-to-host read of qwc quadwords by the source's read class (PSM & 7): 0 four bytes a pixel, 1
// three, 2 two, 3 one (PSMT8, and PSMT8H through its top byte); the 4-bit formats, and codes without a layout,
// are not read: the output and the position stay as they are.
void ReadLocalHost(u8* out, s32 qwc, const u8* base, GsReadback& run);
