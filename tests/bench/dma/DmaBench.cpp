// The EE DMA channels' own cost per step: a GIF chain into a path-3 sink, the same data in one
// normal-mode block, and the translation of DMA addresses.

#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Hw/GifDma.h"
#include "Hw/Sif.h"
#include "Hw/SprDma.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace
{
u8 sink[0x10000];
u32 sinkBytes = 0;
} // namespace

extern "C"
{
	void __wrap__ZN7GifPath10AppendDataEPKvjb(void*, const void* data, u32 size, bool)
	{
		const u32 at = sinkBytes & (sizeof(sink) - 1);
		const u32 n = size <= sizeof(sink) - at ? size : sizeof(sink) - at;
		std::memcpy(sink + at, data, n);
		sinkBytes += size;
	}
	void __wrap__ZN7GifUnit7ExecuteEv(void*) {}
	bool __wrap__Z10CanDoPath3v()
	{
		return true;
	}
}

namespace
{
constexpr u32 ChainMode = 1 << 2;
constexpr u32 Tags = 64;

struct Machine
{
	Machine()
	{
		eeMemory = static_cast<EeMemoryLayout*>(std::calloc(1, sizeof(EeMemoryLayout)));
		iopMemory = static_cast<IopMemoryLayout*>(std::calloc(1, sizeof(IopMemoryLayout)));
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		cpuRegs.cp0.n.Status = 0;
	}
};

void ResetChannel()
{
	std::memset(&dmaChannelRegs(DmaGif), 0, sizeof(DmaChannelRegs));
	eeHw32(DMAC_STAT) = 0;
	eeHw32(DMAC_CTRL) = 1;
	cpuRegs.interrupt = 0;
	gifDmaState = {};
}

// Runs the GIF channel's steps until it completes, as the event test would.
void RunGif()
{
	while (cpuRegs.interrupt & (1u << eeEventGifDma))
	{
		cpuRegs.interrupt &= ~(1u << eeEventGifDma);
		cpuRegs.cycle += cpuRegs.eCycle[eeEventGifDma];
		gifDmaInterrupt();
	}
}

// A chain of 64 next-tags (ID 1), each followed by its block of `qwc` quadwords, ending with an end tag.
void BM_GifChain(benchmark::State& state)
{
	static Machine machine;
	const u32 qwc = static_cast<u32>(state.range(0));
	u32 addr = 0x100000;
	for (u32 t = 0; t < Tags; ++t)
	{
		const u32 id = t + 1 == Tags ? 7 : 1;
		const u32 tag[4] = {qwc | (id << 28), 0, 0, 0};
		std::memcpy(eeMemory->Main + addr, tag, 16);
		addr += 16 * (qwc + 1);
	}
	for (auto _ : state)
	{
		ResetChannel();
		dmaChannelRegs(DmaGif).tadr = 0x100000;
		dmacWriteChannelControl(DmaGif, ChcrStr | ChainMode);
		RunGif();
		benchmark::DoNotOptimize(sinkBytes);
	}
	state.SetItemsProcessed(state.iterations() * Tags);
	state.SetBytesProcessed(state.iterations() * Tags * qwc * 16);
	state.SetLabel("tags");
}
BENCHMARK(BM_GifChain)->Arg(1)->Arg(8)->Arg(64);

// One normal-mode block of `qwc` quadwords.
void BM_GifNormal(benchmark::State& state)
{
	static Machine machine;
	const u32 qwc = static_cast<u32>(state.range(0));
	for (auto _ : state)
	{
		ResetChannel();
		dmaChannelRegs(DmaGif).madr = 0x100000;
		dmaChannelRegs(DmaGif).qwc = qwc;
		dmacWriteChannelControl(DmaGif, ChcrStr);
		RunGif();
		benchmark::DoNotOptimize(sinkBytes);
	}
	state.SetBytesProcessed(state.iterations() * qwc * 16);
}
BENCHMARK(BM_GifNormal)->Arg(8)->Arg(1024);

// toSPR in normal mode: `qwc` quadwords from RAM into the scratchpad.
void BM_ToSprNormal(benchmark::State& state)
{
	static Machine machine;
	const u32 qwc = static_cast<u32>(state.range(0));
	for (auto _ : state)
	{
		eeHw32(DMAC_CTRL) = 1;
		eeHw32(DMAC_STAT) = 0;
		cpuRegs.interrupt = 0;
		DmaChannelRegs& ch = dmaChannelRegs(DmaToSpr);
		ch.madr = 0x100000;
		ch.qwc = qwc;
		ch.sadr = 0;
		ch.chcr = 0;
		dmacWriteChannelControl(DmaToSpr, ChcrStr);
		sprToDmaInterrupt(); // completes
		benchmark::DoNotOptimize(eeMemory->Scratch[0]);
		if (!(eeHw32(DMAC_STAT) & (1u << DmaToSpr)))
		{
			state.SkipWithError("the transfer did not complete");
			break;
		}
	}
	state.SetBytesProcessed(state.iterations() * qwc * 16);
}
BENCHMARK(BM_ToSprNormal)->Arg(8)->Arg(1024);

// A SIF1 chain of one end tag carrying `qwc` quadwords (an IOP tag and its words) from EE RAM to IOP RAM:
// the FIFO's 128 words go back and forth between both ends' steps.
void BM_Sif1Transfer(benchmark::State& state)
{
	static Machine machine;
	const u32 qwc = static_cast<u32>(state.range(0));
	const u32 tag[4] = {qwc | (7u << 28), 0, 0, 0};
	std::memcpy(eeMemory->Main + 0x200000, tag, 16);
	const u32 iopTag[4] = {0x80010000u, 4 * (qwc - 1), 0, 0};
	std::memcpy(eeMemory->Main + 0x200010, iopTag, 16);
	iopHw32(iopDpcr2Address) = 1u << 15;
	for (auto _ : state)
	{
		sifResetState();
		eeHw32(DMAC_CTRL) = 1;
		eeHw32(DMAC_STAT) = 0;
		cpuRegs.interrupt = 0;
		DmaChannelRegs& ch = dmaChannelRegs(DmaSif1);
		ch.tadr = 0x200000;
		ch.qwc = 0;
		ch.chcr = 0;
		iopHw32(iopDmaRegAddress(10, 8)) = 0x01000000;
		iopDmaChcrWritten(10);
		dmacWriteChannelControl(DmaSif1, ChcrStr | ChainMode);
		benchmark::DoNotOptimize(iopMemory->Main[0x10000]);
		if (sif1.iop.busy || sif1.ee.busy)
		{
			state.SkipWithError("the transfer did not finish");
			break;
		}
	}
	state.SetBytesProcessed(state.iterations() * qwc * 16);
}
BENCHMARK(BM_Sif1Transfer)->Arg(16)->Arg(1024);

// The translation every channel does for each block and tag: RAM, scratchpad and the dummy area.
void BM_DmaGetAddr(benchmark::State& state)
{
	static Machine machine;
	const u32 addrs[8] = {0x00001000, 0x80000100, 0x01fffff0, 0x10000200,
						  0x05000000, 0x00123450, 0x20001000, 0x8000ff00};
	u32 i = 0;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(dmaGetAddr(addrs[i & 7], (i & 8) != 0));
		++i;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DmaGetAddr);
} // namespace
