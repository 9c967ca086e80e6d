/*
 * Records the VIF transfers and GS worker calls that the code under test makes, in place of
 * running them. The wrapped symbols lead to helpers that add a line of text to one shared list,
 * and the VIF pair first copies the outcome chosen by the test into the unit's state, then returns
 * its result. Tests compare the list as a sequence, so entries must be added in call order. Clear
 * belongs between tests, because the list and the outcomes are global.
 */
#include "DataPathFakes.h"

#include "GS/MtgsThread.h"
#include "VIF/Vif.h"

#include <cstdio>

namespace DataPathFakes
{
std::vector<std::string>& Calls()
{
	static std::vector<std::string> calls;
	return calls;
}

VifOutcome vifOutcome[2];
bool recording = true;

void Record(std::string text)
{
	if (recording)
		Calls().push_back(std::move(text));
}

void Clear()
{
	// The recording flag is left as it is, so a benchmark that turned it off stays silent after a
	// Clear.
	Calls().clear();
	vifOutcome[0] = vifOutcome[1] = VifOutcome{};
}

namespace
{
bool Transfer(int unit, const u32* data, u32 size, bool transferTag)
{
	// Written before the recording test, so the caller finds the same cmd and done with recording
	// off.
	vifStates[unit].cmd = vifOutcome[unit].cmd;
	vifStates[unit].done = vifOutcome[unit].done;
	if (!recording)
		return vifOutcome[unit].result;
	std::string text = unit ? "vif1Transfer" : "vif0Transfer";
	// The longest text, " 4294967295 tag", has 15 characters and fills the buffer exactly with its
	// terminator.
	char word[16];
	std::snprintf(word, sizeof(word), " %u%s", size, transferTag ? " tag" : "");
	text += word;
	for (u32 i = 0; i < size; ++i)
	{
		std::snprintf(word, sizeof(word), " %x", data[i]);
		text += word;
	}
	Calls().push_back(text);
	return vifOutcome[unit].result;
}
} // namespace
} // namespace DataPathFakes

// The VIF command processing (--wrap, CMakeLists.txt): recorded, never run.
extern "C"
{
	// The linker matches the mangled name, which encodes the parameter types; a changed signature
	// of the real function needs a new name here.
	bool __wrap__Z12vif0TransferPKjjb(const u32* data, u32 size, bool transferTag)
	{
		return DataPathFakes::Transfer(0, data, size, transferTag);
	}
	bool __wrap__Z12vif1TransferPKjjb(const u32* data, u32 size, bool transferTag)
	{
		return DataPathFakes::Transfer(1, data, size, transferTag);
	}
}

// The GS worker's producer calls (--wrap, CMakeLists.txt): recorded, never run.
extern "C"
{
	void __wrap__ZN10MtgsThread16SendSimplePacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command, u32, u32,
																	   u32)
	{
		DataPathFakes::Record("mtgsSimplePacket " + std::to_string(command));
	}
	void __wrap__ZN10MtgsThread17SendPointerPacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command, u32, u32,
																		u32)
	{
		if (DataPathFakes::recording)
			DataPathFakes::Record("mtgsPointerPacket " + std::to_string(command));
	}
	void __wrap__ZN10MtgsThread11WaitForIdleEbbb(MtgsThread*, bool, bool, bool)
	{
		DataPathFakes::Record("mtgsWaitForIdle");
	}
	void __wrap__ZN10MtgsThread7ResetGSEv(MtgsThread*)
	{
		DataPathFakes::Record("mtgsResetGS");
	}
}

// The DMA channel starts behind the channel registers, which the register window links in: weak and silent, so
// that a real unit linked in takes their place.
#include "Hw/Dma.h"

#define TAVRI_LINK_FILLER(declaration)                                                                                 \
	__attribute__((weak)) declaration {}
TAVRI_LINK_FILLER(void vif0DmaStart())
TAVRI_LINK_FILLER(void vif1DmaStart())
TAVRI_LINK_FILLER(void sif0DmaStart())
TAVRI_LINK_FILLER(void sif1DmaStart())
TAVRI_LINK_FILLER(void sif2DmaStart())
TAVRI_LINK_FILLER(void sprFromDmaStart())
TAVRI_LINK_FILLER(void sprToDmaStart())
#undef TAVRI_LINK_FILLER
