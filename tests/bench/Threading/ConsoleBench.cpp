/*
 * Times narrow, wide and indented console lines against a sink that only adds up text lengths, so
 * no terminal output enters the figures. Each benchmark installs the sink through a scope object
 * before its loop and consumes the shared total after it.
 */
#include <benchmark/benchmark.h>

#include "Utilities/Console.h"

// The cost of a console line up to the writer: formatting, indentation and the colour scope.
namespace
{
size_t g_chars = 0;

const ConsoleSink CountingWriter = {
	[](const wxString& t) { g_chars += t.length(); },
	[](const wxString& t) { g_chars += t.length(); },
	[](ConsoleColor) {},
	[](const wxString& t) { g_chars += t.length(); },
	[] {},
	[](const wxString&) {},
	0,
};

class WriterScope
{
public:
	WriterScope() { SetConsoleWriter(CountingWriter); }
	// Restores a fixed writer, not the one found at construction, so these scopes must not be
	// nested.
	~WriterScope() { SetConsoleWriter(DebuggerConsoleWriter); }
};

void BM_WriteLineNarrow(benchmark::State& state)
{
	WriterScope scope;
	for (auto _ : state)
		Console.WriteLine("(%s) pc=%08x count=%d", "EE", 0x00100000u, 42);
	benchmark::DoNotOptimize(g_chars);
}
BENCHMARK(BM_WriteLineNarrow);

void BM_WriteLineWide(benchmark::State& state)
{
	WriterScope scope;
	for (auto _ : state)
		Console.WriteLine(L"(%ls) pc=%08x count=%d", L"EE", 0x00100000u, 42);
	benchmark::DoNotOptimize(g_chars);
}
BENCHMARK(BM_WriteLineWide);

void BM_ErrorIndentedTwoLines(benchmark::State& state)
{
	WriterScope scope;
	// Declared after the scope, so it is destroyed first, while the counting writer is still
	// installed.
	ConsoleIndentGuard indent(1);
	for (auto _ : state)
		Console.Indented(1).Error("first line\nsecond line %d", 7);
	benchmark::DoNotOptimize(g_chars);
}
BENCHMARK(BM_ErrorIndentedTwoLines);
} // namespace
