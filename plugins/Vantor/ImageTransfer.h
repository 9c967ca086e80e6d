#pragma once

// Image transfers between the host and GS memory and inside it, opened by TRXDIR.

#include "Utilities/Types.h"

// TRXDIR direction 0: the destination rectangle becomes the open host-to-local transfer.
void StartHostLocalTransfer();
// IMAGE and HWREG data of the open host-to-local transfer: words 32-bit words.
void TransferHostLocal(const void* data, s32 words);
// The byte address at which the open upload's rectangle ends, at most 4 MB.
extern s32 transferEndAddr;

// TRXDIR direction 1: the source rectangle becomes the open local-to-host transfer.
void StartLocalHostTransfer();
// GSreadFIFO/GSreadFIFO2: qwc quadwords of the open local-to-host rectangle.
void TransferLocalHost(void* out, s32 qwc);

// TRXDIR direction 2: the copy inside GS memory, done at once.
void CopyLocalLocal();
