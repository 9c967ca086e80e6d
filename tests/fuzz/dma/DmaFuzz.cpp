// DMA tag chains on the EE's channels as a program sets them up: register writes to the channels (VIF0, VIF1, GIF,
// both IPU channels, SIF0-2, both scratchpad channels), to the controller (CTRL with its MFIFO and stall modes,
// the MFIFO ring, STADR, SQWC) and to the IOP's SIF channels, over memories that hold the input's tags and data.
// The channels, the VIFs, the GIF unit, the IPU and the SIF all run for real (a VU program a VIF starts ends at
// once: the vu target runs programs); nothing may read or write outside
// EE memory, the scratchpad, IOP memory or VU memory, and every chain must end within the event budget.
//
// Input: byte 0 is the number of register writes n (at most 48); then n writes of five bytes each (a register
// picked from the table below by the first byte, bit 7 of which first runs the due events, then the value,
// little-endian; a QWC value without bit 31 keeps only its low 10 bits); the rest is copied to EE memory, the
// scratchpad and IOP memory, each from address 0.

#include "FuzzMachine.h"
#include "FuzzSupport.h"

#include "EE/R5900.h"
#include "Hw/EeHwPages.h"
#include "IOP/IopHw.h"
#include "IOP/R3000A.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 ChannelBases[] = {0x10008000, 0x10009000, 0x1000a000, 0x1000b000, 0x1000b400,
								0x1000c000, 0x1000c400, 0x1000c800, 0x1000d000, 0x1000d400};
constexpr u32 ChannelOffsets[] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x80};
// The controller: CTRL, STAT, PCR, SQWC, RBSR, RBOR, STADR, and the enable word.
constexpr u32 ControllerRegs[] = {0x1000e000, 0x1000e010, 0x1000e020, 0x1000e030,
								  0x1000e040, 0x1000e050, 0x1000e060, 0x1000f590};
// The IOP's channels 9 (SIF0) and 10 (SIF1): MADR, BCR, CHCR, TADR; then DPCR2.
constexpr u32 IopRegs[] = {0x1f801520, 0x1f801524, 0x1f801528, 0x1f80152c, 0x1f801530,
						   0x1f801534, 0x1f801538, 0x1f80153c, 0x1f801570};

constexpr size_t ChannelRegCount = std::size(ChannelBases) * std::size(ChannelOffsets);
constexpr size_t RegCount = ChannelRegCount + std::size(ControllerRegs) + std::size(IopRegs);

void WriteRegister(u32 pick, u32 value)
{
	pick %= RegCount;
	if (pick < ChannelRegCount)
	{
		// Most counts are small, so that an input runs in a millisecond; bit 31 keeps the whole value.
		if (ChannelOffsets[pick % std::size(ChannelOffsets)] == 0x20 && !(value & 0x80000000u))
			value &= 0x3ff;
		const u32 address =
			ChannelBases[pick / std::size(ChannelOffsets)] + ChannelOffsets[pick % std::size(ChannelOffsets)];
		eeHwPageRoutines((address >> 12) & 15).w32(address, value);
		return;
	}
	pick -= ChannelRegCount;
	if (pick < std::size(ControllerRegs))
	{
		const u32 address = ControllerRegs[pick];
		eeHwPageRoutines((address >> 12) & 15).w32(address, value);
		return;
	}
	iopHwWrite32Page1(IopRegs[pick - std::size(ControllerRegs)], value);
}

// The IOP's SIF channel completions, which its event test would run.
void RunIopEvents()
{
	for (const u32 event : {iopEventSif0, iopEventSif1})
		if ((psxRegs.interrupt >> event) & 1)
		{
			psxRegs.interrupt &= ~(1u << event);
			iopEventHandlers[event]();
		}
}

// A few dozen events: chains of many blocks are followed only so far, so that an input runs in a millisecond.
void RunEvents()
{
	for (int round = 0; round < 4; ++round)
	{
		const int run = FuzzMachine::RunDmaEvents(8);
		const u32 iopPending = psxRegs.interrupt & ((1u << iopEventSif0) | (1u << iopEventSif1));
		RunIopEvents();
		if (run == 0 && !iopPending)
			break;
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	if (size < 1)
		return 0;
	FuzzMachine::BeginDataPathInput();

	const size_t writes = std::min<size_t>(data[0] % 49, (size - 1) / 5);
	const uint8_t* image = data + 1 + writes * 5;
	const size_t imageSize = size - 1 - writes * 5;
	std::memcpy(eeMemory->Main, image, std::min<size_t>(imageSize, EeMemoryLayout::MainSize));
	std::memcpy(eeMemory->Scratch, image, std::min<size_t>(imageSize, EeMemoryLayout::ScratchSize));
	std::memcpy(iopMemory->Main, image, std::min<size_t>(imageSize, IopMemoryLayout::MainSize));

	for (size_t i = 0; i < writes; ++i)
	{
		const uint8_t* w = data + 1 + i * 5;
		if (w[0] & 0x80)
			RunEvents();
		u32 value;
		std::memcpy(&value, w + 1, 4);
		WriteRegister(w[0] & 0x7f, value);
	}
	RunEvents();
	return 0;
}
