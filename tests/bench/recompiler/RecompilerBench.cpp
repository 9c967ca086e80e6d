// The EE's engines on one integer kernel (IntegerKernel.c, plain MIPS II built by clang) on the kit's machine:
// the interpreter, the recompiler on its first run (cold: every block compiled on the way) and on a second run
// that keeps the code cache (warm). Each reports guest instructions per second, the count taken once from an
// interpreter run (which counts every instruction it retires), and every run's checksum must equal the
// interpreter's. The argument is the kernel's repeat count n; speed-table.py takes the slope between two of them,
// which cancels what a run costs beside the kernel, and sets the figures beside a MIPS user-mode emulator's.
// Times are the core thread's CPU time, so that other work on a loaded host does not count.

#include "DiffKit.h"

#include "Config.h"
#include "EE/R5900.h"
#include "Memory/EeMemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include <time.h>

namespace
{
constexpr u32 ArgumentAddress = 0x00080000; // KitStart.S reads n here
constexpr u32 ChecksumAddress = 0x00080004; // and leaves the sum here

const std::vector<uint8_t>& Kernel()
{
	static const std::vector<uint8_t> binary = []
	{
		std::ifstream file(KERNEL_KIT_BIN, std::ios::binary);
		return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	}();
	return binary;
}

// The same footing for both engines: no idle-loop skip, no cycle scaling, no checks before blocks or around
// calls, and the event test every 4,096 cycles.
DiffKit::Options Fair()
{
	EmuConfig.Speedhacks.WaitLoop = false;
	EmuConfig.Speedhacks.EECycleRate = 0;
	EmuConfig.Cpu.Recompiler.StackFrameChecks = false;
	EmuConfig.Cpu.Recompiler.PreBlockCheckEE = false;
	DiffKit::Options options;
	options.eventInterval = 4096;
	options.maxEventTests = 1 << 30;
	return options;
}

double ThreadSeconds()
{
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

u32 Word(u32 address)
{
	u32 value;
	std::memcpy(&value, eeMemory->Main + address, 4);
	return value;
}

struct Outcome
{
	bool ok = false;
	u32 checksum = 0;
	u64 instructions = 0;
	double seconds = 0;
	std::string error;
};

// One run from the machine as Load (or the last run) left it, timed alone.
Outcome Resume(DiffKit::Engine engine, u32 n, const DiffKit::Options& options)
{
	std::memcpy(eeMemory->Main + ArgumentAddress, &n, 4);
	cpuRegs.pc = DiffKit::ProgramBase;
	const u64 before = eeInstructionsRetired;
	const double start = ThreadSeconds();
	const DiffKit::Snapshot s = DiffKit::Resume(engine, options);
	Outcome out;
	out.seconds = ThreadSeconds() - start;
	out.instructions = eeInstructionsRetired - before;
	out.checksum = Word(ChecksumAddress);
	out.ok = s.reachedSentinel;
	out.error = s.exception.empty() ? "the kernel did not reach its end" : s.exception;
	return out;
}

// The interpreter's count and checksum for n, measured once.
const Outcome& Reference(u32 n)
{
	static std::map<u32, Outcome> known;
	auto found = known.find(n);
	if (found == known.end())
	{
		const DiffKit::Options options = Fair();
		DiffKit::Load(DiffKit::Engine::Interpreter, Kernel(), options);
		found = known.emplace(n, Resume(DiffKit::Engine::Interpreter, n, options)).first;
	}
	return found->second;
}

enum class Mode
{
	Interpreter,
	RecompilerCold,
	RecompilerWarm,
};

void RunKernel(benchmark::State& state, Mode mode)
{
	if (Kernel().empty())
	{
		state.SkipWithError("the kernel binary is missing: " KERNEL_KIT_BIN);
		return;
	}
	const u32 n = static_cast<u32>(state.range(0));
	const Outcome& reference = Reference(n);
	if (!reference.ok)
	{
		state.SkipWithError(reference.error.c_str());
		return;
	}
	const DiffKit::Options options = Fair();
	const DiffKit::Engine engine =
		mode == Mode::Interpreter ? DiffKit::Engine::Interpreter : DiffKit::Engine::Recompiler;
	for (auto _ : state)
	{
		DiffKit::Load(engine, Kernel(), options);
		Outcome run = Resume(engine, n, options);
		if (run.ok && mode == Mode::RecompilerWarm)
			run = Resume(engine, n, options); // the same code, already compiled
		if (!run.ok)
		{
			state.SkipWithError(run.error.c_str());
			return;
		}
		if (run.checksum != reference.checksum)
		{
			char text[96];
			std::snprintf(text, sizeof(text), "checksum %08x, the interpreter's %08x", run.checksum,
						  reference.checksum);
			state.SkipWithError(text);
			return;
		}
		state.SetIterationTime(run.seconds);
	}
	state.counters["guest_instructions"] = static_cast<double>(reference.instructions);
	state.counters["guest_ips"] =
		benchmark::Counter(static_cast<double>(reference.instructions), benchmark::Counter::kIsIterationInvariantRate);
	char sum[12];
	std::snprintf(sum, sizeof(sum), "%08x", reference.checksum);
	state.SetLabel(std::string("checksum ") + sum);
}

void BM_EeInterpreter(benchmark::State& state)
{
	RunKernel(state, Mode::Interpreter);
}
void BM_EeRecompilerCold(benchmark::State& state)
{
	RunKernel(state, Mode::RecompilerCold);
}
void BM_EeRecompilerWarm(benchmark::State& state)
{
	RunKernel(state, Mode::RecompilerWarm);
}
} // namespace

BENCHMARK(BM_EeInterpreter)->Arg(650)->Arg(1300)->UseManualTime()->Unit(benchmark::kMillisecond);
// The recompilers over a longer span than the interpreter, as speed-table.py takes their slopes.
BENCHMARK(BM_EeRecompilerCold)->Arg(1300)->Arg(5200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EeRecompilerWarm)->Arg(1300)->Arg(5200)->UseManualTime()->Unit(benchmark::kMillisecond);
