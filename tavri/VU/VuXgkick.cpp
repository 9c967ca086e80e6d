/*
 * Measures a GS packet by walking its GIF tags in VU1 data memory, then hands it to GIF path 1.
 * XGKICK flushes the pipelines before it reads the address from VI[is], then kicks as any other
 * caller would. When the measured size is 0, the direct kick is skipped, but the worker hand-over
 * is still made.
 */
#include "VU/VuXgkick.h"

#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"
#include "VU/VuOpcodes.h"
#include "VU/VuPipeline.h"

#include "Utilities/Console.h"

#include <cstring>

u32 vuGsPacketSize(u32 address, const u8* dataMem)
{
	u32 size = 0;
	for (;;)
	{
		u64 tag[2];
		std::memcpy(tag, dataMem + (address & 0x3FFF), sizeof(tag));
		const u32 nloop = static_cast<u32>(tag[0] & 0x7FFF);
		const bool eop = (tag[0] >> 15) & 1;
		const u32 flg = static_cast<u32>((tag[0] >> 58) & 3);
		u32 nreg = static_cast<u32>((tag[0] >> 60) & 0xF);
		if (nreg == 0)
			nreg = 16;
		u32 quads;
		if (flg == 0)
			quads = nloop * nreg;
		else if (flg == 1)
			quads = (nloop * nreg + 1) / 2;
		else
			quads = nloop;
		const u32 bytes = 16 + quads * 16;
		size += bytes;
		address += bytes;
		// Each tag adds at least 16 bytes, so this limit also ends a walk that never meets EOP.
		if (size >= 0x4000)
		{
			Console.Warning("Gif Unit - GS packet size exceeded VU memory size!");
			return 0;
		}
		if (eop)
			return size;
	}
}

void vuXgkick(VuRegisterFile& vu)
{
	vuFlushPipelines(vu);
	vuKickPath1(vu.VI[VuField::is(vu.code)].UL[0], vu.dataMem);
}

void vuKickPath1(u32 quadAddress, const u8* dataMem)
{
	// Quadword 0x3FF starts at 0x3FF0, which leaves 16 bytes: a 48-byte packet appends those 16
	// and kicks 32 from offset 0.
	const u32 start = (quadAddress & 0x3FF) * 16;
	const u32 size = vuGsPacketSize(start, dataMem);
	const bool worker = vuThreadInUse();
	const u32 toEnd = 0x4000 - start;
	const u8* last = dataMem + start;
	u32 lastSize = size;
	if (size > toEnd)
	{
		// The GIF unit only sees the packet once its last piece has arrived.
		vuMachine.appendPath1(dataMem + start, toEnd);
		last = dataMem;
		lastSize = size - toEnd;
	}
	if (worker)
		vuMachine.kickPath1Worker(last, lastSize);
	else if (lastSize != 0)
		vuMachine.kickPath1(last, lastSize);
}
