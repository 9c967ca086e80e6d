// The primitive kicks on the recording device: GpuVertex records, the 512-record windows of the vertex buffer and
// their locks, the thresholds that draw a full context, the sprite's corners and the primitive-state step. The
// draw itself is replaced by a recorder that takes what the window holds and moves the window on as a draw does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselDrawFakes.h"
#include "BriselFrameCheck.h"
#include "BriselKicks.h"
#include "BriselPlugin.h"
#include "BriselRecordingDevice.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"

namespace
{
struct Drawn
{
	s32 context;
	s32 primitives;
	std::vector<GpuVertex> vertices;
};
std::vector<Drawn> drawn;
// Vertices a primitive of the last kicked type takes in the window.
s32 verticesPer = 3;

void RecordFlush(s32 c)
{
	DrawContext& ctx = drawContexts[c];
	if (ctx.vertexCount == 0)
		return;
	const auto* v = static_cast<const GpuVertex*>(ctx.vertexData);
	drawn.push_back({c, ctx.vertexCount, {v, v + ctx.vertexCount * verticesPer}});
	UnlockVertexWindow(c);
	ctx.vertexStart += VertexWindowRecords;
	ctx.vertexCount = 0;
}

std::vector<std::string> applied;
void RecordApply(DrawContext& ctx)
{
	applied.push_back("apply " + std::to_string(ctx.contextIndex));
	ctx.tex0Pending = 0;
}

class BriselKickTest : public testing::Test
{
protected:
	void SetUp() override
	{
		OpenQuietRecordingDevice();
		if (HasFatalFailure())
			return;
		SetAntialiasing(0);
		Flush = &RecordFlush;
		ApplyPendingTex0 = &RecordApply;
		drawn.clear();
		applied.clear();
		Brisel::maxSpriteY = 0;
		for (DrawContext& ctx : drawContexts)
			ctx.depthMask = 0xFFFFFFFF;
	}
	void TearDown() override
	{
		Flush = saved.flush;
		ApplyPendingTex0 = saved.apply;
		ResetGsState();
		CloseRecordingDevice();
		SetAntialiasingShifts(0, 0);
	}

	static void SetAntialiasingShifts(s32 x, s32 y)
	{
		aaShiftX = x;
		aaShiftY = y;
	}

	// The active primitive: its type and attributes (context from CTXT, bit 6).
	static void Prim(u16 type, u16 attrs = 0)
	{
		primRegs->prim = type;
		primRegs->attrs = attrs;
		verticesPer = type == 0 ? 1 : type <= 2 ? 2 : 3;
	}
	static GsVertex Vertex(u16 x, u16 y, u32 rgba = 0x80402010, u32 z = 0x1234, u32 f = 0)
	{
		GsVertex v{};
		v.x = x;
		v.y = y;
		v.rgba = rgba;
		v.z = z;
		v.f = f;
		return v;
	}
	static void Ring(const GsVertex& a, const GsVertex& b, const GsVertex& c, s32 index = 0)
	{
		gs.vertices[0] = a;
		gs.vertices[1] = b;
		gs.vertices[2] = c;
		gs.primIndex = index;
	}
	static const GpuVertex* Window(s32 c) { return static_cast<const GpuVertex*>(drawContexts[c].vertexData); }
	static std::vector<std::string> Locks()
	{
		const std::string prefix =
			"Lock(" + static_cast<IDirect3DVertexBuffer9*>(drawContexts[0].vertexBuffer)->LogName() + ", ";
		std::vector<std::string> locks;
		for (const std::string& line : D3d9CallLogOf(direct3d).Lines())
			if (line.rfind(prefix, 0) == 0)
				locks.push_back(line.substr(prefix.size()));
		return locks;
	}

