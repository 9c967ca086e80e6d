#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "GifStream.h"
#include "GifTransfer.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsRegisterHandlers.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "VertexKick.h"

namespace
{
void Ad(u32 address, u64 value)
{
	const u32 d[2] = {static_cast<u32>(value), static_cast<u32>(value >> 32)};
	AdRegHandlers[address](d);
}

void Packed(u32 descriptor, u64 lo, u64 hi)
{
	const u32 d[4] = {static_cast<u32>(lo), static_cast<u32>(lo >> 32), static_cast<u32>(hi),
					  static_cast<u32>(hi >> 32)};
	PackedRegHandlers[descriptor](d);
}

// Which contexts a write flushed: bit 0 context 1, bit 1 context 2. Both hold a vertex before it.
u32 FlushesOf(const std::function<void()>& write)
{
	contexts[0].vertexCount = 1;
	contexts[1].vertexCount = 1;
	write();
	return (contexts[0].vertexCount == 0 ? 1u : 0u) | (contexts[1].vertexCount == 0 ? 2u : 0u);
}

class GsRegisterTest : public testing::Test
{
protected:
	void SetUp() override
	{
		config.SetDefaults();
		ThreadMode = 0;
		ResetRegisterState();
		// The layout tables, as a device would make them.
		std::vector<u8> blocks, bilinear;
		InitBlockTables(blocks, bilinear, true);
		InstallRegisterHandlers();
		savedAllocate = VertexBufferAllocate;
	}
	void TearDown() override
	{
		VertexBufferAllocate = savedAllocate;
		config.SetDefaults();
	}
	void* (*savedAllocate)(size_t, size_t) = nullptr;
};

u64 Frame(u32 fbp, u32 fbw, u32 psm, u32 fbmsk)
{
	return fbp | fbw << 16 | psm << 24 | static_cast<u64>(fbmsk) << 32;
}

struct Write
{
	u32 address;
	u64 value;
	u32 flushes;
};

struct EdgeCase
{
	const char* name;
	std::vector<Write> writes;
	std::function<void()> check = {};
};

TEST_F(GsRegisterTest, WritesFlushOnlyWhatTheyChange)
{
	const u64 tex1Mag = 1 << 5;
	const EdgeCase cases[] = {
		{"FRAME written twice flushes once",
		 {{0x4C, Frame(1, 10, 0, 0), 3}, {0x4C, Frame(1, 10, 0, 0), 0}},
		 []
		 {
			 EXPECT_EQ(contexts[0].frame.fbp, 32);
			 EXPECT_EQ(contexts[0].frame.fbw, 640);
			 EXPECT_EQ(contexts[0].frameChanged, 1);
		 }},
		{"24-bit FRAME with a mask whose top byte is not 0xFF flushes every time",
		 {{0x4D, Frame(2, 10, 1, 0x12345678), 3}, {0x4D, Frame(2, 10, 1, 0x12345678), 3}},
		 [] { EXPECT_EQ(contexts[1].frame.fbm, 0xFF345678u); }},
		{"24-bit FRAME with the top byte already set",
		 {{0x4D, Frame(2, 10, 1, 0xFF000000), 3}, {0x4D, Frame(2, 10, 1, 0xFF000000), 0}}},
		{"FBW 0 gives no height", {{0x4C, Frame(1, 0, 0, 0), 3}}, [] { EXPECT_EQ(contexts[0].frame.fbh, 0u); }},
		{"FBP 0, FBW 10 reach the height cap",
		 {{0x4C, Frame(0, 10, 0, 0), 3}},
		 [] { EXPECT_EQ(contexts[0].frame.fbh, 1024u); }},
		{"TEST above bit 18 is ignored",
		 {{0x47, 0x1, 1}, {0x47, 0x1 | 1u << 19 | 1ull << 40, 0}},
		 [] { EXPECT_EQ(contexts[0].test, 0x1u); }},
		{"ALPHA with selector 3 flushes every time",
		 {{0x42, 0x3 | 0x80ull << 32, 1}, {0x42, 0x3 | 0x80ull << 32, 1}},
		 [] { EXPECT_EQ(contexts[0].alpha, 0x8000u); }},
		{"ALPHA without selector 3 flushes once",
		 {{0x43, 0x44 | 0x10ull << 32, 2}, {0x43, 0x44 | 0x10ull << 32, 0}},
		 [] { EXPECT_EQ(contexts[1].alpha, 0x1044u); }},
		{"PABE flushes both every time", {{0x49, 1, 3}, {0x49, 1, 3}}, [] { EXPECT_EQ(gs.pabe, 1u); }},
		{"FBA flushes both", {{0x4B, 1, 3}}, [] { EXPECT_EQ(contexts[1].fba, 1u); }},
		{"ZBUF",
		 {{0x4E, 5 | 0x1ull << 24 | 1ull << 32, 3}, {0x4E, 5 | 0x1ull << 24 | 1ull << 32, 0}},
		 []
		 {
			 EXPECT_EQ(contexts[0].zbuf.zbp, 160u);
			 EXPECT_EQ(contexts[0].zbuf.psm, 0x31u);
			 EXPECT_EQ(contexts[0].zbuf.zmsk, 1u);
			 EXPECT_EQ(contexts[0].depthMask, 0xFFFFFFFFu);
		 }},
		{"16-bit ZBUF",
		 {{0x4F, 0xA << 24, 3}},
		 []
		 {
			 EXPECT_EQ(contexts[1].zbuf.psm, 0x3Au);
			 EXPECT_EQ(contexts[1].depthMask, 0xFFFFu);
		 }},
		{"ZBUF of no depth format is ignored", {{0x4E, 7 | 0x3 << 24, 0}}, [] { EXPECT_EQ(contexts[0].zbuf.zbp, 0u); }},
		{"TEXA",
		 {{0x3B, 0x80 | 1 << 15 | 0xFFull << 32, 3}, {0x3B, 0x80 | 1 << 15 | 0xFFull << 32, 0}},
		 []
		 {
			 EXPECT_EQ(gs.texa, 1u | 0x80u << 16 | 0xFFu << 24);
			 EXPECT_FLOAT_EQ(gs.fta0, 128.0f / 255.0f);
			 EXPECT_EQ(gs.fta1, 1.0f);
		 }},
		{"no flush for XYOFFSET, MIPTBP, FOGCOL, DIMX",
		 {{0x18, 0x100 | 0x200ull << 32, 0}, {0x34, ~0ull, 0}, {0x3D, 0x102030, 0}, {0x44, 0x1234, 0}},
		 []
		 {
			 EXPECT_EQ(contexts[0].offsetX, 0x100);
			 EXPECT_EQ(contexts[0].offsetY, 0x200);
			 EXPECT_EQ(contexts[0].miptbp1[0], 0x3FFFu);
			 EXPECT_EQ(contexts[0].miptbp1[5], 0x3Fu);
			 EXPECT_EQ(gs.fogcol, 0x102030u);
			 EXPECT_EQ(gs.dimx, 0x1234u);
		 }},
		{"SCISSOR",
		 {{0x41, 10 | 20ull << 16 | 30ull << 32 | 40ull << 48, 2},
		  {0x41, 10 | 20ull << 16 | 30ull << 32 | 40ull << 48, 0}},
		 []
		 {
			 EXPECT_EQ(contexts[1].scissor[0], 80);
			 EXPECT_EQ(contexts[1].scissor[1], 240);
			 EXPECT_EQ(contexts[1].scissor[2], 160);
			 EXPECT_EQ(contexts[1].scissor[3], 320);
			 EXPECT_EQ(contexts[1].frameChanged, 1);
		 }},
		{"CLAMP",
		 {{0x08, 1 | 2 << 2 | 0x12 << 4 | 0x34ull << 14 | 0x3FFull << 24 | 0x155ull << 34, 1},
		  {0x08, 1 | 2 << 2 | 0x12 << 4 | 0x34ull << 14 | 0x3FFull << 24 | 0x155ull << 34, 0}},
		 []
		 {
			 const GsClampRecord& c = contexts[0].clamp;
			 EXPECT_EQ(c.wms, 1u);
			 EXPECT_EQ(c.wmt, 2u);
			 EXPECT_EQ(c.minu, 0x12u);
			 EXPECT_EQ(c.maxu, 0x34u);
			 EXPECT_EQ(c.minv, 0x3FFu);
			 EXPECT_EQ(c.maxv, 0x155u);
		 }},
		{"TEX1 filter change with bilinear normal",
		 {{0x14, tex1Mag | 0xFFFull << 32, 1}, {0x14, tex1Mag, 0}},
		 []
		 {
			 EXPECT_EQ(contexts[0].tex1.mmag, 1u);
			 EXPECT_EQ(contexts[0].tex1.k, 0);
		 }},
		{"TEX1 K is signed", {{0x15, 0x800ull << 32, 0}}, [] { EXPECT_EQ(contexts[1].tex1.k, -2048); }},
		{"TEX0 of a plain format waits",
		 {{0x06, 0x1234 | 0x0ull << 20, 0}},
		 []
		 {
			 EXPECT_EQ(contexts[0].tex0Pending, 1);
			 EXPECT_EQ(contexts[0].pendingTex0[0], 0x1234u);
			 EXPECT_EQ(contexts[0].tex0Raw[0], 0u);
		 }},
		{"TEX0 of an unknown format is ignored",
		 {{0x06, 0x5ull << 20, 0}},
		 [] { EXPECT_EQ(contexts[0].tex0Pending, 0); }},
		{"TEX0 with CSM2 and CLD 1 applies at once",
		 // PSMT8, CBP 0x40, CSM2, CLD 1: the CLUT load flushes the other context too.
		 {{0x06, 0x13ull << 20 | (0x40ull << 5 | 1ull << 23 | 1ull << 29) << 32, 3}},
		 []
		 {
			 EXPECT_EQ(contexts[0].tex0Pending, 0);
			 EXPECT_EQ(contexts[0].tex0.psm, 0x13u);
			 EXPECT_EQ(contexts[0].tex0.cbp, 0x40u);
			 EXPECT_EQ(contexts[0].tex0.csm, 1u);
		 }},
		{"TEX0 of a CLUT format without load flushes when CPSM or CSA change",
		 {{0x07, 0x14ull << 20 | (3ull << 24) << 32, 2}, {0x07, 0x14ull << 20 | (3ull << 24) << 32, 2}},
		 [] { EXPECT_EQ(contexts[1].tex0Pending, 1); }},
	};
	for (const EdgeCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		SetUp();
		for (size_t i = 0; i < c.writes.size(); ++i)
			EXPECT_EQ(FlushesOf([&] { Ad(c.writes[i].address, c.writes[i].value); }), c.writes[i].flushes)
				<< "write " << i;
		if (c.check)
			c.check();
	}
}

TEST_F(GsRegisterTest, Tex2ReplacesFormatAndClutOfTheLatchedTexture)
{
	// Latch a PSMCT32 texture with TCC, TFX 2 and TH bits in the high word.
	Ad(0x06, 0x1234 | 0x3ull << 30 | (0x1Full) << 32);
	Ad(0x00, 6 | 1 << 4);
	Ad(0x05, 0);
	Ad(0x05, 0);
	ASSERT_EQ(contexts[0].tex0Raw[0], 0xC0001234u);
	// The same format again with nothing else: no change.
	EXPECT_EQ(FlushesOf([] { Ad(0x16, 0xC0001234 | 0x1Full << 32); }), 0u);
	// PSMT8 with a CLUT at CBP 0x80, CLD 0: the format changes, the high word's low five bits stay.
	EXPECT_EQ(FlushesOf([] { Ad(0x16, 0x13ull << 20 | (0x80ull << 5) << 32); }), 1u);
	EXPECT_EQ(contexts[0].tex0Raw[0], 0xC0001234u | 0x13u << 20);
	EXPECT_EQ(contexts[0].tex0Raw[1], 0x80u << 5 | 0x1Fu);
	EXPECT_EQ(contexts[0].tex0.psm, 0x13u);
	EXPECT_EQ(contexts[0].tex0.cbp, 0x80u);
	EXPECT_EQ(contexts[0].texStateValid, 0);
}

TEST_F(GsRegisterTest, TexclutAppliesPendingTextures)
{
	Ad(0x06, 0x100);
	Ad(0x07, 0x200);
	Ad(0x1C, 3 | 2 << 6 | 0x155 << 12);
	EXPECT_EQ(contexts[0].tex0Pending, 0);
	EXPECT_EQ(contexts[1].tex0Pending, 0);
	EXPECT_EQ(contexts[0].tex0.tbp0, 0x100u);
	EXPECT_EQ(contexts[1].tex0.tbp0, 0x200u);
	EXPECT_EQ(gs.texclut[0], 192u);
	EXPECT_EQ(gs.texclut[1], 32u);
	EXPECT_EQ(gs.texclut[2], 0x155u);
}

TEST_F(GsRegisterTest, Tex1FilterChangesDoNotFlushWithoutNormalBilinear)
{
	for (u8 bilinear : {0, 2})
	{
		config.bilinear = bilinear;
		EXPECT_EQ(FlushesOf([] { Ad(0x14, 1 << 5); }), 0u) << int(bilinear);
		EXPECT_EQ(contexts[0].tex1.mmag, 1u);
		Ad(0x14, 0);
	}
}

TEST_F(GsRegisterTest, XenosagaSpecDropsTextureWritesOfFlatUndepthedContexts)
{
	config.autoOptions = GameOption_XenosagaSpec;
	Ad(0x4E, 1ull << 32); // ZMSK
	Ad(0x00, 3);          // PRIM: triangles, IIP 0
	Ad(0x06, 0x1234);
	Ad(0x08, 0x1);
	Ad(0x14, 1 << 5);
	EXPECT_EQ(contexts[0].tex0Pending, 0);
	EXPECT_EQ(contexts[0].clamp.wms, 0u);
	EXPECT_EQ(contexts[0].tex1.mmag, 0u);
	// Gouraud shading lets them through.
	Ad(0x00, 3 | 1 << 3);
	Ad(0x06, 0x1234);
	EXPECT_EQ(contexts[0].tex0Pending, 1);
}

TEST_F(GsRegisterTest, PrimitiveClassChangesFlush)
{
	struct Case
	{
		u64 first, second;
		u32 flushes;
	};
	const Case cases[] = {
		{3, 6, 0},          // triangles to sprites: same class
		{1, 2, 0},          // lines to line strips
		{3, 1, 1},          // triangles to lines
		{3, 3 | 1 << 4, 1}, // TME
		{3, 3 | 1 << 5, 1}, // FGE
		{3, 3 | 1 << 6, 1}, // ABE
		{3, 3 | 1 << 3, 0}, // IIP does not matter
		{3, 3 | 1 << 9, 2}, // CTXT: the other context is checked, and it holds triangles of type 0
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.first << " -> " << c.second);
		SetUp();
		Ad(0x00, c.first);
		contexts[1].drawPrimType = 0;
		EXPECT_EQ(FlushesOf([&] { Ad(0x00, c.second); }), c.flushes);
	}
}

