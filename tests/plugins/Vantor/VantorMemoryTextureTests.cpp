// Memory textures, headless: the cache's finding, sharing, validation, reuse and ageing, the texels it uploads
// (raw rows, CLUT expansions against a CPU model), its folded textures, its upload failures, and the bitmask
// textures of region repeat.

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GlTestSupport.h"
#include "GsClut.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"
#include "MemoryTextures.h"
#include "TargetCache.h"
#include "VantorDevice.h"

namespace
{
class MemoryTextureTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		std::mt19937 random(3);
		for (u32 i = 0; i < GsMemorySize; i += 4)
		{
			const u32 v = static_cast<u32>(random());
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
		for (u32 i = 0; i < ClutCopySize; ++i)
			ClutCopy[i] = static_cast<u8>(random());
		MemoryTextures.DeleteAll();
		MemoryTextures.curStamp = 100;
		recorder->Clear();
	}
	void TearDown() override
	{
		MemoryTextures.DeleteAll();
		DeleteBitmaskTextures();
		ValidateThreshold = 8;
		TexDestroyThreshold = 16;
		HeadlessDeviceTest::TearDown();
	}

	size_t Uploads() const
	{
		size_t n = 0;
		for (const GlCall& call : recorder->CallsOf("glTexImage2D"))
			n += call.Int(0) == GL_TEXTURE_RECTANGLE;
		return n;
	}

	static TextureRequest Request(u32 psm, s32 tbp, u32 tbw, u16 tw, u16 th, u8 cpsm = 0, u8 csa = 0)
	{
		return {tbp, tbw, tw, th, static_cast<u8>(psm), cpsm, csa};
	}
};

TEST_F(MemoryTextureTest, EqualRequestsShareOneEntry)
{
	const TextureRequest request = Request(PSMCT32, 0x200, 256, 256, 128);
	CMemoryTexture* first = CreateMemoryTexture(request, true);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(Uploads(), 1u);
	EXPECT_EQ(CreateMemoryTexture(request, true), first);
	// Inside the rows of an existing entry of the same format.
	EXPECT_EQ(CreateMemoryTexture(Request(PSMCT32, 0x220, 256, 64, 32), true), first);
	EXPECT_EQ(Uploads(), 1u);
	// Another format class: another entry.
	EXPECT_NE(CreateMemoryTexture(Request(PSMCT16, 0x200, 256, 256, 128), true), first);
	EXPECT_EQ(Uploads(), 2u);
}

TEST_F(MemoryTextureTest, OtherClutContentsMakeAnotherEntry)
{
	const TextureRequest request = Request(PSMT8, 0x400, 256, 256, 256, 0, 0);
	CMemoryTexture* first = CreateMemoryTexture(request, true);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(MemoryTextureClutDiffers(*first, request, MemoryTextureClutSize(request)), 0u);
	ClutCopy[5] ^= 0xFF;
	EXPECT_EQ(MemoryTextureClutDiffers(*first, request, MemoryTextureClutSize(request)), 2u);
	CMemoryTexture* second = CreateMemoryTexture(request, true);
	EXPECT_NE(second, first);
	EXPECT_EQ(Uploads(), 2u);
	EXPECT_EQ(MemoryTextureClutDiffers(*second, Request(PSMT4, 0x400, 256, 16, 16), 64), 1u);
}

