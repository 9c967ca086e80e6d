// The GS blend equation as the device's blend states, every cell of the table on the recording device.

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

#include "BriselAlphaBlend.h"
#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselRecordingDevice.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"
#include "GsPsm.h"

namespace
{
using namespace Brisel;

// The table as the GS equations read: "src dest op" and the shader's alpha: "As" the source alpha, "-As" negated,
// "F" FIX, "-F" FIX negated, "1"/"-1" the constant 1.0 or -1.0, "" no shader alpha. One line per equation
// (A - B) x alpha + D, columns C = As, C = FIX, C = Ad on a 24-bit target, C = Ad on another target.
struct Cell
{
	const char* states;
	const char* alpha;
};
struct Equation
{
	const char* name;
	u32 a, b, d; // 0 Cs, 1 Cd, 2 zero
	Cell as, fix, ad24, ad;
	u8 subtractClass;
};
const Equation Table[] = {
	{"(Cs-Cd)a+Cs", 0, 1, 0, {"ISA SA ADD", "-As"}, {"ISA SA ADD", "-F"}, {"ISA SA ADD", "-1"}, {"IDA DA ADD", ""}, 3},
	{"(Cs-Cd)a+Cd", 0, 1, 1, {"SA ISA ADD", "As"}, {"SA ISA ADD", "F"}, {"SA ISA ADD", "1"}, {"DA IDA ADD", ""}, 3},
	{"(Cs-Cd)a", 0, 1, 2, {"SA SA SUB", "As"}, {"SA SA SUB", "F"}, {"ONE ONE SUB", ""}, {"DA DA SUB", ""}, 3},
	{"(Cs-0)a+Cs",
	 0,
	 2,
	 0,
	 {"ISA ZERO ADD", "-As"},
	 {"ISA ZERO ADD", "-F"},
	 {"ISA ZERO ADD", "-1"},
	 {"IDA ZERO ADD", ""},
	 2},
	{"(Cs-0)a+Cd", 0, 2, 1, {"SA ONE ADD", "As"}, {"SA ONE ADD", "F"}, {"ONE ONE ADD", ""}, {"DA ONE ADD", ""}, 2},
	{"(Cs-0)a", 0, 2, 2, {"SA ZERO ADD", "As"}, {"SA ZERO ADD", "F"}, {"ONE ZERO ADD", ""}, {"DA ZERO ADD", ""}, 2},
	{"(Cd-Cs)a+Cs", 1, 0, 0, {"ISA SA ADD", "As"}, {"ISA SA ADD", "F"}, {"ISA SA ADD", "1"}, {"IDA DA ADD", ""}, 3},
	{"(Cd-Cs)a+Cd", 1, 0, 1, {"SA ISA ADD", "-As"}, {"SA ISA ADD", "-F"}, {"SA ISA ADD", "-1"}, {"DA IDA ADD", ""}, 3},
	{"(Cd-Cs)a", 1, 0, 2, {"SA SA REV", "As"}, {"SA SA REV", "F"}, {"ONE ONE REV", ""}, {"DA DA REV", ""}, 3},
	{"(Cd-0)a+Cs", 1, 2, 0, {"ONE SA ADD", "As"}, {"ONE SA ADD", "F"}, {"ONE ONE ADD", ""}, {"ONE DA ADD", ""}, 2},
	{"(Cd-0)a+Cd",
	 1,
	 2,
	 1,
	 {"ZERO ISA ADD", "-As"},
	 {"ZERO ISA ADD", "-F"},
	 {"ZERO ISA ADD", "-1"},
	 {"ZERO IDA ADD", ""},
	 2},
	{"(Cd-0)a", 1, 2, 2, {"ZERO SA ADD", "As"}, {"ZERO SA ADD", "F"}, {"ZERO ONE ADD", ""}, {"ZERO DA ADD", ""}, 2},
	{"(0-Cs)a+Cs",
	 2,
	 0,
	 0,
	 {"ISA ZERO ADD", "As"},
	 {"ISA ZERO ADD", "F"},
	 {"ZERO ZERO ADD", ""},
	 {"IDA ZERO ADD", ""},
	 1},
	{"(0-Cs)a+Cd", 2, 0, 1, {"SA ONE REV", "As"}, {"SA ONE REV", "F"}, {"ONE ONE REV", ""}, {"DA ONE REV", ""}, 1},
	{"(0-Cd)a+Cs", 2, 1, 0, {"ONE SA SUB", "As"}, {"ONE SA SUB", "F"}, {"ONE ONE SUB", ""}, {"ONE DA SUB", ""}, 1},
	{"(0-Cd)a+Cd",
	 2,
	 1,
	 1,
	 {"ZERO ISA ADD", "As"},
	 {"ZERO ISA ADD", "F"},
	 {"ZERO ZERO ADD", ""},
	 {"ZERO IDA ADD", ""},
	 1},
};

std::string FactorName(DWORD v)
{
	switch (v)
	{
		case D3DBLEND_ZERO: return "ZERO";
		case D3DBLEND_ONE: return "ONE";
		case D3DBLEND_SRCALPHA: return "SA";
		case D3DBLEND_INVSRCALPHA: return "ISA";
		case D3DBLEND_DESTALPHA: return "DA";
		case D3DBLEND_INVDESTALPHA: return "IDA";
		default: return std::to_string(v);
	}
}

std::string OpName(DWORD v)
{
	switch (v)
	{
		case D3DBLENDOP_ADD: return "ADD";
		case D3DBLENDOP_SUBTRACT: return "SUB";
		case D3DBLENDOP_REVSUBTRACT: return "REV";
		default: return std::to_string(v);
	}
}

class BriselAlphaBlendTest : public testing::Test
{
protected:
	void SetUp() override
	{
		OpenRecordingDevice();
		if (HasFatalFailure())
			return;
		target32.psm = PSMCT32;
		target24.psm = PSMCT24;
		target16.psm = PSMCT16;
		drawContexts[0].renderTarget = &target32;
	}
	void TearDown() override
	{
		drawContexts[0].renderTarget = nullptr;
		CloseRecordingDevice();
	}

