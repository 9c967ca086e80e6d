/*
 * Turns GS alpha and test register values into OpenGL blending and alpha-test state.
 * ComputeAlphaBlend decodes the formula (A - B) * C + D into factors, equations and program
 * constants without touching global state; SetAlphaBlend stores the result in BlendState and
 * OneColor and sends the blend state to GL. SetAlphaTest scales its reference by a flag that
 * SetAlphaBlend sets, so it depends on blending having been set before.
 */
#include "AlphaBlend.h"

#include "DrawFlush.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "targets/RenderTargets.h"

BlendStateCache BlendState = {GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD, false, 0, false};
float OneColor[4] = {1, 1.9921875f, 0, 0};

namespace
{
// A factor of the table: C, 1 - C, ZERO or ONE.
enum Factor : u8
{
	FC,
	F1C,
	F0,
	F1,
};

// Sign -1 marks formulas that need a factor 1 + C, which GL lacks: with C negated, 1 - C yields
// it. Code 4, (Cs - Cd) * C + Cs, equals Cs * (1 + C) - Cd * C, so both its factors come right
// that way.
struct CodeRow
{
	s8 sign; // +1 positive, -1 negative
	GLenum equation;
	Factor source, destination;
	s8 destAlphaSign; // 0: no destination-alpha mode step
};

bool RowOf(u32 code, CodeRow& row)
{
	switch (code)
	{
		case 4: row = {-1, GL_FUNC_ADD, F1C, FC, -1}; return true;
		case 5: row = {1, GL_FUNC_ADD, FC, F1C, 1}; return true;
		case 6: row = {1, GL_FUNC_SUBTRACT, FC, FC, 0}; return true;
		case 8: row = {-1, GL_FUNC_ADD, F1C, F0, 0}; return true;
		case 9: row = {1, GL_FUNC_ADD, FC, F1, 0}; return true;
		case 10: row = {1, GL_FUNC_ADD, FC, F0, 0}; return true;
		case 16: row = {1, GL_FUNC_ADD, F1C, FC, 1}; return true;
		case 17: row = {-1, GL_FUNC_ADD, FC, F1C, -1}; return true;
		case 18: row = {1, GL_FUNC_REVERSE_SUBTRACT, FC, FC, 0}; return true;
		case 24: row = {1, GL_FUNC_ADD, F1, FC, 0}; return true;
		case 25: row = {-1, GL_FUNC_ADD, F0, F1C, 0}; return true;
		case 26: row = {1, GL_FUNC_ADD, F0, FC, 0}; return true;
		case 32: row = {1, GL_FUNC_ADD, F1C, F0, 0}; return true;
		case 33: row = {1, GL_FUNC_REVERSE_SUBTRACT, FC, F1, 0}; return true;
		case 36: row = {1, GL_FUNC_SUBTRACT, F1, FC, 0}; return true;
		case 37: row = {1, GL_FUNC_ADD, F0, F1C, 0}; return true;
		default: return false;
	}
}

GLenum FactorOf(Factor f, bool destinationAlpha)
{
	switch (f)
	{
		case FC: return destinationAlpha ? GL_DST_ALPHA : GL_SRC_ALPHA;
		case F1C: return destinationAlpha ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
		case F0: return GL_ZERO;
		default: return GL_ONE;
	}
}

bool Target24()
{
	if (CurrentContext < 0)
		return false;
	const CRenderTarget* t = contexts[CurrentContext & 1].renderTarget;
	return t && (t->psm & 7) == 1;
}
} // namespace

