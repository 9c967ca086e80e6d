/*
 * Loads the CLUT buffer for a context's TEX0 and tells beforehand whether a load would alter it.
 * Both functions compare with the same two remembered bases, which LoadClutIfNeeded updates, so a
 * check has to come before the load it asks about.
 */
#include "ClutLoad.h"

#include "GsClut.h"
#include "GsLocalMemory.h"
#include "GsState.h"
#include "VantorDevice.h"
#include "VertexKick.h"

namespace
{
void texClutWrite(const GsTex0Record& tex0)
{
	WriteClut({tex0.cbp, tex0.psm, tex0.cpsm, tex0.csm, tex0.csa, gs.texclut[0], gs.texclut[1], gs.texclut[2]});
}

inline bool IsFullClut(u32 texturePsm)
{
	return (texturePsm & 3) == 3;
}
} // namespace

void LoadClutIfNeeded(u32 contextIndex)
{
	texFlushRequest = false;
	DrawContext& ctx = contexts[contextIndex & 1];
	const u32 cbp = ctx.tex0.cbp;
	switch (ctx.tex0.cld)
	{
		case 0: return;
		case 2: gs.clutCbp0 = cbp; break;
		case 3: gs.clutCbp1 = cbp; break;
		case 4:
			if (cbp == gs.clutCbp0)
				return;
			gs.clutCbp0 = cbp;
			break;
		case 5:
			if (cbp == gs.clutCbp1)
				return;
			gs.clutCbp1 = cbp;
			break;
		default: break;
	}
	// The other context's primitives were gathered with the CLUT as it is.
	Flush((contextIndex & 1) ^ 1);
	texClutWrite(ctx.tex0);
}

bool CheckClutChange(u32 hi, u32 texturePsm)
{
	const u32 cbp = (hi >> 5) & 0x3FFF;
	const u32 cld = hi >> 29;
	if (cld == 0 || (cld == 4 && cbp == gs.clutCbp0) || (cld == 5 && cbp == gs.clutCbp1))
		return false;
	// A CSM2 load always counts as a change.
	if (hi & 0x00800000)
		return true;
	// 16-bit entries (CPSM bits 1 to 3 not all zero) use five bits of CSA, 32-bit ones four.
	const u32 csa = (hi & 0x00700000) ? (hi >> 24) & 0x1F : (hi >> 24) & 0xF;
	const u8* clut = GsLocalMemory + ((cbp * GsBlockSize) & GsMemoryMask);
	// The sizes are bytes: 256 or 16 entries of 4 bytes make 1024 or 64, of 2 bytes 512 or 32.
	if (((hi >> 19) & 0xE) == 0)
		return CompareClutMemory32(csa, IsFullClut(texturePsm) ? 1024 : 64, clut);
	return CompareClutMemory16(csa, IsFullClut(texturePsm) ? 512 : 32, clut);
}
