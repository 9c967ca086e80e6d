// Where the vector units meet the GIF unit: XGKICK feeds GIF path 1, directly on the EE thread or, while the
// VU1 worker runs VU1, as packets the worker collects for the GS thread. And where the EE's video timing meets
// the GS: the counters raise the GS events in CSR and hand every field to the GS worker.

#include "Hw/DataPathRegs.h"

#include "EE/GsLink.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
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
// A field goes to the GS worker only while it runs with its plug-in open, as it does whenever the machine runs;
// without a worker (tools, unit tests) nobody would ever empty the ring, and the EE would wait on it for ever.
void QueueVsync()
{
	if (mtgsThread.IsOpen())
		mtgsThread.QueueVsync();
}

void ModeChanged(u32 framerate, u32 frameTicks)
{
	if (mtgsThread.IsOpen())
		mtgsThread.SendSimplePacket(GS_RINGTYPE_MODECHANGE, framerate, frameTicks, 0);
}
} // namespace

void dataPathConnectUnits()
{
	eeGsLink.csr = &gsReg32(GS_CSR);
	eeGsLink.imr = &gsReg32(GS_IMR);
	eeGsLink.regionPal = &gsRegionPal;
	eeGsLink.queueVsync = &QueueVsync;
	eeGsLink.modeChanged = &ModeChanged;
	vuMachine.appendPath1 = &AppendPath1;
	vuMachine.kickPath1 = &KickPath1;
	vuMachine.kickPath1Worker = &KickPath1;
	vuMachine.workerPacketQueued = &WorkerPacketQueued;
	vuMachine.workerPacketDone = &WorkerPacketDone;
	vuMachine.workerUnpack = &RunWorkerUnpack;
	vif1QueueWorkerUnpack = &QueueWorkerUnpack;
}