	// Blends with ALPHA (FIX in bits 8-15) and the context's target, and reads the states back.
	std::string Blend(u32 alpha, CRenderTarget* target)
	{
		drawContexts[0].alpha = static_cast<u16>(alpha);
		drawContexts[0].renderTarget = target;
		SetAlphaBlend(drawContexts[0]);
		const DWORD* rs = device->State().renderStates;
		EXPECT_EQ(rs[D3DRS_SRCBLENDALPHA], static_cast<DWORD>(D3DBLEND_ONE));
		EXPECT_EQ(rs[D3DRS_DESTBLENDALPHA], static_cast<DWORD>(D3DBLEND_ZERO));
		EXPECT_EQ(alphaRefDoubled, 1);
		EXPECT_EQ(blendShaderValues[0], 1.0f);
		EXPECT_EQ(blendShaderValues[2], 0.0f);
		if (!rs[D3DRS_ALPHABLENDENABLE])
			return "off";
		return FactorName(rs[D3DRS_SRCBLEND]) + " " + FactorName(rs[D3DRS_DESTBLEND]) + " " + OpName(rs[D3DRS_BLENDOP]);
	}

	// Leaves every output at something no set-up gives, so that each call is seen to set it.
	static void Scramble()
	{
		device->SetRenderState(D3DRS_ALPHABLENDENABLE, 7);
		device->SetRenderState(D3DRS_SRCBLEND, 99);
		device->SetRenderState(D3DRS_DESTBLEND, 99);
		device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX);
		device->SetRenderState(D3DRS_SRCBLENDALPHA, 99);
		device->SetRenderState(D3DRS_DESTBLENDALPHA, 99);
		device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_MIN);
		blendShaderAlpha = blendConstantAlpha = blendSubtractClass = alphaRefDoubled = 9;
		for (float& v : blendShaderValues)
			v = 77.0f;
	}

	CRenderTarget target32, target24, target16;
};

TEST_F(BriselAlphaBlendTest, EveryCellOfTheTable)
{
	const float fixAlpha = 0x40 * 0.0078431377f;
	for (const Equation& e : Table)
		for (u32 c = 0; c < 4; ++c)
		{
			const Cell& cell = c == 0 ? e.as : c == 1 ? e.fix : c == 2 ? e.ad24 : e.ad;
			const u32 field = c == 0 ? 0 : c == 1 ? 2 : 1;
			SCOPED_TRACE(std::string(e.name) + " C=" + (c == 0 ? "As" : c == 1 ? "FIX" : c == 2 ? "Ad24" : "Ad"));
			Scramble();
			const u32 alpha = e.a | e.b << 2 | field << 4 | e.d << 6 | 0x40 << 8;
			EXPECT_EQ(Blend(alpha, c == 2 ? &target24 : &target32), cell.states);
			const std::string a = cell.alpha;
			EXPECT_EQ(blendShaderAlpha, a.empty() ? 0 : 1);
			EXPECT_EQ(blendConstantAlpha, (a.empty() || a == "As" || a == "-As") ? 0 : 1);
			const float multiplier = a == "As" ? 1.9921875f : a == "-As" ? -1.9921875f : a.empty() ? 1.9921875f : 0.0f;
			EXPECT_EQ(blendShaderValues[1], multiplier);
			const float constant = a == "F"    ? fixAlpha
								   : a == "-F" ? -fixAlpha
								   : a == "1"  ? 1.0f
								   : a == "-1" ? -1.0f
											   : 0.0f;
			EXPECT_EQ(blendShaderValues[3], constant);
			EXPECT_EQ(device->State().renderStates[D3DRS_BLENDOPALPHA],
					  static_cast<DWORD>(a == "-As" ? D3DBLENDOP_REVSUBTRACT : D3DBLENDOP_ADD));
			// The D = 0 rows of B = 0 need no clamping when the stored alpha blends.
			const u8 subtractClass = (e.b == 2 && e.d == 2 && a.empty()) ? 0 : e.subtractClass;
			EXPECT_EQ(blendSubtractClass, subtractClass);
		}
}

