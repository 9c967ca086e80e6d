#pragma once

// The GS worker thread "MTGS": the GS plug-in runs on it, fed through a single-producer ring of 16-byte commands.
// The ring carries no GIF data: a GS-packet command names an offset and a size inside a GIF path buffer, and the
// worker releases those bytes by lowering the path's readAmount once the plug-in has taken them.

#include "Utilities/Types.h"

enum MtgsRingCommand : u32
{
	GS_RINGTYPE_VSYNC = 3,
	GS_RINGTYPE_FRAMESKIP = 4,
	GS_RINGTYPE_FREEZE = 5,
	GS_RINGTYPE_RESET = 6,
	GS_RINGTYPE_SOFTRESET = 7,
	GS_RINGTYPE_MODECHANGE = 8,
	GS_RINGTYPE_CRC = 9,
	GS_RINGTYPE_GSPACKET = 10,
	GS_RINGTYPE_MTVU_GSPACKET = 11,
};

class MtgsThread
{
public:
	// Queues one command entry.
	void SendSimplePacket(MtgsRingCommand command, u32 data0, u32 data1, u32 data2);
	// A GS-packet command; wakes the worker once more than 8192 quadwords were queued since it last woke.
	void SendPointerPacket(MtgsRingCommand command, u32 offset, u32 size, u32 path);
	// Blocks until the worker has drained its ring; with syncRegs the worker then takes the GS register block.
	// A weak wait also returns once the VU1 worker's packet count for path 1 changed (or is 0).
	void WaitForIdle(bool syncRegs = true, bool weakWait = false, bool isMtvu = false);
	// Drops unread commands and queues a GS reset.
	void ResetGS();
};

extern MtgsThread mtgsThread;