TEST_F(MemoryTextureTest, ValidationComparesTheWrittenRows)
{
	const TextureRequest request = Request(PSMCT32, 0x100, 512, 512, 64);
	CMemoryTexture* entry = CreateMemoryTexture(request, true);
	ASSERT_NE(entry, nullptr);
	// Rows written with the bytes they held: still valid, and clean again.
	MarkMemoryTexturesDirty(0x100 * 256 + 4096, 0x100 * 256 + 8192);
	EXPECT_NE(entry->dirtyEndRow, 0);
	EXPECT_EQ(CreateMemoryTexture(request, true), entry);
	EXPECT_EQ(entry->dirtyEndRow, 0);
	EXPECT_EQ(Uploads(), 1u);
	// Changed bytes: a new texture.
	GsLocalMemory[0x100 * 256 + 5000] ^= 1;
	MarkMemoryTexturesDirty(0x100 * 256 + 4096, 0x100 * 256 + 8192);
	CMemoryTexture* fresh = CreateMemoryTexture(request, true);
	EXPECT_NE(fresh, entry);
	EXPECT_EQ(Uploads(), 2u);
	// Without validation the first entry over the rows is taken as it is, stale or not.
	EXPECT_EQ(CreateMemoryTexture(request, false), entry);
}

TEST_F(MemoryTextureTest, RowsAreCutAtTheEndOfGsMemory)
{
	s32 first, end;
	MemoryTextureRowRange(Request(PSMCT32, 0x3F00, 1024, 1024, 1024), first, end);
	EXPECT_EQ(first, 0x3F00 * 256 / 4096);
	EXPECT_EQ(end, 1024);
}

// What goes up: the rows' bytes as 32-bit or 16-bit texels; a 16-bit depth buffer read as a texture goes up as
// PSMCT16 does (the GS shows it in those colours), and only a target's load of its values widens them.
TEST_F(MemoryTextureTest, TexelsAreTheRowsOfGsMemory)
{
	enum Texels
	{
		Bytes32,
		Texels16,
		Widened
	};
	struct Case
	{
		u32 psm;
		bool depthValues;
		Texels texels;
	};
	const Case cases[] = {
		{PSMCT32, false, Bytes32}, {PSMCT16, false, Texels16}, {PSMT16Z, false, Texels16}, {PSMT16SZ, false, Texels16},
		{PSMT16Z, true, Widened},  {PSMT16SZ, true, Widened},  {PSMCT16, true, Texels16},  {PSMT32Z, true, Bytes32},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "psm " << c.psm << " depth values " << c.depthValues);
		MemoryTextures.DeleteAll();
		TextureRequest request = Request(c.psm, 0x80, 256, 256, 64);
		request.depthValues = c.depthValues;
		CMemoryTexture* entry = CreateMemoryTexture(request, true);
		ASSERT_NE(entry, nullptr);
		gl.BindTexture(GL_TEXTURE_RECTANGLE, entry->shared->texture);
		const u8* rows = GsLocalMemory + static_cast<size_t>(entry->copyFirstRow) * 4096;
		if (c.texels == Bytes32)
		{
			std::vector<u8> texels(static_cast<size_t>(entry->texWidth) * entry->texHeight * 4);
			gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
			EXPECT_EQ(std::memcmp(texels.data(), rows, texels.size()), 0);
		}
		else if (c.texels == Texels16)
		{
			EXPECT_EQ(entry->glType, static_cast<GLenum>(GL_UNSIGNED_SHORT_1_5_5_5_REV));
			std::vector<u16> texels(static_cast<size_t>(entry->texWidth) * entry->texHeight);
			gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, texels.data());
			EXPECT_EQ(std::memcmp(texels.data(), rows, texels.size() * 2), 0);
			EXPECT_EQ(entry->texWidth, 2048);
		}
		else
		{
			// Each 16-bit depth in red and green.
			EXPECT_EQ(entry->glType, static_cast<GLenum>(GL_UNSIGNED_BYTE));
			EXPECT_EQ(entry->texWidth, 2048);
			std::vector<u8> texels(static_cast<size_t>(entry->texWidth) * entry->texHeight * 4);
			gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
			for (size_t i = 0; i < texels.size() / 4; i += 97)
			{
				EXPECT_EQ(texels[i * 4], rows[i * 2]);
				EXPECT_EQ(texels[i * 4 + 1], rows[i * 2 + 1]);
				EXPECT_EQ(texels[i * 4 + 2] | texels[i * 4 + 3], 0);
			}
		}
	}
}

