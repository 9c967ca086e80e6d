#pragma once

// The EE DMA controller: ten channels that move 128-bit quadwords between EE memory and the devices.
// Their registers live in the hardware image (EeHwRegs.h), 16 bytes apart from each channel's CHCR; a
// channel starts only through a guest write of its CHCR (or the release of a start that waited while
// the controller was disabled or suspended) and then runs in steps driven by its EE event source.

#include "Hw/EeHwRegs.h"

#include "Utilities/Types.h"

#include <cstddef>

enum DmaChannel : u32
{
	DmaVif0 = 0,
	DmaVif1,
	DmaGif,
	DmaFromIpu,
	DmaToIpu,
	DmaSif0,
	DmaSif1,
	DmaSif2,
	DmaFromSpr,
	DmaToSpr,
	DmaChannelCount
};

// CHCR address of each channel.
inline constexpr u32 DmaChcrAddress[DmaChannelCount] = {0x10008000, 0x10009000, 0x1000a000, 0x1000b000, 0x1000b400,
														0x1000c000, 0x1000c400, 0x1000c800, 0x1000d000, 0x1000d400};

// One channel's registers as they lie in the image.
struct DmaChannelRegs
{
	u32 chcr; // DIR 0, MOD 2-3, ASP 4-5, TTE 6, TIE 7, STR 8, TAG 16-31
	u32 pad0[3];
	u32 madr;
	u32 pad1[3];
	u32 qwc; // 16 bits used
	u32 pad2[3];
	u32 tadr;
	u32 pad3[3];
	u32 asr0;
	u32 pad4[3];
	u32 asr1;
	u32 pad5[11];
	u32 sadr; // scratchpad channels
};
static_assert(offsetof(DmaChannelRegs, madr) == 0x10);
static_assert(offsetof(DmaChannelRegs, qwc) == 0x20);
static_assert(offsetof(DmaChannelRegs, tadr) == 0x30);
static_assert(offsetof(DmaChannelRegs, asr0) == 0x40);
static_assert(offsetof(DmaChannelRegs, asr1) == 0x50);
static_assert(offsetof(DmaChannelRegs, sadr) == 0x80);

inline constexpr u32 ChcrStr = 0x100;

// The register block of a channel in the image.
inline DmaChannelRegs& dmaChannelRegs(u32 channel)
{
	return *reinterpret_cast<DmaChannelRegs*>(&eeHwRegs[DmaChcrAddress[channel] & 0xffff]);
}

// 128-bit DMA tag: word 0 QWC (bits 0-15), ID (28-30), IRQ (31); word 1 ADDR (bit 31: scratchpad).
struct DmaTag
{
	u32 word[4];

	u32 Qwc() const { return word[0] & 0xffff; }
	u32 Id() const { return (word[0] >> 28) & 7; }
	bool Irq() const { return (word[0] >> 31) != 0; }
	u32 Addr() const { return word[1]; }
};
static_assert(sizeof(DmaTag) == 16);

// Channels whose start waits for the controller: bit n for channel n (VIF1 also 10, GIF also 11, the
// channels' MFIFO sources).
extern u32 dmacQueuedChannels;

// A guest write of channel n's CHCR.
void dmacWriteChannelControl(u32 channel, u32 value);
// Runs the queued starts that the controller allows now.
void dmacChannelStart();
// Runs channel n's start routine.
void dmaStartChannel(u32 channel);

// The start routine of each channel.
void gifDmaStart();
void ipu0DmaStart();
void ipu1DmaStart();
void sif0DmaStart();
void sif1DmaStart();
void sif2DmaStart();
void sprFromDmaStart();
void sprToDmaStart();

// Source-chain helpers of the scratchpad and SIF channels: the step after a tag with `id` was read
// (true when the tag ends the chain), and the TADR fix after the block of an ID-1 tag moved.
bool dmaSrcChainStep(DmaChannelRegs& channel, u32 id);
void dmaSrcChainTadrFix(DmaChannelRegs& channel);

// --------------------------------------------------------------------------------------
//  Addresses and tags
// --------------------------------------------------------------------------------------

// The host address of a DMA address (MADR, TADR, a tag's ADDR): bit 31 selects the scratchpad; main RAM;
// the dummy area (its read half, or its write half) for the rest of the first 256 MB; the scratchpad
// again at 0x10000000-0x10003FFF. Anything else is reported and gives null.
u8* dmaGetAddr(u32 addr, bool write);
// As dmaGetAddr; a failure is a bus error of the channel: DMAC_STAT bit 15 and the channel's bit set,
// CHCR.STR cleared.
u8* dmaGetAddrChecked(u32 addr, u32& chcr, u32 channel, bool write);
// Copies a tag's upper half to CHCR and its QWC to QWC; without a tag ("%s BUSERR") sets DMAC_STAT
// bit 15 and returns false.
bool dmaTagCheck(const DmaTag* tag, DmaChannelRegs& channel, const char* name);

