// Where the vector units meet the GIF unit: XGKICK feeds GIF path 1, directly on the EE thread or, while the
// VU1 worker runs VU1, as packets the worker collects for the GS thread.

#include "Hw/DataPathRegs.h"

#include "GS/Gif.h"
#include "VIF/VifUnpack.h"
#include "VU/MtvuThread.h"
#include "VU/VuMachineLink.h"

namespace
{
GifPath& Path1()
{
	return gifUnit.paths[GIF_PATH_1];
}

// The first piece of a packet that wraps around the end of VU1 data memory: stored, not yet seen by the arbiter.
void AppendPath1(const u8* data, u32 size)
{
	Path1().AppendData(data, size, true);
}

// The packet's last piece: an XGKICK transfer, which lets the arbiter run. In the worker's mode the GIF unit
// itself keeps the data for the GS thread instead.
void KickPath1(const u8* data, u32 size)
{
	gifUnit.TransferPacketData(GIF_TRANS_XGKICK, data, size);
}

void WorkerPacketQueued()
{
	gifUnit.TransferPacketData(GIF_TRANS_MTVU, nullptr, 0);
}

void WorkerPacketDone()
{
	Path1().PushMtvuPacket();
}

// The worker keeps byte copies of VIF1's state and registers and runs the unpack on them as the real types, so
// their layouts must be the ones the worker's copies are sized for.
static_assert(sizeof(VifState) == MtvuThread::VifStateSize);
static_assert(sizeof(VifRegisters) == MtvuThread::VifRegistersSize);

// EE side: while the worker runs VU1, an unpack into VU1 memory must be ordered with the programs it queued, so
// it goes into the worker's queue with the unpack state it starts from (the worker keeps its own ROW and COL).
void QueueWorkerUnpack(const VifState& vif, const VifRegisters& regs, const u8* data, u32 size)
{
	vu1Thread.VifUnpack(reinterpret_cast<const u8*>(&vif) + MtvuThread::UnpackStateOffset, &regs, data, size);
}

// Worker side: the unpack over the worker's copies.
void RunWorkerUnpack(u8* vif, u32* regs, const u8* data, u32)
{
	nVifRunUnpackWorker(*reinterpret_cast<VifState*>(vif), *reinterpret_cast<VifRegisters*>(regs), data);
}
} // namespace

void dataPathConnectUnits()
{
	vuMachine.appendPath1 = &AppendPath1;
	vuMachine.kickPath1 = &KickPath1;
	vuMachine.kickPath1Worker = &KickPath1;
	vuMachine.workerPacketQueued = &WorkerPacketQueued;
	vuMachine.workerPacketDone = &WorkerPacketDone;
	vuMachine.workerUnpack = &RunWorkerUnpack;
	vif1QueueWorkerUnpack = &QueueWorkerUnpack;
}
