// tavri_rom_run: builds the test ROM around an EE payload (and optionally an IOP payload), in assembly or C,
// boots the machine on it and prints the console lines, both result pages, each payload's own instruction and
// cycle counts, how the run ended, the cycle counts and the engines.
//
//   tavri_rom_run [options] <ee-payload.S|.c> [<iop-payload.S|.c>]
//   tavri_rom_run [options] --rom <image.rom>
//
// Options: --frames N (a bound on the run; none by default), --all-frames (run all N even after both pages are
// done), --timeout SECONDS (60), --iso DISC, --card FILE, --gs PLUGIN, --keep DIR, --ee/--iop/--vu0/--vu1
// interp|rec, --quiet, --json, --load-state FILE (go on from a state instead of booting), --save-state FILE (the
// machine's state at the end), --host DIR (the folder of the IOP's "host:" files; the current folder otherwise).
//
// Exit status: 0 when both pages are done with status 0, 1 when the run ended otherwise (a failed payload, a frame
// limit, a fault or a CPU exception), 2 for a usage error or a ROM that could not be built, 3 when the machine
// could not even be stopped after the timeout.

#include "GsCallRecording.h"
#include "RomMachine.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
int Usage()
{
	std::fprintf(stderr, "usage: tavri_rom_run [options] <ee-payload.S|.c> [<iop-payload.S|.c>]\n"
						 "       tavri_rom_run [options] --rom <image.rom>\n"
						 "options: --frames N, --all-frames, --timeout SECONDS, --iso DISC, --card FILE, --gs PLUGIN,\n"
						 "         --keep DIR, --ee|--iop|--vu0|--vu1 interp|rec, --quiet, --json, --load-state FILE,\n"
						 "         --save-state FILE, --host DIR, --gs-record FILE\n");
	return 2;
}

// "interp" or "rec"; false for anything else.
bool ParseEngine(const char* text, RomHarness::Engine& engine)
{
	if (std::strcmp(text, "interp") == 0)
		engine = RomHarness::Engine::Interpreter;
	else if (std::strcmp(text, "rec") == 0)
		engine = RomHarness::Engine::Recompiler;
	else
		return false;
	return true;
}

