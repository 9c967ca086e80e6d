// UNPACK as the VIF sees it: setup, words due, formats, write cycles, MASK and MODE, wraps, partial transfers.
// Each case runs through the normal data pass and then again through every path that applies (C++ reference
// routines, the interpreted loops, the compiled routine), which must all write the same.

#include "VifUnpackFixture.h"

#include "ConsoleCapture.h"

#include <algorithm>
#include <array>
#include <optional>

namespace
{
using Vec = std::array<u32, 4>;

struct Expected
{
	// Index of the 16-byte vector in VU data memory, not a byte address.
	u32 qword;
	Vec value;
};

struct EdgeCase
{
	const char* name;
	VifUnpackSetup setup;
	std::vector<u8> data;
	// 32-bit words the setup must ask for and the data pass must consume. The data may be longer,
	// which checks that the surplus is left alone.
	u32 wordsDue;
	std::vector<Expected> written; // every other vector keeps the fill pattern
	// Left empty, ROW is not compared at all.
	std::optional<Vec> rowAfter;
};

// Test names in the runner's list rather than the bytes of the case.
[[maybe_unused]] void PrintTo(const EdgeCase& c, std::ostream* os)
{
	*os << c.name;
}

constexpr u32 F = VifUnpackTest::Fill;

VifUnpackSetup Setup(u32 cmd, u32 num)
{
	VifUnpackSetup s;
	s.cmd = cmd;
	s.num = num;
	return s;
}

// Takes the setup by value and returns the changed copy, so a case can be written as one
// expression.
template <typename Fn>
VifUnpackSetup With(VifUnpackSetup s, Fn&& change)
{
	change(s);
	return s;
}

std::vector<u8> Words(std::initializer_list<u32> w)
{
	return SourceBytes<u32>(w);
}

std::vector<u8> V4_32Vectors(u32 count, u32 base)
{
	// The words count up from base, and one zero vector follows them. Offering that tail too shows
	// whether the VIF stops at the words due, and gives filling writes something defined to read.
	std::vector<u8> out(count * 16 + 16, 0);
	for (u32 i = 0; i < count * 4; ++i)
	{
		const u32 v = base + i;
		std::memcpy(&out[i * 4], &v, 4);
	}
	return out;
}

std::vector<EdgeCase> EdgeCases()
{
	std::vector<EdgeCase> cases;
	// The single halfword is extended to 0xFFFF8001 and repeated in all four lanes; its two bytes
	// still cost a whole word.
	cases.push_back({"S16SignExtends",
					 Setup(0x61, 1),
					 SourceBytes<u16>({0x8001}),
					 1,
					 {{0, {0xFFFF8001, 0xFFFF8001, 0xFFFF8001, 0xFFFF8001}}},
					 {}});
	cases.push_back({"S16ZeroExtendsWithUsn",
					 With(Setup(0x61, 1), [](auto& s) { s.usn = true; }),
					 SourceBytes<u16>({0x8001}),
					 1,
					 {{0, {0x8001, 0x8001, 0x8001, 0x8001}}},
					 {}});
	cases.push_back({"V2_8RepeatsXY", Setup(0x66, 1), SourceBytes<u8>({1, 2}), 1, {{0, {1, 2, 1, 2}}}, {}});
	// Each vector advances by 12 bytes but reads 16, so W of vector 0 is 4, which is also X of
	// vector 1. The final 7 is read as W although only six words are due.
	cases.push_back({"V3_32TakesTheFollowingWordAsW",
					 Setup(0x68, 2),
					 Words({1, 2, 3, 4, 5, 6, 7}),
					 6,
					 {{0, {1, 2, 3, 4}}, {1, {4, 5, 6, 7}}},
					 {}});
	// Each 5-bit field is shifted left by 3, so 31 becomes 0xF8, and the top bit alone becomes
	// 0x80. Three halfwords are 6 bytes, rounded up to 2 words.
	cases.push_back({"V4_5Fields",
					 Setup(0x6F, 3),
					 SourceBytes<u16>({0xFFFF, 0x7FFF, 0x8000}),
					 2,
					 {{0, {0xF8, 0xF8, 0xF8, 0x80}}, {1, {0xF8, 0xF8, 0xF8, 0}}, {2, {0, 0, 0, 0x80}}},
					 {}});
	// NUM counts written vectors only: two are written, two skipped, and the next pair lands at 4
	// and 5.
	cases.push_back(
		{"Cl4Wl2SkipsTwoVectors",
		 With(Setup(0x6C, 4), [](auto& s) { s.cl = 4, s.wl = 2; }),
		 V4_32Vectors(4, 100),
		 16,
		 {{0, {100, 101, 102, 103}}, {1, {104, 105, 106, 107}}, {4, {108, 109, 110, 111}}, {5, {112, 113, 114, 115}}},
		 {}});
	// Only the first CL vectors of a cycle advance the data. Vectors 2 and 3 therefore both read
	// the third source vector, which is not among the 8 words due.
	cases.push_back(
		{"Cl2Wl4FillsFromTheNextData",
		 With(Setup(0x6C, 4), [](auto& s) { s.cl = 2, s.wl = 4; }),
		 V4_32Vectors(3, 100),
		 8,
		 {{0, {100, 101, 102, 103}}, {1, {104, 105, 106, 107}}, {2, {108, 109, 110, 111}}, {3, {108, 109, 110, 111}}},
		 {}});
	cases.push_back({"MaskRowFields1230",
					 With(Setup(0x7C, 1),
						  [](auto& s)
						  {
							  // Two mask bits per lane: 1 takes ROW, 2 takes COL, 3 keeps memory
							  // and 0 takes data. ROW is indexed by lane but COL by the position
							  // in the write cycle, so Y gets col[0] and not col[1].
							  s.mask = 1 | 2 << 2 | 3 << 4 | 0 << 6;
							  s.row[0] = 0xA0, s.row[1] = 0xA1, s.row[2] = 0xA2, s.row[3] = 0xA3;
							  s.col[0] = 0xC0, s.col[1] = 0xC1;
						  }),
					 Words({1, 2, 3, 4}),
					 4,
					 {{0, {0xA0, 0xC0, F, 4}}},
					 {}});
	cases.push_back({"CycleCounterFiveUsesRowAndColThree",
					 With(Setup(0x7C, 6),
						  [](auto& s)
						  {
							  s.cl = s.wl = 8;
							  // Each position in the cycle has its own mask byte, and positions
							  // past 3 share the last one. With WL 8 the six vectors reach
							  // position 5, so vectors 3 to 5 all use the top byte and col[3].
							  s.mask = 0x000000u | 0xAAu << 24; // row 3: every lane COL
							  s.col[3] = 0x33;
						  }),
					 V4_32Vectors(6, 0),
					 24,
					 {{0, {0, 1, 2, 3}},
					  {1, {4, 5, 6, 7}},
					  {2, {8, 9, 10, 11}},
					  {3, {0x33, 0x33, 0x33, 0x33}},
					  {4, {0x33, 0x33, 0x33, 0x33}},
					  {5, {0x33, 0x33, 0x33, 0x33}}},
					 {}});
	// ROW starts at zero and takes each sum: 0 + 1 = 1, then 1 + 1 = 2, which is also what remains
	// in it.
	cases.push_back({"Mode2AccumulatesIntoRow",
					 With(Setup(0x6C, 2), [](auto& s) { s.mode = 2; }),
					 Words({1, 1, 1, 1, 1, 1, 1, 1}),
					 8,
					 {{0, {1, 1, 1, 1}}, {1, {2, 2, 2, 2}}},
					 Vec{2, 2, 2, 2}});
	// The addition wraps at 32 bits: 4 + 0xFFFFFFFF gives 3 in W.
	cases.push_back({"Mode1AddsRowAndKeepsIt",
					 With(Setup(0x6C, 1), [](auto& s) { s.mode = 1, s.row[0] = 10, s.row[3] = 0xFFFFFFFF; }),
					 Words({1, 2, 3, 4}),
					 4,
					 {{0, {11, 2, 3, 3}}},
					 Vec{10, 0, 0, 0xFFFFFFFF}});
	cases.push_back({"Mode3ActsAsMode1",
					 With(Setup(0x6C, 1), [](auto& s) { s.mode = 3, s.row[1] = 5; }),
					 Words({1, 2, 3, 4}),
					 4,
					 {{0, {1, 7, 3, 4}}},
					 Vec{0, 5, 0, 0}});
	// The field value 1 becomes 8 and stays 8; with MODE 2 applied it would be 15 and ROW would
	// change.
	cases.push_back({"V4_5IgnoresMode",
					 With(Setup(0x6F, 1), [](auto& s) { s.mode = 2, s.row[0] = 7; }),
					 SourceBytes<u16>({0x0001}),
					 1,
					 {{0, {8, 0, 0, 0}}},
					 Vec{7, 0, 0, 0}});
	// 0xFF is the last of VU0's 256 vectors, so the second one wraps to 0.
	cases.push_back({"Vif0WrapsAtFourKilobytes",
					 With(Setup(0x6C, 2), [](auto& s) { s.vif = 0, s.addr = 0xFF; }),
					 V4_32Vectors(2, 0),
					 8,
					 {{255, {0, 1, 2, 3}}, {0, {4, 5, 6, 7}}},
					 {}});
	// 0x3F0 + 0x20 = 0x410, which wraps in the 1024 vectors of VU1 to 0x10.
	cases.push_back({"Vif1FlgAddsTops",
					 With(Setup(0x6C, 1), [](auto& s) { s.addr = 0x3F0, s.flg = true, s.tops = 0x20; }),
					 Words({9, 8, 7, 6}),
					 4,
					 {{0x10, {9, 8, 7, 6}}},
					 {}});
	cases.push_back({"Vif1WrapsAtSixteenKilobytes",
					 With(Setup(0x6C, 2), [](auto& s) { s.addr = 0x3FF; }),
					 V4_32Vectors(2, 0),
					 8,
					 {{0x3FF, {0, 1, 2, 3}}, {0, {4, 5, 6, 7}}},
					 {}});
	// Masked data still has to be consumed: four words are due although no lane is written.
	cases.push_back({"MaskAllKeptWritesNothing",
					 With(Setup(0x7C, 1), [](auto& s) { s.mask = 0xFF; }),
					 Words({1, 2, 3, 4}),
					 4,
					 {},
					 {}});
	cases.push_back({"Cl0Wl0WritesConsecutively",
					 With(Setup(0x60, 3), [](auto& s) { s.cl = s.wl = 0; }),
					 Words({5, 6, 7}),
					 3,
					 {{0, {5, 5, 5, 5}}, {1, {6, 6, 6, 6}}, {2, {7, 7, 7, 7}}},
					 {}});
	return cases;
}

class UnpackEdgeCase : public VifUnpackTest, public ::testing::WithParamInterface<EdgeCase>
{
protected:
	// Compares the whole data memory, so a stray write outside the expected vectors fails as well.
	// A failed ASSERT leaves only this helper, and the caller carries on with its next path.
	void CheckMemory(const EdgeCase& c, const char* path)
	{
		const int vif = c.setup.vif;
		const u32 vectors = VuDataSize(vif) / 16;
		for (u32 q = 0; q < vectors; ++q)
		{
			Vec want = {F, F, F, F};
			for (const Expected& e : c.written)
				if (e.qword == q)
					want = e.value;
			const u32* got = Vector(vif, q);
			for (u32 lane = 0; lane < 4; ++lane)
				ASSERT_EQ(got[lane], want[lane]) << path << ": vector " << q << " lane " << lane;
		}
		if (c.rowAfter)
		{
			for (u32 lane = 0; lane < 4; ++lane)
				EXPECT_EQ(vifStates[vif].row[lane], (*c.rowAfter)[lane]) << path << ": ROW lane " << lane;
		}
	}
};

TEST_P(UnpackEdgeCase, WritesTheVectorsOfTheHardware)
{
	const EdgeCase& c = GetParam();
	const int vif = c.setup.vif;
	// The first round goes through the data pass, which also has to end the command and bring NUM
	// to zero. The later rounds call the unpack routines directly and compare only memory and ROW.
	BeginUnpack(c.setup);
	EXPECT_EQ(vifStates[vif].tagSize, c.wordsDue);
	EXPECT_EQ(Feed(vif, c.data.data(), static_cast<u32>(c.data.size() / 4)), c.wordsDue);
	EXPECT_EQ(vifStates[vif].cmd, 0u);
	EXPECT_EQ(vifRegs(vif).num.value, 0u);
	CheckMemory(c, "data pass");

	for (VifUnpackPath path : {VifUnpackPath::Reference, VifUnpackPath::Loops, VifUnpackPath::Compiled})
	{
		// Without the refill, the results of the previous path would hide a vector this one fails
		// to write. The setup is repeated because an unpack changes NUM and, in MODE 2, ROW.
		std::memset(m_vuMemory, 0xCD, sizeof(m_vuMemory));
		BeginUnpack(c.setup);
		const VifUnpackUnit unit = vifUnpackUnit(vif);
		// The mask wraps the address and aligns it to a vector. For Vif1WrapsAtSixteenKilobytes
		// this is 0x3FF0, and two vectors end at 0x4010, past 0x4000, so the compiled path is left
		// out.
		const u32 first = unit.vif->tagAddr & (unit.vuMemSize - 16);
		if (path == VifUnpackPath::Compiled &&
			first + vifUnpackSpanVectors(*unit.regs, unit.regs->num.value) * 16 > unit.vuMemSize)
			continue; // compiled routines only run on spans that fit
		vifUnpackExecute(unit, c.data.data(), path);
		CheckMemory(c, path == VifUnpackPath::Reference ? "reference"
					   : path == VifUnpackPath::Loops   ? "loops"
														: "compiled");
	}
}

// GoogleTest accepts only unique names of letters, digits and underscores here, which binds the
// names in EdgeCases().
INSTANTIATE_TEST_SUITE_P(Cases, UnpackEdgeCase, ::testing::ValuesIn(EdgeCases()),
						 [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// --------------------------------------------------------------------------------------
//  Setup
// --------------------------------------------------------------------------------------
struct WordsDueCase
{
	u32 cmd, num, cl, wl, words;
};

TEST_F(VifUnpackTest, WordsDueFollowTheWriteCycle)
{
	const WordsDueCase cases[] = {
		{0x6C, 0, 1, 1, 1024}, // NUM 0 is 256 vectors
		{0x62, 3, 1, 1, 1},    // 3 bytes round up to a word
		{0x6A, 5, 4, 4, 4},    // V3-8: 15 bytes
		{0x6C, 4, 4, 2, 16},   // skipping consumes every written vector
		{0x6C, 5, 1, 3, 8},    // filling: (5 / 3) x 1 + min(2, 1) = 2 vectors
		{0x6D, 7, 2, 4, 8},    // filling: (1 x 2 + min(3, 2)) x 8 bytes
		{0x6C, 4, 0, 2, 0},    // filling with CL 0 consumes nothing
		{0x63, 4, 1, 1, 0},    // format 3 has no data
	};
	for (const WordsDueCase& c : cases)
	{
		VifUnpackSetup s;
		s.cmd = c.cmd, s.num = c.num, s.cl = c.cl, s.wl = c.wl;
		BeginUnpack(s);
		EXPECT_EQ(vif1.tagSize, c.words) << "cmd " << c.cmd << " num " << c.num << " cl " << c.cl << " wl " << c.wl;
		EXPECT_EQ(vif1Regs().num.value, c.num ? c.num : 256u);
		EXPECT_EQ(vif1.tagCmd, c.cmd);
	}
}

TEST_F(VifUnpackTest, WriteLengthZeroWithACycleLengthEndsTheCommandAtSetup)
{
	VifUnpackSetup s;
	s.cl = 1, s.wl = 0, s.num = 4;
	// A marker the setup would not compute itself: finding it unchanged shows that the command
	// ended before the words due were stored.
	vif1.tagSize = 77;
	BeginUnpack(s);
	EXPECT_EQ(vif1.cmd, 0u);
	EXPECT_EQ(vif1.tagSize, 77u);
	EXPECT_EQ(vif1Regs().num.value, 0u);
}

// --------------------------------------------------------------------------------------
//  Partial transfers
// --------------------------------------------------------------------------------------
TEST_F(VifUnpackTest, DataOverThreeTransfersIsWrittenWhenTheLastWordArrives)
{
	VifUnpackSetup s;
	s.num = 8;
	s.addr = 0x20;
	const std::vector<u8> data = V4_32Vectors(8, 1000);
	BeginUnpack(s);
	ASSERT_EQ(vif1.tagSize, 32u);

	EXPECT_EQ(Feed(1, data.data(), 10), 10u);
	EXPECT_EQ(vif1.tagSize, 22u);
	// NUM drops by the whole vectors of each transfer. Ten words are two and a half vectors, so it
	// goes from 8 to 6 and then to 4.
	EXPECT_EQ(vif1Regs().num.value, 6u); // 40 bytes: two vectors' worth
	EXPECT_EQ(nVif[1].buffered, 40);
	EXPECT_EQ(Feed(1, data.data() + 40, 10), 10u);
	EXPECT_EQ(vif1Regs().num.value, 4u);
	// Until the last word arrives the data only collects in the buffer, so the entire memory must
	// still hold the fill pattern.
	for (u32 q = 0; q < 1024; ++q)
		ASSERT_EQ(Vector(1, q)[0], Fill) << "vector " << q << " written before the data were complete";

	std::vector<u8> last(data.begin() + 80, data.end());
	EXPECT_EQ(Feed(1, last.data(), 20), 12u); // takes only the words due
	EXPECT_EQ(vif1.cmd, 0u);
	EXPECT_EQ(nVif[1].buffered, 0);
	for (u32 v = 0; v < 8; ++v)
		for (u32 lane = 0; lane < 4; ++lane)
			ASSERT_EQ(Vector(1, 0x20 + v)[lane], 1000 + v * 4 + lane);
	// 0x28 is the first vector behind the eight written from 0x20.
	EXPECT_EQ(Vector(1, 0x28)[0], Fill);
}

TEST_F(VifUnpackTest, FillingDataOverTwoTransfersStepsTheCycleCounterAndRestartsWhole)
{
	VifUnpackSetup s;
	// Two cycles of two writes, each consuming one vector: 2 x 4 = 8 words due.
	s.num = 4, s.cl = 1, s.wl = 2;
	const std::vector<u8> data = V4_32Vectors(3, 0);
	BeginUnpack(s);
	ASSERT_EQ(vif1.tagSize, 8u);
	EXPECT_EQ(Feed(1, data.data(), 4), 4u);
	EXPECT_EQ(vif1Regs().num.value, 3u); // the one vector whose data arrived
	// One vector into the cycle of two. The final pass does not go on from here but writes all
	// four vectors from the start of the buffered data.
	EXPECT_EQ(vif1.cl, 1u);
	EXPECT_EQ(Feed(1, data.data() + 16, 4), 4u);
	// The last vector fills from behind the data consumed: in the partial buffer that is its (cleared) padding.
	const Vec want[] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 7}, {0, 0, 0, 0}};
	for (u32 v = 0; v < 4; ++v)
		for (u32 lane = 0; lane < 4; ++lane)
			EXPECT_EQ(Vector(1, v)[lane], want[v][lane]) << "vector " << v;
}

// --------------------------------------------------------------------------------------
//  Formats without data
// --------------------------------------------------------------------------------------
TEST_F(VifUnpackTest, FormatsThreeSevenAndElevenWriteNothingAndAreReportedOnce)
{
	// Has to exist before the first unpack, or the reports checked at the end would be missed.
	ConsoleCapture capture;
	// 0x73 is format 3 with the mask bit set. It shares its report with 0x63, so four commands run
	// twice leave three lines per VIF.
	for (u32 cmd : {0x63u, 0x67u, 0x6Bu, 0x73u})
		for (int vif = 0; vif < 2; ++vif)
			for (int repeat = 0; repeat < 2; ++repeat)
			{
				VifUnpackSetup s;
				// NUM 0 asks for 256 vectors, and still no word may be taken. MODE 2 with a
				// nonzero ROW shows that nothing is accumulated either.
				s.vif = vif, s.cmd = cmd, s.num = 0, s.mode = 2, s.row[0] = 1;
				const std::vector<u8> data = V4_32Vectors(4, 0x1111);
				EXPECT_EQ(RunUnpack(s, data), 0u);
				EXPECT_EQ(vifStates[vif].cmd, 0u);
				EXPECT_EQ(vifStates[vif].row[0], 1u);
			}
	for (int vif = 0; vif < 2; ++vif)
		for (u32 q = 0; q < VuDataSize(vif) / 16; ++q)
			ASSERT_EQ(Vector(vif, q)[0], Fill);
	const std::vector<std::string> lines = ConsoleCapture::Lines();
	for (int vif = 0; vif < 2; ++vif)
		for (u32 format : {3u, 7u, 11u})
		{
			const std::string text = "Vif" + std::to_string(vif) + ": UNPACK of the invalid format " +
									 std::to_string(format) + " writes nothing";
			EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 1) << text;
		}
}