// The colours and the values of a 16-bit depth buffer are two textures; its colours are those of PSMCT16 rows.
TEST_F(MemoryTextureTest, DepthValuesAndColoursOfOneDepthBufferAreTwoEntries)
{
	CMemoryTexture* colours = CreateMemoryTexture(Request(PSMT16Z, 0x80, 256, 256, 64), true);
	ASSERT_NE(colours, nullptr);
	TextureRequest values = Request(PSMT16Z, 0x80, 256, 256, 64);
	values.depthValues = true;
	CMemoryTexture* widened = CreateMemoryTexture(values, true);
	ASSERT_NE(widened, nullptr);
	EXPECT_NE(widened, colours);
	EXPECT_EQ(CreateMemoryTexture(values, true), widened);
	EXPECT_EQ(CreateMemoryTexture(Request(PSMT16SZ, 0x80, 256, 256, 64), true), colours);
	EXPECT_EQ(CreateMemoryTexture(Request(PSMCT16, 0x80, 256, 256, 64), true), colours);
	EXPECT_EQ(Uploads(), 2u);
}

// The indices of one memory-texture row's texels for a CLUT format, as the GS reads them.
std::vector<u32> Indices(u32 psm, const u8* row, u32 words)
{
	std::vector<u32> out;
	for (u32 w = 0; w < words; ++w)
	{
		u32 v;
		std::memcpy(&v, row + w * 4, 4);
		switch (psm)
		{
			case PSMT8:
				for (u32 b = 0; b < 4; ++b)
					out.push_back((v >> (8 * b)) & 0xFF);
				break;
			case PSMT4:
				for (u32 n = 0; n < 8; ++n)
					out.push_back((v >> (4 * n)) & 0xF);
				break;
			case PSMT8H: out.push_back(v >> 24); break;
			case PSMT4HL: out.push_back((v >> 24) & 0xF); break;
			default: out.push_back(v >> 28); break;
		}
	}
	return out;
}

TEST_F(MemoryTextureTest, ClutFormatsExpandThroughTheClut)
{
	for (u32 psm : {u32(PSMT8), u32(PSMT4), u32(PSMT8H), u32(PSMT4HL), u32(PSMT4HH)})
		for (u8 cpsm : {u8(0), u8(2)})
		{
			SCOPED_TRACE("psm " + std::to_string(psm) + " cpsm " + std::to_string(cpsm));
			MemoryTextures.DeleteAll();
			const u8 csa = (psm & 3) == 3 ? 0 : 3;
			const TextureRequest request = Request(psm, 0x300, 256, 128, 64, cpsm, csa);
			CMemoryTexture* entry = CreateMemoryTexture(request, true);
			ASSERT_NE(entry, nullptr);
			const u32 entries = (psm & 3) == 3 ? 256 : 16;
			const u8* rows = GsLocalMemory + static_cast<size_t>(entry->copyFirstRow) * 4096;
			const std::vector<u32> indices = Indices(psm, rows, static_cast<u32>(entry->rows) * 1024);
			ASSERT_EQ(indices.size(), static_cast<size_t>(entry->texWidth) * entry->texHeight);
			gl.BindTexture(GL_TEXTURE_RECTANGLE, entry->shared->texture);
			int wrong = 0;
			if (cpsm == 0)
			{
				std::vector<u32> texels(indices.size());
				gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
				for (size_t i = 0; i < texels.size(); ++i)
				{
					ASSERT_LT(indices[i], entries);
					u32 want;
					std::memcpy(&want, ClutCopy + (csa & 15) * 64 + indices[i] * 4, 4);
					wrong += texels[i] != want;
				}
			}
			else
			{
				std::vector<u16> clut(entries);
				GetClut16(entries * 2, clut.data(), csa);
				std::vector<u16> texels(indices.size());
				gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, texels.data());
				for (size_t i = 0; i < texels.size(); ++i)
					wrong += texels[i] != clut[indices[i]];
			}
			EXPECT_EQ(wrong, 0);
		}
}

