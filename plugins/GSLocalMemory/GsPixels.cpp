/*
 * Reads and writes single GS pixels in each storage format, and copies rectangles of them out as
 * byte streams. A pixel function takes the index from its layout's index function and hands it to
 * Load or Store, whose Unit picks the byte address and the bits to touch. Tables gather these
 * functions by PSM code. ReadLocalHost picks a run by pixel size; the run takes the format's
 * reader from ReadPixelRelTable and keeps its place in the caller's GsReadback, so successive
 * reads of one rectangle must pass the same object.
 */
#include "GsPixels.h"

#include <cstring>

#include "GsLocalMemory.h"

namespace
{
// How a format stores its pixel at the index its layout gives.
enum class Unit
{
	Word,   // the 32-bit word
	Word24, // bytes 0-2 of the word
	Half,   // the 16-bit halfword
	Byte,
	Nibble, // byte index >> 1, the high nibble for odd indexes
	High8,  // byte 3 of the word
	High4L, // low nibble of byte 3
	High4H, // high nibble of byte 3
};

// The byte address of the pixel, offset bytes past the memory start, wrapped into the 4 MB.
template <Unit U>
inline u32 ByteAddress(u32 offset, u32 index)
{
	// The arithmetic is unsigned: an overflow drops a multiple of 2^32, itself a multiple of 4 MB,
	// so the masked address stays right. With offsets that are multiples of 256, as buffer bases
	// are, a masked word address is a multiple of 4 and a four-byte copy ends within the memory.
	switch (U)
	{
		case Unit::Word:
		case Unit::Word24: return (offset + index * 4) & GsMemoryMask;
		case Unit::Half: return (offset + index * 2) & GsMemoryMask;
		case Unit::Byte: return (offset + index) & GsMemoryMask;
		case Unit::Nibble: return (offset + (index >> 1)) & GsMemoryMask;
		// The top-byte formats count their index in words: index 5 gives byte 5 * 4 + 3 = 23.
		default: return (offset + index * 4 + 3) & GsMemoryMask;
	}
}

template <Unit U>
inline u32 Load(const u8* mem, u32 offset, u32 index)
{
	const u8* p = mem + ByteAddress<U>(offset, index);
	switch (U)
	{
		case Unit::Word:
		case Unit::Word24:
		{
			u32 v;
			std::memcpy(&v, p, 4);
			return U == Unit::Word ? v : v & 0xFFFFFF;
		}
		case Unit::Half:
		{
			u16 v;
			std::memcpy(&v, p, 2);
			return v;
		}
		case Unit::Nibble: return (index & 1) ? *p >> 4 : *p & 0x0F;
		case Unit::High4L: return *p & 0x0F;
		case Unit::High4H: return *p >> 4;
		// Byte and High8 end here: ByteAddress has already picked the byte, so no shift is needed.
		default: return *p;
	}
}

// Every write changes its own pixel's bits only, whatever value it is handed: a 4-bit pixel takes the value's
// low nibble, an 8-bit one its low byte, a 24-bit one its low three bytes.
template <Unit U>
inline void Store(u8* mem, u32 offset, u32 index, u32 value)
{
	u8* p = mem + ByteAddress<U>(offset, index);
	switch (U)
	{
		case Unit::Word: std::memcpy(p, &value, 4); break;
		// Three single bytes instead of a word copy, because byte 3 may hold a PSMT8H, PSMT4HL or
		// PSMT4HH pixel that must survive.
		case Unit::Word24:
			p[0] = static_cast<u8>(value);
			p[1] = static_cast<u8>(value >> 8);
			p[2] = static_cast<u8>(value >> 16);
			break;
		case Unit::Half:
		{
			const u16 v = static_cast<u16>(value);
			std::memcpy(p, &v, 2);
			break;
		}
		case Unit::Byte:
		case Unit::High8: *p = static_cast<u8>(value); break;
		// The byte is read first to keep the neighbouring pixel. Index 5 is the high nibble of
		// byte 2: storing 3 over 0xAB gives 0x3B, while index 4 would give 0xA3.
		case Unit::Nibble:
			*p = (index & 1) ? static_cast<u8>((*p & 0x0F) | (value << 4))
							 : static_cast<u8>((*p & 0xF0) | (value & 0x0F));
			break;
		case Unit::High4L: *p = static_cast<u8>((*p & 0xF0) | (value & 0x0F)); break;
		case Unit::High4H: *p = static_cast<u8>((*p & 0x0F) | (value << 4)); break;
	}
}

// Lets the Rel functions address from the memory start, so that wrapping goes round to byte 0 and
// not to the buffer's base: word 64 of a base 256 bytes before the end is the first word of
// memory.
inline u32 BaseOffset(const u8* base)
{
	return static_cast<u32>(base - GsLocalMemory);
}
} // namespace

