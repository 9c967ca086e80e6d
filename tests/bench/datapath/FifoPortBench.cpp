// Quadwords per second through the EE FIFO ports, as games stream them: 128-bit stores into the VIF and GIF
// ports, 128- and 32-bit loads from the IPU output port, and GS download reads from the VIF1 port. The VIF
// command processing and the GS worker are stand-ins, so the figures are the ports' own cost plus the real
// GIF unit and IPU FIFOs behind them.

#include "DataPathFakes.h"

#include "GS/Gif.h"
#include "Hw/Dma.h"
#include "Hw/EeHwPages.h"
#include "Hw/EeHwRegs.h"
#include "IPU/Ipu.h"
#include "System/Plugins.h"
#include "VIF/Vif.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
constexpr u32 VIF1_FIFO = 0x10005000, GIF_FIFO = 0x10006000, IPU_OUT_FIFO = 0x10007000, IPU_IN_FIFO = 0x10007010;

VtlbRoutineSet Page(u32 address)
{
	return eeHwPageRoutines((address >> 12) & 15);
}

void Reset()
{
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	std::memset(vifStates, 0, sizeof(vifStates));
	DataPathFakes::Clear();
	DataPathFakes::recording = false;
}

void Vif1FifoWrite128(benchmark::State& state)
{
	Reset();
	const VtlbRoutineSet page = Page(VIF1_FIFO);
	const u128 q = u128::From64(0x0000000100000001ull, 0x2000000030000000ull);
	for (auto _ : state)
	{
		page.w128(VIF1_FIFO, &q);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Vif1FifoWrite128);

void GifFifoWrite128(benchmark::State& state)
{
	Reset();
	gifUnitReset(false);
	const VtlbRoutineSet page = Page(GIF_FIFO);
	// A packet of one PACKED A+D loop per tag: a tag and its data quadword, over and over.
	const u32 tag[4] = {0x00008001, 0x10000000, 0xE, 0};
	const u32 data[4] = {0, 0, 0x3F, 0};
	u128 qTag, qData;
	std::memcpy(&qTag, tag, 16);
	std::memcpy(&qData, data, 16);
	u32 packets = 0;
	for (auto _ : state)
	{
		page.w128(GIF_FIFO, &qTag);
		page.w128(GIF_FIFO, &qData);
		// The stand-in worker never releases path 3: start over well before the path buffer fills.
		if (++packets == 4096)
		{
			packets = 0;
			gifUnitReset(false);
		}
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(GifFifoWrite128);

template <u32 Bits>
void IpuOutputRead(benchmark::State& state)
{
	Reset();
	ipuHardReset();
	const VtlbRoutineSet page = Page(IPU_OUT_FIFO);
	u32 entries[32] = {};
	u128 out;
	u32 sink = 0;
	for (auto _ : state)
	{
		ipuOutFifoWrite(entries, 8);
		for (u32 i = 0; i < 8; ++i)
		{
			if constexpr (Bits == 128)
			{
				page.r128(IPU_OUT_FIFO, &out);
				sink += out._u32[0];
			}
			else
				sink += page.r32(IPU_OUT_FIFO);
		}
	}
	benchmark::DoNotOptimize(sink);
	state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(IpuOutputRead<128>);
BENCHMARK(IpuOutputRead<32>);

void IpuInputWrite128(benchmark::State& state)
{
	Reset();
	ipuHardReset();
	const VtlbRoutineSet page = Page(IPU_IN_FIFO);
	const u128 q = u128::From64(1, 2);
	for (auto _ : state)
	{
		for (u32 i = 0; i < 8; ++i)
			page.w128(IPU_IN_FIFO, &q);
		ipuClearInputFifo(0);
	}
	state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(IpuInputWrite128);

void TV_CALLBACK ReadFifoStandIn(uint64_t* dest)
{
	dest[0] = 1;
	dest[1] = 2;
}

void GsDownloadRead128(benchmark::State& state)
{
	Reset();
	GSreadFIFO = ReadFifoStandIn;
	const VtlbRoutineSet page = Page(VIF1_FIFO);
	u128 out;
	for (auto _ : state)
	{
		vif1.downloadSize = 16;
		vif1Regs().stat.value._u32 = (1u << 23) | (16u << 24);
		for (u32 i = 0; i < 16; ++i)
			page.r128(VIF1_FIFO, &out);
	}
	benchmark::DoNotOptimize(out);
	state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(GsDownloadRead128);
} // namespace
