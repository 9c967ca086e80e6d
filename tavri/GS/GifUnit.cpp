#include "Config.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "Hw/Intc.h"
#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"
#include "VU/MtvuThread.h"

GifUnit gifUnit;

GifUnit::GifUnit() : stat(reinterpret_cast<tGIF_STAT&>(eeHw32(GIF_STAT)))
{
	for (u32 i = 0; i < 3; ++i)
		paths[i].Init(i);
	signal = GifSignal{};
	lastTransferType = 0;
}

// A soft reset (GIF_CTRL.RST) stops the unit and forgets which path was in which mode but keeps the paths'
// contents; the power-on reset empties them too.
void GifUnit::Reset(bool soft)
{
	eeHw32(GIF_STAT) = 0;
	eeHw32(GIF_CTRL) = 0;
	eeHw32(GIF_MODE) = 0;
	signal = GifSignal{};
	lastTransferType = 0;
	for (GifPath& path : paths)
	{
		if (soft)
			path.state = GIF_PATH_IDLE;
		else
			path.Reset();
	}
}

bool GifUnit::IsMtvuMode() const
{
	return vu1WorkerInUse();
}

bool GifUnit::CanTransfer() const
{
	return !stat.PSE && (!stat.DIR || EmuConfig.Gamefixes.GIFReverseHack) && !signal.queued;
}

bool CanDoPath1()
{
	const GifUnit& g = gifUnit;
	const u32 apath = g.stat.APATH;
	return (apath == 0 || apath == 1 || (apath == 3 && g.IsPath3IntermittentImage())) && g.CanTransfer();
}

bool CanDoPath2()
{
	const GifUnit& g = gifUnit;
	const u32 apath = g.stat.APATH;
	return (apath == 0 || apath == 2 || (apath == 3 && g.IsPath3IntermittentImage())) && g.CanTransfer();
}

bool CanDoPath2DirectHL()
{
	const u32 apath = gifUnit.stat.APATH;
	return (apath == 0 || apath == 2) && gifUnit.CanTransfer();
}

bool CanDoPath3()
{
	const GifUnit& g = gifUnit;
	const u32 apath = g.stat.APATH;
	return (apath == 3 || (apath == 0 && !g.IsPath3Masked())) && g.CanTransfer();
}

namespace
{
void warnPath3Fifo()
{
	if (!CanDoPath3() && DevelLogEnabled)
		DevConsole.Warning("Gif Unit - Path 3 FIFO transfer while !CanDoPath3()");
}
} // namespace

u32 GifUnit::TransferPacketData(GifTransferType type, const void* data, u32 size, bool aligned)
{
	if (IsMtvuMode())
	{
		GifPath& path1 = paths[GIF_PATH_1];
		if (type == GIF_TRANS_XGKICK)
		{
			// On the VU1 worker: the data joins the pending packet unparsed; the worker pushes the packet when
			// the micro program ends.
			path1.AppendData(data, size, aligned);
			if (path1.curOffset > path1.bufferLimit)
				path1.RealignBuffer();
			path1.packet.size += path1.curSize - path1.curOffset;
			path1.curOffset = path1.curSize;
			return size;
		}
		if (type == GIF_TRANS_MTVU)
		{
			++path1.fakePackets;
			if (CanTransfer())
				Execute();
			return 0;
		}
	}
	if (size == 0)
		return 0;

	lastTransferType = type;
	switch (type)
	{
		case GIF_TRANS_FIFO: warnPath3Fifo(); break;
		case GIF_TRANS_DMA:
			if (!CanDoPath3())
			{
				if (!IsPath3Masked())
					stat.P3Q = 1;
				return 0;
			}
			break;
		case GIF_TRANS_XGKICK:
			// Path 1 data is always buffered; a refused kick waits for the bus in the path.
			if (!CanDoPath1())
				stat.P1Q = 1;
			break;
		case GIF_TRANS_DIRECT:
			if (!CanDoPath2())
			{
				stat.P2Q = 1;
				return 0;
			}
			break;
		case GIF_TRANS_DIRECTHL:
			if (!CanDoPath2DirectHL())
			{
				stat.P2Q = 1;
				return 0;
			}
			break;
		default: break;
	}
	paths[type & 3].AppendData(data, size, aligned);
	Execute();
	return size;
}

