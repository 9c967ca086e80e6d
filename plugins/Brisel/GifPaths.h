#pragma once

// The three GIF paths: GS packets split into tags and their data, every register write handed to the handler
// tables, image data to the open transfer. Each path's record in `gs` carries a packet from one call to the next.

#include "BriselState.h"

// Decodes one tag into the record; Q goes back to 1.0, and a PACKED tag with PRE writes its PRIM field.
void ParseGifTag(GifPathState& path, const u32* tag);
// Walks count quadwords of one path.
void GifTransferPath(GifPathIndex index, const u32* data, u32 count);
// Path 1 from VU1 data memory: a packet starts at the byte offset (modulo 16 KB) and ends with the memory.
void GifTransferVu1(const u32* vu1Memory, u32 address);
// GSgifSoftReset: mask bits 0, 1, 2 clear the records of paths 1, 2, 3; any image transfer ends.
void SoftResetGifPaths(u32 mask);

// Image data of the open transfer: to GS memory (32-bit words), or replaced in place by GS memory (quadwords).
// The transfers put their routines here.
extern void (*TransferHostLocal)(const u32* data, u32 words);
extern void (*TransferLocalHost)(u32* data, u32 quadwords);
