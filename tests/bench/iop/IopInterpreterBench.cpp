// Interpreted IOP instructions per second, on a loop of ordinary instructions over plain RAM.

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "Hw/Intc.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// The IOP's RAM only: the loop touches nothing else.
namespace
{
alignas(16) u8 ram[0x200000];

template <typename T>
T Read(u32 address)
{
	T value;
	std::memcpy(&value, &ram[address & 0x1fffff], sizeof(T));
	return value;
}
template <typename T>
void Write(u32 address, T value)
{
	std::memcpy(&ram[address & 0x1fffff], &value, sizeof(T));
}
} // namespace

u8 __fastcall iopRead8(u32 address)
{
	return Read<u8>(address);
}
u16 __fastcall iopRead16(u32 address)
{
	return Read<u16>(address);
}
u32 __fastcall iopRead32(u32 address)
{
	return Read<u32>(address);
}
void __fastcall iopWrite8(u32 address, u8 value)
{
	Write(address, value);
}
void __fastcall iopWrite16(u32 address, u16 value)
{
	Write(address, value);
}
void __fastcall iopWrite32(u32 address, u32 value)
{
	Write(address, value);
}
u8* iopGetReadPointer(u32 address)
{
	return &ram[address & 0x1fffff];
}

static void IopInterpreterLoop(benchmark::State& state)
{
	std::ifstream file(IOP_BENCH_BIN, std::ios::binary);
	const std::vector<char> program{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	std::memcpy(ram, program.data(), program.size());
	iopCpuReset();
	psxRegs.pc = 0;
	eeNextEventCycle = 0x7fffffff;
	u64 instructions = 0;
	for (auto _ : state)
	{
		const u32 before = psxRegs.cycle;
		iopInterpreterProvider.runSlice(8 * 100000);
		instructions += psxRegs.cycle - before;
	}
	state.counters["instructions/s"] =
		benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(IopInterpreterLoop);
