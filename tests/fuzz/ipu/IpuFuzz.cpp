// IPU commands over random bit streams: every command (BCLR, IDEC, BDEC, VDEC, FDEC, SETIQ, SETVQ, CSC, PACK,
// SETTH) with any fields, CTRL writes between them, and the stream fed and the output drained in steps of any
// size, as the IPU's DMA channels do. Every command must stop once its input runs dry, within its bounds.
//
// Input: byte 0 is the number of register writes n (at most 16), then n writes of six bytes each: a control byte
// (bit 0: CTRL instead of CMD; bits 1-3 the input step in entries - 1; bits 4-6 the output step in entries - 1;
// bit 7: reads of BP, TOP and CMD after the write) and the value (little-endian), then one byte whose low six bits
// say how many zero entries may follow the stream; the rest is the bit stream.

#include "FuzzSupport.h"

#include "IPU/Ipu.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int MaxSteps = 1024;

struct Feed
{
	const uint8_t* stream;
	size_t size;
	size_t next = 0;
	u32 zerosLeft = 0;

	// Up to `entries` entries of the stream (the last one padded with zeros), then the zero entries a padded
	// stream carries.
	bool Push(u32 entries)
	{
		bool pushed = false;
		while (entries-- > 0 && ipuWindow.IFC < 8)
		{
			u8 entry[16] = {};
			if (next < size)
			{
				const size_t n = std::min<size_t>(16, size - next);
				std::memcpy(entry, stream + next, n);
				next += n;
			}
			else if (zerosLeft > 0)
				--zerosLeft;
			else
				break;
			if (ipuInFifoWrite(1, entry) == 0)
				break;
			pushed = true;
		}
		return pushed;
	}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	if (size < 1)
		return 0;
	static const bool links = []
	{
		ipuMachine.raiseInterrupt = [] {};
		ipuMachine.scheduleToIpu = [](s32) {};
		ipuMachine.toIpuWaiting = [] { return false; };
		return true;
	}();
	(void)links;
	ipuHardReset();
	ipuTh0 = ipuTh1 = 0;
	ipuLastCbp = 0;

	const size_t writes = std::min<size_t>(data[0] % 17, (size - 1) / 6);
	Feed feed{data + 1 + writes * 6, size - 1 - writes * 6};
	u8 out[8 * 16];
	for (size_t i = 0; i < writes; ++i)
	{
		const uint8_t* w = data + 1 + i * 6;
		u32 value;
		std::memcpy(&value, w + 1, 4);
		const u32 inStep = ((w[0] >> 1) & 7) + 1, outStep = ((w[0] >> 4) & 7) + 1;
		feed.zerosLeft = w[5] & 0x3f;
		feed.Push(inStep);
		ipuWrite32((w[0] & 1) ? 0x10 : 0x00, value);
		for (int step = 0; step < MaxSteps && (ipuRegs().ctrl.BUSY || ipuRegs().cmdBusy & IpuBusyBit); ++step)
		{
			const u32 n = std::min<u32>(ipuRegs().ctrl.OFC, outStep);
			if (n)
				ipuOutFifoRead(n, out);
			const bool fed = feed.Push(inStep);
			if (!fed && n == 0 && step > 0)
				break; // starved with nothing to hand out: the command waits for a stream that is not coming
			ipuProcessCommand();
		}
		if (w[0] & 0x80)
		{
			(void)ipuRead64(0x20);
			(void)ipuRead64(0x30);
			(void)ipuRead64(0x00);
			(void)ipuRead32(0x10);
		}
	}
	return 0;
}
