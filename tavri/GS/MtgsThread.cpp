#include "GS/MtgsThread.h"

#include "CDVD/BootElf.h"
#include "Config.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "System/Plugins.h"
#include "System/SysCorePlugins.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "VU/MtvuThread.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <cstring>

MtgsRingEntry mtgsRing[MtgsRingSize];
alignas(16) u8 mtgsRegs[0x2000];
std::atomic<bool> gsRendererSwitch{false};
// Never destroyed: its destructor would run among the program's static destructors, after the thread log it
// writes to; the end of the process ends the thread.
MtgsThread& mtgsThread = *new MtgsThread;

namespace
{
// Frame skipping runs across vsyncs and across worker restarts.
bool s_frameSkipping = false;
s32 s_framesSkipped = 0;
s32 s_framesDrawn = 0;

// More than this many entries or GS quadwords queued since the last wake wake the worker.
constexpr s32 WakeTally = 8192;
// A producer short of space spins instead of sleeping while it waits for at most this many entries.
constexpr u32 SpinWakeLimit = 128;

// The display registers a vsync carries: PMODE to BGCOLOR, the first 15 quadwords of the block.
constexpr u32 VsyncRegisterQwords = 15;
constexpr u32 VsyncPayloadEntries = VsyncRegisterQwords + 1;

void copyQwordsFromRing(u8* dest, u32 pos, u32 qwc)
{
	const u32 first = std::min(qwc, MtgsRingSize - pos);
	std::memcpy(dest, &mtgsRing[pos], first * 16);
	std::memcpy(dest + first * 16, &mtgsRing[0], (qwc - first) * 16);
}

void frameSkip()
{
	const EmuSettings::GSOptions& gs = EmuConfig.GS;
	if (!gs.FrameSkipEnable)
	{
		if (s_frameSkipping)
		{
			GSsetFrameSkip(0);
			s_frameSkipping = false;
		}
		return;
	}
	GSsetFrameSkip(s_frameSkipping ? 1 : 0);
	if (s_frameSkipping)
	{
		if (++s_framesSkipped >= gs.FramesToSkip)
		{
			s_framesSkipped = 0;
			s_frameSkipping = false;
		}
	}
	else if (++s_framesDrawn >= gs.FramesToDraw)
	{
		s_framesDrawn = 0;
		s_frameSkipping = true;
	}
}

bool managerFreeze(s32 mode, freezeData* data)
{
	return GetCorePlugins().CallFreeze(PluginId_GS, mode, data);
}
} // namespace

MtgsThread::MtgsThread() : SysExecThread(L"MTGS") {}

MtgsThread::~MtgsThread()
{
	// The thread uses this object's members: it must be gone before they are.
	if (!IsDetached())
		Cancel(true);
}

// --------------------------------------------------------------------------------------------
// Producer side
// --------------------------------------------------------------------------------------------

u32 MtgsThread::FreeEntries() const
{
	const u32 r = m_ReadPos.load(std::memory_order_acquire);
	const u32 w = m_WritePos.load(std::memory_order_relaxed);
	return r > w ? r - w : r - w + MtgsRingSize;
}

void MtgsThread::KickThread()
{
	++m_wakesPosted;
	m_sem_event.Post();
}

// The worker clears busy and then looks at writePos once more before it sleeps; the fence orders this thread's
// writePos store before its busy load, so one of the two always sees the other and no wake is lost.
void MtgsThread::WakeUnlessBusy()
{
	std::atomic_thread_fence(std::memory_order_seq_cst);
	if (!m_RingBufferIsBusy.load())
		KickThread();
	m_CopyDataTally = 0;
}

void MtgsThread::WaitForFreeSpace(u32 n)
{
	u32 free = FreeEntries();
	if (free > n)
		return;
	const u32 wake = std::max((MtgsRingSize - free) / 4, n + 1);
	++m_roomWaits;
	if (wake <= SpinWakeLimit)
	{
		WakeUnlessBusy();
		while (FreeEntries() <= n)
			_mm_pause();
		return;
	}
	m_SignalRingPosition.store(static_cast<s32>(wake));
	do
	{
		m_SignalRingEnable.exchange(1);
		WakeUnlessBusy();
		m_sem_OnRingReset.WaitWithoutYield();
	} while (FreeEntries() <= n);
}

