// The GS worker's ring: what the core thread pays per command and how fast the worker drains it, with a GS
// plug-in that takes its data and does nothing with it.

#include <benchmark/benchmark.h>

#include "Config.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "System/Plugins.h"

namespace
{
volatile u32 sink;

s32 TV_CALLBACK NullOpen(uintptr_t*, const char*, s32)
{
	return 0;
}
void TV_CALLBACK NullTransfer(const u32* data, u32 qwc)
{
	sink = data[0] + qwc;
}
void TV_CALLBACK NullPtr(void*) {}
void TV_CALLBACK NullCallback(PluginCallback) {}
void TV_CALLBACK NullInt(s32) {}
void TV_CALLBACK NullCrc(u32, s32) {}

// The worker runs for the whole program: starting it per benchmark would measure thread start-up.
void StartWorker()
{
	static bool started = false;
	if (started)
		return;
	started = true;
	GSopen = NullOpen;
	GSopen2 = nullptr;
	GSgifTransfer = NullTransfer;
	GSsetBaseMem = NullPtr;
	GSirqCallback = NullCallback;
	GSsetVsync = NullInt;
	GSvsync = NullInt;
	GSsetFrameSkip = NullInt;
	GSsetGameCRC = NullCrc;
	gifUnitReset(false);
	mtgsThread.WaitForOpen();
}

// GS packets of range(0) quadwords through the ring to the plug-in, drained after each batch of 1024.
void BM_GsPacketToPlugin(benchmark::State& state)
{
	StartWorker();
	const u32 size = static_cast<u32>(state.range(0)) * 16;
	GifPath& path = gifUnit.paths[GIF_PATH_3];
	for (auto _ : state)
	{
		for (u32 i = 0; i < 1024; ++i)
		{
			path.readAmount += static_cast<s32>(size);
			mtgsThread.SendPointerPacket(GS_RINGTYPE_GSPACKET, (i * size) % 0x100000, size, GIF_PATH_3);
		}
		mtgsThread.WaitForIdle(false);
	}
	state.SetItemsProcessed(state.iterations() * 1024);
	state.SetBytesProcessed(state.iterations() * 1024 * size);
}
BENCHMARK(BM_GsPacketToPlugin)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

// The producer's cost alone: commands queued while the worker sleeps (no wake below 8192 entries).
void BM_SimplePacketQueue(benchmark::State& state)
{
	StartWorker();
	for (auto _ : state)
	{
		state.PauseTiming();
		mtgsThread.WaitForIdle(false);
		state.ResumeTiming();
		for (u32 i = 0; i < 4096; ++i)
			mtgsThread.SendSimplePacket(GS_RINGTYPE_MODECHANGE, i, 0, 0);
	}
	mtgsThread.WaitForIdle(false);
	state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_SimplePacketQueue);

// A vsync: 17 entries, a wake, the register copy on the worker and the plug-in's vsync.
void BM_QueueVsync(benchmark::State& state)
{
	StartWorker();
	EmuConfig.GS.VsyncQueueSize = 1 << 20;
	for (auto _ : state)
		mtgsThread.QueueVsync();
	mtgsThread.WaitForIdle(false);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueVsync)->UseRealTime();
} // namespace
