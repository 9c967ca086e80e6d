// The VIFs and the GIF of the data-path targets (VIF and DMA): the VU programs the VIFs start are not run (the vu
// target runs programs), and the VIFs and the GIF's paths take a bounded amount of data per input, so that a DMA
// chain of long blocks, which the machine would carry on with for many frames, ends within an input's millisecond.

#include "FuzzMachine.h"

#include "Config.h"
#include "GS/Gif.h"
#include "VU/VuRegisters.h"

#include <algorithm>

namespace
{
u32 wordsLeft = 0;
u32 gifBytesLeft = 0;

bool Take(u32 words)
{
	if (words > wordsLeft)
		return false;
	wordsLeft -= words;
	return true;
}
} // namespace

void FuzzMachine::RefillDataBudget()
{
	wordsLeft = VifWordBudget;
	gifBytesLeft = GifByteBudget;
}

void FuzzMachine::BeginDataPathInput()
{
	InstallMemory();
	ClearMemory();
	ResetDataPath();
	RefillDataBudget();
	// VU1 programs are not run, so there is nothing for a VU1 thread to do.
	EmuConfig.Speedhacks.vuThread = false;
}

extern "C"
{
	// A start ends at once and a wait finds the unit idle.
	void __wrap__Z12vu0ExecMicroj(u32) {}
	void __wrap__Z12vu0WaitMicrov()
	{
		VU0.VI[REG_VPU_STAT].UL[0] &= ~1u;
	}
	void __wrap__Z13vu1StartMicroj(u32) {}
	void __wrap__Z12vu1WaitMicrov()
	{
		VU0.VI[REG_VPU_STAT].UL[0] &= ~0x100u;
	}

	// Past the budget a VIF takes nothing more, as though it had stalled.
	bool __real__Z11vifTransferiPKjjb(int idx, const u32* data, u32 words, bool transferTag);
	bool __real__Z12vif0TransferPKjjb(const u32* data, u32 words, bool transferTag);
	bool __real__Z12vif1TransferPKjjb(const u32* data, u32 words, bool transferTag);
	bool __wrap__Z11vifTransferiPKjjb(int idx, const u32* data, u32 words, bool transferTag)
	{
		return Take(words) && __real__Z11vifTransferiPKjjb(idx, data, words, transferTag);
	}
	bool __wrap__Z12vif0TransferPKjjb(const u32* data, u32 words, bool transferTag)
	{
		return Take(words) && __real__Z12vif0TransferPKjjb(data, words, transferTag);
	}
	bool __wrap__Z12vif1TransferPKjjb(const u32* data, u32 words, bool transferTag)
	{
		return Take(words) && __real__Z12vif1TransferPKjjb(data, words, transferTag);
	}

	// Past its budget a GIF path drops what it is handed.
	void __real__ZN7GifPath10AppendDataEPKvjb(GifPath* path, const void* data, u32 size, bool aligned);
	void __wrap__ZN7GifPath10AppendDataEPKvjb(GifPath* path, const void* data, u32 size, bool aligned)
	{
		const u32 taken = std::min(size, gifBytesLeft) & ~15u;
		gifBytesLeft -= taken;
		if (taken)
			__real__ZN7GifPath10AppendDataEPKvjb(path, data, taken, aligned);
	}
}