AlphaBlendSetup ComputeAlphaBlend(u16 alpha, bool target24, const BlendStateCache& cached)
{
	AlphaBlendSetup s = {};
	s.enabled = true;
	s.srcColor = cached.srcColor;
	s.dstColor = cached.dstColor;
	s.colorEquation = cached.colorEquation;
	s.srcAlpha = GL_ONE;
	s.dstAlpha = GL_ZERO;
	s.alphaEquation = GL_FUNC_ADD;
	s.oneColor[0] = 1;
	s.oneColor[1] = 1.9921875f;
	// In a, b and d, 0 is the source colour, 1 the destination and 2 zero. 0x44 gives a 0, b 1, c
	// 0, d 1, hence code 5: (Cs - Cd) * C + Cd.
	const u32 a = alpha & 3, b = (alpha >> 2) & 3, c = (alpha >> 4) & 3, d = (alpha >> 6) & 3;
	const u32 fix = alpha >> 8;
	const u32 code = 16 * a + 4 * b + d;
	switch (code)
	{
		// A equals B and D is the source: the product drops out and the source is written
		// unchanged, so blending can be off.
		case 0:
		case 20:
		case 40: s.enabled = false; return s;
		case 1:
		case 21:
		case 41:
			s.colorEquation = GL_FUNC_ADD;
			s.srcColor = GL_ZERO;
			s.dstColor = GL_ONE;
			return s;
		// The result is zero: A equals B with D zero, or, for 34 and 38, a product subtracted from
		// zero.
		case 2:
		case 22:
		case 42:
		case 34:
		case 38:
			s.colorEquation = GL_FUNC_ADD;
			s.srcColor = GL_ZERO;
			s.dstColor = GL_ZERO;
			return s;
		default: break;
	}
	CodeRow row;
	if (!RowOf(code, row))
	{
		// The cached colour factors copied above stay in the result, so a code with a field of 3
		// keeps the last colour blending.
		s.badCode = true;
		return s;
	}
	bool destinationAlpha = false;
	if (c == 1)
	{
		destinationAlpha = true;
		if (target24)
			s.destAlphaMode = 2;
	}
	else
	{
		if (c == 2)
		{
			// The source alpha becomes FIX (doubled, as the targets hold alpha); the pre-pass tests the real one.
			s.oneColor[1] = 0;
			s.alphaPassNeeded = true;
			s.oneColor[3] = static_cast<float>(fix) * (row.sign > 0 ? 2.0f / 255 : -2.0f / 255);
		}
		else if (row.sign < 0)
			s.oneColor[1] = -1.9921875f;
		// A negative source alpha makes the factor 1 - C into 1 + C; the alpha written is turned back.
		if (row.sign < 0)
			s.alphaEquation = GL_FUNC_REVERSE_SUBTRACT;
	}
	// Without a destination alpha the program's alpha output stands for it.
	const bool fromSource = !destinationAlpha || s.destAlphaMode == 2;
	s.colorEquation = row.equation;
	s.srcColor = FactorOf(row.source, !fromSource);
	s.dstColor = FactorOf(row.destination, !fromSource);
	if (row.destAlphaSign != 0 && s.destAlphaMode == 2)
	{
		// C becomes a constant 1 or -1 in place of the missing destination alpha; code 5 then
		// writes the plain source colour.
		s.oneColor[1] = 0;
		if (row.destAlphaSign > 0)
			s.alphaPassNeeded = true;
		s.oneColor[3] = static_cast<float>(row.destAlphaSign);
	}
	return s;
}

float AlphaRef(u32 aref)
{
	if (BlendState.alphaRefDoubled)
	{
		// 64 becomes about 0.502; 128 would be 1.004 and is cut to 1, so references from 128 up
		// act alike.
		const float r = static_cast<float>(aref) / 127.5f;
		return r > 1.0f ? 1.0f : r;
	}
	return static_cast<float>(aref) / 255.0f;
}

GLenum AlphaFunction(u32 atst)
{
	static const GLenum functions[8] = {GL_NEVER, GL_ALWAYS, GL_LESS,    GL_LEQUAL,
										GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_NOTEQUAL};
	return functions[atst & 7];
}

void SetAlphaTest(u32 test)
{
	// With bit 0 clear, the option or a write mask of 2 or 14 still keeps the test on, using the
	// register's function and reference. 0x80B means enabled, GEQUAL, reference 128.
	if (!(test & 1) && !(GameOptions() & GameOption_NoAlphaTest) && ColorWriteMask != 2 && ColorWriteMask != 14)
	{
		gl.Disable(GL_ALPHA_TEST);
		return;
	}
	gl.Enable(GL_ALPHA_TEST);
	gl.AlphaFunc(AlphaFunction((test >> 1) & 7), AlphaRef((test >> 4) & 0xFF));
}

void SetAlphaBlend(u16 alpha)
{
	const AlphaBlendSetup s = ComputeAlphaBlend(alpha, Target24(), BlendState);
	BlendState.alphaRefDoubled = true;
	BlendState.alphaPassNeeded = s.alphaPassNeeded;
	BlendState.destAlphaMode = s.destAlphaMode;
	for (int i = 0; i < 4; ++i)
		OneColor[i] = s.oneColor[i];
	// Leaves before the factors are cached, so BlendState keeps those of the last enabled blend;
	// the flags and OneColor are already this call's.
	if (!s.enabled)
	{
		gl.Disable(GL_BLEND);
		return;
	}
	if (s.badCode)
		LogError("Bad alpha code %d | %d %d %d", (alpha & 3) * 16 + ((alpha >> 2) & 3) * 4 + ((alpha >> 6) & 3),
				 alpha & 3, (alpha >> 2) & 3, (alpha >> 6) & 3);
	BlendState.srcColor = s.srcColor;
	BlendState.dstColor = s.dstColor;
	BlendState.srcAlpha = s.srcAlpha;
	BlendState.dstAlpha = s.dstAlpha;
	BlendState.colorEquation = s.colorEquation;
	BlendState.alphaEquation = s.alphaEquation;
	BlendFuncSeparate(s.srcColor, s.dstColor, s.srcAlpha, s.dstAlpha);
	BlendEquationSeparate(s.colorEquation, s.alphaEquation);
	gl.Enable(GL_BLEND);
}