TEST_F(GsRegisterTest, PrmodeAttributesApplyWhilePrmodecontIsZero)
{
	Ad(0x00, 3 | 1 << 4); // TME in PRIM's record
	Ad(0x1B, 1 << 5);     // PRMODE: FGE only
	EXPECT_EQ(activePrim, &gs.primRecord);
	EXPECT_EQ(FlushesOf([] { Ad(0x1A, 0); }), 1u);
	EXPECT_EQ(activePrim, &gs.prmodeRecord);
	EXPECT_EQ(gs.prmodeRecord.prim, 3u);
	EXPECT_EQ(gs.prmodeRecord.attrs, GsPrim_FGE);
	EXPECT_EQ(contexts[0].drawPrimAttrs, GsPrim_FGE);
	// A PRIM write sets the type of both records, its attributes only in its own.
	Ad(0x00, 4 | 1 << 3);
	EXPECT_EQ(gs.prmodeRecord.prim, 4u);
	EXPECT_EQ(gs.prmodeRecord.attrs, GsPrim_FGE);
	EXPECT_EQ(gs.primRecord.attrs, GsPrim_IIP);
}

// ---------------------------------------------------------------------------------------------------------
// Vertices

u64 Xyz(u32 x, u32 y, u32 z)
{
	return x | y << 16 | static_cast<u64>(z) << 32;
}

