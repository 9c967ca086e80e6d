// The draw through the target caches and the memory textures themselves, on the recording device: targets are
// made by the caches with their device objects, and only their updates and write-backs are recorded instead of
// drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BriselDevice.h"
#include "BriselFlush.h"
#include "BriselFrameCheck.h"
#include "BriselHostLocal.h"
#include "BriselKicks.h"
#include "BriselPlugin.h"
#include "BriselRecordingDevice.h"
#include "BriselRegisters.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "D3d9TestSupport.h"
#include "GsPsm.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"
#include "TextureBinding.h"

namespace
{
using namespace Brisel;

std::vector<std::string> events;

// A target of the caches with real device objects; what it would draw to fill itself or to write itself back is
// recorded, with the primitives context 1 holds at that moment. An update leaves the target bound and resolved,
// as a real one does.
template <class Base>
class RecordedTarget : public Base
{
public:
	void Update(s32, CRenderTarget*) override
	{
		Record("update");
		if (this->IsDepth())
			device->SetDepthStencilSurface(
				static_cast<CDepthTarget*>(static_cast<CRenderTarget*>(this))->depthStencilSurface);
		else
			device->SetRenderTarget(0, this->surface);
		this->status = TargetStatusResolved;
	}
	void Resolve(s32 from, s32 to) override
	{
		Record("resolve " + std::to_string(from) + " " + std::to_string(to));
		FlushContextsUsing(this);
	}
	void Resolve() override
	{
		Record("resolve");
		FlushContextsUsing(this);
	}

private:
	void Record(const std::string& what)
	{
		events.push_back(std::string(this->IsDepth() ? "depth " : "render ") + std::to_string(this->fbp) + " " + what +
						 " pending " + std::to_string(drawContexts[0].vertexCount));
	}
};

CRenderTarget* MakeRecorded(bool depth)
{
	if (depth)
		return new RecordedTarget<CDepthTarget>();
	return new RecordedTarget<CRenderTarget>();
}

// Context 1 draws into a 640 x 64 PSMCT32 frame at block 0 (0x28000 bytes) with its depth buffer at block 0x400;
// a texture target can sit at block 0x800.
constexpr u32 FrameFbw = 640, FrameFbh = 64, ZBase = 0x400, TextureBase = 0x800;

class BriselFlushCacheTest : public testing::Test
{
protected:
	void SetUp() override
	{
		OpenQuietRecordingDevice();
		if (HasFatalFailure())
			return;
		MakeTargetObject = &MakeRecorded;
		MillisecondClock = [] { return 100000u; };
		drawHooks = DefaultDrawHooks();
		frameHeightLimit = FrameHeightLimitStart;
		depthWritten = 0;
		alphaStencilActive = 0;
		Brisel::sceneOpen = 0;
		events.clear();
		for (DrawContext& ctx : drawContexts)
		{
			const u32 frame[5] = {0, FrameFbw, FrameFbh, PSMCT32, 0};
			std::copy(frame, frame + 5, ctx.frame);
			std::copy(frame, frame + 5, ctx.acceptedFrame);
			ctx.zbp = ZBase;
			ctx.zpsm = PSMT32Z;
			ctx.depthMask = 0xFFFFFFFF;
			ctx.scissor[2] = (FrameFbw - 1) * 8;
			ctx.scissor[3] = (FrameFbh - 1) * 8;
			ctx.test = ZteAlways;
			ctx.needFrameCheck = 1;
			ctx.tex0.tbp0 = TextureBase;
			ctx.tex0.tbw = 64;
			ctx.tex0.tw = 64;
			ctx.tex0.th = 32;
			ctx.tex0.psm = PSMCT32;
		}
	}
	void TearDown() override
	{
		DropTargets();
		DestroyMemoryTextures();
		transferredRanges.Clear();
		MakeTargetObject = savedMake;
		MillisecondClock = savedClock;
		drawHooks = DefaultDrawHooks();
		frameHeightLimit = FrameHeightLimitStart;
		ResetGsState();
		CloseRecordingDevice();
	}

	static constexpr u32 ZteAlways = 1u << 16 | 1u << 17;

