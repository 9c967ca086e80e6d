// The VIF1 command processor over a typical packet: STCYCL, an UNPACK of 32 V4-32 vectors, MSCAL and a DIRECT of
// four quadwords, resumed after the program start as the DMA channel would. The VU program start and GIF path 2
// are empty stand-ins here, so the figure is the VIF's own cost.

#include "Hw/Dma.h"
#include "Memory/EeMemory.h"
#include "VIF/Vif.h"
#include "VU/VuRegisters.h"
#include "x86/newVif.h"

#include "emitter/HostCpu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C"
{
	void __wrap__Z13vu1StartMicroj(u32) {}
	void __wrap__Z12vu1WaitMicrov() {}
	u32 __wrap__ZN7GifUnit18TransferPacketDataE15GifTransferTypePKvjb(void*, u32, const void*, u32 size, bool)
	{
		return size;
	}
}

namespace
{
alignas(16) u8 s_vuMemory[VuMemory::BlockSize];

constexpr u32 Code(u32 cmd, u32 imm = 0, u32 num = 0)
{
	return cmd << 24 | num << 16 | imm;
}

std::vector<u32> Packet()
{
	std::vector<u32> words = {Code(0x01, 0x0101), Code(0x6C, 0x10, 32)};
	for (u32 i = 0; i < 32 * 4; ++i)
		words.push_back(0x3F800000 + i);
	words.push_back(Code(0x14, 0));
	words.push_back(Code(0x50, 4));
	for (u32 i = 0; i < 16; ++i)
		words.push_back(i);
	while (words.size() % 4)
		words.push_back(0);
	return words;
}

void BM_VifTransferTypicalPacket(benchmark::State& state)
{
	HostCpu.Identify();
	vuSetMemoryBase(s_vuMemory);
	vif1Reset();
	const std::vector<u32> packet = Packet();
	DmaChannelRegs& ch = dmaChannelRegs(DmaVif1);
	for (auto _ : state)
	{
		ch.qwc = static_cast<u32>(packet.size() / 4);
		vif1.offset = 0;
		vif1.stalled = false;
		const u32* data = packet.data();
		u32 left = static_cast<u32>(packet.size());
		while (left != 0)
		{
			vifTransfer(1, data, left, false);
			const u32 consumed = left - vif1.packetSize;
			data += consumed;
			left -= consumed;
		}
		benchmark::DoNotOptimize(s_vuMemory[VuMemory::Vu1DataOffset + 0x100]);
	}
	state.SetItemsProcessed(state.iterations());
	state.SetBytesProcessed(state.iterations() * packet.size() * 4);
	vif1Reset();
	vuSetMemoryBase(nullptr);
}
BENCHMARK(BM_VifTransferTypicalPacket);
} // namespace