class FoldedMemoryTextureTest : public MemoryTextureTest
{
protected:
	FoldedMemoryTextureTest()
	{
		deferDevice = true;
		DeviceNumbersOverride = 4096;
	}
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		ASSERT_TRUE(MakeDevice()) << creationLog;
		MemoryTextureTest::SetUp();
	}
};

TEST_F(FoldedMemoryTextureTest, RowsBeyondTheHeightLimitFoldIntoTwiceTheWidth)
{
	EXPECT_EQ(DeviceLimits.memoryTextureWidth, 512);
	// 512 x 1500 pixels of PSMCT32 at width 512 lie in 1504 rows of 512 words (the last page row ends inside its
	// last page): above the height limit of 1024, folded into 1024 x 752 texels.
	CMemoryTexture* entry = CreateMemoryTexture(Request(PSMCT32, 0, 512, 512, 1500), true);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->rows, 1504);
	EXPECT_EQ(entry->widthFactor, 2);
	EXPECT_EQ(entry->texWidth, 1024);
	ASSERT_EQ(entry->texHeight, 752);
	std::vector<u8> texels(1024 * 752 * 4);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, entry->shared->texture);
	gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
	EXPECT_EQ(std::memcmp(texels.data(), GsLocalMemory, texels.size()), 0);
}

TEST_F(MemoryTextureTest, AgeingRetiringAndReuse)
{
	TexDestroyThreshold = 2;
	auto make = [&](s32 tbp) { return CreateMemoryTexture(Request(PSMCT32, tbp, 64, 64, 32), false); };
	CMemoryTexture* a = make(0x000);
	CMemoryTexture* b = make(0x800);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(MemoryTextures.active.size(), 2u);

	// Retired entries older than 2 stamps go; active ones only every third stamp, when older than 3.
	MemoryTextures.Retire(MemoryTextures.active.begin()); // a
	EXPECT_EQ(MemoryTextures.retired.size(), 1u);
	MemoryTextures.curStamp = 102; // a.useStamp 100: not below 100
	MemoryTextures.Age();
	EXPECT_EQ(MemoryTextures.retired.size(), 1u);
	MemoryTextures.Age(); // 103: 100 < 101
	EXPECT_EQ(MemoryTextures.retired.size(), 0u);
	EXPECT_EQ(MemoryTextures.active.size(), 1u); // 103 % 3 != 0
	MemoryTextures.curStamp = 105;
	MemoryTextures.Age(); // 105 is a multiple of 3, b at 100 < 102
	EXPECT_EQ(MemoryTextures.active.size(), 0u);

	// In the first frames the unsigned stamp arithmetic wraps: every entry counts as old.
	MemoryTextures.curStamp = 1;
	CMemoryTexture* early = make(0x000);
	ASSERT_NE(early, nullptr);
	MemoryTextures.Retire(MemoryTextures.active.begin());
	MemoryTextures.Age(); // 1 - 2 wraps
	EXPECT_EQ(MemoryTextures.retired.size(), 0u);

	// A retired entry of the same shape is taken again with its texture.
	CMemoryTexture* c = make(0x000);
	const GLuint texture = c->shared->texture;
	MemoryTextures.Retire(MemoryTextures.active.begin());
	const size_t made = recorder->CallsOf("glGenTextures").size();
	CMemoryTexture* reused = make(0x1000);
	EXPECT_EQ(reused, c);
	EXPECT_EQ(reused->shared->texture, texture);
	EXPECT_EQ(recorder->CallsOf("glGenTextures").size(), made);
	EXPECT_EQ(reused->firstRow, 0x1000 * 256 / 4096);

	// The retired list keeps at most TexDestroyThreshold entries.
	for (s32 i = 0; i < 4; ++i)
		make(0x2000 + i * 0x100);
	while (!MemoryTextures.active.empty())
		MemoryTextures.Retire(MemoryTextures.active.begin());
	EXPECT_EQ(MemoryTextures.retired.size(), 2u);
}

