/*
 * Provides the memory, the recording fakes and the event loop on which the DMA tests run. SetUp
 * saves the global processor state, attaches memory blocks that are allocated once and brings
 * registers and fakes to a known start; TearDown puts the saved state back. Tests place tags and
 * data in memory, start channels through WriteReg and let RunEvents carry out the scheduled
 * completions in order of time. What the channels send is then read from the DmaFakes lists.
 */
#include "DmaFixture.h"

#include "Hw/EeHwPages.h"
#include "Hw/GifDma.h"
#include "Hw/Intc.h"
#include "Hw/Sif.h"
#include "Hw/SprDma.h"
#include "IOP/IopHw.h"
#include "IPU/Ipu.h"
#include "VIF/Vif.h"

#include "Utilities/VirtualMemory.h"

#include <cstdlib>
#include <cstring>

namespace DmaFakes
{
// The list lives as long as the process, as do the ones below, so SetUp has to empty it for each
// test.
std::vector<Path3Part>& Path3Parts()
{
	static std::vector<Path3Part> parts;
	return parts;
}
std::vector<u8> Path3Bytes()
{
	std::vector<u8> all;
	for (const Path3Part& p : Path3Parts())
		all.insert(all.end(), p.bytes.begin(), p.bytes.end());
	return all;
}
bool path3Open = true;

std::vector<Vif0Call>& Vif0Calls()
{
	static std::vector<Vif0Call> calls;
	return calls;
}
bool vif0Finishes = true;

std::vector<u32>& GifMfifoCounts()
{
	static std::vector<u32> counts;
	return counts;
}
std::vector<u32>& Vif1MfifoCounts()
{
	static std::vector<u32> counts;
	return counts;
}
} // namespace DmaFakes

// Path 3 and VIF0 are recorded (CMakeLists.txt wraps these symbols).
extern "C"
{
	// The linker matches these functions by the mangled name of the real one, and the extern "C"
	// block keeps them from being mangled again. If the parameters of a real function change, the
	// name here and in the build file has to follow.
	void __wrap__ZN7GifPath10AppendDataEPKvjb(void*, const void* data, u32 size, bool)
	{
		// The bytes are copied because the caller may reuse its buffer before the test looks at
		// them.
		const u8* p = static_cast<const u8*>(data);
		DmaFakes::Path3Parts().push_back({std::vector<u8>(p, p + size)});
	}
	void __wrap__ZN7GifUnit7ExecuteEv(void*) {}
	bool __wrap__Z10CanDoPath3v()
	{
		return DmaFakes::path3Open;
	}
	void __real__Z16mfifoGifTransferj(u32 qwc);
	// Recorded and then passed on to the real transfer, whereas the VIF1 counterpart below only
	// records and returns 0.
	void __wrap__Z16mfifoGifTransferj(u32 qwc)
	{
		DmaFakes::GifMfifoCounts().push_back(qwc);
		__real__Z16mfifoGifTransferj(qwc);
	}
	u32 __wrap__Z17vif1MfifoTransferj(u32 qwc)
	{
		DmaFakes::Vif1MfifoCounts().push_back(qwc);
		return 0;
	}
	bool __wrap__Z12vif0TransferPKjjb(const u32* words, u32 count, bool)
	{
		// Keeps the pointer and not the words, so a test can check which memory the block came
		// from.
		DmaFakes::Vif0Calls().push_back({words, count});
		if (!DmaFakes::vif0Finishes)
			return false;
		// A VIF0 that takes every word advances its channel linearly by the quadwords it consumed.
		DmaChannelRegs& ch = dmaChannelRegs(DmaVif0);
		// Rounds up, so the 11 words left after a stall still count as three quadwords.
		const u32 quadwords = (count + 3) / 4;
		// No wrapping here: past the end of RAM the address would run on, so putting it right is
		// up to the code that feeds VIF0.
		ch.madr += 16 * quadwords;
		ch.qwc -= quadwords;
		return true;
	}
}

namespace
{
// The EE block, allocated once: calloc leaves the 40 MB untouched until a test writes them.
EeMemoryLayout* Block()
{
	// Shared by the tests and not cleared between them, so a test has to write the memory it
	// relies on.
	static EeMemoryLayout* block = static_cast<EeMemoryLayout*>(std::calloc(1, sizeof(EeMemoryLayout)));
	return block;
}
IopMemoryLayout* IopBlock()
{
	static IopMemoryLayout* block = static_cast<IopMemoryLayout*>(std::calloc(1, sizeof(IopMemoryLayout)));
	return block;
}

// The SIF channels' EE completion, as the event test runs it.
void SifComplete(u32 channel)
{
	eeHw32(DMAC_STAT) |= 1u << channel;
	dmaChannelRegs(channel).chcr &= ~ChcrStr;
	// The upper half of the register holds the masks, so the interrupt is tested only for a
	// channel whose mask bit is set.
	if (eeHw32(DMAC_STAT) & (1u << (channel + 16)))
		testDmacInterrupt();
}
} // namespace

