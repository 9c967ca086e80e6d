// The memory-texture cache on the drawing layer's recording backend: which rows a request covers, which texture it
// gets (hits, misses, CLUT changes, dirty rows, stale textures), the ageing by frames, reuse of retired textures,
// freeing memory when the card refuses a texture, and the texels an upload writes, compared with a decode of GS
// memory and the CLUT written here from the console's rules.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BriselDevice.h"
#include "BriselSettings.h"
#include "BriselTextureRequest.h"
#include "BriselTransfers.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"
#include "MemoryTextures.h"

namespace
{
using namespace Brisel;

struct CreationCall
{
	UINT width, height;
	D3DPOOL pool;
};
std::vector<CreationCall> creations;
// Creations of default-pool textures still to refuse; -1 refuses every one.
int refusalsLeft = 0;

HRESULT RecordingCreate(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
	creations.push_back({width, height, pool});
	if (pool == D3DPOOL_DEFAULT && refusalsLeft != 0)
	{
		if (refusalsLeft > 0)
			--refusalsLeft;
		return D3DERR_OUTOFVIDEOMEMORY;
	}
	return device->CreateTexture(width, height, 1, 0, format, pool, texture);
}

class MemoryTextureTest : public testing::Test
{
protected:
	void SetUp() override
	{
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		D3d9ForgetLeaks();
		direct3d = Direct3DCreate9(D3D_SDK_VERSION);
		ASSERT_NE(direct3d, nullptr);
		D3DPRESENT_PARAMETERS p = TestPresentParameters(16, 8);
		ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
										 &device),
				  D3D_OK);
		std::vector<float> blockTexture(128 * 512);
		InitBlockTables({128 * 4, blockTexture.data()}, nullptr, BlockTextureR32F);
		blockLayoutScale = 512;
		maxTextureHeight = 4096;
		textureFrame = 10;
		VALIDATE_THRESH = 8;
		TEXDESTROY_THRESH = 16;
		creations.clear();
		refusalsLeft = 0;
		CreateCacheTexture = &RecordingCreate;
		std::mt19937 random(11);
		for (u32 i = 0; i < GsMemorySize; i += 4)
		{
			const u32 v = random();
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
		for (u32 i = 0; i < ClutCopySize; ++i)
			ClutCopy[i] = static_cast<u8>(random());
	}
	void TearDown() override
	{
		DestroyMemoryTextures();
		CreateCacheTexture = savedCreate;
		if (device)
		{
			EXPECT_EQ(device->Release(), 0u);
		}
		if (direct3d)
		{
			EXPECT_EQ(direct3d->Release(), 0u);
		}
		device = nullptr;
		direct3d = nullptr;
		ExpectNoLeaks();
		maxTextureHeight = 4096;
		textureFrame = 0;
		std::memset(GsLocalMemory, 0, GsMemorySize);
		std::memset(ClutCopy, 0, ClutCopySize);
	}

	static CMemoryTexture* At(MemoryTextureList& list, size_t i)
	{
		auto it = list.begin();
		std::advance(it, i);
		return &*it;
	}

	HRESULT (*const savedCreate)(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DTexture9**) = CreateCacheTexture;
};

// Texel i of GS-memory row `row` as the console reads it: the word's bytes or nibbles index the CLUT (a 32-bit entry
// at byte 64 x CSA + 4 x index, a 16-bit entry e = 16 x CSA + index at byte 4 x (e mod 256) + 2 x (e / 256)); the
// others are the memory's own bytes (the 16-bit formats one halfword a texel, widened or not).
u32 ExpectedTexel(const BriselTex0& t, s32 row, s32 i)
{
	const u8* mem = GsLocalMemory + row * 2048;
	s32 index = -1;
	switch (t.psm)
	{
		case PSMT8: index = mem[i]; break;
		case PSMT4: index = (i & 1) ? mem[i / 2] >> 4 : mem[i / 2] & 15; break;
		case PSMT8H: index = mem[4 * i + 3]; break;
		case PSMT4HL: index = mem[4 * i + 3] & 15; break;
		case PSMT4HH: index = mem[4 * i + 3] >> 4; break;
		case PSMT16Z:
		case PSMT16SZ:
		case PSMCT16:
		case PSMCT16S:
		{
			u16 v;
			std::memcpy(&v, mem + 2 * i, 2);
			return v;
		}
		default:
		{
			u32 v;
			std::memcpy(&v, mem + 4 * i, 4);
			return v;
		}
	}
	if (t.cpsm == 0)
	{
		u32 v;
		std::memcpy(&v, ClutCopy + 64 * t.csa + 4 * index, 4);
		return v;
	}
	const u32 e = 16 * t.csa + static_cast<u32>(index);
	u16 v;
	std::memcpy(&v, ClutCopy + 4 * (e % 256) + 2 * (e / 256), 2);
	return v;
}