void MtgsThread::SendSimplePacket(MtgsRingCommand command, u32 data0, u32 data1, u32 data2)
{
	WaitForFreeSpace(1);
	const u32 w = m_WritePos.load(std::memory_order_relaxed);
	mtgsRing[w] = {command, data0, data1, data2};
	m_WritePos.store((w + 1) & MtgsRingMask, std::memory_order_release);
	if (EmuConfig.GS.SynchronousMTGS)
		WaitForIdle();
	else
		++m_CopyDataTally;
}

void MtgsThread::SendPointerPacket(MtgsRingCommand command, u32 offset, u32 size, u32 path)
{
	SendSimplePacket(command, offset, size, path);
	if (EmuConfig.GS.SynchronousMTGS || m_RingBufferIsBusy.load(std::memory_order_relaxed))
		return;
	m_CopyDataTally += static_cast<s32>(size / 16);
	if (m_CopyDataTally > WakeTally)
		WakeUnlessBusy();
}

void MtgsThread::PrepDataPacket(MtgsRingCommand command, u32 size)
{
	m_packet_size = size;
	WaitForFreeSpace(size + 1);
	const u32 w = m_WritePos.load(std::memory_order_relaxed);
	mtgsRing[w] = {command, size, 0, 0};
	m_packet_startpos = w;
	m_packet_writepos = (w + 1) & MtgsRingMask;
}

void MtgsThread::CopyQwordsToRing(const void* src, u32 qwc)
{
	const u8* bytes = static_cast<const u8*>(src);
	const u32 first = std::min(qwc, MtgsRingSize - m_packet_writepos);
	std::memcpy(&mtgsRing[m_packet_writepos], bytes, first * 16);
	std::memcpy(&mtgsRing[0], bytes + first * 16, (qwc - first) * 16);
	m_packet_writepos = (m_packet_writepos + qwc) & MtgsRingMask;
}

void MtgsThread::CommitDataPacket()
{
	mtgsRing[m_packet_startpos].data0 = ((m_packet_writepos - m_packet_startpos) & MtgsRingMask) - 1;
	m_WritePos.store(m_packet_writepos, std::memory_order_release);
	if (EmuConfig.GS.SynchronousMTGS)
		WaitForIdle();
	else if (!m_RingBufferIsBusy.load(std::memory_order_relaxed))
	{
		m_CopyDataTally += static_cast<s32>(m_packet_size);
		if (m_CopyDataTally > WakeTally)
			WakeUnlessBusy();
	}
	m_packet_size = 0;
}

void MtgsThread::QueueVsync()
{
	PrepDataPacket(GS_RINGTYPE_VSYNC, VsyncPayloadEntries);
	CopyQwordsToRing(GsPrivRegs, VsyncRegisterQwords);
	const MtgsRingEntry status = {gsReg32(GS_CSR), gsReg32(GS_IMR), gsReg32(GS_SIGLBLID), gsReg32(GS_SIGLBLID + 4)};
	CopyQwordsToRing(&status, 1);
	CommitDataPacket();
	if (m_CopyDataTally != 0)
		WakeUnlessBusy();

	const s32 queueSize = EmuConfig.GS.VsyncQueueSize;
	if (m_QueuedFrameCount.fetch_add(1) < queueSize)
		return;

	// Too many frames ahead of the worker: sleep until it has executed a vsync. Cancellation is held off so that a
	// cancel cannot leave the frame count half updated. The worker may consume the vsync before the listener flag
	// is up, so the count is looked at after raising it.
	Threading::NoCancelScope noCancel;
	for (;;)
	{
		m_VsyncSignalListener.store(1);
		if (m_QueuedFrameCount.load() <= queueSize)
			break;
		++m_vsyncWaits;
		m_sem_Vsync.WaitWithoutYield();
	}
}

// The worker may be executing a command right now and would then overwrite a readPos set here; it applies the
// drop itself, before the next command it reads.
void MtgsThread::ResetGS()
{
	m_DropTo.store(m_WritePos.load(std::memory_order_relaxed), std::memory_order_release);
	m_QueuedFrameCount = 0;
	m_VsyncSignalListener = 0;
	SendSimplePacket(GS_RINGTYPE_RESET, 0, 0, 0);
	SendSimplePacket(GS_RINGTYPE_FRAMESKIP, 0, 0, 0);
	WakeUnlessBusy();
}

void MtgsThread::SendGameCrc(u32 crc)
{
	SendSimplePacket(GS_RINGTYPE_CRC, crc, 0, 0);
}