TEST_F(GsRegisterTest, TriangleStripBecomesIndependentTriangles)
{
	Ad(0x00, 4 | 1 << 3); // strip, Gouraud
	for (u32 i = 0; i < 5; ++i)
	{
		Ad(0x01, 0x10 + i);
		Ad(0x05, Xyz(16 * i, 32 * i, i));
	}
	ASSERT_EQ(contexts[0].vertexCount, 9);
	const GpuVertex* v = contexts[0].vertexBuffer;
	const u32 expected[9] = {0, 1, 2, 1, 2, 3, 2, 3, 4};
	for (int i = 0; i < 9; ++i)
	{
		EXPECT_EQ(v[i].x, static_cast<s16>(8 * expected[i])) << i;
		EXPECT_EQ(v[i].y, static_cast<s16>(16 * expected[i])) << i;
		EXPECT_EQ(v[i].z, expected[i]) << i;
		EXPECT_EQ(v[i].rgba, 0x10 + expected[i]) << i;
		EXPECT_EQ(v[i].fog, 0x7F) << i;
	}
	EXPECT_EQ(gs.primCount, 2);
	EXPECT_EQ(gs.ringIndex, 1u);
}

// Flat shading: every vertex of each primitive of a strip or fan has the colour of the RGBAQ before its last vertex,
// including the vertices taken over from the primitive before.
TEST_F(GsRegisterTest, FlatStripsAndFansTakeTheLastColourForEveryVertex)
{
	for (const u32 type : {2u, 4u, 5u})
	{
		SCOPED_TRACE(type);
		contexts[0].vertexCount = 0;
		Ad(0x00, type);
		for (u32 i = 0; i < 5; ++i)
		{
			Ad(0x01, 0x10 + i);
			Ad(0x05, Xyz(16 * i, 32 * i, i));
		}
		const u32 perPrimitive = type == 2 ? 2 : 3;
		const u32 first = perPrimitive; // the vertex whose kick makes the first primitive
		ASSERT_EQ(contexts[0].vertexCount, static_cast<s32>((5 - first + 1) * perPrimitive));
		const GpuVertex* v = contexts[0].vertexBuffer;
		for (s32 i = 0; i < contexts[0].vertexCount; ++i)
			EXPECT_EQ(v[i].rgba, 0x10 + first - 1 + static_cast<u32>(i) / perPrimitive) << i;
	}
}

TEST_F(GsRegisterTest, TriangleFanStartsFromTheFanVertex)
{
	Ad(0x00, 5);
	EXPECT_EQ(gs.fanPending, 1u);
	for (u32 i = 0; i < 4; ++i)
		Ad(0x05, Xyz(16 * (i + 1), 0, 0));
	EXPECT_EQ(gs.fanPending, 0u);
	// The first vertex went to the fan slot, yet the ring still advanced.
	EXPECT_EQ(gs.fanVertex.x, 16u);
	EXPECT_EQ(gs.ringIndex, 0u);
	ASSERT_EQ(contexts[0].vertexCount, 6);
	const s16 expected[6] = {8, 16, 24, 8, 24, 32};
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(contexts[0].vertexBuffer[i].x, expected[i]) << i;
}

