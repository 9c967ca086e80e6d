// The PS1 CD-ROM controller.
//
// A command runs in up to two phases: its first phase comes 2048 IOP cycles after the command byte
// (IOP event 17) and answers with an acknowledge; a second phase, when the command has one, is armed
// only when the program acknowledges the first. Reading delivers a sector every cdromReadTime cycles
// (IOP event 18) until a command stops it or an end-of-file sector arrives with auto pause on.

#include "IOP/Cdrom.h"

#include "CDVD/Cdvd.h"
#include "CDVD/CdvdSource.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"

#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <thread>

CdromState cdr;
u32 cdromReadTime = 41962;

namespace
{
constexpr u32 singleSpeedReadTime = 41962;
constexpr s32 phaseDelay = 2048;
constexpr s32 pauseDelay = 0x40000;
constexpr u8 noPhase = 0xff;
constexpr u8 phaseReadStarted = 0xfa;
constexpr s32 readMode2340 = 1; // the disc-source read mode that delivers 2340-byte sectors
// A disc source that is still busy is asked this often before the sector is tried again later.
constexpr u32 busyPolls = 64;

// The PS1 controller and the CDVD drive are one drive: sectors land in the drive's block buffer, of which the
// controller sees the first 2352 bytes. The record's own `transfer` is that buffer's image in savestates.
u8* const sectorBuffer = cdvdTransferBuffer;
constexpr u32 sectorSize = sizeof(CdromState::transfer);
static_assert(sectorSize <= CdvdTransferBufferSize);

constexpr u8 stNone = 0, stDataReady = 1, stComplete = 2, stAcknowledge = 3, stError = 5;

__fi u8 btoi(u8 bcd)
{
	return static_cast<u8>((bcd >> 4) * 10 + (bcd & 0xf));
}
__fi u8 itob(int value)
{
	return static_cast<u8>((value / 10) * 16 + value % 10);
}

void scheduleCommand(s32 delay)
{
	iopScheduleEvent(iopEventCdrom, delay);
}
void scheduleRead()
{
	iopScheduleEvent(iopEventCdromRead, static_cast<s32>((cdr.mode & 0x80) ? cdromReadTime / 2 : cdromReadTime));
}

// The controller's interrupt only sets its IREG bit; the IOP's event test takes it.
void raiseInterrupt()
{
	iopHw32(iopIregAddress) |= 1u << iopIrqCdrom;
}

void respond(u8 count, u8 stat)
{
	cdr.resultCount = count;
	cdr.resultPos = 0;
	cdr.resultReady = 1;
	cdr.stat = stat;
}
// A one-byte response with the drive status: an acknowledge or a completion.
void acknowledge()
{
	cdr.result[0] = cdr.driveStatus;
	respond(1, stAcknowledge);
}
void complete()
{
	cdr.result[0] = cdr.driveStatus;
	respond(1, stComplete);
}

void stopReading()
{
	if (cdr.reading)
	{
		psxRegs.interrupt &= ~(1u << iopEventCdromRead);
		cdr.reading = 0;
	}
}
void stopPlaying()
{
	if (cdr.playing)
	{
		cdr.driveStatus &= ~0x80;
		cdr.playing = 0;
	}
}

void readNextSector()
{
	for (int i = 0; i < 3; ++i)
		cdr.previousMsf[i] = itob(cdr.setSector[i]);
	const u32 lsn = cdr.setSector[0] * 4500u + cdr.setSector[1] * 75u + cdr.setSector[2] - 150u;
	cdr.readResult = cdvdSourceReadTrack(lsn, readMode2340);
}

void advanceSector()
{
	if (++cdr.setSector[2] == 75)
	{
		cdr.setSector[2] = 0;
		if (++cdr.setSector[1] == 60)
		{
			cdr.setSector[1] = 0;
			++cdr.setSector[0];
		}
	}
}

void writeCommand(u8 command)
{
	s32 delay = phaseDelay;
	u8 phase = command;
	switch (command)
	{
		case 0x02: // set location
			stopReading();
			for (int i = 0; i < 3; ++i)
				cdr.setSector[i] = btoi(cdr.param[i]);
			cdr.setSector[3] = 0;
			if (cdr.setSector[0] == 0 && cdr.setSector[1] == 0 && cdr.setSector[2] == 0)
				std::memcpy(cdr.setSector, cdr.seekSector, 4);
			break;
		case 0x03: cdr.playing = 1; break;
		case 0x04:
			if (cdr.currentTrack < 170)
				++cdr.currentTrack;
			break;
		case 0x05:
			if (cdr.currentTrack > 1)
				--cdr.currentTrack;
			break;
		case 0x06: // ReadN
		case 0x1b: // ReadS
			stopReading();
			cdr.reading = command == 0x06 ? 1 : 2;
			cdr.firstSector = 1;
			cdr.dataLoaded = 0xff;
			phase = phaseReadStarted;
			break;
		case 0x07:
		case 0x08:
		case 0x0a:
		case 0x1c:
			stopPlaying();
			stopReading();
			break;
		case 0x09: // pause
			stopPlaying();
			stopReading();
			delay = pauseDelay;
			break;
		case 0x0b: cdr.demuted = 0; break;
		case 0x0c: cdr.demuted = 1; break;
		case 0x0d:
			cdr.filterFile = cdr.param[0];
			cdr.filterChannel = cdr.param[1];
			break;
		case 0x0e: cdr.mode = cdr.param[0]; break;
		case 0x15:
		case 0x16: std::memcpy(cdr.seekSector, cdr.setSector, 4); break;
		case 0x00:
		case 0x01:
		case 0x0f:
		case 0x10:
		case 0x11:
		case 0x13:
		case 0x14:
		case 0x19:
		case 0x1a:
		case 0x1e: break;
		default: return; // 0x12, 0x17, 0x18, 0x1d and above 0x1e: no command, no interrupt
	}
	cdr.nextPhase = phase;
	cdr.ctrl |= 0x80;
	cdr.stat = stNone;
	scheduleCommand(delay);
}

// The sector of the last request into the sector buffer; -2 only when the source stayed busy.
s32 fetchSector()
{
	s32 result = -2;
	for (u32 i = 0; i < busyPolls && result == -2; ++i)
	{
		result = cdvdSourceGetBuffer(sectorBuffer);
		if (result == -2)
			std::this_thread::yield();
	}
	return result;
}

u8 storeRead(u32 address, u8 value)
{
	iopHw8(address) = value;
	return value;
}
} // namespace

