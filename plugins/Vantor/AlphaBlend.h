#pragma once

// The GS alpha test and blend equation as GL state.

#include "GlFunctions.h"

// The blend state last given to GL.
struct BlendStateCache
{
	GLenum srcColor, dstColor, srcAlpha, dstAlpha;
	GLenum colorEquation, alphaEquation;
	bool alphaPassNeeded; // the set-up needs the alpha pre-pass
	u32 destAlphaMode;    // 2 when C is the destination alpha of a target without alpha
	bool alphaRefDoubled; // set by the first blend set-up, never cleared
};
extern BlendStateCache BlendState;