#define GS_DEFINE_PIXEL_OPS(name, layout, unit)                                                                        \
	u32 ReadPixel_##name(const u8* mem, s32 x, s32 y, u32 bp, u32 bw)                                                  \
	{                                                                                                                  \
		return Load<unit>(mem, 0, static_cast<u32>(PixelIndex_##layout(x, y, bp, bw)));                                \
	}                                                                                                                  \
	void WritePixel_##name(u8* mem, s32 x, s32 y, u32 value, u32 bp, u32 bw)                                           \
	{                                                                                                                  \
		Store<unit>(mem, 0, static_cast<u32>(PixelIndex_##layout(x, y, bp, bw)), value);                               \
	}                                                                                                                  \
	u32 ReadPixelRel_##name(const u8* base, s32 x, s32 y, u32 bw)                                                      \
	{                                                                                                                  \
		return Load<unit>(GsLocalMemory, BaseOffset(base), static_cast<u32>(PixelIndexRel_##layout(x, y, bw)));        \
	}                                                                                                                  \
	void WritePixelRel_##name(u8* base, s32 x, s32 y, u32 value, u32 bw)                                               \
	{                                                                                                                  \
		Store<unit>(GsLocalMemory, BaseOffset(base), static_cast<u32>(PixelIndexRel_##layout(x, y, bw)), value);       \
	}
// The second argument names the layout that finds the pixel, the third the bits it owns there:
// PSMT8H looks up a PSMCT32 word and uses its byte 3.
GS_DEFINE_PIXEL_OPS(PSMCT32, PSMCT32, Unit::Word)
GS_DEFINE_PIXEL_OPS(PSMCT24, PSMCT32, Unit::Word24)
GS_DEFINE_PIXEL_OPS(PSMCT16, PSMCT16, Unit::Half)
GS_DEFINE_PIXEL_OPS(PSMCT16S, PSMCT16S, Unit::Half)
GS_DEFINE_PIXEL_OPS(PSMT8, PSMT8, Unit::Byte)
GS_DEFINE_PIXEL_OPS(PSMT4, PSMT4, Unit::Nibble)
GS_DEFINE_PIXEL_OPS(PSMT8H, PSMCT32, Unit::High8)
GS_DEFINE_PIXEL_OPS(PSMT4HL, PSMCT32, Unit::High4L)
GS_DEFINE_PIXEL_OPS(PSMT4HH, PSMCT32, Unit::High4H)
GS_DEFINE_PIXEL_OPS(PSMT32Z, PSMT32Z, Unit::Word)
GS_DEFINE_PIXEL_OPS(PSMT24Z, PSMT32Z, Unit::Word24)
GS_DEFINE_PIXEL_OPS(PSMT16Z, PSMT16Z, Unit::Half)
GS_DEFINE_PIXEL_OPS(PSMT16SZ, PSMT16SZ, Unit::Half)
#undef GS_DEFINE_PIXEL_OPS

#define GS_FORMAT_ENTRIES(prefix)                                                                                      \
	{                                                                                                                  \
		{PSMCT32, &prefix##PSMCT32}, {PSMCT24, &prefix##PSMCT24}, {PSMCT16, &prefix##PSMCT16},                         \
			{PSMCT16S, &prefix##PSMCT16S}, {PSMT8, &prefix##PSMT8}, {PSMT4, &prefix##PSMT4},                           \
			{PSMT8H, &prefix##PSMT8H}, {PSMT4HL, &prefix##PSMT4HL}, {PSMT4HH, &prefix##PSMT4HH},                       \
			{PSMT32Z, &prefix##PSMT32Z}, {PSMT24Z, &prefix##PSMT24Z}, {PSMT16Z, &prefix##PSMT16Z},                     \
			{PSMT16SZ, &prefix##PSMT16SZ},                                                                             \
	}
// Formats that share a layout share its index function.
#define GS_LAYOUT_ENTRIES(prefix)                                                                                      \
	{                                                                                                                  \
		{PSMCT32, &prefix##PSMCT32}, {PSMCT24, &prefix##PSMCT32}, {PSMCT16, &prefix##PSMCT16},                         \
			{PSMCT16S, &prefix##PSMCT16S}, {PSMT8, &prefix##PSMT8}, {PSMT4, &prefix##PSMT4},                           \
			{PSMT8H, &prefix##PSMCT32}, {PSMT4HL, &prefix##PSMCT32}, {PSMT4HH, &prefix##PSMCT32},                      \
			{PSMT32Z, &prefix##PSMT32Z}, {PSMT24Z, &prefix##PSMT32Z}, {PSMT16Z, &prefix##PSMT16Z},                     \
			{PSMT16SZ, &prefix##PSMT16SZ},                                                                             \
	}

const std::array<ReadPixelFn, 64> ReadPixelTable = MakeFormatTable<ReadPixelFn>(GS_FORMAT_ENTRIES(ReadPixel_));
const std::array<WritePixelFn, 64> WritePixelTable = MakeFormatTable<WritePixelFn>(GS_FORMAT_ENTRIES(WritePixel_));
const std::array<ReadPixelRelFn, 64> ReadPixelRelTable =
	MakeFormatTable<ReadPixelRelFn>(GS_FORMAT_ENTRIES(ReadPixelRel_));
const std::array<WritePixelRelFn, 64> WritePixelRelTable =
	MakeFormatTable<WritePixelRelFn>(GS_FORMAT_ENTRIES(WritePixelRel_));
// For the top-byte formats the index counts 32-bit words and does not say which bits are the
// pixel's.
const std::array<PixelIndexFn, 64> PixelIndexTable = MakeFormatTable<PixelIndexFn>(GS_LAYOUT_ENTRIES(PixelIndex_));
const std::array<PixelIndexRelFn, 64> PixelIndexRelTable =
	MakeFormatTable<PixelIndexRelFn>(GS_LAYOUT_ENTRIES(PixelIndexRel_));
#undef GS_FORMAT_ENTRIES
#undef GS_LAYOUT_ENTRIES

namespace
{
// A read-back run: the next pixels of the rectangle in row order, `Bytes` bytes each.
template <u32 Bytes>
void ReadRun(u8* out, s32 qwc, const u8* base, GsReadback& run)
{
	// Pixels still wanted: one quadword is 4, 8 or 16 of them for 4, 2 or 1 bytes each.
	s32 n = qwc * 16 / static_cast<s32>(Bytes);
	if (n <= 0)
		return;
	const ReadPixelRelFn reader = ReadPixelRelTable[run.psm & 63];
	if (!reader)
		return;
	u32 x = run.x, y = run.y;
	while (y < run.endY)
	{
		for (; x < run.endX; ++x, --n)
		{
			// Tested before the read, so the position stays at the first unread pixel. If the
			// count ran out on a row's last pixel, x is already back at ssax and y one further.
			if (n == 0)
				goto done;
			// Only the reader sees wrapped coordinates. The position itself runs on, or a
			// rectangle from column 2040 to 2056 would never meet its end; its column 2048 is read
			// from column 0.
			const u32 value = reader(base, static_cast<s32>(x & 2047), static_cast<s32>(y & 2047), run.bw);
			std::memcpy(out, &value, Bytes);
			out += Bytes;
		}
		x = run.ssax;
		++y;
	}
done:
	run.x = x;
	run.y = y;
}
} // namespace

void ReadRun32(u8* out, s32 qwc, const u8* base, GsReadback& run)
{
	ReadRun<4>(out, qwc, base, run);
}

// The bytes per pixel follow from the function called, not from run.psm: a 32-bit source read here
// would give the low half of each word.
void ReadRun16(u8* out, s32 qwc, const u8* base, GsReadback& run)
{
	ReadRun<2>(out, qwc, base, run);
}

void ReadRun8(u8* out, s32 qwc, const u8* base, GsReadback& run)
{
	ReadRun<1>(out, qwc, base, run);
}

// One quadword holds 5 pixels and 1 byte of the sixth. The next gives that pixel's other 2 bytes,
// 4 pixels and 2 bytes of another; the third gives the last byte and 5 pixels. Three quadwords
// thus make 16 pixels and end on a pixel boundary.
void ReadRun24(u8* out, s32 qwc, const u8* base, GsReadback& run)
{
	if (qwc <= 0)
		return;
	const ReadPixelRelFn reader = ReadPixelRelTable[run.psm & 63];
	if (!reader)
		return;
	u32 bytes = 16 * static_cast<u32>(qwc);
	// A stored count of 3 or more is no valid place inside a pixel and starts the pixel afresh.
	u32 x = run.x, y = run.y, done = run.pixelBytesRead < 3 ? run.pixelBytesRead : 0;
	while (y < run.endY && bytes > 0)
	{
		// Going back to the loop test checks the new row against endY before anything is read from
		// it.
		if (x >= run.endX)
		{
			x = run.ssax;
			++y;
			continue;
		}
		const u32 value = reader(base, static_cast<s32>(x & 2047), static_cast<s32>(y & 2047), run.bw);
		for (; done < 3 && bytes > 0; ++done, --bytes)
			*out++ = static_cast<u8>(value >> (8 * done));
		// The data ran out inside the pixel, so x stays. The next read fetches the pixel again and
		// takes the remaining bytes from memory as it is then.
		if (done < 3)
			break;
		done = 0;
		++x;
	}
	// A read that ends with a row's last pixel leaves the position at the start of the next row.
	if (done == 0 && x >= run.endX && y < run.endY)
	{
		// On the last row this brings y to endY, which marks the rectangle as complete.
		x = run.ssax;
		++y;
	}
	run.x = x;
	run.y = y;
	run.pixelBytesRead = done;
}

void ReadLocalHost(u8* out, s32 qwc, const u8* base, GsReadback& run)
{
	// Formats of one pixel size share these bits: 0x02, 0x0a, 0x32 and 0x3a all give 2. A code
	// without a layout can fall into a class too, as 0x03 does into 3; its run finds no reader and
	// returns.
	switch (run.psm & 7)
	{
		case 0: ReadRun32(out, qwc, base, run); break;
		case 1: ReadRun24(out, qwc, base, run); break;
		case 2: ReadRun16(out, qwc, base, run); break;
		case 3: ReadRun8(out, qwc, base, run); break;
		// PSMT4, PSMT4HL and PSMT4HH (0x14, 0x24, 0x2c) all give 4.
		default: break;
	}
}
