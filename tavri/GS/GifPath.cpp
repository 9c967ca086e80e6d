#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "Config.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "Utilities/Exceptions.h"
#include "VU/MtvuThread.h"

// --------------------------------------------------------------------------------------------
// GIF tag
// --------------------------------------------------------------------------------------------

void GifTagCursor::Load(const void* bytes, bool analyse)
{
	std::memcpy(&tag, bytes, sizeof(tag));
	loopsLeft = tag.NLOOP();
	regIndex = 0;
	hasAD = false;
	valid = true;
	switch (tag.FLG())
	{
		case GIF_FLG_PACKED:
			regCount = ((tag.NREG() - 1) & 0xF) + 1;
			dataLength = regCount * loopsLeft * 16;
			cycles = dataLength * 2;
			if (analyse)
			{
				const u64 regsField = tag.REGS();
				for (u32 i = 0; i < regCount; ++i)
				{
					regs[i] = static_cast<u8>((regsField >> (4 * i)) & 0xF);
					hasAD |= regs[i] == GIF_REG_A_D;
				}
			}
			break;
		case GIF_FLG_REGLIST:
			regCount = ((tag.NREG() - 1) & 0xF) + 1;
			dataLength = ((regCount * loopsLeft + 1) >> 1) * 16;
			cycles = dataLength * 4;
			break;
		default: // IMAGE and IMAGE2
			regCount = 0;
			dataLength = loopsLeft * 16;
			cycles = dataLength * 4;
			tag.SetFLG(GIF_FLG_IMAGE);
			break;
	}
}

void GifTagCursor::Reset()
{
	std::memset(this, 0, sizeof(*this));
}

// --------------------------------------------------------------------------------------------
// GIF path
// --------------------------------------------------------------------------------------------

GifPath::~GifPath()
{
	std::free(buffer);
}

void GifPath::Init(u32 pathIndex)
{
	index = pathIndex;
	bufferSize = GifPathBufferSize;
	bufferLimit = GifPathBufferLimit;
	if (!buffer)
	{
		buffer = static_cast<u8*>(std::aligned_alloc(16, bufferSize));
		if (!buffer)
			throw Exception::OutOfMemory(wxString::Format("GIF path %u buffer", pathIndex + 1));
	}
	Reset();
}

void GifPath::Reset()
{
	state = GIF_PATH_IDLE;
	fakePackets = 0;
	{
		std::lock_guard lock(mtvuMutex);
		gsPackQueue.clear();
	}
	curSize = curOffset = 0;
	readAmount = 0;
	tag.Reset();
	packet.Reset();
}

bool GifPath::IsMtvuPath() const
{
	return index == GIF_PATH_1 && vu1WorkerInUse();
}

bool GifPath::IsDone() const
{
	if (IsMtvuPath())
		return fakePackets == 0;
	return curOffset >= curSize && state == GIF_PATH_IDLE;
}

void GifPath::WaitForWorker()
{
	mtgsThread.WaitForIdle(false, true, IsMtvuPath());
}

