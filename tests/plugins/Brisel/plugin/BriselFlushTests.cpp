// The draw of a context on the recording device: the render states of its GS state, the passes that emulate what
// one Direct3D draw cannot do, compared call by call, and its bookkeeping. The targets, the texture binding and
// the blend set-up are fakes that give the draw real device surfaces and the blend outputs each case asks for.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "BriselAlphaBlend.h"
#include "BriselDevice.h"
#include "BriselDrawFakes.h"
#include "BriselFlush.h"
#include "BriselFrameCheck.h"
#include "BriselKicks.h"
#include "BriselPlugin.h"
#include "BriselRecordingDevice.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "D3d9Adapter.h"
#include "D3d9Internal.h"
#include "D3d9TestSupport.h"

namespace
{
// Each test runs the same path: SetUp opens the recording device, makes the two fake targets and
// installs hooks; Gather queues one triangle in context 0; FlushContext(0) turns it into device
// calls. The result is read from the call log, the device's current state, the recorded draws or
// the events list. The fakes, the blend outputs and the events live at namespace scope, because
// the hooks capture nothing and must reach them there. The device has to be open before the fakes
// are made, and the fakes are released before it closes.
FakeDrawTarget renderFake, depthFake;

// What a blend set-up gives the shader and the passes.
struct BlendOutputs
{
	// SetBlendOutputs copies each field to the Brisel global of the matching name, which the draw
	// reads after its blend set-up.
	u8 shaderAlpha, refDoubled, constantAlpha, subtractClass;
	float values[4];
};
// The setAlphaBlend hook publishes this in the middle of a flush, so a test must fill it before
// FlushContext. A draw that does not blend never picks it up.
BlendOutputs blendFake;
// Overwrites all four flags and all four values. Calling it with {} therefore clears what an
// earlier draw left in these globals, which outlive a test.
void SetBlendOutputs(const BlendOutputs& b)
{
	Brisel::blendShaderAlpha = b.shaderAlpha;
	Brisel::alphaRefDoubled = b.refDoubled;
	Brisel::blendConstantAlpha = b.constantAlpha;
	Brisel::blendSubtractClass = b.subtractClass;
	for (int i = 0; i < 4; ++i)
		Brisel::blendShaderValues[i] = b.values[i];
}
// Holds only what the update and reinstate hooks report, in call order. Device calls go to the
// call log instead.
std::vector<std::string> events;

// One expected call of the log.
struct Call
{
	// The constructors choose the kind from their arguments: two make a render state, four floats
	// make a OneColor constant, and a bare Kind serves the two calls without arguments.
	enum Kind
	{
		State,
		Draw,
		OneColor,
		OneColorShader,
	} kind;
	D3DRENDERSTATETYPE state = D3DRS_ZENABLE;
	DWORD value = 0;
	float c[4] = {};

	// Left implicit so that the expected lists can write {D3DRS_ZENABLE, 0} for an entry.
	Call(D3DRENDERSTATETYPE s, DWORD v) : kind(State), state(s), value(v) {}
	explicit Call(Kind k) : kind(k) {}
	Call(float x, float y, float z, float w) : kind(OneColor), c{x, y, z, w} {}

	// Builds the text the call log would hold, so calls are compared as strings. State values and
	// floats go through the device layer's own formatting helpers to keep the spelling identical.
	std::string Line() const
	{
		switch (kind)
		{
			case State: return "SetRenderState(" + D3d9RenderStateText(state, value) + ")";
			// One triangle from vertex 0 fits every expected draw: Gather queues a single
			// triangle, and the start of the vertex window reaches the device through the stream
			// offset, not through this argument.
			case Draw: return "DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)";
			case OneColor:
				return "SetPixelShaderConstantF(25, {" + D3d9FloatText(c[0]) + ", " + D3d9FloatText(c[1]) + ", " +
					   D3d9FloatText(c[2]) + ", " + D3d9FloatText(c[3]) + "}, 1)";
			// The shader's name is looked up here and not when the Call is built, since OneColorPS
			// is constructed before there is a device. Line therefore needs an open device.
			case OneColorShader: return "SetPixelShader(" + oneColorShader->LogName() + ")";
		}
		return {};
	}
};
const Call D(Call::Draw);
const Call OneColorPS(Call::OneColorShader);

class BriselFlushTest : public testing::Test
{
protected:
	void SetUp() override
	{
		OpenQuietRecordingDevice();
		// A fatal failure inside the helper only returns from the helper, so it has to be checked
		// here before the device is used.
		if (HasFatalFailure())
			return;
		depthWritten = 0;
		alphaStencilActive = 0;
		alphaStencilHoldFrames = 0;
		gequalDepthBias = 0;
		drawStats = 0;
		Brisel::sceneOpen = 0;
		blendFake = {};
		SetBlendOutputs({});
		events.clear();
		ASSERT_TRUE(renderFake.Make(64, 32, renderTargetFormat, false));
		ASSERT_TRUE(depthFake.Make(64, 32, renderTargetFormat, true));
		// Starts from hooks that serve the two fakes; the assignments below replace just the ones
		// whose calls the tests watch or control.
		DrawHooks hooks = FakeTargetHooks<&renderFake, &depthFake>();
		hooks.update = [](void* t, s32, void*)
		{ events.push_back(t == &renderFake ? "update render" : "update depth"); };
		hooks.reinstate = [](u32 key) { events.push_back("reinstate " + std::to_string(key)); };
		// The ALPHABLENDENABLE call doubles as the marker after which Passes starts collecting, so
		// it must stay in this hook.
		hooks.setAlphaBlend = [](const DrawContext&)
		{
			device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
			SetBlendOutputs(blendFake);
		};
		drawHooks = hooks;
		for (DrawContext& ctx : drawContexts)
		{
			ctx.depthMask = 0xFFFFFFFF;
			// Makes the flush run the frame check, whose hook gives the context its fake targets.
			// Without it a fresh context would have nothing to draw into.
			ctx.needFrameCheck = 1;
			ctx.frame[1] = ctx.acceptedFrame[1] = 64;
			ctx.test = ZteAlways;
		}
	}
	void TearDown() override
	{
		// The hooks point at this file's fakes, so the defaults go back before those are released.
		drawHooks = DefaultDrawHooks();
		ResetGsState();
		renderFake.Release();
		depthFake.Release();
		CloseRecordingDevice();
		depthWritten = 0;
		alphaStencilActive = 0;
		SetBlendOutputs({});
	}

