#include "CDVD/Cdvd.h"

#include "CDVD/CdvdSource.h"
#include "Config.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
// IOP DMA channel 3, which carries the drive's blocks.
constexpr u32 Madr = iopDmaRegAddress(3, 0x0);
constexpr u32 Bcr = iopDmaRegAddress(3, 0x4);
constexpr u32 Chcr = iopDmaRegAddress(3, 0x8);
constexpr u32 ChcrBusy = 1u << 24;
constexpr u32 IopRamMask = IopMemoryLayout::MainSize - 1;

struct SeekLimits
{
	u32 contiguous; // below this distance the head reads its way there
	u32 fastSeek;   // below this a short seek, else a full one
};
constexpr SeekLimits Limits[2] = {{8, 4371}, {16, 14764}};

u32 Word(int index)
{
	const u8* p = cdvd.params + 4 * index;
	return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

void CompleteDma()
{
	iopHw32(Chcr) &= ~ChcrBusy;
	iopDmaInterrupt(3);
}

// Writes into IOP RAM at an address taken modulo its 2 MB, as the RAM mirrors do, and tells the IOP engine.
void WriteIopRam(u32 address, const u8* data, u32 size)
{
	while (size > 0)
	{
		const u32 at = address & IopRamMask;
		const u32 chunk = std::min(size, IopMemoryLayout::MainSize - at);
		if (iopMemory)
			std::memcpy(iopMemory->Main + at, data, chunk);
		if (iopActiveProvider && iopActiveProvider->invalidateRange)
			iopActiveProvider->invalidateRange(at, (chunk + 3) / 4);
		address += chunk;
		data += chunk;
		size -= chunk;
	}
}

void ReadIopRam(u32 address, u8* data, u32 size)
{
	while (size > 0)
	{
		const u32 at = address & IopRamMask;
		const u32 chunk = std::min(size, IopMemoryLayout::MainSize - at);
		if (iopMemory)
			std::memcpy(data, iopMemory->Main + at, chunk);
		else
			std::memset(data, 0, chunk);
		address += chunk;
		data += chunk;
		size -= chunk;
	}
}

void ReadTableOfContents()
{
	if (DevelLogEnabled)
		DevConsole.WriteLine("CDGetToc Param[0]=%d, Param[1]=%d", cdvd.params[0], cdvd.params[1]);
	// The source writes its table where the channel points; it goes through a buffer so that no table can run
	// past IOP RAM. Bytes the source leaves alone keep their value.
	const u32 madr = iopHw32(Madr);
	u8 toc[CDVD_TOC_SIZE];
	ReadIopRam(madr, toc, sizeof(toc));
	cdvdCurrentSourceApi().getTOC(toc);
	WriteIopRam(madr, toc, sizeof(toc));
	cdvdRaiseInterruptNow();
	CompleteDma();
}

void ReadSetup(s32 speed, s32 readMode, s32 blockSize, CdvdDiscKind kind, const char* what)
{
	cdvd.seekTarget = Word(0);
	cdvd.sectorsLeft = s32(Word(1));
	cdvd.retryLimit = cdvd.params[8] ? cdvd.params[8] : 256;
	cdvd.spindleControl = cdvd.params[9];
	cdvd.speed = speed;
	cdvd.readMode = readMode;
	cdvd.blockSize = blockSize;
	if (EmuConfig.CdvdVerboseReads)
		Console.WriteLine(ConsoleColor::Gray, "%s: Reading Sector %d(%d Blocks of Size %d) at Speed=%dx", what,
						  s32(cdvd.seekTarget), cdvd.sectorsLeft, cdvd.blockSize, cdvd.speed);
	cdvd.readTime = cdvdComputeReadTime(cdvd.blockSize, cdvd.speed, kind);
	cdvdScheduleReadInterrupt(cdvdStartSeek(cdvd.seekTarget, kind));
	cdvd.readResult = cdvdSourceReadTrack(cdvd.seekTarget, cdvd.readMode);
	cdvd.reading = 1;
}

void CdAudioRead()
{
	static constexpr s32 speeds[5] = {24, 1, 2, 4, 12};
	const s32 speed = cdvd.params[9] >= 1 && cdvd.params[9] <= 4 ? speeds[cdvd.params[9]] : 24;
	s32 mode = cdvd.readMode;
	s32 size = cdvd.blockSize;
	if (cdvd.params[10] == 0 || cdvd.params[10] == 2)
	{
		mode = 0;
		size = 2352;
	}
	else if (cdvd.params[10] == 1)
	{
		mode = 4;
		size = 2368;
	}
	ReadSetup(speed, mode, size, cdvdKindCd, "CdAudioRead");
}

void CdRead()
{
	switch (cdvd.params[10])
	{
		case 1: ReadSetup(24, 2, 2328, cdvdKindCd, "CdRead"); break;
		case 2: ReadSetup(24, 1, 2340, cdvdKindCd, "CdRead"); break;
		default: ReadSetup(24, 3, 2048, cdvdKindCd, "CdRead"); break;
	}
}

// The number a DVD block carries in its header: the data area of a layer starts at 0x30000.
u32 DvdBlockNumber(u32 sector, u32& layer)
{
	s32 dualType = 0;
	u32 layer1Start = 0;
	cdvdCurrentSourceApi().getDualInfo(&dualType, &layer1Start);
	layer = 0;
	if ((dualType == 1 || dualType == 2) && sector >= layer1Start)
	{
		// The second layer numbers its blocks from its own start, whichever way its track runs.
		layer = 1;
		return sector - layer1Start + 0x30000;
	}
	return sector + 0x30000;
}
} // namespace

