// The target caches on fake targets (status, key and range only) and a fake millisecond clock: no device.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTargetCache.h"
#include "FakeTargets.h"
#include "GsHostLocal.h"
#include "GsMemoryLayout.h"
#include "GsState.h"
#include "MemoryTextures.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "TargetCache.h"
#include "VantorPlugin.h"
#include "targets/TargetCaches.h"

namespace
{
// The base fbp counts blocks of 256 bytes, so 0x1000 is byte 0x100000. The format defaults to 0,
// the 32-bit one.
FrameDesc Frame(s32 fbp, s32 fbw, s32 fbh, u8 psm = 0, u32 fbm = 0)
{
	return {fbp, fbw, fbh, psm, fbm};
}

// Bytes per block and rows of 640 32-bit pixels per block count, for placing frames.
constexpr s32 BlocksPerRow640 = 640 * 4 / 256; // 10

// The caches, the contexts and the fake counters are globals shared by the tests, so the fixture
// resets them on both sides of each test.
class TargetCacheTest : public FakeTargetTest
{
protected:
	// The retire counter must start at a known value, since it decides whether some retired
	// targets are written back.
	void SetUp() override
	{
		FakeTargetTest::SetUp();
		FakeCreateFailures = 0;
		OnFakeCreateFailure = nullptr;
		RetireResolveCounter = 0;
	}
	// Leftover memory textures or transferred ranges would change what a later test frees or
	// marks, so they are emptied here. The failure hook has to go too: one test's hook writes
	// through a pointer to a vector on that test's stack.
	void TearDown() override
	{
		FakeTargetTest::TearDown();
		MemoryTextures.DeleteAll();
		TransferredRanges.Clear();
		OnFakeCreateFailure = nullptr;
		// Failures a test asked for and did not use up would fail the next test's creations.
		FakeCreateFailures = 0;
	}

