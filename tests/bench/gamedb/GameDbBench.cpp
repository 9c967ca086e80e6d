// Start-up cost of the game database: a generated file of 10,000 records (about the size of a real index) read
// from disk, and the same text parsed from memory; then the per-vsync cost of a full cheat table.

#include "GameDatabase.h"
#include "Patch.h"
#include "PatchMemory.h"
#include "TempFolder.h"
#include "TypedPatchMemory.h"

#include "Utilities/Console.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
void Quiet(ConsoleColor) {}
void QuietText(const wxString&) {}
void QuietNewline() {}
// Drops whatever the database or the patch parser prints, so that console output does not weigh on
// the timings. The entries are positional and must keep the order of ConsoleSink's members.
const ConsoleSink QuietWriter = {QuietText, QuietText, Quiet, QuietText, QuietNewline, QuietText, 0};

// The text depends only on the record count, so the file and memory benchmarks parse identical
// bytes. With 10,000 records, 3,334 carry the Compat lines and 1,000 a patch block; record 0 has
// both, and so does every 30th after it.
std::string GeneratedDatabase(int records)
{
	std::string text = "-- GameIndex.dbf (generated)\n// serials, names, fixes and patches\n\n";
	char line[160];
	for (int i = 0; i < records; ++i)
	{
		std::snprintf(line, sizeof(line), "Serial = SLUS-%05d\nName   = Generated Game %d\nRegion = NTSC-U\n", i, i);
		text += line;
		if (i % 3 == 0)
			text += "Compat = 5\nEETimingHack = 1\n";
		if (i % 10 == 0)
		{
			// Record 10 gets the key 1000000a and the address 00100028, so no two generated blocks
			// share a key or an address.
			std::snprintf(line, sizeof(line),
						  "[patches = %08x]\ncomment=generated\npatch=1,EE,%08x,word,03e00008\n[/patches]\n",
						  0x10000000u + i, 0x00100000 + i * 4);
			text += line;
		}
		text += "---------------------------------------------\n";
	}
	return text;
}

void LoadFromFile(benchmark::State& state)
{
	const std::string text = GeneratedDatabase(static_cast<int>(state.range(0)));
	const TempFolder scratch("tavri-gamedb-bench");
	const std::string folder = scratch.Root().string();
	const std::string path = scratch.Path("GameIndex.dbf").string();
	// Written once, outside the timed loop. The database is handed only the folder, so this file
	// name has to be the one it looks for there.
	FILE* file = std::fopen(path.c_str(), "wb");
	std::fwrite(text.data(), 1, text.size(), file);
	std::fclose(file);
	for (auto _ : state)
	{
		// A fresh database each pass, so construction and destruction are timed along with the
		// read and the parse, and no pass finds records left by the one before.
		GameIndexDatabase db(wxString::FromUTF8(folder));
		db.LoadFromFile();
		benchmark::DoNotOptimize(db.GameCount());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(LoadFromFile)->Arg(10000)->Unit(benchmark::kMillisecond);

void ParseFromMemory(benchmark::State& state)
{
	const std::string text = GeneratedDatabase(static_cast<int>(state.range(0)));
	for (auto _ : state)
	{
		GameIndexDatabase db(L"/nonexistent");
		db.LoadFromText(text.data(), text.size());
		benchmark::DoNotOptimize(db.GameCount());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseFromMemory)->Arg(10000)->Unit(benchmark::kMillisecond);

void FindGame(benchmark::State& state)
{
	const std::string text = GeneratedDatabase(10000);
	GameIndexDatabase db(L"/nonexistent");
	db.LoadFromText(text.data(), text.size());
	GameRecord game;
	int i = 0;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(db.FindGame(game, wxString::Format(L"SLUS-%05d", i)));
		// 7919 shares no factor with 10,000, so the index visits every serial once before it
		// repeats, in an order far from the file's: 0, 7919, 5838, 3757 and so on. Building the
		// serial string is part of the time measured.
		i = (i + 7919) % 10000;
	}
}
BENCHMARK(FindGame);

// A flat memory with no fault regions: the cost measured is the patcher's.
class FlatMemory final : public TypedPatchMemory<FlatMemory>
{
public:
	u8 ram[0x10000] = {};
	template <typename T>
	T EeRead(u32 a)
	{
		T v;
		// The mask wraps the address into the 64 KB and aligns it to the size of T, so an access
		// cannot run past the end of ram. For a 4-byte T it is 0xfffc, which turns 0x20000006 into
		// 4. This needs sizeof(T) to be a power of two.
		std::memcpy(&v, ram + (a & (0x10000 - sizeof(T))), sizeof(T));
		return v;
	}
	template <typename T>
	void EeWrite(u32 a, T v)
	{
		std::memcpy(ram + (a & (0x10000 - sizeof(T))), &v, sizeof(T));
	}
	// The IOP sees the same bytes.
	template <typename T>
	T IopRead(u32 a)
	{
		return EeRead<T>(a);
	}
	template <typename T>
	void IopWrite(u32 a, T v)
	{
		EeWrite(a, v);
	}
	bool EeAccessFaults(u32, u32, bool) override { return false; }
};

void ApplyFullCheatTable(benchmark::State& state)
{
	std::vector<wxString> lines;
	for (int i = 0; i < 1024; ++i)
		lines.push_back(i % 2 ? wxString::Format(L"patch=1,EE,%08x,word,%08x", i * 4, i)
							  : wxString::Format(L"patch=1,EE,%08x,extended,%08x", 0x20000000 + i * 4, i));
	// The table is shared by the whole process and the library may call this function several
	// times while it settles the iteration count, so it is emptied before the lines are parsed
	// into it.
	CheatTable.Reset();
	ProcessCheatLines(lines);
	FlatMemory memory;
	for (auto _ : state)
		ApplyPatchTable(CheatTable, Continuously, memory);
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CheatTable.Count()));
}
BENCHMARK(ApplyFullCheatTable);
} // namespace

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	wxInitializer wx;
	// Has to come before the benchmarks run, since their set-up already parses text.
	SetConsoleWriter(QuietWriter);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	return 0;
}