	struct Saved
	{
		void (*flush)(s32) = Flush;
		void (*apply)(DrawContext&) = ApplyPendingTex0;
	} saved;
};

// Runs of equal state become one draw per full window, and no window ever holds more than 512 records.
TEST_F(BriselKickTest, AContextIsDrawnWhenItsWindowIsFull)
{
	const struct
	{
		const char* what;
		u16 type;
		s32 kicks;
		s32 firstDraw, left;
	} cases[] = {
		{"200 triangles", 3, 200, 170, 30},    {"513 points", 0, 513, 512, 1}, {"257 lines", 1, 257, 256, 1},
		{"171 fan triangles", 5, 171, 170, 1}, {"86 sprites", 6, 86, 170, 2},
	};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(t.what);
		drawn.clear();
		ResetGsState();
		for (DrawContext& ctx : drawContexts)
			ctx.depthMask = 0xFFFFFFFF;
		Prim(t.type);
		Ring(Vertex(0, 0), Vertex(16, 0), Vertex(0, 16));
		for (s32 i = 0; i < t.kicks; ++i)
			kickTable[t.type]();
		ASSERT_EQ(drawn.size(), 1u);
		EXPECT_EQ(drawn[0].primitives, t.firstDraw);
		EXPECT_EQ(drawContexts[0].vertexCount, t.left);
		RecordFlush(0);
		ASSERT_EQ(drawn.size(), 2u);
		for (const Drawn& d : drawn)
			EXPECT_LE(d.vertices.size(), 512u);
	}
}

// A sprite counts two triangles and shares the class of triangles: on 169 waiting triangles it draws them first.
TEST_F(BriselKickTest, ASpriteOnAlmostFullTrianglesDrawsThemFirst)
{
	Prim(3);
	Ring(Vertex(0, 0), Vertex(16, 0), Vertex(0, 16));
	for (s32 i = 0; i < 169; ++i)
		KickTriangle();
	EXPECT_TRUE(drawn.empty());
	Prim(6);
	KickSprite();
	ASSERT_EQ(drawn.size(), 1u);
	EXPECT_EQ(drawn[0].primitives, 169);
	EXPECT_EQ(drawContexts[0].vertexCount, 2);

	// 168 triangles and a sprite fill 510 records; the next triangle draws them.
	drawn.clear();
	RecordFlush(0);
	drawn.clear();
	Prim(3);
	for (s32 i = 0; i < 168; ++i)
		KickTriangle();
	Prim(6);
	KickSprite();
	EXPECT_TRUE(drawn.empty());
	EXPECT_EQ(drawContexts[0].vertexCount, 170);
	Prim(3);
	KickTriangle();
	ASSERT_EQ(drawn.size(), 1u);
	EXPECT_EQ(drawn[0].primitives, 170);
}

// The window moves on by 512 records at each draw, with a no-overwrite lock, and starts again at 0 with a
// discarding one when it would pass the end of the buffer.
TEST_F(BriselKickTest, WindowsLockWithoutOverwriteAndDiscardWhenTheyWrap)
{
	Prim(0);
	Ring(Vertex(0, 0), Vertex(16, 0), Vertex(0, 16));
	KickPoint();
	RecordFlush(0);
	KickPoint();
	RecordFlush(0);
	drawContexts[0].vertexStart = VertexBufferRecords - 512;
	KickPoint();
	RecordFlush(0);
	drawContexts[0].vertexStart = VertexBufferRecords - 511;
	KickPoint();
	EXPECT_EQ(drawContexts[0].vertexStart, 0);
	const std::vector<std::string> expected = {
		"0, 14336, NOSYSLOCK|DISCARD)",
		"14336, 14336, NOSYSLOCK|NOOVERWRITE)",
		std::to_string((VertexBufferRecords - 512) * 28) + ", 14336, NOSYSLOCK|NOOVERWRITE)",
		"0, 14336, NOSYSLOCK|DISCARD)",
	};
	EXPECT_EQ(Locks(), expected);
}

// A lock that fails leaves no window: the primitives are dropped, nothing is written, and one line says so. The
// line is said once per device: the next device's buffers are new, and a failure of theirs is told again.
TEST_F(BriselKickTest, AFailedLockDropsThePrimitivesAndSaysSoOncePerDevice)
{
	for (int device = 0; device < 2; ++device)
	{
		SCOPED_TRACE(testing::Message() << "device " << device);
		if (device)
		{
			CloseRecordingDevice();
			OpenQuietRecordingDevice();
			ASSERT_FALSE(HasFatalFailure());
			SetAntialiasing(0);
		}
		auto* buffer = static_cast<IDirect3DVertexBuffer9*>(drawContexts[0].vertexBuffer);
		ASSERT_NE(buffer, nullptr);
		void* held = nullptr;
		ASSERT_EQ(buffer->Lock(0, 28, &held, 0), D3D_OK); // a second lock of the buffer is refused
		const std::vector<u8> before(buffer->storage->begin(), buffer->storage->end());
		Prim(3);
		Ring(Vertex(0, 0), Vertex(16, 0), Vertex(0, 16));
		testing::internal::CaptureStdout();
		KickTriangle();
		KickTriangle();
		const std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(drawContexts[0].vertexData, nullptr);
		EXPECT_EQ(drawContexts[0].vertexCount, 0);
		EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer->storage->begin()));
		EXPECT_EQ(out, "Brisel: could not lock the vertex buffer of context 0: its primitives are dropped\n");
		buffer->Unlock();
		KickTriangle();
		EXPECT_EQ(drawContexts[0].vertexCount, 1);
	}
}