u8 cdromRead0()
{
	cdr.ctrl = static_cast<u8>((cdr.ctrl & ~0x60) | (cdr.resultReady ? 0x20 : 0) | (cdr.dataRequest ? 0x40 : 0) | 0x18);
	return storeRead(0x1f801800, cdr.ctrl);
}

u8 cdromRead1()
{
	u8 value = 0;
	if (cdr.resultReady && (cdr.ctrl & 1) && cdr.resultPos < sizeof(cdr.result))
	{
		value = cdr.result[cdr.resultPos++];
		if (cdr.resultPos >= cdr.resultCount)
			cdr.resultReady = 0;
	}
	return storeRead(0x1f801801, value);
}

u8 cdromRead2()
{
	u8 value = 0;
	// Reads past the end of the sector buffer find nothing.
	if (cdr.dataLoaded && cdr.transferPos < sectorSize)
		value = sectorBuffer[cdr.transferPos++];
	return storeRead(0x1f801802, value);
}

u8 cdromRead3()
{
	u8 value = 0;
	if (cdr.stat != stNone)
		value = (cdr.ctrl & 1) ? static_cast<u8>(cdr.stat | 0xe0) : 0xff;
	return storeRead(0x1f801803, value);
}

void cdromWrite0(u8 value)
{
	cdr.ctrl = static_cast<u8>((cdr.ctrl & 0xfc) | value);
	if (value == 0)
	{
		cdr.paramPos = 0;
		cdr.paramCount = 0;
		cdr.resultReady = 0;
	}
}

void cdromWrite1(u8 value)
{
	cdr.command = value;
	cdr.dataRequest = 0;
	if (!(cdr.ctrl & 1))
		writeCommand(value);
}

void cdromWrite2(u8 value)
{
	if (cdr.ctrl & 1)
	{
		if (value == 7)
		{
			cdr.paramCount = 0;
			cdr.paramPos = 0;
			cdr.resultReady = 0;
			cdr.ctrl = 0;
		}
		else
			cdr.interruptEnable = value;
		return;
	}
	if (cdr.paramPos < sizeof(cdr.param))
	{
		cdr.param[cdr.paramPos++] = value;
		cdr.paramCount = cdr.paramPos;
	}
}

void cdromWrite3(u8 value)
{
	if (value == 7 && (cdr.ctrl & 1))
	{
		// The program acknowledges the interrupt: a command's second phase may now follow.
		cdr.stat = stNone;
		if (cdr.nextPhase == noPhase)
			cdr.nextPhase = 0;
		else if (cdr.nextPhase != 0)
			scheduleCommand(static_cast<s32>(cdr.nextPhaseDelay));
		return;
	}
	if (value == 0x80 && !(cdr.ctrl & 1) && cdr.dataLoaded == 0)
	{
		cdr.dataLoaded = 1;
		// Sector sizes 0 and 1 deliver the data only, behind the 12 bytes of header and sub-header.
		const u32 sizeSelect = (cdr.mode >> 4) & 3;
		cdr.transferPos = sizeSelect <= 1 ? 12 : 0;
	}
}

