// The COP0 ops that take whole programs: the BC0 branches on the DMA controller's condition, and the
// warning of a performance-counter mode the counters do not count, on both engines.

#include "KitTestSupport.h"

#include "EE/R5900.h"
#include "Hw/EeHwRegs.h"

#include <cstdio>
#include <string>

using DiffKit::Engine;

namespace
{
class Cop0OpsTest : public KitTest::Fixture
{
protected:
	void TearDown() override
	{
		eeHw32(DMAC_PCR) = 0;
		eeHw32(DMAC_STAT) = 0;
		KitTest::Fixture::TearDown();
	}
	// Runs on both engines with DMAC_PCR set (the machine's set-up clears it); expects them to agree.
	DiffKit::Snapshot RunBoth(const std::string& body, u32 pcr)
	{
		const std::vector<uint8_t> program = KitTest::Build(body);
		auto run = [&](Engine engine)
		{
			DiffKit::Load(engine, program, DiffKit::Options{});
			eeHw32(DMAC_PCR) = pcr;
			return DiffKit::Resume(engine, DiffKit::Options{});
		};
		const DiffKit::Snapshot interpreter = run(Engine::Interpreter);
		const DiffKit::Snapshot recompiler = run(Engine::Recompiler);
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << body;
		EXPECT_TRUE(recompiler.reachedSentinel) << body;
		return recompiler;
	}
};

std::string Word(u32 w)
{
	char text[32];
	std::snprintf(text, sizeof(text), "\t.word 0x%08x\n", w);
	return text;
}

// BC0 (rt 0 F, 1 T, 2 FL, 3 TL) over the slot and one instruction: r2 = 1 when taken, 0x11 when not, 0x10
// when a likely branch is not taken.
TEST_F(Cop0OpsTest, Bc0BranchesOnTheDmaCondition)
{
	struct Bc0Case
	{
		const char* name;
		u32 rt;
		u32 pcr; // channels selected whose STAT bits are clear make the condition false
		u64 expected;
	};
	const Bc0Case cases[] = {
		{"BC0T with no channel selected is taken", 1, 0, 1},
		{"BC0F is then not taken", 0, 0, 0x11},
		{"BC0TL is then taken", 3, 0, 1},
		{"BC0FL not taken skips its slot", 2, 0, 0x10},
		{"BC0T with channels not done is not taken", 1, 0x3FF, 0x11},
		{"BC0TL not taken skips its slot", 3, 0x3FF, 0x10},
		{"BC0F with channels not done is taken", 0, 0x3FF, 1},
	};
	for (const Bc0Case& c : cases)
	{
		const std::string body =
			"ori $2, $0, 0\n" + Word(0x41000002u | c.rt << 16) + "\taddiu $2, $2, 1\n\taddiu $2, $2, 0x10\n";
		const DiffKit::Snapshot s = RunBoth(body, c.pcr);
		EXPECT_EQ(s.gpr[2].lo, c.expected) << c.name;
	}
}

TEST_F(Cop0OpsTest, AnUncountedEventModeIsLoggedOnBothEngines)
{
	// PCCR with event mode 8 for counter 0 (bits 5-9).
	const std::string body = "ori $5, $0, 0x100\n" + Word(0x10u << 26 | 4u << 21 | 5u << 16 | 25u << 11);
	for (Engine engine : {Engine::Interpreter, Engine::Recompiler})
	{
		const DiffKit::Snapshot s = DiffKit::Run(engine, KitTest::Build(body), DiffKit::Options{});
		bool found = false;
		for (const std::string& line : s.console)
			found = found || line.find("PERF/PCR0 Unsupported Update Event Mode = 0x8") != std::string::npos;
		EXPECT_TRUE(found) << (engine == Engine::Recompiler ? "recompiler" : "interpreter");
	}
}
} // namespace
