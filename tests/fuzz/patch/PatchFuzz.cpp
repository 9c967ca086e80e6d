// The patch and cheat parsers and the patcher: any bytes as a cheat file (byte-order mark detection included) and
// as a database patch block, then every entry applied twice at both places over a small memory. Nothing may
// crash or loop for long, the tables stay within their limits, and an entry counts only once it parsed fully.

#include "FuzzSupport.h"

#include "Patch.h"
#include "PatchMemory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// The patcher's loops are bounded (a serial write by 65,535 items, a byte copy by main memory's 32 MB), but a
// 32 MB copy under the sanitizers takes seconds: past a budget of accesses the memory stops the input.
struct BudgetSpent
{
};

// 64 KB of EE and IOP memory, repeated over the whole address space; every fourth 64 KB bank of the EE faults.
class SmallMemory final : public PatchMemory
{
public:
	u8 ee[0x10000] = {};
	u8 iop[0x10000] = {};
	u32 budget = 0;

	void Spend()
	{
		if (budget == 0)
			throw BudgetSpent();
		--budget;
	}

	template <typename T>
	T Get(const u8* m, u32 a)
	{
		Spend();
		T v;
		std::memcpy(&v, m + (a & (0x10000 - sizeof(T))), sizeof(T));
		return v;
	}
	template <typename T>
	void Set(u8* m, u32 a, T v)
	{
		Spend();
		std::memcpy(m + (a & (0x10000 - sizeof(T))), &v, sizeof(T));
	}

	u8 EeRead8(u32 a) override { return Get<u8>(ee, a); }
	u16 EeRead16(u32 a) override { return Get<u16>(ee, a); }
	u32 EeRead32(u32 a) override { return Get<u32>(ee, a); }
	u64 EeRead64(u32 a) override { return Get<u64>(ee, a); }
	void EeWrite8(u32 a, u8 v) override { Set(ee, a, v); }
	void EeWrite16(u32 a, u16 v) override { Set(ee, a, v); }
	void EeWrite32(u32 a, u32 v) override { Set(ee, a, v); }
	void EeWrite64(u32 a, u64 v) override { Set(ee, a, v); }
	u8 IopRead8(u32 a) override { return Get<u8>(iop, a); }
	u16 IopRead16(u32 a) override { return Get<u16>(iop, a); }
	u32 IopRead32(u32 a) override { return Get<u32>(iop, a); }
	void IopWrite8(u32 a, u8 v) override { Set(iop, a, v); }
	void IopWrite16(u32 a, u16 v) override { Set(iop, a, v); }
	void IopWrite32(u32 a, u32 v) override { Set(iop, a, v); }
	bool EeAccessFaults(u32 a, u32, bool) override { return ((a >> 16) & 3) == 3; }
};

void Check(const PatchList& table)
{
	if (table.Count() > table.Capacity())
		std::abort();
	for (u32 i = 0; i < table.Count(); ++i)
		if (!table[i].Enabled || table[i].Cpu == PatchCpu::None || table[i].Type == PatchType::None)
			std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	static SmallMemory memory;

	const std::vector<u8> bytes(data, data + size);
	std::vector<wxString> lines;
	CheatTable.Reset();
	extendedCodeState.Reset();
	if (DecodeTextLines(bytes, lines))
		ProcessCheatLines(lines);
	Check(CheatTable);

	PatchTable.Reset();
	wxString text;
	for (const wxString& line : lines)
		text << line << L"\n";
	ProcessPatchText(text, PatchTable);
	Check(PatchTable);

	memory.budget = 1u << 20;
	try
	{
		for (int round = 0; round < 2; ++round)
			for (PatchPlace place : {OnceOnLoad, Continuously})
			{
				ApplyPatchTable(PatchTable, place, memory);
				ApplyPatchTable(CheatTable, place, memory);
			}
	}
	catch (const BudgetSpent&)
	{
	}
	return 0;
}
