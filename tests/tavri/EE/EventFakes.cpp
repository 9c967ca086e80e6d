/*
 * Replaces the GS link, the VUs, the IOP and the DMA handlers with fakes that append a line to one
 * shared log, so tests can compare the order of calls. Install points the emulator's global links
 * at the fakes and resets their settings, and Uninstall clears the links again. Tests steer the
 * fakes through the variables in EventFakes, where a negative delay means that nothing is
 * scheduled.
 */
#include "EventFakes.h"

#include "EE/EventTest.h"
#include "EE/GsLink.h"
#include "EE/R5900.h"
#include "Hw/EeHwRegs.h"
#include "System/CpuProviders.h"
#include "VU/VuRegisters.h"

#include <cstdio>

std::vector<std::string>& EventLog()
{
	static std::vector<std::string> log;
	return log;
}

namespace
{
void Log(const std::string& line)
{
	EventLog().push_back(line);
}

void DmaHandler(const char* name, u32 source)
{
	Log(name);
	// A delay of zero or more schedules the same source again from inside its own handler.
	if (EventFakes::rescheduleDelay >= 0)
		eeScheduleInterrupt(source, EventFakes::rescheduleDelay);
}

class RecordingVu final : public VuCpuProvider
{
public:
	explicit RecordingVu(s32 unit) { unitIndex = unit; }
	const char* ShortName() const override { return "rec"; }
	wxString LongName() const override { return L"Recording VU"; }
	void Reset() override {}
	void Execute(s32 cycles) override { Log("vu" + std::to_string(unitIndex) + " execute " + std::to_string(cycles)); }
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
	void OnVsync() override { Log("vu" + std::to_string(unitIndex) + " vsync" + EventFakes::IntcRaised()); }
};

RecordingVu recordingVu0(0);
RecordingVu recordingVu1(1);

// The slice function takes its whole credit as budget before it schedules anything. The second log
// line then shows how much of that budget an event scheduled during the slice cut off.
const R3000ACpuProvider recordingIop = {
	[] {},
	[] {},
	[] {},
	[](s32 credit)
	{
		Log("iop slice " + std::to_string(credit) + " budget " + std::to_string(iopCycleBudget));
		iopCycleBudget = credit;
		if (EventFakes::scheduleDuringSlice >= 0)
			eeScheduleInterrupt(eeEventGifDma, EventFakes::scheduleDuringSlice);
		Log("iop slice left " + std::to_string(iopCycleBudget) + " break " + std::to_string(iopCycleBreak));
		iopCycleBudget = 0;
		return EventFakes::sliceResult;
	},
	[](u32, u32) {},
	[] {},
	[] { return 0u; },
	[](u32) {},
};
} // namespace

namespace EventFakes
{
std::string IntcRaised()
{
	char text[32];
	// The value is in hex, so bits 0 and 2 together read ", INTC 5".
	std::snprintf(text, sizeof(text), ", INTC %x", eeHw32(INTC_STAT));
	return text;
}

u32 gsCsr = 0;
u32 gsImr = 0;
u32 gsRegion = 0;
s32 rescheduleDelay = -1;
s32 sliceResult = 0;
s32 scheduleDuringSlice = -1;

void Install()
{
	EventLog().clear();
	gsCsr = 0;
	gsImr = 0;
	gsRegion = 0;
	rescheduleDelay = -1;
	sliceResult = 0;
	scheduleDuringSlice = -1;
	// The code under test reads and writes these variables directly through the link.
	eeGsLink.csr = &gsCsr;
	eeGsLink.imr = &gsImr;
	eeGsLink.regionPal = &gsRegion;
	eeGsLink.queueVsync = [] { Log("queue vsync"); };
	eeGsLink.modeChanged = [](u32 framerate, u32 ticks)
	{ Log("mode change " + std::to_string(framerate) + " " + std::to_string(ticks)); };
	iopActiveProvider = &recordingIop;
	activeVu0Provider = &recordingVu0;
	activeVu1Provider = &recordingVu1;
}

void Uninstall()
{
	eeGsLink = {};
	iopActiveProvider = nullptr;
	activeVu0Provider = nullptr;
	activeVu1Provider = nullptr;
}
} // namespace EventFakes

// The DMA channels' handlers: recorded. The VIF, GIF, IPU and scratchpad channels' real ones are in the library;
// the event test's calls of them are redirected here (--wrap, CMakeLists.txt).
extern "C" void __wrap__Z13vif0Interruptv()
{
	// The number is the source that DmaHandler schedules again. These functions are matched by
	// mangled name, so a changed signature of the real handler needs a new name here too.
	DmaHandler("vif0", 0);
}
extern "C" void __wrap__Z13vif1Interruptv()
{
	DmaHandler("vif1", 1);
}
extern "C" void __wrap__Z18vif1MfifoInterruptv()
{
	DmaHandler("vif1 mfifo", 10);
}
extern "C" void __wrap__Z15gifDmaInterruptv()
{
	DmaHandler("gif", 2);
}
extern "C" void __wrap__Z20gifMfifoDmaInterruptv()
{
	DmaHandler("gif mfifo", 11);
}
extern "C" void __wrap__Z16ipu0DmaInterruptv()
{
	DmaHandler("fromIPU", 3);
}
extern "C" void __wrap__Z16ipu1DmaInterruptv()
{
	DmaHandler("toIPU", 4);
}
extern "C" void __wrap__Z19sprFromDmaInterruptv()
{
	DmaHandler("fromSPR", 8);
}
extern "C" void __wrap__Z17sprToDmaInterruptv()
{
	DmaHandler("toSPR", 9);
}
