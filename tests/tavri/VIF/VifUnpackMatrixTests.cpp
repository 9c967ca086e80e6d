// The three ways of unpacking must agree: the C++ reference routines, the interpreted loops (generated one-vector
// routines for MODE 0) and the compiled whole-unpack routines, on every format, USN, mask bit, MODE, a set of write
// cycles and counts, with random MASK, ROW, COL, data and VU memory, for hosts with and without SSE4.1.

#include "VifUnpackFixture.h"

#include <random>
#include <tuple>

namespace
{
struct CycleCase
{
	u32 cl, wl;
};
constexpr CycleCase Cycles[] = {{1, 1}, {4, 2}, {2, 4}, {0, 0}, {4, 4}};
constexpr u32 Nums[] = {1, 3, 0};

class UnpackMatrix : public VifUnpackTest, public ::testing::WithParamInterface<std::tuple<u32, bool>>
{
};

TEST_P(UnpackMatrix, AllPathsWriteTheSameMemoryAndRow)
{
	const auto [format, sse41] = GetParam();
	if (sse41 && !HostHasSse41())
		GTEST_SKIP() << "the host has no SSE4.1";
	SetHostSse41(sse41);

	std::mt19937 rng(format * 2 + sse41);
	std::vector<u8> data(4096 + 64);
	std::vector<u8> initial(VuMemory::Vu1DataSize);
	std::vector<u8> results[3];
	u32 rows[3][4];
	int checked = 0;

	for (u32 usn = 0; usn < 2; ++usn)
		for (u32 m = 0; m < 2; ++m)
			for (u32 mode = 0; mode < 4; ++mode)
				for (const CycleCase& cycle : Cycles)
					for (u32 num : Nums)
					{
						VifUnpackSetup s;
						s.vif = 1;
						s.cmd = 0x60 | m << 4 | format;
						s.num = num;
						s.usn = usn;
						s.cl = cycle.cl, s.wl = cycle.wl;
						s.mode = mode;
						s.mask = rng();
						for (u32 i = 0; i < 4; ++i)
							s.row[i] = rng(), s.col[i] = rng();
						s.addr = rng() & 0x1F;
						for (u8& b : data)
							b = static_cast<u8>(rng());
						for (u8& b : initial)
							b = static_cast<u8>(rng());

						if (!vifFormatIsValid(format))
						{
							// No path has a routine: the data pass writes nothing.
							std::memcpy(VuData(1), initial.data(), initial.size());
							RunUnpack(s, data);
							ASSERT_EQ(std::memcmp(VuData(1), initial.data(), initial.size()), 0);
							ASSERT_EQ(std::memcmp(vif1.row, s.row, 16), 0);
							continue;
						}

						const VifUnpackPath paths[3] = {VifUnpackPath::Reference, VifUnpackPath::Loops,
														VifUnpackPath::Compiled};
						for (int p = 0; p < 3; ++p)
						{
							std::memcpy(VuData(1), initial.data(), initial.size());
							BeginUnpack(s);
							vifUnpackExecute(vifUnpackUnit(1), data.data(), paths[p]);
							results[p].assign(VuData(1), VuData(1) + initial.size());
							std::memcpy(rows[p], vif1.row, 16);
						}
						const auto describe = [&]
						{
							return ::testing::Message()
								   << "format " << format << " usn " << usn << " m " << m << " mode " << mode << " cl "
								   << cycle.cl << " wl " << cycle.wl << " num " << num << " sse4.1 " << sse41;
						};
						for (int p = 1; p < 3; ++p)
						{
							ASSERT_EQ(results[p], results[0]) << (p == 1 ? "loops" : "compiled") << ", " << describe();
							ASSERT_EQ(std::memcmp(rows[p], rows[0], 16), 0)
								<< (p == 1 ? "loops" : "compiled") << " ROW, " << describe();
						}
						// The unpack wrote something: the matrix compares real output, not untouched memory.
						if (!m && mode == 0)
						{
							ASSERT_NE(results[0], initial) << describe();
						}
						++checked;
					}
	if (vifFormatIsValid(format))
	{
		EXPECT_EQ(checked, 2 * 2 * 4 * 5 * 3);
	}
}

INSTANTIATE_TEST_SUITE_P(Formats, UnpackMatrix, ::testing::Combine(::testing::Range(0u, 16u), ::testing::Bool()),
						 [](const ::testing::TestParamInfo<std::tuple<u32, bool>>& info) {
							 return "Format" + std::to_string(std::get<0>(info.param)) +
									(std::get<1>(info.param) ? "Sse41" : "Sse2");
						 });
} // namespace