TEST_F(BriselAlphaBlendTest, EquationsThatLeaveOnlyD)
{
	struct Case
	{
		u32 alpha;
		const char* states;
	};
	// A = B whatever C: D alone; fields written as 3 arrive as 0 (A = 3, B = 3 is A = B).
	for (const Case& c :
		 {Case{0x00, "off"}, Case{0x55, "ZERO ONE ADD"}, Case{0xaa, "ZERO ZERO ADD"},
		  Case{0x05 | 1 << 6, "ZERO ONE ADD"}, Case{0x1a | 2 << 6, "ZERO ZERO ADD"}, Case{0x30 | 0, "off"}})
		for (CRenderTarget* target : {&target32, &target24})
		{
			SCOPED_TRACE(c.alpha);
			Scramble();
			EXPECT_EQ(Blend(c.alpha, target), c.states);
			EXPECT_EQ(blendShaderAlpha, 0);
			EXPECT_EQ(blendConstantAlpha, 0);
			EXPECT_EQ(blendSubtractClass, 0);
			EXPECT_EQ(blendShaderValues[1], 1.9921875f);
			EXPECT_EQ(blendShaderValues[3], 0.0f);
			EXPECT_EQ(device->State().renderStates[D3DRS_BLENDOPALPHA], static_cast<DWORD>(D3DBLENDOP_ADD));
		}

	// (0 - Cs) x C + 0 and (0 - Cd) x C + 0 are never positive: black for every C, also after MIN or MAX.
	for (u32 b : {0u, 1u})
		for (u32 c : {0u, 1u, 2u})
			for (CRenderTarget* target : {&target32, &target24, &target16})
			{
				Scramble();
				EXPECT_EQ(Blend(2 | b << 2 | c << 4 | 2 << 6 | 0x80 << 8, target), "ZERO ZERO ADD") << b << c;
				EXPECT_EQ(blendShaderAlpha, 0);
				EXPECT_EQ(blendSubtractClass, 0);
				EXPECT_EQ(blendShaderValues[3], 0.0f);
			}
}

TEST_F(BriselAlphaBlendTest, FixAndTheTargetsAlphaGiveTheirConstants)
{
	// FIX 0x80 is 1.0039216 through the single-precision 2 / 255, not 1.0.
	Blend(0 | 1 << 2 | 2 << 4 | 1 << 6 | 0x80 << 8, &target32);
	EXPECT_EQ(std::bit_cast<u32>(blendShaderValues[3]), std::bit_cast<u32>(1.0039216f));
	EXPECT_NE(blendShaderValues[3], 1.0f);
	Blend(0 | 1 << 2 | 2 << 4 | 0 << 6 | 0x80 << 8, &target32);
	EXPECT_EQ(std::bit_cast<u32>(blendShaderValues[3]), std::bit_cast<u32>(-1.0039216f));

	// C = Ad: a PSMCT24 target reads its alpha as 1.0, PSMCT32 and 16-bit targets blend by the stored alpha; the
	// target of a context without one counts as PSMCT32.
	const u32 adRow = 0 | 1 << 2 | 1 << 4 | 1 << 6;
	EXPECT_EQ(Blend(adRow, &target24), "SA ISA ADD");
	EXPECT_EQ(blendShaderValues[3], 1.0f);
	EXPECT_EQ(Blend(adRow, &target32), "DA IDA ADD");
	EXPECT_EQ(Blend(adRow, &target16), "DA IDA ADD");
	EXPECT_EQ(Blend(adRow, nullptr), "DA IDA ADD");
	CRenderTarget z24;
	z24.psm = PSMT24Z;
	EXPECT_EQ(Blend(adRow, &z24), "SA ISA ADD");
}
} // namespace
