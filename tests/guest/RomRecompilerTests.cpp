// The recompilers on the test ROM: the whole machine boots from the ROM's reset vector, and a run on a recompiler
// leaves the same result pages (with the payloads' register dumps), the same console lines and the same end as the
// interpreters'.
//
// The EE recompiler is compared on each EE engine. The IOP recompiler is compared with the EE and IOP engines in all
// four combinations: this reaches what the in-process kit cannot, the IOP's boot code, its slices inside the EE event
// test with real schedules, SIF, DMA into IOP RAM over compiled code and the host-file calls.

#include "RomMachine.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The lines both EE engines write: the EE's and the IOP's own, without the provider pack's reports.
std::vector<std::string> GuestLines(const RunReport& report)
{
	std::vector<std::string> lines;
	for (const ConsoleLine& line : report.console)
		if (line.colour == ConsoleColor::Cyan || line.colour == ConsoleColor::Yellow)
			lines.push_back(line.text);
	return lines;
}

// The word of the register dump (rom/ee_main.S) that holds FCR31.
constexpr size_t Fcr31DumpWord = 0x224 / 4;

// The register dump reads FCR31 with CFC1, which the recompiler reads through the hardware's mask and the
// interpreter does not: what the interpreter's dump must read as on the recompiler.
std::vector<u32> MaskedFcr31(std::vector<u32> dump, size_t word)
{
	if (dump.size() > word)
		dump[word] = (dump[word] & 0x0083C078) | 0x01000001;
	return dump;
}

// What a run on other engines must leave as the interpreters did, beyond the result pages: the EE's registers
// as its payload left them, and every 4 KB page of both RAMs (hashed).
void ExpectSameMachine(const RunReport& run, const RunReport& interpreters, bool eeRecompiled, const std::string& what)
{
	const std::vector<u32> expected =
		eeRecompiled ? MaskedFcr31(interpreters.eeRegisters, Fcr31DumpWord) : interpreters.eeRegisters;
	EXPECT_EQ(run.eeRegisters, expected) << what << ": EE registers";
	// The EE's result page and the dump's page are compared word by word (with FCR31 masked where a dump holds it).
	EXPECT_EQ(DifferingPages(run.eeRamPages, interpreters.eeRamPages, {EeResultAddress, EeRegisterDumpAddress}),
			  std::vector<std::string>{})
		<< what << ": EE RAM pages";
	EXPECT_EQ(DifferingPages(run.iopRamPages, interpreters.iopRamPages), std::vector<std::string>{})
		<< what << ": IOP RAM pages";
}

class RomEeRecompiler : public testing::TestWithParam<RomCase>
{
};

TEST_P(RomEeRecompiler, LeavesWhatTheInterpreterLeaves)
{
	RunReport runs[2];
	for (Engine engine : {Engine::Interpreter, Engine::Recompiler})
	{
		MachineSetup setup;
		setup.engines.ee = engine;
		runs[engine == Engine::Recompiler] = RomMachine(GetParam().rom, setup).Run({60});
	}
	const RunReport& interpreter = runs[0];
	const RunReport& recompiler = runs[1];
	ASSERT_EQ(recompiler.engines.ee, Engine::Recompiler);
	ASSERT_EQ(interpreter.end, RunEnd::Done) << FormatReport(interpreter);
	EXPECT_EQ(recompiler.end, RunEnd::Done) << FormatReport(recompiler);
	EXPECT_EQ(recompiler.fault, interpreter.fault);
	if (interpreter.ee.status == 0)
	{
		// A payload that returned has its registers dumped.
		EXPECT_EQ(interpreter.eeRegisters.size(), EeRegisterDumpWords);
	}
	for (const auto& [page, name] : {std::pair{&ResultPage::status, "status"}, {&ResultPage::count, "count"}})
	{
		EXPECT_EQ(recompiler.ee.*page, interpreter.ee.*page) << "EE " << name;
		EXPECT_EQ(recompiler.iop.*page, interpreter.iop.*page) << "IOP " << name;
	}
	// ee_gprs dumps the registers into its data.
	EXPECT_EQ(recompiler.ee.data, GetParam().rom == std::string(ROM_GPRS)
									  ? MaskedFcr31(interpreter.ee.data, Fcr31DumpWord)
									  : interpreter.ee.data);
	EXPECT_EQ(recompiler.iop.data, interpreter.iop.data);
	EXPECT_EQ(GuestLines(recompiler), GuestLines(interpreter));
	ExpectSameMachine(recompiler, interpreter, true, "EE recompiler");
}

INSTANTIATE_TEST_SUITE_P(Payloads, RomEeRecompiler,
						 testing::Values(RomCase{"integer", ROM_INTEGER}, RomCase{"gprs", ROM_GPRS},
										 RomCase{"wide", ROM_WIDE}, RomCase{"c_checksum", ROM_C_CHECKSUM},
										 RomCase{"syscall", ROM_SYSCALL}, RomCase{"loop", ROM_LOOP},
										 RomCase{"result_area", ROM_RESULT_AREA}, RomCase{"tlb_miss", ROM_TLB_MISS},
										 RomCase{"vu0_macro", ROM_VU0_MACRO}),
						 [](const testing::TestParamInfo<RomCase>& info) { return std::string(info.param.name); });
