#pragma once

// The GIF transfer loop, shared by both GS plug-ins.
//
// The loop walks a run of quadwords on one path state: a quadword is a tag when the state's nloop is 0,
// otherwise data of the current tag, dispatched by the tag's mode (PACKED through PackedRegHandlers by
// register descriptor, REGLIST through AdRegHandlers by the descriptor used as the register address,
// IMAGE to the plug-in). Every part of a packet may be cut at any quadword boundary: the state says where
// the next call goes on.
//
// What differs between the plug-ins comes from the Rules class:
//   static constexpr u32 AdAddressLimit       A+D addresses at or above it are skipped
//   static void OnTagLoops()                  a tag with NLOOP > 0 was decoded (Q goes back to 1.0)
//   static void OnImage(const u32*, u32 qwc)  qwc quadwords of IMAGE data

#include "GifPathState.h"
#include "GsRegisterTables.h"

template <class Rules>
struct GifParser
{
	// Walks count quadwords from data. With stopAtEop the walk ends after the step that finishes a tag
	// carrying EOP (path 1); the result is then true. data and count are left at what was not consumed.
	static bool Run(GifPathState& path, const u32*& data, u32& count, bool stopAtEop)
	{
		while (count > 0)
		{
			if (path.nloop == 0)
			{
				ParseGifTag(path, data);
				const u32 w1 = data[1];
				data += 4;
				--count;
				if (path.nloop != 0)
				{
					Rules::OnTagLoops();
					// PRE: the tag's PRIM field is written first, for PACKED tags only.
					if ((w1 & 0x4000) && (w1 & 0x0C000000) == 0)
					{
						const u32 prim[2] = {(w1 >> 15) & 0x7ff, 0};
						AdRegHandlers[0x00](prim);
					}
				}
			}
			else if (path.mode == GifMode_Packed)
				Packed(path, data, count);
			else if (path.mode == GifMode_Reglist)
				Reglist(path, data, count);
			else
			{
				const u32 n = path.nloop < count ? path.nloop : count;
				Rules::OnImage(data, n);
				path.nloop -= n;
				data += 4 * n;
				count -= n;
			}
			if (stopAtEop && path.eop && path.nloop == 0)
				return true;
		}
		return false;
	}

private:
	static void Packed(GifPathState& path, const u32*& data, u32& count)
	{
		if (path.adOnly && count >= path.nloop)
		{
			// The whole A+D list is here: no descriptor walk needed.
			for (u32 i = path.nloop; i > 0; --i, data += 4)
			{
				const u32 address = data[2] & 0xff;
				if (address < Rules::AdAddressLimit)
					AdRegHandlers[address](data);
			}
			count -= path.nloop;
			path.nloop = 0;
			return;
		}
		do
		{
			PackedRegHandlers[(path.regs >> path.regShift) & 0xF](data);
			data += 4;
			--count;
			path.regShift += 4;
			if (path.regShift == path.nregShift)
			{
				path.regShift = 0;
				if (--path.nloop == 0)
					return;
			}
		} while (count > 0);
	}

	static void Reglist(GifPathState& path, const u32*& data, u32& count)
	{
		u32 words = count * 2;
		do
		{
			AdRegHandlers[(path.regs >> path.regShift) & 0xF](data);
			data += 2;
			--words;
			path.regShift += 4;
			if (path.regShift == path.nregShift)
			{
				path.regShift = 0;
				if (--path.nloop == 0)
					break;
			}
		} while (words > 0);
		// An odd NLOOP x NREG leaves the upper half of the last quadword as padding.
		if (words & 1)
		{
			data += 2;
			--words;
		}
		count = words / 2;
	}
};