// A strip or fan goes on from vertices the kick keeps, not from the buffer: a flush between two kicks (a
// state change, the other context drawing first) leaves the buffer empty, and the primitives drawn are the
// same as without it.
TEST_F(GsRegisterTest, StripsAndFansGoOnAcrossAFlushBetweenKicks)
{
	for (const u32 type : {2u, 4u, 5u})
	{
		SCOPED_TRACE(testing::Message() << "type " << type);
		std::vector<GpuVertex> drawn[2];
		for (const bool flushEveryKick : {false, true})
		{
			SetUp();
			Ad(0x00, type | 1 << 3); // Gouraud, so every vertex carries its own colour
			for (u32 i = 0; i < 6; ++i)
			{
				Ad(0x01, 0x10 + i);
				Ad(0x05, Xyz(16 * (i + 1), 32 * i, i));
				if (flushEveryKick && contexts[0].vertexCount > 0)
				{
					drawn[1].insert(drawn[1].end(), contexts[0].vertexBuffer,
									contexts[0].vertexBuffer + contexts[0].vertexCount);
					Flush(0);
				}
			}
			if (!flushEveryKick)
				drawn[0].assign(contexts[0].vertexBuffer, contexts[0].vertexBuffer + contexts[0].vertexCount);
		}
		ASSERT_EQ(drawn[1].size(), drawn[0].size());
		ASSERT_EQ(drawn[0].size(), type == 2 ? 10u : 12u);
		for (size_t i = 0; i < drawn[0].size(); ++i)
		{
			EXPECT_EQ(drawn[1][i].x, drawn[0][i].x) << i;
			EXPECT_EQ(drawn[1][i].y, drawn[0][i].y) << i;
			EXPECT_EQ(drawn[1][i].z, drawn[0][i].z) << i;
			EXPECT_EQ(drawn[1][i].rgba, drawn[0][i].rgba) << i;
		}
	}
}

TEST_F(GsRegisterTest, ThirdVertexRegistersCompletePrimitivesWithoutDrawing)
{
	Ad(0x00, 4);
	Ad(0x0D, Xyz(16, 0, 0));
	Ad(0x0C, Xyz(32, 0, 0) | 0x5Aull << 56);
	Ad(0x0D, Xyz(48, 0, 0));
	EXPECT_EQ(contexts[0].vertexCount, 0);
	EXPECT_EQ(stripContinues, 0);
	EXPECT_EQ(gs.vertexRing[1].f, 0x5Au);
	// The next XYZ2 draws with the ring as they left it, converting every vertex afresh.
	Ad(0x05, Xyz(64, 0, 0));
	ASSERT_EQ(contexts[0].vertexCount, 3);
	EXPECT_EQ(contexts[0].vertexBuffer[0].x, 16);
	EXPECT_EQ(contexts[0].vertexBuffer[1].x, 24);
	EXPECT_EQ(contexts[0].vertexBuffer[2].x, 32);
}

TEST_F(GsRegisterTest, PackedVertexLayouts)
{
	Ad(0x00, 0); // points
	// PACKED XYZF2: x 0-15, y 32-47, z 68-91, f 100-107.
	Packed(4, 0x1234 | 0x5678ull << 32, 0xABCDEFull << 4 | 0x9Aull << 36);
	EXPECT_EQ(gs.vertexRing[0].x, 0x1234u);
	EXPECT_EQ(gs.vertexRing[0].y, 0x5678u);
	EXPECT_EQ(gs.vertexRing[0].z, 0xABCDEFu);
	EXPECT_EQ(gs.vertexRing[0].f, 0x9Au);
	EXPECT_EQ(contexts[0].vertexCount, 1);
	// ADC (bit 111): no draw.
	Packed(5, 0x10 | 0x20ull << 32, 0x12345678 | 1ull << 47);
	EXPECT_EQ(gs.vertexRing[1].z, 0x12345678u);
	EXPECT_EQ(contexts[0].vertexCount, 1);
	// PACKED XYZF3 and XYZ3 take the A+D layout from the low 64 bits.
	Packed(12, Xyz(0x111, 0x222, 0x333) | 0x44ull << 56, 0xFFFFFFFFFFFFFFFFull);
	EXPECT_EQ(gs.vertexRing[2].x, 0x111u);
	EXPECT_EQ(gs.vertexRing[2].y, 0x222u);
	EXPECT_EQ(gs.vertexRing[2].z, 0x333u);
	EXPECT_EQ(gs.vertexRing[2].f, 0x44u);
	Packed(13, Xyz(0x555, 0x666, 0x89ABCDEF), 0);
	EXPECT_EQ(gs.vertexRing[3].z, 0x89ABCDEFu);
	EXPECT_EQ(contexts[0].vertexCount, 1);
}

TEST_F(GsRegisterTest, PackedColourAndTextureRegisters)
{
	gs.q = 0.5f;
	Packed(1, 0x11 | 0x22ull << 32, 0x33 | 0x44ull << 32);
	EXPECT_EQ(gs.rgba, 0x44332211u);
	EXPECT_EQ(gs.vertexRegs.q, 0.5f);
	Packed(2, 0x3F8001FFu | 0x400000FFull << 32, std::bit_cast<u32>(2.0f));
	EXPECT_EQ(std::bit_cast<u32>(gs.vertexRegs.s), 0x3F800100u);
	EXPECT_EQ(std::bit_cast<u32>(gs.vertexRegs.t), 0x40000000u);
	EXPECT_EQ(gs.q, 2.0f);
	Packed(3, 0x7FFF | 0x7FFFull << 32, 0);
	EXPECT_EQ(gs.vertexRegs.u, 0x3FFFu);
	EXPECT_EQ(gs.vertexRegs.v, 0x3FFFu);
	Packed(10, 0, 0xABull << 36);
	EXPECT_EQ(gs.vertexRegs.f, 0xABu);
	// A+D RGBAQ takes Q from its high word, A+D ST leaves Q alone.
	Ad(0x01, 0x01020304 | static_cast<u64>(std::bit_cast<u32>(3.0f)) << 32);
	EXPECT_EQ(gs.vertexRegs.q, 3.0f);
	Ad(0x02, 0);
	EXPECT_EQ(gs.q, 2.0f);
	Ad(0x03, 0x7FFF | 0x7FFFull << 16);
	EXPECT_EQ(gs.vertexRegs.v, 0x3FFFu);
}

TEST_F(GsRegisterTest, SpriteBecomesTwoTrianglesAndMovesWithAntiAliasing)
{
	AaShiftX = AaShiftY = 1;
	Ad(0x00, 6 | 1 << 4); // sprite, textured
	Ad(0x02, std::bit_cast<u32>(1.0f) | static_cast<u64>(std::bit_cast<u32>(2.0f)) << 32);
	Ad(0x05, Xyz(0, 0, 5));
	Ad(0x02, std::bit_cast<u32>(3.0f) | static_cast<u64>(std::bit_cast<u32>(4.0f)) << 32);
	Ad(0x05, Xyz(160, 320, 7));
	AaShiftX = AaShiftY = 0;
	ASSERT_EQ(contexts[0].vertexCount, 6);
	const GpuVertex* v = contexts[0].vertexBuffer;
	// The second corner moved by 4/16 pixel right and down before conversion.
	EXPECT_EQ(gs.vertexRing[1].x, 164u);
	const s16 xs[6] = {0, 82, 82, 0, 82, 0}, ys[6] = {0, 162, 0, 0, 162, 162};
	const float ss[6] = {1, 3, 3, 1, 3, 1}, ts[6] = {2, 4, 2, 2, 4, 4};
	for (int i = 0; i < 6; ++i)
	{
		EXPECT_EQ(v[i].x, xs[i]) << i;
		EXPECT_EQ(v[i].y, ys[i]) << i;
		EXPECT_EQ(v[i].s, ss[i]) << i;
		EXPECT_EQ(v[i].t, ts[i]) << i;
		EXPECT_EQ(v[i].z, 7u) << i;
	}
}