// What each field of a GpuVertex holds.
TEST_F(BriselKickTest, GpuVertexFields)
{
	DrawContext& ctx = drawContexts[0];
	ctx.offx = 0x8000;
	ctx.offy = 0x7F00;
	uvScale[0][0] = 0.0625f / 256;
	uvScale[0][1] = 0.0625f / 128;
	GsVertex v = Vertex(0x7FF0, 0x8013, 0x7F000000, 0x12345, 0xFF);
	v.s = 0.25f;
	v.t = 0.5f;
	v.q = 2.0f;
	v.u = 0x100;
	v.v = 0x40;

	GpuVertex g = MakeGpuVertex(v, ctx, v.rgba, 0);
	EXPECT_EQ(g.x, -8) << "(0x7ff0 - 0x8000) >> 1, arithmetic";
	EXPECT_EQ(g.y, 0x89);
	EXPECT_EQ(static_cast<u16>(g.z), 0xFF * 128 + 127) << "fog";
	EXPECT_EQ(g.w, 0);
	EXPECT_EQ(g.colour, 0x7F000000u);
	u32 z;
	std::memcpy(&z, g.texture0, 4);
	EXPECT_EQ(z, 0x12345u);
	EXPECT_EQ(g.s, 0.0f) << "no texture coordinates without TME";

	g = MakeGpuVertex(v, ctx, v.rgba, 0x02);
	EXPECT_EQ(g.s, 0.25f);
	EXPECT_EQ(g.t, 0.5f);
	EXPECT_EQ(g.q, 2.0f);
	g = MakeGpuVertex(v, ctx, v.rgba, 0x22);
	EXPECT_EQ(g.s, 0.0625f);
	EXPECT_EQ(g.t, 0.03125f);
	EXPECT_EQ(g.q, 1.0f);

	ctx.depthMask = 0xFFFF;
	g = MakeGpuVertex(v, ctx, v.rgba, 0);
	std::memcpy(&z, g.texture0, 4);
	EXPECT_EQ(z, 0xFFFFu) << "a 16-bit depth buffer holds at most 0xffff";

	gameOptions = GameOption_TexAlphaHack;
	EXPECT_EQ(MakeGpuVertex(v, ctx, 0x7F000000, 0).colour, 0u);
	EXPECT_EQ(MakeGpuVertex(v, ctx, 0x7F000001, 0).colour, 0x7F000001u);
	gameOptions = 0;
	uvScale[0][0] = uvScale[0][1] = 0.0625f;
}

