// Render and depth targets, headless: their creation and destruction, the update from GS memory or from another
// target, the resolve back, the 16/32-bit conversions, the view parameters, the depth and stencil buffers.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "GlTestSupport.h"
#include "GsLocalMemory.h"
#include "GsPixels.h"
#include "GsPsm.h"
#include "GsState.h"
#include "MemoryTextures.h"
#include "PluginConfig.h"
#include "ShaderTestSupport.h"
#include "VantorDevice.h"
#include "VantorShaders.h"
#include "targets/RenderTargets.h"
#include "targets/TargetCaches.h"
#include "targets/TargetResolve.h"

namespace
{
// The small stand-in for the caches' key lookup.
std::map<u32, CRenderTarget*> TargetsByKey;

CRenderTarget* FindByKey(u32 key)
{
	const auto found = TargetsByKey.find(key);
	return found == TargetsByKey.end() ? nullptr : found->second;
}

class TargetTest : public HeadlessDeviceTest
{
protected:
	void SetUp() override
	{
		HeadlessDeviceTest::SetUp();
		FindTargetByKey = &FindByKey;
		TargetsByKey.clear();
		// GS memory of random colours with alpha 0 to 0x80, the range targets keep exactly.
		std::mt19937 random(17);
		for (u32 i = 0; i < GsMemorySize; i += 4)
		{
			u32 v = static_cast<u32>(random());
			v = (v & 0x00FFFFFF) | ((v >> 24) % 0x81) << 24;
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
		DepthWriteActive = false;
		StencilActive = false;
		SeparateStencilAllowed = true;
		ResolveCount = 0;
	}
	void TearDown() override
	{
		FindTargetByKey = &FindRenderTargetByKey;
		MemoryTextures.DeleteAll();
		DepthWriteActive = false;
		StencilActive = false;
		SeparateStencilAllowed = true;
		DepthUsedFrames = 0;
		AaShiftX = AaShiftY = 0;
		HeadlessDeviceTest::TearDown();
	}

	static std::vector<u8> Texels(const CRenderTarget& t)
	{
		return TextureBytes(GL_TEXTURE_RECTANGLE, t.texture, t.TexWidth(), t.TexHeight());
	}

	static void Upload(const CRenderTarget& t, const std::vector<u8>& texels)
	{
		gl.BindTexture(GL_TEXTURE_RECTANGLE, t.texture);
		gl.TexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, t.TexWidth(), t.TexHeight(), GL_RGBA, GL_UNSIGNED_BYTE,
						 texels.data());
	}

