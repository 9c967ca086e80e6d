// The IOP recompiler on the test ROM: the whole machine boots from the ROM's reset vector with the EE and IOP
// engines in all four combinations, and every run leaves the result pages, console lines and end of the run on
// both interpreters. This reaches what the in-process kit cannot: the IOP's boot code, its slices inside the EE
// event test with real schedules, SIF, DMA into IOP RAM over compiled code and the host-file HLE calls.

#include "RomMachine.h"

#include "Config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace RomHarness;

namespace
{
struct RomCase
{
	const char* name;
	const char* rom;
};

void PrintTo(const RomCase& romCase, std::ostream* out)
{
	*out << romCase.name;
}

std::vector<std::string> GuestLines(const RunReport& report)
{
	std::vector<std::string> lines;
	for (const ConsoleLine& line : report.console)
		if (line.colour == ConsoleColor::Cyan || line.colour == ConsoleColor::Yellow)
			lines.push_back(line.text);
	return lines;
}

class RomIopRecompiler : public testing::TestWithParam<RomCase>
{
};

TEST_P(RomIopRecompiler, EveryEngineCombinationLeavesWhatTheInterpretersLeave)
{
	RunReport interpreters;
	{
		MachineSetup setup;
		interpreters = RomMachine(GetParam().rom, setup).Run({60});
	}
	ASSERT_EQ(interpreters.end, RunEnd::Done) << FormatReport(interpreters);
	const EngineChoice combinations[] = {
		{Engine::Interpreter, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Recompiler, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Recompiler, Engine::Interpreter, Engine::Interpreter, Engine::Interpreter},
	};
	for (const EngineChoice& engines : combinations)
	{
		MachineSetup setup;
		setup.engines = engines;
		const RunReport run = RomMachine(GetParam().rom, setup).Run({60});
		const std::string what = std::string("EE ") + EngineName(engines.ee) + ", IOP " + EngineName(engines.iop);
		ASSERT_EQ(run.engines.iop, engines.iop) << what;
		ASSERT_EQ(run.engines.ee, engines.ee) << what;
		EXPECT_EQ(run.end, RunEnd::Done) << what << "\n" << FormatReport(run);
		EXPECT_EQ(run.fault, interpreters.fault) << what;
		EXPECT_EQ(run.ee.status, interpreters.ee.status) << what;
		EXPECT_EQ(run.iop.status, interpreters.iop.status) << what;
		EXPECT_EQ(run.ee.count, interpreters.ee.count) << what;
		EXPECT_EQ(run.iop.count, interpreters.iop.count) << what;
		EXPECT_EQ(run.iop.data, interpreters.iop.data) << what;
		EXPECT_EQ(run.ee.data, interpreters.ee.data) << what;
		EXPECT_EQ(GuestLines(run), GuestLines(interpreters)) << what;
	}
}

INSTANTIATE_TEST_SUITE_P(Payloads, RomIopRecompiler,
						 testing::Values(RomCase{"iop_integer", ROM_IOP_INTEGER}, RomCase{"c_checksum", ROM_C_CHECKSUM},
										 RomCase{"loop", ROM_LOOP}, RomCase{"sif1", ROM_SIF1},
										 RomCase{"iop_host_files", ROM_IOP_HOST_FILES},
										 RomCase{"iop_cdvd", ROM_IOP_CDVD}, RomCase{"integer", ROM_INTEGER}),
						 [](const testing::TestParamInfo<RomCase>& info) { return std::string(info.param.name); });
} // namespace
