#include "GsBlockWriters.h"

#include <emmintrin.h>

#include <cstring>

#include "GsMemoryLayout.h"

namespace
{
template <bool Aligned>
inline __m128i Load(const u8* p)
{
	if constexpr (Aligned)
		return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
	else
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Load64(const u8* p)
{
	return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Load32(const u8* p)
{
	s32 v;
	std::memcpy(&v, p, 4);
	return _mm_cvtsi32_si128(v);
}

inline void Stream(u8* dst, __m128i v)
{
	_mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
}

inline __m128i Old(const u8* dst)
{
	return _mm_load_si128(reinterpret_cast<const __m128i*>(dst));
}

// Keeps the destination's bits outside `ownBits`, takes the new value's inside.
inline __m128i Merge(const u8* dst, __m128i value, __m128i ownBits)
{
	return _mm_or_si128(_mm_andnot_si128(ownBits, Old(dst)), _mm_and_si128(value, ownBits));
}

// The 32-bit column: for rows 2k and 2k + 1 (a = pixels 0-3, b = 4-7 of the first row, c, d of the
// second), the 64 bytes hold pixels 0-1 of both rows, then 2-3, 4-5, 6-7.
inline void StoreRowPair32(u8* dst, __m128i a, __m128i b, __m128i c, __m128i d)
{
	Stream(dst + 0, _mm_unpacklo_epi64(a, c));
	Stream(dst + 16, _mm_unpackhi_epi64(a, c));
	Stream(dst + 32, _mm_unpacklo_epi64(b, d));
	Stream(dst + 48, _mm_unpackhi_epi64(b, d));
}

inline void MergeRowPair32(u8* dst, __m128i a, __m128i b, __m128i c, __m128i d, __m128i own)
{
	Stream(dst + 0, Merge(dst + 0, _mm_unpacklo_epi64(a, c), own));
	Stream(dst + 16, Merge(dst + 16, _mm_unpackhi_epi64(a, c), own));
	Stream(dst + 32, Merge(dst + 32, _mm_unpacklo_epi64(b, d), own));
	Stream(dst + 48, Merge(dst + 48, _mm_unpackhi_epi64(b, d), own));
}

template <bool Aligned>
void Block32(u8* dst, const u8* src, s32 pitch)
{
	for (int k = 0; k < 4; ++k, src += 2 * pitch, dst += 64)
		StoreRowPair32(dst, Load<Aligned>(src), Load<Aligned>(src + 16), Load<Aligned>(src + pitch),
					   Load<Aligned>(src + pitch + 16));
}

template <bool Aligned>
void BlockMasked32(u8* dst, const u8* src, s32 pitch, u32 mask)
{
	if (mask == 0xFFFFFFFF)
		return Block32<Aligned>(dst, src, pitch);
	const __m128i own = _mm_set1_epi32(static_cast<s32>(mask));
	for (int k = 0; k < 4; ++k, src += 2 * pitch, dst += 64)
		MergeRowPair32(dst, Load<Aligned>(src), Load<Aligned>(src + 16), Load<Aligned>(src + pitch),
					   Load<Aligned>(src + pitch + 16), own);
}

// Four 24-bit pixels from 12 bytes (the fourth 32-bit lane's top byte comes from the 13th byte and is
// masked off by the merge).
inline __m128i Expand24(__m128i bytes)
{
	const __m128i p01 = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
	const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
	return _mm_unpacklo_epi64(p01, p23);
}

// The 16-bit column: the 8-byte halves of each 16-byte unit hold the pixels {0, 8, 1, 9}, {2, 10, 3, 11},
// {4, 12, 5, 13}, {6, 14, 7, 15} of the first and then the second row of a pair.
template <bool Aligned>
void Block16(u8* dst, const u8* src, s32 pitch)
{
	for (int k = 0; k < 4; ++k, src += 2 * pitch, dst += 64)
	{
		const __m128i a = Load<Aligned>(src), b = Load<Aligned>(src + 16);
		const __m128i c = Load<Aligned>(src + pitch), d = Load<Aligned>(src + pitch + 16);
		const __m128i r0lo = _mm_unpacklo_epi16(a, b), r0hi = _mm_unpackhi_epi16(a, b);
		const __m128i r1lo = _mm_unpacklo_epi16(c, d), r1hi = _mm_unpackhi_epi16(c, d);
		Stream(dst + 0, _mm_unpacklo_epi64(r0lo, r1lo));
		Stream(dst + 16, _mm_unpackhi_epi64(r0lo, r1lo));
		Stream(dst + 32, _mm_unpacklo_epi64(r0hi, r1hi));
		Stream(dst + 48, _mm_unpackhi_epi64(r0hi, r1hi));
	}
}

// One 4-row column of an 8- or 4-bit block from rows whose pixels are one byte each: m0 rows 0/2, m1 rows
// 1/3 for 8-bit (pairs of bytes a column position), or the combined rows of the 4-bit form. The units come
// out in the order of an even column; odd columns trade the first two units with the last two.
inline void StoreColumnUnits(u8* dst, __m128i x0, __m128i x1, __m128i y0, __m128i y1, bool oddColumn)
{
	const __m128i u0 = _mm_unpacklo_epi64(x0, x1), u1 = _mm_unpackhi_epi64(x0, x1);
	const __m128i u2 = _mm_unpacklo_epi64(y0, y1), u3 = _mm_unpackhi_epi64(y0, y1);
	Stream(dst + 0, oddColumn ? u2 : u0);
	Stream(dst + 16, oddColumn ? u3 : u1);
	Stream(dst + 32, oddColumn ? u0 : u2);
	Stream(dst + 48, oddColumn ? u1 : u3);
}

// Pixels x and x ^ 4 trade places: the 8- and 4-bit columns pair each pixel of rows 0 and 1 with the one
// four columns away in rows 2 and 3.
inline __m128i SwapFours32(__m128i v)
{
	return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
}

// The 8-bit column: byte q of unit u holds row r1 * 2 + r0 (q = x0 * 4 + x3 * 2 + r0 * 8 + r1), with
// u = x1 + 2 * (x2 ^ r1 ^ column parity).
inline void Column8(u8* dst, __m128i r0, __m128i r1, __m128i r2, __m128i r3, bool oddColumn)
{
	const __m128i a = _mm_unpacklo_epi8(r0, SwapFours32(r2)), b = _mm_unpackhi_epi8(r0, SwapFours32(r2));
	const __m128i c = _mm_unpacklo_epi8(r1, SwapFours32(r3)), d = _mm_unpackhi_epi8(r1, SwapFours32(r3));
	StoreColumnUnits(dst, _mm_unpacklo_epi16(a, b), _mm_unpacklo_epi16(c, d), _mm_unpackhi_epi16(a, b),
					 _mm_unpackhi_epi16(c, d), oddColumn);
}

template <bool Aligned>
void Block8(u8* dst, const u8* src, s32 pitch)
{
	for (int column = 0; column < 4; ++column, src += 4 * pitch, dst += 64)
		Column8(dst, Load<Aligned>(src), Load<Aligned>(src + pitch), Load<Aligned>(src + 2 * pitch),
				Load<Aligned>(src + 3 * pitch), column & 1);
}

// 32 nibble pixels of a row as bytes: pixels 0-15 and 16-31.
inline void Expand4(__m128i row, __m128i& lo, __m128i& hi)
{
	const __m128i mask = _mm_set1_epi8(0x0F);
	const __m128i even = _mm_and_si128(row, mask), odd = _mm_and_si128(_mm_srli_epi16(row, 4), mask);
	lo = _mm_unpacklo_epi8(even, odd);
	hi = _mm_unpackhi_epi8(even, odd);
}

// The 4-bit column: each destination byte holds a pixel of rows 0/1 in its low nibble and the pixel four
// columns away of rows 2/3 in its high nibble; byte k of unit u = x1 + 2 * (x2 ^ column parity) takes
// pixel x0 + 2 x1 + 4 x2 + 8 x3 + 16 x4 with k = x0 * 4 + x4 * 2 + x3 + r0 * 8.
inline void Column4(u8* dst, __m128i r0, __m128i r1, __m128i r2, __m128i r3, bool oddColumn)
{
	__m128i lo0, hi0, lo1, hi1, lo2, hi2, lo3, hi3;
	Expand4(r0, lo0, hi0);
	Expand4(r1, lo1, hi1);
	Expand4(r2, lo2, hi2);
	Expand4(r3, lo3, hi3);
	// Combined rows: r0 pixels low, r2 pixels (four columns away) high; likewise r1 with r3.
	const __m128i m0lo = _mm_or_si128(lo0, _mm_slli_epi16(SwapFours32(lo2), 4));
	const __m128i m0hi = _mm_or_si128(hi0, _mm_slli_epi16(SwapFours32(hi2), 4));
	const __m128i m1lo = _mm_or_si128(lo1, _mm_slli_epi16(SwapFours32(lo3), 4));
	const __m128i m1hi = _mm_or_si128(hi1, _mm_slli_epi16(SwapFours32(hi3), 4));
	// Pixels x and x + 8 side by side, then pairs of those with x + 16 and x + 24.
	const __m128i c0 = _mm_unpacklo_epi8(m0lo, _mm_srli_si128(m0lo, 8));
	const __m128i d0 = _mm_unpacklo_epi8(m0hi, _mm_srli_si128(m0hi, 8));
	const __m128i c1 = _mm_unpacklo_epi8(m1lo, _mm_srli_si128(m1lo, 8));
	const __m128i d1 = _mm_unpacklo_epi8(m1hi, _mm_srli_si128(m1hi, 8));
	StoreColumnUnits(dst, _mm_unpacklo_epi16(c0, d0), _mm_unpacklo_epi16(c1, d1), _mm_unpackhi_epi16(c0, d0),
					 _mm_unpackhi_epi16(c1, d1), oddColumn);
}

template <bool Aligned>
void Block4(u8* dst, const u8* src, s32 pitch)
{
	for (int column = 0; column < 4; ++column, src += 4 * pitch, dst += 64)
		Column4(dst, Load<Aligned>(src), Load<Aligned>(src + pitch), Load<Aligned>(src + 2 * pitch),
				Load<Aligned>(src + 3 * pitch), column & 1);
}

// The top-byte formats: 8 pixels of a row as 32-bit lanes holding the pixel at `shift` (24 for bytes,
// 24 or 28 for nibbles).
inline void TopLanes(__m128i bytes, int shift, __m128i& p03, __m128i& p47)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i words = _mm_unpacklo_epi8(bytes, zero);
	const __m128i count = _mm_cvtsi32_si128(shift);
	p03 = _mm_sll_epi32(_mm_unpacklo_epi16(words, zero), count);
	p47 = _mm_sll_epi32(_mm_unpackhi_epi16(words, zero), count);
}

inline __m128i NibblesAsBytes(const u8* row)
{
	const __m128i v = Load32(row);
	const __m128i mask = _mm_set1_epi8(0x0F);
	return _mm_unpacklo_epi8(_mm_and_si128(v, mask), _mm_and_si128(_mm_srli_epi16(v, 4), mask));
}

template <bool Nibbles>
void BlockTop(u8* dst, const u8* src, s32 pitch, int shift, u32 own)
{
	const __m128i ownBits = _mm_set1_epi32(static_cast<s32>(own));
	for (int k = 0; k < 4; ++k, src += 2 * pitch, dst += 64)
	{
		__m128i a, b, c, d;
		TopLanes(Nibbles ? NibblesAsBytes(src) : Load64(src), shift, a, b);
		TopLanes(Nibbles ? NibblesAsBytes(src + pitch) : Load64(src + pitch), shift, c, d);
		MergeRowPair32(dst, a, b, c, d, ownBits);
	}
}
} // namespace

void WriteBlock_PSMCT32(u8* dst, const u8* src, s32 pitch)
{
	Block32<true>(dst, src, pitch);
}

void WriteBlockUnaligned_PSMCT32(u8* dst, const u8* src, s32 pitch)
{
	Block32<false>(dst, src, pitch);
}

void WriteBlock_PSMCT24(u8* dst, const u8* src, s32 pitch)
{
	const __m128i own = _mm_set1_epi32(0x00FFFFFF);
	for (int k = 0; k < 4; ++k, src += 2 * pitch, dst += 64)
	{
		const __m128i a = Expand24(Load<false>(src)), b = Expand24(Load<false>(src + 12));
		const __m128i c = Expand24(Load<false>(src + pitch)), d = Expand24(Load<false>(src + pitch + 12));
		MergeRowPair32(dst, a, b, c, d, own);
	}
}

void WriteBlock_PSMCT16(u8* dst, const u8* src, s32 pitch)
{
	Block16<true>(dst, src, pitch);
}

void WriteBlockUnaligned_PSMCT16(u8* dst, const u8* src, s32 pitch)
{
	Block16<false>(dst, src, pitch);
}

void WriteBlock_PSMT8(u8* dst, const u8* src, s32 pitch)
{
	Block8<true>(dst, src, pitch);
}

void WriteBlockUnaligned_PSMT8(u8* dst, const u8* src, s32 pitch)
{
	Block8<false>(dst, src, pitch);
}

void WriteBlock_PSMT4(u8* dst, const u8* src, s32 pitch)
{
	Block4<true>(dst, src, pitch);
}

void WriteBlockUnaligned_PSMT4(u8* dst, const u8* src, s32 pitch)
{
	Block4<false>(dst, src, pitch);
}

void WriteBlock_PSMT8H(u8* dst, const u8* src, s32 pitch)
{
	BlockTop<false>(dst, src, pitch, 24, 0xFF000000);
}

void WriteBlock_PSMT4HL(u8* dst, const u8* src, s32 pitch)
{
	BlockTop<true>(dst, src, pitch, 24, 0x0F000000);
}

void WriteBlock_PSMT4HH(u8* dst, const u8* src, s32 pitch)
{
	BlockTop<true>(dst, src, pitch, 28, 0xF0000000);
}

void WriteBlockMasked_PSMCT32(u8* dst, const u8* src, s32 pitch, u32 mask)
{
	BlockMasked32<true>(dst, src, pitch, mask);
}

void WriteBlockMaskedUnaligned_PSMCT32(u8* dst, const u8* src, s32 pitch, u32 mask)
{
	BlockMasked32<false>(dst, src, pitch, mask);
}

const BlockWriterTable AlignedBlockWriters = MakeFormatTable<BlockWriterFn>({
	{PSMCT32, &WriteBlock_PSMCT32},
	{PSMCT24, &WriteBlock_PSMCT24},
	{PSMCT16, &WriteBlock_PSMCT16},
	{PSMCT16S, &WriteBlock_PSMCT16},
	{PSMT8, &WriteBlock_PSMT8},
	{PSMT4, &WriteBlock_PSMT4},
	{PSMT8H, &WriteBlock_PSMT8H},
	{PSMT4HL, &WriteBlock_PSMT4HL},
	{PSMT4HH, &WriteBlock_PSMT4HH},
	{PSMT32Z, &WriteBlock_PSMCT32},
	{PSMT24Z, &WriteBlock_PSMCT24},
	{PSMT16Z, &WriteBlock_PSMCT16},
	{PSMT16SZ, &WriteBlock_PSMCT16},
});

const BlockWriterTable UnalignedBlockWriters = MakeFormatTable<BlockWriterFn>({
	{PSMCT32, &WriteBlockUnaligned_PSMCT32},
	{PSMCT24, &WriteBlock_PSMCT24},
	{PSMCT16, &WriteBlockUnaligned_PSMCT16},
	{PSMCT16S, &WriteBlockUnaligned_PSMCT16},
	{PSMT8, &WriteBlockUnaligned_PSMT8},
	{PSMT4, &WriteBlockUnaligned_PSMT4},
	{PSMT8H, &WriteBlock_PSMT8H},
	{PSMT4HL, &WriteBlock_PSMT4HL},
	{PSMT4HH, &WriteBlock_PSMT4HH},
	{PSMT32Z, &WriteBlockUnaligned_PSMCT32},
	{PSMT24Z, &WriteBlock_PSMCT24},
	{PSMT16Z, &WriteBlockUnaligned_PSMCT16},
	{PSMT16SZ, &WriteBlockUnaligned_PSMCT16},
});
