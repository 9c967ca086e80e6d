#pragma once

// Builds GS packets as the GIF delivers them: 128-bit tags and data, four little-endian words a quadword.

#include <vector>

#include "Utilities/Types.h"

enum GifStreamFlag : u32
{
	GifFlg_Packed = 0,
	GifFlg_Reglist = 1,
	GifFlg_Image = 2,
};

class GifStream
{
public:
	// A tag: NLOOP, EOP, FLG, NREG (0 means 16), REGS (register descriptors, first in the low bits),
	// and PRE with its PRIM value.
	GifStream& Tag(u32 nloop, bool eop, u32 flg, u32 nreg, u64 regs, bool pre = false, u32 prim = 0)
	{
		return Qword(static_cast<u64>(nloop & 0x7fff) | static_cast<u64>(eop) << 15 | static_cast<u64>(pre) << 46 |
						 static_cast<u64>(prim & 0x7ff) << 47 | static_cast<u64>(flg & 3) << 58 |
						 static_cast<u64>(nreg & 15) << 60,
					 regs);
	}
	// An A+D list tag (NREG 1, REGS 0xE) for n registers.
	GifStream& AdTag(u32 n, bool eop = false) { return Tag(n, eop, GifFlg_Packed, 1, 0xE); }
	// One A+D quadword: the value in the low 64 bits, the register address in bits 64-71.
	GifStream& Ad(u32 address, u64 value) { return Qword(value, address); }
	GifStream& Qword(u64 lo, u64 hi)
	{
		words.push_back(static_cast<u32>(lo));
		words.push_back(static_cast<u32>(lo >> 32));
		words.push_back(static_cast<u32>(hi));
		words.push_back(static_cast<u32>(hi >> 32));
		return *this;
	}
	GifStream& Append(const GifStream& other)
	{
		words.insert(words.end(), other.words.begin(), other.words.end());
		return *this;
	}

	const u32* Data() const { return words.data(); }
	u32 Qwc() const { return static_cast<u32>(words.size() / 4); }

	std::vector<u32> words;
};