	// Bit 16 switches the depth test on and the field from bit 17 holds its kind, here 1 for
	// ALWAYS: 0x30000 together.
	static constexpr u32 ZteAlways = 1u << 16 | 1u << 17;

	// One triangle of context 0 with these attributes, waiting to be drawn.
	static void Gather(u16 attrs = 0, u16 type = 3)
	{
		primRegs->prim = type;
		primRegs->attrs = attrs;
		// Called after the primitive type and attributes are written and before the kick, so that
		// the triangle is queued under them.
		PrimitiveStateStep();
		gs.vertices[0].x = 0;
		gs.vertices[1].x = 32;
		gs.vertices[2].y = 32;
		gs.primIndex = 0;
		kickTable[type]();
	}
	static std::vector<std::string> Log() { return D3d9CallLogOf(direct3d).Lines(); }
	// Returns the log's current position. Handing it to Since leaves out everything logged
	// earlier, such as the set-up and previous cases.
	static size_t Mark() { return D3d9CallLogOf(direct3d).Mark(); }
	static std::vector<std::string> Since(size_t mark) { return D3d9CallLogOf(direct3d).Since(mark); }
	// The calls of the passes: after the blend set-up (its ALPHABLENDENABLE) and before the restore.
	static std::vector<std::string> Passes(const std::vector<std::string>& log)
	{
		std::vector<std::string> passes;
		bool in = false;
		for (const std::string& line : log)
		{
			// The first ALPHABLENDENABLE line is dropped whatever its value, and collecting starts
			// after it. Later ones are kept, which the PABE case needs because its passes switch
			// blending themselves. A log without such a line gives an empty list.
			if (!in)
			{
				in = line.rfind("SetRenderState(D3DRS_ALPHABLENDENABLE", 0) == 0;
				continue;
			}
			// The first call of the restore ends the list, so the state put back after the passes
			// is not compared.
			if (line.rfind("SetRenderState(D3DRS_CLIPPLANEENABLE", 0) == 0)
				break;
			passes.push_back(line);
		}
		return passes;
	}
	static std::vector<std::string> Lines(const std::vector<Call>& calls)
	{
		std::vector<std::string> lines;
		for (const Call& c : calls)
			lines.push_back(c.Line());
		return lines;
	}
	// Reads the value the device holds now. It also covers states the draw did not set again
	// because they already had the right value, which the log would not show.
	static DWORD RenderState(D3DRENDERSTATETYPE s) { return device->State().renderStates[s]; }
	static const std::vector<D3d9RecordedDraw>& Draws() { return *D3d9RecordedDraws(device); }
};

// What the passes of pass A (FBA and PABE marking) and pass F (destination-alpha bookkeeping) write, with
// depth written and tested, no alpha test and all four channels written.
std::vector<Call> PassA()
{
	// Marks the pixels of high source alpha with stencil value 4. The alpha is doubled and tested
	// against 0xFF: 0x80 gives 256, clamps to 0xFF and passes, while 0x7F gives 254 and fails.
	// Write mask 0x1E leaves bit 0, the stored destination alpha, untouched, and depth and colour
	// writes are off so that only the stencil changes.
	return {{D3DRS_STENCILWRITEMASK, 0x1E},
			{D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
			{D3DRS_STENCILFAIL, D3DSTENCILOP_ZERO},
			{D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
			{D3DRS_STENCILREF, 4},
			{D3DRS_ZENABLE, 0},
			{D3DRS_ZWRITEENABLE, 0},
			{D3DRS_COLORWRITEENABLE, 0},
			{D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
			{D3DRS_ALPHATESTENABLE, 1},
			{D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
			{D3DRS_ALPHAREF, 0xFF},
			{1, 2, 0, 0},
			D,
			{D3DRS_ALPHATESTENABLE, 0},
			{D3DRS_COLORWRITEENABLE, 0xF},
			{D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
			{D3DRS_ZWRITEENABLE, 1},
			{D3DRS_ZENABLE, 1}};
}
std::vector<Call> PassF()
{
	// Works on pixels the main pass marked with 2. Under read mask 6, reference 2 matches those
	// without mark 4 and writes 2 & 1 = 0 to the destination-alpha bit; reference 7 matches those
	// with both marks and writes 1. The last draw clears the working bits through mask 0x1E, so
	// the next draw starts without old marks while bit 0 survives.
	return {{D3DRS_STENCILWRITEMASK, 1},
			{D3DRS_STENCILMASK, 6},
			{D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
			{D3DRS_STENCILFUNC, D3DCMP_EQUAL},
			{D3DRS_STENCILREF, 2},
			{D3DRS_ZENABLE, 0},
			{D3DRS_ZWRITEENABLE, 0},
			{D3DRS_COLORWRITEENABLE, 0},
			{D3DRS_ALPHATESTENABLE, 0},
			OneColorPS,
			D,
			{D3DRS_STENCILREF, 7},
			{D3DRS_STENCILFUNC, D3DCMP_EQUAL},
			D,
			{D3DRS_STENCILWRITEMASK, 0x1E},
			{D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
			{D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
			{D3DRS_STENCILREF, 0},
			D,
			{D3DRS_COLORWRITEENABLE, 0xF},
			{D3DRS_ZWRITEENABLE, 1},
			{D3DRS_ZENABLE, 1},
			{D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}};
}
// Lets a case join the shared passes around its own. The middle part has to be spelled
// std::vector<Call>{...}, because a bare braced list cannot be an operand.
std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// The passes of a matrix of TEST, ABE, PABE, FBA and blend outputs, call by call.
TEST_F(BriselFlushTest, ThePassesOfEachStateInOrder)
{
	// This is 255/128, the scale that takes a GS alpha of 0x80 to 255; 0x40 becomes 127.5.
	const float plain = 1.9921875f;
	// Fields of TEST: bit 0 enables the alpha test, bits 1 to 3 hold its function, 4 to 11 the
	// reference, 12 and 13 the fail mode, 14 and 15 DATE and DATM. An enabled GEQUAL 0x80 is 1 | 5
	// << 1 | 0x80 << 4 = 0x80B.
	const u32 ate = 1, afail1 = 1u << 12, afail2 = 2u << 12, afail3 = 3u << 12, date = 1u << 14, datm = 1u << 15;
	const auto atst = [](u32 f) { return f << 1; };
	const auto aref = [](u32 r) { return r << 4; };
	const struct Case
	{
		const char* what;
		u32 test;
		u16 attrs;
		s32 pabe, fba, depth;
		BlendOutputs blend;
		// Some stencil references carry two things at once. With DATE, 3 compares bit 0 with DATM
		// 1 through read mask 1 and writes drawn mark 2 through write mask 2; DATM 0 uses 2 for
		// the same. With PABE, reference 6 under read mask 4 picks the pixels pass A marked, to be
		// blended, and reference 2 picks the rest, drawn with blending off.
		std::vector<Call> passes;
	} cases[] = {
		{"no test, no blend", ZteAlways, 0, 0, 0, 0, {}, {{1, plain, 0, 0}, D}},
		{"ATST NEVER with AFAIL FB_ONLY: no main pass, the failing pixels without depth",
		 ZteAlways | ate | atst(0) | afail1,
		 0,
		 0,
		 0,
		 0,
		 {},
		 {{1, plain, 0, 0},
		  {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
		  {D3DRS_ZWRITEENABLE, 0},
		  D,
		  {D3DRS_ZWRITEENABLE, 1},
		  {D3DRS_COLORWRITEENABLE, 0xF}}},
		{"the same with depth through the second target",
		 ZteAlways | ate | atst(0) | afail1,
		 0,
		 0,
		 0,
		 1,
		 {},
		 {{1, plain, 0, 0},
		  {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
		  {D3DRS_ZWRITEENABLE, 0},
		  {D3DRS_COLORWRITEENABLE1, 0},
		  D,
		  {D3DRS_ZWRITEENABLE, 1},
		  {D3DRS_COLORWRITEENABLE1, 0xF},
		  {D3DRS_COLORWRITEENABLE, 0xF}}},
		{"AFAIL ZB_ONLY",
		 ZteAlways | ate | atst(2) | aref(0x40) | afail2,
		 0,
		 0,
		 0,
		 0,
		 {},
		 {{1, plain, 0, 0},
		  D,
		  {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
		  {D3DRS_COLORWRITEENABLE, 0},
		  D,
		  {D3DRS_COLORWRITEENABLE, 0xF}}},
		{"AFAIL RGB_ONLY",
		 ZteAlways | ate | atst(5) | aref(0x80) | afail3,
		 0,
		 0,
		 0,
		 0,
		 {},
		 {{1, plain, 0, 0},
		  D,
		  {D3DRS_ALPHAFUNC, D3DCMP_LESS},
		  {D3DRS_COLORWRITEENABLE, 7},
		  {D3DRS_ZWRITEENABLE, 0},
		  D,
		  {D3DRS_ZWRITEENABLE, 1},
		  {D3DRS_COLORWRITEENABLE, 0xF}}},
		{"DATE with DATM 1",
		 ZteAlways | date | datm,
		 0,
		 0,
		 0,
		 0,
		 {},
		 PassA() +
			 std::vector<Call>{{1, plain, 0, 0},
							   {D3DRS_STENCILWRITEMASK, 2},
							   {D3DRS_STENCILMASK, 1},
							   {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
							   {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
							   {D3DRS_STENCILREF, 3},
							   D} +
			 PassF()},
		{"DATE with DATM 0",
		 ZteAlways | date,
		 0,
		 0,
		 0,
		 0,
		 {},
		 PassA() +
			 std::vector<Call>{{1, plain, 0, 0},
							   {D3DRS_STENCILWRITEMASK, 2},
							   {D3DRS_STENCILMASK, 1},
							   {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
							   {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
							   {D3DRS_STENCILREF, 2},
							   D} +
			 PassF()},
		{"PABE",
		 ZteAlways,
		 0,
		 1,
		 0,
		 0,
		 {},
		 PassA() +
			 std::vector<Call>{{D3DRS_ALPHABLENDENABLE, 1},
							   {1, plain, 0, 0},
							   {D3DRS_STENCILWRITEMASK, 2},
							   {D3DRS_STENCILMASK, 0},
							   {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
							   {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
							   {D3DRS_STENCILREF, 2},
							   {D3DRS_STENCILREF, 6},
							   {D3DRS_STENCILMASK, 4},
							   {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
							   D,
							   {D3DRS_ALPHABLENDENABLE, 0},
							   {D3DRS_STENCILREF, 2},
							   {1, 2, 0, 0},
							   D,
							   {D3DRS_STENCILMASK, 0},
							   {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}} +
			 PassF()},
		{"FBA",
		 ZteAlways,
		 0,
		 0,
		 1,
		 0,
		 {},
		 PassA() + std::vector<Call>{{1, plain, 0, 0},
									 D,
									 {D3DRS_STENCILWRITEMASK, 1},
									 {D3DRS_STENCILMASK, 6},
									 {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
									 {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
									 {D3DRS_STENCILREF, 7},
									 {D3DRS_ZENABLE, 0},
									 {D3DRS_ZWRITEENABLE, 0},
									 {D3DRS_COLORWRITEENABLE, 8},
									 {D3DRS_ALPHATESTENABLE, 1},
									 {D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL},
									 {D3DRS_ALPHAREF, 0xFF},
									 {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
									 {D3DRS_DESTBLENDALPHA, D3DBLEND_ONE},
									 {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
									 {1, 1, 1, 1},
									 OneColorPS,
									 D,
									 {D3DRS_ALPHATESTENABLE, 0},
									 {D3DRS_STENCILWRITEMASK, 0x1E},
									 {D3DRS_STENCILMASK, 6},
									 {D3DRS_STENCILPASS, D3DSTENCILOP_ZERO},
									 {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
									 {D3DRS_STENCILFUNC, D3DCMP_GREATER},
									 {D3DRS_STENCILREF, 0},
									 D,
									 {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
									 {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
									 {D3DRS_COLORWRITEENABLE, 0xF},
									 {D3DRS_ZWRITEENABLE, 1},
									 {D3DRS_ZENABLE, 1}}},
		{"a blend whose alpha the test reads: pass B through the stencil, then pass E",
		 ZteAlways | ate | atst(5) | aref(0x90),
		 0x08,
		 0,
		 0,
		 0,
		 {1, 0, 1, 0, {1, 0.5f, 0, 0.25f}},
		 {{D3DRS_ZWRITEENABLE, 0},
		  {D3DRS_COLORWRITEENABLE, 0},
		  {1, 2, 0, 0},
		  {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
		  {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
		  {D3DRS_STENCILENABLE, 1},
		  {D3DRS_STENCILREF, 0},
		  {D3DRS_STENCILWRITEMASK, 0x1E},
		  {D3DRS_ALPHATESTENABLE, 0},
		  D,
		  {D3DRS_ALPHATESTENABLE, 1},
		  {1, 1, 0, 0},
		  {D3DRS_ALPHAREF, 0x90},
		  {D3DRS_STENCILREF, 8},
		  {D3DRS_STENCILWRITEMASK, 8},
		  {D3DRS_ZENABLE, 0},
		  D,
		  {D3DRS_ZENABLE, 1},
		  {D3DRS_ALPHATESTENABLE, 0},
		  {D3DRS_COLORWRITEENABLE, 0xF},
		  {D3DRS_ZWRITEENABLE, 1},
		  {1, 0.5f, 0, 0.25f},
		  {D3DRS_STENCILENABLE, 1},
		  {D3DRS_STENCILWRITEMASK, 2},
		  {D3DRS_STENCILMASK, 8},
		  {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE},
		  {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
		  {D3DRS_STENCILREF, 10},
		  D,
		  {D3DRS_ALPHATESTENABLE, 0},
		  {D3DRS_COLORWRITEENABLE, 8},
		  {D3DRS_ZWRITEENABLE, 0},
		  {D3DRS_STENCILMASK, 0xA},
		  {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
		  {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
		  {D3DRS_STENCILREF, 0xA},
		  {0, 2, 0, 0},
		  D}},
		{"a subtractive blend into a float target: the clamping pass",
		 ZteAlways,
		 0x08,
		 0,
		 0,
		 0,
		 {0, 0, 0, 3, {}},
		 {{1, plain, 0, 0},
		  D,
		  {D3DRS_STENCILENABLE, 0},
		  {D3DRS_ALPHABLENDENABLE, 1},
		  {D3DRS_ALPHATESTENABLE, 0},
		  {D3DRS_ZENABLE, 0},
		  {D3DRS_ZWRITEENABLE, 0},
		  {D3DRS_COLORWRITEENABLE, 7},
		  OneColorPS,
		  {D3DRS_DESTBLEND, D3DBLEND_ONE},
		  {D3DRS_SRCBLEND, D3DBLEND_ONE},
		  {0, 0, 0, 0},
		  {D3DRS_BLENDOP, D3DBLENDOP_MAX},
		  D,
		  {1, 1, 1, 1},
		  {D3DRS_BLENDOP, D3DBLENDOP_MIN},
		  D,
		  {D3DRS_ZWRITEENABLE, 1},
		  {D3DRS_ZENABLE, 1}}},
	};
	for (const Case& t : cases)
	{
		SCOPED_TRACE(t.what);
		// Clears what the previous case left, which also wipes the values SetUp gave the contexts,
		// so they are set again below.
		ResetGsState();
		for (DrawContext& ctx : drawContexts)
		{
			ctx.depthMask = 0xFFFFFFFF;
			ctx.needFrameCheck = 1;
			ctx.frame[1] = ctx.acceptedFrame[1] = 64;
		}
		// A DATE case turns destination alpha in the stencil on, and the next case would otherwise
		// inherit it and log extra stencil calls.
		alphaStencilActive = 0;
		depthWritten = t.depth;
		blendFake = t.blend;
		DrawContext& ctx = drawContexts[0];
		ctx.test = t.test;
		ctx.fba = t.fba;
		gs.pabe = t.pabe;
		Gather(t.attrs);
		// Taken after Gather, so only the flush's own calls are looked at.
		const size_t mark = Mark();
		FlushContext(0);
		EXPECT_EQ(Passes(Since(mark)), Lines(t.passes));
		// The PABE case gathers with attributes 0 and still expects a blended pass, yet the
		// remembered attributes must stay 0.
		EXPECT_EQ(ctx.lastPrimAttr, t.attrs) << "PABE's ABE is the draw's only";
		EXPECT_EQ(ctx.vertexCount, 0);
	}
}
} // namespace

namespace
{
// Nothing is drawn when the depth test can never pass, without targets, or for a target-CLUT texture the game's
// option turns off; the primitives are gone and the window stays where it was.
TEST_F(BriselFlushTest, DrawsThatCannotShowAnythingAreDropped)
{
	const struct
	{
		const char* what;
		u32 test, options;
		bool targets;
		u32 texturePsm;
	} cases[] = {
		{"ZTE with ZTST NEVER", 1u << 16, 0, true, 0},
		{"no target after the frame check", ZteAlways, 0, false, 0},
		{"PSMT8H with No target CLUT", ZteAlways, GameOption_NoTargetClut, true, 0x1B},
	};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(t.what);
		DrawContext& ctx = drawContexts[0];
		ctx.test = t.test;
		ctx.needFrameCheck = 1;
		ctx.tex0.psm = static_cast<u8>(t.texturePsm);
		gameOptions = t.options;
		// A frame check that does nothing leaves the context without targets.
		if (!t.targets)
			drawHooks.checkFrame = [](s32, u32) {};
		// Textured, because the case with the CLUT option depends on the texture's format.
		Gather(0x02);
		const size_t mark = Mark();
		FlushContext(0);
		// Other device calls may still happen; only a DrawPrimitive counts as a failure.
		for (const std::string& line : Since(mark))
			EXPECT_EQ(line.find("DrawPrimitive"), std::string::npos) << line;
		EXPECT_EQ(ctx.vertexCount, 0);
		// A real draw would have moved the start on by 512.
		EXPECT_EQ(ctx.vertexStart, 0);
		// Undoes the empty check for the next case; clearing the target pointers afterwards makes
		// that case get its targets from its own check.
		drawHooks.checkFrame = [](s32 c, u32)
		{
			drawContexts[c].renderTarget = &renderFake;
			drawContexts[c].depthTarget = &depthFake;
		};
		ctx.renderTarget = ctx.depthTarget = nullptr;
	}
	// SetUp and TearDown do not assign the options, so a test that changes them puts them back
	// itself.
	gameOptions = 0;
}

// The alpha test as TEST asks, with NOTEQUAL 0xff drawn as LESS 255 and the reference doubled while the blend
// halves the shader's alpha.
TEST_F(BriselFlushTest, TheAlphaTestOfTest)
{
	// A doubled reference is clamped to a byte: 0x90 would be 0x120 and becomes 0xFF, while 0x40
	// gives 0x80 and 0x7F gives 0xFE. LESS 0xFF can stand for NOTEQUAL 0xFF because no 8-bit alpha
	// lies above it.
	const struct
	{
		u32 atst, aref;
		u8 doubled;
		DWORD func, ref;
	} cases[] = {
		{7, 0xFF, 0, D3DCMP_LESS, 0xFF},         {7, 0xFE, 0, D3DCMP_NOTEQUAL, 0xFE},
		{5, 0x90, 1, D3DCMP_GREATEREQUAL, 0xFF}, {5, 0x40, 1, D3DCMP_GREATEREQUAL, 0x80},
		{3, 0x40, 0, D3DCMP_LESSEQUAL, 0x40},    {6, 0x7F, 1, D3DCMP_GREATER, 0xFE},
	};
	for (const auto& t : cases)
	{
		// Set directly, since these draws do not blend and so the blend hook does not replace it.
		Brisel::alphaRefDoubled = t.doubled;
		drawContexts[0].test = ZteAlways | 1 | t.atst << 1 | t.aref << 4;
		Gather();
		FlushContext(0);
		EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 1u);
		EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), t.func) << t.atst << " " << t.aref;
		EXPECT_EQ(RenderState(D3DRS_ALPHAREF), t.ref) << t.atst << " " << t.aref;
	}
	// TEST still asks for the alpha test from the last case, so the option alone must turn it off.
	gameOptions = GameOption_DisableAlphaTesting;
	Gather();
	FlushContext(0);
	EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 0u);
	gameOptions = 0;
}

// A 24-bit frame never writes alpha and has no destination alpha; a frame mask byte of 0xff drops its channel.
TEST_F(BriselFlushTest, TheColourWriteMaskFollowsTheFrame)
{
	// Mask bits are 1 red, 2 green, 4 blue and 8 alpha. Frame mask 0xFF0000FF covers alpha and
	// red, so 0xF loses 8 and 1 and leaves 6. With alpha not written, the stencil stays off even
	// though DATE is set.
	const struct
	{
		u32 psm, fbm, test;
		DWORD mask, stencil;
	} cases[] = {
		{0x00, 0, ZteAlways, 0xF, 0},
		{0x01, 0, ZteAlways | 1u << 14, 0x7, 0},
		{0x00, 0, ZteAlways | 1u << 14, 0xF, 1},
		{0x00, 0x0000FF00, ZteAlways, 0xD, 0},
		{0x00, 0xFF0000FF, ZteAlways | 1u << 14, 0x6, 0},
	};
	for (const auto& t : cases)
	{
		alphaStencilActive = 0;
		// The format is given to the target and not to the context, because the draw takes it from
		// the target it is bound to.
		renderFake.psm = t.psm;
		drawContexts[0].acceptedFrame[4] = t.fbm;
		drawContexts[0].test = t.test;
		Gather();
		FlushContext(0);
		EXPECT_EQ(colorWriteMask, t.mask) << t.psm << " " << t.fbm;
		EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), t.mask);
		EXPECT_EQ(RenderState(D3DRS_STENCILENABLE), t.stencil) << "the destination alpha lives in the stencil";
	}
}

// The depth test and its bias, set only when the kind of test changes.
TEST_F(BriselFlushTest, DepthFunctionAndBias)
{
	// The order of the rows matters: the second repeats the first to show that the bias is not
	// sent again, and ALWAYS sends none. The bias values are float bit patterns, as Direct3D 9
	// expects for this state.
	const struct
	{
		u32 ztst;
		u32 options;
		DWORD func;
		u32 bias; // 0: not set again
	} cases[] = {
		{2, 0, D3DCMP_GREATEREQUAL, 0x399D4952},
		{2, 0, D3DCMP_GREATEREQUAL, 0},
		{3, 0, D3DCMP_GREATER, 0x377BA882},
		{1, 0, D3DCMP_ALWAYS, 0},
		{2, GameOption_RelaxedDepth, D3DCMP_GREATEREQUAL, 0x37FBA882},
		{3, GameOption_RelaxedDepth, D3DCMP_GREATER, 0x38D1B717},
	};
	for (const auto& t : cases)
	{
		Brisel::depthTestFrames = 0;
		gameOptions = t.options;
		drawContexts[0].test = 1u << 16 | t.ztst << 17;
		Gather();
		const size_t mark = Mark();
		FlushContext(0);
		// The log is searched because a needless second call would leave the same final state and
		// go unnoticed there.
		std::vector<std::string> biases;
		for (const std::string& line : Since(mark))
			if (line.rfind("SetRenderState(D3DRS_DEPTHBIAS", 0) == 0)
				biases.push_back(line);
		if (t.bias)
			EXPECT_EQ(biases,
					  std::vector<std::string>{"SetRenderState(" + D3d9RenderStateText(D3DRS_DEPTHBIAS, t.bias) + ")"});
		else
			EXPECT_TRUE(biases.empty());
		EXPECT_EQ(RenderState(D3DRS_ZFUNC), t.func);
		EXPECT_EQ(Brisel::depthTestFrames, t.ztst >= 2 ? 2 : 0);
	}
	gameOptions = 0;
}

// The main pass's colour constant: the exact alpha scale when the test is EQUAL to at most 0x80.
TEST_F(BriselFlushTest, TheMainColourConstant)
{
	// The exact scale is the plain one times 255: 1.9921875 * 255 = 508.0078125, which is the
	// float 0x43FE0100. Reference 0x81 or a function other than EQUAL falls back to the plain
	// scale.
	const struct
	{
		u32 test;
		float second;
	} cases[] = {
		{ZteAlways | 1 | 4u << 1 | 0x80u << 4, std::bit_cast<float>(0x43FE0100u)},
		{ZteAlways | 1 | 4u << 1 | 0x81u << 4, 1.9921875f},
		{ZteAlways | 1 | 5u << 1 | 0x40u << 4, 1.9921875f},
	};
	for (const auto& t : cases)
	{
		drawContexts[0].test = t.test;
		Gather();
		FlushContext(0);
		ASSERT_FALSE(Draws().empty());
		const float* c25 = Draws().back().pixelConstants[25];
		EXPECT_EQ(c25[0], 1.0f);
		EXPECT_EQ(c25[1], t.second);
	}
	// A blend whose alpha the shader makes gives its values, the exact ones times 255.
	blendFake = {1, 0, 0, 0, {1, 0.5f, 0, 0.25f}};
	drawContexts[0].test = ZteAlways | 1 | 4u << 1 | 0x40u << 4;
	Gather(0x08);
	FlushContext(0);
	const float* c25 = Draws().back().pixelConstants[25];
	// The blend's own values are scaled the same way for an EQUAL test: 0.5 becomes 127.5 and 0.25
	// becomes 63.75.
	EXPECT_EQ(c25[1], 0.5f * 255);
	EXPECT_EQ(c25[3], 0.25f * 255);
}

// A draw records the window's vertices from its start, binds the context's targets and moves the window on.
TEST_F(BriselFlushTest, ADrawUsesTheWindowAndMovesItOn)
{
	Gather();
	// A value other than 0, so that the reset expected after the flush can be seen.
	Brisel::maxSpriteY = 40;
	const size_t before = Draws().size();
	FlushContext(0);
	ASSERT_EQ(Draws().size(), before + 1);
	const D3d9RecordedDraw& draw = Draws().back();
	EXPECT_EQ(draw.vertexCount, 3u);
	GpuVertex v[3];
	std::memcpy(v, draw.vertices.data(), sizeof(v));
	// The GS position 32 set by Gather arrives halved in the vertex.
	EXPECT_EQ(v[1].x, 16);
	EXPECT_EQ(v[2].y, 16);
	EXPECT_EQ(draw.renderTarget0, renderFake.surface->LogName());
	EXPECT_EQ(draw.depthStencil, depthFake.depth->LogName());
	// The window advances by a fixed 512 vertices although three were used.
	EXPECT_EQ(drawContexts[0].vertexStart, 512);
	// Each of these one-triangle draws adds 0x100001, raising a low and a high counter by one;
	// after the second draw it reads 0x200002.
	EXPECT_EQ(drawStats, 0x100001u);
	EXPECT_EQ(Brisel::maxSpriteY, 0);
	EXPECT_EQ(Brisel::sceneOpen, 1);
	EXPECT_EQ(boundContextIndex, 0);
	EXPECT_EQ(drawContexts[0].targetsBound, 1);

	// The next window is written without overwriting, and drawn from its own start.
	Gather();
	FlushContext(0);
	// The offset is in bytes, at 28 per vertex: 512 * 28 = 14336.
	EXPECT_EQ(device->State().streamOffset, 512u * 28);
	EXPECT_EQ(drawContexts[0].vertexStart, 1024);
	EXPECT_EQ(drawStats, 0x200002u);
}

// A frame 160 blocks above its 640-wide target's base starts 16 rows down in it.
TEST_F(BriselFlushTest, AFrameInsideItsTargetMovesThePositionAndTheScissor)
{
	renderFake.fbp = 0x100;
	renderFake.fbw = 640;
	renderFake.fbh = 512;
	renderFake.posXY[3] = 1.0f;
	DrawContext& ctx = drawContexts[0];
	// At 64 pixels a block, 160 blocks are 10240 pixels, or 16 rows of 640.
	ctx.acceptedFrame[0] = 0x100 + 160;
	ctx.scissor[0] = 8 * 8;
	ctx.scissor[1] = 0;
	ctx.scissor[2] = 639 * 8;
	ctx.scissor[3] = 447 * 8;
	// The view points at the fake's own scissor array, so the rectangle computed through it shows
	// up in renderFake.
	DrawTargetView view = FakeDrawTarget::View(&renderFake);
	SetTargetTransform(static_cast<s32>(ctx.acceptedFrame[0]), view, ctx.scissor, 0);
	// The scissor comes in eighths of a pixel with inclusive ends: right is 639 + 1 = 640, and
	// bottom is 447 + 1 plus the 16 rows = 464.
	const s32 expected[4] = {8, 16, 640, 464};
	for (s32 i = 0; i < 4; ++i)
		EXPECT_EQ(renderFake.scissor[i], expected[i]) << i;
	float vertex[D3d9ShaderConstants][4], pixel[D3d9ShaderConstants][4];
	device->CopyConstants(vertex, pixel);
	// Clip space is 2 high, so 16 of 512 rows shift the position by 2 * 16 / 512 = 0.0625.
	EXPECT_FLOAT_EQ(vertex[2][3], 1.0f - 32.0f / 512);

	// Its own frame base: nothing moves; at antialiasing level 1 the rectangle doubles across.
	aaShiftX = 1;
	SetTargetTransform(0x100, view, ctx.scissor, 1);
	const s32 own[4] = {16, 0, 1280, 448};
	for (s32 i = 0; i < 4; ++i)
		EXPECT_EQ(renderFake.scissor[i], own[i]) << i;
	device->CopyConstants(vertex, pixel);
	EXPECT_EQ(vertex[3][3], 1.0f);
	// The shift is a global that would double the rectangles of later tests.
	aaShiftX = 0;
}

// Binding a context's targets: stale targets are filled first, a temporary depth target becomes permanent once
// depth is written, samplers let go of the render target's texture, and the other context's binding is over.
TEST_F(BriselFlushTest, BindingTheTargetsOfAContext)
{
	DrawContext& ctx = drawContexts[0];
	ctx.renderTarget = &renderFake;
	ctx.depthTarget = &depthFake;
	// The device holds one set of targets, so binding context 0 must end this claim.
	drawContexts[1].targetsBound = 1;
	depthFake.fbp = 0x80;
	depthFake.status = DrawTarget_Temporary | DrawTarget_Stale;
	// The target's texture must leave the samplers before it is drawn into, since Direct3D 9 does
	// not support reading and writing one surface in the same draw.
	stageTextures[1] = renderFake.texture;
	BindContextTargets(0);
	// The order counts: the target becomes permanent under its key, 64 << 16 | 0x80 = 0x400080,
	// before it is filled.
	EXPECT_EQ(events, (std::vector<std::string>{"reinstate " + std::to_string(64 << 16 | 0x80), "update depth"}));
	EXPECT_EQ(stageTextures[1], nullptr);
	EXPECT_EQ(device->State().renderTargets[0], renderFake.surface);
	EXPECT_EQ(device->State().depthStencil, depthFake.depth);
	EXPECT_EQ(device->State().viewport.Width, 64u);
	EXPECT_EQ(ctx.targetsBound, 1);
	EXPECT_EQ(drawContexts[1].targetsBound, 0);

	// With ZMSK the temporary target only stops being stale; a stale render target is filled and binds itself.
	events.clear();
	ctx.zmsk = 1;
	depthFake.status = DrawTarget_Temporary | DrawTarget_Stale;
	renderFake.status = DrawTarget_Stale;
	BindContextTargets(0);
	// With depth masked there is neither a reinstate nor a depth update; only the stale flag goes.
	EXPECT_EQ(events, std::vector<std::string>{"update render"});
	EXPECT_EQ(depthFake.status, DrawTarget_Temporary);
}
} // namespace

namespace
{
// The draw sees the target code's render and depth targets through their own fields.
TEST_F(BriselFlushTest, TheDrawReadsTheTargetsOwnFields)
{
	// Borrows the fake's surface and texture and gives the numeric fields different values, so
	// that a view mixing up two of them, such as fbh and height, fails.
	Brisel::CRenderTarget colour;
	colour.surface = renderFake.surface;
	colour.texture = renderFake.texture;
	colour.fbp = 0x40;
	colour.fbw = 640;
	colour.fbh = 448;
	colour.height = 224;
	colour.x0 = 16;
	colour.y0 = 32;
	colour.psm = 2;
	colour.status = 6;
	const DrawTargetView v = DefaultDrawHooks().view(&colour);
	EXPECT_EQ(v.surface, renderFake.surface);
	EXPECT_EQ(v.texture, renderFake.texture);
	EXPECT_EQ(v.depthStencil, nullptr);
	EXPECT_EQ(v.fbp, 0x40);
	EXPECT_EQ(v.fbw, 640);
	EXPECT_EQ(v.fbh, 448);
	EXPECT_EQ(v.height, 224);
	EXPECT_EQ(v.x0, 16);
	EXPECT_EQ(v.y0, 32);
	EXPECT_EQ(v.psm, 2u);
	// The position, scissor and status are passed as pointers into the target, so what the draw
	// writes through a view reaches the target itself.
	EXPECT_EQ(v.posXY, colour.posXY);
	EXPECT_EQ(v.scissor, colour.scissor);
	EXPECT_EQ(v.status, &colour.status);

	Brisel::CDepthTarget depth;
	depth.depthStencilSurface = depthFake.depth;
	EXPECT_EQ(DefaultDrawHooks().view(&depth).depthStencil, depthFake.depth);
	// The fakes own these surfaces.
	colour.surface = nullptr;
	colour.texture = nullptr;
	depth.depthStencilSurface = nullptr;
}
} // namespace