void cdromInterrupt()
{
	if (cdr.stat != stNone)
	{
		// The previous interrupt is not acknowledged yet: try again later.
		scheduleCommand(phaseDelay);
		return;
	}
	cdr.ctrl &= ~0x80;
	const u8 phase = cdr.nextPhase;
	cdr.nextPhase = noPhase;
	const auto secondPhase = [](u8 next)
	{
		cdr.nextPhase = next;
		cdr.nextPhaseDelay = phaseDelay;
	};

	switch (phase)
	{
		case 0x00:
		case 0x02:
		case 0x0b:
		case 0x0c:
		case 0x0d:
		case 0x0e:
			cdr.driveStatus |= 2;
			acknowledge();
			break;
		case 0x01: acknowledge(); break;
		case 0x03:
			acknowledge();
			cdr.driveStatus |= 0x82;
			break;
		case 0x04:
		case 0x05:
		case 0x07:
			cdr.driveStatus |= 2;
			complete();
			break;
		case 0x08:
			cdr.driveStatus &= ~2;
			complete();
			break;
		case 0x09:
			acknowledge();
			secondPhase(0x29);
			break;
		case 0x29:
			cdr.driveStatus = static_cast<u8>((cdr.driveStatus & ~0x20) | 2);
			complete();
			break;
		case 0x0a:
			cdr.result[0] = 2;
			cdr.driveStatus = 2;
			respond(1, stAcknowledge);
			secondPhase(0x2a);
			break;
		case 0x2a:
			complete();
			cdr.initialised = 1;
			break;
		case 0x0f:
			cdr.driveStatus |= 2;
			cdr.result[0] = cdr.driveStatus;
			cdr.result[1] = static_cast<u8>(cdr.mode);
			cdr.result[2] = static_cast<u8>(cdr.filterFile);
			cdr.result[3] = static_cast<u8>(cdr.filterChannel);
			cdr.result[4] = 0;
			cdr.result[5] = 0;
			respond(6, stAcknowledge);
			break;
		case 0x10: // the header and sub-header of the last sector
			std::memcpy(cdr.result, sectorBuffer, 8);
			respond(8, stAcknowledge);
			break;
		case 0x11:
		{
			const u8 m = cdr.previousMsf[0], s = cdr.previousMsf[1], f = cdr.previousMsf[2];
			const u8 values[8] = {1, 1, m, itob(std::max(0, btoi(s) - 2)), f, m, s, f};
			std::memcpy(cdr.result, values, 8);
			respond(8, stAcknowledge);
			break;
		}
		case 0x13:
		{
			cdr.driveStatus |= 2;
			cdr.result[0] = cdr.driveStatus;
			CdvdTrackNumbers numbers{};
			if (cdvdCurrentSourceApi().getTN(&numbers) == -1)
			{
				cdr.result[0] |= 1;
				respond(3, stError);
				break;
			}
			cdr.trackNumbers[0] = numbers.first;
			cdr.trackNumbers[1] = numbers.last;
			cdr.result[1] = itob(numbers.first);
			cdr.result[2] = itob(numbers.last);
			respond(3, stAcknowledge);
			break;
		}
		case 0x14:
		{
			cdr.driveStatus |= 2;
			cdr.result[0] = cdr.driveStatus;
			cdr.track = btoi(cdr.param[0]);
			CdvdTrackDescriptor descriptor{};
			if (cdvdCurrentSourceApi().getTD(cdr.track, &descriptor) == -1)
			{
				cdr.result[0] |= 1;
				respond(4, stError);
				break;
			}
			const u32 n = descriptor.lsn + 150;
			const int minute = static_cast<int>(n / 4500), second = static_cast<int>((n % 4500) / 75),
					  frame = static_cast<int>(n % 75);
			cdr.trackMsf[0] = itob(minute);
			cdr.trackMsf[1] = itob(second);
			cdr.trackMsf[2] = itob(frame);
			cdr.result[1] = itob(frame);
			cdr.result[2] = itob(second);
			cdr.result[3] = itob(minute);
			respond(4, stAcknowledge);
			break;
		}
		case 0x15:
		case 0x16:
		case 0x1a:
		case 0x1e:
			cdr.driveStatus |= 2;
			acknowledge();
			secondPhase(static_cast<u8>(phase + 0x20));
			break;
		case 0x35:
		case 0x36:
		case 0x3e:
			cdr.driveStatus |= 2;
			complete();
			break;
		case 0x3a:
		{
			// The identification of a licensed data disc.
			const u8 id[8] = {cdr.driveStatus, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
			std::memcpy(cdr.result, id, 8);
			respond(8, stComplete);
			break;
		}
		case 0x19: // test
			cdr.stat = stAcknowledge;
			if (cdr.param[0] == 0x20)
			{
				const u8 version[4] = {0x98, 0x06, 0x10, 0xc3};
				std::memcpy(cdr.result, version, 4);
				respond(4, stAcknowledge);
			}
			else if (cdr.param[0] == 0x23 || cdr.param[0] == 0x24)
			{
				std::memcpy(cdr.result, "CXD2940Q", 8);
				respond(8, stAcknowledge);
			}
			break;
		case 0x1c:
			cdr.result[0] = 2;
			cdr.driveStatus = 2;
			respond(1, stAcknowledge);
			break;
		case phaseReadStarted:
			if (cdr.reading == 0)
				break;
			cdr.driveStatus |= 2;
			acknowledge();
			readNextSector();
			scheduleRead();
			break;
		default: cdr.stat = stComplete; break;
	}
	if (cdr.interruptEnable != 0x18)
		raiseInterrupt();
}

void cdromReadInterrupt()
{
	if (cdr.reading == 0)
		return;
	if (cdr.stat != stNone)
	{
		iopScheduleEvent(iopEventCdromRead, phaseDelay);
		return;
	}
	if (cdr.readResult == 0)
	{
		const s32 fetched = fetchSector();
		if (fetched == -2)
		{
			// The source is still busy after all those polls: come back for the sector later rather
			// than spin on the core thread.
			iopScheduleEvent(iopEventCdromRead, phaseDelay);
			return;
		}
		cdr.readResult = fetched;
	}

	cdr.driveStatus |= 0x22;
	cdr.result[0] = cdr.driveStatus;
	cdr.dataRequest = 1;
	respond(1, cdr.stat);

	if (cdr.readResult == -1)
	{
		std::memset(sectorBuffer, 0, sectorSize);
		cdr.result[0] |= 1;
		cdr.stat = stError;
		readNextSector();
		scheduleRead();
		return;
	}
	advanceSector();
	cdr.stat = stDataReady;
	cdr.dataLoaded = 0;
	if ((sectorBuffer[6] & 0x80) && (cdr.mode & 2))
	{
		// An end-of-file sector with auto pause: the acknowledge will start a pause.
		raiseInterrupt();
		cdr.nextPhase = 0x09;
		cdr.nextPhaseDelay = phaseDelay;
		return;
	}
	readNextSector();
	scheduleRead();
	raiseInterrupt();
}

void cdromDma(u32 madr, u32 bcr, u32 chcr)
{
	switch (chcr)
	{
		case 0x11000000:
		case 0x11400100:
		{
			if (cdr.dataLoaded == 0)
				return; // no sector yet: the channel stays busy
			// Only what the sector buffer holds is copied, and IOP RAM wraps at 2 MB.
			const u32 wanted = (bcr & 0xffff) * 4;
			const u32 available = cdr.transferPos < sectorSize ? sectorSize - cdr.transferPos : 0;
			const u32 size = std::min(wanted, available);
			u8* ram = iopMemory->Main;
			for (u32 i = 0; i < size; ++i)
				ram[(madr + i) & (IopMemoryLayout::MainSize - 1)] = sectorBuffer[cdr.transferPos + i];
			if (iopActiveProvider && size)
				iopActiveProvider->invalidateRange(madr & (IopMemoryLayout::MainSize - 1), (size + 3) / 4);
			cdr.transferPos += size;
			break;
		}
		case 0x41000200: return; // the CDVD drive's mode of this channel
		default: break;
	}
	iopHw32(iopDmaRegAddress(3, 8)) &= ~0x01000000u;
	iopDmaInterrupt(3);
}

void cdromReset()
{
	std::memset(&cdr, 0, sizeof(cdr));
	std::memset(sectorBuffer, 0, sectorSize);
	cdr.currentTrack = 1;
	cdr.filterFile = 1;
	cdr.filterChannel = 1;
	cdromReadTime = singleSpeedReadTime;
}

void cdromLoadState(const CdromState& state)
{
	const auto refuse = [](const wchar_t* what, u32 value)
	{
		throw Exception::BadStream().SetDiagMsg(
			wxString::Format(L"The CD-ROM state in the savestate has an invalid %ls (%u).", what, value));
	};
	if (state.transferPos > sizeof(state.transfer))
		refuse(L"transfer position", state.transferPos);
	if (state.paramPos > sizeof(state.param) || state.paramCount > sizeof(state.param))
		refuse(L"parameter count", std::max(state.paramPos, state.paramCount));
	if (state.resultPos > sizeof(state.result) || state.resultCount > sizeof(state.result))
		refuse(L"response count", std::max(state.resultPos, state.resultCount));
	if (state.reading > 2)
		refuse(L"read mode", state.reading);
	cdr = state;
	std::memcpy(sectorBuffer, state.transfer, sectorSize);
}

CdromState cdromSaveState()
{
	CdromState state = cdr;
	std::memcpy(state.transfer, sectorBuffer, sectorSize);
	return state;
}
