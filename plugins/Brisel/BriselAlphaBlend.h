#pragma once

// The GS blends (A - B) x C / 128 + D, each of A, B and D the source colour, the destination colour or 0, and C the
// source alpha, the destination alpha or the constant FIX. Direct3D 9 blends src x factor (op) dest x factor, so
// each GS equation becomes blend states and, where no Direct3D factor fits, an alpha the pixel shader puts out
// (the source alpha scaled, or a constant) for SRCALPHA and INVSRCALPHA to read.

#include "Utilities/Types.h"

struct DrawContext;

namespace Brisel
{
// The pixel shader's output alpha is the blend factor.
extern u8 blendShaderAlpha;
// Set by every blend set-up: while set, the draw doubles its alpha-test reference (at most 255).
extern u8 alphaRefDoubled;
// The shader's output alpha is blendShaderValues[3] rather than the scaled source alpha.
extern u8 blendConstantAlpha;
// 3: A and B are the two colours; 2: B is 0; 1: A is 0; 0: none of these (or the D = 0 rows blending by the
// stored destination alpha). The draw's extra clamping passes read it.
extern u8 blendSubtractClass;
// g_fOneColor of the draw: {1, source alpha multiplier, 0, constant alpha}.
extern float blendShaderValues[4];

// What a GS equation asks of the device: the colour states, the alpha operation and the shader's part.
struct AlphaBlendStates
{
	bool enable;
	u32 srcBlend, destBlend, blendOp;
	u32 blendOpAlpha;
	u8 shaderAlpha, constantAlpha, subtractClass;
	float values[4];
};

// The states of the ALPHA register's low 16 bits (A, B, C, D, FIX; a field written as 3 arrives as 0) drawing into
// a target whose stored alpha reads as 1.0 (the 24-bit formats) or not.
AlphaBlendStates ChooseAlphaBlend(u32 alpha, bool target24);

// Sets every blend state on the device and the outputs above for the context's ALPHA and render target. A
// context without a target blends as into a 32-bit one.
void SetAlphaBlend(const DrawContext& ctx);
} // namespace Brisel
