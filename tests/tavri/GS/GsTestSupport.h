#pragma once

// What the GIF unit and the GS registers ask of the rest of the machine, recorded: the GS worker's ring commands
// (with a worker that releases path bytes when waited for), INTC raises and vsync-rate updates.

#include <gtest/gtest.h>

#include <vector>

#include "Config.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "GifStream.h"
#include "Hw/EeHwRegs.h"

struct RingEntry
{
	u32 command, data0, data1, data2;
	bool operator==(const RingEntry&) const = default;
};

struct MachineRecorder
{
	static inline std::vector<RingEntry> ring;
	static inline size_t consumed = 0; // ring entries the fake worker has executed
	static inline int waits = 0;
	static inline int weakWaits = 0;
	static inline int syncWaits = 0;
	static inline int waitLimit = 100000; // a wait that can never end fails the test instead of hanging it
	// Bytes the fake worker releases per GS packet at each wait (0: all of them at once).
	static inline u32 releasePerWait = 0;
	static inline std::vector<u32> interrupts; // INTC sources raised, in order
	static inline int vsyncRateUpdates = 0;
	static inline int resets = 0;
	static inline std::vector<u32> path3SizeAtWait; // path 3's filled size at each wait

	static void Clear()
	{
		ring.clear();
		consumed = 0;
		waits = weakWaits = syncWaits = 0;
		waitLimit = 100000;
		releasePerWait = 0;
		interrupts.clear();
		vsyncRateUpdates = 0;
		resets = 0;
		path3SizeAtWait.clear();
	}

	// The GS packets queued so far (command 10 with a real offset), as {offset, size, path}.
	static std::vector<RingEntry> Packets()
	{
		std::vector<RingEntry> packets;
		for (const RingEntry& e : ring)
			if (e.command == GS_RINGTYPE_GSPACKET && e.data0 != 0xFFFFFFFFu)
				packets.push_back(e);
		return packets;
	}
	static int GsInterrupts()
	{
		int n = 0;
		for (u32 bit : interrupts)
			n += bit == 0;
		return n;
	}
};

class GifTest : public ::testing::Test
{
protected:
	EmuSettings m_savedConfig = EmuConfig;

	void SetUp() override
	{
		MachineRecorder::Clear();
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
		gsReg32(GS_CSR) = GsCsrResetValue;
		gsReg32(GS_IMR) = GsImrResetValue;
		gsRegionPal = 0;
		gsDownloadSize = 0;
		gifUnitReset(false);
	}
	void TearDown() override { EmuConfig = m_savedConfig; }

	// Appends a stream to a path without running the arbiter.
	static void Put(u32 path, const GifStream& s) { gifUnit.paths[path].AppendData(s.Data(), s.Qwc() * 16, true); }
	static u32 Send(GifTransferType type, const GifStream& s)
	{
		return gifUnit.TransferPacketData(type, s.Data(), s.Qwc() * 16);
	}
};
