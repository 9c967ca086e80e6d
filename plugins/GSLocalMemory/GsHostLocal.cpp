#include "GsHostLocal.h"

#include <emmintrin.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GsBlockWriters.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"

namespace
{
void DefaultLogError(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	std::vfprintf(stdout, fmt, args);
	va_end(args);
	std::fputc('\n', stdout);
}

std::vector<u8> LeftoverBytes;
std::vector<u8> JoinBuffer;

// Source classes by the low three bits of the PSM code.
enum SourceClass : u32
{
	Source32 = 0,
	Source24 = 1,
	Source16 = 2,
	Source8 = 3,
	Source4 = 4,
};

inline u32 ReadSource(const u8* p, u32 cls)
{
	switch (cls)
	{
		case Source32:
		{
			u32 v;
			std::memcpy(&v, p, 4);
			return v;
		}
		case Source24: return p[0] | p[1] << 8 | p[2] << 16;
		case Source16: return p[0] | p[1] << 8;
		default: return p[0];
	}
}

// One format's routine; the parameters are those of its row in the transfer parameter table.
template <u32 Psm, u32 UnitWidth, u32 AddrBits, u32 BlockW, u32 BlockH, u32 SrcBits, WritePixelRelFn Write,
		  PixelIndexRelFn Index>
struct HostLocalRoutine
{
	static constexpr u32 Class = Psm & 7;
	static constexpr u32 Nibbles = SrcBits / 4;

	// Bytes of n pixels of the source.
	static constexpr u32 SourceBytes(u32 n) { return n * SrcBits / 8; }

	struct Cursor
	{
		HostLocalUpload& u;
		const u8* data;
		const u8* end;
		u8* base;
		s32 pixelsLeft;
		u32 x, y;
		// 4-bit sources: 1 when the next pixel is the high nibble of *data. A row of odd width ends inside a
		// byte, and the next row goes on with that byte's other nibble: the stream has no row padding.
		u32 nibble;
	};

	// Writes n pixels at (x, y) onwards from the data.
	static void WritePixels(Cursor& c, u32 x, u32 y, u32 n)
	{
		const s32 row = static_cast<s32>(y & 2047);
		if constexpr (Class == Source4)
			for (u32 i = 0; i < n; ++i)
			{
				const u32 value = c.nibble ? *c.data >> 4 : *c.data & 0x0F;
				Write(c.base, static_cast<s32>((x + i) & 2047), row, value, c.u.dbw);
				c.data += c.nibble;
				c.nibble ^= 1;
			}
		else
			for (u32 i = 0; i < n; ++i, c.data += SrcBits / 8)
				Write(c.base, static_cast<s32>((x + i) & 2047), row, ReadSource(c.data, Class), c.u.dbw);
		c.u.pixelWrites += n;
	}

	// A step never takes more pixels than the piece holds, nor a byte past its end.
	static bool HoldsStep(const Cursor& c, u32 step)
	{
		if (c.pixelsLeft < static_cast<s32>(step))
			return false;
		if constexpr (Class == Source4)
			return c.data + (c.nibble + step + 1) / 2 <= c.end;
		else
			return c.data + SourceBytes(step) <= c.end;
	}

	// The row walk up to rowLimit; false when it stopped for want of data.
	static bool WalkRows(Cursor& c, u32 rowLimit, u32 step)
	{
		while (c.y < rowLimit)
		{
			for (; c.x < c.u.endX; c.x += step, c.pixelsLeft -= static_cast<s32>(step))
			{
				if (!HoldsStep(c, step))
					return false;
				WritePixels(c, c.x, c.y, step);
			}
			c.x = c.u.dsax;
			++c.y;
		}
		return true;
	}

	// The step of a walk over rows of the given width that starts `first` pixels before a row's end: the
	// unit when both are whole units; else a byte (two pixels) for 4-bit sources where both are even, and
	// one pixel otherwise, so that no step runs past the end of a row.
	static u32 StepFor(u32 width, u32 first)
	{
		if (width % UnitWidth == 0 && first % UnitWidth == 0)
			return UnitWidth;
		if (Class == Source4 && width % 2 == 0 && first % 2 == 0)
			return 2;
		return 1;
	}