namespace
{
void copyAligned(u8* dest, const u8* src, u32 size)
{
	if (size < 2048)
	{
		std::memcpy(dest, src, size);
		return;
	}
	// Large copies go round the cache: the GS worker reads them much later, on another core.
	for (u32 i = 0; i < size; i += 16)
		_mm_stream_si128(reinterpret_cast<__m128i*>(dest + i),
						 _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
	_mm_sfence();
}
} // namespace

// readPos is the offset of the oldest byte the GS worker may still read, relative to this round of the buffer:
// from 0 up, everything below the unqueued data is unread; when negative, the unread bytes continue from
// bufferLimit + readPos at the top of the previous round (RealignBuffer charged the gap above them), and the new
// data may only grow up to there. With nothing queued at all the whole buffer is free, however the bookkeeping of
// the packet being assembled stands: a VU1-worker packet is charged the skipped top of the buffer, which nobody
// reads, and waiting for that charge to be released would wait for ever.
void GifPath::AppendData(const void* data, u32 size, bool aligned)
{
	const u8* src = static_cast<const u8*>(data);
	while (size > 0)
	{
		if (curSize + size > bufferSize)
			RealignBuffer();

		u32 room;
		for (;;)
		{
			const s32 readPos = ReadPosition();
			u32 end;
			if (readPos >= 0 || readAmount.load() == 0)
				end = bufferSize;
			else if (static_cast<s32>(bufferLimit) + readPos > static_cast<s32>(curSize))
				end = bufferLimit + readPos - 1; // the write must stay strictly below the oldest unread byte
			else
				end = curSize;
			room = (end - curSize) & ~15u;
			// A piece of the data is written as soon as there is room for one; the rest waits for the worker.
			if (room >= 16 || room >= size)
				break;
			WaitForWorker();
		}
		const u32 chunk = size < room ? size : room;
		if (aligned)
			copyAligned(buffer + curSize, src, chunk);
		else
			std::memcpy(buffer + curSize, src, chunk);
		curSize += chunk;
		src += chunk;
		size -= chunk;
	}
}

void GifPath::RealignBuffer()
{
	const u32 start = curOffset - packet.size; // first byte not queued yet
	// A packet that began at offset 0 has nothing below it to move onto and nothing above the limit to skip.
	if (start == 0)
		return;
	const u32 moveSize = curSize - start;
	const s32 overlapSigned = static_cast<s32>(moveSize) - static_cast<s32>(start);
	const u32 overlap = overlapSigned > 0 ? static_cast<u32>(overlapSigned) : 0;
	const u32 needFree = moveSize - overlap;

	// The bytes the tail moves onto must have been read.
	while (static_cast<s32>(start - packet.readAmount) - readAmount.load() < static_cast<s32>(needFree) &&
		   readAmount.load() != 0)
		WaitForWorker();

	if (start < bufferLimit)
	{
		const u32 skipped = bufferLimit - start;
		if (IsMtvuPath())
			packet.readAmount += skipped;
		else
			gifUnit.QueueReleaseOnly(skipped, index);
	}

	if (overlap > 0)
		std::memmove(buffer, buffer + start, moveSize);
	else
		std::memcpy(buffer, buffer + start, moveSize);
	curSize -= start;
	curOffset = packet.size;
	packet.offset = 0;
}

GsPacket GifPath::NextPacket()
{
	if (IsMtvuPath() && fakePackets > 0)
	{
		--fakePackets;
		GsPacket fake{};
		fake.size = GsPacketFromMtvu;
		fake.done = true;
		return fake;
	}

	for (;;)
	{
		if (!tag.valid)
		{
			if (curOffset + 16 > curSize)
				return packet;
			if (curOffset > bufferLimit)
				RealignBuffer();
			tag.Load(buffer + curOffset, true);
			state = tag.tag.FLG() + 1;
			// A tag without A+D is parsed once all its data is there.
			if (!tag.hasAD && curOffset + 16 + tag.dataLength > curSize)
			{
				tag.valid = false;
				return packet;
			}
			packet.size += 16;
			curOffset += 16;
			packet.cycles += tag.cycles + 2;
		}

		if (tag.hasAD)
		{
			bool stopped = false;
			while (tag.loopsLeft > 0)
			{
				if (curOffset + 16 > curSize)
					return packet;
				bool signalQueued = false;
				if (tag.regs[tag.regIndex & 0xF] == GIF_REG_A_D && !IsMtvuPath())
					signalQueued = gifHandlerAD(buffer + curOffset);
				packet.size += 16;
				curOffset += 16;
				tag.PackedStep();
				if (signalQueued)
				{
					stopped = true;
					break;
				}
			}
			if (stopped && !(tag.tag.EOP() && tag.loopsLeft == 0))
				return packet;
		}
		else
		{
			packet.size += tag.dataLength;
			curOffset += tag.dataLength;
		}

		tag.valid = false;
		if (tag.tag.EOP())
		{
			GsPacket result = packet;
			result.done = true;
			state = GIF_PATH_IDLE;
			packet.Reset();
			packet.offset = curOffset;
			return result;
		}
	}
}

void GifPath::PushMtvuPacket()
{
	{
		std::lock_guard lock(mtvuMutex);
		readAmount += static_cast<s32>(packet.size + packet.readAmount);
		gsPackQueue.push_back(packet);
	}
	packet.Reset();
	packet.offset = curOffset;
}

u32 GifPath::PendingMtvuPackets()
{
	std::lock_guard lock(mtvuMutex);
	return static_cast<u32>(gsPackQueue.size());
}

// --------------------------------------------------------------------------------------------
// Savestate checks
// --------------------------------------------------------------------------------------------

namespace
{
u8 byteOf(const bool& b)
{
	return reinterpret_cast<const u8&>(b);
}
} // namespace

wxString gifCheckPathRecord(u32 index, const GifPathRecord& r)
{
	const u32 path = index + 1;
	if (r.index != index)
		return wxString::Format("GIF path %u: the state holds path index %u", path, r.index);
	if (r.bufferSize != GifPathBufferSize || r.bufferLimit != GifPathBufferLimit)
		return wxString::Format("GIF path %u: buffer size %u or limit %u out of range", path, r.bufferSize,
								r.bufferLimit);
	if (r.curSize > GifPathBufferSize || (r.curSize & 15))
		return wxString::Format("GIF path %u: current size %u out of range", path, r.curSize);
	if (r.curOffset > r.curSize || (r.curOffset & 15))
		return wxString::Format("GIF path %u: current offset %u out of range (size %u)", path, r.curOffset, r.curSize);
	if (r.packet.size > r.curOffset || r.packet.offset != r.curOffset - r.packet.size)
		return wxString::Format("GIF path %u: packet offset %u and size %u do not end at the current offset %u", path,
								r.packet.offset, r.packet.size, r.curOffset);
	if (r.state > GIF_PATH_IMAGE)
		return wxString::Format("GIF path %u: state %u out of range", path, r.state);
	const GifTagCursor& t = r.tag;
	if (byteOf(t.valid) > 1 || byteOf(t.hasAD) > 1 || byteOf(r.packet.done) > 1)
		return wxString::Format("GIF path %u: a flag of the tag or packet is out of range", path);
	if (t.regCount > 16 || t.regIndex >= 16 || t.loopsLeft > 0x7FFF)
		return wxString::Format("GIF path %u: tag counts out of range (registers %u, index %u, loops %u)", path,
								t.regCount, t.regIndex, t.loopsLeft);
	if (t.valid && t.hasAD && t.regCount != 0 && t.regIndex >= t.regCount)
		return wxString::Format("GIF path %u: register index %u beyond the tag's %u registers", path, t.regIndex,
								t.regCount);
	return wxString();
}