// A driver that refuses rectangle uploads a number of times.
struct RefusingDriver
{
	static inline GlFunctionTable real;
	static inline int refusals = 0;
	static inline GLenum pending = GL_NO_ERROR;
	static void TexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
						   GLenum format, GLenum type, const void* pixels)
	{
		if (target == GL_TEXTURE_RECTANGLE && refusals > 0)
		{
			--refusals;
			pending = GL_OUT_OF_MEMORY;
			return;
		}
		real.TexImage2D(target, level, internal, w, h, border, format, type, pixels);
	}
	static GLenum GetError()
	{
		const GLenum e = pending;
		pending = GL_NO_ERROR;
		return e != GL_NO_ERROR ? e : real.GetError();
	}
};

class FailingUploadTest : public MemoryTextureTest
{
protected:
	FailingUploadTest()
	{
		fake = [](GlFunctionTable& driver)
		{
			RefusingDriver::real = driver;
			driver.TexImage2D = &RefusingDriver::TexImage2D;
			driver.GetError = &RefusingDriver::GetError;
		};
		RefusingDriver::refusals = 0;
	}
};

TEST_F(FailingUploadTest, FailedUploadsFreeRetiredThenLeastUsedEntries)
{
	auto make = [&](s32 tbp) { return CreateMemoryTexture(Request(PSMCT32, tbp, 64, 64, 32), false); };
	make(0x000);
	MemoryTextures.curStamp = 101;
	make(0x800);
	MemoryTextures.curStamp = 102;
	make(0x1000);
	MemoryTextures.Retire(MemoryTextures.active.begin()); // the oldest, stamp 100
	ASSERT_EQ(MemoryTextures.retired.size(), 1u);
	ASSERT_EQ(MemoryTextures.active.size(), 2u);

	// Two refusals for a texture of another shape (so the retired entry cannot serve it): the retired entry goes
	// first, then the least used active one (stamp 101).
	RefusingDriver::refusals = 2;
	CMemoryTexture* made = CreateMemoryTexture(Request(PSMCT32, 0x1800, 64, 64, 64), false);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(MemoryTextures.retired.size(), 0u);
	EXPECT_EQ(MemoryTextures.active.size(), 2u);
	EXPECT_EQ(MemoryTextures.active.front()->useStamp, 102u);

	// Refused for good: everything else is freed, then the message and no texture.
	RefusingDriver::refusals = 100;
	testing::internal::CaptureStdout();
	EXPECT_EQ(make(0x2000), nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vantor-RX:  Failed to create 1024x2 texture.\n");
	EXPECT_TRUE(MemoryTextures.active.empty());
	RefusingDriver::refusals = 0;
}

TEST_F(MemoryTextureTest, BitmaskTextures)
{
	const GLuint texture = GetBitmaskTexture(0x3F0, 0);
	std::vector<u16> values(1024);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, texture);
	gl.GetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, values.data());
	for (u32 i = 0; i < 1024; ++i)
		ASSERT_EQ(values[i], static_cast<u16>((i & 0x3F0) << 6)) << i;
	GLint format = 0;
	gl.GetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
	EXPECT_EQ(format, GL_LUMINANCE16);

	// Above 32 textures the cull spares the one in use, whatever the draws.
	BitmaskRandom.seed(12345);
	for (u32 mask = 1; mask <= 40; ++mask)
		GetBitmaskTexture(mask, texture);
	EXPECT_EQ(BitmaskTextures.count(0x3F0), 1u);
	EXPECT_EQ(BitmaskTextures[0x3F0], texture);
	EXPECT_LT(BitmaskTextures.size(), 41u);
}
} // namespace
