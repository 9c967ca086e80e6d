// The host-to-local writers: one algorithm with per-format parameters. Rows up to the next band and the columns
// right of the last whole block go pixel by pixel; whole bands of 8 or 16 rows go block by block through the block
// stores. Every pixel and every block address is wrapped at 4 MB, so no rectangle, base or width from the game
// reaches outside GS memory (a block stays whole: blocks are 256-byte aligned).

#include <cstring>

#include "BriselHostLocal.h"
#include "BriselMemory.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPixels.h"

BlockStoreCounts blockStoreCounts;

namespace
{
// How the data of a format is read and how its blocks are stored.
enum class Data
{
	Word,   // 4 bytes a pixel
	Three,  // 3 bytes, low first
	Half,   // 2 bytes
	Byte,   // 1 byte
	Nibble, // half a byte, the low nibble first
};

enum class Blocks
{
	Store32,   // the 32-bit stores, the whole word
	Scratch32, // through the scratch block of 32-bit words, under a mask
	Store16,
	Store8,
	Store4,
};

struct Format
{
	u32 psm;
	Data data;
	Blocks blocks;
	s32 k;              // pixels of a step when the rows allow it
	s32 blockWidth;     // B
	s32 bandHeight;     // H
	u32 mask;           // bits of a scratch word the block store changes
	u32 shift;          // where a scratch format's pixel sits in its word
	PixelIndexFn index; // the layout's pixel index (in the layout's unit)
	u32 unitShift;      // bytes of the unit: log2 (PSMT4: the index counts nibbles, -1)
	WritePixelFn write;
};

// Pixels a piece of count words holds.
inline s32 PixelsIn(Data data, s32 count)
{
	switch (data)
	{
		case Data::Word: return count;
		case Data::Three: return 8 * count / 6;
		case Data::Half: return 2 * count;
		case Data::Byte: return 4 * count;
		default: return 8 * count;
	}
}

// Pixel p of the data.
inline u32 DataPixel(Data data, const u8* d, s32 p)
{
	switch (data)
	{
		case Data::Word:
		{
			u32 v;
			std::memcpy(&v, d + 4 * p, 4);
			return v;
		}
		case Data::Three: return d[3 * p] | d[3 * p + 1] << 8 | d[3 * p + 2] << 16;
		case Data::Half:
		{
			u16 v;
			std::memcpy(&v, d + 2 * p, 2);
			return v;
		}
		case Data::Byte: return d[p];
		default: return (p & 1) ? d[p >> 1] >> 4 : d[p >> 1] & 0xF;
	}
}

// Byte offset of pixel p in the data (p even for nibbles).
inline s32 DataOffset(Data data, s32 p)
{
	switch (data)
	{
		case Data::Word: return 4 * p;
		case Data::Three: return 3 * p;
		case Data::Half: return 2 * p;
		case Data::Byte: return p;
		default: return p >> 1;
	}
}

alignas(16) u32 scratchBlock[64];

// The aligned stores take a source and a pitch that are multiples of 16; they are counted for the tests.
inline bool Aligned(const u8* src, s32 pitch)
{
	const bool aligned = Brisel::StoreBlockAligned(src, pitch);
	++(aligned ? blockStoreCounts.aligned : blockStoreCounts.unaligned);
	return aligned;
}

inline u32 FloorTo(s32 v, s32 m)
{
	return static_cast<u32>(v - v % m);
}

struct Writer
{
	const Format& f;
	const u8* data;
	s32 p = 0; // the next data pixel
	s32 n;     // pixels still to write
	s32 x, y;
	const s32 dsax, ex, ey, w;
	const u32 bp, bw;

	void Pixel(s32 px, s32 py, u32 value) { f.write(GsLocalMemory, px & 2047, py & 2047, value, bp, bw); }

	// Rows pixel by pixel from (x, y) until y reaches `until`, in steps of k where the row allows, else of one
	// pixel. False when the data ran out first.
	bool Rows(s32 until)
	{
		while (y < until)
		{
			const s32 step = (w % f.k == 0 && (ex - x) % f.k == 0) ? f.k : 1;
			while (x < ex)
			{
				if (n < step)
					return false;
				for (s32 i = 0; i < step; ++i)
					Pixel(x + i, y, DataPixel(f.data, data, p + i));
				p += step;
				x += step;
				n -= step;
			}
			x = dsax;
			++y;
		}
		return true;
	}

