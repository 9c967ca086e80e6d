#include "GifPaths.h"

#include <cstring>

#include "BriselPlugin.h"
#include "GsRegisterTables.h"

namespace
{
constexpr u32 Vu1MemoryBytes = 0x4000;

// The two path-1 complaints, each at most once per 5 s.
RateLimit tooMuchData(5000);
RateLimit invalidUnpack(5000);

u32 Nreg(const u32* tag)
{
	return tag[1] >> 28;
}
u32 Nloop(const u32* tag)
{
	return tag[0] & 0x7fff;
}

// VU1 cannot hand the GIF more than it holds: a tag whose data run past the quadwords left, or that names the
// reserved descriptor 0xb, ends the transfer.
bool Path1TagFits(const GifPathState& path, const u32* tag, u32 count)
{
	const u32 flg = (tag[1] >> 26) & 3;
	const u32 nreg = Nreg(tag) ? Nreg(tag) : 16;
	const u64 needed = static_cast<u64>(nreg) * Nloop(tag);
	const u64 room = flg == 1 ? 2ull * count : count;
	if (needed > room)
	{
		if (tooMuchData.Allow())
			LogMessage("VU1 too much data, ignore if gfx are fine\n");
		return false;
	}
	if (flg == 0)
	{
		for (u32 i = 0; i < nreg; ++i)
			if (((path.regs >> (4 * i)) & 0xf) == 0xb)
			{
				if (invalidUnpack.Allow())
					LogMessage("Invalid unpack type\n");
				return false;
			}
	}
	return true;
}
} // namespace

void ParseGifTag(GifPathState& path, const u32* tag)
{
	path.nloop = Nloop(tag);
	path.eop = (tag[0] >> 15) & 1;
	path.nregBits = Nreg(tag) ? Nreg(tag) * 4 : 64;
	gs.q = 1.0f;
	const u32 flg = (tag[1] >> 26) & 3;
	path.mode = flg + 1;
	if (flg <= 1)
	{
		path.regs = tag[2] | static_cast<u64>(tag[3]) << 32;
		path.regIndex = 0;
		// PRE: the tag's PRIM field is written before its data, for PACKED tags only.
		if (flg == 0 && (tag[1] & 0x4000))
		{
			const u32 prim[2] = {(tag[1] >> 15) & 0x7ff, 0};
			AdRegHandlers[0x00](prim);
		}
	}
}

void GifTransferPath(GifPathIndex index, const u32* data, u32 count)
{
	GifPathState& path = gs.path[index];
	while (count > 0)
	{
		if (path.nloop == 0)
		{
			const u32* tag = data;
			ParseGifTag(path, tag);
			data += 4;
			--count;
			if (index == GifPath_3 && path.eop && (gameOptions & GameOption_Path3Hack))
				lastTag = 1;
			if (index == GifPath_1 && !Path1TagFits(path, tag, count))
			{
				path.nloop = 0;
				return;
			}
			if (path.nloop == 0)
			{
				if (index != GifPath_1)
					continue;
				if (!(gameOptions & GameOption_FfxHack) || path.eop)
					return;
				continue;
			}
			if (count == 0)
				return;
		}
		switch (path.mode)
		{
			case BriselGif_Packed:
				do
				{
					PackedRegHandlers[(path.regs >> path.regIndex) & 0xf](data);
					data += 4;
					--count;
					path.regIndex += 4;
					if (path.regIndex == path.nregBits)
					{
						path.regIndex = 0;
						if (--path.nloop == 0)
							break;
					}
				} while (count > 0);
				break;
			case BriselGif_Reglist:
			{
				u32 values = 2 * count;
				do
				{
					AdRegHandlers[(path.regs >> path.regIndex) & 0xf](data);
					data += 2;
					--values;
					path.regIndex += 4;
					if (path.regIndex == path.nregBits)
					{
						path.regIndex = 0;
						if (--path.nloop == 0)
							break;
					}
				} while (values > 0);
				// An odd number of values ends inside a quadword: its other half is padding.
				if (values & 1)
				{
					data += 2;
					--values;
				}
				count = values / 2;
				break;
			}
			case BriselGif_Image:
			case BriselGif_Image2:
			{
				const u32 n = count < path.nloop ? count : path.nloop;
				if (gs.imageTransfer == ImageTransfer_HostLocal)
					TransferHostLocal(data, 4 * n);
				else if (gs.imageTransfer == ImageTransfer_LocalHost)
					TransferLocalHost(const_cast<u32*>(data), n);
				path.nloop -= n;
				data += 4 * n;
				count -= n;
				break;
			}
			default:
				// No tag since the open or the load: what is left of an older packet is dropped.
				path.nloop = 0;
				break;
		}
		if (index == GifPath_1 && path.eop)
			return;
	}
}

void GifTransferVu1(const u32* vu1Memory, u32 address)
{
	GifPathState& path = gs.path[GifPath_1];
	// A path-1 packet never continues from one kick to the next.
	path.nloop = 0;
	path.eop = 0;
	address &= Vu1MemoryBytes - 1;
	GifTransferPath(GifPath_1, vu1Memory + address / 4, (Vu1MemoryBytes - address) / 16);
	if (path.eop == 0 && path.nloop > 0)
	{
		path.nloop = 0;
		LogMessage("Transfer1 - 2\n");
	}
}

void SoftResetGifPaths(u32 mask)
{
	for (int i = 0; i < 3; ++i)
		if (mask & (1u << i))
			std::memset(&gs.path[i], 0, sizeof(GifPathState));
	gs.q = 1.0f;
	gs.imageTransfer = ImageTransfer_None;
	gs.primStartIndex = -1;
}
