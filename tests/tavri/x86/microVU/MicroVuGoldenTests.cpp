// The golden VU programs on microVU give the interpreter's committed results.

#include "MicroVuRunFixture.h"

#include "VuGolden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
using mvutest::MicroVuRunTest;

// The status and MAC registers are kept in each engine's own form between runs (microVU's status is expanded);
// programs compare them through what they read.
bool Compared(const std::string& line)
{
	return line.rfind("VI16", 0) != 0 && line.rfind("VI17", 0) != 0;
}

// The integer loop decrements its counter right before its IBNE: the unit's branch then reads the counter from
// before that write, which the interpreter does not model, so microVU runs one more round.
bool SameOnBothEngines(const vugolden::GoldenProgram& p)
{
	return p.name != "integer-loop";
}

TEST_F(MicroVuRunTest, TheGoldenProgramsGiveTheInterpretersCommittedResults)
{
	vuMxcsr = 0x9FC0;
	int compared = 0;
	for (const vugolden::GoldenProgram& p : vugolden::Programs())
	{
		if (!SameOnBothEngines(p))
			continue;
		++compared;
		const std::string path = std::string(VU_GOLDEN_DIR) + "/" + p.name + "-vu" + std::to_string(p.unit) + ".txt";
		SCOPED_TRACE(path);
		std::ifstream file(path);
		ASSERT_TRUE(file.good()) << "missing golden file";
		std::stringstream text;
		text << file.rdbuf();
		const vugolden::Snapshot expected = vugolden::Parse(text.str());
		MicroVu(p.unit).Reset();
		const vugolden::Snapshot got = vugolden::Run(p, MicroVu(p.unit));
		std::vector<std::string> differences;
		for (const std::string& line : vugolden::Compare(expected, got))
			if (Compared(line))
				differences.push_back(line);
		EXPECT_EQ(differences, std::vector<std::string>{});
	}
	EXPECT_EQ(compared, 9);
}

TEST_F(MicroVuRunTest, TheGoldenIntegerLoopRunsOneMoreRoundOnTheBranchDelay)
{
	for (const vugolden::GoldenProgram& p : vugolden::Programs())
	{
		if (SameOnBothEngines(p))
			continue;
		SCOPED_TRACE(p.unit);
		MicroVu(p.unit).Reset();
		const vugolden::Snapshot got = vugolden::Run(p, MicroVu(p.unit));
		EXPECT_EQ(got.vi[2], 9u) << "the ninth round ran";
		EXPECT_EQ(got.vi[5], 0u) << "the ninth quadword holds 0";
	}
}
} // namespace
