// Macroblock decoding of the IPU: variable-length decodes, DC prediction, coefficient decoding
// with dequantisation, the integer inverse DCT, and the macroblock loops of IDEC and BDEC.
//
// Resumption points (ipuCommand.pos):
//   IDEC pos1: 0 macroblock start, 1 blocks, 2 output, 3 address code, 4 next macroblock
//   IDEC pos2, BDEC pos1: k + 1 while block k is under way
//   pos3: 1 while the DC part of an intra block is still to do
//   pos4: scan index in the coefficient loop; pos5: 1 when the level part of a read code is next

#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include "IPU/IpuDecoder.h"
#include "IPU/IpuVlc.h"

alignas(16) IpuDecoder ipuDecoder;
s32 ipuSkippedAddresses;

u8 ipuClipTable[1024];
u8 ipuZigzagScan[64];
u8 ipuAlternateScan[64];

namespace
{
// ISO/IEC 13818-2 Figures 7-2 and 7-3, as 8*row + column.
const u8 zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
					   41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
					   30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const u8 alternate[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
						  4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
						  52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Where frequency k of a row or column is held, so that the transform's butterflies read their
// inputs in pairs.
const u8 permutation[8] = {0, 4, 1, 5, 2, 6, 3, 7};

// Table 7-6, non-linear quantiser scale.
const u8 nonLinearScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
							   24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// The first coefficient of a non-intra block codes (0, 1) as "1s".
const VlcEntry firstCoefficientOne = {0, 1, 1};
// The code whose level part is still to read; kept between runs of a suspended block.
const VlcEntry* pendingCode = &firstCoefficientOne;

struct TableBuilder
{
	TableBuilder() { ipuBuildTables(); }
} tableBuilder;

IpuCommandState& cmd()
{
	return ipuCommand;
}

s32 saturate(s32 v)
{
	return v < -2048 ? -2048 : (v > 2047 ? 2047 : v);
}

s32 signExtend(u32 v, u32 bits)
{
	return static_cast<s32>(v << (32 - bits)) >> (32 - bits);
}
} // namespace

void ipuBuildTables()
{
	for (int i = 0; i < 1024; ++i)
	{
		const int v = i - 384;
		ipuClipTable[i] = static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
	}
	for (int i = 0; i < 64; ++i)
	{
		ipuZigzagScan[i] = static_cast<u8>(8 * permutation[zigzag[i] >> 3] + permutation[zigzag[i] & 7]);
		ipuAlternateScan[i] = static_cast<u8>(8 * permutation[alternate[i] >> 3] + permutation[alternate[i] & 7]);
	}
}

s32 ipuMapQuantizerScale(u32 code, bool nonLinear)
{
	code &= 31;
	return nonLinear ? nonLinearScale[code] : static_cast<s32>(2 * code);
}

// --------------------------------------------------------------------------------------------
// Variable-length decodes
// --------------------------------------------------------------------------------------------

u32 ipuGetMacroblockAddressIncrement()
{
	const u32 c = ipuBitsPeek(16);
	if (c >= 0x0300)
	{
		const VlcEntry& e = vlcMacroblockAddressIncrement.Lookup(c);
		ipuBitsSkip(e.length);
		return (u32(e.length) << 16) | u32(e.a);
	}
	switch (c >> 5)
	{
		case 8: // macroblock_escape
			ipuBitsSkip(11);
			return 0x000B0023;
		case 15: // macroblock_stuffing exists only in MPEG-1 streams
			if (ipuDecoder.mpeg1)
			{
				ipuBitsSkip(11);
				return 0x000B0022;
			}
			return 0;
		default: return 0;
	}
}

u32 ipuGetMacroblockModes()
{
	IpuDecoder& d = ipuDecoder;
	const u32 c = ipuBitsPeek(16);
	const bool frame = d.pictureStructure == 3;
	switch (d.codingType)
	{
		case 1:
		{
			if ((c >> 14) == 0)
				return 0;
			const VlcEntry& e = vlcMacroblockTypeI.Lookup(c);
			ipuBitsSkip(e.length);
			u32 modes = u32(e.a);
			if (frame && !d.frameDctOnly && ipuBitsGet(1))
				modes |= MacroblockInterlacedDct;
			return modes;
		}
		case 2:
		{
			if ((c >> 10) == 0)
				return 0;
			const VlcEntry& e = vlcMacroblockTypeP.Lookup(c);
			ipuBitsSkip(e.length);
			u32 modes = u32(e.a);
			if (frame && d.frameDctOnly)
			{
				if (modes & MacroblockMotionForward)
					modes |= MacroblockFrameMotion;
				return modes;
			}
			if (modes & MacroblockMotionForward)
				modes |= ipuBitsGet(2) << 6;
			if (frame && (modes & (MacroblockIntra | MacroblockPattern)) && ipuBitsGet(1))
				modes |= MacroblockInterlacedDct;
			return modes;
		}
		case 3:
		{
			if ((c >> 10) == 0)
				return 0;
			const VlcEntry& e = vlcMacroblockTypeB.Lookup(c);
			ipuBitsSkip(e.length);
			const u32 length = u32(e.length) << 16;
			u32 modes = u32(e.a);
			if (frame && d.frameDctOnly)
				return length | modes | MacroblockFrameMotion;
			if (!(modes & MacroblockIntra))
				modes |= ipuBitsGet(2) << 6;
			if (frame && (modes & (MacroblockIntra | MacroblockPattern)) && ipuBitsGet(1))
				modes |= MacroblockInterlacedDct;
			return length | modes;
		}
		case 4:
		{
			const u32 intra = ipuBitsGet(1);
			if (DevelLogEnabled)
				DevConsole.Warning(" Rare MPEG command! ");
			return intra ? 0x00010001 : 0;
		}
		default: return 0;
	}
}

s32 ipuGetQuantizerScale()
{
	return ipuMapQuantizerScale(ipuBitsGet(5), ipuDecoder.quantizerScaleType != 0);
}

u32 ipuGetCodedBlockPattern()
{
	const VlcEntry& e = vlcCodedBlockPattern.Lookup(ipuBitsPeek(16));
	ipuBitsSkip(e.length);
	return u32(e.a);
}

u32 ipuGetMotionCode()
{
	const u32 c = ipuBitsPeek(16);
	if (c & 0x8000)
	{
		ipuBitsSkip(1);
		return 0x00010000;
	}
	const VlcEntry& e = vlcMotionCode.Lookup(c);
	if (e.length == 0)
		return 0;
	ipuBitsSkip(e.length);
	const s32 value = ipuBitsGet(1) ? -e.a : e.a;
	return (u32(e.length) << 16) | static_cast<u32>(value);
}

u32 ipuGetDualPrimeVector()
{
	const VlcEntry& e = vlcDualPrime.Lookup(ipuBitsPeek(16));
	ipuBitsSkip(e.length);
	return (u32(e.length) << 16) | static_cast<u32>(s32(e.a));
}

namespace
{
// The size code and the differential together take up to 21 bits. The step is entered with 16
// bits ready; when the rest is not in the window yet it reports so without consuming anything,
// so a stream that arrives slowly decodes as it does when it is all there.
bool dcDiffReady(const VlcTable& sizes)
{
	const VlcEntry& e = sizes.Lookup(ipuBitsPeek(16));
	return ipuBitsReady(u32(e.length) + u32(e.a));
}

s32 dcDiff(const VlcTable& sizes)
{
	const VlcEntry& e = sizes.Lookup(ipuBitsPeek(16));
	ipuBitsSkip(e.length);
	const u32 size = u32(e.a);
	if (size == 0)
		return 0;
	const u32 v = ipuBitsGet(size);
	if (v < (1u << (size - 1)))
		return static_cast<s32>(v) - (1 << size) + 1;
	return static_cast<s32>(v);
}
} // namespace

s32 ipuGetLumaDcDiff()
{
	return dcDiff(vlcDcSizeLuma);
}

s32 ipuGetChromaDcDiff()
{
	return dcDiff(vlcDcSizeChroma);
}

// --------------------------------------------------------------------------------------------
// Coefficients
// --------------------------------------------------------------------------------------------

bool ipuDecodeIntraCoefficients()
{
	IpuDecoder& d = ipuDecoder;
	IpuCommandState& s = cmd();
	const VlcTable& table = (d.intraVlcFormat && !d.mpeg1) ? vlcDctTableOne : vlcDctTableZero;
	const u8* scan = d.alternateScan ? ipuAlternateScan : ipuZigzagScan;
	const u8* W = d.intraMatrix;
	const s32 q = d.quantizerScale;

	s32 i = s.pos[4] + 1;
	bool levelNext = s.pos[5] == 1;
	for (;;)
	{
		if (!levelNext)
		{
			if (!ipuBitsReady(16))
			{
				s.pos[4] = i - 1;
				return false;
			}
			const u32 c = ipuBitsPeek(16);
			const VlcEntry& e = table.Lookup(c);
			if (c < 0x10 || e.length == 0 || e.a == DctEndOfBlock)
			{
				if (e.a == DctEndOfBlock)
					ipuBitsSkip(e.length);
				s.pos[4] = 0;
				return true;
			}
			ipuBitsSkip(e.length);
			pendingCode = &e;
			i += (e.a == DctEscape) ? static_cast<s32>(ipuBitsGet(6)) : e.a;
			if (i >= 64)
			{
				s.pos[4] = 0;
				return true;
			}
		}
		levelNext = false;
		if (i >= 64) // only a damaged state resumes a level past the block
		{
			s.pos[4] = s.pos[5] = 0;
			return true;
		}

		if (!ipuBitsReady(16))
		{
			s.pos[5] = 1;
			s.pos[4] = i - 1;
			return false;
		}
		const u32 j = scan[i];
		const s32 wq = s32(W[i]) * q;
		s32 val;
		if (pendingCode->a == DctEscape)
		{
			if (!d.mpeg1)
			{
				val = (signExtend(ipuBitsGet(12), 12) * wq) >> 4;
			}
			else
			{
				s32 v = signExtend(ipuBitsGet(8), 8);
				if ((v & 0x7f) == 0)
					v = static_cast<s32>(ipuBitsGet(8)) + 2 * v;
				val = (v * wq) >> 4;
				val = val >= 0 ? ((val - 1) | 1) : (val | 1);
			}
		}
		else
		{
			val = (pendingCode->b * wq) >> 4;
			if (d.mpeg1)
				val = (val - 1) | 1;
			if (ipuBitsGet(1))
				val = -val;
		}
		d.coefficients[j] = static_cast<s16>(saturate(val));
		s.pos[5] = 0;
		i += 1;
	}
}

bool ipuDecodeNonIntraCoefficients(s32& endIndex)
{
	IpuDecoder& d = ipuDecoder;
	IpuCommandState& s = cmd();
	const u8* scan = d.alternateScan ? ipuAlternateScan : ipuZigzagScan;
	const u8* W = d.nonIntraMatrix;
	const s32 q = d.quantizerScale;

	s32 i = s.pos[4];
	bool levelNext = s.pos[5] == 1;
	for (;;)
	{
		if (!levelNext)
		{
			if (!ipuBitsReady(16))
			{
				s.pos[4] = i;
				return false;
			}
			const u32 c = ipuBitsPeek(16);
			const VlcEntry& e = (i == 0 && c >= 0x8000) ? firstCoefficientOne : vlcDctTableZero.Lookup(c);
			if (c < 0x10 || e.length == 0)
			{
				s.pos[4] = 0;
				return true;
			}
			ipuBitsSkip(e.length);
			if (e.a == DctEndOfBlock)
			{
				endIndex = i;
				s.pos[4] = 0;
				return true;
			}
			pendingCode = &e;
			i += (e.a == DctEscape) ? static_cast<s32>(ipuBitsGet(6)) : e.a;
			if (i >= 64)
			{
				endIndex = i;
				s.pos[4] = 0;
				return true;
			}
		}
		levelNext = false;
		if (i >= 64)
		{
			s.pos[4] = s.pos[5] = 0;
			return true;
		}

		if (!ipuBitsReady(16))
		{
			s.pos[5] = 1;
			s.pos[4] = i;
			return false;
		}
		const u32 j = scan[i];
		const s32 wq = s32(W[i]) * q;
		s32 val;
		if (pendingCode->a == DctEscape)
		{
			if (!d.mpeg1)
			{
				const s32 v = signExtend(ipuBitsGet(12), 12);
				val = ((2 * v + (v < 0 ? -1 : 1)) * wq) >> 5;
			}
			else
			{
				s32 v = signExtend(ipuBitsGet(8), 8);
				if ((v & 0x7f) == 0)
					v = static_cast<s32>(ipuBitsGet(8)) + 2 * v;
				val = ((2 * v + (v < 0 ? -1 : 1)) * wq) / 32;
				val = val >= 0 ? ((val - 1) | 1) : (val | 1);
			}
		}
		else
		{
			val = ((2 * pendingCode->b + 1) * wq) >> 5;
			if (ipuBitsGet(1))
				val = -val;
		}
		d.coefficients[j] = static_cast<s16>(saturate(val));
		s.pos[5] = 0;
		i += 1;
	}
}

// --------------------------------------------------------------------------------------------
// Inverse DCT
// --------------------------------------------------------------------------------------------

// Rows are read through the coefficient permutation; the results are spatial samples in natural
// order (8 * y + x).
void ipuIdct(s16* block)
{
	constexpr s32 W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

	for (int u = 0; u < 8; ++u)
	{
		s16* row = block + 8 * permutation[u];
		// Held at 0,4,1,5,2,6,3,7: row[1] is X2, row[4] is X1 and so on.
		const s32 X0 = row[0], X1 = row[4], X2 = row[1], X3 = row[5], X4 = row[2], X5 = row[6], X6 = row[3],
				  X7 = row[7];
		if (!(X1 | X2 | X3 | X4 | X5 | X6 | X7))
		{
			const s16 v = static_cast<s16>(8 * X0);
			for (int x = 0; x < 8; ++x)
				row[x] = v;
			continue;
		}
		const s32 t0 = (X0 << 11) + 128 + (X4 << 11);
		const s32 t1 = (X0 << 11) + 128 - (X4 << 11);
		const s32 t2 = W2 * X2 + W6 * X6;
		const s32 t3 = W6 * X2 - W2 * X6;
		const s32 a0 = t0 + t2, a1 = t1 + t3, a2 = t1 - t3, a3 = t0 - t2;
		const s32 c4 = W1 * X1 + W7 * X7, c7 = W7 * X1 - W1 * X7;
		const s32 c5 = W3 * X3 + W5 * X5, c6 = W3 * X5 - W5 * X3;
		const s32 b0 = c4 + c5, b3 = c6 + c7, Q = c4 - c5, P = c7 - c6;
		// Coefficients far outside the accuracy ranges take these products beyond 32 bits; they wrap, as the
		// arithmetic of 32-bit registers does, rather than being undefined.
		const s32 b1 = static_cast<s32>(181u * static_cast<u32>(Q + P)) >> 8;
		const s32 b2 = static_cast<s32>(181u * static_cast<u32>(Q - P)) >> 8;
		row[0] = static_cast<s16>((a0 + b0) >> 8);
		row[1] = static_cast<s16>((a1 + b1) >> 8);
		row[2] = static_cast<s16>((a2 + b2) >> 8);
		row[3] = static_cast<s16>((a3 + b3) >> 8);
		row[4] = static_cast<s16>((a3 - b3) >> 8);
		row[5] = static_cast<s16>((a2 - b2) >> 8);
		row[6] = static_cast<s16>((a1 - b1) >> 8);
		row[7] = static_cast<s16>((a0 - b0) >> 8);
	}

	for (int x = 0; x < 8; ++x)
	{
		const s32 Y0 = block[8 * 0 + x], Y1 = block[8 * 4 + x], Y2 = block[8 * 1 + x], Y3 = block[8 * 5 + x],
				  Y4 = block[8 * 2 + x], Y5 = block[8 * 6 + x], Y6 = block[8 * 3 + x], Y7 = block[8 * 7 + x];
		const s32 t0 = ((Y0 + 32) << 11) + (Y4 << 11);
		const s32 t1 = ((Y0 + 32) << 11) - (Y4 << 11);
		const s32 t2 = W2 * Y2 + W6 * Y6;
		const s32 t3 = W6 * Y2 - W2 * Y6;
		const s32 a0 = t0 + t2, a1 = t1 + t3, a2 = t1 - t3, a3 = t0 - t2;
		const s32 c4 = W1 * Y1 + W7 * Y7, c7 = W7 * Y1 - W1 * Y7;
		const s32 c5 = W3 * Y3 + W5 * Y5, c6 = W3 * Y5 - W5 * Y3;
		const s32 b0 = c4 + c5, b3 = c6 + c7;
		const s32 Q = (c4 - c5) >> 8, P = (c7 - c6) >> 8;
		const s32 b1 = 181 * (Q + P);
		const s32 b2 = 181 * (Q - P);
		block[8 * 0 + x] = static_cast<s16>((a0 + b0) >> 17);
		block[8 * 1 + x] = static_cast<s16>((a1 + b1) >> 17);
		block[8 * 2 + x] = static_cast<s16>((a2 + b2) >> 17);
		block[8 * 3 + x] = static_cast<s16>((a3 + b3) >> 17);
		block[8 * 4 + x] = static_cast<s16>((a3 - b3) >> 17);
		block[8 * 5 + x] = static_cast<s16>((a2 - b2) >> 17);
		block[8 * 6 + x] = static_cast<s16>((a1 - b1) >> 17);
		block[8 * 7 + x] = static_cast<s16>((a0 - b0) >> 17);
	}
}

// --------------------------------------------------------------------------------------------
// Blocks
// --------------------------------------------------------------------------------------------

bool ipuDecodeIntraBlock(int block, u8* destination, int stride, int component)
{
	IpuDecoder& d = ipuDecoder;
	IpuCommandState& s = cmd();
	// IDEC keeps its block marker in pos2, BDEC in pos1.
	s32& marker = (s.current >> 28) == 1 ? s.pos[2] : s.pos[1];

	if (!(marker == block + 1 && s.pos[3] == 0))
	{
		s.pos[3] = 0;
		const VlcTable& sizes = component == 0 ? vlcDcSizeLuma : vlcDcSizeChroma;
		if (!ipuBitsReady(16) || !dcDiffReady(sizes))
		{
			s.pos[3] = 1;
			marker = block + 1;
			return false;
		}
		s16& predictor = d.dcPredictor[component];
		predictor = static_cast<s16>(predictor + dcDiff(sizes));
		d.coefficients[0] = static_cast<s16>(predictor << (3 - d.intraDcPrecision));
	}

	if (!ipuDecodeIntraCoefficients())
	{
		marker = block + 1;
		return false;
	}

	ipuIdct(d.coefficients);
	s16* row = d.coefficients;
	for (int y = 0; y < 8; ++y, row += 8, destination += stride)
	{
		for (int x = 0; x < 8; ++x)
			destination[x] = static_cast<u8>(row[x] < 0 ? 0 : (row[x] > 255 ? 255 : row[x]));
		std::memset(row, 0, 16);
	}
	return true;
}

bool ipuDecodeNonIntraBlock(int block, s16* destination, int stride)
{
	IpuDecoder& d = ipuDecoder;
	s32& marker = cmd().pos[1];
	if (marker != block + 1)
		std::memset(d.coefficients, 0, sizeof(d.coefficients));

	s32 endIndex = 0;
	if (!ipuDecodeNonIntraCoefficients(endIndex))
	{
		marker = block + 1;
		return false;
	}

	ipuIdct(d.coefficients);
	s16* row = d.coefficients;
	for (int y = 0; y < 8; ++y, row += 8, destination += stride)
	{
		std::memcpy(destination, row, 16);
		std::memset(row, 0, 16);
	}
	return true;
}

namespace
{
struct BlockPlace
{
	int offset;
	int stride;
};

// Places of Y0-Y3 in the 16x16 luminance plane; the lower pair starts one row down with rows
// two apart for an interlaced DCT.
void lumaPlaces(u32 modes, BlockPlace (&places)[4])
{
	const bool field = modes & MacroblockInterlacedDct;
	const int offset = field ? 16 : 128;
	const int stride = field ? 32 : 16;
	places[0] = {0, stride};
	places[1] = {8, stride};
	places[2] = {offset, stride};
	places[3] = {offset + 8, stride};
}

// The six intra blocks of a macroblock into the 8-bit macroblock, from the one under way on.
bool decodeIntraBlocks(s32 marker)
{
	IpuDecoder& d = ipuDecoder;
	BlockPlace luma[4];
	lumaPlaces(d.macroblockModes, luma);
	for (int k = marker > 0 ? marker - 1 : 0; k < 6; ++k)
	{
		bool done;
		if (k < 4)
			done = ipuDecodeIntraBlock(k, d.mb8.Y + luma[k].offset, luma[k].stride, 0);
		else if (k == 4)
			done = ipuDecodeIntraBlock(k, d.mb8.Cb, 8, 1);
		else
			done = ipuDecodeIntraBlock(k, d.mb8.Cr, 8, 2);
		if (!done)
			return false;
	}
	return true;
}

void resetDcPredictors()
{
	const s16 v = static_cast<s16>(128 << ipuDecoder.intraDcPrecision);
	ipuDecoder.dcPredictor[0] = ipuDecoder.dcPredictor[1] = ipuDecoder.dcPredictor[2] = v;
}
} // namespace

void ipuSetOutput(const void* buffer, u32 entries)
{
	const u8* base = reinterpret_cast<const u8*>(&ipuDecoder.mb8);
	ipuDecoder.outputIndex = static_cast<u32>((static_cast<const u8*>(buffer) - base) / 16);
	ipuDecoder.outputCount = entries;
}

bool ipuFlushOutput()
{
	IpuDecoder& d = ipuDecoder;
	if (d.outputCount == 0)
		return true;
	// The index comes from a savestate too; it is checked there, but a wrong one must never reach
	// past the decoder record.
	const u8* base = reinterpret_cast<const u8*>(&d.mb8);
	const u32 written = ipuOutFifoWrite(base + 16 * d.outputIndex, d.outputCount);
	d.outputIndex += written;
	d.outputCount -= written;
	return d.outputCount == 0;
}

// --------------------------------------------------------------------------------------------
// IDEC slice and BDEC macroblock
// --------------------------------------------------------------------------------------------

bool ipuDecodeSlice()
{
	IpuDecoder& d = ipuDecoder;
	IpuCommandState& s = cmd();
	for (;;)
	{
		switch (s.pos[1])
		{
			case 0:
				d.macroblockModes = ipuGetMacroblockModes();
				if (d.macroblockModes & MacroblockQuant)
					d.quantizerScale = ipuGetQuantizerScale();
				d.codedBlockPattern = 0x3f;
				std::memset(&d.mb8, 0, sizeof(d.mb8));
				std::memset(d.rgb32, 0, sizeof(d.rgb32));
				s.pos[1] = 1;
				[[fallthrough]];

			case 1:
				// The six blocks are intra blocks whatever the macroblock type said.
				if (!decodeIntraBlocks(s.pos[2]))
					return false;
				ipuYcbcrToRgb32();
				ipuApplyThresholds();
				if (d.signOffset)
					ipuApplySignOffset();
				if (d.outputFormat == 0)
				{
					ipuSetOutput(d.rgb32, 64);
				}
				else
				{
					ipuRgb32ToRgb16();
					ipuSetOutput(d.rgb16, 32);
				}
				s.pos[1] = 2;
				[[fallthrough]];

			case 2:
				if (!ipuFlushOutput())
					return false;
				ipuSkippedAddresses = 0;
				s.pos[1] = 3;
				[[fallthrough]];

			case 3:
				for (;;)
				{
					if (!ipuBitsReady(16))
						return false;
					const u32 c = ipuBitsPeek(16);
					if (c >= 0x0300)
					{
						const VlcEntry& e = vlcMacroblockAddressIncrement.Lookup(c);
						ipuBitsSkip(e.length);
						ipuSkippedAddresses += e.a - 1;
						if (ipuSkippedAddresses != 0)
							resetDcPredictors();
						break;
					}
					const u32 top = c >> 5;
					if (top == 8)
					{
						ipuSkippedAddresses += 33;
						ipuBitsSkip(11);
						continue;
					}
					if (top == 15)
					{
						ipuBitsSkip(11);
						continue;
					}
					return true; // no increment: the slice ends here
				}
				s.pos[1] = 4;
				[[fallthrough]];

			case 4:
				if (!ipuBitsReady(16))
					return false;
				s.pos[1] = 0;
				s.pos[2] = 0;
				continue;

			default:
				// Only a damaged state can hold another value; end the slice.
				return true;
		}
	}
}

bool ipuDecodeMacroblock()
{
	IpuDecoder& d = ipuDecoder;
	IpuCommandState& s = cmd();
	if (d.macroblockModes & MacroblockIntra)
	{
		if (s.pos[1] == 0)
			d.codedBlockPattern = 0x3f;
		if (!decodeIntraBlocks(s.pos[1]))
			return false;
		const u8* from = reinterpret_cast<const u8*>(&d.mb8);
		s16* to = reinterpret_cast<s16*>(&d.mb16);
		for (size_t i = 0; i < sizeof(d.mb8); ++i)
			to[i] = from[i];
	}
	else
	{
		if (s.pos[1] == 0)
			d.codedBlockPattern = ipuGetCodedBlockPattern();
		BlockPlace luma[4];
		lumaPlaces(d.macroblockModes, luma);
		for (int k = s.pos[1] > 0 ? s.pos[1] - 1 : 0; k < 6; ++k)
		{
			if (!(d.codedBlockPattern & (0x20u >> k)))
				continue;
			bool done;
			if (k < 4)
				done = ipuDecodeNonIntraBlock(k, d.mb16.Y + luma[k].offset, luma[k].stride);
			else if (k == 4)
				done = ipuDecodeNonIntraBlock(k, d.mb16.Cb, 8);
			else
				done = ipuDecodeNonIntraBlock(k, d.mb16.Cr, 8);
			if (!done)
				return false;
		}
	}
	ipuSetOutput(&d.mb16, 48);
	return true;
}
