// A log line's worth of formatting: the pooled builders against a heap-allocated string.
#include <benchmark/benchmark.h>

#include "Utilities/FastFormat.h"

// Times printf-style formatting with fixed arguments through the wide and narrow builders,
// wxString and tvStringSetPrintf. The three log-line benchmarks construct their object inside the
// loop, so its set-up and release are part of the figure. The two engine benchmarks write into one
// string that lives across the passes.
static void BM_FastFormatWideLogLine(benchmark::State& state)
{
	for (auto _ : state)
	{
		FastFormatWide line;
		line.Write(L"(%ls) Loaded %d of %d blocks at 0x%08x", L"EE Core", 42, 128, 0x1fc00000u);
		benchmark::DoNotOptimize(line.c_str());
	}
}
BENCHMARK(BM_FastFormatWideLogLine);

static void BM_FastFormatNarrowLogLine(benchmark::State& state)
{
	for (auto _ : state)
	{
		FastFormatNarrow line;
		line.Write("(%s) Loaded %d of %d blocks at 0x%08x", "EE Core", 42, 128, 0x1fc00000u);
		benchmark::DoNotOptimize(line.c_str());
	}
}
BENCHMARK(BM_FastFormatNarrowLogLine);

static void BM_WxStringFormatLogLine(benchmark::State& state)
{
	for (auto _ : state)
	{
		wxString line = wxString::Format(L"(%ls) Loaded %d of %d blocks at 0x%08x", L"EE Core", 42, 128, 0x1fc00000u);
		benchmark::DoNotOptimize(line.wc_str());
	}
}
BENCHMARK(BM_WxStringFormatLogLine);

static void BM_EngineDisassemblyLine(benchmark::State& state)
{
	// Declared outside the loop so that storage it already has can serve the next pass.
	std::string text;
	for (auto _ : state)
	{
		// Under printf rules the mnemonic is padded to eight columns, giving "addiu   sp, sp,
		// 0xFFE0".
		tvStringSetPrintf(text, "%-8s%s, %s, 0x%04X", "addiu", "sp", "sp", 0xffe0u);
		benchmark::DoNotOptimize(text.data());
	}
}
BENCHMARK(BM_EngineDisassemblyLine);

static void BM_EngineFloat(benchmark::State& state)
{
	std::string text;
	for (auto _ : state)
	{
		tvStringSetPrintf(text, "%g %e %.3f", 1.0 / 3.0, 12345.678, -0.5);
		benchmark::DoNotOptimize(text.data());
	}
}
BENCHMARK(BM_EngineFloat);
