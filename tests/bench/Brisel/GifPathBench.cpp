// Quadwords per second through the GIF paths: the PACKED-heavy GS stream of the test ROM (ee_gs_packed.S),
// recorded by the ROM runner with the recording GS plug-in and sent 512 times a run, into Brisel's path 2 and
// into Vantor's parser, both over handler tables that do nothing. The ratio of the two is read from one run.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BriselState.h"
#include "GifPaths.h"
#include "GsCallRecording.h"
#include "GsRegisterTables.h"
#include "TempFolder.h"
#include "Utilities/Types.h"

// Vantor's path record has the name of Brisel's: its parser is kept in a namespace of its own here.
namespace VantorBench
{
#include "GifParser.h"

struct Rules
{
	static constexpr u32 AdAddressLimit = 100;
	static void OnTagLoops() {}
	static void OnImage(const u32*, u32) {}
};
} // namespace VantorBench

namespace
{
constexpr int Repeats = 512;

// The recorded transfers, one after the other, repeated.
const std::vector<u32>& Stream()
{
	static const std::vector<u32> stream = []
	{
		TempFolder dir("brisel-gif-bench");
		const std::string file = (dir.Root() / "calls.bin").string();
		const std::string command = std::string("'") + TAVRI_ROM_RUN + "' --quiet --rom '" + ROM_GS_PACKED +
									"' --gs-record '" + file + "' > /dev/null";
		if (std::system(command.c_str()) != 0)
			std::abort();
		std::vector<u32> once;
		for (const RecordedGsCall& call : ReadGsCallRecording(file))
			if (call.text.rfind("GSgifTransfer", 0) == 0)
			{
				const size_t at = once.size();
				once.resize(at + call.bytes.size() / 4);
				std::memcpy(once.data() + at, call.bytes.data(), call.bytes.size());
			}
		std::vector<u32> all;
		for (int i = 0; i < Repeats; ++i)
			all.insert(all.end(), once.begin(), once.end());
		ClearRegisterHandlers();
		return all;
	}();
	return stream;
}

void BriselPath2(benchmark::State& state)
{
	const std::vector<u32>& stream = Stream();
	const u32 qwc = static_cast<u32>(stream.size() / 4);
	ResetGsState();
	for (auto _ : state)
	{
		GifTransferPath(GifPath_2, stream.data(), qwc);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(static_cast<s64>(state.iterations()) * qwc);
}

void VantorParser(benchmark::State& state)
{
	const std::vector<u32>& stream = Stream();
	VantorBench::GifPathState path = {};
	for (auto _ : state)
	{
		const u32* data = stream.data();
		u32 count = static_cast<u32>(stream.size() / 4);
		VantorBench::GifParser<VantorBench::Rules>::Run(path, data, count, false);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(static_cast<s64>(state.iterations()) * (stream.size() / 4));
}
} // namespace

BENCHMARK(BriselPath2);
BENCHMARK(VantorParser);
