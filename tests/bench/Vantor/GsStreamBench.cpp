// Frames per second of a recorded GS stream replayed into the GS plug-ins as the machine's GS worker hands it to
// them, and the GIF quadwords per second that makes: Vantor drawing headless (EGL on Mesa's llvmpipe), Brisel
// drawing into its window (GLX on llvmpipe, on an X server of the benchmark's own) and Halvek, the minimal GS plug-in
// that parses the same GIF stream and keeps its registers, in one run; the ratios are printed at the end.
//
// The stream (tests/guest/payloads/ee_gs_stream.S through the recording GS plug-in, scripts/record-gs-stream.sh):
// a display set-up, then 300 frames each with a 64 x 64 texture upload, an untextured sprite, a Gouraud triangle and
// eight textured sprites, and the vsync with the register block of that moment.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GsCallRecording.h"
#include "PluginInterface.h"
#include "PrivateXServer.h"

namespace
{
// The plug-in interface's calling convention (stdcall: the callee pops its arguments).
using InitFn = int32_t(TV_CALLBACK*)();
using VoidFn = void(TV_CALLBACK*)();
using OpenFn = int32_t(TV_CALLBACK*)(uintptr_t*, const char*, int32_t);
using BaseMemFn = void(TV_CALLBACK*)(void*);
using TransferFn = void(TV_CALLBACK*)(const uint32_t*, uint32_t);
using VsyncFn = void(TV_CALLBACK*)(int32_t);
using FolderFn = void(TV_CALLBACK*)(const char*);

enum class Kind
{
	Path3,
	Path2,
	Path3Fifo,
	Vsync
};
struct Step
{
	Kind kind;
	int32_t value; // quadwords of a transfer, the field of a vsync
	const RecordedGsCall* call;
};

std::vector<RecordedGsCall> Calls;
std::vector<Step> Steps;
uint32_t Vsyncs = 0;
uint64_t Quadwords = 0; // of path data in the replayed part

// The replayed part of the stream: from the first vsync on (the set-up before it belongs to the machine's boot).
bool LoadStream()
{
	Calls = ReadGsCallRecording(GS_STREAM);
	if (Calls.empty())
		return false;
	bool started = false;
	for (const RecordedGsCall& call : Calls)
	{
		const auto space = call.text.find(' ');
		const std::string name = call.text.substr(0, space);
		const int32_t value = space == std::string::npos ? 0 : std::atoi(call.text.c_str() + space + 1);
		if (name == "GSvsync" && call.bytes.size() == 0x2000)
		{
			started = true;
			Steps.push_back({Kind::Vsync, value, &call});
			++Vsyncs;
			continue;
		}
		if (!started)
			continue;
		if (name == "GSgifTransfer")
			Steps.push_back({Kind::Path3, value, &call});
		else if (name == "GSgifTransfer2")
			Steps.push_back({Kind::Path2, value, &call});
		else if (name == "GSgifTransfer3")
			Steps.push_back({Kind::Path3Fifo, value, &call});
		else
			continue;
		Quadwords += static_cast<uint64_t>(value);
	}
	return Vsyncs > 0;
}

// A GS plug-in opened for the replay, its register block given.
struct Plugin
{
	void* handle = nullptr;
	VoidFn shutdown = nullptr, close = nullptr;
	TransferFn transfer = nullptr, transfer2 = nullptr, transfer3 = nullptr;
	VsyncFn vsync = nullptr;
	alignas(16) uint8_t regs[0x2000] = {};