class RomIopRecompiler : public testing::TestWithParam<RomCase>
{
};

// Every file in a folder, by name.
std::map<std::string, std::string> FilesIn(const ScratchDir& dir)
{
	std::map<std::string, std::string> files;
	for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
	{
		std::ifstream file(entry.path(), std::ios::binary);
		files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(file),
												   std::istreambuf_iterator<char>()};
	}
	return files;
}

TEST_P(RomIopRecompiler, EveryEngineCombinationLeavesWhatTheInterpretersLeave)
{
	// Each run has a "host:" folder of its own: the files the IOP's host-file calls leave there must agree too.
	RunReport interpreters;
	std::map<std::string, std::string> interpreterFiles;
	{
		ScratchDir host("tavri-rom-engines");
		MachineSetup setup;
		setup.hostFolder = host.Root().string();
		interpreters = RomMachine(GetParam().rom, setup).Run({60});
		interpreterFiles = FilesIn(host);
	}
	if (GetParam().rom == std::string(ROM_IOP_HOST_FILES))
	{
		EXPECT_EQ(interpreterFiles.count("out.bin"), 1u);
	}
	ASSERT_EQ(interpreters.end, RunEnd::Done) << FormatReport(interpreters);
	const EngineChoice combinations[] = {
		{Engine::Interpreter, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Recompiler, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Recompiler, Engine::Interpreter, Engine::Interpreter, Engine::Interpreter},
	};
	for (const EngineChoice& engines : combinations)
	{
		ScratchDir host("tavri-rom-engines");
		MachineSetup setup;
		setup.engines = engines;
		setup.hostFolder = host.Root().string();
		const RunReport run = RomMachine(GetParam().rom, setup).Run({60});
		const std::string what = std::string("EE ") + EngineName(engines.ee) + ", IOP " + EngineName(engines.iop);
		EXPECT_EQ(FilesIn(host), interpreterFiles) << what;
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
		ExpectSameMachine(run, interpreters, engines.ee == Engine::Recompiler, what);
	}
}

INSTANTIATE_TEST_SUITE_P(Payloads, RomIopRecompiler,
						 testing::Values(RomCase{"iop_integer", ROM_IOP_INTEGER}, RomCase{"c_checksum", ROM_C_CHECKSUM},
										 RomCase{"loop", ROM_LOOP}, RomCase{"sif1", ROM_SIF1},
										 RomCase{"iop_host_files", ROM_IOP_HOST_FILES},
										 RomCase{"iop_cdvd", ROM_IOP_CDVD}, RomCase{"integer", ROM_INTEGER}),
						 [](const testing::TestParamInfo<RomCase>& info) { return std::string(info.param.name); });

// Code rewritten under compiled code (payloads/ee_invalidate.S and iop_invalidate.S): on the EE by its own store
// and by a scratchpad-to-RAM DMA, on the IOP by its own store, by an EE store through the EE's window onto IOP RAM
// and by a SIF1 DMA from the EE; then a second EE routine, on a page nothing else writes, by a SIF0 DMA from the
// IOP. Each rewrite is followed by a call that must return the new code's value.
TEST(RomInvalidation, EveryEngineCombinationRunsTheRewrittenCode)
{
	const EngineChoice combinations[] = {
		{Engine::Interpreter, Engine::Interpreter, Engine::Interpreter, Engine::Interpreter},
		{Engine::Interpreter, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Recompiler, Engine::Recompiler, Engine::Interpreter, Engine::Interpreter},
		{Engine::Recompiler, Engine::Interpreter, Engine::Interpreter, Engine::Interpreter},
	};
	RunReport interpreters;
	for (const EngineChoice& engines : combinations)
	{
		MachineSetup setup;
		setup.engines = engines;
		const RunReport run = RomMachine(ROM_INVALIDATE, setup).Run({60});
		const std::string what = std::string("EE ") + EngineName(engines.ee) + ", IOP " + EngineName(engines.iop);
		ASSERT_EQ(run.engines.ee, engines.ee) << what;
		ASSERT_EQ(run.engines.iop, engines.iop) << what;
		ASSERT_EQ(run.end, RunEnd::Done) << what << "\n" << FormatReport(run);
		EXPECT_EQ(run.ee.status, 0u) << what;
		EXPECT_EQ(run.iop.status, 0u) << what;
		// The EE routine's three versions, the waits for the IOP, the second routine before and after SIF0 and that
		// channel's status; the IOP routine's four versions.
		EXPECT_EQ(run.ee.data, (std::vector<u32>{1, 2, 3, 0, 0, 6, 5, 0})) << what;
		EXPECT_EQ(run.iop.data, (std::vector<u32>{1, 2, 3, 4})) << what;
		if (&engines == &combinations[0])
			interpreters = run;
		else
			ExpectSameMachine(run, interpreters, engines.ee == Engine::Recompiler, what);
	}
}
} // namespace
