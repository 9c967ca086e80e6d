// SIO2: splits the stream of command bytes into the sub-commands of the send3 list, selects the port
// for each, passes every byte through SIO and collects SIO's answers.

#include "IOP/Sio2.h"

#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "IOP/Sio.h"
#include "Memory/IopMemory.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstring>

Sio2State sio2;

namespace
{
constexpr u32 chcrBusy = 0x01000000;

void fifoIn(u8 value, u32 fromDma)
{
	if (sio2.bytesLeft == 0 && sio2.send3Index < 16 && sio2.send3[sio2.send3Index] != 0)
	{
		// A new sub-command: its byte count, and the port it talks to (select set, no reset).
		const u32 word = sio2.send3[sio2.send3Index];
		sio2.bytesLeft = static_cast<s32>((word >> 8) & 0x1ff);
		sioWriteCtrl(static_cast<u16>(((word & 1) << 13) | 2));
		++sio2.send3Index;
	}
	if (sio2.bytesLeft != 0)
		--sio2.bytesLeft;
	sioWriteByte(value, fromDma);
	if (sio2.received >= sio2BufferSize)
	{
		if (fromDma)
			Console.WriteLine("*Tavri*: sendSize >= %d", sio2BufferSize);
		else
			Console.Warning("*Tavri*: sendSize >= %d", sio2BufferSize);
		return;
	}
	sio2.buf[sio2.received++] = sioReadByte();
}
} // namespace

void sio2WriteCtrl(u32 value)
{
	sio2.ctrl = value;
	if (value & 1)
	{
		// Every byte has been exchanged already: the transfer is complete at once.
		iopIntcRaise(iopIrqSio2);
		sio2.ctrl &= ~1u;
		sio2.readIndex = 0;
		return;
	}
	sio2.received = 0;
	sio2.send3Index = 0;
	sio2.bytesLeft = 0;
	sioWriteCtrl(0x40);
}

void sio2FifoIn(u8 value, u32 fromDma)
{
	fifoIn(value, fromDma);
}

u8 sio2FifoOut()
{
	if (sio2.readIndex >= 0 && sio2.readIndex < sio2.received)
		return sio2.buf[sio2.readIndex++];
	Console.Error("*Tavri*: buffer overrun");
	return 0;
}

u32 sio2ReadRecv3()
{
	const u32 code = sio2.recv3Code;
	if (code == 0x8c || code == 0x8b || code == 0x83)
	{
		sio.count = code;
		sio2.recv3Code = 0;
		return code;
	}
	return sio.count << 16;
}

void sio2Dma11Start(u32 madr, u32 bcr, u32 chcr)
{
	if (chcr != 0x01000201)
		return;
	const u32 blockSize = bcr & 0xffff;
	const u32 blocks = bcr >> 16;
	// The transfer stops once the reply buffer is full, which bounds it whatever BCR says.
	for (u32 b = 0; b < blocks && sio2.received < sio2BufferSize; ++b)
	{
		sio.sio2BlockStart = 1;
		for (u32 i = 0; i < 4 * blockSize && sio2.received < sio2BufferSize; ++i)
			fifoIn(iopRead8(madr++), 1);
	}
	iopHw32(iopDmaRegAddress(11, 0)) = madr;
	iopScheduleEvent(iopEventSio2In, static_cast<s32>(blockSize * blocks) >> 2);
}

void sio2Dma12Start(u32 madr, u32 bcr, u32 chcr)
{
	if (chcr != 0x41000200)
		return;
	const u32 words = (bcr & 0xffff) * (bcr >> 16);
	sio2.readIndex = 0;
	const u64 limit = 4ull * words;
	for (u64 i = 0; i < limit && i < static_cast<u64>(sio2.received); ++i)
		iopWrite8(madr++, sio2.buf[i]);
	iopHw32(iopDmaRegAddress(12, 0)) = madr;
	iopScheduleEvent(iopEventSio2Out, static_cast<s32>(words));
}

void sio2Dma11Complete()
{
	iopHw32(iopDmaRegAddress(11, 8)) &= ~chcrBusy;
	iopDmaInterrupt2(4);
}

void sio2Dma12Complete()
{
	iopHw32(iopDmaRegAddress(12, 8)) &= ~chcrBusy;
	iopDmaInterrupt2(5);
}

void sio2LoadState(const Sio2State& state)
{
	const auto refuse = [](const wchar_t* what, s32 value)
	{
		throw Exception::BadStream().SetDiagMsg(
			wxString::Format(L"The SIO2 state in the savestate has an invalid %ls (%d).", what, value));
	};
	if (state.received < 0 || state.received > sio2BufferSize)
		refuse(L"reply count", state.received);
	if (state.readIndex < 0 || state.readIndex > sio2BufferSize)
		refuse(L"read position", state.readIndex);
	if (state.send3Index < 0 || state.send3Index > 16)
		refuse(L"sub-command position", state.send3Index);
	if (state.bytesLeft < 0 || state.bytesLeft > 0x1ff)
		refuse(L"sub-command byte count", state.bytesLeft);
	sio2 = state;
}
