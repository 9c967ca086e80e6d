// Whole pictures made by a real MPEG encoder, decoded through the IPU's commands as a game drives
// them, against the encoder's own decode.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "FileText.h"
#include "IpuTestSupport.h"

namespace
{

// Indexed by scan position, the table gives the row-major place in the 8x8 block: position 2 holds
// 8, the first coefficient of the second row.
const u8 zigzagNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
							  41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
							  30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const u8 alternateNatural[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
								 4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
								 52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
// Stored in row-major order, not scan order; it stays in force when the sequence header carries no
// matrix of its own.
const u8 defaultIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
								   19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
								   22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
								   26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Reads bit fields with the highest bit of each byte first. It checks no bounds, so the caller
// must know that the header is complete.
class BitReader
{
public:
	BitReader(const std::vector<u8>& data, size_t byte) : m_data(data), m_bit(8 * byte) {}
	u32 Get(u32 n)
	{
		u32 v = 0;
		// The first bit read ends up highest: Get(12) over the bytes 2D 01 gives 0x2D0, or 720.
		for (u32 i = 0; i < n; ++i, ++m_bit)
			v = (v << 1) | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1);
		return v;
	}

private:
	// Only a reference, so the reader must be gone before the vector is moved or freed.
	const std::vector<u8>& m_data;
	size_t m_bit;
};

// What a game's MPEG library learns from the headers of one intra picture.
struct IntraPicture
{
	std::vector<u8> stream;
	int width = 0, height = 0;
	bool mpeg1 = true;
	bool progressive = true;
	u8 intraMatrix[64]; // natural order
	// These defaults serve an MPEG-1 stream, which has no picture coding extension to replace
	// them: 8-bit DC, zigzag scan and no dct_type bit in the macroblocks.
	u32 dcPrecision = 0, qScaleType = 0, intraVlc = 0, alternateScan = 0, framePredFrameDct = 1;
	struct Slice
	{
		u32 row;      // macroblock row
		size_t start; // byte after the slice start code
	};
	std::vector<Slice> slices;

	// Looks for the start code prefix 00 00 01 at every byte and reads the headers it knows. If a
	// header occurs twice, the later one wins, while slices add up in stream order.
	static IntraPicture Parse(std::vector<u8> data)
	{
		IntraPicture p;
		std::memcpy(p.intraMatrix, defaultIntraMatrix, 64);
		for (size_t i = 0; i + 4 <= data.size(); ++i)
		{
			if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
				continue;
			const u8 code = data[i + 3];
			BitReader r(data, i + 4);
			if (code == 0xB3)
			{
				p.width = r.Get(12);
				p.height = r.Get(12);
				// Aspect ratio, frame rate, bit rate, marker, buffer size and the constrained flag
				// are passed over; the next bit tells whether an intra matrix follows.
				r.Get(4 + 4 + 18 + 1 + 10 + 1);
				// The header sends the matrix in zigzag order whatever scan the picture uses, so
				// it is put back into natural order here.
				if (r.Get(1))
					for (int k = 0; k < 64; ++k)
						p.intraMatrix[zigzagNatural[k]] = static_cast<u8>(r.Get(8));
			}
			else if (code == 0xB5)
			{
				const u32 id = r.Get(4);
				// Extension 1 belongs to the sequence and exists only in MPEG-2, so its presence
				// clears mpeg1; extension 8 belongs to the picture.
				if (id == 1)
				{
					p.mpeg1 = false;
					r.Get(8);
					p.progressive = r.Get(1);
				}
				if (id == 8)
				{
					r.Get(16);
					p.dcPrecision = r.Get(2);
					r.Get(2 + 1);
					p.framePredFrameDct = r.Get(1);
					r.Get(1);
					p.qScaleType = r.Get(1);
					p.intraVlc = r.Get(1);
					p.alternateScan = r.Get(1);
				}
			}
			else if (code >= 0x01 && code <= 0xAF)
			{
				// Slice start codes count macroblock rows from 1, so code 0x05 is row 4. The data
				// begins right after the four bytes of the code.
				p.slices.push_back({u32(code) - 1, i + 4});
			}
		}
		// The move comes last, because the loop and its bit readers still use the vector.
		p.stream = std::move(data);
		return p;
	}