	CRenderTarget* Render(const FrameDesc& f, s32 maxHeight = 1024)
	{
		return RenderTargetCache.GetTarget(f, 0, maxHeight);
	}
	// Depth lookups here carry the strict height flag, so a target of another height does not fit.
	// Extra is mainly for LookupVirtual.
	CRenderTarget* Depth(const FrameDesc& f, u32 extra = 0, s32 maxHeight = 1024)
	{
		return DepthTargetCache.GetTarget(f, LookupDepth | LookupStrictHeight | extra, maxHeight);
	}
	// Matches the whole event text. The number in it is the target's fbp in decimal, so a target
	// at 0x800 shows up as "resolve 2048".
	bool Has(const std::string& event) const
	{
		return std::find(FakeTargetEvents.begin(), FakeTargetEvents.end(), event) != FakeTargetEvents.end();
	}
};

TEST_F(TargetCacheTest, TwoLookupsOfOneFrameGiveOneTargetAndTheSecondUpdatesItsTime)
{
	CRenderTarget* first = Render(Frame(0, 640, 448));
	ASSERT_NE(first, nullptr);
	// The base fixture leaves the fake clock at 100000, and the times in the later tests count
	// from there.
	EXPECT_EQ(first->lastUseTime, 100000u);
	FakeNow = 100250;
	EXPECT_EQ(Render(Frame(0, 640, 448)), first);
	EXPECT_EQ(first->lastUseTime, 100250u);
	EXPECT_EQ(RenderTargetCache.main.size(), 1u);
	EXPECT_EQ(RenderTargetCache.main.begin()->first, TargetKey(640, 0));
}

TEST_F(TargetCacheTest, FramesWithoutWidthOrHeightGetNoTarget)
{
	EXPECT_EQ(Render(Frame(0, 0, 448)), nullptr);
	EXPECT_EQ(Render(Frame(0, 640, 0)), nullptr);
	EXPECT_EQ(Render(Frame(0, -64, 448)), nullptr);
	// A refused frame must not leave an entry behind either.
	EXPECT_TRUE(RenderTargetCache.main.empty());
}

TEST_F(TargetCacheTest, ASixteenBitFrameOverAThirtyTwoBitTargetIsConvertedOnlyWithTheOption)
{
	for (const bool vss : {true, false})
	{
		SCOPED_TRACE(vss ? "VSS" : "no option");
		config.advancedOptions = vss ? u32{GameOption_Vss} : 0u;
		CRenderTarget* t = Render(Frame(0, 640, 240));
		ASSERT_NE(t, nullptr);
		// Cleared so that the bits tested below can come from the second lookup alone.
		t->status = 0;
		EXPECT_EQ(Render(Frame(0, 640, 240, 2)), t);
		EXPECT_EQ(t->psm, 2);
		EXPECT_EQ((t->status & StatusNeedsTo16) != 0, vss);
		// A 16-bit pixel takes half the memory of a 32-bit one, so the memory of 240 rows holds
		// 480 rows after the conversion. Without the option the format changes but the height
		// stays 240.
		EXPECT_EQ(t->fbh, vss ? 480 : 240);
		// The range is that of the 16-bit format at the target's height.
		EXPECT_EQ(t->end, GetRectMemAddress(2, 0, 0, 0, 640, t->fbh, 640).end);
		// The next pass has to create its target anew under the other option.
		EmptyTargetCaches();
	}
}

TEST_F(TargetCacheTest, WhichExistingTargetsFitAFrame)
{
	struct Case
	{
		const char* name;
		s32 storedHeight;
		u8 storedPsm;
		FrameDesc frame;
		u32 options;
		s32 maxHeight;
		u32 gameOptions;
		bool reused;
	};
	// The rows sit on both sides of each limit. A stored height of 400 is refused for a 448-row
	// frame, while 480 serves a 512-row one, and the strict flag refuses even 480 for 448.
	const Case cases[] = {
		{"same height", 448, 0, Frame(0, 640, 448), 0, 1024, 0, true},
		{"taller", 480, 0, Frame(0, 640, 448), 0, 1024, 0, true},
		{"shorter for a frame up to 448 rows", 400, 0, Frame(0, 640, 448), 0, 1024, 0, false},
		{"shorter for a taller frame", 480, 0, Frame(0, 640, 512), 0, 1024, 0, true},
		{"taller than allowed", 480, 0, Frame(0, 640, 448), 0, 460, 0, false},
		{"other pixel size, shorter", 224, 2, Frame(0, 640, 448), 0, 1024, 0, true},
		{"strict, same height", 448, 0x30, Frame(0, 640, 448, 0x30), LookupDepth | LookupStrictHeight, 1024, 0, true},
		{"strict, taller", 480, 0x30, Frame(0, 640, 448, 0x30), LookupDepth | LookupStrictHeight, 1024, 0, false},
		{"full 16-bit, both 16-bit and shorter", 224, 2, Frame(0, 640, 448, 2), 0, 1024, GameOption_Full16BitResolution,
		 false},
		{"full 16-bit, both 16-bit and taller", 480, 2, Frame(0, 640, 448, 2), 0, 1024, GameOption_Full16BitResolution,
		 true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TargetCache& cache = (c.options & LookupDepth) ? DepthTargetCache : RenderTargetCache;
		config.advancedOptions = c.gameOptions;
		// The stored target is the wanted frame with its height and format swapped, so it gets the
		// same key. It is created with the full limit of 1024, and the case's own limit applies to
		// the second lookup alone.
		FrameDesc stored = c.frame;
		stored.fbh = c.storedHeight;
		stored.psm = c.storedPsm;
		CRenderTarget* t = cache.GetTarget(stored, c.options, 1024);
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(cache.GetTarget(c.frame, c.options, c.maxHeight) == t, c.reused);
		EmptyTargetCaches();
	}
}

TEST_F(TargetCacheTest, AStrictDepthLookupOfAnotherHeightMakesANewTargetOrTakesTheVirtualOne)
{
	CRenderTarget* d448 = Depth(Frame(0, 640, 448, 0x30));
	ASSERT_NE(d448, nullptr);
	// Drops the events of the first creation, so that "create 0" below can come from the second
	// lookup alone.
	FakeTargetEvents.clear();
	CRenderTarget* d480 = Depth(Frame(0, 640, 480, 0x30));
	ASSERT_NE(d480, nullptr);
	EXPECT_NE(d480, d448);
	EXPECT_EQ(d480->fbh, 480);
	EXPECT_TRUE(Has("create 0"));
	// The old one lay under the new one's memory: written back (same width) and retired.
	EXPECT_TRUE(Has("resolve 0"));
	EXPECT_EQ(DepthTargetCache.retired.count(RetiredKey(0, 640, 448, 0x30)), 1u);

	// A virtual target of the exact height stands ready: a plain lookup makes it the plain target.
	CRenderTarget* v = Depth(Frame(0x1000, 640, 256, 0x30), LookupVirtual);
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(v->status, StatusVirtual);
	EXPECT_EQ(DepthTargetCache.Find(TargetKey(640, 0x1000) | VirtualKeyBit), v);
	EXPECT_EQ(Depth(Frame(0x1000, 640, 256, 0x30)), v);
	EXPECT_EQ(DepthTargetCache.Find(TargetKey(640, 0x1000)), v);
	EXPECT_EQ(DepthTargetCache.Find(TargetKey(640, 0x1000) | VirtualKeyBit), nullptr);
	// Taking the target over replaces the virtual status instead of adding to it: the target now
	// counts as a plain one whose contents must still be loaded.
	EXPECT_EQ(v->status, StatusNeedsUpdate);
}

TEST_F(TargetCacheTest, AFrameInsideOneOlderTargetCopiesFromIt)
{
	CRenderTarget* older = Render(Frame(0, 640, 480));
	ASSERT_NE(older, nullptr);
	// Starts at block 1000, row 100, and covers rows 100 to 227. That lies wholly within the older
	// target's 480 rows, so the older one is kept as the copy source and nothing is written back.
	CRenderTarget* inside = Render(Frame(100 * BlocksPerRow640, 640, 128));
	ASSERT_NE(inside, nullptr);
	EXPECT_NE(inside, older);
	EXPECT_EQ(inside->updateSourceKey, TargetKey(640, 0));
	EXPECT_EQ(RenderTargetCache.Find(TargetKey(640, 0)), older);
	EXPECT_FALSE(Has("resolve 0"));
}

// Traces which of two overlapping targets was used last. The smaller one is used at 100010 and the
// larger at 100020, so the lookup at 100030 copies. At 100040 the smaller one's own last use,
// 100030, is the later, and nothing is copied.
TEST_F(TargetCacheTest, ATargetFoundAgainCopiesFromANewerOneOverIt)
{
	CRenderTarget* newer = Render(Frame(0, 640, 480));
	FakeNow += 10;
	CRenderTarget* t = Render(Frame(100 * BlocksPerRow640, 640, 128));
	ASSERT_NE(newer, nullptr);
	ASSERT_NE(t, nullptr);
	// Both creations left marks of their own; they are cleared so that the next lookups show just
	// what they add.
	newer->status = t->status = 0;
	t->updateSourceKey = 0;
	// Drawn into after t: t shows what lies in it now.
	FakeNow += 10;
	EXPECT_EQ(Render(Frame(0, 640, 480)), newer);
	FakeNow += 10;
	EXPECT_EQ(Render(Frame(100 * BlocksPerRow640, 640, 128)), t);
	EXPECT_TRUE(t->status & StatusNeedsUpdate);
	EXPECT_EQ(t->updateSourceKey, TargetKey(640, 0));
	// Once t is the newer one, nothing is copied.
	t->status = 0;
	t->updateSourceKey = 0;
	FakeNow += 10;
	EXPECT_EQ(Render(Frame(100 * BlocksPerRow640, 640, 128)), t);
	EXPECT_EQ(t->status, 0);
	EXPECT_EQ(t->updateSourceKey, 0u);
}

TEST_F(TargetCacheTest, TwoTargetsOverAFrameThatNeitherHoldsAreBothRetired)
{
	// Rows 0-223 and 224-447 at 640 pixels; the frame covers rows 112-335.
	Render(Frame(0, 640, 224));
	Render(Frame(224 * BlocksPerRow640, 640, 224));
	FakeTargetEvents.clear();
	CRenderTarget* t = Render(Frame(112 * BlocksPerRow640, 640, 224));
	ASSERT_NE(t, nullptr);
	// Neither old target contains the whole frame, so there is no single source to copy from. The
	// contents reach the new target by way of GS memory, which is why both are written back first.
	EXPECT_EQ(t->updateSourceKey, 0u);
	EXPECT_EQ(RenderTargetCache.main.size(), 1u);
	// The same width: both are written back before they go.
	EXPECT_TRUE(Has("resolve 0"));
	EXPECT_TRUE(Has("resolve " + std::to_string(224 * BlocksPerRow640)));
}

TEST_F(TargetCacheTest, RetiringARangeWritesBackOnlyWhatMayStillBeShown)
{
	// Targets 512 pixels wide around the range of a frame of width 640: [s, e) = rows 100-199 at 640.
	const s32 s = 100 * 640 * 4, e = 200 * 640 * 4;
	struct Case
	{
		const char* name;
		s32 fbp, fbw, fbh;
		u32 counterBefore;
		bool written;
	};
	const Case cases[] = {
		{"the same width", 100 * BlocksPerRow640, 640, 50, 1, true},
		{"starting before the range", 90 * BlocksPerRow640, 512, 50, 1, true},
		{"wholly inside", 110 * BlocksPerRow640, 512, 20, 0, false},
		{"reaching past the end, 16th test", 150 * BlocksPerRow640, 512, 200, 16, true},
		{"reaching past the end, 17th test", 150 * BlocksPerRow640, 512, 200, 17, false},
		{"reaching past the end, 9th test", 150 * BlocksPerRow640, 512, 200, 8, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		FakeTargetEvents.clear();
		// Cleared so that the flag seen afterwards was set by the retiring.
		contexts[0].frameChanged = 0;
		CRenderTarget* t = Render(Frame(c.fbp, c.fbw, c.fbh));
		ASSERT_NE(t, nullptr);
		t->status = 0;
		contexts[0].renderTarget = t;
		// For a target of another width that reaches past the end, this counter decides: at 16 it
		// is written back, at 8 and 17 it is not. The other rows do not hinge on it.
		RetireResolveCounter = c.counterBefore;
		RenderTargetCache.RetireInRange(s, e, 640);
		EXPECT_EQ(Has("resolve " + std::to_string(c.fbp)), c.written);
		// The resolved mark is set whether or not anything was written, so a retired target is not
		// taken for one with contents still to save.
		EXPECT_TRUE(t->status & StatusResolved);
		// A context must not keep drawing into a retired target. Its pointer is cleared and
		// frameChanged makes it look its target up again.
		EXPECT_EQ(contexts[0].renderTarget, nullptr);
		EXPECT_EQ(contexts[0].frameChanged, 1);
		EXPECT_TRUE(RenderTargetCache.main.empty());
		EXPECT_EQ(RenderTargetCache.retired.size(), 1u);
		EmptyTargetCaches();
	}
}

TEST_F(TargetCacheTest, ARetiredTargetWhoseKeyIsTakenIsDeleted)
{
	// Low in memory the retired key holds the height: two targets of one shape share it.
	Render(Frame(0, 640, 64));
	Render(Frame(0x1000, 640, 64));
	// Checks the premise first: if the two keys differed, nothing would have to be deleted below.
	ASSERT_EQ(RetiredKey(0, 640, 64, 0), RetiredKey(0x1000, 640, 64, 0));
	FakeTargetEvents.clear();
	RenderTargetCache.RetireInRange(0, 0x400000, 640);
	EXPECT_EQ(RenderTargetCache.retired.size(), 1u);
	// The target already filed under the key stays, and the one that comes second, at 0x1000, is
	// deleted.
	EXPECT_TRUE(Has("delete 4096"));
	EXPECT_FALSE(Has("delete 0"));
}

TEST_F(TargetCacheTest, KeysSortUnsignedWithVirtualTargetsLast)
{
	Depth(Frame(0x20, 64, 32, 0x30), LookupVirtual);
	Depth(Frame(0x3FE0, 2048, 32, 0x30));
	Depth(Frame(0x100, 1024, 32, 0x30));
	std::vector<u32> keys;
	for (const auto& [key, target] : DepthTargetCache.main)
		keys.push_back(key);
	// The virtual target is the narrowest and was made first, yet it comes last, because
	// VirtualKeyBit outweighs the width and the base in the key.
	const std::vector<u32> expected = {TargetKey(1024, 0x100), TargetKey(2048, 0x3FE0),
									   TargetKey(64, 0x20) | VirtualKeyBit};
	EXPECT_EQ(keys, expected);
}

TEST_F(TargetCacheTest, RetiredKeysCountTheRowsToTheEndOfMemory)
{
	struct Case
	{
		s32 fbp, fbw, fbh;
		u32 psm;
		u32 rows;
	};
	const Case cases[] = {
		{0x3000, 640, 64, 0, 384},     // 4096 x 64 / 640 = 409, to a multiple of 32
		{0x3800, 640, 64, 2, 384},     // 204 -> 192, doubled
		{0x3000, 640, 64, 2, 64},      // 768 rows: 736 or more, the height itself
		{0, 640, 448, 0, 448},         // all of memory
		{0x2340, 640, 64, 0, 64},      // exactly 736 rows
		{0x2360, 640, 64, 0, 704},     // 732 rows
		{0x3C00, 512, 100, 0x30, 128}, // depth formats count like colour ones
	};
	// The key holds the width in its upper 16 bits and the rows below. Rows are the blocks left up
	// to 0x4000 times 64 pixels, divided by the width. For 0x3C00 at width 512 that is 1024 * 64 /
	// 512 = 128, so the target's own height of 100 plays no part.
	for (const Case& c : cases)
		EXPECT_EQ(RetiredKey(c.fbp, c.fbw, c.fbh, c.psm), static_cast<u32>(c.fbw) << 16 | c.rows)
			<< std::hex << c.fbp << " " << c.psm;
}

TEST_F(TargetCacheTest, AboveEightTargetsOnlyAnUnboundOneIdleForMoreThanFiveSecondsGoes)
{
	// Nine targets far apart in memory, the first one used longest ago.
	std::vector<CRenderTarget*> targets;
	// Each target takes 8 KB and the bases lie 256 KB apart, so no creation retires an earlier
	// target. Their times run from 100000 to 100008.
	for (s32 i = 0; i < 9; ++i)
	{
		FakeNow = 100000 + static_cast<u32>(i);
		targets.push_back(Render(Frame(i * 0x400, 64, 32)));
	}
	ASSERT_EQ(RenderTargetCache.main.size(), 9u);
	struct Step
	{
		u32 now;
		bool bound;
		bool dropped;
	};
	// The first target was used at 100000. At 105000 it has been idle for exactly 5000 ms, which
	// is not enough. At 105001 it is, but context 1 still holds it, and it goes once that binding
	// is gone. The second one is then at just 5000 ms.
	const Step steps[] = {{105000, false, false}, {105001, true, false}, {105001, false, true}};
	for (const Step& step : steps)
	{
		FakeNow = step.now;
		contexts[1].renderTarget = step.bound ? targets[0] : nullptr;
		FakeTargetEvents.clear();
		// Each lookup of an existing target leaves the housekeeping alone; a new one runs it.
		CRenderTarget* extra = Render(Frame(0x3800, 64, 32));
		EXPECT_EQ(Has("delete 0"), step.dropped) << step.now << " " << step.bound;
		// Removes the extra target again, so that each step starts from the same set and its
		// lookup has to create a target, which is what runs the housekeeping.
		RenderTargetCache.main.erase(TargetKey(64, 0x3800));
		(void)extra;
	}
	contexts[1].renderTarget = nullptr;
}

TEST_F(TargetCacheTest, TheIdleTimeIsMeasuredAcrossTheClockWrap)
{
	for (s32 i = 0; i < 9; ++i)
	{
		FakeNow = 0xFFFFF000u + static_cast<u32>(i);
		Render(Frame(i * 0x400, 64, 32));
	}
	// The unsigned difference 0x1000 - 0xFFFFF000 wraps to 0x2000, well above 5000. Comparing the
	// times themselves would make the old targets look newer than the present.
	FakeNow = 0x1000; // 8192 ms later, past the wrap
	FakeTargetEvents.clear();
	Render(Frame(0x3800, 64, 32));
	EXPECT_TRUE(Has("delete 0"));
}

TEST_F(TargetCacheTest, TheRetiredMapIsTrimmedToEight)
{
	// Ten retired targets of different widths.
	for (s32 i = 0; i < 10; ++i)
	{
		FakeNow = 100000 + static_cast<u32>(i);
		// The differing widths give each target its own retired key. With equal keys the targets
		// would replace one another and the map would not grow.
		Render(Frame(0, 64 * (i + 1), 32));
		RenderTargetCache.RetireInRange(0, 0x400000, 64 * (i + 1));
	}
	// The tenth lookup trimmed the nine retired before it to eight.
	ASSERT_EQ(RenderTargetCache.retired.size(), 9u);
	Render(Frame(0x2000, 2048, 32));
	EXPECT_EQ(RenderTargetCache.retired.size(), 8u);
	Render(Frame(0x3000, 1984, 32));
	// Trimming stops at eight: a further lookup with the map already at that size takes nothing
	// more away.
	EXPECT_EQ(RenderTargetCache.retired.size(), 8u);
}

TEST_F(TargetCacheTest, PromotingAVirtualTargetRetiresWhatItOverlaps)
{
	for (const bool resolvePromoted : {false, true})
	{
		SCOPED_TRACE(resolvePromoted ? "resolve promoted" : "default");
		config.advancedOptions = resolvePromoted ? u32{GameOption_ResolvePromoted} : 0u;
		FakeTargetEvents.clear();
		CRenderTarget* over = Depth(Frame(0x800, 640, 64, 0x30));
		over->status = 0;
		// Starts 32 rows into the other target, so rows 32 to 63 of that one lie under both. The
		// virtual lookup itself leaves the older target in place, and the promotion is what
		// retires it.
		CRenderTarget* v = Depth(Frame(0x800 + 32 * BlocksPerRow640, 640, 64, 0x30), LookupVirtual);
		ASSERT_NE(v, nullptr);
		EXPECT_EQ(DepthTargetCache.PromoteVirtual(TargetKey(640, 0x800 + 32 * BlocksPerRow640)), v);
		// By default the promoted target is marked for loading from GS memory, which now holds the
		// written-back rows. With the option it counts as resolved instead.
		EXPECT_EQ(v->status, resolvePromoted ? StatusResolved : StatusNeedsUpdate);
		EXPECT_TRUE(Has("resolve 2048"));
		EXPECT_EQ(DepthTargetCache.main.size(), 1u);
		// A key with no virtual target behind it gives null.
		EXPECT_EQ(DepthTargetCache.PromoteVirtual(TargetKey(640, 0x4000)), nullptr);
		EmptyTargetCaches();
	}
}

TEST_F(TargetCacheTest, ACopySourceOfAnotherWidthSetsContextZerosFrameWidth)
{
	config.advancedOptions = GameOption_FastUpdate;
	// Set to a width unlike the source's, so that the change made by the lookup shows.
	contexts[0].frame.fbw = 640;
	CRenderTarget* wide = Render(Frame(0, 1024, 480));
	// Begins 65536 bytes in, at row 16 of the 1024-wide target, and ends well inside it. With the
	// fast update option a target of another width is kept as a copy source.
	CRenderTarget* t = Render(Frame(0x100, 640, 64));
	ASSERT_NE(t, nullptr);
	EXPECT_NE(t, wide);
	EXPECT_EQ(t->updateSourceKey, TargetKey(1024, 0));
	EXPECT_EQ(contexts[0].frame.fbw, 1024);
}

TEST_F(TargetCacheTest, ACopySourceUnderTheFramesOwnKeyMovesAside)
{
	config.advancedOptions = GameOption_FastUpdate;
	CRenderTarget* tall = Render(Frame(0, 640, 480));
	// Too tall for the lookup: a new target takes the key, the old one moves to key + 1 to be copied from.
	CRenderTarget* t = Render(Frame(0, 640, 448), 460);
	ASSERT_NE(t, nullptr);
	EXPECT_NE(t, tall);
	EXPECT_EQ(RenderTargetCache.Find(TargetKey(640, 0)), t);
	EXPECT_EQ(RenderTargetCache.Find(TargetKey(640, 0) + 1), tall);
	// The new target names its source by key, so the moved target has to be filed under exactly
	// this one for the copy to find it.
	EXPECT_EQ(t->updateSourceKey, TargetKey(640, 0) + 1);
}

TEST_F(TargetCacheTest, FailedCreationsFreeMemoryInOrderAndGiveNullWhenNothingIsLeft)
{
	// What is there to free: a retired render target, a retired memory texture, 33 active memory textures, one
	// depth target and one render target in use.
	Render(Frame(0x3000, 128, 32));
	// Retired before the others are created, so this one target alone ends up in the retired map.
	RenderTargetCache.RetireInRange(0, 0x400000, 128);
	Render(Frame(0x1000, 64, 32));
	Depth(Frame(0x2000, 64, 32, 0x30));
	MemoryTextures.retired.push_back(std::make_unique<CMemoryTexture>());
	for (int i = 0; i < 33; ++i)
		MemoryTextures.active.push_back(std::make_unique<CMemoryTexture>());
	MemoryTextures.curStamp = 10;

	std::vector<std::string> freed;
	// The hook is a lambda without captures, so it reaches the local list through a static
	// pointer. The counts below are static for the same reason.
	static std::vector<std::string>* log;
	log = &freed;
	static size_t retiredTargets, retiredTextures, activeTextures, depthTargets, renderTargets;
	const auto snapshot = []
	{
		retiredTargets = RenderTargetCache.retired.size();
		retiredTextures = MemoryTextures.retired.size();
		activeTextures = MemoryTextures.active.size();
		depthTargets = DepthTargetCache.main.size();
		renderTargets = RenderTargetCache.main.size();
	};
	snapshot();
	// Runs at each failed creation and compares the cache sizes with those stored at the failure
	// before. A size that shrank tells which step ran in between, and the new sizes are stored for
	// the next call.
	OnFakeCreateFailure = []
	{
		// What the previous failure freed.
		if (RenderTargetCache.retired.size() < retiredTargets)
			log->push_back("retired target");
		else if (MemoryTextures.retired.size() < retiredTextures)
			log->push_back("retired texture");
		else if (MemoryTextures.active.size() < activeTextures)
			log->push_back("active texture");
		else if (DepthTargetCache.main.size() < depthTargets)
			log->push_back("depth target");
		else if (RenderTargetCache.main.size() < renderTargets)
			log->push_back("render target");
		retiredTargets = RenderTargetCache.retired.size();
		retiredTextures = MemoryTextures.retired.size();
		activeTextures = MemoryTextures.active.size();
		depthTargets = DepthTargetCache.main.size();
		renderTargets = RenderTargetCache.main.size();
	};
	// More failures than there are steps, so the retries keep failing until nothing is left to
	// free.
	FakeCreateFailures = 100;
	EXPECT_EQ(Render(Frame(0x3800, 640, 32)), nullptr);
	// The hook reports what was freed before it runs, so one more call by hand picks up anything
	// freed after the last failure.
	OnFakeCreateFailure();
	// Aging takes the retired texture once its stamp is old enough; the rest takes one step each.
	const std::vector<std::string> expected = {"retired target", "retired texture", "active texture", "depth target",
											   "render target"};
	EXPECT_EQ(freed, expected);
	EXPECT_TRUE(DepthTargetCache.main.empty());
	EXPECT_TRUE(RenderTargetCache.main.empty());
}
TEST_F(TargetCacheTest, TransfersMarkTheTargetsUnderThem)
{
	constexpr s32 fbp = 0x1000;
	// The transfer ranges are in bytes and the base is in blocks, hence the factor of 256.
	const s32 start = fbp * 256;
	struct Case
	{
		const char* name;
		bool depth;
		s32 fbh;
		bool contextFrame; // the target is context 0's frame
		bool texture;      // the draw's texture lies over it
		u32 gameOptions;
		s32 offset, bytes;
		u16 status; // afterwards, from 0
	};
	constexpr u16 both = StatusResolved | StatusNeedsUpdate;
	// Many rows come in pairs on both sides of a limit: 0x50000 bytes leave a target alone and one
	// byte more marks it. With the gust option the limit is 0x40000, and with no depth update it
	// is 4096; up to there just the resolved bit is set.
	const Case cases[] = {
		{"more than 0x50000 bytes", false, 448, false, false, 0, 0, 0x50001, both},
		{"0x50000 bytes", false, 448, false, false, 0, 0, 0x50000, 0},
		{"a depth target", true, 448, false, false, 0, 64, 16, both},
		{"quick resolve at the start", false, 448, false, false, GameOption_QuickResolve1, 0, 16, both},
		{"quick resolve elsewhere", false, 448, false, false, GameOption_QuickResolve1, 64, 16, 0},
		{"a context's frame", false, 448, true, false, 0, 64, 16, both},
		{"under the texture", false, 448, false, true, 0, 64, 16, both},
		{"no quick resolve", false, 448, false, false, GameOption_NoQuickResolve, 64, 16, both},
		{"gust, small", false, 448, true, false, GameOption_Gust, 64, 0x40000, StatusResolved},
		{"gust, large", false, 448, true, false, GameOption_Gust, 64, 0x40001, both},
		{"no depth update, small", true, 448, true, false, GameOption_NoDepthUpdate, 64, 4096, StatusResolved},
		{"no depth update, large", true, 448, true, false, GameOption_NoDepthUpdate, 64, 4097, both},
		// Two rows below the last whole row of pages are not what the target shows; three are.
		{"two leftover rows", false, 450, true, false, 0, 640 * 448 * 4, 16, 0},
		{"three leftover rows", false, 451, true, false, 0, 640 * 448 * 4, 16, both},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		config.advancedOptions = c.gameOptions;
		CRenderTarget* t = c.depth ? Depth(Frame(fbp, 640, c.fbh, 0x30)) : Render(Frame(fbp, 640, c.fbh));
		ASSERT_NE(t, nullptr);
		t->status = 0;
		// Unless the case asks for it, both contexts point at 0x3000, away from the target, so
		// that being a context's frame cannot be what marks it.
		contexts[0].frame.fbp = c.contextFrame ? fbp : 0x3000;
		contexts[1].frame.fbp = 0x3000;
		GsTex0Record texture = {};
		// The texture starts 64 KB into the target, which is over 1 MB long, or else lies far away
		// at 0x3800.
		texture.tbp0 = c.texture ? fbp + 0x100 : 0x3800;
		texture.tbw = 64;
		texture.tw = texture.th = 64;
		TargetCacheCalls().clear();
		AddTransferredRange(start + c.offset, start + c.offset + c.bytes);
		ProcessTransferredRanges(&texture);
		EXPECT_EQ(t->status, c.status);
		// The ranges are used up by one call, so the same transfer cannot mark targets again at
		// the next draw.
		EXPECT_TRUE(TransferredRanges.Empty());
		// The range must also be passed on unchanged as dirty memory, whether or not a target was
		// marked.
		EXPECT_TRUE(std::find(TargetCacheCalls().begin(), TargetCacheCalls().end(),
							  TargetCacheCall{"dirty", start + c.offset, start + c.offset + c.bytes}) !=
					TargetCacheCalls().end());
		EmptyTargetCaches();
	}
}

TEST_F(TargetCacheTest, VirtualTargetsAreNeverMarkedByTransfers)
{
	CRenderTarget* v = Depth(Frame(0x1000, 640, 448, 0x30), LookupVirtual);
	// The range starts at the target's first byte and is 1 MB long, far above the 0x50000 bytes
	// that mark a plain target. The null below stands for a draw without a texture.
	AddTransferredRange(0x100000, 0x200000);
	ProcessTransferredRanges(nullptr);
	EXPECT_EQ(v->status, StatusVirtual);
}

TEST_F(TargetCacheTest, ReadsOfGsMemoryWriteBackTheCreatedTargetsOverIt)
{
	CRenderTarget* a = Render(Frame(0, 640, 64));
	CRenderTarget* b = Depth(Frame(0x200, 640, 64, 0x30));
	CRenderTarget* far = Render(Frame(0x3000, 640, 64));
	a->status = b->status = far->status = 0;
	b->createdMark = 1; // destroyed, waiting to be made again
	FakeTargetEvents.clear();
	// The range ends at byte 0x40000. The first target starts at 0 and the depth target at
	// 0x20000, so both lie under it, but the depth target is passed over for its createdMark. The
	// third starts at 0x300000, outside.
	ResolveTargetsInRange(0, 0x40000);
	EXPECT_EQ(FakeTargetEvents, std::vector<std::string>{"resolve 0"});

	// Before a partial overwrite only render targets are written back, virtual ones never.
	a->status = 0;
	FakeTargetEvents.clear();
	// Covers the whole 4 MB, so the target at 0x3000 is written back too, as 12288, while the
	// depth target is left out.
	ResolveRenderTargetsOver(0, 0x400000);
	EXPECT_EQ(FakeTargetEvents, (std::vector<std::string>{"resolve 0", "resolve 12288"}));
	// With the virtual status the same target that was just written back is skipped.
	a->status = StatusVirtual;
	FakeTargetEvents.clear();
	ResolveRenderTargetsOver(0, 0x10000);
	EXPECT_TRUE(FakeTargetEvents.empty());
}
} // namespace
