// The IPU's colour stage: YCbCr to RGB32 with the console's fixed-point constants, the alpha rule
// of the two thresholds, the sign offset, the reduction to RGB16, and the CSC and PACK commands.

#include <emmintrin.h>

#include <cstring>

#include "Utilities/Console.h"

#include "IPU/IpuDecoder.h"

namespace
{
// Chroma terms, each floored on its own: the value of ((d * 256) * k) >> 16 for d = sample - 128.
inline s32 chromaTerm(s32 sample, s32 k)
{
	return ((sample - 128) * k) >> 8;
}

inline u8 clampByte(s32 v)
{
	return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
} // namespace

void ipuYcbcrToRgb32Reference()
{
	IpuDecoder& d = ipuDecoder;
	for (int py = 0; py < 16; ++py)
	{
		for (int px = 0; px < 16; ++px)
		{
			const s32 Y = d.mb8.Y[16 * py + px];
			const s32 Cb = d.mb8.Cb[8 * (py / 2) + px / 2];
			const s32 Cr = d.mb8.Cr[8 * (py / 2) + px / 2];
			const s32 y = ((Y > 16 ? Y - 16 : 0) * 596) >> 8;
			const s32 r = chromaTerm(Cr, 816);
			const s32 g = chromaTerm(Cr, -416) + chromaTerm(Cb, -200);
			const s32 b = chromaTerm(Cb, 1032);
			u8* out = &d.rgb32[4 * (16 * py + px)];
			out[0] = clampByte((y + r + 1) >> 1);
			out[1] = clampByte((y + g + 1) >> 1);
			out[2] = clampByte((y + b + 1) >> 1);
			out[3] = 0x80;
		}
	}
}

// Eight chroma samples at a time give the terms of 16 pixels in each of two luminance rows. Each
// term is the high half of (difference * 256) * constant, which is the floored product / 256; the
// luminance term uses the unsigned form since (Y - 16) * 256 exceeds the signed range. Sums are
// saturating, halved with rounding by an arithmetic shift, and packed with unsigned saturation,
// which is the clamping of the reference.
void ipuYcbcrToRgb32()
{
	IpuDecoder& d = ipuDecoder;
	const __m128i zero = _mm_setzero_si128();
	const __m128i c128 = _mm_set1_epi16(128);
	const __m128i c16 = _mm_set1_epi16(16);
	const __m128i one = _mm_set1_epi16(1);
	const __m128i kY = _mm_set1_epi16(596);
	const __m128i kRCr = _mm_set1_epi16(816);
	const __m128i kGCr = _mm_set1_epi16(-416);
	const __m128i kGCb = _mm_set1_epi16(-200);
	const __m128i kBCb = _mm_set1_epi16(1032);
	const __m128i alpha = _mm_set1_epi8(static_cast<char>(0x80));

	for (int cy = 0; cy < 8; ++cy)
	{
		const __m128i cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.mb8.Cb + 8 * cy));
		const __m128i cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d.mb8.Cr + 8 * cy));
		const __m128i cb = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), c128), 8);
		const __m128i cr = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), c128), 8);
		const __m128i r = _mm_mulhi_epi16(cr, kRCr);
		const __m128i g = _mm_add_epi16(_mm_mulhi_epi16(cr, kGCr), _mm_mulhi_epi16(cb, kGCb));
		const __m128i b = _mm_mulhi_epi16(cb, kBCb);
		// The terms of chroma sample i serve pixels 2i and 2i + 1.
		const __m128i rTerms[2] = {_mm_unpacklo_epi16(r, r), _mm_unpackhi_epi16(r, r)};
		const __m128i gTerms[2] = {_mm_unpacklo_epi16(g, g), _mm_unpackhi_epi16(g, g)};
		const __m128i bTerms[2] = {_mm_unpacklo_epi16(b, b), _mm_unpackhi_epi16(b, b)};

		for (int row = 2 * cy; row < 2 * cy + 2; ++row)
		{
			const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.mb8.Y + 16 * row));
			const __m128i yHalves[2] = {_mm_unpacklo_epi8(y8, zero), _mm_unpackhi_epi8(y8, zero)};
			__m128i rgba[4];
			for (int h = 0; h < 2; ++h)
			{
				const __m128i yd = _mm_slli_epi16(_mm_subs_epu16(yHalves[h], c16), 8);
				const __m128i y = _mm_mulhi_epu16(yd, kY);
				const __m128i R = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(y, rTerms[h]), one), 1);
				const __m128i G = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(y, gTerms[h]), one), 1);
				const __m128i B = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(y, bTerms[h]), one), 1);
				// Bytes R G B A per pixel.
				const __m128i rg = _mm_unpacklo_epi8(_mm_packus_epi16(R, R), _mm_packus_epi16(G, G));
				const __m128i ba = _mm_unpacklo_epi8(_mm_packus_epi16(B, B), alpha);
				rgba[2 * h + 0] = _mm_unpacklo_epi16(rg, ba);
				rgba[2 * h + 1] = _mm_unpackhi_epi16(rg, ba);
			}
			__m128i* out = reinterpret_cast<__m128i*>(d.rgb32 + 64 * row);
			for (int q = 0; q < 4; ++q)
				_mm_store_si128(out + q, rgba[q]);
		}
	}
}