u32 TexelOf(IDirect3DTexture9* texture, s32 x, s32 y)
{
	const IDirect3DSurface9& level = texture->Level();
	const s32 bytes = level.format == D3DFMT_A1R5G5B5 ? 2 : 4;
	u32 v = 0;
	std::memcpy(&v, level.bytes.data() + static_cast<size_t>(y) * level.Pitch() + x * bytes, bytes);
	return v;
}

// Every texel of every row the texture holds, against the decode; the first difference is reported.
::testing::AssertionResult HoldsMemory(const CMemoryTexture& m, const BriselTex0& t)
{
	const s32 rowTexels = 512 * MemoryTextureWidthFactor(t.psm);
	for (s32 k = 0; k < m.rows; ++k)
		for (s32 i = 0; i < rowTexels; ++i)
		{
			const s32 x = (k % m.fold) * rowTexels + i, y = k / m.fold;
			const u32 got = TexelOf(m.texture, x, y), want = ExpectedTexel(t, m.copyStartRow + k, i);
			if (got != want)
				return ::testing::AssertionFailure()
					   << "row " << k << " texel " << i << ": " << std::hex << got << " != " << want;
		}
	return ::testing::AssertionSuccess();
}

TEST_F(MemoryTextureTest, ARequestCoversTheRowsOfItsRange)
{
	// 256 x 256 PSMCT32 at block 0: bytes 0 to 0x40000, rows 0 to 127 of 2048 bytes.
	const BriselTex0 t = TextureRequest(PSMCT32, 0, 256, 256, 256);
	CMemoryTexture* m = CreateMemoryTexture(t);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->startRow, 0);
	EXPECT_EQ(m->rows, 128);
	EXPECT_EQ(m->capacityRows, 128);
	EXPECT_EQ(m->format, D3DFMT_A8R8G8B8);
	EXPECT_EQ(m->texture->width, 512u);
	EXPECT_EQ(m->texture->height, 128u);
	EXPECT_EQ(m->stagingTexture->width, 512u);
	EXPECT_FALSE(m->memoryCopy);
	EXPECT_TRUE(HoldsMemory(*m, t));
	// A request inside those rows gets the same texture without another upload.
	const size_t made = creations.size();
	EXPECT_EQ(CreateMemoryTexture(TextureRequest(PSMCT32, 0x40, 64, 64, 32)), m);
	EXPECT_EQ(creations.size(), made);
}