// Each kick takes its ring slots from primIndex; IIP takes each vertex's colour, without it every vertex has the
// last RGBAQ colour; CTXT picks the context.
TEST_F(BriselKickTest, TheKicksTakeTheirVerticesFromTheRing)
{
	gs.rgba = 0xFFEEDDCC;
	const struct
	{
		u16 type, attrs;
		s32 index;
		std::vector<s16> xs;
		std::vector<u32> colours;
	} cases[] = {
		{0, 0x01, 1, {0}, {1}},
		{0, 0x00, 0, {16}, {0xFFEEDDCC}},
		{1, 0x01, 1, {16, 0}, {3, 1}},
		{2, 0x41, 2, {0, 8}, {1, 2}},
		{3, 0x00, 2, {0, 8, 16}, {0xFFEEDDCC, 0xFFEEDDCC, 0xFFEEDDCC}},
		{4, 0x01, 0, {0, 8, 16}, {1, 2, 3}},
		{5, 0x41, 1, {0, 8, 16}, {1, 2, 3}},
	};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(testing::Message() << "type " << t.type << " attrs " << t.attrs);
		for (s32 c = 0; c < 2; ++c)
			RecordFlush(c);
		const s32 c = (t.attrs >> 6) & 1;
		Prim(t.type, t.attrs);
		Ring(Vertex(0, 0, 1), Vertex(16, 0, 2), Vertex(32, 0, 3), t.index);
		kickTable[t.type]();
		EXPECT_EQ(drawContexts[c].vertexCount, 1);
		EXPECT_EQ(drawContexts[c ^ 1].vertexCount, 0);
		ASSERT_NE(Window(c), nullptr);
		for (size_t i = 0; i < t.xs.size(); ++i)
		{
			EXPECT_EQ(Window(c)[i].x, t.xs[i]) << i;
			EXPECT_EQ(Window(c)[i].colour, t.colours[i]) << i;
		}
	}
	// The fan keeps its first vertex: the slot the PRIM write started at is not refilled.
	RecordFlush(1);
	Prim(5, 0);
	gs.primStartIndex = 1;
	Ring(Vertex(0, 0), Vertex(16, 0), Vertex(32, 0), 1);
	KickTriangleFan();
	EXPECT_EQ(gs.primIndex, 2);
}

// A sprite is two triangles over its corners, all at the second corner's depth and fog; antialiased targets move
// the second corner a quarter pixel in the ring itself.
TEST_F(BriselKickTest, ASpriteIsTwoTrianglesOverItsCorners)
{
	uvScale[0][0] = uvScale[0][1] = 1.0f / 16;
	for (s32 shiftY = 0; shiftY < 2; ++shiftY)
	{
		SCOPED_TRACE(shiftY);
		RecordFlush(0);
		Brisel::maxSpriteY = 0;
		SetAntialiasingShifts(1, shiftY);
		GsVertex a = Vertex(16, 32, 0x11, 0x100, 1), b = Vertex(48, 64, 0x22, 0x200, 2);
		a.u = 16;
		a.v = 32;
		b.u = 48;
		b.v = 64;
		Ring(Vertex(0, 0), a, b, 0);
		Prim(6, 0x23); // IIP, TME, FST
		KickSprite();
		EXPECT_EQ(gs.vertices[2].x, 52) << "B.x + 4 in the ring";
		EXPECT_EQ(gs.vertices[2].y, 64 + 4 * shiftY);
		EXPECT_EQ(gs.vertices[1].x, 16) << "A stays";
		const s16 by = static_cast<s16>((64 + 4 * shiftY) / 2);
		const struct
		{
			s16 x, y;
			u32 colour;
			float s, t;
		} expected[6] = {{8, 16, 0x11, 1, 2}, {26, by, 0x22, 3, 4}, {26, 16, 0x11, 3, 2},
						 {8, 16, 0x11, 1, 2}, {26, by, 0x22, 3, 4}, {8, by, 0x22, 1, 4}};
		ASSERT_EQ(drawContexts[0].vertexCount, 2);
		for (s32 i = 0; i < 6; ++i)
		{
			const GpuVertex& g = Window(0)[i];
			EXPECT_EQ(g.x, expected[i].x) << i;
			EXPECT_EQ(g.y, expected[i].y) << i;
			EXPECT_EQ(g.colour, expected[i].colour) << i;
			EXPECT_EQ(g.s, expected[i].s) << i;
			EXPECT_EQ(g.t, expected[i].t) << i;
			u32 z;
			std::memcpy(&z, g.texture0, 4);
			EXPECT_EQ(z, 0x200u) << i;
			EXPECT_EQ(g.z, 2 * 128 + 127) << i;
		}
		EXPECT_EQ(Brisel::maxSpriteY, by);
	}
	uvScale[0][0] = uvScale[0][1] = 0.0625f;
}

