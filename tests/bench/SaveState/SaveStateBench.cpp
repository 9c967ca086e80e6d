// Savestates of a whole machine: the copy into memory while the machine is stopped, and the archive written in the
// background. The machine's RAM holds a program-like mix (code words, tables, zeroed areas) rather than noise or
// zeros, which would make the compressor look slower or faster than it is with a game.

#include "SaveState.h"
#include "SaveStateArchive.h"

#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "System/HostVmMemory.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include <stdlib.h>

namespace
{
void Prepare()
{
	static bool done = []
	{
		static const std::unique_ptr<HostVmMemory> memory = std::make_unique<HostVmMemory>();
		memory->ReserveAll();
		memory->CommitAll();
		// 1 MB of code-like words repeated with variations, a 4 MB table of small counters, the rest zero.
		u32* ram = reinterpret_cast<u32*>(eeMemory->Main);
		u32 x = 12345;
		for (u32 i = 0; i < 0x40000; ++i)
		{
			x = x * 1103515245u + 12345u;
			ram[i] = 0x24000000u | ((x >> 8) & 0x03FFFFFF);
		}
		for (u32 i = 0x40000; i < 0x140000; ++i)
			ram[i] = (i * 7) & 0xFF;
		std::memcpy(iopMemory->Main, eeMemory->Main, 0x100000);
		return true;
	}();
	(void)done;
}

void BM_Download(benchmark::State& state)
{
	Prepare();
	for (auto _ : state)
	{
		ArchiveEntryTable table;
		SaveStateDownload(table);
		benchmark::DoNotOptimize(table.Buffer().GetPtr());
		state.SetBytesProcessed(state.bytes_processed() + table.Buffer().GetSizeInBytes());
	}
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond);

// The archive of a downloaded state written by the compression thread; meanwhile this thread keeps running short
// tasks the way the executor does, and the longest wait for one is reported.
void BM_ArchiveWrite(benchmark::State& state)
{
	Prepare();
	char pattern[] = "/tmp/savestate-bench-XXXXXX";
	const std::string folder = mkdtemp(pattern);
	const wxString path = wxString::FromUTF8(folder + "/bench.tvs");
	double worstMs = 0;
	for (auto _ : state)
	{
		state.PauseTiming();
		auto table = std::make_shared<ArchiveEntryTable>();
		SaveStateDownload(*table);
		const u64 bytes = table->Buffer().GetSizeInBytes();
		state.ResumeTiming();
		SaveStateZipToDisk(table, path);
		table.reset();
		// The executor's share: a tiny task every millisecond until the file is there.
		auto last = std::chrono::steady_clock::now();
		while (GetSaveStateHost().PendingSaves() != 0)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
			const auto now = std::chrono::steady_clock::now();
			worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(now - last).count());
			last = now;
		}
		SaveStateWaitForCompression();
		state.SetBytesProcessed(state.bytes_processed() + bytes);
	}
	state.counters["worst_task_wait_ms"] = worstMs;
	state.counters["file_MB"] = double(std::filesystem::file_size(folder + "/bench.tvs")) / 1e6;
	std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ArchiveWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace
