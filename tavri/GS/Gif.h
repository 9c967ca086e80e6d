#pragma once

// The GIF: three paths into the GS (path 1 VU1 XGKICK, path 2 VIF1 DIRECT/DIRECTHL, path 3 GIF DMA and the GIF
// FIFO) and the arbiter that decides which of them owns the bus.
//
// A path is a large byte buffer that producers append raw quadwords to, and a parser that walks the GIF tags in it
// and cuts it into GS packets: runs of tags up to one whose EOP bit is set. Packets are never copied again: the
// GS worker ring carries an offset and a size inside the path buffer and the worker hands that memory to the
// plug-in, then releases the bytes by lowering the path's readAmount. Producers therefore must never overwrite
// bytes below the worker's read position; the buffer is linear and, once the parse position passes bufferLimit,
// the unqueued tail is moved back to offset 0 and the bytes skipped at the top are charged to the worker as a
// release-only command, so one signed quantity (readPos, see GifPath::AppendData) says where the oldest unread
// byte lies.
//
// The arbiter keeps the bus on a path until that path delivers a packet with EOP, except that with IMT a path-3
// IMAGE transfer may be sliced to let paths 1 and 2 in. A queued SIGNAL freezes the arbiter until the EE clears
// CSR.SIGNAL.

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include <wx/string.h>

#include "Hw/EeHwRegs.h"
#include "SaveState.h"
#include "Utilities/Types.h"

// --------------------------------------------------------------------------------------------
// GIF tag
// --------------------------------------------------------------------------------------------

enum GifFlg : u32
{
	GIF_FLG_PACKED = 0,
	GIF_FLG_REGLIST = 1,
	GIF_FLG_IMAGE = 2,
	GIF_FLG_IMAGE2 = 3,
};

constexpr u8 GIF_REG_A_D = 0xE;

union GifTag
{
	u64 _u64[2];
	u32 _u32[4];
	u8 _u8[16];

	u32 NLOOP() const { return _u32[0] & 0x7FFF; }
	bool EOP() const { return (_u32[0] >> 15) & 1; }
	bool PRE() const { return (_u32[1] >> 14) & 1; }
	u32 PRIM() const { return (_u32[1] >> 15) & 0x7FF; }
	u32 FLG() const { return (_u32[1] >> 26) & 3; }
	u32 NREG() const { return _u32[1] >> 28; }
	u64 REGS() const { return _u64[1]; }
	void SetFLG(u32 flg) { _u32[1] = (_u32[1] & ~(3u << 26)) | (flg & 3) << 26; }
};
static_assert(sizeof(GifTag) == 16);

// The decoded current tag of a path.
struct GifTagCursor
{
	GifTag tag;     // as read, except that IMAGE2 is stored as IMAGE
	u32 loopsLeft;  // NLOOP still to process
	u32 regCount;   // registers per loop, 1-16 (0 for IMAGE)
	u32 regIndex;   // current register in PACKED mode
	u32 dataLength; // bytes of data after the tag
	u32 cycles;     // EE cycles the data costs
	u8 regs[16];    // register numbers of REGS, first in regs[0]
	bool hasAD;     // a PACKED tag naming A+D at least once
	bool valid;     // the tag's data is not all consumed
	u8 _pad[2];

	// Decodes a tag; with analyse the PACKED register list is read (REGLIST never reads it).
	void Load(const void* bytes, bool analyse);
	void Reset();
	// After each data word of a PACKED tag.
	void PackedStep()
	{
		if (loopsLeft > 0 && ++regIndex == regCount)
		{
			regIndex = 0;
			--loopsLeft;
		}
	}
};
static_assert(sizeof(GifTagCursor) == 56);

// A GS packet inside a path buffer. size 0xFFFFFFFF marks a packet whose bytes the VU1 worker produced.
struct GsPacket
{
	u32 offset;
	u32 size; // bytes, tags included
	u32 cycles;
	u32 readAmount; // further bytes that the GS worker releases together with this packet
	bool done;      // the packet ended at an EOP tag
	u8 _pad[3];

	void Reset() { *this = GsPacket{}; }
};
static_assert(sizeof(GsPacket) == 20);

inline constexpr u32 GsPacketFromMtvu = 0xFFFFFFFFu;

// --------------------------------------------------------------------------------------------
// GIF path
// --------------------------------------------------------------------------------------------

inline constexpr u32 GifPathBufferSize = 0x900000;
inline constexpr u32 GifPathBufferLimit = GifPathBufferSize - 0x100400;

enum GifPathState : u32
{
	GIF_PATH_IDLE = 0,
	GIF_PATH_PACKED = 1,
	GIF_PATH_REGLIST = 2,
	GIF_PATH_IMAGE = 3,
};

struct GifPath
{
	// The fields up to state are the path's savestate record, in this order.
	std::atomic<s32> readAmount; // bytes queued to the GS worker and not consumed yet
	u8* buffer;
	u32 bufferSize;
	u32 bufferLimit;
	u32 curSize;   // bytes filled
	u32 curOffset; // parse position
	GifTagCursor tag;
	GsPacket packet; // the packet being assembled; packet.offset is where it started
	u32 index;       // 0, 1, 2 for paths 1, 2, 3
	u32 state;       // GifPathState

	// VU1-worker part: packets built on the VU1 worker and not yet sent.
	u32 fakePackets;
	std::mutex mtvuMutex;
	std::deque<GsPacket> gsPackQueue;

	GifPath() = default;
	GifPath(const GifPath&) = delete;
	GifPath& operator=(const GifPath&) = delete;
	~GifPath();

	void Init(u32 index);
	// Clears the parse state and the buffer's contents; the buffer itself stays.
	void Reset();
	bool IsMtvuPath() const;
	bool IsDone() const;
	// Appends size bytes (a multiple of 16), waiting for the GS worker to release room when needed.
	void AppendData(const void* data, u32 size, bool aligned);
	void RealignBuffer();
	GsPacket NextPacket();
	void PushMtvuPacket();
	u32 PendingMtvuPackets();

	template <typename Stream>
	void Freeze(Stream& state);

private:
	void WaitForWorker();
	// Where the oldest byte the GS worker may still read lies, relative to the start of the unqueued data; negative
	// values are below bufferLimit in the buffer's previous round.
	s32 ReadPosition() const
	{
		return static_cast<s32>(curOffset - packet.size - packet.readAmount) - readAmount.load();
	}
};

// --------------------------------------------------------------------------------------------
// GIF unit
// --------------------------------------------------------------------------------------------

inline constexpr u32 GIF_CTRL = 0x10003000;
inline constexpr u32 GIF_MODE = 0x10003010;
inline constexpr u32 GIF_STAT = 0x10003020;

union tGIF_STAT
{
	struct
	{
		u32 M3R : 1; // path 3 masked by GIF_MODE
		u32 M3P : 1; // path 3 masked by VIF MSKPATH3
		u32 IMT : 1; // intermittent path-3 transfer
		u32 PSE : 1; // temporary stop
		u32 : 1;
		u32 IP3 : 1; // path 3 interrupted
		u32 P3Q : 1; // path 3 request queued
		u32 P2Q : 1;
		u32 P1Q : 1;
		u32 OPH : 1;   // output path busy
		u32 APATH : 2; // bus owner: 0 idle, 1-3 path
		u32 DIR : 1;   // 1: GS to EE
		u32 : 11;
		u32 FQC : 5;
		u32 : 3;
	};
	u32 _u32;
};
static_assert(sizeof(tGIF_STAT) == 4);

enum GifTransferType : u32
{
	GIF_TRANS_XGKICK = 0x100,
	GIF_TRANS_MTVU = 0x200,
	GIF_TRANS_DIRECT = 0x301,
	GIF_TRANS_DIRECTHL = 0x401,
	GIF_TRANS_DMA = 0x502,
	GIF_TRANS_FIFO = 0x602,
};

enum GifPathIndex : u32
{
	GIF_PATH_1 = 0,
	GIF_PATH_2 = 1,
	GIF_PATH_3 = 2,
};

struct GifSignal
{
	u32 data;    // SIGNAL's ID part
	u32 mask;    // its IDMSK part
	bool queued; // three padding bytes follow in the savestate
};
static_assert(sizeof(GifSignal) == 12);

class GifUnit
{
public:
	GifPath paths[3];
	GifSignal signal;
	tGIF_STAT& stat; // the GIF_STAT word of the EE hardware image
	u32 lastTransferType;

	GifUnit();

	// A full reset clears the paths' contents too; GIF_CTRL's soft reset keeps them.
	void Reset(bool soft);

	bool CanTransfer() const;
	bool IsPath3Masked() const { return stat.M3R || stat.M3P; }
	bool IsPath3IntermittentImage() const { return stat.IMT && paths[GIF_PATH_3].state == GIF_PATH_IMAGE; }
	bool IsMtvuMode() const;

