#pragma once

// SIO: the serial port through which the IOP talks to the two controller ports (pads through the pad
// plug-in, the multitap adapters and the memory cards). SIO2 feeds it byte by byte; every written
// byte drives the state machine of the device being talked to, and the device's answer waits in buf.

#include "Utilities/Types.h"

#include <cstddef>

struct SioState
{
	u16 stat; // bit 0 transmit ready, bit 1 receive ready, bit 2 transmit empty, bit 9 interrupt request
	u16 mode; // stored only
	u16 ctrl; // bit 1 select, bit 4 acknowledge, bit 6 reset, bit 13 port
	u16 baud; // stored only
	u8 buf[256];
	u32 packetSize; // index of the last byte of the current packet
	u32 bufCount;   // index of the byte exchanged last
	u32 mcdState;   // 0 idle, 1 command byte expected, 99 command in progress
	u32 ps1Access;  // 1 or 2 while a PS1-style card read or write is counted
	u32 reserved0;
	u32 padState;  // 0 idle, 1 command byte expected, 2 polling, 3 no device
	u32 mtapState; // 0 idle, 1 command byte expected, 2 in progress, 0x21/0x22 slot byte expected
	u32 count;     // bytes exchanged with a device since the last start byte
	u8 terminator; // card terminator byte
	u8 reserved1;
	u8 mcdCommand;
	u8 reserved2[5];
	u32 sector;
	u32 sectorOffset;
	u32 sio2BlockStart; // 1 while SIO2's DMA starts a new block
	u8 padSlot[2];      // multitap slot of the pad, per port
	u8 mcdSlot[2];      // multitap slot of the memory card, per port
};
static_assert(offsetof(SioState, buf) == 0x008);
static_assert(offsetof(SioState, packetSize) == 0x108);
static_assert(offsetof(SioState, mcdState) == 0x110);
static_assert(offsetof(SioState, padState) == 0x11c);
static_assert(offsetof(SioState, count) == 0x124);
static_assert(offsetof(SioState, terminator) == 0x128);
static_assert(offsetof(SioState, mcdCommand) == 0x12a);
static_assert(offsetof(SioState, sector) == 0x130);
static_assert(offsetof(SioState, sio2BlockStart) == 0x138);
static_assert(offsetof(SioState, padSlot) == 0x13c);
static_assert(offsetof(SioState, mcdSlot) == 0x13e);
static_assert(sizeof(SioState) == 320);

extern SioState sio;

// Per port, not saved: while above 0, the port's memory card is reported removed (see sioStartPacket).
extern s32 autoEjectCount[2];

// One byte from the host side. fromSio2Dma is 1 when SIO2's DMA sends the byte.
void sioWriteByte(u8 value, u32 fromSio2Dma);
// The device's answer to the byte exchanged last (0xff when none is waiting).
u8 sioReadByte();
// SIO2's control write at the start of every sub-command.
void sioWriteCtrl(u16 value);

// The whole record cleared, stat 5, terminator 0x55, both auto-eject counters 0.
void sioReset();

// Savestate section "sio": the record, then two groups (port 0, port 1) of eight 64-bit card checksums,
// of which only slot 0's is used.
void sioSaveCardChecksums(u64 (&checksums)[16]);
// Takes a loaded record after checking every count and state in it; a damaged one is refused with
// Exception::BadStream and SIO keeps its state. With McdEnableEjection, a port whose card differs from
// the saved checksum has its card ejected for a while.
void sioLoadState(const SioState& state, const u64 (&checksums)[16]);

// The clock of the automatic ejection, in milliseconds (replaceable for tests).
extern u64 (*sioClockMilliseconds)();
