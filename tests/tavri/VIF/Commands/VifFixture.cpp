#include "VifFixture.h"

#include "GS/MtgsThread.h"
#include "Hw/GifDma.h"
#include "Hw/Intc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VifFakes
{
std::vector<std::string>& Calls()
{
	static std::vector<std::string> calls;
	return calls;
}
u32 vuRunCycles = 0;
std::vector<GifCall>& GifCalls()
{
	static std::vector<GifCall> calls;
	return calls;
}
s32 gifAccept = -1;

namespace
{
void Record(const char* name, u32 value)
{
	char text[64];
	std::snprintf(text, sizeof(text), "%s %x", name, value);
	Calls().push_back(text);
}
} // namespace
} // namespace VifFakes

using namespace VifFakes;

// The linker's wrap option sends calls to these symbols here. Each name holds the mangled
// signature, so changing a parameter type of the real function means renaming its wrapper as well.
extern "C"
{
	// A start runs the program to its end at once: the unit is idle again afterwards.
	void __wrap__Z12vu0ExecMicroj(u32 address)
	{
		Record("vu0ExecMicro", address);
		VU0.cycle += vuRunCycles;
	}
	void __wrap__Z12vu0WaitMicrov()
	{
		Calls().push_back("vu0WaitMicro");
		VU0.cycle += vuRunCycles;
		VU0.VI[REG_VPU_STAT].UL[0] &= ~1u;
	}
	void __wrap__Z13vu1StartMicroj(u32 address)
	{
		Record("vu1StartMicro", address);
		VU1.cycle += vuRunCycles;
	}
	void __wrap__Z12vu1WaitMicrov()
	{
		Calls().push_back("vu1WaitMicro");
		VU1.cycle += vuRunCycles;
		// VU1's running bit is bit 8 of the same VU0 register that holds VU0's in bit 0.
		VU0.VI[REG_VPU_STAT].UL[0] &= ~0x100u;
	}
	u32 __real__ZN7GifUnit18TransferPacketDataE15GifTransferTypePKvjb(GifUnit*, GifTransferType, const void*, u32,
																	  bool);
	u32 __wrap__ZN7GifUnit18TransferPacketDataE15GifTransferTypePKvjb(GifUnit* unit, GifTransferType type,
																	  const void* data, u32 size, bool aligned)
	{
		const u8* p = static_cast<const u8*>(data);
		// Recorded before the cap is applied, so the entry holds everything offered, even when
		// gifAccept is 0 and nothing is taken.
		GifCalls().push_back({type, std::vector<u8>(p, p + size)});
		if (gifAccept >= 0)
			return std::min<u32>(size, static_cast<u32>(gifAccept));
		return __real__ZN7GifUnit18TransferPacketDataE15GifTransferTypePKvjb(unit, type, data, size, aligned);
	}
}

namespace
{
EeMemoryLayout* Block()
{
	// Allocated once and kept for the whole run. ResetMachine points eeMemory at it again without
	// clearing it, so words written by one test are still there in the next.
	static EeMemoryLayout* block = static_cast<EeMemoryLayout*>(std::calloc(1, sizeof(EeMemoryLayout)));
	return block;
}
} // namespace

void VifTest::SetUp()
{
	m_savedConfig = EmuConfig;
	m_savedCpu = cpuRegs;
	ResetMachine();
}

void VifTest::ResetMachine()
{
	eeMemory = Block();
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
	std::memset(s_vuMemory, 0, sizeof(s_vuMemory));
	vuSetMemoryBase(s_vuMemory);
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	VU0.stateFlags = 0;
	gifUnitReset(false);
	gifDmaReset();
	vif0Reset();
	vif1Reset();
	vifCycles = vu0Cycles = vu1Cycles = packetSizeOnVu = 0;
	dmacQueuedChannels = 0;
	cpuRegs.cycle = 1000;
	cpuRegs.interrupt = 0;
	eeNextEventCycle = 1000;
	cpuRegs.cp0.n.Status = 0;
	eeHw32(DMAC_CTRL) = 1;
	Calls().clear();
	GifCalls().clear();
	gifAccept = -1;
	vuRunCycles = 0;
}

void VifTest::TearDown()
{
	vuSetMemoryBase(nullptr);
	EmuConfig = m_savedConfig;
	cpuRegs = m_savedCpu;
	eeMemory = nullptr;
	vif0Reset();
	vif1Reset();
}

void VifTest::PutWords(u32 addr, const std::vector<u32>& words)
{
	std::memcpy(Ram(addr), words.data(), words.size() * 4);
}

void VifTest::PutTag(u32 addr, u32 id, u32 qwc, u32 tagAddr, bool irq, u32 w2, u32 w3)
{
	// A tag of id 7 with one quadword gives 0x70000001 in the first word. Nothing is masked, so
	// qwc must fit 16 bits and id three.
	PutWords(addr, {qwc | (id << 28) | (irq ? 0x80000000u : 0), tagAddr, w2, w3});
}

bool VifTest::Run(int idx, const std::vector<u32>& words)
{
	// As a DMA block of a channel that has more to come.
	DmaChannelRegs& ch = dmaChannelRegs(idx ? DmaVif1 : DmaVif0);
	ch.qwc = 0xFFFF;
	return vifTransfer(idx, words.data(), static_cast<u32>(words.size()), false);
}

int VifTest::RunEvents(int limit)
{
	int run = 0;
	constexpr u32 sources[] = {eeEventVif0Dma, eeEventVif1Dma, eeEventVif1Mfifo};
	for (; run < limit; ++run)
	{
		int next = -1;
		s64 due = 0;
		for (u32 s : sources)
		{
			if (!Pending(s))
				continue;
			const s64 at = static_cast<s64>(cpuRegs.sCycle[s]) + cpuRegs.eCycle[s];
			// The strict comparison lets the earlier entry of sources win a tie, so VIF0 runs
			// before VIF1.
			if (next < 0 || at < due)
			{
				next = static_cast<int>(s);
				due = at;
			}
		}
		if (next < 0)
			break;
		if (due > cpuRegs.cycle)
			cpuRegs.cycle = static_cast<u32>(due);
		// Cleared before the handler runs, so that a handler which schedules itself again leaves
		// its event pending.
		cpuRegs.interrupt &= ~(1u << next);
		if (next == eeEventVif0Dma)
			vif0Interrupt();
		else if (next == eeEventVif1Dma)
			vif1Interrupt();
		else
			vif1MfifoInterrupt();
	}
	return run;
}

int VifTest::RunChannel(int idx, u32 chcr, u32 madr, u32 qwc, u32 tadr, int limit)
{
	DmaChannelRegs& ch = dmaChannelRegs(idx ? DmaVif1 : DmaVif0);
	ch.chcr = chcr | ChcrStr;
	ch.madr = madr;
	ch.qwc = qwc;
	ch.tadr = tadr;
	if (idx)
		vif1DmaStart();
	else
		vif0DmaStart();
	return RunEvents(limit);
}
