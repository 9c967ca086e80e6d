// The host's GIF unit over GIF packets from anywhere: path 1 (XGKICK), path 2 (DIRECT and DIRECTHL) and path 3
// (DMA and the FIFO) fed with random quadwords, while the bus state a game controls (PSE, the path-3 masks,
// IMT, the direction, CSR acknowledges and resets, GIF_CTRL resets) changes between them. The GS worker is a
// stand-in that takes every packet at once: it checks that the packet lies inside the bytes its path was given
// and reads it, then releases it. Every piece of data ends at a page without access.
//
// Input: commands one after the other until the input runs out; each starts with a byte whose low three bits
// choose it:
//   0, 1, 2, 3  XGKICK, DIRECT, DIRECTHL or path-3 DMA of up to (next byte) + 1 quadwords, as many as are left
//   4           one quadword written to the GIF FIFO
//   5           GIF_STAT from the next byte: bit 0 PSE, 1 M3R, 2 M3P, 3 IMT, 4 DIR; then the arbiter runs
//   6           a CSR write of the next 4 bytes, then an IMR write of the 2 after them
//   7           by the next byte: even a GIF_CTRL reset (bit 1 chooses soft), odd the arbiter and a flush of
//               the packet in progress to the worker

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "GuardedBytes.h"
#include "Hw/EeHwRegs.h"

namespace
{
GuardedBytes& DataPages()
{
	static GuardedBytes pages(16 * 256);
	return pages;
}

volatile uint8_t packetSum;
} // namespace

// The stand-in GS worker (the target links with --wrap for each of these, CMakeLists.txt).
extern "C"
{
	void __wrap__ZN10MtgsThread16SendSimplePacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand, u32, u32, u32) {}

	void __wrap__ZN10MtgsThread17SendPointerPacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command,
																		u32 offset, u32 size, u32 path)
	{
		if (command != GS_RINGTYPE_GSPACKET)
			return;
		if (path > GIF_PATH_3)
			std::abort();
		GifPath& p = gifUnit.paths[path];
		// A release-only packet names bytes at the top of the buffer that were skipped; a real one lies inside
		// what the path was given.
		if (offset != 0xFFFFFFFFu)
		{
			if (offset > p.curSize || size > p.curSize - offset)
				std::abort();
			uint8_t sum = 0;
			for (u32 i = 0; i < size; ++i)
				sum = static_cast<uint8_t>(sum + p.buffer[offset + i]);
			packetSum = sum;
		}
		else if (size > p.bufferSize)
			std::abort();
		p.readAmount -= static_cast<s32>(size);
	}

	void __wrap__ZN10MtgsThread11WaitForIdleEbbb(MtgsThread*, bool, bool, bool) {}

	void __wrap__ZN10MtgsThread7ResetGSEv(MtgsThread*) {}
}

u64 UpdateVSyncRate()
{
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
	gsReg32(GS_CSR) = GsCsrResetValue;
	gsReg32(GS_IMR) = GsImrResetValue;
	gifUnitReset(false);

	static const GifTransferType transfers[4] = {GIF_TRANS_XGKICK, GIF_TRANS_DIRECT, GIF_TRANS_DIRECTHL, GIF_TRANS_DMA};
	FuzzInput in(data, size);
	while (!in.Empty())
	{
		const uint8_t c = in.Byte() & 7;
		switch (c)
		{
			case 0:
			case 1:
			case 2:
			case 3:
			{
				const uint8_t* bytes;
				const size_t n = in.Quadwords(in.Byte() + 1u, bytes);
				if (n)
					gifUnit.TransferPacketData(transfers[c], DataPages().Place(bytes, 16 * n),
											   static_cast<u32>(16 * n));
				break;
			}
			case 4:
			{
				const uint8_t* bytes;
				if (in.Quadwords(1, bytes))
					gifFifoWrite(reinterpret_cast<const u128*>(DataPages().Place(bytes, 16)));
				break;
			}
			case 5:
			{
				const uint8_t bits = in.Byte();
				tGIF_STAT& stat = gifUnit.stat;
				stat.PSE = bits & 1;
				stat.M3R = (bits >> 1) & 1;
				stat.M3P = (bits >> 2) & 1;
				stat.IMT = (bits >> 3) & 1;
				stat.DIR = (bits >> 4) & 1;
				if (gifUnit.CanTransfer())
					gifUnit.Execute();
				break;
			}
			case 6:
				gsCsrWrite(static_cast<u32>(in.Bytes(4)));
				gsImrWrite(static_cast<u32>(in.Bytes(2)));
				break;
			default:
			{
				const uint8_t how = in.Byte();
				if (how & 1)
				{
					if (gifUnit.CanTransfer())
						gifUnit.Execute();
					gifUnit.FlushToMtgs();
				}
				else
					gifUnitReset(how & 2);
				break;
			}
		}
	}
	return 0;
}