	static s32 Run(HostLocalUpload& u, const u8* data, s32 bytes)
	{
		Cursor c{u, data, data + bytes, GsLocalMemory + ((u.dbp * GsBlockSize) & GsMemoryMask), 0, u.x, u.y, 0};
		const u32 pixels = (2 * static_cast<u32>(bytes)) / Nibbles;
		const u32 remNibbles = (2 * static_cast<u32>(bytes)) % Nibbles;
		const u32 area = u.width * u.height;
		c.pixelsLeft = static_cast<s32>(pixels < area ? pixels : area);
		const u32 w = u.endX - u.dsax;
		const u32 firstBandY = (u.y + BlockH - 1) / BlockH * BlockH;
		const u32 lastBandY = u.endY / BlockH * BlockH;
		const u32 blockEndX = u.endX / BlockW * BlockW;
		bool blocks = u.dsax % BlockW == 0 && u.x == u.dsax && firstBandY < lastBandY && blockEndX > u.dsax;
		// Widths the unit steps do not divide go pixel by pixel (or byte by byte). However close a piece comes
		// to the rectangle's end, the transfer stays open until its last pixel has come.
		if (w % UnitWidth != 0)
			blocks = false;

		bool more = true;
		if (!(u.y % BlockH == 0 && blocks))
		{
			more = WalkRows(c, blocks ? firstBandY : u.endY, StepFor(w, u.endX - u.x));
		}
		if (more && c.pixelsLeft > 0 && c.y < u.endY)
		{
			if (blocks)
				Bands(c, w, lastBandY, blockEndX);
			if (c.pixelsLeft * static_cast<s32>(SrcBits) >= 32)
				WalkRows(c, u.endY, StepFor(w, u.endX - c.x));
		}

		// The position goes on where the walk stopped, at (DSAX, end) once the rectangle is complete, so that the
		// state after the last piece is the same however the data were cut.
		u.x = c.x;
		u.y = c.y;
		if (c.y >= u.endY)
			u.open = false;
		return static_cast<s32>((remNibbles + Nibbles * static_cast<u32>(c.pixelsLeft)) / 2);
	}