	// An interlaced sequence codes frames in pairs of macroblock rows; the decoded frame is cut to
	// the height.
	int CodedHeight() const { return progressive ? (height + 15) / 16 * 16 : (height + 31) / 32 * 32; }

	// The intra matrix in the order of the scan the picture uses, as the IPU weighs coefficients
	// by their scan position.
	std::vector<u8> MatrixForScan() const
	{
		std::vector<u8> m(64);
		// With the default matrix, entry 2 is element 8 (16) for the zigzag scan but element 16
		// (19) for the alternate one.
		for (int i = 0; i < 64; ++i)
			m[i] = intraMatrix[(alternateScan ? alternateNatural : zigzagNatural)[i]];
		return m;
	}
};

struct Planes
{
	int width, height;
	std::vector<u8> Y, Cb, Cr;

	Planes(int w, int h) : width(w), height(h), Y(w * h), Cb(w * h / 4), Cr(w * h / 4) {}

	// Keeps the top h rows. As the width is unchanged, they are simply the front of each plane; h
	// must not exceed the height.
	Planes Cropped(int h) const
	{
		Planes c(width, h);
		std::memcpy(c.Y.data(), Y.data(), c.Y.size());
		std::memcpy(c.Cb.data(), Cb.data(), c.Cb.size());
		std::memcpy(c.Cr.data(), Cr.data(), c.Cr.size());
		return c;
	}

	void PutMacroblock(u32 row, u32 col, const u8* y, const u8* cb, const u8* cr)
	{
		// Checked before anything is written, since a wrong address would land outside the planes.
		// A failed ASSERT leaves only this method, and the caller goes on.
		ASSERT_LT(16 * col, u32(width));
		ASSERT_LT(16 * row, u32(height));
		for (int r = 0; r < 16; ++r)
			for (int c = 0; c < 16; ++c)
				Y[(16 * row + r) * width + 16 * col + c] = y[16 * r + c];
		for (int r = 0; r < 8; ++r)
			for (int c = 0; c < 8; ++c)
			{
				Cb[(8 * row + r) * (width / 2) + 8 * col + c] = cb[8 * r + c];
				Cr[(8 * row + r) * (width / 2) + 8 * col + c] = cr[8 * r + c];
			}
	}
};

struct Mismatch
{
	int worst = 0;
	std::string where;
	void Compare(const char* plane, const std::vector<u8>& ours, const std::vector<u8>& theirs)
	{
		for (size_t i = 0; i < ours.size(); ++i)
		{
			const int d = std::abs(int(ours[i]) - int(theirs[i]));
			// The strict comparison keeps the first place of the largest difference, over all
			// planes compared with the same object.
			if (d > worst)
			{
				worst = d;
				where = std::string(plane) + " sample " + std::to_string(i) + ": ours " + std::to_string(ours[i]) +
						", reference " + std::to_string(theirs[i]);
			}
		}
	}
};

struct StreamCase
{
	const char* label;
	const char* file;
	u32 inChunk;  // entries the input channel delivers per step
	u32 outChunk; // entries the output channel takes per step
};

class IpuMpegTest : public IpuTest, public ::testing::WithParamInterface<StreamCase>
{
protected:
	IntraPicture m_picture;
	std::vector<u8> m_reference;

	void SetUp() override
	{
		IpuTest::SetUp();
		const std::string base = std::string(TAVRI_MPEG_DIR) + "/" + GetParam().file;
		m_picture = IntraPicture::Parse(ReadFileBytes(base + ".m2v"));
		m_reference = ReadFileBytes(base + ".yuv");
		// Without a size or slices the decoding loops would have nothing to compare and the tests
		// would pass emptily.
		ASSERT_GT(m_picture.width, 0);
		ASSERT_FALSE(m_picture.slices.empty());
	}

