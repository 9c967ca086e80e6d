// The host's firmware services: what recognising an import stub costs each call, and the kernel's
// formatted text output into a writer that drops it.

#include "IOP/IopHle.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "debug/TraceLog.h"

#include "IopBenchMemory.h"

#include "Utilities/Console.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
// Guest addresses 4 KB apart, so that the import table, the strings and the stack arguments cannot
// overlap.
constexpr u32 table = 0x40000;
constexpr u32 format = 0x41000;
constexpr u32 stack = 0x42000;

void PutWord(u32 address, u32 value)
{
	iopWrite32(address, value);
}
void PutString(u32 address, const char* text)
{
	// Running up to and including strlen copies the terminating zero too, which marks the end of
	// the string for whoever reads it from guest memory.
	for (size_t i = 0; i <= std::strlen(text); ++i)
		iopWrite8(address + static_cast<u32>(i), static_cast<u8>(text[i]));
}

// An "ioman" table with eight stubs; the call is to the last one.
u32 BuildImportTable()
{
	IopBenchMemory();
	PutWord(table, 0x41e00000);
	PutWord(table + 4, 0);
	PutWord(table + 8, 0);
	PutString(table + 12, "ioman");
	for (u32 n = 0; n < 8; ++n)
	{
		// Each stub is two words: a jump to 0x100, encoded as 0x08000040 because the target field
		// counts words, and in its delay slot an addiu to register zero, which changes nothing but
		// carries the function number n in its low 16 bits.
		PutWord(table + 20 + 8 * n, 0x08000000 | ((0x100 >> 2) & 0x03ffffff));
		PutWord(table + 24 + 8 * n, 0x24000000 | n);
	}
	// The delay-slot word of stub 7, at 0x40050; its low half reads back as 7 in the timed loop.
	return table + 24 + 8 * 7;
}

const ConsoleSink DroppingWriter = {
	[](const wxString&) {},
	[](const wxString&) {},
	[](ConsoleColor) {},
	[](const wxString&) {},
	[] {},
	[](const wxString&) {},
	0,
};
} // namespace

static void ImportStubRecognition(benchmark::State& state)
{
	const u32 slot = BuildImportTable();
	for (auto _ : state)
	{
		const char* library = irxImportLibraryName(slot);
		benchmark::DoNotOptimize(irxHleHandler(library, iopRead32(slot) & 0xffff));
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(ImportStubRecognition);

static void KprintfLine(benchmark::State& state)
{
	IopBenchMemory();
	PutString(format, "frame %d: %08x bytes at %s, %c%c %f\n");
	PutString(format + 0x100, "host:save.dat");
	// The first four arguments travel in registers 4 to 7, and the rest start 16 bytes above the
	// stack pointer. The format takes 1234, 0x8000 and the string from registers, then 'o', 'k'
	// and 3 from here.
	PutWord(stack + 16, 'o');
	PutWord(stack + 20, 'k');
	PutWord(stack + 24, 3);
	SetConsoleWriter(DroppingWriter);
	SysConsole.iopConsole.Enabled = true;
	for (auto _ : state)
	{
		// Set anew on each pass, so that every call starts from the same registers whatever the
		// last one left in them.
		psxRegs.gpr[4] = format;
		psxRegs.gpr[5] = 1234;
		psxRegs.gpr[6] = 0x8000;
		psxRegs.gpr[7] = format + 0x100;
		psxRegs.gpr[29] = stack;
		psxRegs.gpr[31] = 0x1000;
		benchmark::DoNotOptimize(hleKprintf());
	}
	// The writer is process-wide; without this, later benchmarks would run with their output
	// dropped.
	SetConsoleWriter(DebuggerConsoleWriter);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(KprintfLine);