	// One triangle of context 1 with these attributes, waiting to be drawn.
	static void Gather(u16 attrs = 0)
	{
		primRegs->prim = 3;
		primRegs->attrs = attrs;
		PrimitiveStateStep();
		gs.vertices[0].x = 0;
		gs.vertices[1].x = 32;
		gs.vertices[2].y = 32;
		gs.primIndex = 0;
		kickTable[3]();
	}
	// A first draw, through the frame check, so that the context's targets exist and are bound.
	static void FirstDraw()
	{
		Gather();
		FlushContext(0);
		events.clear();
	}
	// Every target goes, and no context points at one.
	static void DropTargets()
	{
		for (DrawContext& ctx : drawContexts)
			ctx.renderTarget = ctx.depthTarget = nullptr;
		DestroyAllTargets(RenderTargetCache);
		DestroyAllTargets(DepthTargetCache);
	}
	static const std::vector<D3d9RecordedDraw>& Draws() { return *D3d9RecordedDraws(device); }
	static bool Holds(const TargetCache& cache, u32 key, const CRenderTarget* t)
	{
		const auto it = cache.targets.find(key);
		return it != cache.targets.end() && it->second.get() == t;
	}
	static CRenderTarget* Target(void* t) { return static_cast<CRenderTarget*>(t); }

	CRenderTarget* (*const savedMake)(bool) = MakeTargetObject;
	u32 (*const savedClock)() = MillisecondClock;
};

// A depth target looked up while depth writes were masked waits under its temporary key; the first draw that
// writes depth into it makes it the cache's target of that buffer, filled before it is drawn into. While depth
// stays masked it only stops being stale.
TEST_F(BriselFlushCacheTest, ADrawThatWritesDepthMakesATemporaryDepthTargetPermanent)
{
	const u32 key = TargetKey(FrameFbw, ZBase);
	const struct
	{
		u8 targetsBound, zmsk;
	} cases[] = {{0, 0}, {1, 0}, {1, 1}};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(testing::Message() << "bound " << int(t.targetsBound) << " zmsk " << int(t.zmsk));
		DrawContext& ctx = drawContexts[0];
		CRenderTarget* rt = FindOrCreateTarget(RenderTargetCache, {0, FrameFbw, FrameFbh, PSMCT32, 0}, 0, 1024);
		CRenderTarget* depth = FindOrCreateTarget(DepthTargetCache, {ZBase, FrameFbw, FrameFbh, PSMT32Z, 0}, 7, 1024);
		ASSERT_NE(rt, nullptr);
		ASSERT_NE(depth, nullptr);
		ASSERT_TRUE(Holds(DepthTargetCache, key | TemporaryTargetKeyBit, depth));
		rt->status = 0;
		ctx.renderTarget = rt;
		ctx.depthTarget = depth;
		ctx.needFrameCheck = ctx.needDepthCheck = 0;
		ctx.targetsBound = t.targetsBound;
		ctx.zmsk = t.zmsk;
		events.clear();
		Gather();
		FlushContext(0);

		ASSERT_FALSE(Draws().empty());
		if (t.zmsk)
		{
			EXPECT_TRUE(Holds(DepthTargetCache, key | TemporaryTargetKeyBit, depth));
			EXPECT_FALSE(DepthTargetCache.targets.contains(key));
			EXPECT_EQ(depth->status, TargetStatusTemporary);
			EXPECT_TRUE(events.empty());
		}
		else
		{
			EXPECT_TRUE(Holds(DepthTargetCache, key, depth));
			EXPECT_FALSE(DepthTargetCache.targets.contains(key | TemporaryTargetKeyBit));
			EXPECT_EQ(events, std::vector<std::string>{"depth 1024 update pending 1"});
			EXPECT_EQ(depth->status, 0);
			EXPECT_EQ(Draws().back().depthStencil, static_cast<CDepthTarget*>(depth)->depthStencilSurface->LogName());
		}
		DropTargets();
	}
}