s32 cdvdComputeReadTime(s32 blockSize, s32 speed, CdvdDiscKind kind)
{
	const s64 rate = kind == cdvdKindDvd ? CdvdTiming::DvdRate : CdvdTiming::CdRate;
	return s32(s64(blockSize) * CdvdTiming::IopClock / (s64(std::max(speed, 1)) * rate));
}

s32 cdvdStartSeek(u32 target, CdvdDiscKind kind)
{
	cdvd.seekTarget = target;
	const u32 distance = target > cdvd.sector ? target - cdvd.sector : cdvd.sector - target;
	cdvd.ready = 0;
	cdvd.reading = 0;
	cdvd.atPosition = 0;
	cdvd.status = 0;

	if (!cdvd.spinning)
	{
		cdvd.spinning = 1;
		return CdvdTiming::SpinUp;
	}
	if (distance < Limits[kind].contiguous)
	{
		if (distance == 0)
		{
			cdvd.status = 10;
			cdvd.atPosition = 1;
			cdvd.retries = 0;
			return cdvd.readTime;
		}
		return s32(s64(cdvd.readTime) * distance);
	}
	return distance < Limits[kind].fastSeek ? CdvdTiming::FastSeek : CdvdTiming::FullSeek;
}

void cdvdScheduleReadInterrupt(s32 delay)
{
	iopScheduleEvent(iopEventCdvdRead, EmuConfig.Speedhacks.fastCDVD ? CdvdTiming::FastCdvdRead : delay);
}

void cdvdWriteNCommand(u8 value)
{
	cdvd.nCommand = value;
	cdvd.interruptReason = 0;
	cdvd.status = 0;

	switch (value)
	{
		case 0x00:
		case 0x01:
		case 0x04: cdvdRaiseInterruptNow(); break;

		case 0x02:
			if (DevelLogEnabled)
				DevConsole.Warning("CdStandby : %d", 2);
			cdvd.pendingAction = cdvdActionStandby;
			cdvd.readTime = cdvdComputeReadTime(cdvd.blockSize, cdvd.speed, cdvdKindDvd);
			iopScheduleEvent(iopEventCdvdAction, cdvdStartSeek(0, cdvdKindDvd));
			break;

		case 0x03:
			if (DevelLogEnabled)
				DevConsole.Warning("CdStop : %d", 3);
			cdvd.pendingAction = cdvdActionStop;
			iopScheduleEvent(iopEventCdvdAction, CdvdTiming::Stop);
			break;

		case 0x05:
			cdvd.pendingAction = cdvdActionSeek;
			cdvd.readTime = cdvdComputeReadTime(cdvd.blockSize, cdvd.speed, cdvdKindDvd);
			iopScheduleEvent(iopEventCdvdAction, cdvdStartSeek(Word(0), cdvdKindDvd));
			break;

		case 0x06: CdRead(); break;
		case 0x07:
		case 0x0E: CdAudioRead(); break;
		case 0x08: ReadSetup(4, 3, 2064, cdvdKindDvd, "DvdRead"); break;
		case 0x09: ReadTableOfContents(); break;

		case 0x0F:
			Console.WriteLine("sceCdChgSpdlCtrl(%d)", cdvd.params[0]);
			cdvdRaiseInterruptNow();
			break;

		default:
			Console.Warning("NCMD Unknown %x", value);
			cdvdRaiseInterruptNow();
			break;
	}
	cdvd.paramCount = 0;
	cdvd.paramWritePos = 0;
}

