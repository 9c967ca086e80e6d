#pragma once

// The GS worker thread "MTGS": the GS plug-in runs on it, fed through a single-producer ring of 16-byte commands.
// The ring carries no GIF data: a GS-packet command names an offset and a size inside a GIF path buffer, and the
// worker releases those bytes by lowering the path's readAmount once the plug-in has taken them.
//
// Producer: the core thread (the VU1 worker reaches the ring only through the GIF unit's MTVU packets). Consumer:
// the worker. readPos belongs to the worker and writePos to the producer; entries are written before writePos
// moves. The producer wakes the worker only when more than 8192 entries (or quadwords of GS data) were queued since
// the last wake, at every vsync and whenever it has to wait, so the plug-in sees large batches.
//
// The worker holds ringBusy and ringBusy2 while it executes entries. A strong wait (WaitForIdle) blocks on
// ringBusy; a path-buffer wait (weak) blocks on ringBusy2, which the worker lets go while it waits for the VU1
// worker's next GS packet, so that a producer stuck on path-1 buffer space sees the VU1 packet count change.

#include "PluginInterface.h"
#include "System/SysThreadBase.h"
#include "Utilities/Threading.h"
#include "Utilities/Types.h"

#include <atomic>
#include <functional>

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

inline constexpr u32 MtgsRingSize = 0x80000; // entries of 16 bytes: 8 MB
inline constexpr u32 MtgsRingMask = MtgsRingSize - 1;

// One ring entry: a command, or a raw payload quadword behind a data-packet header.
struct alignas(16) MtgsRingEntry
{
	u32 command;
	u32 data0;
	u32 data1;
	u32 data2;
};
static_assert(sizeof(MtgsRingEntry) == 16);

extern MtgsRingEntry mtgsRing[MtgsRingSize];

// The worker's copy of the 8 KB GS privileged register block: the block GSsetBaseMem hands to the plug-in.
alignas(16) extern u8 mtgsRegs[0x2000];

// What a freeze command carries: the plug-in's freeze record in, the result (1 success, 0 failure) out.
struct MtgsFreezeData
{
	freezeData* fdata;
	s32 retval;
};

// The renderer switch: while on, the GS plug-in opens with the forced-software flags (toggled by the GUI's
// renderer-switch command, read when the worker opens the plug-in).
extern std::atomic<bool> gsRendererSwitch;

// What the worker asks of the plug-in manager about the GS plug-in. The manager installs its own entries; a null
// entry does nothing (the freeze then answers through the manager's CallFreeze).
struct MtgsPluginManagerLink
{
	void (*openGs)() = nullptr;  // the manager's open of the GS plug-in (a freeze opens it first)
	void (*closeGs)() = nullptr; // the manager's close of the GS plug-in, called on the worker
	bool (*freezeGs)(s32 mode, freezeData* data) = nullptr;
};

class MtgsThread : public SysExecThread
{
public:
	MtgsThread();
	~MtgsThread() override;

	// ---- producer side (core thread) ----
	// Returns once more than n entries are free; one entry always stays empty.
	void WaitForFreeSpace(u32 n);
	// Queues one command entry.
	void SendSimplePacket(MtgsRingCommand command, u32 data0, u32 data1, u32 data2);
	// A GS-packet command; wakes the worker once more than 8192 quadwords were queued since it last woke.
	void SendPointerPacket(MtgsRingCommand command, u32 offset, u32 size, u32 path);
	// A command followed by up to size payload entries, written at PacketWritePtr and published by
	// CommitDataPacket.
	void PrepDataPacket(MtgsRingCommand command, u32 size);
	void CommitDataPacket();
	// Copies qwc quadwords into the packet under construction, wrapping at the ring's end.
	void CopyQwordsToRing(const void* src, u32 qwc);
	// The EE's vsync: the display registers and the vsync command; blocks while VsyncQueueSize vsyncs are queued.
	void QueueVsync();
	// Drops unread commands and queues a GS reset.
	void ResetGS();
	void SendGameCrc(u32 crc);
	// Saves, loads or sizes the GS plug-in's state on the worker; the result is in data.retval.
	void Freeze(s32 mode, MtgsFreezeData& data);
	// Blocks until the worker has drained its ring; with syncRegs the worker's register copy then takes the GS
	// register block. A weak wait also returns once the VU1 worker's packet count for path 1 changed (or is 0).
	void WaitForIdle(bool syncRegs = true, bool weakWait = false, bool isMtvu = false);
	// Resumes the worker and waits until the GS plug-in is open on it; rethrows the worker's open failure.
	void WaitForOpen();
	// Wakes the worker.
	void KickThread();

