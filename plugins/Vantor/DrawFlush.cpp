// Stands in for the draw flush until it is built: the gathered vertices are counted and dropped.

#include "GsState.h"
#include "VantorDevice.h"

u32 drawStatistics = 0;
u32 AaShiftX = 0, AaShiftY = 0;

void Flush(u32 index)
{
	DrawContext& ctx = contexts[index & 1];
	if (ctx.vertexCount == 0)
		return;
	drawStatistics += static_cast<u32>(ctx.vertexCount) + 0x100000;
	ctx.vertexCount = 0;
}