// Runs build-rom.sh with the build's binutils; true when it succeeded (its own messages go to stderr).
bool BuildRom(const std::string& rom, const std::vector<std::string>& payloads)
{
	setenv("TAVRI_MIPS_AS", TAVRI_MIPS_AS, 1);
	setenv("TAVRI_MIPS_LD", TAVRI_MIPS_LD, 1);
	setenv("TAVRI_MIPS_OBJCOPY", TAVRI_MIPS_OBJCOPY, 1);
	setenv("TAVRI_MIPS_CC1", TAVRI_MIPS_CC1, 1);
	std::vector<std::string> args = {"sh", TAVRI_ROM_BUILDER, rom};
	args.insert(args.end(), payloads.begin(), payloads.end());
	std::vector<char*> argv;
	for (std::string& arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	pid_t child = 0;
	if (posix_spawnp(&child, "sh", nullptr, nullptr, argv.data(), environ) != 0)
		return false;
	int status = 0;
	if (waitpid(child, &status, 0) != child)
		return false;
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	unsigned frames = 0;
	unsigned timeoutSeconds = 60;
	bool quiet = false;
	bool json = false;
	bool allFrames = false;
	std::string loadState;
	std::string saveState;
	std::string hostFolder;
	RomHarness::EngineChoice engines;
	std::string romPath;
	std::string keepDir;
	std::string discImage;
	std::string memoryCard;
	std::string gsPlugin;
	std::string gsRecord;
	std::vector<std::string> payloads;
	for (int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		const bool hasValue = i + 1 < argc;
		if (arg == "--frames" && hasValue)
		{
			frames = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
			if (frames == 0)
				return Usage();
		}
		else if (arg == "--quiet")
			quiet = true;
		else if (arg == "--all-frames")
			allFrames = true;
		else if (arg == "--load-state" && hasValue)
			loadState = argv[++i];
		else if (arg == "--save-state" && hasValue)
			saveState = argv[++i];
		else if (arg == "--host" && hasValue)
			hostFolder = std::filesystem::absolute(argv[++i]).string();
		else if (arg == "--json")
			json = true;
		else if ((arg == "--ee" || arg == "--iop" || arg == "--vu0" || arg == "--vu1") && hasValue)
		{
			RomHarness::Engine& engine = arg == "--ee"    ? engines.ee
										 : arg == "--iop" ? engines.iop
										 : arg == "--vu0" ? engines.vu0
														  : engines.vu1;
			if (!ParseEngine(argv[++i], engine))
				return Usage();
		}
		else if (arg == "--timeout" && hasValue)
			timeoutSeconds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
		else if (arg == "--rom" && hasValue)
			romPath = argv[++i];
		else if (arg == "--iso" && hasValue)
			discImage = std::filesystem::absolute(argv[++i]).string();
		else if (arg == "--card" && hasValue)
			memoryCard = std::filesystem::absolute(argv[++i]).string();
		else if (arg == "--gs" && hasValue)
			gsPlugin = std::filesystem::absolute(argv[++i]).string();
		else if (arg == "--gs-record" && hasValue)
			gsRecord = argv[++i];
		else if (arg == "--keep" && hasValue)
			keepDir = argv[++i];
		else if (arg.rfind("--", 0) == 0)
			return Usage();
		else
			payloads.push_back(std::filesystem::absolute(arg).string());
	}
	if (romPath.empty() == payloads.empty() || payloads.size() > 2 || (allFrames && frames == 0))
		return Usage();
	std::vector<u8> state;
	if (!loadState.empty())
	{
		std::ifstream file(loadState, std::ios::binary);
		state.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
		if (state.empty())
		{
			std::fprintf(stderr, "tavri_rom_run: the state %s could not be read\n", loadState.c_str());
			return 2;
		}
	}

	// A run that takes longer than the timeout is stopped and reported, never left running.
	std::thread(
		[timeoutSeconds]
		{
			std::this_thread::sleep_for(std::chrono::seconds(timeoutSeconds));
			std::fprintf(stderr, "tavri_rom_run: timed out after %u s\n", timeoutSeconds);
			std::fflush(stderr);
			_exit(3);
		})
		.detach();

	std::string workDir;
	if (romPath.empty())
	{
		if (keepDir.empty())
		{
			std::string pattern = (std::filesystem::temp_directory_path() / "tavri-rom-run-XXXXXX").string();
			if (!mkdtemp(pattern.data()))
			{
				std::perror("tavri_rom_run: mkdtemp");
				return 2;
			}
			workDir = pattern;
		}
		else
			std::filesystem::create_directories(keepDir);
		romPath = ((keepDir.empty() ? workDir : keepDir) + "/payload.rom");
		if (!BuildRom(romPath, payloads))
		{
			std::fprintf(stderr, "tavri_rom_run: the ROM could not be built\n");
			if (!workDir.empty())
				std::filesystem::remove_all(workDir);
			return 2;
		}
	}

	int result = 1;
	{
		RomHarness::MachineSetup setup;
		setup.discImage = discImage;
		setup.memoryCard = memoryCard;
		setup.gsPlugin = gsPlugin;
		setup.engines = engines;
		setup.state = std::move(state);
		setup.hostFolder = hostFolder;
		RomHarness::RomMachine machine(romPath, setup);
		RomHarness::RunLimits limits{frames, timeoutSeconds};
		limits.saveState = !saveState.empty();
		limits.endWhenDone = !allFrames;
		const RomHarness::RunReport report = machine.Run(limits);
		const std::string text =
			json ? RomHarness::FormatReportJson(report, quiet) : RomHarness::FormatReport(report, quiet);
		std::fputs(text.c_str(), stdout);
		if (!saveState.empty())
		{
			std::ofstream file(saveState, std::ios::binary);
			file.write(reinterpret_cast<const char*>(report.state.data()),
					   static_cast<std::streamsize>(report.state.size()));
			if (report.state.empty() || !file)
			{
				std::fprintf(stderr, "tavri_rom_run: the state could not be written to %s\n", saveState.c_str());
				result = 2;
			}
		}
		if (!gsRecord.empty())
		{
			std::vector<RecordedGsCall> calls;
			for (const RomHarness::RunReport::GsCall& call : report.gsCalls)
				calls.push_back({call.text, call.bytes});
			if (!WriteGsCallRecording(gsRecord, calls))
			{
				std::fprintf(stderr, "tavri_rom_run: the GS calls could not be written to %s\n", gsRecord.c_str());
				result = 2;
			}
		}
		if (result != 2 && report.end == RomHarness::RunEnd::Done && report.ee.status == 0 && report.iop.status == 0)
			result = 0;
	}
	if (!workDir.empty())
		std::filesystem::remove_all(workDir);
	std::fflush(stdout);
	return result;
}