// The formats of the upload: the texture format, the texels per word and the decode of every texel.
TEST_F(MemoryTextureTest, UploadsDecodeMemoryThroughTheClut)
{
	struct Case
	{
		u32 psm;
		u8 cpsm, csa;
		D3DFORMAT format;
		UINT width;
	};
	const Case cases[] = {
		{PSMT8, 0, 0, D3DFMT_A8R8G8B8, 2048},    {PSMT8, 2, 0, D3DFMT_A1R5G5B5, 2048},
		{PSMT8, 0xa, 16, D3DFMT_A1R5G5B5, 2048}, {PSMT4, 0, 3, D3DFMT_A8R8G8B8, 4096},
		{PSMT4, 0xa, 20, D3DFMT_A1R5G5B5, 4096}, {PSMT4, 2, 15, D3DFMT_A1R5G5B5, 4096},
		{PSMT8H, 0, 0, D3DFMT_A8R8G8B8, 512},    {PSMT4HL, 0, 1, D3DFMT_A8R8G8B8, 512},
		{PSMT4HH, 2, 5, D3DFMT_A1R5G5B5, 512},   {PSMCT32, 0, 0, D3DFMT_A8R8G8B8, 512},
		{PSMCT24, 0, 0, D3DFMT_A8R8G8B8, 512},   {PSMCT16, 0, 0, D3DFMT_A1R5G5B5, 1024},
		{PSMCT16S, 0, 0, D3DFMT_A1R5G5B5, 1024}, {PSMT16Z, 0, 0, D3DFMT_A1R5G5B5, 1024},
		{PSMT16SZ, 0, 0, D3DFMT_A1R5G5B5, 1024},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "psm " << std::hex << c.psm << " cpsm " << +c.cpsm);
		DestroyMemoryTextures();
		const BriselTex0 t = TextureRequest(c.psm, 0x200, 128, 128, 64, c.cpsm, c.csa);
		CMemoryTexture* m = CreateMemoryTexture(t);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->format, c.format);
		EXPECT_EQ(m->texture->width, c.width);
		EXPECT_EQ(m->startRow, 0x200 * 256 / 2048);
		EXPECT_EQ(static_cast<bool>(m->memoryCopy), (c.psm & 7) > 2);
		EXPECT_TRUE(HoldsMemory(*m, t));
	}
}

// A 16-bit depth buffer read as a texture shows the colours of PSMCT16 (the texels are its halfwords, as for
// PSMCT16); a target's load needs its values, widened one to a 32-bit texel: two textures of the same rows.
TEST_F(MemoryTextureTest, TheColoursAndTheValuesOfADepthBufferAreTwoTextures)
{
	for (u32 psm : {u32(PSMT16Z), u32(PSMT16SZ)})
	{
		SCOPED_TRACE(testing::Message() << "psm " << std::hex << psm);
		DestroyMemoryTextures();
		const BriselTex0 t = TextureRequest(psm, 0x200, 128, 128, 64);
		// The values first: a later request for colours must pass over them.
		CMemoryTexture* values = CreateMemoryTexture(t, true);
		ASSERT_NE(values, nullptr);
		CMemoryTexture* colours = CreateMemoryTexture(t);
		ASSERT_NE(colours, nullptr);
		EXPECT_NE(values, colours);
		EXPECT_EQ(colours->format, D3DFMT_A1R5G5B5);
		EXPECT_FALSE(colours->memoryCopy);
		EXPECT_EQ(values->format, D3DFMT_A8R8G8B8);
		EXPECT_EQ(values->texture->width, 1024u);
		EXPECT_TRUE(values->memoryCopy);
		EXPECT_TRUE(HoldsMemory(*colours, t));
		EXPECT_TRUE(HoldsMemory(*values, t));
		// Each finds its own again; PSMCT16 over the rows takes the colours.
		EXPECT_EQ(CreateMemoryTexture(t), colours);
		EXPECT_EQ(CreateMemoryTexture(t, true), values);
		EXPECT_EQ(CreateMemoryTexture(TextureRequest(PSMCT16, 0x200, 128, 128, 64)), colours);
		// The draw's texture and the target's load ask for their own.
		EXPECT_EQ(MemoryTextureTexVars(t).record, colours);
		EXPECT_EQ(TargetMemoryTexVars(t).record, values);
	}
}

TEST_F(MemoryTextureTest, TallRangesFoldTwoRowsIntoOneWhenTheCardIsShort)
{
	maxTextureHeight = 64;
	const BriselTex0 t = TextureRequest(PSMCT32, 0, 256, 256, 256);
	CMemoryTexture* m = CreateMemoryTexture(t);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->fold, 2);
	EXPECT_EQ(m->texture->width, 1024u);
	EXPECT_EQ(m->texture->height, 64u);
	EXPECT_TRUE(HoldsMemory(*m, t));
	// Within the card's height nothing folds.
	DestroyMemoryTextures();
	CMemoryTexture* small = CreateMemoryTexture(TextureRequest(PSMCT32, 0, 256, 256, 128));
	ASSERT_NE(small, nullptr);
	EXPECT_EQ(small->fold, 1);
	EXPECT_EQ(small->texture->height, 64u);
}

