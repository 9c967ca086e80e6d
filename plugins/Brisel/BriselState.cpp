/*
 * Holds the GS register record and both drawing contexts, and returns them to their reset values.
 * ResetGsState clears the record and resets the contexts through ResetTargetsAndContexts, which
 * can also run alone and then leaves the registers as they are.
 */
#include "BriselState.h"

#include <cstring>

#include "BriselKicks.h"
#include "BriselSeams.h"
#include "BriselTexSetup.h"
#include "GsPluginCommon.h"

GsRegisterState gs;
DrawContext drawContexts[2];
GsPrimAttributes* primRegs = &gs.prim[1];
s32 boundContextIndex = -1;

namespace
{
// The contexts exist from the library's load, before any GSinit.
struct ContextConstruction
{
	ContextConstruction()
	{
		for (DrawContext& context : drawContexts)
			ConstructDrawContext(context);
	}
} contextConstruction;
} // namespace

void ResetTargetsAndContexts()
{
	boundContextIndex = -1;
	for (s32 i = 0; i < 2; ++i)
	{
		DrawContext& context = drawContexts[i];
		// Unlocking comes before ResetDrawContext, whose memset would wipe the pointer that shows
		// the window is locked.
		if (context.vertexData)
		{
			UnlockVertexWindow(i);
			context.vertexData = nullptr;
		}
		ResetDrawContext(context, i);
	}
	Brisel::ReleaseClampMaskTextures();
	ForgetTargetsAndTextures();
}

void ResetDrawContext(DrawContext& context, s32 index)
{
	void* const vertexBuffer = context.vertexBuffer;
	std::memset(&context, 0, sizeof(context));
	context.vertexBuffer = vertexBuffer;
	context.tex0.tw = 1;
	context.tex0.th = 1;
	context.tex0.tbw = 64;
	context.scissor[2] = 639;
	context.scissor[3] = 479;
	context.contextIndex = index;
}

void ResetGsState()
{
	std::memset(&gs, 0, sizeof(gs));
	ResetTargetsAndContexts();
	gs.q = 1.0f;
	gs.primStartIndex = -1;
	// Needed after the memset, since 0 would mean a host-to-local transfer.
	gs.imageTransfer = ImageTransfer_None;
	gs.prmodecontAc = 1;
	primRegs = &gs.prim[1];
}
