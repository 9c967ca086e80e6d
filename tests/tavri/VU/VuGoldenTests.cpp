/*
 * Runs the golden programs through the interpreter and holds the resulting snapshots against text
 * files on disk, values worked out by hand and altered copies of a snapshot. A snapshot goes
 * through Format to become a file and through Parse to come back. Compare lists the differences as
 * text but leaves out the cycle count, which is therefore checked separately.
 */
#include "VuGolden.h"
#include "VuTestSupport.h"

#include "VU/VuInterpreter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The interpreter's results of the golden programs are the committed files in fixtures/golden. To write them anew
// (after a deliberate change of behaviour), run the test with VU_GOLDEN_UPDATE=1 and review the diff.

namespace
{
std::string GoldenPath(const vugolden::GoldenProgram& p)
{
	return std::string(VU_GOLDEN_DIR) + "/" + p.name + "-vu" + std::to_string(p.unit) + ".txt";
}

vugolden::Snapshot RunOnInterpreter(const vugolden::GoldenProgram& p)
{
	IntVU0Provider vu0;
	IntVU1Provider vu1;
	// The cast gives both arms the shared base type; without it the two provider classes would
	// have no common type to bind.
	return vugolden::Run(p, p.unit ? static_cast<VuCpuProvider&>(vu1) : vu0);
}

u32 F(float f)
{
	return std::bit_cast<u32>(f);
}

TEST(VuGolden, TheInterpreterMatchesTheCommittedResults)
{
	// Being set is enough, whatever the value. In this mode the files are rewritten and nothing is
	// compared with them.
	const bool update = std::getenv("VU_GOLDEN_UPDATE") != nullptr;
	const std::vector<vugolden::GoldenProgram> programs = vugolden::Programs();
	EXPECT_EQ(programs.size(), 11u);
	for (const vugolden::GoldenProgram& p : programs)
	{
		SCOPED_TRACE(GoldenPath(p));
		const vugolden::Snapshot got = RunOnInterpreter(p);
		if (update)
		{
			std::ofstream(GoldenPath(p)) << vugolden::Format(got);
			continue;
		}
		std::ifstream file(GoldenPath(p));
		ASSERT_TRUE(file.good()) << "missing golden file";
		std::stringstream text;
		text << file.rdbuf();
		const vugolden::Snapshot expected = vugolden::Parse(text.str());
		EXPECT_EQ(vugolden::Compare(expected, got), std::vector<std::string>{});
		EXPECT_EQ(got.cycle, expected.cycle) << "the interpreter's own timing is committed too";
	}
}

// The committed files are the interpreter's output; these hand-computed values check that output itself.
TEST(VuGolden, ResultsAgreeWithHandComputedValues)
{
	for (const vugolden::GoldenProgram& p : vugolden::Programs())
	{
		SCOPED_TRACE(p.name + " on VU" + std::to_string(p.unit));
		const vugolden::Snapshot s = RunOnInterpreter(p);
		if (p.name == "transform")
		{
			// Vertex 1 = (2, -2.5, 1.25, 1): 2 * col1 - 2.5 * col2 + 1.25 * col3 + col4.
			const u32 first = 0x21 * 4 + 4;
			// first is word 136, quadword 0x22, one past vertex 0 at 0x21. The three sums come to
			// 14, 12.5 and 33.75.
			EXPECT_EQ(s.dataMem[first + 0], F(2 * 2 + 10.0f));
			EXPECT_EQ(s.dataMem[first + 1], F(-2.5f * 3 + 20.0f));
			EXPECT_EQ(s.dataMem[first + 2], F(-2.5f * 0.5f + 1.25f * 4 + 30.0f));
			EXPECT_EQ(s.dataMem[first + 3], F(1));
			if (p.unit == 1)
				EXPECT_EQ(s.path1.size(), 5u * 4) << "the tag and four vertices";
			else
				EXPECT_TRUE(s.path1.empty()) << "VU0's XGKICK does nothing";
		}
		else if (p.name == "integer-loop")
		{
			// The eight numbers add up to 138426, and 16 bits keep 138426 - 2 * 65536 = 7354.
			EXPECT_EQ(s.vi[6], (3u + 0xFFFF + 100 + 7 + 0x8000 + 12 + 1 + 40000) & 0xFFFF);
			EXPECT_EQ(s.dataMem[(0x40 + 7) * 4], s.vi[6]);
			EXPECT_EQ(s.dataMem[(0x40 + 7) * 4 + 3], s.vi[6]);
		}
		else if (p.name == "divide-scale")
		{
			EXPECT_EQ(s.vf[3][0], F(1.5f * 3)) << "9 / 3 = 3";
			EXPECT_EQ(s.vf[6][1], F(-2 * 4.0f)) << "8 / sqrt(4) = 4";
			EXPECT_EQ(s.vi[REG_Q], 0x7f7fffffu) << "9 / 0";
			// 0x830 picks I (0x10), D (0x20) and the sticky D (0x800), which a later divide would
			// set from D.
			EXPECT_EQ(s.vi[REG_STATUS_FLAG] & 0x830, 0x20u) << "D from the last DIV, nothing sticky before it";
		}
		else if (p.name == "clip-branch")
		{
			EXPECT_EQ(s.vi[2], 1u) << "one vertex of the first two lies outside";
			// Each CLIP shifts the older judgement up by 6 bits. +x is 0x01 and -z 0x20, giving
			// 0x21; -x is 0x02 and +y 0x04, giving 0x06.
			EXPECT_EQ(s.vi[4], (0x21u << 6) | 0x06u) << "the last two judgements: (3, 0, -7), (-1.5, 1.5, 0)";
		}
		else if (p.name == "vu0-window")
		{
			EXPECT_EQ(s.otherVf[5][2], F(3));
			EXPECT_EQ(s.otherVi[3], 0x1234u);
			EXPECT_EQ(s.vf[8][3], F(-4));
			EXPECT_EQ(s.vi[4], 0xBEEFu);
		}
	}
}

TEST(VuGolden, TheComparerReportsAFlippedBitAndIgnoresTime)
{
	const vugolden::GoldenProgram program = vugolden::Programs().front();
	const vugolden::Snapshot base = RunOnInterpreter(program);
	const vugolden::Snapshot parsed = vugolden::Parse(vugolden::Format(base));
	EXPECT_EQ(vugolden::Compare(base, parsed), std::vector<std::string>{}) << "the text form round-trips";
	EXPECT_EQ(parsed.cycle, base.cycle);

	vugolden::Snapshot flipped = base;
	// One flipped bit must yield exactly one entry, and rfind with position 0 tests that the entry
	// starts with the register and lane.
	flipped.vf[9][1] ^= 0x00000100;
	const std::vector<std::string> diff = vugolden::Compare(base, flipped);
	ASSERT_EQ(diff.size(), 1u);
	EXPECT_EQ(diff[0].rfind("VF9.y: expected", 0), 0u) << diff[0];

	vugolden::Snapshot slower = base;
	slower.cycle += 17;
	EXPECT_EQ(vugolden::Compare(base, slower), std::vector<std::string>{});

	vugolden::Snapshot kicked = base;
	kicked.path1.push_back(1);
	EXPECT_EQ(vugolden::Compare(base, kicked).size(), 1u);
}
} // namespace