TEST_F(MemoryTextureTest, AnotherPixelWidthInTheSameRowsCountsMissesUntilTheTextureRetires)
{
	CMemoryTexture* wide = CreateMemoryTexture(TextureRequest(PSMCT32, 0, 256, 256, 256));
	ASSERT_NE(wide, nullptr);
	const BriselTex0 t16 = TextureRequest(PSMCT16, 0, 256, 64, 64);
	CMemoryTexture* narrow = CreateMemoryTexture(t16);
	ASSERT_NE(narrow, nullptr);
	EXPECT_NE(narrow, wide);
	EXPECT_EQ(wide->misses, 1);
	EXPECT_TRUE(HoldsMemory(*narrow, t16));
	for (s32 n = 2; n <= VALIDATE_THRESH + 1; ++n)
	{
		EXPECT_EQ(CreateMemoryTexture(t16), narrow);
		EXPECT_EQ(wide->misses, n);
	}
	EXPECT_EQ(memoryTextures.size(), 2u);
	// Above the threshold the next miss retires it.
	EXPECT_EQ(CreateMemoryTexture(t16), narrow);
	ASSERT_EQ(memoryTextures.size(), 1u);
	ASSERT_EQ(retiredMemoryTextures.size(), 1u);
	EXPECT_EQ(&retiredMemoryTextures.front(), wide);
	// A hit clears the misses.
	EXPECT_EQ(narrow->misses, 0);
}

TEST_F(MemoryTextureTest, AChangedClutPassesTheTextureOverWithoutAMiss)
{
	const BriselTex0 t = TextureRequest(PSMT8, 0x100, 128, 128, 64, 0, 0);
	CMemoryTexture* first = CreateMemoryTexture(t);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->clut.size(), 1024u);
	EXPECT_EQ(CreateMemoryTexture(t), first);
	ClutCopy[4 * 7] ^= 0xff;
	CMemoryTexture* second = CreateMemoryTexture(t);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(second, first);
	EXPECT_EQ(first->misses, 0);
	EXPECT_TRUE(HoldsMemory(*second, t));
	// Another CLUT format over the same rows is a miss.
	EXPECT_NE(CreateMemoryTexture(TextureRequest(PSMT8, 0x100, 128, 128, 64, 2, 0)), nullptr);
	EXPECT_EQ(first->misses, 1);
}

TEST_F(MemoryTextureTest, DirtyRowsAreComparedBeforeTheTextureIsHandedOutAgain)
{
	const BriselTex0 t = TextureRequest(PSMCT32, 0, 256, 256, 256);
	CMemoryTexture* m = CreateMemoryTexture(t);
	ASSERT_NE(m, nullptr);
	// Eight bytes written with what they held: the row compares equal and the texture is clean again.
	MarkMemoryTexturesDirty(0x8000, 0x8008);
	EXPECT_EQ(m->dirtyStart, 16);
	EXPECT_EQ(m->dirtyEnd, 17);
	EXPECT_EQ(CreateMemoryTexture(t), m);
	EXPECT_EQ(m->dirtyEnd, 0);
	// Changed bytes in a frame the texture was handed out: another texture, and this one keeps its dirty rows.
	GsLocalMemory[0x8003] ^= 0x5a;
	MarkMemoryTexturesDirty(0x8000, 0x8008);
	MarkMemoryTexturesDirty(0x20000, 0x20800);
	EXPECT_EQ(m->dirtyStart, 16);
	EXPECT_EQ(m->dirtyEnd, 65);
	CMemoryTexture* fresh = CreateMemoryTexture(t);
	ASSERT_NE(fresh, nullptr);
	EXPECT_NE(fresh, m);
	EXPECT_EQ(m->dirtyStart, 16);
	EXPECT_EQ(m->dirtyEnd, 65);
	EXPECT_EQ(m->rows, 128);
	EXPECT_EQ(m->misses, 1);
	EXPECT_TRUE(HoldsMemory(*fresh, t));
	// Retired textures are not marked.
	RetireMemoryTexture(memoryTextures.begin());
	MarkMemoryTexturesDirty(0, 0x800);
	EXPECT_EQ(retiredMemoryTextures.front().dirtyStart, 16);
}

