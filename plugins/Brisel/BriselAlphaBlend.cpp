// The GS blend equation as Direct3D 9 blend states.

#include "BriselAlphaBlend.h"

#include "BriselDevice.h"
#include "BriselState.h"
#include "BriselTargets.h"

namespace Brisel
{
u8 blendShaderAlpha = 0;
u8 alphaRefDoubled = 0;
u8 blendConstantAlpha = 0;
u8 blendSubtractClass = 0;
float blendShaderValues[4] = {1.0f, 1.9921875f, 0.0f, 0.0f};

namespace
{
enum Field : u8
{
	Cs = 0,
	Cd = 1,
	Zero = 2,
};

struct Factors
{
	u8 src, dest, op;
};

// One equation (A - B) x alpha + D, by column: the shader's alpha (C = As and C = FIX alike), the destination
// alpha of a 24-bit target taken as 1.0 (with the sign of the constant alpha the row needs, 0 where plain ONE
// and ZERO factors do), and the stored destination alpha.
struct Row
{
	u8 a, b, d;
	Factors shader;
	Factors ad24;
	s8 ad24Constant;
	Factors ad;
};

constexpr u8 ZERO = D3DBLEND_ZERO, ONE = D3DBLEND_ONE, SA = D3DBLEND_SRCALPHA, ISA = D3DBLEND_INVSRCALPHA,
			 DA = D3DBLEND_DESTALPHA, IDA = D3DBLEND_INVDESTALPHA;
constexpr u8 ADD = D3DBLENDOP_ADD, SUB = D3DBLENDOP_SUBTRACT, REV = D3DBLENDOP_REVSUBTRACT;

// Where D equals A the equation is A (1 + alpha) - B alpha: the shader's alpha is negated so that INVSRCALPHA
// gives 1 + alpha; the stored destination alpha cannot be, and those rows take 1 - Ad.
constexpr Row Rows[16] = {
	{Cs, Cd, Cs, {ISA, SA, ADD}, {ISA, SA, ADD}, -1, {IDA, DA, ADD}},
	{Cs, Cd, Cd, {SA, ISA, ADD}, {SA, ISA, ADD}, 1, {DA, IDA, ADD}},
	{Cs, Cd, Zero, {SA, SA, SUB}, {ONE, ONE, SUB}, 0, {DA, DA, SUB}},
	{Cs, Zero, Cs, {ISA, ZERO, ADD}, {ISA, ZERO, ADD}, -1, {IDA, ZERO, ADD}},
	{Cs, Zero, Cd, {SA, ONE, ADD}, {ONE, ONE, ADD}, 0, {DA, ONE, ADD}},
	{Cs, Zero, Zero, {SA, ZERO, ADD}, {ONE, ZERO, ADD}, 0, {DA, ZERO, ADD}},
	{Cd, Cs, Cs, {ISA, SA, ADD}, {ISA, SA, ADD}, 1, {IDA, DA, ADD}},
	{Cd, Cs, Cd, {SA, ISA, ADD}, {SA, ISA, ADD}, -1, {DA, IDA, ADD}},
	{Cd, Cs, Zero, {SA, SA, REV}, {ONE, ONE, REV}, 0, {DA, DA, REV}},
	{Cd, Zero, Cs, {ONE, SA, ADD}, {ONE, ONE, ADD}, 0, {ONE, DA, ADD}},
	{Cd, Zero, Cd, {ZERO, ISA, ADD}, {ZERO, ISA, ADD}, -1, {ZERO, IDA, ADD}},
	{Cd, Zero, Zero, {ZERO, SA, ADD}, {ZERO, ONE, ADD}, 0, {ZERO, DA, ADD}},
	{Zero, Cs, Cs, {ISA, ZERO, ADD}, {ZERO, ZERO, ADD}, 0, {IDA, ZERO, ADD}},
	{Zero, Cs, Cd, {SA, ONE, REV}, {ONE, ONE, REV}, 0, {DA, ONE, REV}},
	{Zero, Cd, Cs, {ONE, SA, SUB}, {ONE, ONE, SUB}, 0, {ONE, DA, SUB}},
	{Zero, Cd, Cd, {ZERO, ISA, ADD}, {ZERO, ZERO, ADD}, 0, {ZERO, IDA, ADD}},
};

const Row* FindRow(u32 a, u32 b, u32 d)
{
	for (const Row& row : Rows)
		if (row.a == a && row.b == b && row.d == d)
			return &row;
	return nullptr;
}

// 2 / 255 as the single-precision constant it has always been: FIX 0x80 gives 1.0039216, not 1.0.
constexpr float FixScale = 0.0078431377f;
constexpr float SourceAlphaScale = 1.9921875f; // 255 / 128
} // namespace

AlphaBlendStates ChooseAlphaBlend(u32 alpha, bool target24)
{
	const u32 a = alpha & 3, b = (alpha >> 2) & 3, c = (alpha >> 4) & 3, d = (alpha >> 6) & 3;
	const u32 fix = (alpha >> 8) & 0xff;
	AlphaBlendStates s = {true,
						  D3DBLEND_ONE,
						  D3DBLEND_ZERO,
						  D3DBLENDOP_ADD,
						  D3DBLENDOP_ADD,
						  0,
						  0,
						  0,
						  {1.0f, SourceAlphaScale, 0.0f, 0.0f}};
	// The result is D whatever C is.
	if (a == b)
	{
		if (d == Cs)
			s.enable = false;
		else
		{
			s.srcBlend = D3DBLEND_ZERO;
			s.destBlend = d == Cd ? D3DBLEND_ONE : D3DBLEND_ZERO;
		}
		return s;
	}
	// Never positive: black.
	const Row* row = FindRow(a, b, d);
	if (!row)
	{
		s.srcBlend = s.destBlend = D3DBLEND_ZERO;
		return s;
	}
	const bool negated = d == a;
	Factors f = row->shader;
	if (c == 0) // As
	{
		s.shaderAlpha = 1;
		if (negated)
		{
			s.values[1] = -SourceAlphaScale;
			s.blendOpAlpha = D3DBLENDOP_REVSUBTRACT;
		}
	}
	else if (c == 2) // FIX
	{
		s.shaderAlpha = s.constantAlpha = 1;
		s.values[1] = 0.0f;
		s.values[3] = (negated ? -1.0f : 1.0f) * static_cast<float>(fix) * FixScale;
	}
	else if (target24) // Ad reads as 1.0
	{
		f = row->ad24;
		if (row->ad24Constant != 0)
		{
			s.shaderAlpha = s.constantAlpha = 1;
			s.values[1] = 0.0f;
			s.values[3] = row->ad24Constant;
		}
	}
	else
		f = row->ad;
	s.srcBlend = f.src;
	s.destBlend = f.dest;
	s.blendOp = f.op;
	s.subtractClass = b == Zero ? 2 : a == Zero ? 1 : 3;
	// D = 0 rows blending by the stored alpha need no clamping pass.
	if (b == Zero && d == Zero && !s.shaderAlpha)
		s.subtractClass = 0;
	return s;
}

void SetAlphaBlend(const DrawContext& ctx)
{
	const auto* target = static_cast<const CRenderTarget*>(ctx.renderTarget);
	const AlphaBlendStates s = ChooseAlphaBlend(ctx.alpha, target && (target->psm & 0xf) == 1);
	device->SetRenderState(D3DRS_ALPHABLENDENABLE, s.enable ? 1 : 0);
	device->SetRenderState(D3DRS_SRCBLEND, s.srcBlend);
	device->SetRenderState(D3DRS_DESTBLEND, s.destBlend);
	device->SetRenderState(D3DRS_BLENDOP, s.blendOp);
	device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
	device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
	device->SetRenderState(D3DRS_BLENDOPALPHA, s.blendOpAlpha);
	blendShaderAlpha = s.shaderAlpha;
	blendConstantAlpha = s.constantAlpha;
	blendSubtractClass = s.subtractClass;
	alphaRefDoubled = 1;
	for (int i = 0; i < 4; ++i)
		blendShaderValues[i] = s.values[i];
}
} // namespace Brisel