TEST_F(GsRegisterTest, KickIntoTheOtherContextOfTheSameFrameDrawsItFirst)
{
	Ad(0x00, 0);
	Ad(0x05, Xyz(0, 0, 0));
	ASSERT_EQ(contexts[0].vertexCount, 1);
	Ad(0x00, 0 | 1 << 9); // context 2, same frame base 0
	Ad(0x05, Xyz(0, 0, 0));
	EXPECT_EQ(contexts[0].vertexCount, 0);
	EXPECT_EQ(contexts[1].vertexCount, 1);
	// Another frame base keeps it.
	Ad(0x4C, Frame(5, 10, 0, 0));
	Ad(0x00, 0);
	Ad(0x05, Xyz(0, 0, 0));
	Ad(0x00, 0 | 1 << 9);
	Ad(0x05, Xyz(0, 0, 0));
	EXPECT_EQ(contexts[0].vertexCount, 1);
}

TEST_F(GsRegisterTest, VertexConversionRules)
{
	Ad(0x4E, 0xA << 24); // 16-bit depth
	Ad(0x18, 0x100 | 0x80ull << 32);
	Ad(0x00, 0); // points, flat
	Ad(0x01, 0xAABBCCDD);
	Ad(0x01, 0x11223344);
	gs.vertexRegs.rgba = 0x55667788;
	Ad(0x05, Xyz(0x300, 0x180, 0x12345));
	const GpuVertex& v = contexts[0].vertexBuffer[0];
	EXPECT_EQ(v.z, 0xFFFFu);
	EXPECT_EQ(v.x, 0x100);
	EXPECT_EQ(v.y, 0x80);
	EXPECT_EQ(v.rgba, 0x11223344u);
	// Below the offset the position goes negative.
	Ad(0x05, Xyz(0x0, 0x0, 0));
	EXPECT_EQ(contexts[0].vertexBuffer[1].x, -0x80);
}

TEST_F(GsRegisterTest, FullVertexBufferGrows)
{
	Ad(0x00, 0);
	for (int i = 0; i < 0x4000; ++i)
		Ad(0x05, Xyz(i & 0xFFFF, 0, 0));
	EXPECT_EQ(contexts[0].vertexCount, 0x4000);
	EXPECT_EQ(contexts[0].vertexCapacity, 0x8000);
	EXPECT_EQ(contexts[0].vertexBuffer[0x3FFF].x, 0x3FFF >> 1);
}

// A buffer that cannot grow is drawn when full and takes the primitive into the emptied buffer; only a buffer
// without room even then drops the primitive, with a log line. The program goes on, and so does drawing.
TEST_F(GsRegisterTest, AVertexBufferThatCannotGrowIsDrawnAndTakesThePrimitive)
{
	static int refused;
	refused = 0;
	VertexBufferAllocate = [](size_t, size_t) -> void*
	{
		++refused;
		return nullptr;
	};
	DrawContext& ctx = contexts[0];
	const s32 capacity = ctx.vertexCapacity;
	Ad(0x00, 0); // points
	for (s32 i = 0; i < capacity - 5; ++i)
		Ad(0x05, Xyz(16, 0, 0));
	ASSERT_EQ(ctx.vertexCount, capacity - 5);
	const u32 statistics = drawStatistics;
	testing::internal::CaptureStdout();
	Ad(0x05, Xyz(32, 0, 0));
	std::string log = testing::internal::GetCapturedStdout();
	EXPECT_EQ(refused, 1);
	EXPECT_EQ(log,
			  "Vantor-RX:  Cannot grow the vertex buffer of context 1 to 32768 vertices: it is drawn when full.\n");
	EXPECT_EQ(drawStatistics - statistics, static_cast<u32>(capacity - 5) + 0x100000) << "the full buffer is drawn";
	EXPECT_EQ(ctx.vertexCapacity, capacity);
	ASSERT_EQ(ctx.vertexCount, 1);
	EXPECT_EQ(ctx.vertexBuffer[0].x, 16);

	// Too small for a primitive even when empty: the primitive is dropped, and a strip starts afresh afterwards.
	Ad(0x00, 4);
	Ad(0x05, Xyz(16, 0, 0));
	Ad(0x05, Xyz(32, 0, 0));
	ctx.vertexCapacity = 4;
	testing::internal::CaptureStdout();
	Ad(0x05, Xyz(48, 0, 0));
	Ad(0x05, Xyz(64, 0, 0));
	log = testing::internal::GetCapturedStdout();
	EXPECT_EQ(log, "Vantor-RX:  No room for a primitive in the vertex buffer of context 1: it is dropped.\n"
				   "Vantor-RX:  No room for a primitive in the vertex buffer of context 1: it is dropped.\n")
		<< "the growth failure was told once";
	EXPECT_EQ(ctx.vertexCount, 0);
	EXPECT_EQ(stripContinues, 0);

	VertexBufferAllocate = savedAllocate;
	ctx.vertexCapacity = capacity;
	Ad(0x05, Xyz(80, 0, 0));
	ASSERT_EQ(ctx.vertexCount, 3);
	EXPECT_EQ(ctx.vertexBuffer[0].x, 24);
	EXPECT_EQ(ctx.vertexBuffer[1].x, 32);
	EXPECT_EQ(ctx.vertexBuffer[2].x, 40);
}

TEST_F(GsRegisterTest, FrameSkipDropsPackedClampButNotAdClamp)
{
	SetFrameSkip(1);
	Packed(8, 1, 0);
	EXPECT_EQ(contexts[0].clamp.wms, 0u);
	Ad(0x08, 1);
	EXPECT_EQ(contexts[0].clamp.wms, 1u);
	Ad(0x00, 0);
	Ad(0x05, Xyz(0, 0, 0));
	Packed(5, 0, 0);
	EXPECT_EQ(contexts[0].vertexCount, 0);
	// TEX0 stays live in both forms.
	Packed(6, 0x1234, 0);
	EXPECT_EQ(contexts[0].pendingTex0[0], 0x1234u);
	SetFrameSkip(0);
	Ad(0x00, 0);
	Ad(0x05, Xyz(0, 0, 0));
	EXPECT_EQ(contexts[0].vertexCount, 1);
	Packed(9, 2, 0);
	EXPECT_EQ(contexts[1].clamp.wms, 2u);
}

