#pragma once

// SIO2: the IOP's serial controller in front of SIO. The driver describes a transfer as a list of
// sub-commands (send3, one per device exchange), sends every command byte by DMA channel 11 or
// through the FIFO register, starts the transfer with a control write, and fetches the collected
// replies by DMA channel 12 or through the FIFO register.

#include "Utilities/Types.h"

#include <cstddef>

struct Sio2State
{
	u32 recv1; // 0x1100 a device answered, 0x1d100 none, 0x1600/0x1700 after a card write/read ended
	u32 send1[4];
	u32 send2[4];
	u32 reserved0;
	u32 send3[16]; // bit 0 port, bits 8-16 byte count; a word 0 ends the list
	u32 recv3Code; // reply code of SIO's card commands (0x83, 0x8b, 0x8c), 0 once consumed
	s32 received;  // reply bytes collected
	u32 reserved1[9];
	u32 ctrl;
	u32 intr; // stored only
	u32 reg8278;
	u32 reg827c;
	s32 readIndex; // next reply byte to hand out
	u32 reserved2;
	s32 send3Index; // next sub-command
	s32 bytesLeft;  // bytes left in the current sub-command
	u8 buf[8448];
};
static_assert(offsetof(Sio2State, send3) == 0x28);
static_assert(offsetof(Sio2State, recv3Code) == 0x68);
static_assert(offsetof(Sio2State, ctrl) == 0x94);
static_assert(offsetof(Sio2State, readIndex) == 0xa4);
static_assert(offsetof(Sio2State, send3Index) == 0xac);
static_assert(offsetof(Sio2State, buf) == 0xb4);
static_assert(sizeof(Sio2State) == 8628);

constexpr s32 sio2BufferSize = 8448;

extern Sio2State sio2;

void sio2WriteCtrl(u32 value);
void sio2FifoIn(u8 value, u32 fromDma);
u8 sio2FifoOut();
u32 sio2ReadRecv3();

// IOP DMA channels 11 (IOP RAM to SIO2) and 12 (SIO2 to IOP RAM), and their completion events.
void sio2Dma11Start(u32 madr, u32 bcr, u32 chcr);
void sio2Dma12Start(u32 madr, u32 bcr, u32 chcr);
void sio2Dma11Complete();
void sio2Dma12Complete();

// Takes a loaded savestate's record (section "sio2") after checking its counts and positions; a
// damaged one is refused with Exception::BadStream and SIO2 keeps its state.
void sio2LoadState(const Sio2State& state);