TEST_F(MemoryTextureTest, AStaleChangedTextureIsCutToItsCleanRows)
{
	struct Case
	{
		const char* name;
		s32 changed; // the byte written
		s32 startRow, rows;
	};
	const Case cases[] = {
		{"rows above the dirty ones", 100 * 2048 + 40, 0, 100},
		{"rows below the dirty ones", 0x10, 1, 127},
	};
	const BriselTex0 t = TextureRequest(PSMCT32, 0, 256, 256, 256);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		DestroyMemoryTextures();
		textureFrame = 10;
		CMemoryTexture* m = CreateMemoryTexture(t);
		ASSERT_NE(m, nullptr);
		textureFrame = 14; // more than 3 frames since it was handed out
		GsLocalMemory[c.changed] ^= 0x81;
		MarkMemoryTexturesDirty(c.changed, c.changed + 8);
		CMemoryTexture* next = CreateMemoryTexture(t);
		ASSERT_NE(next, nullptr);
		EXPECT_NE(next, m);
		EXPECT_EQ(m->startRow, c.startRow);
		EXPECT_EQ(m->rows, c.rows);
		EXPECT_EQ(m->dirtyEnd, 0);
		EXPECT_TRUE(retiredMemoryTextures.empty());
		EXPECT_TRUE(HoldsMemory(*next, t));
	}
}

TEST_F(MemoryTextureTest, AStaleChangedTextureWithoutCleanRowsIsRetired)
{
	// One row: the change leaves nothing, so the texture retires, and the same request refills it from there.
	textureFrame = 10;
	const BriselTex0 t = TextureRequest(PSMCT32, 0, 256, 8, 8);
	CMemoryTexture* m = CreateMemoryTexture(t);
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->rows, 1);
	textureFrame = 14;
	GsLocalMemory[0x10] ^= 0x81;
	MarkMemoryTexturesDirty(0x10, 0x18);
	EXPECT_EQ(CreateMemoryTexture(t), m);
	EXPECT_EQ(memoryTextures.size(), 1u);
	EXPECT_TRUE(retiredMemoryTextures.empty());
	EXPECT_EQ(m->rows, 1);
	EXPECT_EQ(m->dirtyEnd, 0);
	EXPECT_TRUE(HoldsMemory(*m, t));
}

TEST_F(MemoryTextureTest, ValidationGivesUpAfterTooManyMisses)
{
	CMemoryTexture* m = CreateMemoryTexture(TextureRequest(PSMCT32, 0, 256, 256, 256));
	ASSERT_NE(m, nullptr);
	MarkMemoryTexturesDirty(0, 8);
	// Rows outside the dirty ones are valid without a compare or a miss.
	EXPECT_TRUE(ValidateMemoryTexture(*m, 1, 128, false));
	EXPECT_EQ(m->misses, 0);
	// Unchanged dirty rows: valid and clean, one miss counted.
	EXPECT_TRUE(ValidateMemoryTexture(*m, 0, 128, false));
	EXPECT_EQ(m->misses, 1);
	EXPECT_EQ(m->dirtyEnd, 0);
	// Above the threshold even unchanged rows do not save it: it is emptied.
	MarkMemoryTexturesDirty(0, 8);
	m->misses = VALIDATE_THRESH + 1;
	EXPECT_FALSE(ValidateMemoryTexture(*m, 0, 128, false));
	EXPECT_EQ(m->rows, 0);
}

// Memory textures of the indexed and 16-bit depth formats compare against their copy of the memory.
TEST_F(MemoryTextureTest, IndexedTexturesCompareTheirCopyOfMemory)
{
	const BriselTex0 t = TextureRequest(PSMT4, 0, 128, 128, 128);
	CMemoryTexture* m = CreateMemoryTexture(t);
	ASSERT_NE(m, nullptr);
	ASSERT_TRUE(m->memoryCopy);
	MarkMemoryTexturesDirty(0x100, 0x108);
	EXPECT_TRUE(ValidateMemoryTexture(*m, 0, m->rows, false));
	GsLocalMemory[0x104] ^= 1;
	MarkMemoryTexturesDirty(0x100, 0x108);
	EXPECT_FALSE(ValidateMemoryTexture(*m, 0, m->rows, false));
	EXPECT_EQ(m->dirtyEnd, 1);
}