// Every field a handler stores has its register's width: a write of all ones leaves nothing above them.
TEST_F(GsRegisterTest, StoredFieldsHaveTheirRegistersWidths)
{
	const DrawContext& c1 = contexts[0];
	const DrawContext& c2 = contexts[1];
	const EdgeCase cases[] = {
		{"XYOFFSET_1",
		 {{0x18, ~0ull, 0}},
		 [&]
		 {
			 EXPECT_EQ(c1.offsetX, 0xFFFF);
			 EXPECT_EQ(c1.offsetY, 0xFFFF);
		 }},
		{"XYOFFSET_2",
		 {{0x19, ~0ull, 0}},
		 [&]
		 {
			 EXPECT_EQ(c2.offsetX, 0xFFFF);
			 EXPECT_EQ(c2.offsetY, 0xFFFF);
		 }},
		{"FOGCOL", {{0x3D, ~0ull, 0}}, [] { EXPECT_EQ(gs.fogcol, 0xFFFFFFu); }},
		{"TEST_1", {{0x47, ~0ull, 0}}, [&] { EXPECT_EQ(c1.test, 0x7FFFFu); }},
		{"TEST_2", {{0x48, ~0ull, 0}}, [&] { EXPECT_EQ(c2.test, 0x7FFFFu); }},
		{"DIMX", {{0x44, ~0ull, 0}}, [] { EXPECT_EQ(gs.dimx, 0x7777777777777777ull); }},
		{"SCANMSK, DTHE, COLCLAMP, PABE, FBA, PRMODECONT",
		 {{0x22, ~0ull, 0},
		  {0x45, ~0ull, 0},
		  {0x46, ~0ull, 0},
		  {0x49, ~0ull, 0},
		  {0x4A, ~0ull, 0},
		  {0x4B, ~0ull, 0},
		  {0x1A, ~0ull, 0}},
		 [&]
		 {
			 EXPECT_EQ(gs.scanmsk, 3u);
			 EXPECT_EQ(gs.dthe, 1u);
			 EXPECT_EQ(gs.colclamp, 1u);
			 EXPECT_EQ(gs.pabe, 1u);
			 EXPECT_EQ(c1.fba, 1u);
			 EXPECT_EQ(c2.fba, 1u);
			 EXPECT_EQ(gs.prmodecont, 1u);
		 }},
		{"PRIM and PRMODE",
		 {{0x00, ~0ull, 0}, {0x1B, ~0ull, 0}},
		 []
		 {
			 EXPECT_EQ(gs.primRecord.prim, 7u);
			 EXPECT_EQ(gs.primRecord.attrs, 0xFFu);
			 EXPECT_EQ(gs.prmodeRecord.attrs, 0xFFu);
		 }},
		{"TEXCLUT",
		 {{0x1C, ~0ull, 0}},
		 []
		 {
			 EXPECT_EQ(gs.texclut[0], 63u * 64);
			 EXPECT_EQ(gs.texclut[1], 63u * 16);
			 EXPECT_EQ(gs.texclut[2], 0x3FFu);
		 }},
		{"MIPTBP1_1",
		 {{0x34, ~0ull, 0}},
		 [&]
		 {
			 for (int i = 0; i < 6; ++i)
				 EXPECT_EQ(c1.miptbp1[i], i < 3 ? 0x3FFFu : 0x3Fu) << i;
		 }},
		{"TEXA", {{0x3B, ~0ull, 0}}, [] { EXPECT_EQ(gs.texa, 1u | 0xFFu << 16 | 0xFFu << 24); }},
		{"TEX1_1",
		 {{0x14, ~0ull, 0}},
		 [&]
		 {
			 const GsTex1Record& t = c1.tex1;
			 EXPECT_EQ(t.lcm, 1u);
			 EXPECT_EQ(t.mxl, 7u);
			 EXPECT_EQ(t.mmag, 1u);
			 EXPECT_EQ(t.mmin, 7u);
			 EXPECT_EQ(t.mtba, 1u);
			 EXPECT_EQ(t.l, 3u);
			 EXPECT_EQ(t.k, -1);
		 }},
		{"CLAMP_1",
		 {{0x08, ~0ull, 0}},
		 [&]
		 {
			 const GsClampRecord& c = c1.clamp;
			 EXPECT_EQ(c.wms, 3u);
			 EXPECT_EQ(c.wmt, 3u);
			 EXPECT_EQ(c.minu, 0x3FFu);
			 EXPECT_EQ(c.maxu, 0x3FFu);
			 EXPECT_EQ(c.minv, 0x3FFu);
			 EXPECT_EQ(c.maxv, 0x3FFu);
		 }},
		{"SCISSOR_1",
		 {{0x40, ~0ull, 0}},
		 [&]
		 {
			 for (int i = 0; i < 4; ++i)
				 EXPECT_EQ(c1.scissor[i], 0x7FF * 8) << i;
		 }},
		{"FRAME_1",
		 {{0x4C, ~0ull, 0}},
		 [&]
		 {
			 EXPECT_EQ(c1.frame.fbp, 0x1FF * 32);
			 EXPECT_EQ(c1.frame.fbw, 63 * 64);
			 EXPECT_EQ(c1.frame.psm, 63u);
			 EXPECT_EQ(c1.frame.fbm, 0xFFFFFFFFu);
		 }},
		{"ZBUF_1 (a known format)",
		 {{0x4E, ~0ull & ~(0xFull << 24), 0}},
		 [&]
		 {
			 EXPECT_EQ(c1.zbuf.zbp, 0x1FF * 32);
			 EXPECT_EQ(c1.zbuf.psm, 0x30u);
			 EXPECT_EQ(c1.zbuf.zmsk, 1u);
		 }},
		{"UV and FOG",
		 {{0x03, ~0ull, 0}, {0x0A, ~0ull, 0}},
		 []
		 {
			 EXPECT_EQ(gs.vertexRegs.u, 0x3FFFu);
			 EXPECT_EQ(gs.vertexRegs.v, 0x3FFFu);
			 EXPECT_EQ(gs.vertexRegs.f, 0xFFu);
		 }},
		{"XYZF3",
		 {{0x0C, ~0ull, 0}},
		 []
		 {
			 EXPECT_EQ(gs.vertexRegs.x, 0xFFFFu);
			 EXPECT_EQ(gs.vertexRegs.y, 0xFFFFu);
			 EXPECT_EQ(gs.vertexRegs.z, 0xFFFFFFu);
			 EXPECT_EQ(gs.vertexRegs.f, 0xFFu);
		 }},
		{"BITBLTBUF, TRXPOS, TRXREG",
		 {{0x50, ~0ull, 0}, {0x51, ~0ull, 0}, {0x52, ~0ull, 0}},
		 []
		 {
			 for (const GsTransferBuffer& b : {gs.srcbufNew, gs.dstbufNew})
			 {
				 EXPECT_EQ(b.bp, 0x3FFFu);
				 EXPECT_EQ(b.bw, 63u * 64);
				 EXPECT_EQ(b.psm, 63u);
			 }
			 const GsTransferPos& p = gs.trxposNew;
			 EXPECT_EQ(p.ssax, 0x7FFu);
			 EXPECT_EQ(p.ssay, 0x7FFu);
			 EXPECT_EQ(p.dsax, 0x7FFu);
			 EXPECT_EQ(p.dsay, 0x7FFu);
			 EXPECT_EQ(p.dir59, 1u);
			 EXPECT_EQ(p.dir60, 1u);
			 EXPECT_EQ(gs.trxreg[0], 0xFFFu);
			 EXPECT_EQ(gs.trxreg[1], 0xFFFu);
		 }},
	};
	for (const EdgeCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		SetUp();
		for (const Write& w : c.writes)
			Ad(w.address, w.value);
		c.check();
	}
}