void DmaTest::SetUp()
{
	// Saved first, because the steps below overwrite these globals.
	m_savedConfig = EmuConfig;
	m_savedCpu = cpuRegs;
	m_savedIop = psxRegs;
	eeMemory = Block();
	iopMemory = IopBlock();
	std::memset(iopHwRegs, 0, sizeof(iopHwRegs));
	psxRegs.interrupt = 0;
	sifResetState();
	sprDmaReset();
	DmaFakes::GifMfifoCounts().clear();
	DmaFakes::Vif1MfifoCounts().clear();
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	std::memset(&gifDmaState, 0, sizeof(gifDmaState));
	dmacQueuedChannels = 0;
	// The starting point for the cycles that tests expect, such as 1004 for an event four cycles
	// later.
	cpuRegs.cycle = 1000;
	cpuRegs.interrupt = 0;
	eeNextEventCycle = 1000;
	cpuRegs.cp0.n.Status = 0; // no interrupt is taken while the channels run
	// Has to come after the registers are cleared; with the controller off, starts would be queued
	// instead of run.
	eeHw32(DMAC_CTRL) = 1;
	ipuHardReset();
	ipuDmaReset();
	DmaFakes::Path3Parts().clear();
	DmaFakes::path3Open = true;
	DmaFakes::Vif0Calls().clear();
	DmaFakes::vif0Finishes = true;
}

void DmaTest::TearDown()
{
	EmuConfig = m_savedConfig;
	cpuRegs = m_savedCpu;
	psxRegs = m_savedIop;
	dmacQueuedChannels = 0;
	// Only the pointers are dropped. The blocks stay allocated for the next SetUp.
	eeMemory = nullptr;
	iopMemory = nullptr;
}

void DmaTest::PutTag(u32 addr, u32 id, u32 qwc, u32 tagAddr, bool irq)
{
	// The count goes into the low bits, the id from bit 28 up and the interrupt request into bit
	// 31: count 7, id 1 and irq give 0x90000007. The count has to stay within 16 bits or it spills
	// into the rest of the word.
	const u32 tag[4] = {qwc | (id << 28) | (irq ? 0x80000000u : 0), tagAddr, 0, 0};
	std::memcpy(Ram(addr), tag, 16);
}

// Each quadword repeats one number in its four words, so two quadwords from 0x40 hold 0x40 and
// then 0x41, and a lost or swapped one is easy to spot.
void DmaTest::PutData(u32 addr, u32 n, u32 first)
{
	for (u32 i = 0; i < n; ++i)
	{
		const u32 v = first + i;
		const u32 q[4] = {v, v, v, v};
		std::memcpy(Ram(addr + 16 * i), q, 16);
	}
}

// Builds the bytes that PutData stores for the same numbers, low byte first, ready to compare with
// Path3Bytes.
std::vector<u8> DmaTest::Marks(u32 n, u32 first)
{
	std::vector<u8> bytes;
	for (u32 i = 0; i < n; ++i)
	{
		const u32 v = first + i;
		for (int w = 0; w < 4; ++w)
			for (int b = 0; b < 4; ++b)
				bytes.push_back(static_cast<u8>(v >> (8 * b)));
	}
	return bytes;
}

// Runs up to limit pending events, earliest first, and returns them as "source@cycle". The limit
// ends the loop even if the handlers keep scheduling each other.
std::vector<std::string> DmaTest::RunEvents(int limit)
{
	std::vector<std::string> run;
	constexpr u32 sources[] = {eeEventGifDma,  eeEventFromIpuDma, eeEventToIpuDma, eeEventSif0Dma,
							   eeEventSif1Dma, eeEventFromSprDma, eeEventToSprDma, eeEventGifMfifo};
	for (int n = 0; n < limit; ++n)
	{
		int next = -1;
		s64 due = 0;
		for (u32 s : sources)
		{
			if (!Pending(s))
				continue;
			// Added in 64 bits so that a due time past the 32-bit range still sorts as late. On a
			// tie the source listed first wins, since only a smaller time replaces it.
			const s64 when = static_cast<s64>(cpuRegs.sCycle[s]) + cpuRegs.eCycle[s];
			if (next < 0 || when < due)
			{
				next = static_cast<int>(s);
				due = when;
			}
		}
		if (next < 0)
			break;
		// Time only moves forward: an overdue event runs at the current cycle.
		if (due > cpuRegs.cycle)
			cpuRegs.cycle = static_cast<u32>(due);
		// Cleared before the handler runs, so that the handler can schedule the same source again.
		cpuRegs.interrupt &= ~(1u << next);
		run.push_back(std::to_string(next) + "@" + std::to_string(cpuRegs.cycle));
		switch (next)
		{
			case eeEventGifDma: gifDmaInterrupt(); break;
			case eeEventFromIpuDma: ipu0DmaInterrupt(); break;
			case eeEventToIpuDma: ipu1DmaInterrupt(); break;
			case eeEventSif0Dma: SifComplete(DmaSif0); break;
			case eeEventSif1Dma: SifComplete(DmaSif1); break;
			case eeEventFromSprDma: sprFromDmaInterrupt(); break;
			case eeEventToSprDma: sprToDmaInterrupt(); break;
			default: gifMfifoDmaInterrupt(); break;
		}
	}
	return run;
}

void DmaTest::WriteReg(u32 addr, u32 value)
{
	// Bits 12 to 15 choose the register page, so 0x1000a000 goes to page 10. Using the page's own
	// write routine sets off the same side effects as a write by the program.
	eeHwPageRoutines((addr >> 12) & 15).w32(addr, value);
}
