// The render and depth targets on the device of the recording backend: their objects, write-backs through the
// read-back surface, the fills from GS memory or another target, the conversions and the feedback copy, checked
// call by call against the device's log.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BriselDevice.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "BriselTransfers.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"
#include "TargetResolve.h"

namespace
{
using namespace Brisel;

std::vector<s32> flushed;
std::map<u32, CRenderTarget*> renderMap, depthMap;
std::vector<CRenderTarget*> childrenDestroyed;

class BriselTargetTest : public testing::Test
{
protected:
	void SetUp() override
	{
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		D3d9ForgetLeaks();
		settings = BriselSettings{};
		gameOptions = 0;
		renderTargetFormat = D3DFMT_A8R8G8B8;
		shaderPack = BuiltInShaderPack();
		ResetGsState();
		ASSERT_EQ(CreateGsDevice(640, 480), S_OK);
		ASSERT_EQ(CreateDeviceObjects(), S_OK);
		aaShiftX = aaShiftY = 0;
		depthWritten = 0;
		depthTestFrames = depthHoldFrames = 0;
		resolveCount = 0;
		sceneOpen = 0;
		flushed.clear();
		renderMap.clear();
		depthMap.clear();
		childrenDestroyed.clear();
		savedFlush = Flush;
		Flush = [](s32 c) { flushed.push_back(c); };
		targetCacheHooks = {[](bool depth, u32 key) -> CRenderTarget*
							{
								auto& map = depth ? depthMap : renderMap;
								const auto it = map.find(key);
								return it == map.end() ? nullptr : it->second;
							},
							[](CRenderTarget* parent) { childrenDestroyed.push_back(parent); }};
		std::memset(GsLocalMemory, 0, GsMemorySize);
		mark = Log().Mark();
	}
	void TearDown() override
	{
		targets.clear();
		Flush = savedFlush;
		targetCacheHooks = savedHooks;
		for (DrawContext& c : drawContexts)
			c.renderTarget = c.depthTarget = nullptr;
		ReleaseDeviceObjects(1);
		ExpectNoLeaks();
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		aaShiftX = aaShiftY = 0;
		renderTargetFormat = D3DFMT_A16B16G16R16F;
		depthWritten = 0;
		gameOptions = 0;
		std::memset(GsLocalMemory, 0, GsMemorySize);
	}

	static D3d9CallLog& Log() { return D3d9CallLogOf(device); }
	std::vector<std::string> Calls() const { return Log().Since(mark); }

	template <typename T = CRenderTarget>
	T* Make(s32 fbp, s32 fbw, s32 fbh, s32 psm, u32 fbm = 0)
	{
		auto t = std::make_unique<T>();
		if (!t->Create({fbp, fbw, fbh, psm, fbm}))
			return nullptr;
		targets.push_back(std::move(t));
		return static_cast<T*>(targets.back().get());
	}

