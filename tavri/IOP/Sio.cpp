// SIO: the byte machines of the pads, the multitap and the memory cards.
//
// A packet begins with a start byte that names the device (0x01 pad, 0x21 multitap, 0x61, 0x81 card);
// every following byte goes to that device's state machine and its answer waits in buf[bufCount]
// until the next byte. The device selected is the port in ctrl bit 13, and a device answers only
// while ctrl bit 1 (select) is set. Card addresses are sector * 528 + sectorOffset.

#include "IOP/Sio.h"

#include "Config.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/McdFile.h"
#include "IOP/Sio2.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <wx/datetime.h>

#include <algorithm>
#include <chrono>
#include <cstring>

SioState sio;
s32 autoEjectCount[2];

namespace
{
// The fingerprint of the card in each port that the machine runs with: taken whenever the card is open to be read,
// and from a loaded state otherwise, so that a state saved while the cards are closed (right after a load into a
// stopped machine) carries the fingerprint it was loaded with instead of none.
u64 s_cardFingerprints[16] = {};

bool CardOpen(u32 p)
{
	return mcdActiveCard && mcdActiveCard->present && mcdActiveCard->present(p, 0);
}
} // namespace

namespace
{
u64 steadyMilliseconds()
{
	using namespace std::chrono;
	return static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

u64 (*sioClockMilliseconds)() = steadyMilliseconds;

namespace
{
constexpr u16 statRxReady = 1u << 1;
constexpr u16 statTxEmpty = 1u << 2;
constexpr u16 statIrq = 1u << 9;
constexpr u16 ctrlSelect = 1u << 1;

constexpr u32 recv1Present = 0x1100;
constexpr u32 recv1None = 0x1d100;

constexpr u32 autoEjectAccesses = 128;
constexpr u64 autoEjectTimeoutMs = 2800;
u64 lastCardAccessMs[2];

// The reply buffer holds 256 bytes; a card read or write carries n data bytes plus 5 framing bytes
// (command echo, length, checksum, 0x2b, terminator), so n may be at most 250.
constexpr u32 maxCardTransfer = sizeof(SioState::buf) - 6;

__fi u32 port()
{
	return (sio.ctrl >> 13) & 1;
}
__fi bool selected()
{
	return sio.ctrl & ctrlSelect;
}

// The SIO interrupt only sets its IREG bit; the IOP sees it at its next event test.
void raiseInterrupt()
{
	sio.stat |= statIrq;
	iopHw32(iopIregAddress) |= 1u << iopIrqSio;
}

__fi void put(u32 index, u8 value)
{
	if (index < sizeof(sio.buf))
		sio.buf[index] = value;
}
void fill()
{
	std::memset(sio.buf, 0xff, sizeof(sio.buf));
}
// A reply ending in 0x2b and the terminator at the given positions.
void reply(u32 ackAt, u32 terminatorAt)
{
	fill();
	put(ackAt, 0x2b);
	put(terminatorAt, sio.terminator);
}

bool cardPresent(u32 p, u32 slot)
{
	return mcdActiveCard && mcdActiveCard->present(p, slot);
}

wxString timeStamp()
{
	const wxDateTime now = wxDateTime::UNow();
	return wxString::Format(L"%ls.%03d", now.Format(L"%H:%M:%S").wc_str(), static_cast<int>(now.GetMillisecond()));
}

// A card that a state load or a settings change swapped under the program is reported removed for a
// while, so the program notices the change and reads the new card from scratch.
void autoEject(u32 p)
{
	s32& counter = autoEjectCount[p];
	const bool present = cardPresent(p, 0);
	if (counter == static_cast<s32>(autoEjectAccesses) && present)
		Console.WriteLine(ConsoleColor::Green, L"[%ls] Auto-ejecting memcard [port:%d, slot:%d]", timeStamp().wc_str(),
						  p, 0);
	--counter;
	const s32 accesses = static_cast<s32>(autoEjectAccesses) - counter;
	if (accesses == 2)
		lastCardAccessMs[p] = sioClockMilliseconds();
	else if (accesses > 2 && sioClockMilliseconds() - lastCardAccessMs[p] >= autoEjectTimeoutMs)
	{
		if (DevelLogEnabled)
			DevConsole.WriteLine(
				L"[%ls] Auto-eject: Timeout reached after mcd was accessed %d times [port:%d, slot:%d]",
				timeStamp().wc_str(), accesses, p, 0);
		counter = 0;
	}
	if (counter == 0 && present)
		Console.WriteLine(ConsoleColor::Green, L"[%ls] Re-inserting auto-ejected memcard [port:%d, slot:%d]",
						  timeStamp().wc_str(), p, 0);
}

void startPacket(u8 value)
{
	const u32 p = port();
	switch (value)
	{
		case 0x01: // pad
			sio.packetSize = 4;
			sio.padState = 1;
			sio2.recv1 = recv1Present;
			if (selected())
			{
				const s32 accepted =
					PADsetSlot ? PADsetSlot(static_cast<u8>(p + 1), static_cast<u8>(sio.padSlot[p] + 1)) : 0;
				if (accepted == 0 && sio.padSlot[p] != 0)
				{
					sio2.recv1 = recv1None;
					sio.padState = 3;
				}
				else
					sio.buf[0] = PADstartPoll ? PADstartPoll(static_cast<s32>(p + 1)) : 0xff;
			}
			break;
		case 0x21: // multitap
			sio.mtapState = 1;
			sio2.recv1 = recv1None;
			if (!EmuConfig.MultitapEnabled(p))
			{
				sio.padSlot[p] = 0;
				sio.mcdSlot[p] = 0;
			}
			else if (selected())
			{
				sio.packetSize = 3;
				sio.buf[0] = 0xff;
				sio.buf[1] = 0x80;
				sio.buf[2] = 0x5a;
				sio2.recv1 = recv1Present;
			}
			break;
		case 0x61: sio2.recv1 = recv1Present; break;
		case 0x81: // memory card
			sio.packetSize = 8;
			sio.buf[0] = 0xff;
			sio.buf[1] = 0xff;
			sio.buf[2] = 0x5a;
			sio.buf[3] = 0x5d;
			sio.mcdState = 1;
			sio.ps1Access = 0;
			if (sio.mcdSlot[p] != 0 || autoEjectCount[p] <= 0)
				sio2.recv1 = cardPresent(p, sio.mcdSlot[p]) ? recv1Present : recv1None;
			else
			{
				autoEject(p);
				sio2.recv1 = recv1None;
			}
			break;
		default: return; // not a device: ignored without an interrupt
	}
	sio.bufCount = 0;
	sio.count = 1;
	sio.sio2BlockStart = 0;
	sio.stat = (sio.stat | statRxReady) & ~statTxEmpty;
	raiseInterrupt();
}

void padByte(u8 value)
{
	switch (sio.padState)
	{
		case 1:
			raiseInterrupt();
			if (!(value & 0x40))
			{
				sio.padState = 0;
				return;
			}
			sio.padState = 2;
			sio.bufCount = 1;
			if (selected())
			{
				++sio.count;
				sio.buf[1] = PADpoll ? PADpoll(value) : 0xff;
			}
			// The pad's mode byte gives the reply's length in halfwords; 0 means 16.
			sio.packetSize = (sio.buf[1] & 0xf) ? 2 * (sio.buf[1] & 0xf) + 2 : 34;
			break;
		case 2:
			++sio.bufCount;
			if (selected())
			{
				++sio.count;
				put(sio.bufCount, PADpoll ? PADpoll(value) : 0xff);
			}
			if (sio.bufCount >= sio.packetSize)
				sio.padState = 0;
			else
				raiseInterrupt();
			break;
		default: // no device behind the multitap slot
			++sio.bufCount;
			if (sio.bufCount >= sio.packetSize)
				sio.padState = 0;
			else
				raiseInterrupt();
			break;
	}
}

void mtapByte(u8 value)
{
	const u32 p = port();
	switch (sio.mtapState)
	{
		case 1:
			++sio.count;
			raiseInterrupt();
			sio.bufCount = 1;
			if (value == 0x12 || value == 0x13)
			{
				sio.buf[3] = 4;
				sio.mtapState = 2;
				sio.packetSize = 5;
			}
			else if (value == 0x21 || value == 0x22)
			{
				sio.packetSize = 6;
				sio.mtapState = value;
			}
			put(sio.packetSize - 1, 0);
			put(sio.packetSize, 0);
			break;
		case 0x21:
		case 0x22:
			++sio.count;
			++sio.bufCount;
			if (selected() && EmuConfig.MultitapEnabled(p))
				(sio.mtapState == 0x21 ? sio.padSlot : sio.mcdSlot)[p] = value;
			sio.mtapState = 2;
			raiseInterrupt();
			break;
		default:
			++sio.count;
			++sio.bufCount;
			if (sio.bufCount >= sio.packetSize)
				sio.mtapState = 0;
			raiseInterrupt();
			break;
	}
}

void mcdCommandByte(u8 value)
{
	++sio.count;
	raiseInterrupt();
	if (sio.ps1Access)
	{
		++sio.bufCount;
		return;
	}
	const u8 previous = sio.mcdCommand;
	sio.bufCount = 1;
	sio.mcdCommand = value;
	sio.mcdState = 99;
	switch (value)
	{
		case 0x11:
		case 0x12: // probe
			sio.packetSize = 8;
			reply(2, 3);
			sio2.recv3Code = 0x8c;
			break;
		case 0x81: // end of a read or write
			sio.packetSize = 8;
			reply(2, 3);
			sio2.recv3Code = 0x8c;
			if (previous == 0x42)
				sio2.recv1 = 0x1600;
			else if (previous == 0x43)
				sio2.recv1 = 0x1700;
			break;
		case 0x21:
		case 0x22:
		case 0x23: // set sector
			sio.packetSize = 8;
			reply(7, 8);
			sio.sector = 0;
			sio.sectorOffset = 0;
			sio2.recv3Code = 0x8c;
			break;
		case 0x26: // card size and erase-block parameters
		{
			CardSizeInfo info = {512, 16, 16384};
			if (mcdActiveCard)
				mcdActiveCard->sizeInfo(port(), sio.mcdSlot[port()], &info);
			sio.packetSize = 12;
			fill();
			u8* b = sio.buf;
			b[2] = 0x2b;
			std::memcpy(b + 3, &info.sectorSize, 2);
			std::memcpy(b + 5, &info.eraseBlockSize, 2);
			std::memcpy(b + 7, &info.mcdSizeInSectors, 4);
			b[11] = b[3] ^ b[4] ^ b[5] ^ b[6] ^ b[7] ^ b[8] ^ b[9] ^ b[10];
			b[12] = sio.terminator;
			sio2.recv3Code = 0x83;
			break;
		}
		case 0x27: // set terminator
		case 0x28: // get terminator
		case 0xbf:
			sio.packetSize = 4;
			reply(3, 4);
			sio2.recv3Code = 0x8b;
			break;
		case 0x42: // write data
		case 0x43: // read data
		case 0x82: // erase block
			sio.packetSize = 133;
			reply(132, 133);
			break;
		case 0x52: // PS1-style read and write: only counted
		case 0x57:
			reply(sio.packetSize - 1, sio.packetSize);
			sio.ps1Access = value == 0x52 ? 1 : 2;
			sio.mcdState = 1;
			break;
		case 0x24:
		case 0x25: sio.mcdState = 1; break;
		default:
			reply(sio.packetSize - 1, sio.packetSize);
			sio.mcdState = 0;
			break;
	}
}

// The card address of the current sector and offset, when the n bytes from there lie on the card; a sector the
// card does not have fails the command as such a card would (nothing is read or written) with one log line.
// The card's files never grow or move under a guest command that names a far sector.
bool cardRange(u32 p, u32 slot, u32 n, u32& address)
{
	CardSizeInfo info = {512, 16, 16384};
	if (mcdActiveCard)
		mcdActiveCard->sizeInfo(p, slot, &info);
	const u64 cardBytes = u64(info.mcdSizeInSectors) * mcdSectorSize;
	const u64 at = u64(sio.sector) * mcdSectorSize + sio.sectorOffset;
	if (at + n <= cardBytes && at + n <= 0xffffffffull)
	{
		address = static_cast<u32>(at);
		return true;
	}
	Console.Warning("(SIO) Memory card command 0x%02x refused: sector %u offset %u (%u bytes) lies beyond the %u "
					"sectors of the card in port %u slot %u",
					sio.mcdCommand, sio.sector, sio.sectorOffset, n, info.mcdSizeInSectors, p, slot);
	return false;
}

u8 xorOf(const u8* bytes, u32 count)
{
	u8 x = 0;
	for (u32 i = 0; i < count; ++i)
		x ^= bytes[i];
	return x;
}

void mcdDataByte(u8 value)
{
	++sio.count;
	++sio.bufCount;
	const u32 at = sio.bufCount;
	const u32 p = port();
	const u32 slot = sio.mcdSlot[p];
	switch (sio.mcdCommand)
	{
		case 0x21:
		case 0x22:
		case 0x23:
			if (at >= 2 && at <= 5)
				sio.sector |= static_cast<u32>(value) << (8 * (at - 2));
			break;
		case 0x27:
			if (at == 2)
			{
				sio.terminator = value;
				sio.buf[4] = value;
			}
			break;
		case 0x28:
			if (at == 2)
			{
				sio.buf[2] = 0x2b;
				sio.buf[3] = sio.terminator;
				sio.buf[4] = 0x55;
			}
			break;
		case 0x42:
		{
			if (at == 2)
			{
				const u32 n = std::min<u32>(value, maxCardTransfer);
				sio.packetSize = n + 5;
				reply(n + 4, n + 5);
				break;
			}
			const u32 n = sio.packetSize - 5;
			if (at >= 3 && at <= n + 2)
				sio.buf[at] = value;
			else if (at == n + 3 && value == xorOf(sio.buf + 3, n))
			{
				u32 address;
				if (!cardRange(p, slot, n, address))
					break;
				if (mcdActiveCard)
					mcdActiveCard->save(p, slot, sio.buf + 3, address, n);
				sio.buf[n + 4] = value;
				sio.sectorOffset += n;
			}
			break;
		}
		case 0x43:
			if (at == 2)
			{
				const u32 n = std::min<u32>(value, maxCardTransfer);
				sio.packetSize = n + 5;
				sio.buf[3] = 0x2b;
				u32 address;
				if (!cardRange(p, slot, n, address))
					std::memset(sio.buf + 4, 0xff, n); // the erased pattern, as from a sector without data
				else if (mcdActiveCard)
					mcdActiveCard->read(p, slot, sio.buf + 4, address, n);
				else
					std::memset(sio.buf + 4, 0, n);
				sio.sectorOffset += n;
				sio.buf[n + 4] = xorOf(sio.buf + 4, n);
				sio.buf[n + 5] = sio.terminator;
			}
			break;
		case 0x82:
			if (at == 2)
			{
				// The whole erase block must lie on the card.
				const u32 sector = sio.sector, offset = sio.sectorOffset;
				sio.sector &= ~15u;
				sio.sectorOffset = 0;
				u32 address;
				if (cardRange(p, slot, mcdEraseBlockSize, address) && mcdActiveCard)
					mcdActiveCard->eraseBlock(p, slot, address);
				sio.sector = sector;
				sio.sectorOffset = offset;
				sio.buf[2] = 0x2b;
				sio.buf[3] = sio.terminator;
			}
			break;
		default: break;
	}
	if (sio.bufCount >= sio.packetSize)
		sio.mcdState = 0;
}
} // namespace

void sioWriteByte(u8 value, u32 fromSio2Dma)
{
	if (sio.padState)
		padByte(value);
	else if (sio.mcdState == 1)
		mcdCommandByte(value);
	else if (sio.mcdState)
		mcdDataByte(value);
	else if (sio.mtapState)
		mtapByte(value);
	else if (fromSio2Dma == 0 || sio.sio2BlockStart == 1)
		startPacket(value);
}

u8 sioReadByte()
{
	// Past the end of the reply buffer there is no answer.
	if (!(sio.stat & statRxReady) || sio.bufCount >= sizeof(sio.buf))
		return 0xff;
	const u8 value = sio.buf[sio.bufCount];
	if (sio.bufCount == sio.packetSize)
	{
		sio.stat = (sio.stat & ~statRxReady) | statTxEmpty;
		if (sio.padState == 2)
			sio.padState = 0;
	}
	return value;
}

void sioWriteCtrl(u16 value)
{
	sio.ctrl = value & ~0x10;
	if (value & 0x10)
		sio.stat &= ~statIrq;
	if ((sio.ctrl & 0x40) || sio.ctrl == 0)
	{
		sio.mtapState = 0;
		sio.padState = 0;
		sio.mcdState = 0;
		sio.bufCount = 0;
		sio.stat = 5;
	}
}

void sioReset()
{
	std::memset(&sio, 0, sizeof(sio));
	sio.stat = 5;
	sio.terminator = 0x55;
	autoEjectCount[0] = 0;
	autoEjectCount[1] = 0;
	std::memset(s_cardFingerprints, 0, sizeof(s_cardFingerprints));
}

void sioSaveCardChecksums(u64 (&checksums)[16])
{
	for (u32 p = 0; p < 2; ++p)
		if (CardOpen(p))
			s_cardFingerprints[8 * p] = mcdActiveCard->checksum(p, 0);
	std::memcpy(checksums, s_cardFingerprints, sizeof(checksums));
}

void sioLoadState(const SioState& state, const u64 (&checksums)[16])
{
	// Every count and state indexes or drives the 256-byte reply buffer or the card slots.
	const auto refuse = [](const wchar_t* what, u32 value)
	{
		throw Exception::BadStream().SetDiagMsg(
			wxString::Format(L"The SIO state in the savestate has an invalid %ls (%u).", what, value));
	};
	if (state.packetSize >= sizeof(state.buf))
		refuse(L"packet size", state.packetSize);
	if (state.bufCount >= sizeof(state.buf))
		refuse(L"buffer count", state.bufCount);
	if (state.padState > 3)
		refuse(L"pad state", state.padState);
	if (state.mcdState != 0 && state.mcdState != 1 && state.mcdState != 99)
		refuse(L"card state", state.mcdState);
	if (state.mtapState > 2 && state.mtapState != 0x21 && state.mtapState != 0x22)
		refuse(L"multitap state", state.mtapState);
	for (u32 p = 0; p < 2; ++p)
		if (state.padSlot[p] > 3 || state.mcdSlot[p] > 3)
			refuse(L"multitap slot", std::max(state.padSlot[p], state.mcdSlot[p]));

	sio = state;
	// A card that is not the one the state was saved with is ejected for a while, so the program
	// notices the change.
	// A card that cannot be read now (closed while the machine stands still) is taken to be the same one.
	if (EmuConfig.McdEnableEjection)
		for (u32 p = 0; p < 2; ++p)
			if (CardOpen(p) && mcdActiveCard->checksum(p, 0) != checksums[8 * p])
				autoEjectCount[p] = static_cast<s32>(autoEjectAccesses);
	std::memcpy(s_cardFingerprints, checksums, sizeof(s_cardFingerprints));
}