// A context without targets takes them from the caches: the frame's render target, reused only within the
// height that fits in memory above the frame (twice the rows for 16-bit pixels), and a depth target of the
// render target's height, temporary while depth writes are masked.
TEST_F(BriselFlushCacheTest, BindingAContextWithoutTargetsTakesThemFromTheCaches)
{
	// 32 rows of 640 pixels are left above block 0x3EC0 (0x140 blocks, 64 pixels a block).
	constexpr u32 High = 0x3EC0;
	const struct
	{
		u32 psm;
		u8 zmsk;
		s32 fbh; // of the render target the context gets
	} cases[] = {
		{PSMCT32, 0, 32},
		{PSMCT32, 1, 32},
		{PSMCT16, 0, 64},
	};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(testing::Message() << "psm " << t.psm << " zmsk " << int(t.zmsk));
		// A stored target of the frame, 64 rows high.
		CRenderTarget* stored = FindOrCreateTarget(RenderTargetCache, {High, FrameFbw, 64, s32(t.psm), 0}, 0, 1024);
		ASSERT_NE(stored, nullptr);
		stored->status = 0;
		DrawContext& ctx = drawContexts[0];
		const u32 frame[5] = {High, FrameFbw, 32, t.psm, 0};
		std::copy(frame, frame + 5, ctx.frame);
		std::copy(frame, frame + 5, ctx.acceptedFrame);
		ctx.zbp = ZBase;
		ctx.zmsk = t.zmsk;
		ctx.renderTarget = ctx.depthTarget = nullptr;
		events.clear();
		::BindContextTargets(0);

		CRenderTarget* rt = Target(ctx.renderTarget);
		ASSERT_NE(rt, nullptr);
		// A target too high for the limit is written back and retired, and a new one made.
		EXPECT_EQ(rt->fbh, t.fbh);
		const std::string retired = "render " + std::to_string(High) + " resolve pending 0";
		EXPECT_EQ(std::find(events.begin(), events.end(), retired) != events.end(), t.fbh != 64);
		EXPECT_TRUE(Holds(RenderTargetCache, TargetKey(FrameFbw, High), rt));
		CRenderTarget* depth = Target(ctx.depthTarget);
		ASSERT_NE(depth, nullptr);
		EXPECT_TRUE(depth->IsDepth());
		EXPECT_EQ(depth->fbh, rt->fbh);
		EXPECT_EQ(depth->psm, PSMT32Z);
		const u32 depthKey = TargetKey(FrameFbw, ZBase) | (t.zmsk ? TemporaryTargetKeyBit : 0);
		EXPECT_TRUE(Holds(DepthTargetCache, depthKey, depth));
		EXPECT_EQ(ctx.targetsBound, 1);
		DropTargets();
	}
}

// With "Partial Targets" a textured draw of a 32- or 24-bit texture keeps a counted reference to the texture of
// the render target stored for the texture's buffer, and hands it to the texture binding.
TEST_F(BriselFlushCacheTest, PartialTargetsKeepTheTextureOfTheCachedTarget)
{
	const struct
	{
		u32 options;
		u32 targetPsm, texturePsm;
		u16 attrs;
		bool kept;
	} cases[] = {
		{GameOption_PartialTargets, PSMCT32, PSMCT32, 2, true},
		{GameOption_PartialTargets, PSMCT24, PSMCT24, 2, true},
		{GameOption_PartialTargets, PSMCT16, PSMCT32, 2, false},
		{GameOption_PartialTargets, PSMCT32, PSMCT16, 2, false},
		{GameOption_PartialTargets, PSMCT32, PSMCT32, 0, false},
		{0, PSMCT32, PSMCT32, 2, false},
	};
	static void* seen;
	static s32 seenSize;
	DrawHooks hooks = DefaultDrawHooks();
	hooks.bindTexture = [](s32 c, void* target, const KeptTexture* kept, u32 exactTest, DrawBindingResult& result)
	{
		seen = kept ? kept->texture : nullptr;
		seenSize = kept ? kept->fbw << 16 | kept->fbh : 0;
		Brisel::BindTexture(c, target, kept, exactTest, result);
	};
	drawHooks = hooks;
	for (const auto& t : cases)
	{
		SCOPED_TRACE(testing::Message() << "options " << t.options << " psm " << t.targetPsm << "/" << t.texturePsm
										<< " attrs " << t.attrs);
		CRenderTarget* textureTarget =
			FindOrCreateTarget(RenderTargetCache, {TextureBase, 64, 32, s32(t.targetPsm), 0}, 0, 1024);
		ASSERT_NE(textureTarget, nullptr);
		IDirect3DTexture9* texture = textureTarget->texture;
		texture->AddRef();
		const ULONG references = texture->Release();
		gameOptions = t.options;
		DrawContext& ctx = drawContexts[0];
		ctx.tex0.psm = static_cast<u8>(t.texturePsm);
		ctx.needFrameCheck = 1;
		seen = reinterpret_cast<void*>(1);
		Gather(t.attrs);
		FlushContext(0);
		if (t.attrs & 2)
		{
			EXPECT_EQ(seen, t.kept ? texture : nullptr);
			EXPECT_EQ(seenSize, t.kept ? 64 << 16 | 32 : 0) << "with its target's width and height";
		}
		// The binding put the kept texture on the context's sampler, which holds it as the device does.
		device->SetTexture(0, nullptr);
		stageTextures[0] = nullptr;
		texture->AddRef();
		EXPECT_EQ(texture->Release(), references) << "the kept reference is given back at the end of the draw";
		gameOptions = 0;
		DropTargets();
	}
}