// --------------------------------------------------------------------------------------
//  The VU1 worker's hand-over
// --------------------------------------------------------------------------------------
TEST_F(VifUnpackTest, TheWorkerVariantUnpacksOnItsCopiesAndFinishesThem)
{
	VifUnpackSetup s;
	s.mode = 2, s.num = 1;
	BeginUnpack(s);
	// Copied after the setup, so the copies carry the pending command, its address and NUM, as the
	// worker needs them.
	VifState copy = vif1;
	VifRegisters regsCopy = vif1Regs();
	// Tells the two states apart: the worker must produce 100 + 1 = 101, while a run on the core
	// thread's ROW would give 1.
	copy.row[0] = 100;
	const std::vector<u8> data = Words({1, 2, 3, 4});
	nVifRunUnpackWorker(copy, regsCopy, data.data());
	EXPECT_EQ(Vector(1, 0)[0], 101u);
	EXPECT_EQ(copy.row[0], 101u);
	EXPECT_EQ(vif1.row[0], 0u); // the core thread's ROW is not the worker's
	EXPECT_EQ(copy.cmd, 0u);
	EXPECT_EQ(regsCopy.num.value, 0u);
	// The core thread's own command stays pending, because the worker finishes only the copies.
	EXPECT_EQ(vif1.cmd, 0x6Cu);

	// A routine compiled for the worker's copy must not serve the core thread's state afterwards.
	std::memset(m_vuMemory, 0xCD, sizeof(m_vuMemory));
	// ROW starts from zero again, so the result is 1. A routine still tied to the worker's copy
	// would give 101 + 1 = 102 and change copy.row[0] too.
	RunUnpack(s, data);
	EXPECT_EQ(Vector(1, 0)[0], 1u);
	EXPECT_EQ(vif1.row[0], 1u);
	EXPECT_EQ(copy.row[0], 101u);
}
} // namespace
