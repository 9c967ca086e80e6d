// Savestates of a whole machine: the copy into memory while the machine is stopped and its load back, the archive
// written in the background, and a savestate file loaded. The machine's RAM holds a program-like mix (code words,
// tables, zeroed areas) rather than noise or zeros, which would make the compressor look slower or faster than it is
// with a game.

#include "SaveState.h"
#include "SaveStateArchive.h"

#include "EE/Counters.h"
#include "Hw/EeHwPages.h"
#include "IOP/R3000A.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "System/HostVmMemory.h"

#include "TempFolder.h"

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
		// The units as a reset leaves them, so that a saved state also loads.
		eeHwReset();
		eeCountersReset();
		iopCpuReset();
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

// The bytes a download holds (its buffer may be larger).
u64 TableBytes(const ArchiveEntryTable& table)
{
	u64 bytes = 0;
	for (const ArchiveEntry& entry : table.Entries())
		bytes += entry.size;
	return bytes;
}

void BM_Download(benchmark::State& state)
{
	Prepare();
	for (auto _ : state)
	{
		ArchiveEntryTable table;
		SaveStateDownload(table);
		benchmark::DoNotOptimize(table.Buffer().GetPtr());
		state.SetBytesProcessed(state.bytes_processed() + TableBytes(table));
	}
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond);

// A full machine state into a fresh buffer, as a load takes it for its roll-back and a plug-in change keeps it.
void BM_MachineSave(benchmark::State& state)
{
	Prepare();
	for (auto _ : state)
	{
		SafeArray<u8> buffer(L"bench state");
		StateSaver saver(buffer);
		saver.FreezeAll();
		benchmark::DoNotOptimize(buffer.GetPtr());
		state.SetBytesProcessed(state.bytes_processed() + saver.GetCurrentPos());
	}
}
BENCHMARK(BM_MachineSave)->Unit(benchmark::kMillisecond);

// The same state put back into the machine.
void BM_MachineLoad(benchmark::State& state)
{
	Prepare();
	SafeArray<u8> buffer(L"bench state");
	StateSaver saver(buffer);
	saver.FreezeAll();
	for (auto _ : state)
	{
		StateLoader loader(buffer);
		loader.FreezeAll();
		state.SetBytesProcessed(state.bytes_processed() + loader.GetCurrentPos());
	}
}
BENCHMARK(BM_MachineLoad)->Unit(benchmark::kMillisecond);

// The archive of a downloaded state written by the compression thread; meanwhile this thread keeps running short
// tasks the way the executor does, and the longest wait for one is reported.
void BM_ArchiveWrite(benchmark::State& state)
{
	Prepare();
	const TempFolder scratch("savestate-bench");
	const std::string folder = scratch.Root().string();
	const wxString path = wxString::FromUTF8(folder + "/bench.tvs");
	double worstMs = 0;
	for (auto _ : state)
	{
		state.PauseTiming();
		auto table = std::make_shared<ArchiveEntryTable>();
		SaveStateDownload(*table);
		const u64 bytes = TableBytes(*table);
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
}
BENCHMARK(BM_ArchiveWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A savestate file loaded into the running machine: the archive read and checked, the machine copied for the
// roll-back, then the state loaded.
void BM_ArchiveLoad(benchmark::State& state)
{
	Prepare();
	const TempFolder scratch("savestate-bench");
	const std::string folder = scratch.Root().string();
	const wxString path = wxString::FromUTF8(folder + "/bench.tvs");
	{
		auto table = std::make_shared<ArchiveEntryTable>();
		SaveStateDownload(*table);
		SaveStateZipToDisk(table, path);
		SaveStateWaitForCompression();
	}
	for (auto _ : state)
		SaveStateUnzipFromDisk(path);
	state.counters["file_MB"] = double(std::filesystem::file_size(folder + "/bench.tvs")) / 1e6;
}
BENCHMARK(BM_ArchiveLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace
