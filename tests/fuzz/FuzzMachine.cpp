#include "FuzzMachine.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Hw/GifDma.h"
#include "Hw/Sif.h"
#include "Hw/SprDma.h"
#include "IOP/IopHw.h"
#include "IOP/R3000A.h"
#include "IPU/Ipu.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "Memory/vtlb.h"
#include "VIF/Vif.h"
#include "VU/VuRegisters.h"
#include "x86/newVif.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace FuzzMachine
{
namespace
{
u64 gsBytes = 0;

size_t PageSize()
{
	static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	return size;
}
} // namespace

GuardedBlock::GuardedBlock(size_t bytes) : m_size(bytes)
{
	const size_t page = PageSize();
	const size_t pages = (bytes + page - 1) / page;
	m_mapSize = (pages + 2) * page;
	void* map = mmap(nullptr, m_mapSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (map == MAP_FAILED)
		std::abort();
	m_map = static_cast<u8*>(map);
	if (mprotect(m_map + page, pages * page, PROT_READ | PROT_WRITE) != 0)
		std::abort();
	// The block ends where the guard page after it begins.
	m_data = m_map + page + (pages * page - bytes);
}

GuardedBlock::~GuardedBlock()
{
	munmap(m_map, m_mapSize);
}

void GuardedBlock::Clear()
{
	const size_t page = PageSize();
	madvise(m_map + page, m_mapSize - 2 * page, MADV_DONTNEED);
}

namespace
{
struct Blocks
{
	GuardedBlock ee{sizeof(EeMemoryLayout)};
	GuardedBlock iop{sizeof(IopMemoryLayout)};
	GuardedBlock vu{VuMemory::BlockSize};
	// The VIFs' unpack routines are compiled as the machine compiles them.
	Blocks()
	{
		nVifReserve(0);
		nVifReserve(1);
	}
};

Blocks& TheBlocks()
{
	static Blocks blocks;
	return blocks;
}
} // namespace

void InstallMemory()
{
	Blocks& b = TheBlocks();
	eeMemory = reinterpret_cast<EeMemoryLayout*>(b.ee.Data());
	iopMemory = reinterpret_cast<IopMemoryLayout*>(b.iop.Data());
	vuSetMemoryBase(b.vu.Data());
	// The physical map as the machine's memory map leaves it for what the data path reaches through it (the
	// scratchpad channels and the RAM protection): RAM and VU0 data memory are direct blocks, the other VU
	// memories and everything else are served by handlers, which the data path refuses.
	for (u32& entry : vtlbPhysicalMap)
		entry = VtlbHandlerBit;
	vtlbMapBlock(eeMemory->Main, 0x00000000, EeMemoryLayout::MainSize);
	vtlbMapBlock(VU0.dataMem, 0x11004000, 0x4000, VuMemory::Vu0DataSize);
}

void ClearMemory()
{
	Blocks& b = TheBlocks();
	b.ee.Clear();
	b.iop.Clear();
	b.vu.Clear();
}

u64 GsBytes()
{
	return gsBytes;
}

void ResetDataPath()
{
	gsBytes = 0;
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
	std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
	VU0.VI[REG_VPU_STAT].UL[0] = 0;
	VU0.stateFlags = 0;
	gifUnitReset(false);
	gifDmaReset();
	// The VIFs as their reset leaves them, except that the unpack routines compiled so far are kept: emptying
	// the recompiler's cache for every input would cost more than the input.
	static const bool once = []
	{
		vif0Reset();
		vif1Reset();
		return true;
	}();
	(void)once;
	for (int idx = 0; idx < 2; ++idx)
	{
		std::memset(&vifStates[idx], 0, sizeof(VifState));
		std::memset(&vifRegs(idx), 0, sizeof(VifRegisters));
		std::memset(nVif[idx].buffer, 0, sizeof(nVif[idx].buffer));
		nVif[idx].buffered = 0;
	}
	vifCycles = vu0Cycles = vu1Cycles = packetSizeOnVu = 0;
	sprDmaReset();
	sifResetState();
	ipuHardReset();
	ipuDmaReset();
	dmacQueuedChannels = 0;
	psxRegs.interrupt = 0;
	cpuRegs.cycle = 1000;
	cpuRegs.interrupt = 0;
	eeNextEventCycle = 1000;
	cpuRegs.cp0.n.Status = 0;
	eeHw32(DMAC_CTRL) = 1;
}

int RunDmaEvents(int limit)
{
	int run = 0;
	for (; run < limit && gsBytes < GsByteBudget; ++run)
	{
		int next = -1;
		s64 due = 0;
		for (u32 source = 0; source < 12; ++source)
		{
			if (source == 7 || !((cpuRegs.interrupt >> source) & 1))
				continue;
			const s64 when = static_cast<s64>(cpuRegs.sCycle[source]) + cpuRegs.eCycle[source];
			if (next < 0 || when < due)
			{
				next = static_cast<int>(source);
				due = when;
			}
		}
		if (next < 0)
			break;
		if (due > static_cast<s64>(cpuRegs.cycle))
			cpuRegs.cycle = static_cast<u32>(due);
		cpuRegs.interrupt &= ~(1u << next);
		eeServiceDmaSource(static_cast<u32>(next));
	}
	return run;
}
} // namespace FuzzMachine

// The GS worker's side of the ring, done at once: a GS packet's bytes are released as the worker releases them
// after handing them to the plug-in; every other command is dropped.
extern "C"
{
	void __wrap__ZN10MtgsThread16SendSimplePacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand, u32, u32, u32) {}
	void __wrap__ZN10MtgsThread17SendPointerPacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command, u32,
																		u32 size, u32 path)
	{
		if (command == GS_RINGTYPE_GSPACKET && path < 3)
		{
			gifUnit.paths[path].readAmount.fetch_sub(static_cast<s32>(size));
			FuzzMachine::gsBytes += size;
		}
	}
	void __wrap__ZN10MtgsThread14PrepDataPacketE15MtgsRingCommandj(MtgsThread*, MtgsRingCommand, u32) {}
	void __wrap__ZN10MtgsThread16CopyQwordsToRingEPKvj(MtgsThread*, const void*, u32) {}
	void __wrap__ZN10MtgsThread16CommitDataPacketEv(MtgsThread*) {}
	void __wrap__ZN10MtgsThread16WaitForFreeSpaceEj(MtgsThread*, u32) {}
	void __wrap__ZN10MtgsThread10QueueVsyncEv(MtgsThread*) {}
	void __wrap__ZN10MtgsThread7ResetGSEv(MtgsThread*) {}
}