// The ranges transfers wrote are looked at before the draw reads its targets, with its primitives held back
// while targets are written back: a textured draw counts the targets under its texture, an untextured one only
// the frame's own; a target marked stale is filled before it is drawn into.
TEST_F(BriselFlushCacheTest, TransferredRangesAreProcessedBeforeTheDrawReadsItsTargets)
{
	const struct
	{
		u16 attrs;
		u16 textureTargetStatus;
	} cases[] = {{2, TargetStatusResolved | TargetStatusStale}, {0, 0}};
	for (const auto& t : cases)
	{
		SCOPED_TRACE(testing::Message() << "attrs " << t.attrs);
		DrawContext& ctx = drawContexts[0];
		ctx.needFrameCheck = 1;
		FirstDraw();
		CRenderTarget* rt = Target(ctx.renderTarget);
		ASSERT_NE(rt, nullptr);
		ASSERT_EQ(ctx.targetsBound, 1);
		CRenderTarget* textureTarget =
			FindOrCreateTarget(RenderTargetCache, {TextureBase, 64, 32, PSMCT32, 0}, 0, 1024);
		ASSERT_NE(textureTarget, nullptr);
		textureTarget->status = 0;

		// 256 bytes into the texture's buffer, and 0x10000 bytes into the middle of the frame (of 0x28000).
		AddTransferredRange(TextureBase * 256, TextureBase * 256 + 256);
		AddTransferredRange(0x8000, 0x18000);
		const size_t drawsBefore = Draws().size();
		Gather(t.attrs);
		FlushContext(0);

		EXPECT_TRUE(transferredRanges.Empty());
		EXPECT_EQ(textureTarget->status, t.textureTargetStatus);
		EXPECT_EQ(events, (std::vector<std::string>{"render 0 resolve 0 32768 pending 0", "render 0 update pending 1"}))
			<< "the frame's part before the range is written back, then the target is refilled";
		ASSERT_EQ(Draws().size(), drawsBefore + 1);
		EXPECT_EQ(Draws().back().vertexCount, 3u);
		EXPECT_EQ(Draws().back().renderTarget0, rt->surface->LogName());
		DropTargets();
	}
}

// A draw that samples no target binds the memory texture of its TEX0, textured or not, and binds it again only
// when the context's texture variables went out of date or name another texture.
TEST_F(BriselFlushCacheTest, ADrawBindsTheMemoryTextureOfItsTex0)
{
	for (const u16 attrs : {u16(0), u16(2)})
	{
		SCOPED_TRACE(testing::Message() << "attrs " << attrs);
		DrawContext& ctx = drawContexts[0];
		ctx.texVarsValid = 0;
		ctx.textureObject = nullptr;
		Gather(attrs);
		FlushContext(0);
		ASSERT_EQ(memoryTextures.size(), 1u);
		CMemoryTexture& m = memoryTextures.front();
		EXPECT_EQ(ctx.textureObject, &m);
		EXPECT_EQ(ctx.texVarsValid, 1);
		EXPECT_EQ(stageTextures[0], m.texture);
		EXPECT_EQ(device->State().textures[0], m.texture);
		// Rows of 2048 bytes: block 0x800 is row 256, and 64 x 32 texels take 4 rows.
		EXPECT_EQ(m.startRow, 256);
		EXPECT_EQ(m.rows, 4);

		// The same texture again: nothing is bound; once the variables are out of date it is bound again.
		device->SetTexture(0, nullptr);
		Gather(attrs);
		FlushContext(0);
		EXPECT_EQ(device->State().textures[0], nullptr);
		ctx.texVarsValid = 0;
		Gather(attrs);
		FlushContext(0);
		EXPECT_EQ(device->State().textures[0], m.texture);
		EXPECT_EQ(memoryTextures.size(), 1u);
		DropTargets();
		DestroyMemoryTextures();
		ctx.needFrameCheck = 1;
	}
}
} // namespace
