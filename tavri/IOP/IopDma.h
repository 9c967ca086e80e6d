#pragma once

// IOP DMA: the channel registers live in the IOP hardware register image. Channels 0-6 sit at
// 0x1f801080 + 0x10 n, channels 7-12 at 0x1f801500 + 0x10 (n - 7), each {MADR, BCR, CHCR, TADR};
// DPCR/DICR at 0x1f8010f0/4 and DPCR2/DICR2 at 0x1f801570/4. A write of CHCR with bit 24 set starts
// the channel when its DPCR enable bit (4n + 3) is set. Channels that run their own transfer (CD-ROM
// and CDVD on 3, SIF on 9/10, SIO2 on 11/12) report completion through iopDmaInterrupt(2).

#include "PluginInterface.h"
#include "Utilities/Types.h"

// Address of a channel's register (n 0-12; reg 0 MADR, 4 BCR, 8 CHCR, 0xc TADR).
constexpr u32 iopDmaRegAddress(u32 channel, u32 reg)
{
	return (channel < 7 ? 0x1f801080 + 0x10 * channel : 0x1f801500 + 0x10 * (channel - 7)) + reg;
}

constexpr u32 iopDpcrAddress = 0x1f8010f0;
constexpr u32 iopDicrAddress = 0x1f8010f4;
constexpr u32 iopDpcr2Address = 0x1f801570;
constexpr u32 iopDicr2Address = 0x1f801574;

// Completion of channel n (0-6) / of channel 7 + m (m 0-6): with the channel's DICR/DICR2 enable bit
// (16 + n) set, sets its flag (24 + n), COP0 Cause bit 9 + n (16 + m for DICR2) and raises IREG bit 3.
// The channel's owner clears its CHCR bit 24 itself.
void iopDmaInterrupt(u32 channel);
void iopDmaInterrupt2(u32 index);

// After a 16- or 32-bit write of a channel's CHCR: with CHCR bit 24 and the channel's DPCR/DPCR2
// enable bit set, the channel's transfer starts.
void iopDmaChcrWritten(u32 channel);

// DICR/DICR2 writes: bits 0-23 take the value, ones in bits 24-31 clear completion flags. The high-half
// form (a 16-bit write of 0x1f8010f6 or 0x1f801576) applies the same rule to bits 16-31.
void iopDmaWriteDicr(bool second, u32 value);
void iopDmaWriteDicrHigh(bool second, u16 value);

// The transfers the host runs itself: sound core 0 and 1 (finished by the plug-in's completion
// callback), the ordering-table clear and DEV9 (both complete at once).
void iopDma4Start(u32 madr, u32 bcr, u32 chcr);
void iopDma7Start(u32 madr, u32 bcr, u32 chcr);
void iopDma6OtClear(u32 madr, u32 bcr, u32 chcr);
void iopDma8Dev9Transfer(u32 madr, u32 bcr, u32 chcr);

// Handed to SPU2irqCallback (second and third argument): the sound plug-in finished a core's DMA.
__jitcallable void TV_CALLBACK iopDma4Complete();
__jitcallable void TV_CALLBACK iopDma7Complete();
