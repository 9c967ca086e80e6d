#pragma once

// Host-to-local transfers: the images a game sends into GS memory. TRXDIR direction 0 opens the rectangle; its
// pixels come as IMAGE data and HWREG writes, in pieces cut anywhere, and the destination format's writer stores
// the whole pixels each piece holds. Bytes a writer leaves are carried in front of the next piece.

#include <vector>

#include "BriselMemory.h"
#include "BriselState.h"
#include "GsTransferredRanges.h"

// The writer of a format (the writeHostLocal of its record): stores the whole pixels of count 32-bit words from
// the transfer's position on, moves the position, ends the transfer with the rectangle, and returns how many
// bytes at the end of the data it did not use. Null for a code without a format.
Brisel::WriteHostLocalFn HostLocalWriterFor(u32 psm);

// How many whole blocks the writers stored through the aligned and the unaligned block stores.
struct BlockStoreCounts
{
	u32 aligned = 0, unaligned = 0;
};
extern BlockStoreCounts blockStoreCounts;

// The GS-memory ranges host-to-local transfers wrote since the draw last looked at them.
extern TransferredRangeList transferredRanges;
void AddTransferredRange(s32 start, s32 end);

// The end of the open rectangle in GS memory, at most 4 MB.
extern s32 transferEnd;
// The bytes waiting for the next piece.
const std::vector<u8>& CarriedBytes();

// TRXDIR direction 0, and a piece of count 32-bit words of the open transfer.
void StartHostLocalTransfer();
void TransferHostLocalWords(const u32* data, u32 count);
