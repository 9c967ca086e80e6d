// Vantor's primitive assembly over random PRIM values and vertex streams: every drawing register (PRIM,
// PRMODE, PRMODECONT, the vertex and attribute registers, the per-context registers that flush), written
// through the A+D and PACKED handlers, with flushes and savestate round trips forced between kicks and the
// vertex buffers shrunk so that they grow often. AddressSanitizer watches the buffers; after every command
// both contexts must hold at most what their buffer can take.
//
// Input: commands one after the other until the input runs out; each starts with a byte c:
//   c < 0xE0   an A+D write: register (c & 0x1F) of the drawing table below, 8 bytes of value
//   0xE0-0xEF  a PACKED write: descriptor c & 0xF, 16 bytes (an A+D one to a register of the table)
//   0xF0-0xF3  a run of (next byte) + 1 XYZ2 kicks, x and y stepping by the next byte, z by 1
//   0xF4, 0xF5 a flush of context 1 or 2
//   0xF6, 0xF7 context 1 or 2 gets a vertex buffer of 8 vertices (empty)
//   0xF8       the plug-in's state saved and loaded again (the first time in an input only: it moves 8 MB)
//   0xF9-0xFF  GSgifSoftReset with the next byte

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "FuzzInput.h"
#include "GsFreeze.h"
#include "QuietStdout.h"
#include "VantorFuzzSupport.h"
#include "VertexKick.h"

namespace
{
// PRIM, the vertex and attribute registers, XYOFFSET, PRMODECONT, PRMODE, TEX0/TEX1/TEX2, CLAMP, FOG,
// TEST, ALPHA, FRAME, ZBUF, FBA, PABE, SCISSOR and TEXFLUSH: what decides whether and where a kick draws.
constexpr uint8_t DrawingRegisters[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0C, 0x0D, 0x18, 0x19, 0x1A,
										  0x1B, 0x06, 0x07, 0x14, 0x15, 0x16, 0x17, 0x08, 0x0A, 0x47, 0x48,
										  0x42, 0x43, 0x4C, 0x4D, 0x4E, 0x4F, 0x4A, 0x49, 0x40, 0x3F};

void Check()
{
	for (const DrawContext& ctx : contexts)
		if (ctx.vertexCount < 0 || ctx.vertexCount > ctx.vertexCapacity ||
			(ctx.vertexCapacity > 0 && !ctx.vertexBuffer))
			std::abort();
}

void SmallBuffer(DrawContext& ctx)
{
	std::free(ctx.vertexBuffer);
	ctx.vertexBuffer = static_cast<GpuVertex*>(std::aligned_alloc(256, 256));
	ctx.vertexCapacity = ctx.vertexBuffer ? 8 : 0;
	ctx.vertexCount = 0;
}

void Kicks(uint32_t n, uint32_t step)
{
	for (uint32_t i = 0; i < n; ++i)
	{
		const uint32_t d[2] = {((i * step) & 0xFFFF) | ((i * step * 3) & 0xFFFF) << 16, i};
		AdRegHandlers[0x05](d);
	}
}

void SaveAndLoad()
{
	static std::vector<uint8_t> block(FreezeBlockSize);
	freezeData data{static_cast<int32_t>(block.size()), reinterpret_cast<int8_t*>(block.data())};
	GSfreeze(FreezeMode_Save, &data);
	GSfreeze(FreezeMode_Load, &data);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	QuietStdout quiet;
	VantorFuzz::ResetPlugin();
	FuzzInput in(data, size);
	bool savedOnce = false;
	while (!in.Empty())
	{
		const uint8_t c = in.Byte();
		uint32_t words[4];
		if (c < 0xE0)
		{
			in.Words(words, 2);
			AdRegHandlers[DrawingRegisters[c & 0x1F]](words);
		}
		else if (c < 0xF0)
		{
			in.Words(words, 4);
			// PACKED A+D names its register in the data: kept to the drawing registers.
			if ((c & 0xF) == 0xE)
				words[2] = (words[2] & ~0xFFu) | DrawingRegisters[words[2] & 0x1F];
			PackedRegHandlers[c & 0xF](words);
		}
		else if (c < 0xF4)
		{
			const uint32_t n = in.Byte() + 1u;
			Kicks(n, in.Byte());
		}
		else if (c < 0xF6)
			Flush(c & 1);
		else if (c < 0xF8)
			SmallBuffer(contexts[c & 1]);
		else if (c == 0xF8)
		{
			if (!savedOnce)
				SaveAndLoad();
			savedOnce = true;
		}
		else
			GSgifSoftReset(in.Byte());
		Check();
	}
	return 0;
}