	static std::vector<u8> RandomTexels(s32 w, s32 h, u32 seed)
	{
		std::vector<u8> texels(static_cast<size_t>(w) * h * 4);
		std::mt19937 random(seed);
		for (u8& b : texels)
			b = static_cast<u8>(random());
		// Alpha as targets hold it for GS alpha 0 to 0x80: even, or 255.
		for (size_t i = 3; i < texels.size(); i += 4)
			texels[i] = texels[i] >= 254 ? 255 : texels[i] & 0xFE;
		return texels;
	}
};

TEST_F(TargetTest, ZeroSizeGivesNoTexture)
{
	CRenderTarget t;
	ASSERT_TRUE(t.Create({0, 0, 32, PSMCT32, 0}));
	EXPECT_EQ(t.texture, 0u);
	EXPECT_EQ(t.status, 0);
	EXPECT_EQ(t.start, 0);
	EXPECT_EQ(t.end, 0);
	EXPECT_EQ(t.createdMark, 123);
	const std::vector<u8> before(GsLocalMemory, GsLocalMemory + 4096);
	t.Resolve();
	EXPECT_EQ(std::memcmp(GsLocalMemory, before.data(), before.size()), 0);
	t.Destroy();
	EXPECT_EQ(t.createdMark, 1);
}

TEST_F(TargetTest, UpdateFromMemoryShowsTheGsImageAndResolvesBackUnchanged)
{
	const s32 fbp = 0x500, fbw = 640, fbh = 224;
	CRenderTarget t;
	ASSERT_TRUE(t.Create({fbp, fbw, fbh, PSMCT32, 0}));
	EXPECT_EQ(t.status, StatusNeedsUpdate);
	EXPECT_EQ(t.end - t.start, fbw * fbh * 4);
	// Resolving a target that waits for its update writes nothing.
	const std::vector<u8> memory(GsLocalMemory, GsLocalMemory + GsMemorySize);
	t.Resolve();
	EXPECT_EQ(t.status, StatusNeedsUpdate);
	EXPECT_EQ(ResolveCount, 0);

	t.Update(0, nullptr);
	EXPECT_EQ(t.status, StatusResolved);
	const std::vector<u8> texels = Texels(t);
	int wrong = 0;
	for (s32 y = 0; y < fbh; ++y)
		for (s32 x = 0; x < fbw; ++x)
		{
			const u32 v = ReadPixel_PSMCT32(GsLocalMemory, x, y, fbp, fbw);
			u32 texel;
			std::memcpy(&texel, &texels[(static_cast<size_t>(y) * fbw + x) * 4], 4);
			// Alpha doubled: 0x80 is 255.
			const u32 alpha = std::min<u32>((v >> 24) * 2, 255);
			wrong += texel != ((v & 0x00FFFFFF) | alpha << 24);
		}
	EXPECT_EQ(wrong, 0);

	// Drawn into: resolved back, GS memory is what it was.
	t.status = 0;
	std::memset(GsLocalMemory + t.start, 0, static_cast<size_t>(t.end - t.start));
	t.Resolve();
	EXPECT_EQ(t.status, StatusResolved);
	EXPECT_EQ(std::memcmp(GsLocalMemory, memory.data(), GsMemorySize), 0);
	SaveScreenshot("vantor-target-update.png", fbw, fbh, texels, false);
}

TEST_F(TargetTest, NoTargetResolveMarksWithoutWriting)
{
	config.advancedOptions = 0x10;
	CRenderTarget t;
	ASSERT_TRUE(t.Create({0, 64, 32, PSMCT32, 0}));
	t.status = 0;
	const std::vector<u8> memory(GsLocalMemory, GsLocalMemory + 8192);
	t.Resolve();
	EXPECT_EQ(t.status, StatusResolved);
	EXPECT_EQ(std::memcmp(GsLocalMemory, memory.data(), memory.size()), 0);
	config.advancedOptions = 0;
}

TEST_F(TargetTest, UpdateFromAnotherTargetCopiesFromItsRow)
{
	// The source covers rows 0-127 of a 256-wide buffer; the updated target starts 8 pages (two rows of pages,
	// 64 rows) down.
	CRenderTarget source, t;
	ASSERT_TRUE(source.Create({0, 256, 128, PSMCT32, 0}));
	const std::vector<u8> image = RandomTexels(256, 128, 5);
	Upload(source, image);
	source.status = StatusResolved;
	ASSERT_TRUE(t.Create({0x100, 256, 64, PSMCT32, 0}));
	TargetsByKey[256u << 16 | 0] = &source;
	t.updateSourceKey = 256u << 16 | 0;
	t.Update(0, nullptr);
	EXPECT_EQ(t.updateSourceKey, 0u);
	const std::vector<u8> copied = Texels(t);
	EXPECT_EQ(std::memcmp(copied.data(), &image[64 * 256 * 4], copied.size()), 0);
	// A key nobody has is forgotten and the update reads GS memory.
	t.updateSourceKey = 0x12345;
	t.Update(0, nullptr);
	EXPECT_EQ(t.updateSourceKey, 0u);
}

TEST_F(TargetTest, ConversionsKeepTheImage)
{
	CRenderTarget t;
	ASSERT_TRUE(t.Create({0, 128, 64, PSMCT32, 0}));
	const std::vector<u8> image = RandomTexels(128, 64, 7);
	Upload(t, image);
	t.status = 0;
	t.ConvertTo16();
	EXPECT_EQ(t.fbh, 128);
	EXPECT_EQ(t.TexHeight(), 128);
	EXPECT_EQ(t.status, StatusResolved);
	EXPECT_EQ(t.hostCopyBytes, 128u * 128 * 4);
	// The 16-bit image resolves as PSMCT16 into the bytes the 32-bit one resolves into as PSMCT32.
	t.psm = PSMCT16;
	t.status = 0;
	std::memset(GsLocalMemory, 0, 128 * 64 * 4);
	t.Resolve();
	const std::vector<u8> as16(GsLocalMemory, GsLocalMemory + 128 * 64 * 4);
	CRenderTarget reference;
	ASSERT_TRUE(reference.Create({0, 128, 64, PSMCT32, 0}));
	Upload(reference, image);
	reference.status = 0;
	std::memset(GsLocalMemory, 0, 128 * 64 * 4);
	reference.Resolve();
	EXPECT_EQ(std::memcmp(GsLocalMemory, as16.data(), as16.size()), 0);

	t.psm = PSMCT16;
	t.status = 0;
	t.ConvertTo32();
	EXPECT_EQ(t.fbh, 64);
	EXPECT_EQ(Texels(t), image);
	// An odd 16-bit height drops the remainder.
	CRenderTarget odd;
	ASSERT_TRUE(odd.Create({0, 64, 33, PSMCT16, 0}));
	odd.ConvertTo32();
	EXPECT_EQ(odd.fbh, 16);
	EXPECT_EQ(odd.TexHeight(), 16);
}

TEST_F(TargetTest, ViewParametersFollowTheContextFrame)
{
	CRenderTarget t;
	ASSERT_TRUE(t.Create({0, 640, 448, PSMCT32, 0}));
	const s32 box[4] = {0, 0, 639 * 8, 447 * 8};
	// The context's frame starts 32 pages (1024 blocks) after the target: 1024 x 64 / 640 = 102 rows further down.
	t.SetViewParams(32 * 32, box, 0);
	float v[4];
	ASSERT_TRUE(Shaders->GetFloat4(PosXYParam[0], v));
	EXPECT_FLOAT_EQ(v[3], t.posScale[3] - 2.0f * 102 / 448);
	EXPECT_EQ(t.scissor[1], 102);
	EXPECT_EQ(t.scissor[3], 448 - 102);
	t.SetViewParams(0, box, 1);
	ASSERT_TRUE(Shaders->GetFloat4(PosXYParam[1], v));
	EXPECT_FLOAT_EQ(v[3], t.posScale[3]);
	EXPECT_EQ(t.scissor[0], 0);
	EXPECT_EQ(t.scissor[2], 640);
}
// A driver whose renderbuffers refuse formats, and whose framebuffer can be made to report incomplete.
struct RenderbufferDriver
{
	static inline GlFunctionTable real;
	static inline std::vector<GLenum> refused;
	static inline bool incomplete = false;
	static inline GLenum pending = GL_NO_ERROR;
	static void Storage(GLenum target, GLenum format, GLsizei w, GLsizei h)
	{
		if (std::find(refused.begin(), refused.end(), format) != refused.end())
		{
			pending = GL_INVALID_ENUM;
			return;
		}
		real.RenderbufferStorageEXT(target, format, w, h);
	}
	static GLenum Status(GLenum target)
	{
		return incomplete ? GL_FRAMEBUFFER_UNSUPPORTED_EXT : real.CheckFramebufferStatusEXT(target);
	}
	static GLenum GetError()
	{
		const GLenum e = pending;
		pending = GL_NO_ERROR;
		return e != GL_NO_ERROR ? e : real.GetError();
	}
	static void Install(GlFunctionTable& driver)
	{
		real = driver;
		driver.RenderbufferStorageEXT = &Storage;
		driver.CheckFramebufferStatusEXT = &Status;
		driver.GetError = &GetError;
	}
};

class DepthTargetTest : public TargetTest
{
protected:
	DepthTargetTest()
	{
		fake = &RenderbufferDriver::Install;
		RenderbufferDriver::refused.clear();
		RenderbufferDriver::incomplete = false;
	}