// XYOFFSET moves drawn vertices by OFX and OFY only: bits of the register that are no field do not count.
TEST_F(GsRegisterTest, XyoffsetMovesVerticesByItsFieldsOnly)
{
	Ad(0x18, 0x00010100 | 0x8000ABCDull << 48 | 0x0080ull << 32);
	Ad(0x00, 0);
	Ad(0x05, Xyz(0x200, 0x100, 0));
	ASSERT_EQ(contexts[0].vertexCount, 1);
	EXPECT_EQ(contexts[0].vertexBuffer[0].x, 128);
	EXPECT_EQ(contexts[0].vertexBuffer[0].y, 64);
}

// ---------------------------------------------------------------------------------------------------------
// Path 1 across the end of VU1 memory, the register state compared as a whole
class PathOneStateTest : public GsRegisterTest
{
protected:
	void SetUp() override
	{
		GsRegisterTest::SetUp();
		std::memset(GsLocalMemory, 0, GsMemorySize);
		std::memset(memory, 0, sizeof(memory));
		ClearUploadLeftovers();
	}
	void TearDown() override
	{
		GsRegisterTest::TearDown();
		ThreadMode = 0;
	}

	// Writes the stream into VU1 memory from quadword `at` on, wrapping at the end.
	void Place(const GifStream& stream, u32 at)
	{
		for (u32 q = 0; q < stream.Qwc(); ++q)
			std::memcpy(&memory[((at + q) & 0x3FF) * 4], stream.Data() + 4 * q, 16);
	}
	// Everything a packet can change: `gs`, the saved part of both contexts (less the vertex buffer's
	// address), and the start of GS memory.
	static std::vector<u8> State()
	{
		std::vector<u8> state(reinterpret_cast<const u8*>(&gs), reinterpret_cast<const u8*>(&gs + 1));
		for (const DrawContext& ctx : contexts)
		{
			DrawContext copy;
			std::memcpy(static_cast<void*>(&copy), &ctx, sizeof(copy));
			copy.vertexBuffer = nullptr;
			state.insert(state.end(), reinterpret_cast<const u8*>(&copy),
						 reinterpret_cast<const u8*>(&copy) + DrawContextSavedBytes);
		}
		state.insert(state.end(), GsLocalMemory, GsLocalMemory + 64 * 1024);
		return state;
	}

	alignas(16) u32 memory[0x4000 / 4];
};

// Only EOP ends a path-1 packet: a tag that ends exactly at the end of VU1 memory is followed by the next
// one at its start.
TEST_F(PathOneStateTest, PacketGoesOnAtTheStartWhenATagEndsAtTheEndOfMemory)
{
	GifStream first, second;
	first.AdTag(1).Ad(0x01, 0x11111111);
	second.AdTag(1, true).Ad(0x01, 0x22222222);
	Place(first, 0x3FE);
	Place(second, 0);
	GSgifTransfer1(memory, 0x3FE0);
	EXPECT_EQ(gs.rgba, 0x22222222u);
	EXPECT_EQ(gs.path[GifPath_1].nloop, 0u);
	// A threaded host hands over whole packets: there the data running out ends the call.
	SetUp();
	ThreadMode = 1;
	Place(first, 0x3FE);
	Place(second, 0);
	GSgifTransfer1(memory, 0x3FE0);
	EXPECT_EQ(gs.rgba, 0x11111111u);
}

// A packet of several tags (A+D, PACKED, REGLIST with padding, IMAGE into an upload, PACKED with PRE) placed
// so that the end of memory falls at each of its quadword boundaries gives the state it gives at 0.
TEST_F(PathOneStateTest, APacketAcrossTheEndGivesTheStateItGivesAtZero)
{
	GifStream packet;
	packet.AdTag(5)
		.Ad(0x50, 0x00000000ull << 32 | 0)
		.Ad(0x51, 0)
		.Ad(0x52, 4 | 2ull << 32)
		.Ad(0x53, 0)
		.Ad(0x3B, 0x80 | 0x40ull << 32);
	packet.Tag(2, false, GifFlg_Image, 0, 0).Qword(0x0403020108070605ull, 0x0C0B0A09100F0E0Dull);
	packet.Qword(0x1413121118171615ull, 0x1C1B1A19201F1E1Dull);
	packet.Tag(2, false, GifFlg_Packed, 3, 0x521, true, 3).Qword(0x10, 0x20).Qword(0x1234, 0);
	packet.Qword(0x100 | 0x100ull << 32, 5).Qword(0x30, 0x40).Qword(0, 0).Qword(0x200, 6);
	packet.Tag(3, false, GifFlg_Reglist, 1, 0x1).Qword(0x55667788, 0x99AABBCC).Qword(0xDDEEFF00, 0xFFFFFFFF);
	packet.AdTag(2, true).Ad(0x18, 0x1000 | 0x2000ull << 32).Ad(0x3D, 0x123456);
	// Never read: the packet has ended.
	packet.AdTag(1).Ad(0x01, 0xDEADBEEF);
	const u32 qwc = packet.Qwc() - 2;

	Place(packet, 0);
	GSgifTransfer1(memory, 0);
	const std::vector<u8> atZero = State();
	ASSERT_EQ(gs.rgba, 0xDDEEFF00u) << "the REGLIST loop wrote RGBAQ last";
	ASSERT_EQ(gs.imageTransfer, GsTransfer_None) << "the upload took its 8 pixels";
	for (u32 before = 1; before < qwc; ++before)
	{
		SCOPED_TRACE(testing::Message() << before << " quadwords before the end");
		SetUp();
		Place(packet, 0x400 - before);
		GSgifTransfer1(memory, 16 * (0x400 - before));
		const std::vector<u8> state = State();
		const auto diff = std::mismatch(state.begin(), state.end(), atZero.begin());
		EXPECT_EQ(diff.first, state.end()) << "byte " << (diff.first - state.begin()) << " of the state";
	}
}