s32 cdvdCopySectorToIop()
{
	const u32 bcr = iopHw32(Bcr);
	const u32 words = bcr & 0xFFFF;
	const u32 blocks = bcr >> 16;
	if (u64(words) * blocks * 4 < u64(cdvd.blockSize) || words == 0)
	{
		if (iopHw32(Chcr) & ChcrBusy)
			CompleteDma();
		return -1;
	}

	const u32 madr = iopHw32(Madr);
	const u32 size = u32(std::clamp<s32>(cdvd.blockSize, 0, s32(CdvdTransferBufferSize)));
	if (cdvd.blockSize == 2064)
	{
		u8 block[2064] = {};
		u32 layer = 0;
		const u32 number = DvdBlockNumber(cdvd.sector, layer);
		block[0] = u8(0x20 | layer);
		block[1] = u8(number >> 16);
		block[2] = u8(number >> 8);
		block[3] = u8(number);
		std::memcpy(block + 12, cdvdTransferBuffer, 2048);
		WriteIopRam(madr, block, sizeof(block));
	}
	else
	{
		WriteIopRam(madr, cdvdTransferBuffer, size);
	}

	iopHw32(Madr) = madr + size;
	const u32 used = size / (4 * words);
	iopHw32(Bcr) = (bcr & 0xFFFF) | (((blocks > used ? blocks - used : 0) & 0xFFFF) << 16);
	return 0;
}

void cdvdReadInterrupt()
{
	cdvd.ready = 0;

	if (!cdvd.atPosition)
	{
		// The seek has ended: the first block follows one block time later.
		cdvd.reading = 1;
		cdvd.atPosition = 1;
		cdvd.sector = cdvd.seekTarget;
		cdvd.spinning = 1;
		cdvd.retries = 0;
		cdvd.status = 10;
		cdvdScheduleReadInterrupt(cdvd.readTime);
		return;
	}

	if (cdvd.readResult == 0)
	{
		// An asynchronous source may not have the block yet. It is asked a few times, giving the host's other
		// threads the processor in between; a source still busy then is asked again a quarter block later.
		s32 result = cdvdSourceGetBuffer(cdvdTransferBuffer);
		for (int polls = 1; result == -2 && polls < CdvdBusySourcePolls; ++polls)
		{
			std::this_thread::yield();
			result = cdvdSourceGetBuffer(cdvdTransferBuffer);
		}
		if (result == -2)
		{
			cdvdScheduleReadInterrupt(std::max(cdvd.readTime / 4, 1));
			return;
		}
		cdvd.readResult = result;
	}

	if (cdvd.readResult == -1)
	{
		if (++cdvd.retries > cdvd.retryLimit)
		{
			// The drive gives up on the block and stays busy; the firmware's own timeout handles the rest.
			Console.Error("CDVD READ ERROR, sector = 0x%08x", cdvd.sector);
			return;
		}
		cdvd.readResult = cdvdSourceReadTrack(cdvd.sector, cdvd.readMode);
		cdvdScheduleReadInterrupt(cdvd.readTime);
		return;
	}

	cdvd.reading = 0;
	if (cdvd.sectorsLeft > 0)
	{
		if (cdvdCopySectorToIop() == -1)
		{
			cdvdScheduleReadInterrupt(std::max(cdvd.readTime / 4, 1));
			return;
		}
		++cdvd.sector;
	}

	if (--cdvd.sectorsLeft <= 0)
	{
		cdvdRaiseInterrupt();
		CompleteDma();
		cdvd.ready = 0x4E;
		return;
	}
	cdvd.retries = 0;
	cdvd.reading = 1;
	cdvd.readResult = cdvdSourceReadTrack(cdvd.sector, cdvd.readMode);
	cdvdScheduleReadInterrupt(cdvd.readTime);
}
