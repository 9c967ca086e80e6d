#pragma once

// Swizzled block writers: one call stores one 256-byte block of GS memory from linear host data.
//
// The source is the block's top-left pixel in rows `pitch` bytes apart; each pixel goes to the place the
// format's column table gives it in the block. The writers use 16-byte SSE2 loads, unpacks and
// non-temporal stores; the caller issues a store fence after each band of blocks. The destination is the
// first byte of a block (16-byte aligned, since GS memory is 1 KB aligned).
//
// The aligned writers load with aligned loads: source and pitch must be multiples of 16. The Unaligned
// ones and those of PSMCT24, PSMT8H, PSMT4HL and PSMT4HH take any source. Every writer reads exactly its
// block's rows of the source, except WriteBlock_PSMCT24, which reads 28 bytes from the start of each
// 24-byte row: the 4 bytes after each row must be readable.

#include "Utilities/Types.h"

void WriteBlock_PSMCT32(u8* dst, const u8* src, s32 pitch);
void WriteBlockUnaligned_PSMCT32(u8* dst, const u8* src, s32 pitch);
void WriteBlock_PSMCT24(u8* dst, const u8* src, s32 pitch);
// Also PSMCT16S, PSMT16Z and PSMT16SZ: the four 16-bit layouts share the in-block arrangement.
void WriteBlock_PSMCT16(u8* dst, const u8* src, s32 pitch);
void WriteBlockUnaligned_PSMCT16(u8* dst, const u8* src, s32 pitch);
void WriteBlock_PSMT8(u8* dst, const u8* src, s32 pitch);
void WriteBlockUnaligned_PSMT8(u8* dst, const u8* src, s32 pitch);
// Two pixels a source byte, the left one in the low nibble.
void WriteBlock_PSMT4(u8* dst, const u8* src, s32 pitch);
void WriteBlockUnaligned_PSMT4(u8* dst, const u8* src, s32 pitch);
// Into the top bits of 32-bit words, keeping the rest: bits 24-31, 24-27, 28-31.
void WriteBlock_PSMT8H(u8* dst, const u8* src, s32 pitch);
void WriteBlock_PSMT4HL(u8* dst, const u8* src, s32 pitch);
void WriteBlock_PSMT4HH(u8* dst, const u8* src, s32 pitch);

// PSMCT32 with a write mask: each word becomes (old & ~mask) | (source & mask); 0xFFFFFFFF is the plain
// writer. The aligned form needs source and pitch multiples of 16.
void WriteBlockMasked_PSMCT32(u8* dst, const u8* src, s32 pitch, u32 mask);
void WriteBlockMaskedUnaligned_PSMCT32(u8* dst, const u8* src, s32 pitch, u32 mask);