void GifUnit::Execute()
{
	if (!CanTransfer())
	{
		if (DevelLogEnabled)
			DevConsole.Error("Gif Unit - Signal or PSE Set or Dir = GS to EE");
		return;
	}
	stat.OPH = 1;
	bool slicedPath3 = false;
	for (;;)
	{
		if (stat.APATH != 0)
		{
			const u32 owner = stat.APATH - 1;
			GsPacket packet = paths[owner].NextPacket();
			if (!packet.done)
			{
				// With IMT an incomplete path-3 image gives the bus once per call to a waiting path 1 or 2.
				if (owner == GIF_PATH_3 && IsPath3IntermittentImage() && !signal.queued && !slicedPath3 &&
					(!paths[GIF_PATH_1].IsDone() || !paths[GIF_PATH_2].IsDone()))
				{
					GifPath& p3 = paths[GIF_PATH_3];
					stat.APATH = 0;
					stat.IP3 = 1;
					slicedPath3 = true;
					if (packet.size > 16)
					{
						// The image tag is parsed again when path 3 gets the bus back.
						const u32 cut = p3.tag.valid ? 16 : 0;
						GsPacket slice = packet;
						slice.size -= cut;
						QueueGsPacket(slice, GIF_PATH_3);
						p3.packet.Reset();
						p3.curOffset -= cut;
						p3.packet.offset = p3.curOffset;
						p3.tag.valid = false;
					}
				}
				else
				{
					// The path keeps the bus until its packet completes; a long packet's whole tags go out
					// before then, or they would fill the path buffer with bytes nobody may release.
					FlushLongPartialPacket(owner);
					break;
				}
			}
			else
				QueueGsPacket(packet, owner);
		}

		if (!signal.queued && !paths[GIF_PATH_1].IsDone())
		{
			stat.APATH = 1;
			stat.P1Q = 0;
		}
		else if (!signal.queued && !paths[GIF_PATH_2].IsDone())
		{
			stat.APATH = 2;
			stat.P2Q = 0;
		}
		else if (!signal.queued && !paths[GIF_PATH_3].IsDone() && !IsPath3Masked())
		{
			stat.APATH = 3;
			stat.P3Q = 0;
			stat.IP3 = 0;
		}
		else
		{
			stat.APATH = 0;
			stat.OPH = 0;
			break;
		}
	}
	FinishInterruptCheck();
}

void GifUnit::QueueGsPacket(const GsPacket& packet, u32 path)
{
	if (packet.size == GsPacketFromMtvu)
	{
		// The worker waits for the VU1 worker's packet; a pointer packet of no size applies the same wake rule.
		mtgsThread.SendPointerPacket(GS_RINGTYPE_MTVU_GSPACKET, 0, 0, path);
		return;
	}
	paths[path].readAmount += static_cast<s32>(packet.size);
	mtgsThread.SendPointerPacket(GS_RINGTYPE_GSPACKET, packet.offset, packet.size, path);
}

void GifUnit::QueueReleaseOnly(u32 size, u32 path)
{
	paths[path].readAmount += static_cast<s32>(size);
	mtgsThread.SendPointerPacket(GS_RINGTYPE_GSPACKET, 0xFFFFFFFFu, size, path);
}

void GifUnit::FlushToMtgs()
{
	if (stat.APATH != 0)
		FlushPartialPacket(stat.APATH - 1);
}

void GifUnit::FlushPartialPacket(u32 owner)
{
	GifPath& path = paths[owner];
	if (path.packet.size == 0 || path.tag.valid)
		return;
	QueueGsPacket(path.packet, owner);
	path.packet.offset = path.curOffset;
	path.packet.size = 0;
	path.packet.cycles = 0;
}

void GifUnit::FlushLongPartialPacket(u32 owner)
{
	// The path buffer holds the largest tag (PACKED, 32767 loops of 16 registers: 8 MB) and a largest transfer
	// (1 MB) beside it, but not the bytes of a long packet as well: those go before a long tag's data arrives.
	constexpr u32 Limit = 0x40000;
	GifPath& path = paths[owner];
	if (path.packet.size == 0 || path.tag.valid || path.IsMtvuPath())
		return;
	u32 next = 0;
	if (path.curOffset + 16 <= path.curSize)
	{
		GifTagCursor tag;
		tag.Load(path.buffer + path.curOffset, false);
		next = tag.dataLength;
	}
	if (path.packet.size >= Limit || next >= Limit)
		FlushPartialPacket(owner);
}

void GifUnit::WriteFifoPath3(const u128& word)
{
	lastTransferType = GIF_TRANS_FIFO;
	warnPath3Fifo();
	paths[GIF_PATH_3].AppendData(&word, 16, false);
	Execute();
}

void GifUnit::FinishInterruptCheck()
{
	if ((gsReg32(GS_CSR) & GS_CSR_FINISH) && !(gsReg32(GS_IMR) & GS_IMR_FINISHMSK))
		gsRaiseInterrupt();
}

void gifFifoWrite(const u128* value)
{
	gifUnit.WriteFifoPath3(*value);
}

void gifUnitReset(bool soft)
{
	gifUnit.Reset(soft);
}

void gifWaitForWorker()
{
	mtgsThread.WaitForIdle(true);
}

void gifWarnMtvuModeSwitch()
{
	if (DevelLogEnabled)
		DevConsole.Warning("gifUnit: MTVU Mode has switched between save/load state");
}