	// ---- seams ----
	void SetPluginManager(const MtgsPluginManagerLink& link) { m_manager = link; }
	// The two waits of WaitForOpen, in milliseconds (2000 and 12000).
	void SetOpenTimeouts(int firstMs, int secondMs)
	{
		m_openWaitFirstMs = firstMs;
		m_openWaitSecondMs = secondMs;
	}
	// How WaitForOpen's waits pass: a wait of up to `ms` for the worker's signal, true when it came. By default
	// on the real clock; a test gives a clock of its own, so that the time limits are checked without waiting for
	// them. An empty function puts the real clock back.
	using OpenWaitStep = std::function<bool(Threading::Semaphore& done, int ms)>;
	void SetOpenWaitStep(OpenWaitStep step) { m_openWaitStep = step ? std::move(step) : RealOpenWaitStep; }

	// ---- state, for the GUI and tests ----
	u32 ReadPos() const { return m_ReadPos.load(std::memory_order_acquire); }
	u32 WritePos() const { return m_WritePos.load(std::memory_order_acquire); }
	bool IsBusy() const { return m_RingBufferIsBusy.load(); }
	// Counts of the waits the producer side has entered, so that a test can see a thread arrive at a wait
	// before it checks that nothing got past it: wakes posted to the worker, producers blocked for room in the
	// ring or for the vsync queue, and rounds of WaitForIdle's wait.
	u32 WakesPosted() const { return m_wakesPosted.load(); }
	u32 RoomWaits() const { return m_roomWaits.load(); }
	u32 VsyncWaits() const { return m_vsyncWaits.load(); }
	u32 IdleWaitRounds() const { return m_idleWaitRounds.load(); }
	bool IsPluginOpened() const { return m_PluginOpened.load(); }
	s32 QueuedFrameCount() const { return m_QueuedFrameCount.load(); }
	s32 CopyDataTally() const { return m_CopyDataTally; }
	// Free entries as the producer counts them: an empty ring has MtgsRingSize free.
	u32 FreeEntries() const;

protected:
	void OnStart() override;
	void OnThreadEnd() override;
	void RunThreadBody() override;
	bool PrepareResume() override;
	void OnSuspendInThread() override;
	void OnResumeInThread(bool isSuspended) override;

	// ---- worker side ----
	void ExecuteTaskInThread();
	void OpenPlugin();
	void ClosePlugin();

private:
	void WakeUnlessBusy();
	// Executes the entries up to writePos; after each vsync it lets go of the ring locks for a state check.
	void ExecuteRing();
	u32 ExecuteEntry(u32 pos);
	void ExecuteVsync(u32 pos);
	void ExecuteMtvuPacket();
	void ReleasePathBytes(u32 path, u32 bytes);
	void AfterConsumed(u32 consumed);
	void AcquireRingLocks();
	void ReleaseRingLocks();
	void SyncRegisters();

	std::atomic<u32> m_ReadPos{0};
	std::atomic<u32> m_WritePos{0};
	std::atomic<bool> m_RingBufferIsBusy{false};
	std::atomic<u32> m_wakesPosted{0};
	std::atomic<u32> m_roomWaits{0};
	std::atomic<u32> m_vsyncWaits{0};
	std::atomic<u32> m_idleWaitRounds{0};
	std::atomic<u32> m_SignalRingEnable{0};
	std::atomic<s32> m_SignalRingPosition{0};
	std::atomic<s32> m_QueuedFrameCount{0};
	std::atomic<u32> m_VsyncSignalListener{0};
	// ResetGS: the worker continues at this entry (NoDrop: no reset pending).
	static constexpr u32 NoDrop = 0xFFFFFFFFu;
	std::atomic<u32> m_DropTo{NoDrop};

	Threading::Mutex m_mtx_RingBufferBusy;  // ringBusy: strong waits
	Threading::Mutex m_mtx_RingBufferBusy2; // ringBusy2: weak waits; let go while waiting for the VU1 worker
	Threading::Mutex m_mtx_WaitGS;          // guards the register copy while it is synchronised
	Threading::Semaphore m_sem_OnRingReset;
	Threading::Semaphore m_sem_Vsync;
	Threading::Semaphore m_sem_OpenDone;

	s32 m_CopyDataTally = 0;
	std::atomic<bool> m_PluginOpened{false};

	u32 m_packet_startpos = 0;
	u32 m_packet_size = 0;
	u32 m_packet_writepos = 0;

	bool m_busyLockHeld = false; // ringBusy and ringBusy2, held by the worker
	bool m_busy2LockHeld = false;

	MtgsPluginManagerLink m_manager;
	int m_openWaitFirstMs = 2000;
	int m_openWaitSecondMs = 12000;
	static bool RealOpenWaitStep(Threading::Semaphore& done, int ms) { return done.TimedWait(ms); }
	OpenWaitStep m_openWaitStep = RealOpenWaitStep;
};

extern MtgsThread& mtgsThread;