	void (*savedFlush)(s32) = Flush;
	TargetCacheHooks savedHooks = targetCacheHooks;
	std::vector<std::unique_ptr<CRenderTarget>> targets;
	size_t mark = 0;
};

TEST_F(BriselTargetTest, CreateMakesTheTextureAndItsReadBackCopyAtTheAntialiasedSize)
{
	struct Case
	{
		s32 shiftX, shiftY;
		D3DFORMAT format;
		UINT width, height;
	};
	for (const Case& c : {Case{0, 0, D3DFMT_A8R8G8B8, 640, 448}, Case{1, 0, D3DFMT_A16B16G16R16F, 1280, 448},
						  Case{1, 1, D3DFMT_A8R8G8B8, 1280, 896}, Case{2, 2, D3DFMT_A8R8G8B8, 2560, 1792}})
	{
		SCOPED_TRACE(c.shiftX * 10 + c.shiftY);
		aaShiftX = c.shiftX;
		aaShiftY = c.shiftY;
		renderTargetFormat = c.format;
		CRenderTarget* t = Make(0, 640, 448, 0x100, 0x12345678);
		ASSERT_NE(t, nullptr);
		ASSERT_NE(t->texture, nullptr);
		EXPECT_EQ(t->texture->width, c.width);
		EXPECT_EQ(t->texture->height, c.height);
		EXPECT_EQ(t->texture->format, c.format);
		EXPECT_EQ(t->texture->usage, D3DUSAGE_RENDERTARGET);
		EXPECT_EQ(t->texture->pool, D3DPOOL_DEFAULT);
		ASSERT_NE(t->readbackSurface, nullptr);
		EXPECT_EQ(t->readbackSurface->width, c.width);
		EXPECT_EQ(t->readbackSurface->height, c.height);
		EXPECT_EQ(t->readbackSurface->format, c.format);
		EXPECT_EQ(t->readbackSurface->pool, D3DPOOL_SYSTEMMEM);
		EXPECT_EQ(t->surface, &t->texture->Level());
		EXPECT_EQ(t->status, TargetStatusStale);
		EXPECT_EQ(t->height, 448);
		EXPECT_EQ(t->psm, 0); // the low byte
		EXPECT_EQ(t->fbm, 0x12345678u);
		EXPECT_EQ(t->start, 0);
		EXPECT_EQ(t->end, 0x118000);
		EXPECT_EQ(t->posXY[0], 8191.75f / 640);
		EXPECT_EQ(t->posXY[1], -8191.75f / 448);
		EXPECT_EQ(t->posXY[2], -0.5f / 640 - 1);
		EXPECT_EQ(t->posXY[3], 0.5f / 448 + 1);
		targets.clear();
	}
}

TEST_F(BriselTargetTest, ABufferWithoutWidthOrHeightSucceedsWithoutObjects)
{
	struct Case
	{
		s32 fbw, fbh;
	};
	for (const Case& c : {Case{0, 448}, Case{640, 0}, Case{-64, 10}})
	{
		SCOPED_TRACE(std::to_string(c.fbw) + "x" + std::to_string(c.fbh));
		CRenderTarget* t = Make(0x100, c.fbw, c.fbh, PSMCT32);
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->texture, nullptr);
		EXPECT_EQ(t->surface, nullptr);
		EXPECT_EQ(t->readbackSurface, nullptr);
		EXPECT_EQ(t->start, 0);
		EXPECT_EQ(t->end, 0);
		CDepthTarget* d = Make<CDepthTarget>(0x100, c.fbw, c.fbh, PSMT32Z);
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->depthStencilSurface, nullptr);
		EXPECT_EQ(d->texture, nullptr);
	}
	for (const std::string& call : Calls())
		EXPECT_EQ(call.find("Create"), std::string::npos) << call;
}

TEST_F(BriselTargetTest, AFailedObjectFailsCreateAndLeavesNothing)
{
	for (D3d9Creation what : {D3d9Creation::RenderTargetTexture, D3d9Creation::OffscreenSurface})
	{
		D3d9Adapter adapter = D3d9MakeAdapter("full");
		adapter.failures.push_back({what});
		D3d9UseAdapter(adapter);
		auto t = std::make_unique<CRenderTarget>();
		EXPECT_FALSE(t->Create({0, 640, 448, PSMCT32, 0}));
		EXPECT_EQ(t->texture, nullptr);
		EXPECT_EQ(t->readbackSurface, nullptr);
		EXPECT_EQ(t->surface, nullptr);
	}
}

