#pragma once

// The GS alpha test and blend equation as GL state.
//
// The GS blends (A - B) x C + D, with A, B, D among the source colour, the destination colour and zero and C among
// the source alpha, the destination alpha and FIX; GL has factor pairs and equations. What the factors cannot say
// (a factor of 1 + C, FIX, a destination without alpha) goes into the program's alpha output instead, through
// "g_fOneColor" (colour x x + z, alpha x y + w), whose values the blend set-up leaves in OneColor.

#include "GlFunctions.h"
#include "Utilities/Types.h"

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

// The "g_fOneColor" values of the last blend set-up.
extern float OneColor[4];

// What the blend set-up of an ALPHA value gives: whether blending is on, and when it is, the factors and
// equations (the colour ones of `cached` where the code keeps them), the program's output mapping and the flags.
struct AlphaBlendSetup
{
	bool enabled;
	GLenum srcColor, dstColor, srcAlpha, dstAlpha;
	GLenum colorEquation, alphaEquation;
	float oneColor[4];
	bool alphaPassNeeded;
	u32 destAlphaMode;
	bool badCode; // a selector of 3 reached the set-up
};
// alpha: the context's ALPHA record (selectors in the low byte, FIX in the high one); target24: the render target
// has no alpha.
AlphaBlendSetup ComputeAlphaBlend(u16 alpha, bool target24, const BlendStateCache& cached);

// The alpha reference of AREF for glAlphaFunc: AREF / 255 until the first blend set-up, AREF / 127.5 (at most 1)
// from then on.
float AlphaRef(u32 aref);
// GL's alpha function of an ATST value.
GLenum AlphaFunction(u32 atst);
// The alpha test of the TEST word (its low 32 bits).
void SetAlphaTest(u32 test);
// Blending for the ALPHA record of the current context's draw.
void SetAlphaBlend(u16 alpha);
