#pragma once

// Halvek's GS register state: every handler stores what it receives in plain variables, which nothing
// reads. The tables and their layout are Vantor's; so is the frame-skip switch of the drawing entries.

#include "GifPathState.h"
#include "GsRegisterTables.h"

namespace Halvek
{
// The vertex fields the vertex registers decode.
struct VertexFields
{
	u32 x, y, z, f, rgba, s, t, q, u, v;
};
extern VertexFields vertex;
// Each register's last 64-bit value, by GS register address.
extern u64 registers[256];
// Q after each GIF tag with loops, and as PACKED ST sets it.
extern u32 q;
// The path states of GSgifTransfer1/2/3 and GSgifTransfer.
extern GifPathState paths[4];

// Fills both tables; SIGNAL, FINISH and LABEL store only when the host does not handle them itself
// (thread mode 0).
void InstallHandlers(s32 threadMode);

// Every transfer runs as paths 2 and 3 do in Vantor: EOP never ends a call, nothing wraps, IMAGE data is
// consumed and dropped, and A+D reaches the handlers of all 256 addresses.
void Transfer(GifPathState& path, const u32* data, u32 count);
} // namespace Halvek