TEST_F(MemoryTextureTest, ARetiredTextureOfTheSameShapeIsRefilled)
{
	CMemoryTexture* m = CreateMemoryTexture(TextureRequest(PSMCT32, 0, 256, 256, 256));
	ASSERT_NE(m, nullptr);
	m->misses = 3;
	RetireMemoryTexture(memoryTextures.begin());
	const size_t made = creations.size();
	// Fewer rows elsewhere, same format, fold and texels per word.
	const BriselTex0 t = TextureRequest(PSMCT32, 0x2000, 256, 256, 128);
	EXPECT_EQ(CreateMemoryTexture(t), m);
	EXPECT_EQ(creations.size(), made);
	EXPECT_TRUE(retiredMemoryTextures.empty());
	EXPECT_EQ(m->misses, 0);
	EXPECT_EQ(m->startRow, 0x2000 * 256 / 2048);
	EXPECT_EQ(m->rows, 64);
	EXPECT_EQ(m->capacityRows, 128);
	EXPECT_TRUE(HoldsMemory(*m, t));
	// Another width factor does not take it.
	RetireMemoryTexture(memoryTextures.begin());
	EXPECT_NE(CreateMemoryTexture(TextureRequest(PSMT8, 0x2000, 256, 256, 128)), m);
	EXPECT_EQ(retiredMemoryTextures.size(), 1u);
}

TEST_F(MemoryTextureTest, TheRetiredListKeepsAtMostItsThreshold)
{
	TEXDESTROY_THRESH = 2;
	for (u32 i = 0; i < 3; ++i)
		ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT32, 0x400 * i, 64, 64, 64)), nullptr);
	const CMemoryTexture* second = At(memoryTextures, 1);
	for (u32 i = 0; i < 3; ++i)
		RetireMemoryTexture(memoryTextures.begin());
	ASSERT_EQ(retiredMemoryTextures.size(), 2u);
	EXPECT_EQ(&retiredMemoryTextures.front(), second);
}

TEST_F(MemoryTextureTest, AgeingGoesByFramesInUnsignedArithmetic)
{
	struct Case
	{
		u32 lastUsed, frame;
		bool retired, destroyed;
	};
	const Case cases[] = {
		{8, 10, true, false}, {7, 10, true, true}, {0, 0, true, true},    {1, 1, true, true},
		{6, 9, false, false}, {5, 9, false, true}, {0, 10, false, false}, {0, 0, false, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "used " << c.lastUsed << " frame " << c.frame << " retired " << c.retired);
		DestroyMemoryTextures();
		textureFrame = c.lastUsed;
		ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT32, 0, 64, 64, 64)), nullptr);
		if (c.retired)
			RetireMemoryTexture(memoryTextures.begin());
		textureFrame = c.frame;
		AgeMemoryTextures();
		EXPECT_EQ(textureFrame, c.frame + 1);
		EXPECT_EQ(memoryTextures.size() + retiredMemoryTextures.size(), c.destroyed ? 0u : 1u);
	}
}

TEST_F(MemoryTextureTest, TheOldestTextureInUseIsTheFirstOfTheLeastRecentlyHandedOut)
{
	const u32 frames[] = {5, 3, 3};
	for (u32 i = 0; i < 3; ++i)
	{
		textureFrame = frames[i];
		ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT32, 0x400 * i, 64, 64, 64)), nullptr);
	}
	const CMemoryTexture* first = At(memoryTextures, 0);
	const CMemoryTexture* third = At(memoryTextures, 2);
	RemoveOldestMemoryTexture();
	ASSERT_EQ(memoryTextures.size(), 2u);
	EXPECT_EQ(At(memoryTextures, 0), first);
	EXPECT_EQ(At(memoryTextures, 1), third);
}