void MtgsThread::Freeze(s32 mode, MtgsFreezeData& data)
{
	if (m_manager.openGs)
		m_manager.openGs();
	SendSimplePacket(GS_RINGTYPE_FREEZE, static_cast<u32>(mode), static_cast<u32>(reinterpret_cast<uintptr_t>(&data)),
					 0);
	Resume();
	WaitForIdle();
}

void MtgsThread::SyncRegisters()
{
	Threading::ScopedLock lock(m_mtx_WaitGS);
	std::memcpy(mtgsRegs, GsPrivRegs, sizeof(mtgsRegs));
}

void MtgsThread::WaitForIdle(bool syncRegs, bool weakWait, bool isMtvu)
{
	if (IsSelf() || !IsRunning() || GetExecutionMode() <= ExecMode_Closed)
		return;

	GifPath& path1 = gifUnit.paths[GIF_PATH_1];
	const u32 startCount = weakWait ? path1.PendingMtvuPackets() : 0;
	if (isMtvu || ReadPos() != WritePos())
	{
		WakeUnlessBusy();
		RethrowException();
		Threading::Mutex& lock = weakWait ? m_mtx_RingBufferBusy2 : m_mtx_RingBufferBusy;
		for (;;)
		{
			++m_idleWaitRounds;
			lock.Wait();
			RethrowException();
			const bool drained = ReadPos() == WritePos();
			if (drained && (!isMtvu || !weakWait))
				break;
			if (weakWait)
			{
				const u32 count = path1.PendingMtvuPackets();
				if (count != startCount || count == 0)
					break;
			}
			if (!IsRunning())
				break;
			// Between a wake and the worker taking its locks the lock above is free: do not spin hard on it.
			if (!m_RingBufferIsBusy.load())
				sched_yield();
		}
	}
	if (syncRegs)
		SyncRegisters();
}

void MtgsThread::WaitForOpen()
{
	if (m_PluginOpened.load())
		return;
	Resume();

	// The worker stores its open failure and ends; that is noticed at once rather than at the end of a wait.
	auto waitFor = [this](int ms)
	{
		for (int left = ms; left > 0; left -= Threading::YieldGuiIntervalMs)
		{
			if (m_openWaitStep(m_sem_OpenDone, std::min(left, Threading::YieldGuiIntervalMs)))
				return true;
			if (HasPendingException())
				return false;
		}
		return false;
	};
	if (!waitFor(m_openWaitFirstMs))
	{
		RethrowException();
		if (!waitFor(m_openWaitSecondMs))
		{
			RethrowException();
			throw Exception::PluginOpenError(PluginId_GS)
				.SetDiagMsg(L"The MTGS thread has become unresponsive while waiting for the GS plugin to open.");
		}
	}
	RethrowException();
}

// --------------------------------------------------------------------------------------------
// Thread life
// --------------------------------------------------------------------------------------------

void MtgsThread::OnStart()
{
	m_PluginOpened = false;
	m_ReadPos = 0;
	m_WritePos = 0;
	m_RingBufferIsBusy = false;
	m_packet_size = 0;
	m_packet_writepos = 0;
	m_QueuedFrameCount = 0;
	m_VsyncSignalListener = 0;
	m_SignalRingEnable = 0;
	m_SignalRingPosition = 0;
	m_CopyDataTally = 0;
	m_DropTo = NoDrop;
	SysExecThread::OnStart();
}