	u8* BlockAt(s32 bx, s32 by) const
	{
		const u32 index = static_cast<u32>(f.index(bx, by, bp, bw));
		const u32 byte = f.unitShift == 0xFFFFFFFF ? index >> 1 : index << f.unitShift;
		return GsLocalMemory + (byte & GsMemoryMask & ~255u);
	}

	// One band of H rows from (dsax, y), whole blocks through the stores, the columns past them pixel by pixel.
	void Band()
	{
		const s32 pitch = DataOffset(f.data, w);
		const s32 lastBlock = static_cast<s32>(FloorTo(ex, f.blockWidth));
		const u8* band = data + DataOffset(f.data, p);
		for (s32 bx = dsax; bx < lastBlock; bx += f.blockWidth)
		{
			u8* dst = BlockAt(bx, y);
			const u8* src = band + DataOffset(f.data, bx - dsax);
			switch (f.blocks)
			{
				case Blocks::Store32:
					if (Aligned(src, pitch))
						Brisel::StoreBlock32(dst, src, pitch, 0xFFFFFFFF);
					else
						Brisel::StoreBlock32U(dst, src, pitch, 0xFFFFFFFF);
					break;
				case Blocks::Scratch32:
					for (s32 r = 0; r < 8; ++r)
						for (s32 c = 0; c < 8; ++c)
							scratchBlock[8 * r + c] = DataPixel(f.data, data, p + r * w + (bx - dsax) + c) << f.shift;
					Brisel::StoreBlock32(dst, reinterpret_cast<const u8*>(scratchBlock), 32, f.mask);
					++blockStoreCounts.aligned;
					break;
				case Blocks::Store16:
					if (Aligned(src, pitch))
						Brisel::StoreBlock16(dst, src, pitch);
					else
						Brisel::StoreBlock16U(dst, src, pitch);
					break;
				case Blocks::Store8:
					if (Aligned(src, pitch))
						Brisel::StoreBlock8(dst, src, pitch);
					else
						Brisel::StoreBlock8U(dst, src, pitch);
					break;
				case Blocks::Store4:
					if (Aligned(src, pitch))
						Brisel::StoreBlock4(dst, src, pitch);
					else
						Brisel::StoreBlock4U(dst, src, pitch);
					break;
			}
		}
		for (s32 r = 0; r < f.bandHeight; ++r)
			for (s32 c = lastBlock; c < ex; ++c)
				Pixel(c, y + r, DataPixel(f.data, data, p + r * w + (c - dsax)));
		p += w * f.bandHeight;
		n -= w * f.bandHeight;
		y += f.bandHeight;
	}
};

template <const Format& F>
s32 WriteHostLocal(const u32* words, s32 count)
{
	const s32 dsax = static_cast<s32>(gs.trxpos[2]);
	Writer wr{F,
			  reinterpret_cast<const u8*>(words),
			  0,
			  PixelsIn(F.data, count),
			  gs.imageX,
			  gs.imageY,
			  dsax,
			  gs.imageEndX,
			  gs.imageEndY,
			  gs.imageEndX - dsax,
			  gs.dstbuf.bp,
			  gs.dstbuf.bw};
	const s32 total = gs.imageW * gs.imageH;
	// The whole rectangle's size, not what is left of it: data past it is dropped.
	if (wr.n >= total)
		wr.n = total;
	const s32 B = F.blockWidth, H = F.bandHeight;
	bool bands = dsax % B == 0 && wr.x == dsax && static_cast<s32>(FloorTo(wr.ey, H)) > (wr.y + H - 1) / H * H &&
				 static_cast<s32>(FloorTo(wr.ex, B)) > dsax;
	if (wr.w % F.k != 0)
	{
		bands = false;
		const s32 left = (wr.ey - wr.y) * wr.w - (wr.x - dsax);
		if (left - F.k <= wr.n && wr.n <= left + F.k)
			gs.imageTransfer = ImageTransfer_None;
	}

	bool more = true;
	if (!(bands && wr.y % H == 0))
		more = wr.Rows(bands ? (wr.y + H - 1) / H * H : wr.ey);
	if (more && wr.n != 0 && wr.y != wr.ey)
	{
		if (bands)
		{
			const s32 bandEnd = static_cast<s32>(FloorTo(wr.ey, H));
			while (wr.y < bandEnd && wr.n >= wr.w * H)
				wr.Band();
		}
		if (wr.n != 0)
		{
			wr.x = dsax;
			if (wr.Rows(wr.ey))
				gs.imageTransfer = ImageTransfer_None;
		}
	}

	if (wr.y < wr.ey)
	{
		gs.imageY = wr.y;
		gs.imageX = wr.x;
	}
	else
		gs.imageTransfer = ImageTransfer_None;
	switch (F.data)
	{
		case Data::Word: return 4 * wr.n;
		case Data::Three: return ((8 * count) % 6 + 6 * wr.n) / 2;
		case Data::Half: return 2 * wr.n;
		case Data::Byte: return wr.n;
		default: return wr.n / 2;
	}
}

constexpr u32 Nibbles = 0xFFFFFFFF;
constexpr Format CT32{PSMCT32, Data::Word, Blocks::Store32, 2, 8, 8, 0, 0, &PixelIndex_PSMCT32, 2, &WritePixel_PSMCT32};
constexpr Format Z32{PSMT32Z, Data::Word, Blocks::Store32, 2, 8, 8, 0, 0, &PixelIndex_PSMT32Z, 2, &WritePixel_PSMT32Z};
constexpr Format CT24{PSMCT24, Data::Three,        Blocks::Scratch32, 8, 8, 8, 0x00FFFFFF, 0, &PixelIndex_PSMCT32,
					  2,       &WritePixel_PSMCT24};
constexpr Format Z24{PSMT24Z, Data::Three,        Blocks::Scratch32, 8, 8, 8, 0x00FFFFFF, 0, &PixelIndex_PSMT32Z,
					 2,       &WritePixel_PSMT24Z};
constexpr Format CT16{PSMCT16, Data::Half,         Blocks::Store16, 4, 16, 8, 0, 0, &PixelIndex_PSMCT16,
					  1,       &WritePixel_PSMCT16};
constexpr Format CT16S{PSMCT16S, Data::Half,          Blocks::Store16, 4, 16, 8, 0, 0, &PixelIndex_PSMCT16S,
					   1,        &WritePixel_PSMCT16S};
constexpr Format Z16{PSMT16Z, Data::Half, Blocks::Store16, 4, 16, 8, 0, 0, &PixelIndex_PSMT16Z, 1, &WritePixel_PSMT16Z};
constexpr Format Z16S{PSMT16SZ, Data::Half,          Blocks::Store16, 4, 16, 8, 0, 0, &PixelIndex_PSMT16SZ,
					  1,        &WritePixel_PSMT16SZ};
constexpr Format T8{PSMT8, Data::Byte, Blocks::Store8, 4, 16, 16, 0, 0, &PixelIndex_PSMT8, 0, &WritePixel_PSMT8};
constexpr Format T4{PSMT4,   Data::Nibble,     Blocks::Store4, 8, 32, 16, 0, 0, &PixelIndex_PSMT4,
					Nibbles, &WritePixel_PSMT4};
constexpr Format T8H{PSMT8H, Data::Byte,        Blocks::Scratch32, 4, 8, 8, 0xFF000000, 24, &PixelIndex_PSMCT32,
					 2,      &WritePixel_PSMT8H};
constexpr Format T4HL{PSMT4HL, Data::Nibble,       Blocks::Scratch32, 8, 8, 8, 0x0F000000, 24, &PixelIndex_PSMCT32,
					  2,       &WritePixel_PSMT4HL};
constexpr Format T4HH{PSMT4HH, Data::Nibble,       Blocks::Scratch32, 8, 8, 8, 0xF0000000, 28, &PixelIndex_PSMCT32,
					  2,       &WritePixel_PSMT4HH};
} // namespace

Brisel::WriteHostLocalFn HostLocalWriterFor(u32 psm)
{
	switch (psm)
	{
		case PSMCT32: return &WriteHostLocal<CT32>;
		case PSMCT24: return &WriteHostLocal<CT24>;
		case PSMCT16: return &WriteHostLocal<CT16>;
		case PSMCT16S: return &WriteHostLocal<CT16S>;
		case PSMT8: return &WriteHostLocal<T8>;
		case PSMT4: return &WriteHostLocal<T4>;
		case PSMT8H: return &WriteHostLocal<T8H>;
		case PSMT4HL: return &WriteHostLocal<T4HL>;
		case PSMT4HH: return &WriteHostLocal<T4HH>;
		case PSMT32Z: return &WriteHostLocal<Z32>;
		case PSMT24Z: return &WriteHostLocal<Z24>;
		case PSMT16Z: return &WriteHostLocal<Z16>;
		case PSMT16SZ: return &WriteHostLocal<Z16S>;
		default: return nullptr;
	}
}
