// The program log's output queue: how fast text from writer threads reaches the text control. Baseline measured on
// the design's machine: a batch of 409,600 characters in 256 styled sections written in 15-32 ms.

#include <atomic>
#include <clocale>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include "gui/App.h"
#include "gui/ConsoleLog.h"

namespace
{
ConsoleLogFrame* s_log = nullptr;
ProgramLogOptions s_options;

// One flush of a full batch: 256 sections of 1,600 characters, the colour changing with each.
void BM_FlushBatch(benchmark::State& state)
{
	const wxString section(L'x', 1599);
	for (auto _ : state)
	{
		state.PauseTiming();
		s_log->TextCtrl().Clear();
		for (int i = 0; i < 256; ++i)
			s_log->Write(static_cast<ConsoleColor>(1 + i % 2), section + L"\n");
		state.ResumeTiming();
		s_log->DoFlushQueue(false);
	}
	state.SetItemsProcessed(state.iterations() * 409600);
	state.counters["chars/s"] = benchmark::Counter(409600.0 * state.iterations(), benchmark::Counter::kIsRate);
	state.counters["sections/flush"] = 256;
	state.counters["baseline_ms"] = 15; // to 32
}
BENCHMARK(BM_FlushBatch)->Unit(benchmark::kMillisecond)->Iterations(20);

// Writer threads queue lines while the GUI thread flushes as the program's timer would.
void BM_WritersThroughTheQueue(benchmark::State& state)
{
	const int writers = static_cast<int>(state.range(0));
	const int linesEach = 4000;
	const wxString line = wxString(L'y', 63) + L"\n";
	long flushes = 0;
	for (auto _ : state)
	{
		s_log->TextCtrl().Clear();
		std::atomic<int> done{0};
		std::vector<std::thread> threads;
		for (int t = 0; t < writers; ++t)
			threads.emplace_back(
				[&, t]
				{
					for (int i = 0; i < linesEach; ++i)
						s_log->Write(static_cast<ConsoleColor>(t % 20), line);
					++done;
				});
		while (done.load() < writers)
		{
			s_log->DoFlushQueue(false);
			++flushes;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		for (std::thread& t : threads)
			t.join();
		s_log->DoFlushQueue(false);
		++flushes;
	}
	const double chars = 64.0 * linesEach * writers * state.iterations();
	state.counters["chars/s"] = benchmark::Counter(chars, benchmark::Counter::kIsRate);
	state.counters["sections/flush"] = double(linesEach) * writers * state.iterations() / flushes;
}
BENCHMARK(BM_WritersThroughTheQueue)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	wxApp::SetInstance(new TavriApp());
	int wxArgc = 1;
	if (!wxEntryStart(wxArgc, argv))
		return 1;
	s_options.DisplaySize = wxSize(800, 600);
	s_log = new ConsoleLogFrame(nullptr, L"bench", s_options);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	delete s_log;
	wxEntryCleanup();
	return 0;
}