void MtgsThread::OnThreadEnd()
{
	// A cancel inside a wait for the VU1 worker leaves the ring locks as they were then.
	ReleaseRingLocks();
	m_RingBufferIsBusy = false;
	try
	{
		ClosePlugin();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	m_ExecMode = ExecMode_NoThread;
	SysExecThread::OnThreadEnd();
	ReleaseRunningLockInThread();
}

bool MtgsThread::PrepareResume()
{
	m_sem_OpenDone.Reset();
	return true;
}

void MtgsThread::OnSuspendInThread()
{
	ClosePlugin();
}

void MtgsThread::OnResumeInThread(bool isSuspended)
{
	if (isSuspended)
		OpenPlugin();
}

void MtgsThread::OpenPlugin()
{
	if (m_PluginOpened.load())
		return;

	std::memcpy(mtgsRegs, GsPrivRegs, sizeof(mtgsRegs));
	GSsetBaseMem(mtgsRegs);
	GSirqCallback(GsIrqIgnore);

	const bool forced = gsRendererSwitch.load();
	const s32 result =
		GSopen2 ? GSopen2(&pluginWindowHandle, forced ? 5 : 1) : GSopen(&pluginWindowHandle, "Tavri", forced ? 2 : 1);

	const EmuSettings::GSOptions& gs = EmuConfig.GS;
	if (forced)
	{
		Console.Indented(2).WriteLine("Forced software switch enabled.");
		if (gs.VsyncEnable && !gs.ManagedVsync)
		{
			GSsetVsync(0);
			Console.Indented(2).WriteLine("Vsync temporarily disabled");
		}
	}
	else
		GSsetVsync(gs.FrameLimitEnable && gs.VsyncEnable ? 1 : 0);

	if (result != 0)
	{
		DevConsole.WriteLine("GSopen Failed: return code: 0x%x", static_cast<u32>(result));
		throw Exception::PluginOpenError(PluginId_GS);
	}

	m_PluginOpened = true;
	m_sem_OpenDone.Post();
	GSsetGameCRC(GameCrc, 0);
}

void MtgsThread::ClosePlugin()
{
	if (!m_PluginOpened.exchange(false))
		return;
	if (m_manager.closeGs)
		m_manager.closeGs();
}

// --------------------------------------------------------------------------------------------
// Worker side
// --------------------------------------------------------------------------------------------

void MtgsThread::AcquireRingLocks()
{
	m_mtx_RingBufferBusy.AcquireWithoutYield();
	m_mtx_RingBufferBusy2.AcquireWithoutYield();
	m_busyLockHeld = m_busy2LockHeld = true;
}

void MtgsThread::ReleaseRingLocks()
{
	if (m_busy2LockHeld)
		m_mtx_RingBufferBusy2.Release();
	if (m_busyLockHeld)
		m_mtx_RingBufferBusy.Release();
	m_busyLockHeld = m_busy2LockHeld = false;
}

void MtgsThread::RunThreadBody()
{
	ExecuteTaskInThread();
}

void MtgsThread::ExecuteTaskInThread()
{
	for (;;)
	{
		m_sem_event.WaitWithoutYield();
		ApplyPendingState();

		AcquireRingLocks();
		m_RingBufferIsBusy = true;
		ExecuteRing();
		m_RingBufferIsBusy.store(false); // sequentially consistent: see WakeUnlessBusy
		ReleaseRingLocks();

		if (m_SignalRingEnable.exchange(0))
		{
			m_SignalRingPosition = 0;
			m_sem_OnRingReset.Post();
		}
		if (m_VsyncSignalListener.exchange(0))
			m_sem_Vsync.Post();

		// A producer that queued while busy was still set did not wake this thread.
		if (ReadPos() != WritePos())
			KickThread();
	}
}

void MtgsThread::ReleasePathBytes(u32 path, u32 bytes)
{
	gifUnit.paths[path].readAmount.fetch_sub(static_cast<s32>(bytes));
}

void MtgsThread::AfterConsumed(u32 consumed)
{
	if (!m_SignalRingEnable.load())
		return;
	if (m_SignalRingPosition.fetch_sub(static_cast<s32>(consumed)) <= 0)
	{
		m_SignalRingEnable = 0;
		m_sem_OnRingReset.Post();
	}
}

void MtgsThread::ExecuteRing()
{
	for (;;)
	{
		if (m_DropTo.load(std::memory_order_relaxed) != NoDrop)
			m_ReadPos.store(m_DropTo.exchange(NoDrop), std::memory_order_release);
		const u32 pos = m_ReadPos.load(std::memory_order_relaxed);
		if (pos == m_WritePos.load(std::memory_order_acquire))
			return;

		const MtgsRingEntry& entry = mtgsRing[pos];
		const bool vsync = entry.command == GS_RINGTYPE_VSYNC;
		const u32 consumed = ExecuteEntry(pos);
		m_ReadPos.store((pos + consumed) & MtgsRingMask, std::memory_order_release);
		AfterConsumed(consumed);

		if (vsync)
		{
			// A frame is a natural point to let the machine close or pause the worker.
			m_RingBufferIsBusy = false;
			ReleaseRingLocks();
			ApplyPendingState();
			AcquireRingLocks();
			m_RingBufferIsBusy = true;
		}
	}
}

// With output disabled nothing reaches the plug-in, but every command keeps its bookkeeping: the path bytes of
// GS packets are released, VU1 packets are taken off their queue and vsyncs leave the frame count, so that no
// producer waits for space or frames that the dropped commands would never give back.
u32 MtgsThread::ExecuteEntry(u32 pos)
{
	const MtgsRingEntry& e = mtgsRing[pos];
	const bool output = !EmuConfig.GS.DisableOutput;
	switch (e.command)
	{
		case GS_RINGTYPE_VSYNC:
			if (output)
				ExecuteVsync(pos);
			m_QueuedFrameCount.fetch_sub(1);
			if (m_VsyncSignalListener.exchange(0))
				m_sem_Vsync.Post();
			return 1 + e.data0;

		case GS_RINGTYPE_FRAMESKIP:
			if (output)
				GSsetFrameSkip(0);
			return 1;

		case GS_RINGTYPE_FREEZE:
		{
			MtgsFreezeData* data = reinterpret_cast<MtgsFreezeData*>(static_cast<uintptr_t>(e.data1));
			bool ok = false;
			if (output)
				ok = m_manager.freezeGs ? m_manager.freezeGs(static_cast<s32>(e.data0), data->fdata)
										: managerFreeze(static_cast<s32>(e.data0), data->fdata);
			data->retval = ok ? 1 : 0;
			return 1;
		}

		case GS_RINGTYPE_RESET:
			if (output && GSreset)
				GSreset();
			return 1;

		case GS_RINGTYPE_SOFTRESET:
			if (output && GSgifSoftReset)
				GSgifSoftReset(e.data0);
			return 1;

		case GS_RINGTYPE_MODECHANGE: return 1;

		case GS_RINGTYPE_CRC:
			if (output)
				GSsetGameCRC(e.data0, 0);
			return 1;

		case GS_RINGTYPE_GSPACKET:
		{
			const u32 path = e.data2;
			if (output && e.data0 != 0xFFFFFFFFu)
				GSgifTransfer(reinterpret_cast<const u32*>(gifUnit.paths[path].buffer + e.data0), e.data1 / 16);
			ReleasePathBytes(path, e.data1);
			return 1;
		}

		case GS_RINGTYPE_MTVU_GSPACKET: ExecuteMtvuPacket(); return 1;

		default: Console.Error("MTGS: unknown ring command %u at entry 0x%x", e.command, pos); return 1;
	}
}

void MtgsThread::ExecuteVsync(u32 pos)
{
	copyQwordsFromRing(mtgsRegs, (pos + 1) & MtgsRingMask, VsyncRegisterQwords);
	const MtgsRingEntry& status = mtgsRing[(pos + VsyncPayloadEntries) & MtgsRingMask];
	std::memcpy(&mtgsRegs[GS_CSR], &status.command, 4);
	std::memcpy(&mtgsRegs[GS_IMR], &status.data0, 4);
	std::memcpy(&mtgsRegs[GS_SIGLBLID], &status.data1, 4);
	std::memcpy(&mtgsRegs[GS_SIGLBLID + 4], &status.data2, 4);

	GSvsync(static_cast<s32>(status.command & 0x2000));
	frameSkip();
	if (!GSopen2 && PADupdate)
		PADupdate(0);
}

// A cancellation point: a cancel unwinds it without its epilogue (see TV_CANCELLABLE_FRAME).
TV_CANCELLABLE_FRAME void MtgsThread::ExecuteMtvuPacket()
{
	vu1Thread.KickStartForXgkick();
	// Let weak waiters (path-1 buffer space) in while the VU1 worker finishes its program.
	m_mtx_RingBufferBusy2.Release();
	m_busy2LockHeld = false;
	vu1Thread.xgkickSemaphore.WaitWithoutYield();
	m_mtx_RingBufferBusy2.AcquireWithoutYield();
	m_busy2LockHeld = true;

	GifPath& path = gifUnit.paths[GIF_PATH_1];
	GsPacket packet{};
	{
		std::lock_guard lock(path.mtvuMutex);
		if (!path.gsPackQueue.empty())
			packet = path.gsPackQueue.front();
		else
			// A command 11 without its VU1 packet means the GIF unit and the VU1 worker disagree about path 1:
			// say so, and go on with a zero packet that transfers and releases nothing.
			Console.Error("MTVU: Expected gsPackQueue to have elements!");
	}
	if (packet.size != 0 && !EmuConfig.GS.DisableOutput)
		GSgifTransfer(reinterpret_cast<const u32*>(path.buffer + packet.offset), packet.size / 16);
	ReleasePathBytes(GIF_PATH_1, packet.size + packet.readAmount);
	{
		std::lock_guard lock(path.mtvuMutex);
		if (!path.gsPackQueue.empty())
			path.gsPackQueue.pop_front();
	}
}