	// Hands data to a path; returns the bytes accepted (0 when the producer must stall).
	u32 TransferPacketData(GifTransferType type, const void* data, u32 size, bool aligned = true);
	// The arbiter.
	void Execute();
	void QueueGsPacket(const GsPacket& packet, u32 path);
	// Charges a path's skipped buffer top to the GS worker as a release-only packet.
	void QueueReleaseOnly(u32 size, u32 path);
	void FlushToMtgs();
	// The whole tags of a path's packet in progress go to the GS worker (FlushLong: only when they or the tag
	// after them are long); the path keeps the bus.
	void FlushPartialPacket(u32 owner);
	void FlushLongPartialPacket(u32 owner);
	void WriteFifoPath3(const u128& word);
	void FinishInterruptCheck();

	template <typename Stream>
	void Freeze(Stream& state);
};

extern GifUnit gifUnit;

bool CanDoPath1();
bool CanDoPath2();
bool CanDoPath2DirectHL();
bool CanDoPath3();

// The EE's GIF FIFO write handler (128 bits).
void gifFifoWrite(const u128* value);
// GIF_CTRL reset and power-on reset of the whole unit.
void gifUnitReset(bool soft);

// --------------------------------------------------------------------------------------------
// Savestates
// --------------------------------------------------------------------------------------------

// A path's record as the savestate holds it (108 bytes).
struct GifPathRecord
{
	s32 readAmount;    // saved as 0: what the GS worker has not read belongs to the session
	u32 bufferPointer; // saved as 0: the path keeps its own buffer
	u32 bufferSize, bufferLimit, curSize, curOffset;
	GifTagCursor tag;
	GsPacket packet;
	u32 index, state;
};
static_assert(sizeof(GifPathRecord) == 108);

// Checks a path record read back from a savestate, which comes from a file and may be damaged: a text naming the
// first value out of range, or empty.
wxString gifCheckPathRecord(u32 index, const GifPathRecord& record);
// Waits for the GS worker to drain its ring and take the register block.
void gifWaitForWorker();
void gifWarnMtvuModeSwitch();

template <typename Stream>
void GifPath::Freeze(Stream& state)
{
	if (state.IsSaving())
		RealignBuffer();

	u32 fake = fakePackets;
	state.Freeze(&fake, sizeof(fake));
	GifPathRecord record;
	if (state.IsSaving())
	{
		// The worker's backlog and the buffer's host address are not the machine's: a state that held them would
		// differ from one save to the next of the same machine. The worker has drained its ring by now.
		record.readAmount = 0;
		record.bufferPointer = 0;
		record.bufferSize = bufferSize;
		record.bufferLimit = bufferLimit;
		record.curSize = curSize;
		record.curOffset = curOffset;
		record.tag = tag;
		record.packet = packet;
		record.index = index;
		record.state = this->state;
		state.Freeze(&record, sizeof(record));
		state.Freeze(buffer, curSize);
		return;
	}

	state.Freeze(&record, sizeof(record));
	const wxString problem = gifCheckPathRecord(index, record);
	if (!problem.empty())
		throw Exception::SaveStateLoadError().SetDiagMsg(problem);
	state.Freeze(buffer, record.curSize);
	curSize = record.curSize;
	curOffset = record.curOffset;
	tag = record.tag;
	packet = record.packet;
	this->state = record.state;
	fakePackets = fake;
	// What the worker had not read went with the session that saved the state.
	readAmount = 0;
	packet.readAmount = 0;
}

template <typename Stream>
void GifUnit::Freeze(Stream& state)
{
	gifWaitForWorker();

	state.CheckTag("Gif Unit");
	const u8 currentMtvu = IsMtvuMode() ? 1 : 0;
	u8 mtvu = currentMtvu;
	state.Freeze(&mtvu, 1);
	u32 statWord = stat._u32;
	state.Freeze(&statWord, sizeof(statWord));
	GifSignal sig = signal;
	state.Freeze(&sig, sizeof(sig));
	u32 lastType = lastTransferType;
	state.Freeze(&lastType, sizeof(lastType));
	if (!state.IsSaving())
	{
		if (reinterpret_cast<const u8&>(sig.queued) > 1)
			throw Exception::SaveStateLoadError().SetDiagMsg(wxString::Format(
				"GIF unit: queued SIGNAL flag %u out of range", reinterpret_cast<const u8&>(sig.queued)));
		if (mtvu != currentMtvu)
			gifWarnMtvuModeSwitch();
		stat._u32 = statWord;
		signal = sig;
		lastTransferType = lastType;
	}
	for (GifPath& path : paths)
		path.Freeze(state);
}