// ---------------------------------------------------------------------------------------------------------
// Transfer and event registers

u64 Bitblt(u32 sbp, u32 sbw, u32 spsm, u32 dbp, u32 dbw, u32 dpsm)
{
	return sbp | sbw << 16 | spsm << 24 | static_cast<u64>(dbp | dbw << 16 | dpsm << 24) << 32;
}

u64 Trxpos(u32 ssax, u32 ssay, u32 dsax, u32 dsay)
{
	return ssax | ssay << 16 | static_cast<u64>(dsax | dsay << 16) << 32;
}

TEST_F(GsRegisterTest, TransferRegistersActAtTrxdir)
{
	Ad(0x50, Bitblt(0x10, 0, 0x13, 0x20, 0, 0x3F));
	EXPECT_EQ(gs.srcbufNew.bw, 0u);
	EXPECT_EQ(gs.dstbufNew.bw, 64u);
	EXPECT_EQ(gs.dstbufNew.psm, 0x3Fu);
	Ad(0x51, Trxpos(1, 2, 3, 4) | 3ull << 59);
	EXPECT_EQ(gs.trxposNew.dir59, 1u);
	EXPECT_EQ(gs.trxposNew.dir60, 1u);
	Ad(0x52, 16 | 8ull << 32);
	EXPECT_EQ(gs.dstbuf.bp, 0u);
	EXPECT_EQ(FlushesOf([] { Ad(0x53, 0); }), 3u);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_HostLocal);
	EXPECT_EQ(gs.dstbuf.bp, 0x20u);
	EXPECT_EQ(gs.dstbuf.psm, 0u); // 63 is written as PSMCT32
	EXPECT_EQ(gs.srcbuf.psm, 0x13u);
	EXPECT_EQ(gs.imageWidth, 16u);
	EXPECT_EQ(gs.imageHeight, 8u);
	EXPECT_EQ(gs.imageX, 3u);
	EXPECT_EQ(gs.imageY, 4u);
	EXPECT_EQ(gs.imageEndX, 19u);
	EXPECT_EQ(gs.imageEndY, 12u);
	// A second TRXDIR drops the unfinished upload and opens a read-back from the source corner.
	Ad(0x53, 1);
	EXPECT_EQ(gs.imageTransfer, GsTransfer_LocalHost);
	EXPECT_EQ(gs.imageX, 1u);
	EXPECT_EQ(gs.imageY, 2u);
	EXPECT_EQ(gs.imageEndY, 10u);
}

TEST_F(GsRegisterTest, TrxdirOpensNothingForEmptyRectanglesOrDirectionThree)
{
	struct Case
	{
		u32 rrw, rrh, xdir;
	};
	for (const Case& c : {Case{16, 8, 3}, Case{0, 8, 0}, Case{16, 0, 1}, Case{0, 0, 2}})
	{
		SCOPED_TRACE(testing::Message() << c.rrw << "x" << c.rrh << " dir " << c.xdir);
		gs.imageTransfer = GsTransfer_HostLocal;
		Ad(0x52, c.rrw | static_cast<u64>(c.rrh) << 32);
		EXPECT_EQ(FlushesOf([&] { Ad(0x53, c.xdir); }), 0u);
		EXPECT_EQ(gs.imageTransfer, GsTransfer_None);
	}
}

struct HostBlock
{
	alignas(16) u8 bytes[0x2000];
	u32 Get(u32 offset) const
	{
		u32 v;
		std::memcpy(&v, bytes + offset, 4);
		return v;
	}
	void Set(u32 offset, u32 v) { std::memcpy(bytes + offset, &v, 4); }
};

int Interrupts = 0;
void TV_CALLBACK CountInterrupt()
{
	++Interrupts;
}

class GsEventTest : public GsRegisterTest
{
protected:
	void Open(s32 threadMode)
	{
		ThreadMode = threadMode;
		InstallRegisterHandlers();
		std::memset(block.bytes, 0x5A, sizeof(block.bytes));
		block.Set(0x1000, 0);
		block.Set(0x1010, 0);
		GSsetBaseMem(block.bytes);
		GSirqCallback(&CountInterrupt);
		Interrupts = 0;
	}
	void TearDown() override
	{
		GSsetBaseMem(nullptr);
		GSirqCallback(nullptr);
		ThreadMode = 0;
		GsRegisterTest::TearDown();
	}
	HostBlock block;
};

TEST_F(GsEventTest, ThreadedHostHandlesEventsItself)
{
	Open(1);
	const HostBlock before = block;
	GSwriteCSR(3);
	GifStream stream;
	stream.AdTag(3).Ad(0x60, 0xFFFFFFFF12345678).Ad(0x61, 0).Ad(0x62, 0xFFFFFFFF9ABCDEF0);
	GSgifTransfer(stream.Data(), stream.Qwc());
	// Even a handler reached directly does nothing.
	Ad(0x60, 0xFFFFFFFF00000001);
	EXPECT_EQ(std::memcmp(block.bytes, before.bytes, sizeof(block.bytes)), 0);
	EXPECT_EQ(Interrupts, 0);
}

TEST_F(GsEventTest, SignalMergesTheIdAndInterruptsUnlessMasked)
{
	Open(0);
	block.Set(0x1080, 0xFFFF0000);
	GSwriteCSR(0);
	Ad(0x60, 0x12345678 | 0x00FFFF00ull << 32);
	EXPECT_EQ(block.Get(0x1080), 0xFF345600u);
	// CSR bit 0 is left alone while the host's CSR word does not ask for it, but the callback still comes.
	EXPECT_EQ(block.Get(0x1000), 0u);
	EXPECT_EQ(Interrupts, 1);
	GSwriteCSR(1);
	block.Set(0x1010, 0x100);
	Ad(0x60, 0);
	EXPECT_EQ(block.Get(0x1000), 1u);
	EXPECT_EQ(Interrupts, 1);
}

TEST_F(GsEventTest, FinishAndLabel)
{
	Open(0);
	GSwriteCSR(2);
	Ad(0x61, 0);
	EXPECT_EQ(block.Get(0x1000), 2u);
	EXPECT_EQ(Interrupts, 1);
	block.Set(0x1010, 0x200);
	Ad(0x61, 0);
	EXPECT_EQ(Interrupts, 1);
	block.Set(0x1084, 0x0000FFFF);
	Ad(0x62, 0xABCD1234 | 0xFF0000FFull << 32);
	EXPECT_EQ(block.Get(0x1084), 0xAB00FF34u);
	EXPECT_EQ(block.Get(0x1080), 0x5A5A5A5Au);
	EXPECT_EQ(Interrupts, 1);
}
} // namespace