	bool Open(const char* path, const std::string& settings)
	{
		handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
		if (!handle)
			return false;
		const auto symbol = [this](const char* name) { return dlsym(handle, name); };
		if (auto folder = reinterpret_cast<FolderFn>(symbol("GSsetSettingsDir")))
			folder(settings.c_str());
		auto init = reinterpret_cast<InitFn>(symbol("GSinit"));
		auto open = reinterpret_cast<OpenFn>(symbol("GSopen"));
		auto baseMem = reinterpret_cast<BaseMemFn>(symbol("GSsetBaseMem"));
		shutdown = reinterpret_cast<VoidFn>(symbol("GSshutdown"));
		close = reinterpret_cast<VoidFn>(symbol("GSclose"));
		transfer = reinterpret_cast<TransferFn>(symbol("GSgifTransfer"));
		transfer2 = reinterpret_cast<TransferFn>(symbol("GSgifTransfer2"));
		transfer3 = reinterpret_cast<TransferFn>(symbol("GSgifTransfer3"));
		vsync = reinterpret_cast<VsyncFn>(symbol("GSvsync"));
		// The host forwards its GSgifTransfer to path 2 when a plug-in has none of its own.
		if (!transfer)
			transfer = transfer2;
		if (!init || !open || !baseMem || !shutdown || !close || !transfer || !transfer2 || !transfer3 || !vsync)
			return false;
		baseMem(regs);
		if (init() != 0)
			return false;
		uintptr_t window = 0;
		return open(&window, "GS stream", 1) == 0;
	}
	~Plugin()
	{
		if (!handle)
			return;
		if (close)
			close();
		if (shutdown)
			shutdown();
		dlclose(handle);
	}
	void Replay()
	{
		for (const Step& step : Steps)
		{
			const auto* data = reinterpret_cast<const uint32_t*>(step.call->bytes.data());
			switch (step.kind)
			{
				case Kind::Path3: transfer(data, static_cast<uint32_t>(step.value)); break;
				case Kind::Path2: transfer2(data, static_cast<uint32_t>(step.value)); break;
				case Kind::Path3Fifo: transfer3(data, static_cast<uint32_t>(step.value)); break;
				case Kind::Vsync:
					std::memcpy(regs, step.call->bytes.data(), sizeof(regs));
					vsync(step.value);
					break;
			}
		}
	}
};

std::string SettingsFolder;
double FramesPerSecond[3] = {};

void Replay(benchmark::State& state, int which, const char* path)
{
	Plugin plugin;
	if (!plugin.Open(path, SettingsFolder))
	{
		state.SkipWithError((std::string("cannot open ") + path).c_str());
		return;
	}
	const auto start = std::chrono::steady_clock::now();
	for (auto _ : state)
		plugin.Replay();
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	state.counters["frames/s"] =
		benchmark::Counter(static_cast<double>(state.iterations()) * Vsyncs, benchmark::Counter::kIsRate);
	state.counters["GIF qw/s"] =
		benchmark::Counter(static_cast<double>(state.iterations() * Quadwords), benchmark::Counter::kIsRate);
	state.counters["vsyncs"] = Vsyncs;
	// The last run of each is the one reported (the library runs a benchmark more than once to size it).
	FramesPerSecond[which] = static_cast<double>(state.iterations()) * Vsyncs / seconds;
}

void Vantor(benchmark::State& state)
{
	Replay(state, 0, VANTOR_SO);
}
void Brisel(benchmark::State& state)
{
	Replay(state, 1, BRISEL_SO);
}
void Halvek(benchmark::State& state)
{
	Replay(state, 2, HALVEK_SO);
}
} // namespace

BENCHMARK(Vantor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Brisel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Halvek)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
	if (!LoadStream())
	{
		std::fprintf(stderr, "gs_stream_bench: the stream %s cannot be read\n", GS_STREAM);
		return 1;
	}
	// Vantor draws into a pbuffer; Brisel's and Halvek's windows need an X server, one of the benchmark's own.
	PrivateXServer server;
	setenv("VANTOR_OUTPUT", "egl", 1);
	SettingsFolder =
		(std::filesystem::temp_directory_path() / ("gs-stream-bench-" + std::to_string(getpid()))).string();
	std::filesystem::create_directories(SettingsFolder);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	std::filesystem::remove_all(SettingsFolder);
	const auto ratio = [](const char* name, double a, double b)
	{
		if (a > 0 && b > 0)
			std::printf("%s: %.6f (%.1f and %.1f frames/s, %.0f and %.0f GIF quadwords/s)\n", name, a / b, a, b,
						a * static_cast<double>(Quadwords) / Vsyncs, b * static_cast<double>(Quadwords) / Vsyncs);
	};
	ratio("Vantor / Halvek", FramesPerSecond[0], FramesPerSecond[2]);
	ratio("Brisel / Vantor", FramesPerSecond[1], FramesPerSecond[0]);
	return 0;
}