void ipuApplyThresholds()
{
	IpuDecoder& d = ipuDecoder;
	const u8 th0 = ipuTh0, th1 = ipuTh1;
	if (th0 == 0 && th1 == 0)
		return;
	for (int i = 0; i < 256; ++i)
	{
		u8* p = &d.rgb32[4 * i];
		if (th0 != 0 && p[0] < th0 && p[1] < th0 && p[2] < th0)
		{
			std::memset(p, 0, 4);
		}
		else if (p[0] < th1 && p[1] < th1 && p[2] < th1)
		{
			p[3] = 0x40;
		}
	}
}

void ipuApplySignOffset()
{
	for (int i = 0; i < 256; ++i)
	{
		u8* p = &ipuDecoder.rgb32[4 * i];
		p[0] ^= 0x80;
		p[1] ^= 0x80;
		p[2] ^= 0x80;
	}
}

void ipuRgb32ToRgb16()
{
	IpuDecoder& d = ipuDecoder;
	for (int i = 0; i < 256; ++i)
	{
		const u8* p = &d.rgb32[4 * i];
		d.rgb16[i] =
			static_cast<u16>((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10) | (p[3] == 0x40 ? 0x8000 : 0));
	}
}

// --------------------------------------------------------------------------------------------
// CSC and PACK
// --------------------------------------------------------------------------------------------

bool ipuCmdCsc()
{
	IpuDecoder& d = ipuDecoder;
	IpuCommandState& s = ipuCommand;
	const u32 count = s.current & 0x7ff;
	const bool rgb16 = (s.current >> 27) & 1;
	u8* mb = reinterpret_cast<u8*>(&d.mb8);
	while (static_cast<u32>(s.index) < count)
	{
		for (; s.pos[0] < 48; ++s.pos[0])
		{
			if (!ipuBitsCopy64(mb + 8 * s.pos[0]))
				return false;
		}
		// Converting again after a resumption gives the same pixels.
		ipuYcbcrToRgb32();
		ipuApplyThresholds();
		const u8* out;
		s32 entries;
		if (rgb16)
		{
			ipuRgb32ToRgb16();
			out = reinterpret_cast<const u8*>(d.rgb16);
			entries = 32;
		}
		else
		{
			out = d.rgb32;
			entries = 64;
		}
		if (s.pos[1] < entries)
			s.pos[1] += ipuOutFifoWrite(out + 16 * s.pos[1], entries - s.pos[1]);
		if (s.pos[1] < entries)
			return false;
		s.index += 1;
		s.pos[0] = 0;
		s.pos[1] = 0;
	}
	return true;
}

bool ipuCmdPack()
{
	IpuDecoder& d = ipuDecoder;
	IpuCommandState& s = ipuCommand;
	static const u8 indx4[128] = {}; // no index form is computed
	const u32 count = s.current & 0x7ff;
	const bool rgb16 = (s.current >> 27) & 1;
	u8* mb = reinterpret_cast<u8*>(&d.mb8);
	while (static_cast<u32>(s.index) < count)
	{
		for (; s.pos[0] < 8; ++s.pos[0])
		{
			if (!ipuBitsCopy64(mb + 8 * s.pos[0]))
				return false;
		}
		ipuYcbcrToRgb32();
		ipuApplyThresholds();
		ipuRgb32ToRgb16();
		const u8* out;
		s32 entries;
		if (rgb16)
		{
			Console.Error("IPU: VQ not implemented");
			out = reinterpret_cast<const u8*>(d.rgb16);
			entries = 32;
		}
		else
		{
			out = indx4;
			entries = 8;
		}
		if (s.pos[1] < entries)
			s.pos[1] += ipuOutFifoWrite(out + 16 * s.pos[1], entries - s.pos[1]);
		if (s.pos[1] < entries)
			return false;
		s.index += 1;
		s.pos[0] = 0;
		s.pos[1] = 0;
	}
	return true;
}