TEST_F(BriselTargetTest, ADepthTargetRetriesItsDepthSurfaceWithoutAntialiasing)
{
	aaShiftX = aaShiftY = 1;
	// Depth surfaces 1280 wide fail: the second attempt is at the buffer's own size.
	D3d9Adapter adapter = D3d9MakeAdapter("full");
	adapter.failures.push_back({D3d9Creation::DepthStencilSurface, D3DFMT_UNKNOWN, D3DERR_OUTOFVIDEOMEMORY, 1280});
	D3d9UseAdapter(adapter);
	CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, PSMT24Z, 0x12345678);
	ASSERT_NE(d, nullptr);
	ASSERT_NE(d->depthStencilSurface, nullptr);
	EXPECT_EQ(d->depthStencilSurface->width, 640u);
	EXPECT_EQ(d->depthStencilSurface->height, 448u);
	EXPECT_EQ(d->depthStencilSurface->format, D3DFMT_D24S8);
	EXPECT_EQ(d->texture->width, 1280u);
	EXPECT_EQ(d->fbm, 0xff000000u);
	EXPECT_EQ(d->status, TargetStatusStale);
	EXPECT_EQ(d->start, 0x118000);
	EXPECT_EQ(d->end, 0x230000);
	EXPECT_TRUE(
		D3d9LogContains(Calls(), {"CreateDepthStencilSurface(1280, 896, D3DFMT_D24S8) -> D3DERR_OUTOFVIDEOMEMORY"}))
		<< testing::PrintToString(Calls());

	// Without the failure: the antialiased size, and a Z32 buffer writes every bit.
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	CDepthTarget* z32 = Make<CDepthTarget>(0x1180, 640, 448, PSMT32Z, 0x12345678);
	ASSERT_NE(z32, nullptr);
	EXPECT_EQ(z32->depthStencilSurface->width, 1280u);
	EXPECT_EQ(z32->depthStencilSurface->height, 896u);
	EXPECT_EQ(z32->fbm, 0u);

	// Both sizes refused: Create fails.
	adapter.failures.back().minWidth = 640;
	D3d9UseAdapter(adapter);
	auto failing = std::make_unique<CDepthTarget>();
	EXPECT_FALSE(failing->Create({0x1180, 640, 448, PSMT32Z, 0}));
	EXPECT_EQ(failing->depthStencilSurface, nullptr);
}

TEST_F(BriselTargetTest, DestroyingADepthTargetTakesTheDepthSurfacesOffTheDevice)
{
	CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, PSMT32Z);
	CRenderTarget* t = Make(0, 640, 448, PSMCT32);
	ASSERT_TRUE(d && t);
	device->SetRenderTarget(1, d->surface);
	device->SetDepthStencilSurface(d->depthStencilSurface);
	drawContexts[0].targetsBound = drawContexts[1].targetsBound = 1;
	mark = Log().Mark();
	const std::string depthName = d->depthStencilSurface->LogName();
	d->Destroy();
	const std::vector<std::string> calls = Calls();
	ASSERT_GE(calls.size(), 3u);
	EXPECT_EQ(calls[0], "SetRenderTarget(1, NULL)");
	EXPECT_EQ(calls[1], "SetDepthStencilSurface(NULL)");
	EXPECT_EQ(calls.back(), "Release(" + depthName + ")");
	EXPECT_EQ(device->State().renderTargets[1], nullptr);
	EXPECT_EQ(device->State().depthStencil, nullptr);
	EXPECT_EQ(drawContexts[0].targetsBound, 0);
	EXPECT_EQ(drawContexts[1].targetsBound, 0);
	EXPECT_EQ(d->depthStencilSurface, nullptr);
	EXPECT_EQ(d->texture, nullptr);
	EXPECT_EQ(d->surface, nullptr);
	EXPECT_EQ(d->readbackSurface, nullptr);

	// A render target's Destroy leaves the device alone; both release everything (the fixture checks leaks).
	mark = Log().Mark();
	t->Destroy();
	for (const std::string& call : Calls())
		EXPECT_EQ(call.rfind("Release(", 0), 0u) << call;
	EXPECT_EQ(t->texture, nullptr);
	// Made again: the old objects go first.
	ASSERT_TRUE(t->Create({0, 320, 224, PSMCT32, 0}));
	ASSERT_TRUE(t->Create({0, 640, 448, PSMCT32, 0}));
	EXPECT_EQ(t->texture->width, 640u);
}
} // namespace