	Planes ReferencePlanes() const
	{
		Planes ref(m_picture.width, m_picture.height);
		const size_t ySize = ref.Y.size(), cSize = ref.Cb.size();
		std::memcpy(ref.Y.data(), m_reference.data(), ySize);
		std::memcpy(ref.Cb.data(), m_reference.data() + ySize, cSize);
		std::memcpy(ref.Cr.data(), m_reference.data() + ySize + cSize, cSize);
		return ref;
	}

	void SetUpDecoder(IpuDriver& driver)
	{
		const IntraPicture& p = m_picture;
		ipuWrite32(0x10, (p.dcPrecision << 16) | (p.alternateScan << 20) | (p.intraVlc << 21) | (p.qScaleType << 22) |
							 (u32(p.mpeg1) << 23) | (1u << 24));
		// The clear empties the FIFO and the bit window, so that SETIQ reads the matrix from its
		// first bit.
		ipuWrite32(0x00, IpuCommand(0));
		driver.SetStream(MatrixForSetIq());
		ASSERT_TRUE(driver.Run(IpuCommand(5, 0)));
	}

	std::vector<u8> MatrixForSetIq() const { return m_picture.MatrixForScan(); }

	// Starts the slice's data in the input FIFO and reads its header; returns the quantiser scale
	// code and leaves the first macroblock's address increment decoded.
	u32 BeginSlice(IpuDriver& driver, const IntraPicture::Slice& slice, u32 bitOffset, u32& column)
	{
		// The slice data after `bitOffset` bits of padding, which the clear skips.
		std::vector<u8> data(m_picture.stream.begin() + slice.start, m_picture.stream.end());
		std::vector<u8> shifted(data.size() + 1, 0);
		for (size_t i = 0; i < data.size(); ++i)
		{
			// Each byte is split over two: with offset 3, FF becomes 1F followed by E0. That is
			// why the vector has one byte more.
			shifted[i] |= static_cast<u8>(data[i] >> bitOffset);
			shifted[i + 1] |= static_cast<u8>(data[i] << (8 - bitOffset));
		}
		ipuWrite32(0x00, IpuCommand(0, bitOffset));
		driver.SetStream(bitOffset ? shifted : data);
		EXPECT_TRUE(driver.Run(IpuCommand(4)));
		const u32 head = ipuRegs().cmdData;
		const u32 qsc = head >> 27;
		// Five bits of scale code, nine for each extra flag and byte, one for the closing zero
		// flag: 6 bits without extra bytes, 15 with one.
		u32 skip = 5;
		while ((head >> (31 - skip)) & 1) // extra_bit_slice and its byte
			skip += 9;
		skip += 1;
		EXPECT_TRUE(driver.Run(IpuCommand(3, skip)));
		// The increment counts from 1 at the start of a row, so 0x00010001 means column 0.
		column = (ipuRegs().cmdData & 0xffff) - 1;
		return qsc;
	}
};

// Drives each slice one macroblock at a time: VDEC for the type, FDEC to peek at the optional
// fields, BDEC for the samples, then VDEC for the next address increment.
TEST_P(IpuMpegTest, BdecGivesTheEncodersPlanes)
{
	const IntraPicture& p = m_picture;
	IpuDriver driver;
	driver.SetChunk(GetParam().inChunk, GetParam().outChunk);
	SetUpDecoder(driver);

	Planes coded(p.width, p.CodedHeight());
	for (const auto& slice : p.slices)
	{
		u32 column;
		u32 qsc = BeginSlice(driver, slice, 0, column);
		// The first macroblock sets bit 26 of BDEC, which resets the DC predictors; later ones
		// build on the macroblock before.
		bool first = true, lastScd = false;
		for (;;)
		{
			ASSERT_TRUE(driver.Run(IpuCommand(3, 1u << 26)));
			const u32 modes = ipuRegs().cmdData & 0xffff;
			ASSERT_TRUE(modes & MacroblockIntra) << "macroblock type " << modes;
			ASSERT_TRUE(driver.Run(IpuCommand(4)));
			u32 next = ipuRegs().cmdData, used = 0, dct = 0;
			if (!p.framePredFrameDct)
			{
				dct = next >> 31;
				used += 1;
			}
			if (modes & MacroblockQuant)
			{
				// With a dct_type bit in front, the code lies in bits 30 to 26. The new scale also
				// holds for the following macroblocks that bring none.
				qsc = (next << used) >> 27;
				used += 5;
			}
			driver.output.clear();
			// FDEC took nothing from the stream, so the low bits tell BDEC to skip the fields
			// parsed above, up to 6 bits.
			ASSERT_TRUE(driver.Run(IpuCommand(2, (1u << 27) | (u32(first) << 26) | (dct << 25) | (qsc << 16) | used)));
			ASSERT_EQ(driver.output.size(), 16u * 48);
			const s16* mb = reinterpret_cast<const s16*>(driver.output.data());
			u8 samples[384];
			for (int i = 0; i < 384; ++i)
			{
				ASSERT_GE(mb[i], 0);
				ASSERT_LE(mb[i], 255);
				samples[i] = static_cast<u8>(mb[i]);
			}
			coded.PutMacroblock(slice.row, column, samples, samples + 256, samples + 320);
			first = false;
			lastScd = ipuRegs().ctrl.SCD;

			ASSERT_TRUE(driver.Run(IpuCommand(3, 0)));
			const u32 increment = ipuRegs().cmdData;
			// Zero means no address code matched, which is what the zeros before the next start
			// code give.
			if (increment == 0)
				break;
			ASSERT_LT(increment & 0xffff, 34u) << "no escapes in these pictures";
			column += increment & 0xffff;
		}
		EXPECT_TRUE(lastScd) << "the slice's last macroblock ends at a start code";
	}

	const Planes ref = ReferencePlanes();
	const Planes ours = coded.Cropped(p.height);
	Mismatch m;
	m.Compare("Y", ours.Y, ref.Y);
	m.Compare("Cb", ours.Cb, ref.Cb);
	m.Compare("Cr", ours.Cr, ref.Cr);
	EXPECT_LE(m.worst, 1) << m.where;
}

// Decodes whole slices with one IDEC each. The output is RGB, so the hook copies the 8-bit samples
// out of the decoder before the next macroblock replaces them.
TEST_P(IpuMpegTest, IdecSlicesGiveTheEncodersPlanesAtAnyBitOffset)
{
	const IntraPicture& p = m_picture;
	const Planes ref = ReferencePlanes();
	for (u32 offset : {0u, 3u, 7u})
	{
		ipuHardReset();
		IpuDriver driver;
		driver.SetChunk(GetParam().inChunk, GetParam().outChunk);
		SetUpDecoder(driver);

		Planes coded(p.width, p.CodedHeight());
		u32 row = 0, column = 0;
		std::vector<std::vector<u8>> macroblocks;
		for (const auto& slice : p.slices)
		{
			// The last slice's hook must not run during the header commands of this one.
			driver.onStep = nullptr;
			const u32 qsc = BeginSlice(driver, slice, offset, column);
			row = slice.row;
			macroblocks.clear();
			driver.output.clear();
			driver.onStep = [&]
			{
				// While a macroblock's RGB output is under way its 8-bit samples are still there.
				if (ipuCommand.pos[1] != 2)
					return;
				const size_t produced = driver.output.size() / 16 + ipuRegs().ctrl.OFC;
				// Entries already written for the current macroblock are taken off the total,
				// leaving whole macroblocks of 64. With 150 produced and outputCount 42, 150 - 22
				// = 128, so the index is 2.
				const size_t index = (produced - (64 - ipuDecoder.outputCount)) / 64;
				if (index == macroblocks.size())
				{
					const u8* mb = reinterpret_cast<const u8*>(&ipuDecoder.mb8);
					macroblocks.emplace_back(mb, mb + 384);
				}
			};
			const u32 dtd = p.framePredFrameDct ? 0 : 1;
			ASSERT_TRUE(driver.Run(IpuCommand(1, (dtd << 24) | (qsc << 16))));
			ASSERT_EQ(driver.output.size(), macroblocks.size() * 64 * 16);
			for (const auto& mb : macroblocks)
				coded.PutMacroblock(row, column++, mb.data(), mb.data() + 256, mb.data() + 320);
			EXPECT_TRUE(ipuRegs().ctrl.SCD);
			// Shifted streams have their start codes off the byte grid; the stream ends without one.
			if (offset == 0 && &slice != &p.slices.back())
			{
				EXPECT_EQ(ipuRegs().topBstop >> 8, 1u) << "BSTOP shows the next start code";
			}
		}

		const Planes ours = coded.Cropped(p.height);
		Mismatch m;
		m.Compare("Y", ours.Y, ref.Y);
		m.Compare("Cb", ours.Cb, ref.Cb);
		m.Compare("Cr", ours.Cr, ref.Cr);
		EXPECT_LE(m.worst, 1) << "bit offset " << offset << ": " << m.where;
	}
}

// Starving the input and the output suspends the decoder at many places; the result must be
// what an uninterrupted run gives.
TEST_P(IpuMpegTest, SuspendedRunsGiveTheSameOutputAsUninterruptedOnes)
{
	const IntraPicture& p = m_picture;
	// Returns the RGB16 output of all slices. Its checks are EXPECTs because an ASSERT cannot
	// return from a lambda that yields a value.
	auto decodeAll = [&](u32 inChunk, u32 outChunk)
	{
		ipuHardReset();
		IpuDriver driver;
		driver.SetChunk(inChunk, outChunk);
		SetUpDecoder(driver);
		std::vector<u8> all;
		for (const auto& slice : p.slices)
		{
			u32 column;
			const u32 qsc = BeginSlice(driver, slice, 0, column);
			driver.output.clear();
			const u32 dtd = p.framePredFrameDct ? 0 : 1;
			EXPECT_TRUE(driver.Run(IpuCommand(1, (dtd << 24) | (qsc << 16) | (1u << 27))));
			all.insert(all.end(), driver.output.begin(), driver.output.end());
		}
		return all;
	};
	const std::vector<u8> whole = decodeAll(8, 8);
	ASSERT_FALSE(whole.empty());
	EXPECT_EQ(decodeAll(1, 8), whole);
	EXPECT_EQ(decodeAll(1, 1), whole);
	EXPECT_EQ(decodeAll(3, 2), whole);
}

namespace
{
// The reference conversion of one pixel.
void ReferenceRgb(int Y, int Cb, int Cr, u8* out)
{
	auto floorDiv = [](int v) { return v >> 8; };
	// The factors are doubled, and the final shift halves with rounding: Y 235 gives 219 * 596 >>
	// 8 = 509, then 510 >> 1 = 255.
	const int y = floorDiv((Y > 16 ? Y - 16 : 0) * 596);
	const int r = floorDiv((Cr - 128) * 816);
	// The two terms are floored apart: Cb and Cr of 127 give 1 + 0, where one common shift would
	// give 2.
	const int g = floorDiv((Cr - 128) * -416) + floorDiv((Cb - 128) * -200);
	const int b = floorDiv((Cb - 128) * 1032);
	auto clamp = [](int v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
	out[0] = clamp((y + r + 1) >> 1);
	out[1] = clamp((y + g + 1) >> 1);
	out[2] = clamp((y + b + 1) >> 1);
	out[3] = 0x80;
}
} // namespace

// IDEC's RGB32 output is the reference conversion of the decoded samples, which are within 1 of
// the encoder's own; through the conversion that is at most 4 in R, G or B.
TEST_P(IpuMpegTest, IdecRgbIsTheReferenceConversionOfTheEncodersPlanes)
{
	const IntraPicture& p = m_picture;
	const Planes ref = ReferencePlanes();
	IpuDriver driver;
	driver.SetChunk(GetParam().inChunk, GetParam().outChunk);
	SetUpDecoder(driver);
	int worst = 0;
	for (const auto& slice : p.slices)
	{
		u32 column;
		const u32 qsc = BeginSlice(driver, slice, 0, column);
		std::vector<std::vector<u8>> macroblocks;
		driver.output.clear();
		driver.onStep = [&]
		{
			if (ipuCommand.pos[1] != 2)
				return;
			const size_t produced = driver.output.size() / 16 + ipuRegs().ctrl.OFC;
			if ((produced - (64 - ipuDecoder.outputCount)) / 64 == macroblocks.size())
			{
				const u8* mb = reinterpret_cast<const u8*>(&ipuDecoder.mb8);
				macroblocks.emplace_back(mb, mb + 384);
			}
		};
		const u32 dtd = p.framePredFrameDct ? 0 : 1;
		ASSERT_TRUE(driver.Run(IpuCommand(1, (dtd << 24) | (qsc << 16))));
		// The hook refers to this slice's macroblocks, which end with the loop body, so it must go
		// before the next BeginSlice runs commands.
		driver.onStep = nullptr;
		ASSERT_EQ(driver.output.size(), macroblocks.size() * 1024);
		for (size_t m = 0; m < macroblocks.size(); ++m, ++column)
		{
			const u8* mb = macroblocks[m].data();
			const u8* rgb = driver.output.data() + 1024 * m;
			for (int y = 0; y < 16; ++y)
				for (int x = 0; x < 16; ++x)
				{
					u8 expected[4];
					ReferenceRgb(mb[16 * y + x], mb[256 + 8 * (y / 2) + x / 2], mb[320 + 8 * (y / 2) + x / 2],
								 expected);
					ASSERT_EQ(std::memcmp(expected, rgb + 4 * (16 * y + x), 4), 0) << "pixel " << x << "," << y;
					const int py = 16 * slice.row + y, px = 16 * column + x;
					// Rows below the picture height are padding of the last macroblock row and
					// have no reference.
					if (py >= ref.height)
						continue;
					const int c = (py / 2) * (ref.width / 2) + px / 2;
					ReferenceRgb(ref.Y[py * ref.width + px], ref.Cb[c], ref.Cr[c], expected);
					for (int k = 0; k < 3; ++k)
						worst = std::max(worst, std::abs(int(expected[k]) - int(rgb[4 * (16 * y + x) + k])));
				}
		}
	}
	// One step in Y and one in Cb move blue by about 1.16 + 2.02; rounding can bring that to 4.
	EXPECT_LE(worst, 4);
}

// The last case repeats a stream with one entry per step, so the same pictures also pass through a
// decoder that is often suspended.
INSTANTIATE_TEST_SUITE_P(Streams, IpuMpegTest,
						 ::testing::Values(StreamCase{"Mpeg2", "mpeg2", 8, 8},
										   StreamCase{"Mpeg2IntraVlc", "mpeg2_intravlc", 8, 8},
										   StreamCase{"Mpeg2AlternateScan", "mpeg2_altscan", 8, 8},
										   StreamCase{"Mpeg2NonLinearTenBitDc", "mpeg2_mixed", 8, 8},
										   StreamCase{"Mpeg1", "mpeg1", 8, 8},
										   StreamCase{"Mpeg2OneEntryAtATime", "mpeg2_mixed", 1, 1}),
						 [](const auto& info) { return std::string(info.param.label); });
} // namespace