// The quadwords of the block at addr that lie contiguously in host memory: a block wraps at the end of
// main RAM (32 MB) and of the scratchpad (16 KB), as the controller's address does, and never runs
// into the memories behind them.
u32 dmaContiguousQwc(u32 addr, u32 qwc);
// addr advanced by qwc quadwords inside its memory (main RAM and scratchpad addresses wrap).
u32 dmaWrapAddress(u32 addr, u32 qwc);

// Moves a block of qwc quadwords at addr in its contiguous parts: move(host, part) returns the
// quadwords it took, and a part taken short ends the block. False when addr does not translate
// (reported by dmaGetAddr; nothing moved).
template <typename Move>
bool dmaTransferParts(u32 addr, u32 qwc, bool write, Move&& move)
{
	while (qwc != 0)
	{
		u8* const host = dmaGetAddr(addr, write);
		if (!host)
			return false;
		const u32 part = dmaContiguousQwc(addr, qwc);
		const u32 taken = move(host, part);
		qwc -= taken;
		addr = dmaWrapAddress(addr, taken);
		if (taken < part)
			break;
	}
	return true;
}

// The MFIFO ring [DMAC_RBOR, DMAC_RBOR + DMAC_RBSR + 16) that fromSPR fills and the GIF or VIF1 drains: its
// registers (bit 31 cleared) and the host address of its first byte. The ring must lie wholly in main RAM;
// for any other ring the host address is null, after "*Tavri*: DMA error: %8.8x" with the ring base.
inline constexpr u32 DMAC_STADR = 0x1000e060;
inline constexpr u32 DMAC_SQWC = 0x1000e030;
inline constexpr u32 DMAC_RBSR = 0x1000e040;
inline constexpr u32 DMAC_RBOR = 0x1000e050;
inline u32 dmaRingMask()
{
	return eeHw32(DMAC_RBSR) & 0x7fffffff;
}
inline u32 dmaRingBase()
{
	return eeHw32(DMAC_RBOR) & 0x7fffffff;
}
u8* dmaRingHost();

// A channel's completion: STR cleared, its DMAC_STAT bit set, and the DMAC interrupt tested when the
// channel's mask bit is set.
void dmaCompleteChannel(u32 channel);

// --------------------------------------------------------------------------------------
//  IPU channel state (saved whole in "IPUdma")
// --------------------------------------------------------------------------------------
struct Ipu1DmaState
{
	u8 hasData; // the current block still has quadwords to move
	u8 mode;    // 0 normal, 1 chain, 2 finished
	u8 end;     // the chain has reached its last block
	u8 unused[10];
	u8 id; // ID of the current tag
	u8 pad[2];
	u32 savedNext; // next-tag address of an ID-2 tag
};
static_assert(offsetof(Ipu1DmaState, id) == 13);
static_assert(offsetof(Ipu1DmaState, savedNext) == 16);
static_assert(sizeof(Ipu1DmaState) == 20);

extern Ipu1DmaState ipu1DmaState;
// Bit 0 GIF stall seen, bit 1 cleared at fromIPU completion, bit 5 raise the IPU interrupt at fromIPU
// completion, bit 7 VIF stall seen.
extern u32 ipuDmaStallFlags;
// A SIF stall was seen (bit 0).
extern u8 ipuDmaSifStall;

// The IPU DMA reset: has-data and mode 0, end 1, no stall flags.
void ipuDmaReset();

// --------------------------------------------------------------------------------------
//  The IPU channels
// --------------------------------------------------------------------------------------

// fromIPU (channel 3): one step of the output FIFO into memory, and the handler of EE source 3.
void ipu0dma();
void ipu0DmaInterrupt();
// toIPU (channel 4): one step into the input FIFO, returning the quadwords moved; and the handler of EE
// source 4, which completes the channel once its last block has gone and runs ipu1dma otherwise.
u32 ipu1dma();
void ipu1DmaInterrupt();

// The "IPUdma" savestate section: its tag, then the stall flags and the toIPU state (24 bytes).
template <typename Stream>
void ipuDmaFreeze(Stream& state)
{
	state.CheckTag("IPUdma");
	state.Freeze(&ipuDmaStallFlags, sizeof(ipuDmaStallFlags));
	state.Freeze(&ipu1DmaState, sizeof(ipu1DmaState));
}
