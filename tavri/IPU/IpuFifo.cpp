// The IPU's two FIFOs and the bit window through which its commands read the input stream.

#include <cstring>

#include "Config.h"
#include "IPU/Ipu.h"

alignas(16) IpuFifos ipuFifo;
alignas(16) IpuBitWindow ipuWindow;

namespace
{
constexpr u32 EntryWords = 4;
constexpr u32 FifoWords = 32;

void copyEntry(void* to, const void* from)
{
	std::memcpy(to, from, 16);
}
} // namespace

u32 ipuInFifoWrite(u32 count, const void* source)
{
	IpuFifo& fifo = ipuFifo.in;
	const u32 room = 8 - ipuWindow.IFC;
	const u32 taken = count < room ? count : room;
	const u8* from = static_cast<const u8*>(source);
	for (u32 i = 0; i < taken; ++i, from += 16)
	{
		copyEntry(&fifo.data[fifo.writepos], from);
		fifo.writepos = (fifo.writepos + EntryWords) % FifoWords;
	}
	ipuWindow.IFC += taken;
	return taken;
}

u32 ipuInFifoRead(void* destination)
{
	// The to-IPU channel parks itself when the FIFO is full; the decoder restarts it once it has
	// drained the FIFO below three entries. The test comes before the count so that an empty FIFO
	// restarts it too.
	if (ipuWindow.IFC < 3 && ipuMachine.toIpuWaiting())
		ipuMachine.scheduleToIpu(32);

	if (ipuWindow.IFC == 0)
		return 0;

	IpuFifo& fifo = ipuFifo.in;
	copyEntry(destination, &fifo.data[fifo.readpos]);
	fifo.readpos = (fifo.readpos + EntryWords) % FifoWords;
	ipuWindow.IFC -= 1;
	return 1;
}

u32 ipuOutFifoWrite(const void* source, u32 count)
{
	IpuFifo& fifo = ipuFifo.out;
	IpuCtrl& ctrl = ipuRegs().ctrl;
	const u32 room = 8 - ctrl.OFC;
	const u32 written = count < room ? count : room;
	const u8* from = static_cast<const u8*>(source);
	for (u32 i = 0; i < written; ++i, from += 16)
	{
		copyEntry(&fifo.data[fifo.writepos], from);
		fifo.writepos = (fifo.writepos + EntryWords) % FifoWords;
	}
	ctrl.OFC += written;
	return written;
}

void ipuOutFifoRead(u32 count, void* destination)
{
	IpuFifo& fifo = ipuFifo.out;
	IpuCtrl& ctrl = ipuRegs().ctrl;
	ctrl.OFC -= count;
	u8* to = static_cast<u8*>(destination);
	for (u32 i = 0; i < count; ++i, to += 16)
	{
		copyEntry(to, &fifo.data[fifo.readpos]);
		fifo.readpos = (fifo.readpos + EntryWords) % FifoWords;
	}
}

void ipuOutFifoReadOne(void* destination)
{
	if (ipuRegs().ctrl.OFC > 0)
		ipuOutFifoRead(1, destination);
}

void ipuClearFifos()
{
	std::memset(&ipuFifo, 0, sizeof(ipuFifo));
	ipuWindow.IFC = 0;
	ipuRegs().ctrl._u32 &= ~0xFFu;
}

// --------------------------------------------------------------------------------------------
// Bit window
// --------------------------------------------------------------------------------------------

bool ipuBitsReady(u32 n)
{
	while (ipuWindow.FP < 2)
	{
		if (!ipuInFifoRead(&ipuWindow.W[16 * ipuWindow.FP]))
			break;
		ipuWindow.FP += 1;
	}
	if (ipuWindow.FP == 2)
		return true;
	return ipuWindow.FP == 1 && ipuWindow.BP + n <= 128;
}

void ipuBitsSkip(u32 n)
{
	ipuWindow.BP += n;
	if (ipuWindow.BP < 128)
		return;
	ipuWindow.BP -= 128;
	switch (ipuWindow.FP)
	{
		case 2:
			std::memcpy(&ipuWindow.W[0], &ipuWindow.W[16], 16);
			ipuWindow.FP = 1;
			break;
		case 1: ipuWindow.FP = 0; break;
		default:
			// Skipping past bits that were never loaded consumes the entry that held them.
			ipuInFifoRead(&ipuWindow.W[0]);
			break;
	}
}

u32 ipuBitsPeek(u32 n)
{
	if (n == 0)
		return 0;
	// Eight bytes from BP/8 on cover any 32 bits at any bit offset; BP < 128 keeps them inside
	// the window.
	const u8* p = &ipuWindow.W[ipuWindow.BP >> 3];
	u64 bits;
	std::memcpy(&bits, p, 8);
	bits = __builtin_bswap64(bits) << (ipuWindow.BP & 7);
	return static_cast<u32>(bits >> (64 - n));
}

u32 ipuBitsGet(u32 n)
{
	const u32 v = ipuBitsPeek(n);
	ipuBitsSkip(n);
	return v;
}

bool ipuBitsCopy64(void* destination)
{
	if (!ipuBitsReady(64))
		return false;
	u8* to = static_cast<u8*>(destination);
	for (int half = 0; half < 2; ++half)
	{
		const u32 v = ipuBitsGet(32);
		to[4 * half + 0] = static_cast<u8>(v >> 24);
		to[4 * half + 1] = static_cast<u8>(v >> 16);
		to[4 * half + 2] = static_cast<u8>(v >> 8);
		to[4 * half + 3] = static_cast<u8>(v);
	}
	return true;
}