	static void Bands(Cursor& c, u32 w, u32 lastBandY, u32 blockEndX)
	{
		HostLocalUpload& u = c.u;
		const s32 bandPixels = static_cast<s32>(BlockH * w);
		const u32 pitch = SourceBytes(w);
		const u32 rightRemainder = u.endX - blockEndX;
		const bool aligned = (reinterpret_cast<uptr>(c.data) & 15) == 0 && ((w * SrcBits) & 0x78) == 0;
		const BlockWriterFn writer = aligned ? AlignedBlockWriters[Psm] : UnalignedBlockWriters[Psm];
		const u32 baseOffset = u.dbp * GsBlockSize;
		static std::vector<u8> padded;
		while (c.y < lastBandY && c.pixelsLeft >= bandPixels)
		{
			const u8* band = c.data;
			// The 24-bit writer reads 4 bytes past each row: the data's last band is written from a copy.
			if (Class == Source24 && band + BlockH * pitch + 4 > c.end)
			{
				padded.assign(BlockH * pitch + 16, 0);
				std::memcpy(padded.data(), band, BlockH * pitch);
				band = padded.data();
			}
			const u8* src = band;
			// Transfer coordinates are 11 bits: a band that runs past 2048 goes on at 0, as its pixels would.
			// Blocks are aligned and 2048 is a whole number of them, so no block is cut by the wrap.
			const s32 bandY = static_cast<s32>(c.y & 2047);
			for (u32 x = u.dsax; x < blockEndX; x += BlockW, src += SourceBytes(BlockW))
			{
				const u32 offset =
					(baseOffset + static_cast<u32>(Index(static_cast<s32>(x & 2047), bandY, u.dbw)) * AddrBits / 8) &
					GsMemoryMask;
				writer(GsLocalMemory + offset, src, static_cast<s32>(pitch));
				++u.blockWrites;
			}
			_mm_sfence();
			c.data += SourceBytes(blockEndX - u.dsax);
			if (rightRemainder > 0)
			{
				for (u32 i = 0; i < BlockH; ++i)
				{
					WritePixels(c, blockEndX, c.y + i, rightRemainder);
					c.data += SourceBytes(w - rightRemainder);
				}
				c.data -= SourceBytes(blockEndX - u.dsax);
			}
			else
				c.data += (BlockH - 1) * pitch;
			c.pixelsLeft -= bandPixels;
			c.x = u.dsax;
			c.y += BlockH;
		}
	}
};

template <class R>
s32 RunRoutine(HostLocalUpload& u, const u8* data, s32 bytes)
{
	return R::Run(u, data, bytes);
}

// unitWidth, addrUnitBits, block width and height, source bits a pixel; pixel writer and layout index.
using Routine32 = HostLocalRoutine<PSMCT32, 2, 32, 8, 8, 32, WritePixelRel_PSMCT32, PixelIndexRel_PSMCT32>;
using Routine24 = HostLocalRoutine<PSMCT24, 8, 32, 8, 8, 24, WritePixelRel_PSMCT24, PixelIndexRel_PSMCT32>;
using Routine16 = HostLocalRoutine<PSMCT16, 4, 16, 16, 8, 16, WritePixelRel_PSMCT16, PixelIndexRel_PSMCT16>;
using Routine16S = HostLocalRoutine<PSMCT16S, 4, 16, 16, 8, 16, WritePixelRel_PSMCT16S, PixelIndexRel_PSMCT16S>;
using Routine8 = HostLocalRoutine<PSMT8, 4, 8, 16, 16, 8, WritePixelRel_PSMT8, PixelIndexRel_PSMT8>;
using Routine4 = HostLocalRoutine<PSMT4, 8, 4, 32, 16, 4, WritePixelRel_PSMT4, PixelIndexRel_PSMT4>;
using Routine8H = HostLocalRoutine<PSMT8H, 4, 32, 8, 8, 8, WritePixelRel_PSMT8H, PixelIndexRel_PSMCT32>;
using Routine4HL = HostLocalRoutine<PSMT4HL, 8, 32, 8, 8, 4, WritePixelRel_PSMT4HL, PixelIndexRel_PSMCT32>;
using Routine4HH = HostLocalRoutine<PSMT4HH, 8, 32, 8, 8, 4, WritePixelRel_PSMT4HH, PixelIndexRel_PSMCT32>;
using Routine32Z = HostLocalRoutine<PSMT32Z, 2, 32, 8, 8, 32, WritePixelRel_PSMT32Z, PixelIndexRel_PSMT32Z>;
using Routine24Z = HostLocalRoutine<PSMT24Z, 8, 32, 8, 8, 24, WritePixelRel_PSMT24Z, PixelIndexRel_PSMT32Z>;
using Routine16Z = HostLocalRoutine<PSMT16Z, 4, 16, 16, 8, 16, WritePixelRel_PSMT16Z, PixelIndexRel_PSMT16Z>;
using Routine16SZ = HostLocalRoutine<PSMT16SZ, 4, 16, 16, 8, 16, WritePixelRel_PSMT16SZ, PixelIndexRel_PSMT16SZ>;
} // namespace

GsMemoryLogFn GsMemoryLogError = &DefaultLogError;