// A kick draws the other context first when it holds primitives for the same frame, unless the game's option
// turns that off; a pending TEX0 is applied before anything.
TEST_F(BriselKickTest, AKickDrawsTheOtherContextOfTheSameFrameFirst)
{
	Prim(3, 0x40);
	Ring(Vertex(0, 0), Vertex(16, 0), Vertex(0, 16));
	KickTriangle();
	const struct
	{
		u32 otherFbp;
		u32 options;
		bool flushes;
	} cases[] = {{0x100, 0, true}, {0x100, GameOption_NoCrossContextFlush, false}, {0x140, 0, false}};
	for (const auto& t : cases)
	{
		drawn.clear();
		drawContexts[0].frame[0] = 0x100;
		drawContexts[1].frame[0] = t.otherFbp;
		gameOptions = t.options;
		if (drawContexts[1].vertexCount == 0)
		{
			Prim(3, 0x40);
			KickTriangle();
		}
		drawContexts[0].tex0Pending = 1;
		applied.clear();
		Prim(3, 0);
		KickTriangle();
		EXPECT_EQ(applied, std::vector<std::string>{"apply 0"});
		EXPECT_EQ(!drawn.empty() && drawn[0].context == 1, t.flushes) << t.otherFbp << " " << t.options;
	}
	gameOptions = 0;
}

// The primitive-state step draws the context when the primitive class or TME, FGE or ABE change.
TEST_F(BriselKickTest, APrimitiveStateChangeDrawsOnlyWhatItMustChange)
{
	const struct
	{
		u16 fromType, fromAttrs, toType, toAttrs;
		bool flushes;
	} cases[] = {
		{3, 0, 4, 0, false},    {3, 0, 6, 0, false},       {3, 0, 5, 0, false},    {3, 0, 1, 0, true},
		{1, 0, 2, 0, false},    {0, 0, 1, 0, true},        {3, 0, 3, 0x02, true},  {3, 0, 3, 0x04, true},
		{3, 0, 3, 0x08, true},  {3, 0, 3, 0x01, false},    {3, 0, 3, 0x10, false}, {3, 0, 3, 0x20, false},
		{3, 0, 3, 0x80, false}, {6, 0x0A, 3, 0x0A, false},
	};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(testing::Message() << t.fromType << "/" << t.fromAttrs << " -> " << t.toType << "/" << t.toAttrs);
		RecordFlush(0);
		drawn.clear();
		Prim(t.fromType, t.fromAttrs);
		PrimitiveStateStep();
		Ring(Vertex(0, 0), Vertex(16, 0), Vertex(0, 16));
		kickTable[t.fromType]();
		Prim(t.toType, t.toAttrs);
		PrimitiveStateStep();
		EXPECT_EQ(drawn.size(), t.flushes ? 1u : 0u);
		EXPECT_EQ(drawContexts[0].lastPrim, t.toType);
		EXPECT_EQ(drawContexts[0].lastPrimAttr, t.toAttrs);
		EXPECT_NE(drawContexts[0].vertexData, nullptr) << "the window is locked again";
	}
	// Nothing while the device is lost.
	deviceLost = 1;
	Prim(0, 0);
	PrimitiveStateStep();
	EXPECT_EQ(drawContexts[0].lastPrim, 3);
	deviceLost = 0;
}

// The bilinear choice: forced, off, off without the four-neighbour texture, else by TEX1's filters.
TEST_F(BriselKickTest, TheBilinearChoiceFollowsTheSettingAndTheFilters)
{
	DrawContext& ctx = drawContexts[0];
	const struct
	{
		s32 setting;
		u32 mmag, mmin;
		u32 expected;
	} cases[] = {
		{2, 0, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}, {1, 0, 2, 0}, {1, 1, 2, 1},
		{1, 0, 3, 0}, {1, 1, 3, 1}, {1, 0, 4, 1}, {1, 0, 5, 1}, {1, 1, 4, 1}, {1, 1, 6, 0},
	};
	for (const auto& t : cases)
	{
		settings.bilinear = t.setting;
		ctx.tex1[2] = t.mmag;
		ctx.tex1[3] = t.mmin;
		EXPECT_EQ(ChooseBilinear(ctx), t.expected) << t.setting << " " << t.mmag << " " << t.mmin;
	}
	IDirect3DTexture9* const quad = BlockLayoutQuadTexture;
	BlockLayoutQuadTexture = nullptr;
	settings.bilinear = 1;
	ctx.tex1[2] = 1;
	EXPECT_EQ(ChooseBilinear(ctx), 0u);
	settings.bilinear = 2;
	EXPECT_EQ(ChooseBilinear(ctx), 1u);
	BlockLayoutQuadTexture = quad;
}
} // namespace