// A refused texture frees one thing before each try: a retired texture first, then the texture in use handed out
// longest ago.
TEST_F(MemoryTextureTest, ARefusedTextureFreesRetiredThenOldestTextures)
{
	struct Case
	{
		int refusals;
		size_t retiredLeft;
		std::vector<u32> framesLeft; // of the textures in use before the request
	};
	const Case cases[] = {
		{1, 0, {5, 3}},
		{2, 0, {5}},
		{3, 0, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.refusals);
		DestroyMemoryTextures();
		textureFrame = 1;
		ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT16, 0x1000, 64, 64, 64)), nullptr);
		RetireMemoryTexture(memoryTextures.begin());
		textureFrame = 5;
		ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT32, 0, 64, 64, 64)), nullptr);
		textureFrame = 3;
		ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT32, 0x400, 64, 64, 64)), nullptr);
		textureFrame = 6;
		refusalsLeft = c.refusals;
		const BriselTex0 t = TextureRequest(PSMCT32, 0x2000, 64, 64, 64);
		CMemoryTexture* m = CreateMemoryTexture(t);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(retiredMemoryTextures.size(), c.retiredLeft);
		ASSERT_EQ(memoryTextures.size(), c.framesLeft.size() + 1);
		size_t i = 0;
		for (u32 frame : c.framesLeft)
			EXPECT_EQ(At(memoryTextures, i++)->lastUsedFrame, frame);
		EXPECT_EQ(&memoryTextures.back(), m);
		EXPECT_TRUE(HoldsMemory(*m, t));
	}
}

// When nothing is left to free, the message comes once, one more try is made one texel per word wide, and the
// request then gets no texture (the record goes with it).
TEST_F(MemoryTextureTest, WithNothingLeftToFreeARequestGetsNoTexture)
{
	ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT32, 0x1000, 64, 64, 64)), nullptr);
	refusalsLeft = -1;
	creations.clear();
	testing::internal::CaptureStdout();
	CMemoryTexture* m = CreateMemoryTexture(TextureRequest(PSMT8, 0, 128, 128, 128));
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(m, nullptr);
	EXPECT_TRUE(memoryTextures.empty());
	EXPECT_EQ(out, "Failed to create 2048x8 texture\n");
	// Tried wide, freed the other texture, tried wide again, then once at one texel per word.
	ASSERT_EQ(creations.size(), 3u);
	EXPECT_EQ(creations[0].width, 2048u);
	EXPECT_EQ(creations[1].width, 2048u);
	EXPECT_EQ(creations[2].width, 512u);
	// A texture the card makes again afterwards works as before.
	refusalsLeft = 0;
	const BriselTex0 t = TextureRequest(PSMT8, 0, 128, 128, 128);
	m = CreateMemoryTexture(t);
	ASSERT_NE(m, nullptr);
	EXPECT_TRUE(HoldsMemory(*m, t));
}

TEST_F(MemoryTextureTest, TheTextureConstantsSeeRowsFoldAndCapacity)
{
	maxTextureHeight = 64;
	TexVarsTexture vars = MemoryTextureTexVars(TextureRequest(PSMCT32, 0x400, 256, 256, 256));
	ASSERT_EQ(memoryTextures.size(), 1u);
	const CMemoryTexture& m = memoryTextures.front();
	EXPECT_EQ(vars.width, 2);
	EXPECT_EQ(vars.start, 0x400 * 256 / 2048);
	EXPECT_EQ(vars.size, 128);
	EXPECT_EQ(vars.texture, static_cast<IDirect3DBaseTexture9*>(m.texture));
	EXPECT_EQ(vars.record, &m);
	refusalsLeft = -1;
	testing::internal::CaptureStdout();
	vars = MemoryTextureTexVars(TextureRequest(PSMCT32, 0x2000, 64, 64, 64));
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(vars.texture, nullptr);
	EXPECT_EQ(vars.record, nullptr);
}

TEST_F(MemoryTextureTest, TheResetForgetsEveryTexture)
{
	ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT32, 0, 64, 64, 64)), nullptr);
	ASSERT_NE(CreateMemoryTexture(TextureRequest(PSMCT16, 0x1000, 64, 64, 64)), nullptr);
	RetireMemoryTexture(memoryTextures.begin());
	ResetTargetsAndContexts();
	EXPECT_TRUE(memoryTextures.empty());
	EXPECT_TRUE(retiredMemoryTextures.empty());
}
} // namespace