const std::array<TransferHostLocalFn, 64> TransferHostLocalTable = MakeFormatTable<TransferHostLocalFn>({
	{PSMCT32, &RunRoutine<Routine32>},
	{PSMCT24, &RunRoutine<Routine24>},
	{PSMCT16, &RunRoutine<Routine16>},
	{PSMCT16S, &RunRoutine<Routine16S>},
	{PSMT8, &RunRoutine<Routine8>},
	{PSMT4, &RunRoutine<Routine4>},
	{PSMT8H, &RunRoutine<Routine8H>},
	{PSMT4HL, &RunRoutine<Routine4HL>},
	{PSMT4HH, &RunRoutine<Routine4HH>},
	{PSMT32Z, &RunRoutine<Routine32Z>},
	{PSMT24Z, &RunRoutine<Routine24Z>},
	{PSMT16Z, &RunRoutine<Routine16Z>},
	{PSMT16SZ, &RunRoutine<Routine16SZ>},
});

void ClearUploadLeftovers()
{
	LeftoverBytes.clear();
}

u32 UploadLeftoverBytes()
{
	return static_cast<u32>(LeftoverBytes.size());
}

namespace
{
// A rectangle TRXPOS and TRXREG can give (corners of 11 bits, sizes of 12), with the next pixel inside it.
// The routines rely on it; an upload restored from a damaged savestate may break it.
bool Consistent(const HostLocalUpload& u)
{
	return u.dsax < 2048 && u.dsay < 2048 && u.width < 4096 && u.height < 4096 && u.endX == u.dsax + u.width &&
		   u.endY == u.dsay + u.height && u.x >= u.dsax && u.x <= u.endX && u.y >= u.dsay && u.y <= u.endY;
}
} // namespace

void UploadHostLocal(HostLocalUpload& upload, const u8* data, u32 bytes)
{
	if (!Consistent(upload))
	{
		upload.open = false;
		LeftoverBytes.clear();
		return;
	}
	const TransferHostLocalFn routine = TransferHostLocalTable[upload.dpsm & 63];
	const u8* input = data;
	u32 total = bytes;
	if (!LeftoverBytes.empty())
	{
		total = static_cast<u32>(LeftoverBytes.size()) + bytes;
		JoinBuffer.resize(total);
		std::memcpy(JoinBuffer.data(), LeftoverBytes.data(), LeftoverBytes.size());
		std::memcpy(JoinBuffer.data() + LeftoverBytes.size(), data, bytes);
		input = JoinBuffer.data();
	}
	s32 unconsumed = routine(upload, input, static_cast<s32>(total));
	// The routines never leave more than they were handed; the kept tail must lie inside the input whatever
	// the registers said.
	if (unconsumed > static_cast<s32>(total))
		unconsumed = static_cast<s32>(total);
	if (unconsumed > 0)
	{
		// Exactly the bytes not consumed, taken before the buffer they may lie in is reused.
		std::vector<u8> kept(input + total - unconsumed, input + total);
		LeftoverBytes.swap(kept);
	}
	else
		LeftoverBytes.clear();
}

GsMemoryRange GetRectMemAddress(s32 psm, s32 bp, s32 x, s32 y, s32 w, s32 h, s32 bw)
{
	const PsmInfo& info = PsmInfoTable[psm & 63];
	if (psm < 0 || psm > 63 || info.bpp == 0)
	{
		GsMemoryLogError("Brisel: Bad psm 0x%x.", psm);
		return {0, static_cast<s32>(GsMemorySize)};
	}
	if ((psm & 0x30) == 0x30)
	{
		// Depth buffers in whole pages.
		const s32 pw = info.width, ph = info.height;
		const s32 across = (bw + pw - 1) / pw;
		return {256 * (bp + 32 * ((y / ph) * across + x / pw)),
				256 * (bp + 32 * (((y + h - 1) / ph) * across + (x + w + pw - 1) / pw))};
	}
	const PixelIndexFn index = PixelIndexTable[psm];
	const s32 first = index(x, y, static_cast<u32>(bp), static_cast<u32>(bw));
	const s32 last = index(x + w - 1, y + h - 1, static_cast<u32>(bp), static_cast<u32>(bw)) + 1;
	if (psm == PSMT4)
		return {first / 2, last / 2};
	const s32 k = psm == PSMT8 ? 1 : ((psm & 7) == 2 ? 2 : 4);
	return {first * k, last * k};
}
