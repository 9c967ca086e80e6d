// Stand-ins for the machine around the GIF: the GS worker's producer calls, recorded (the tests link with --wrap
// for each, CMakeLists.txt) and executed by a stand-in worker that runs its ring only when waited for, and the
// vsync timing. Interrupt raises are recorded on their way to the real interrupt controller (also --wrap).

#include <stdexcept>

#include "EE/Counters.h"
#include "GsTestSupport.h"

namespace
{
// Bytes of queued GS packets not yet released, in ring order.
std::vector<std::pair<u32, u32>> unreleased; // {path, bytes}

// Runs the ring as the worker does for GS packets: the plug-in takes the bytes and the path releases them. A slow
// worker (releasePerWait) gives back only that many bytes per wait.
void executeRing()
{
	if (MachineRecorder::consumed == 0)
		unreleased.clear();
	auto& r = MachineRecorder::ring;
	for (; MachineRecorder::consumed < r.size(); ++MachineRecorder::consumed)
	{
		const RingEntry& e = r[MachineRecorder::consumed];
		if (e.command == GS_RINGTYPE_GSPACKET)
			unreleased.push_back({e.data2, e.data1});
	}
	u32 budget = MachineRecorder::releasePerWait ? MachineRecorder::releasePerWait : 0xFFFFFFFFu;
	while (!unreleased.empty() && budget > 0)
	{
		auto& [path, bytes] = unreleased.front();
		const u32 n = bytes < budget ? bytes : budget;
		gifUnit.paths[path].readAmount -= static_cast<s32>(n);
		bytes -= n;
		budget -= n;
		if (bytes == 0)
			unreleased.erase(unreleased.begin());
	}
}
} // namespace

extern "C"
{
	void __wrap__ZN10MtgsThread16SendSimplePacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command, u32 data0,
																	   u32 data1, u32 data2)
	{
		MachineRecorder::ring.push_back({command, data0, data1, data2});
	}

	void __wrap__ZN10MtgsThread17SendPointerPacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command,
																		u32 offset, u32 size, u32 path)
	{
		MachineRecorder::ring.push_back({command, offset, size, path});
	}

	void __wrap__ZN10MtgsThread11WaitForIdleEbbb(MtgsThread*, bool syncRegs, bool weakWait, bool)
	{
		if (++MachineRecorder::waits > MachineRecorder::waitLimit)
			throw std::runtime_error("the producer waits for the GS worker for ever");
		MachineRecorder::weakWaits += weakWait;
		MachineRecorder::path3SizeAtWait.push_back(gifUnit.paths[GIF_PATH_3].curSize);
		MachineRecorder::syncWaits += syncRegs;
		executeRing();
	}

	void __wrap__ZN10MtgsThread7ResetGSEv(MtgsThread*)
	{
		++MachineRecorder::resets;
	}
}

extern "C"
{
	void __real__Z18raiseIntcInterruptj(u32 source);
	void __wrap__Z18raiseIntcInterruptj(u32 source)
	{
		MachineRecorder::interrupts.push_back(source);
		__real__Z18raiseIntcInterruptj(source);
	}
}

u64 UpdateVSyncRate()
{
	++MachineRecorder::vsyncRateUpdates;
	return 0;
}
