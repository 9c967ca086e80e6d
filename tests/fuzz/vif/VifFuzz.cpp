// Words into the VIF0 and VIF1 command streams: every VIFcode (unpacks of every format into VU memory, MPG into
// micro memory, DIRECT and DIRECTHL into the GIF, the register and mask commands) with any counts and addresses,
// handed over in pieces of any size as DMA blocks, or put in EE memory and moved by the channel in normal or
// chain mode. Nothing may touch memory outside VU memory, EE memory and the VIFs' own records.
//
// Input: byte 0 picks the VIF (bit 0) and the way in (bits 1-2: 0 or 1 pieces, 2 normal DMA, 3 chain DMA); byte 1
// is the piece size in words (0: all at once); the rest are the words (little-endian), for chain DMA starting with
// the first tag at address 0.

#include "FuzzMachine.h"
#include "FuzzSupport.h"

#include "Hw/DataPathRegs.h"
#include "Hw/Dma.h"
#include "Memory/EeMemory.h"
#include "VIF/Vif.h"
#include "VU/VuRegisters.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 MaxWords = 0x10000;

// A VIF that stopped (an i-bit, MARK, a stall) is let go as the program does it: a stall cancel through FBRST.
void Resume(int idx)
{
	gifVifWriteRegister((idx ? Vif1RegsAddr : Vif0RegsAddr) + 0x10, 8);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	if (size < 2)
		return 0;
	FuzzMachine::BeginDataPathInput();

	const int idx = data[0] & 1;
	const u32 way = (data[0] >> 1) & 3;
	const u32 piece = data[1];
	const size_t count = std::min<size_t>((size - 2) / 4, MaxWords);
	// A quadword of zeros behind the words, as behind every block the machine hands over (EE memory goes on, the
	// partial-unpack buffer has the room): V3's fourth element is read from there.
	std::vector<u32> words(count + 4);
	if (count)
		std::memcpy(words.data(), data + 2, count * 4);

	DmaChannelRegs& channel = dmaChannelRegs(idx ? DmaVif1 : DmaVif0);
	if (way < 2)
	{
		// As DMA blocks of a channel that has more to come.
		size_t at = 0;
		for (int round = 0; at < count && round < 4096; ++round)
		{
			const size_t n = piece ? std::min<size_t>(piece, count - at) : count - at;
			channel.qwc = 0xFFFF;
			vifTransfer(idx, words.data() + at, static_cast<u32>(n), false);
			Resume(idx);
			vifStates[idx].stalled = false;
			at += n;
		}
		return 0;
	}
	// From EE memory through the channel.
	if (count)
		std::memcpy(eeMemory->Main, words.data(), count * 4);
	const bool chain = way == 3;
	channel.chcr = (chain ? 1u << 2 : 0) | 1u /* towards the VIF */ | ChcrStr;
	channel.madr = 0;
	channel.qwc = chain ? 0 : static_cast<u32>((count + 3) / 4);
	channel.tadr = 0;
	if (idx)
		vif1DmaStart();
	else
		vif0DmaStart();
	// A few dozen blocks of a chain, so that an input runs in a millisecond.
	for (int round = 0; round < 8 && (channel.chcr & ChcrStr); ++round)
	{
		FuzzMachine::RunDmaEvents(8);
		Resume(idx);
	}
	return 0;
}