	static GLint AttachedStencil()
	{
		GLint name = -1;
		gl.GetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
												  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
		return name;
	}
};

TEST_F(DepthTargetTest, DepthAndStencilBuffers)
{
	// The packed format: one buffer for both.
	{
		CDepthTarget d;
		ASSERT_TRUE(d.Create({0, 64, 32, PSMT32Z, 0}));
		EXPECT_NE(d.depthRenderbuffer, 0u);
		EXPECT_EQ(d.stencilRenderbuffer, d.depthRenderbuffer);
		EXPECT_EQ(d.status, StatusNeedsUpdate);
	}
	RenderbufferDriver::refused = {GL_DEPTH24_STENCIL8_EXT};
	// Without it, a separate stencil buffer.
	{
		CDepthTarget d;
		ASSERT_TRUE(d.Create({0, 64, 32, PSMT32Z, 0}));
		EXPECT_NE(d.stencilRenderbuffer, 0u);
		EXPECT_NE(d.stencilRenderbuffer, d.depthRenderbuffer);
		// That the framebuffer cannot take turns separate stencil buffers off for good.
		RenderbufferDriver::incomplete = true;
		AttachDepthStencil(&d);
		RenderbufferDriver::incomplete = false;
		EXPECT_EQ(d.stencilRenderbuffer, 0u);
		EXPECT_FALSE(SeparateStencilAllowed);
		EXPECT_EQ(AttachedStencil(), 0);
	}
	// Without packed format and without separate stencil: no stencil attachment.
	{
		CDepthTarget d;
		ASSERT_TRUE(d.Create({0, 64, 32, PSMT32Z, 0}));
		EXPECT_EQ(d.stencilRenderbuffer, 0u);
		AttachDepthStencil(&d);
		EXPECT_EQ(AttachedStencil(), 0);
	}
	// A stencil buffer the driver refuses fails the target.
	SeparateStencilAllowed = true;
	RenderbufferDriver::refused = {GL_DEPTH24_STENCIL8_EXT, GL_STENCIL_INDEX8_EXT};
	{
		CDepthTarget d;
		testing::internal::CaptureStdout();
		EXPECT_FALSE(d.Create({0, 64, 32, PSMT32Z, 0}));
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vantor-RX:  Failed to create depth buffer 64x32.\n");
	}
}

TEST_F(DepthTargetTest, DepthUpdateFollowsTheDepthTest)
{
	const s32 fbw = 64, fbh = 32;
	CDepthTarget d;
	ASSERT_TRUE(d.Create({0x200, fbw, fbh, PSMT32Z, 0}));
	// Depth test off: nothing changes.
	contexts[0].test = 0;
	d.Update(0, nullptr);
	EXPECT_EQ(d.status, StatusNeedsUpdate);

	// On (ALWAYS): the depth of GS memory as the vertex programs make it of the same depth bytes.
	contexts[0].test = 0x10000 | 1 << 17;
	contexts[0].zbuf.zmsk = 0;
	std::vector<u32> depths(fbw * fbh);
	for (s32 y = 0; y < fbh; ++y)
		for (s32 x = 0; x < fbw; ++x)
		{
			const u32 z = static_cast<u32>(x * 0x10203 + y * 0x300501) & 0xFFFFFF;
			WritePixel_PSMT32Z(GsLocalMemory, x, y, z, 0x200, fbw);
			depths[y * fbw + x] = z;
		}
	d.Update(0, nullptr);
	EXPECT_EQ(d.status, StatusResolved);
	std::vector<float> buffer(fbw * fbh);
	gl.ReadPixels(0, 0, fbw, fbh, GL_DEPTH_COMPONENT, GL_FLOAT, buffer.data());
	int wrong = 0;
	for (s32 i = 0; i < fbw * fbh; ++i)
	{
		const u32 z = depths[i];
		const float b[4] = {((z >> 16) & 255) / 255.0f, ((z >> 8) & 255) / 255.0f, (z & 255) / 255.0f, 0};
		const float dv = b[0] * 16777216.0f + b[1] * 65536.0f + b[2] * 256.0f;
		const float want = std::log(dv + 1.0f) * LogDepthScale;
		if (std::fabs(buffer[i] - want) > 2e-6f && ++wrong <= 3)
			ADD_FAILURE() << i << " depth " << buffer[i] << " want " << want;
	}
	EXPECT_EQ(wrong, 0);
}

TEST_F(DepthTargetTest, SixteenBitDepthGoesThroughUnchanged)
{
	const s32 fbp = 0x400, fbw = 128, fbh = 64;
	config.mrtDepth = 1;
	DepthWriteActive = true;
	DepthUsedFrames = 2;
	contexts[0].test = 0x10000 | 1 << 17;
	CDepthTarget d;
	ASSERT_TRUE(d.Create({fbp, fbw, fbh, PSMT16Z, 0}));
	d.Update(0, nullptr);
	const std::vector<u8> memory(GsLocalMemory, GsLocalMemory + GsMemorySize);
	std::memset(GsLocalMemory + d.start, 0, static_cast<size_t>(d.end - d.start));
	d.status = 0;
	d.Resolve();
	EXPECT_EQ(std::memcmp(GsLocalMemory, memory.data(), GsMemorySize), 0);
}

TEST_F(DepthTargetTest, StencilBitZeroMarksFullAlpha)
{
	const s32 fbp = 0x300, fbw = 64, fbh = 32;
	// Every third pixel of the image has alpha 0x80 (full).
	for (s32 y = 0; y < fbh; ++y)
		for (s32 x = 0; x < fbw; ++x)
			WritePixel_PSMCT32(GsLocalMemory, x, y, ((x + y) % 3 == 0 ? 0x80000000u : 0x7F000000u) | 0x123456, fbp,
							   fbw);
	CRenderTarget t;
	CDepthTarget d;
	ASSERT_TRUE(t.Create({fbp, fbw, fbh, PSMCT32, 0}));
	ASSERT_TRUE(d.Create({0x800, fbw, fbh, PSMT32Z, 0}));
	StencilActive = true;
	gl.ClearStencil(0xFE);
	AttachColour(0, t.texture);
	AttachDepthStencil(&d);
	gl.Disable(GL_SCISSOR_TEST);
	gl.Clear(GL_STENCIL_BUFFER_BIT);
	t.Update(0, &d);
	std::vector<u8> stencil(fbw * fbh);
	gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
	gl.ReadPixels(0, 0, fbw, fbh, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
	int wrong = 0;
	for (s32 y = 0; y < fbh; ++y)
		for (s32 x = 0; x < fbw; ++x)
			wrong += stencil[y * fbw + x] != ((x + y) % 3 == 0 ? 1 : 0);
	EXPECT_EQ(wrong, 0);
	gl.Disable(GL_ALPHA_TEST);
	gl.Disable(GL_STENCIL_TEST);
}
} // namespace
