#include "GifTransfer.h"

#include <cstring>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "GifParser.h"
#include "GsPluginCommon.h"
#include "GsState.h"

s32 ThreadMode = 0;

namespace
{
struct VantorGifRules
{
	// The GS has no registers at 100 and above.
	static constexpr u32 AdAddressLimit = 100;

	static void OnTagLoops() { gs.q = 1.0f; }

	static void OnImage(const u32* data, u32 qwc)
	{
		if (gs.imageTransfer == GsTransfer_HostLocal)
			TransferHostLocal(data, static_cast<s32>(qwc * 4));
	}
};

using VantorGif = GifParser<VantorGifRules>;

constexpr u32 Vu1MemoryBytes = 0x4000;
constexpr u32 Vu1MemoryQwords = Vu1MemoryBytes / 16;

// No path records a tag in it.
u32 LastTag = 0;

void RunPath(GifPathState& path, const u32* data, u32 count)
{
	VantorGif::Run(path, data, count, false);
}
} // namespace

// Path 1 is VU1's XGKICK: its packet lies in the 16 KB of VU1 data memory and only EOP ends it. A packet
// that runs past the end of that memory continues at its start, as the hardware's address wraps, whether
// the end falls inside a tag's data or between two tags; one wrap is the whole memory, so a packet that
// still has not ended after it has no EOP at all and its tag is abandoned, as when the host runs the GS on
// a thread of its own (it then hands over whole packets).
void GifTransferPath1(const u32* data, u32 count)
{
	GifPathState& path = gs.path[GifPath_1];
	bool wrapped = false;
	for (;;)
	{
		if (VantorGif::Run(path, data, count, true))
			return;
		if (ThreadMode != 0 || wrapped)
		{
			path.nloop = 0;
			return;
		}
		data -= Vu1MemoryBytes / 4;
		count = Vu1MemoryQwords;
		wrapped = true;
	}
}

void GifTransferPath2(const u32* data, u32 count)
{
	RunPath(gs.path[GifPath_2], data, count);
}

void GifTransferPath3(const u32* data, u32 count)
{
	RunPath(gs.path[GifPath_3], data, count);
}

void GifTransferPacket(const u32* data, u32 count)
{
	RunPath(gs.path[GifPath_Packet], data, count);
}

void ResetGifPaths(u32 mask)
{
	for (int i = 0; i < 3; ++i)
		if (mask & (1u << i))
			std::memset(&gs.path[i], 0, sizeof(GifPathState));
	gs.imageTransfer = GsTransfer_None;
	gs.q = 1.0f;
}

// The address is a byte offset into VU1 data memory. XGKICK addresses that memory in quadwords and
// wraps at its 16 KB, so the offset is taken the same way.
void TV_CALLBACK GSgifTransfer1(const uint32_t* vu1Memory, uint32_t address)
{
	address &= (Vu1MemoryBytes - 1) & ~15u;
	GifTransferPath1(vu1Memory + address / 4, (Vu1MemoryBytes - address) / 16);
}

void TV_CALLBACK GSgifTransfer2(const uint32_t* data, uint32_t qwc)
{
	GifTransferPath2(data, qwc);
}

void TV_CALLBACK GSgifTransfer3(const uint32_t* data, uint32_t qwc)
{
	GifTransferPath3(data, qwc);
}

void TV_CALLBACK GSgifTransfer(const uint32_t* data, uint32_t qwc)
{
	GifTransferPacket(data, qwc);
}

void TV_CALLBACK GSgifSoftReset(uint32_t mask)
{
	ResetGifPaths(mask);
}

int32_t TV_CALLBACK GSgetLastTag(uint32_t* tag)
{
	return TakeLastTag(LastTag, tag);
}
