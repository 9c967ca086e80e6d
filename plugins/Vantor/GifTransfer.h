#pragma once

// Vantor's GIF paths: the transfer loops over the four path states of `gs`.

#include "ImageTransfer.h"
#include "Utilities/Types.h"

void GifTransferPath1(const u32* data, u32 count);
void GifTransferPath2(const u32* data, u32 count);
void GifTransferPath3(const u32* data, u32 count);
void GifTransferPacket(const u32* data, u32 count);

// GSgifSoftReset: mask bits 0x1, 0x2, 0x4 start paths 1, 2, 3 again at a tag; the packet state is kept.
void ResetGifPaths(u32 mask);

// The GSopen thread-mode argument: nonzero means the host runs the GS on a thread of its own and handles
// SIGNAL, FINISH and LABEL itself, and a path-1 packet is never continued from the start of VU1 memory.
extern s32 ThreadMode;
