// The target caches on fake targets and a clock of the test's own: keys, which stored target a look-up accepts and
// how it is adapted, the newer-picture scan, children, retiring over a range, ageing (also across the wrap of the
// clock), the reuse map, eviction when a creation fails, temporary depth targets, and the transferred ranges.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BriselHostLocal.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRegisters.h"
#include "BriselState.h"
#include "BriselTransfers.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"
#include "GsPsm.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"

namespace
{
using namespace Brisel;

// Log of write-backs, destructions and flushes in the order they happen. Tests compare the whole
// vector, so an extra event or a changed order fails them as much as a missing one.
std::vector<std::string> events;
// Time in milliseconds as the caches see it through the MillisecondClock hook. It moves only when
// a test assigns it, and being unsigned 32-bit it wraps, which the ageing tests use.
u32 now = 0;
u32 Clock()
{
	return now;
}
// Creations still to refuse.
int createRefusals = 0;
// Counts refused calls too, and the calls Put makes, so a test that checks it resets it after its
// Put calls.
int createCalls = 0;
// Fakes constructed and not yet destroyed. TearDown compares it with the value from SetUp to find
// a target that some path dropped without deleting.
int alive = 0;

// A target without device objects: Create fills the fields as the real one does, the write-backs are logged, and
// the texture is a distinct made-up pointer (only ever compared) unless a test hands it real objects.
class FakeTarget : public CRenderTarget
{
public:
	// The id comes from a counter that is not reset between tests, so it stays unique for the
	// whole run even when the heap hands out the same address again.
	explicit FakeTarget(bool depth) : m_depth(depth), m_id(++s_ids)
	{
		++alive;
		// Ids are 16 apart here, so two fakes never share a texture by accident: id 1 gives
		// 0x10010, id 2 gives 0x10020. The address points at nothing and must not be dereferenced
		// or released.
		texture = reinterpret_cast<IDirect3DTexture9*>(static_cast<uintptr_t>(0x10000 + 16 * m_id));
	}
	~FakeTarget() override
	{
		--alive;
		events.push_back("destroy " + Name());
		// This body runs before the base class destructor, so made-up pointers are cleared here
		// and the base finds null. Real objects are left in place, because the child test expects
		// their reference counts to fall when the target goes.
		if (!realObjects)
		{
			texture = nullptr;
			surface = nullptr;
			readbackSurface = nullptr;
			feedbackTexture = nullptr;
			feedbackSurface = nullptr;
		}
	}
	bool Create(const FrameRecord& f) override
	{
		// Counted before the refusal check, so a refused try shows up in the count while leaving
		// the target's fields untouched.
		++createCalls;
		if (createRefusals > 0)
		{
			--createRefusals;
			return false;
		}
		// Goes through the hook as production code would. Put overwrites this stamp and the status
		// set below, which is why it assigns both after calling Create.
		lastUsed = MillisecondClock();
		fbp = f.fbp;
		fbw = f.fbw;
		fbh = f.fbh;
		psm = static_cast<u8>(f.psm);
		fbm = f.fbm;
		// The byte range follows from format and size. For base 0, 640 x 448 in PSMCT32 it is 10
		// pages across by 14 down, 140 pages of 8192 bytes, so the end is 0x118000.
		const GsMemRange r = GetRectMemAddress(psm, 0, 0, fbw, fbh, static_cast<u32>(fbp), static_cast<u32>(fbw));
		start = r.start;
		end = r.end;
		height = fbh;
		status = TargetStatusStale;
		return true;
	}
	void Resolve(s32 s, s32 e) override
	{
		events.push_back("resolve " + Name() + " " + Hex(s) + "-" + Hex(e));
		// Assigned, not or-ed: a write-back drops the other status bits, so bits a test finds
		// beside this one were added after it.
		status = TargetStatusResolved;
	}
	void Resolve() override
	{
		events.push_back("resolve " + Name());
		status = TargetStatusResolved;
	}
	bool IsDepth() const override { return m_depth; }

	// Named by base and width: "0x80/640".
	std::string Name() const { return Hex(fbp) + "/" + std::to_string(fbw); }
	// Which object it is: a new target may take the address of one just destroyed.
	int Id() const { return m_id; }
	// Cast-free because %x prints the bits of a negative value as eight digits; "0x", eight digits
	// and the terminator are 11 characters, which fit the 16.
	static std::string Hex(s32 v)
	{
		char text[16];
		std::snprintf(text, sizeof text, "0x%x", v);
		return text;
	}

	// Set by a test that puts real Direct3D objects into the fields. It must also be set on a
	// child that took its parent's pointers, or the destructor would clear them and their
	// references would stay.
	bool realObjects = false;
	static inline int s_ids = 0;

private:
	bool m_depth;
	int m_id;
};

// Matches the MakeTargetObject hook. The raw pointer passes ownership to the cache that asked for
// it; Put does not go through here.
CRenderTarget* MakeFake(bool depth)
{
	return new FakeTarget(depth);
}

// Filled by position, so the order has to stay that of FrameRecord's members. The base is in
// blocks of 256 bytes, not in FRAME register units, and the width is in pixels.
FrameRecord Frame(s32 fbp, s32 fbw, s32 fbh, u32 psm = PSMCT32, u32 fbm = 0)
{
	return {fbp, fbw, fbh, static_cast<s32>(psm), fbm};
}

// Replaces the global hooks of the caches with fakes and puts the originals back. GoogleTest
// builds a fresh fixture for each test, so the saved pointers below are read before SetUp
// overwrites the hooks.
class TargetCacheTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Static, so the storage is still valid after SetUp returns and is allocated once for all
		// tests. A row is 128 floats, hence the 128 * 4 bytes passed below.
		static std::vector<float> blockTexture(128 * 512);
		blockLayoutScale = 512;
		InitBlockTables({128 * 4, blockTexture.data()}, nullptr, BlockTextureR32F);
		MakeTargetObject = &MakeFake;
		MillisecondClock = &Clock;
		// Logged as context + 1, so a flush of drawContexts[1] reads "flush 2".
		Flush = [](s32 c) { events.push_back("flush " + std::to_string(c + 1)); };
		// Far enough from zero that the tests can subtract some thousands of milliseconds without
		// wrapping; those that want the wrap set the clock themselves.
		now = 100000;
		gameOptions = 0;
		retireCounter = 0;
		createRefusals = 0;
		createCalls = 0;
		events.clear();
		for (DrawContext& c : drawContexts)
		{
			// The contexts are globals, and a pointer left from an earlier test would both dangle
			// and protect a target from ageing.
			c.renderTarget = nullptr;
			c.depthTarget = nullptr;
			c.needFrameCheck = 0;
			c.needDepthCheck = 0;
			// A base away from block 0, where many tests place their targets, so a target there
			// does not count as the shown frame unless the test says so.
			c.frame[0] = 0x3000;
		}
		aliveBefore = alive;
	}
	void TearDown() override
	{
		// The caches are emptied before the count is compared, since targets still stored would be
		// reported as left over, and while the test's hooks are still installed.
		DestroyAllTargets(RenderTargetCache);
		DestroyAllTargets(DepthTargetCache);
		DestroyMemoryTextures();
		transferredRanges.Clear();
		EXPECT_EQ(alive, aliveBefore) << "targets left over";
		MakeTargetObject = savedMake;
		MillisecondClock = savedClock;
		Flush = savedFlush;
		MarkMemoryTexturesDirty = savedMark;
		gameOptions = 0;
		for (DrawContext& c : drawContexts)
		{
			c.renderTarget = nullptr;
			c.depthTarget = nullptr;
			c.frame[0] = 0;
		}
	}

	// A target stored straight into a map under its key, used last at `lastUsed`.
	static FakeTarget* Put(TargetCache::Map& map, const FrameRecord& f, u32 lastUsed, u16 status = 1,
						   bool depth = false, u32 key = 0)
	{
		// Create is called directly, so a pending createRefusals would be used up here and leave
		// the fields unfilled. Tests therefore set the refusals after their last Put.
		auto* t = new FakeTarget(depth);
		t->Create(f);
		t->lastUsed = lastUsed;
		t->status = status;
		// Key 0 means "derive it from width and base". The map owns the target from here on, and a
		// target already under that key is destroyed, which adds an event.
		map[key ? key : TargetKey(f.fbw, f.fbp)].reset(t);
		return t;
	}
	// Without a target this asks only whether the key is taken; with one, whether that very object
	// sits there.
	static bool Holds(const TargetCache::Map& map, u32 key, const CRenderTarget* t = nullptr)
	{
		const auto it = map.find(key);
		return it != map.end() && (!t || it->second.get() == t);
	}

	int aliveBefore = 0;
	// Initialised when the fixture is constructed, which is before SetUp installs the fakes.
	// Assigning these inside SetUp after the hooks would save the fakes instead.
	CRenderTarget* (*const savedMake)(bool) = MakeTargetObject;
	u32 (*const savedClock)() = MillisecondClock;
	void (*const savedFlush)(s32) = Flush;
	void (*const savedMark)(s32, s32) = MarkMemoryTexturesDirty;
};

TEST_F(TargetCacheTest, KeysAreWidthAndBaseAndTemporaryOnesSortAfterThePlainOnes)
{
	// FRAME.FBP 0x80 is block 0x1000.
	EXPECT_EQ(TargetKey(640, 0x1000), 0x02801000u);
	// Flags 7 ask for a temporary depth target, where 3 asks for a plain one. The key is the plain
	// 0x02801000 (640 is 0x280 in the upper half, base 0x1000 in the lower) with bit 31 set.
	CRenderTarget* temporary = FindOrCreateTarget(DepthTargetCache, Frame(0x1000, 640, 448, PSMT32Z), 7, 1024);
	ASSERT_NE(temporary, nullptr);
	EXPECT_TRUE(Holds(DepthTargetCache.targets, 0x82801000u, temporary));
	EXPECT_EQ(temporary->status, TargetStatusTemporary);
	// A plain target of a much wider buffer still comes first in a walk.
	CRenderTarget* plain = Put(DepthTargetCache.targets, Frame(0x1000, 4032, 32, PSMT32Z), now);
	// The plain key of width 4032 is 0x0fc01000, still below 0x82801000, so the map's order alone
	// puts temporary targets last. The range 0 to 0x400000 is the whole 4 MB of GS memory.
	std::vector<CRenderTarget*> list;
	GetTargetsInRange(DepthTargetCache, 0, 0x400000, list);
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0], plain);
	EXPECT_EQ(list[1], temporary);
	EXPECT_EQ(LookupTarget(DepthTargetCache, 0x1000, 4032), plain);
	// A look-up by width and base does not see the temporary target, because its key carries bit
	// 31.
	EXPECT_EQ(LookupTarget(DepthTargetCache, 0x1000, 640), nullptr);
}

// A zero or negative size is turned away before anything is stored; the empty map at the end shows
// that no half-made entry stays behind.
TEST_F(TargetCacheTest, FramesWithoutSizeGetNoTarget)
{
	EXPECT_EQ(FindOrCreateTarget(RenderTargetCache, Frame(0, 0, 448), 0, 1024), nullptr);
	EXPECT_EQ(FindOrCreateTarget(RenderTargetCache, Frame(0, 640, 0), 0, 1024), nullptr);
	EXPECT_EQ(FindOrCreateTarget(RenderTargetCache, Frame(0, -64, 448), 0, 1024), nullptr);
	EXPECT_TRUE(RenderTargetCache.targets.empty());
}

TEST_F(TargetCacheTest, AStoredTargetIsAcceptedByHeight)
{
	struct Case
	{
		const char* name;
		s32 stored, asked, maxHeight;
		u32 flags;
		bool accepted;
	};
	const Case cases[] = {
		{"448 rows ask for the 224 stored: not above 448, 224 short", 224, 448, 1024, 0, false},
		{"480 rows accept 224 stored", 224, 480, 1024, 0, true},
		{"480 rows, but 224 over the limit", 224, 480, 200, 0, false},
		{"a taller stored target fits", 512, 448, 1024, 0, true},
		{"a depth look-up needs equal heights", 512, 448, 1024, 3, false},
		{"a depth look-up of equal height", 448, 448, 1024, 3, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		DestroyAllTargets(RenderTargetCache);
		events.clear();
		// The depth rules follow the flags, not the cache: the depth cases run on the
		// render-target cache too and still demand equal heights.
		const bool depth = c.flags & 1;
		const u32 psm = depth ? PSMT32Z : PSMCT32;
		FakeTarget* stored = Put(RenderTargetCache.targets, Frame(0, 640, c.stored, psm), now - 10, 0);
		// Name and id are taken before the look-up, since a rejected target is destroyed inside it
		// and must not be read afterwards.
		const std::string name = stored->Name();
		const int storedId = stored->Id();
		CRenderTarget* got = FindOrCreateTarget(RenderTargetCache, Frame(0, 640, c.asked, psm), c.flags, c.maxHeight);
		ASSERT_NE(got, nullptr);
		EXPECT_EQ(static_cast<FakeTarget*>(got)->Id() == storedId, c.accepted);
		EXPECT_EQ(RenderTargetCache.targets.size(), 1u);
		EXPECT_TRUE(Holds(RenderTargetCache.targets, 0x02800000u, got));
		if (c.accepted)
		{
			EXPECT_EQ(got->lastUsed, now);
			EXPECT_TRUE(events.empty());
		}
		else
		{
			// Written back and retired, and a new target made in its place.
			EXPECT_EQ(events, (std::vector<std::string>{"resolve " + name, "destroy " + name}));
			EXPECT_EQ(got->fbh, c.asked);
			EXPECT_EQ(got->status, TargetStatusStale);
		}
	}
}

TEST_F(TargetCacheTest, AFrameOfTheOtherPixelWidthConvertsTheTarget)
{
	struct Case
	{
		u32 storedPsm, askedPsm, options, flags;
		u16 status;
		s32 fbh, height;
	};
	// The same memory holds twice as many 16-bit rows as 32-bit ones. 640 x 448 in PSMCT16 is 10 x
	// 7 pages, which is 640 x 224 in PSMCT32; the other way 448 rows become 896. With the option
	// set, or for a depth look-up, the height stays and no conversion is asked for.
	const Case cases[] = {
		{PSMCT16, PSMCT32, 0, 0, TargetStatusTo32, 224, 224},
		{PSMCT32, PSMCT16, 0, 0, TargetStatusTo16, 896, 896},
		{PSMCT16, PSMCT32, GameOption_NoVerticalStripes, 0, 0, 448, 448},
		{PSMT16Z, PSMT32Z, 0, 3, 0, 448, 448},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.storedPsm << " -> " << c.askedPsm);
		DestroyAllTargets(RenderTargetCache);
		gameOptions = c.options;
		// The stored mask 0xff differs from the 0x0f asked for, so the test can tell that the
		// target takes over the mask of the new frame.
		FakeTarget* stored = Put(RenderTargetCache.targets, Frame(0, 640, 448, c.storedPsm, 0xff), now, 0);
		CRenderTarget* got = FindOrCreateTarget(RenderTargetCache, Frame(0, 640, 448, c.askedPsm, 0x0f), c.flags, 1024);
		ASSERT_EQ(got, stored);
		EXPECT_EQ(got->status, c.status);
		EXPECT_EQ(got->fbh, c.fbh);
		EXPECT_EQ(got->height, c.height);
		EXPECT_EQ(got->psm, c.askedPsm);
		EXPECT_EQ(got->fbm, 0x0fu);
		// The range is the frame's format over the target's rows.
		const GsMemRange r = GetRectMemAddress(c.askedPsm, 0, 0, 640, c.fbh, 0, 640);
		EXPECT_EQ(got->start, r.start);
		EXPECT_EQ(got->end, r.end);
	}
}

TEST_F(TargetCacheTest, ANewerCoveringPictureBecomesTheUpdateSource)
{
	struct Case
	{
		const char* name;
		u32 newerUsed;
		u16 newerStatus;
		bool sameTexture;
		bool source;
	};
	// The target looked up was last used at 99990. A stamp of 99995 makes the other picture newer,
	// 99950 older; being newer is not enough when that picture is itself stale or shares the
	// texture.
	const Case cases[] = {
		{"newer and covering", now - 5, 1, false, true},
		{"older", now - 50, 1, false, false},
		{"itself waiting for an update", now - 5, TargetStatusStale, false, false},
		{"sharing the texture", now - 5, 1, true, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		DestroyAllTargets(RenderTargetCache);
		FakeTarget* t = Put(RenderTargetCache.targets, Frame(0, 640, 224), now - 10, 1);
		// A wider buffer over the same memory, under another key.
		FakeTarget* u = Put(RenderTargetCache.targets, Frame(0, 1280, 448), c.newerUsed, c.newerStatus);
		if (c.sameTexture)
			u->feedbackTexture = t->texture;
		CRenderTarget* got = FindOrCreateTarget(RenderTargetCache, Frame(0, 640, 224), 0, 1024);
		ASSERT_EQ(got, t);
		// A source is recorded in two places that must agree: the stale bit asks for the update
		// and updateSourceKey says where from. Without a source both stay clear.
		EXPECT_EQ((t->status & TargetStatusStale) != 0, c.source);
		EXPECT_EQ(t->updateSourceKey, c.source ? TargetKey(1280, 0) : 0u);
		u->feedbackTexture = nullptr;
	}
}

// Uses a real device, unlike the other tests here, because a child takes references on its
// parent's texture, surface and read-back surface, and only real objects can show the counts.
TEST_F(TargetCacheTest, SmallFramesInsideABigTargetBecomeItsChildren)
{
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	D3d9ForgetLeaks();
	IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
	ASSERT_NE(d3d, nullptr);
	D3DPRESENT_PARAMETERS p = TestPresentParameters(16, 8);
	IDirect3DDevice9* dev = nullptr;
	ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev),
			  D3D_OK);
	// Release returns the count that remains, so a matched AddRef and Release reads it without
	// changing it.
	const auto refs = [](D3d9Object* o)
	{
		o->AddRef();
		return o->Release();
	};

	struct Case
	{
		s32 fbp;
		u32 psm;
		s32 x0, y0;
	};
	// The offset comes from the base in pages of 0x20 blocks, 10 pages to a row. 0x2a0 is page 21:
	// two rows down and one page across, so y = 2 * 32 and x = 64. A PSMCT16 page is 64 rows high,
	// so 0x140, page 10, is already y = 64.
	const Case cases[] = {
		{0x20, PSMCT32, 64, 0},
		{0x280, PSMCT32, 0, 64},
		{0x2a0, PSMCT32, 64, 64},
		{0x140, PSMCT16, 0, 64},
	};
	gameOptions = GameOption_PartialTargets;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.fbp << " psm " << c.psm);
		DestroyAllTargets(RenderTargetCache);
		FakeTarget* parent = Put(RenderTargetCache.targets, Frame(0, 640, 448, c.psm), now - 10);
		// Set before the texture is created, since from then on the field holds an object whose
		// reference has to be dropped.
		parent->realObjects = true;
		ASSERT_EQ(
			dev->CreateTexture(640, 448, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &parent->texture),
			D3D_OK);
		parent->texture->GetSurfaceLevel(0, &parent->surface);
		dev->CreateOffscreenPlainSurface(640, 448, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &parent->readbackSurface);
		const ULONG textureRefs = refs(parent->texture), readbackRefs = refs(parent->readbackSurface);

		CRenderTarget* child = FindOrCreateTarget(RenderTargetCache, Frame(c.fbp, 640, 32, c.psm), 0, 1024);
		ASSERT_NE(child, nullptr);
		ASSERT_NE(child, parent);
		// The child holds the parent's real pointers. Left as a plain fake it would clear them on
		// destruction, and the counts checked after DestroyChildren would stay too high.
		static_cast<FakeTarget*>(child)->realObjects = true;
		EXPECT_EQ(child->parent, parent);
		EXPECT_EQ(child->x0, c.x0);
		EXPECT_EQ(child->y0, c.y0);
		EXPECT_EQ(child->height, 448);
		EXPECT_EQ(child->status, 0);
		EXPECT_EQ(child->updateSourceKey, TargetKey(640, 0));
		EXPECT_EQ(child->texture, parent->texture);
		EXPECT_EQ(child->readbackSurface, parent->readbackSurface);
		// The surface is a level of the texture: its reference counts there too.
		EXPECT_EQ(refs(parent->texture), textureRefs + 2);
		EXPECT_EQ(refs(parent->readbackSurface), readbackRefs + 1);
		// The child draws into the parent's texture, so its positions are shifted by its offset.
		// 640 pixels span two clip units: x0 = 64 gives 127.5 / 640 - 1, about -0.801. Clip y
		// points up, so y0 is subtracted.
		EXPECT_FLOAT_EQ(child->posXY[2], (2.0f * c.x0 - 0.5f) / 640 - 1);
		EXPECT_FLOAT_EQ(child->posXY[3], (0.5f - 2.0f * c.y0) / 448 + 1);
		// The parent stays; the child goes with it.
		EXPECT_TRUE(Holds(RenderTargetCache.targets, TargetKey(640, 0), parent));
		RenderTargetCache.DestroyChildren(parent);
		EXPECT_EQ(RenderTargetCache.targets.size(), 1u);
		EXPECT_EQ(refs(parent->texture), textureRefs);
	}
	// Live textures hold references on the device, so the targets go first; otherwise its last
	// Release could not return 0.
	DestroyAllTargets(RenderTargetCache);
	EXPECT_EQ(dev->Release(), 0u);
	EXPECT_EQ(d3d->Release(), 0u);
	ExpectNoLeaks();
}

// Bases are blocks and the range is bytes: 0x200 is 0x20000. At 512 wide and 64 rows a target
// takes 0x20000 bytes, so base 0x500 covers 0x50000 to 0x70000 and passes the end, 0x60000. Such a
// target is written back at counter 0 and 16 but not at 1; one of the same width is written back
// whatever the range cuts off.
TEST_F(TargetCacheTest, RetiringWritesBackOrOnlyMarks)
{
	struct Case
	{
		const char* name;
		bool depth;
		s32 fbp, fbw, fbh;
		u32 counter;
		bool written;
	};
	// The range: [0x20000, 0x60000) of a 640-pixel buffer.
	const Case cases[] = {
		{"same width", false, 0x200, 640, 64, 1, true},
		{"another width starting before", false, 0x100, 512, 64, 1, true},
		{"another width wholly inside", false, 0x200, 512, 32, 0, false},
		{"another width reaching past, counter 0", false, 0x500, 512, 64, 0, true},
		{"another width reaching past, counter 1", false, 0x500, 512, 64, 1, false},
		{"another width reaching past, counter 16", false, 0x500, 512, 64, 16, true},
		{"depth of the same width", true, 0x200, 640, 64, 1, true},
		{"depth of another width", true, 0x200, 512, 32, 0, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TargetCache& cache = c.depth ? DepthTargetCache : RenderTargetCache;
		DestroyAllTargets(cache);
		events.clear();
		retireCounter = c.counter;
		FakeTarget* t = Put(cache.targets, Frame(c.fbp, c.fbw, c.fbh, c.depth ? PSMT32Z : PSMCT32), now, 0, c.depth);
		// Bound to context 1, so the test sees that retiring clears the pointer and raises only
		// the matching check flag. A pointer left behind would refer to a destroyed target.
		drawContexts[1].renderTarget = c.depth ? nullptr : t;
		drawContexts[1].depthTarget = c.depth ? t : nullptr;
		drawContexts[1].needFrameCheck = drawContexts[1].needDepthCheck = 0;
		const std::string name = t->Name();
		RetireTargetsInRange(cache, 0x20000, 0x60000, 640);
		const std::vector<std::string> written = {"resolve " + name, "destroy " + name};
		// When the picture is not written back, the draws of the context that has it bound are
		// flushed before the target is destroyed.
		const std::vector<std::string> marked = {"flush 2", "destroy " + name};
		EXPECT_EQ(events, c.written ? written : marked);
		EXPECT_TRUE(cache.targets.empty());
		EXPECT_EQ(drawContexts[1].renderTarget, nullptr);
		EXPECT_EQ(drawContexts[1].depthTarget, nullptr);
		EXPECT_EQ(drawContexts[1].needFrameCheck, c.depth ? 0 : 1);
		EXPECT_EQ(drawContexts[1].needDepthCheck, c.depth ? 1 : 0);
	}
}

TEST_F(TargetCacheTest, RetiredChildrenWaitForReuseByTheirSize)
{
	FakeTarget* parent = Put(RenderTargetCache.targets, Frame(0, 640, 448), now);
	FakeTarget* child = Put(RenderTargetCache.targets, Frame(0x20, 640, 32), now);
	child->parent = parent;
	FakeTarget* outside = Put(RenderTargetCache.targets, Frame(0x2000, 640, 32), now);
	// This range is in bytes and lies inside the parent, which covers 0 to 0x118000. The target
	// with base 0x2000 starts at byte 0x200000 and is not touched.
	RetireTargetsInRange(RenderTargetCache, 0x2000, 0x3000, 640);
	// The parent covers the range too: it is retired and its child goes with it (children are not reused then).
	EXPECT_TRUE(RenderTargetCache.targets.size() == 1 && Holds(RenderTargetCache.targets, TargetKey(640, 0x2000)));
	EXPECT_TRUE(RenderTargetCache.reuse.empty());

	parent = Put(RenderTargetCache.targets, Frame(0, 640, 448), now);
	child = Put(RenderTargetCache.targets, Frame(0x20, 640, 32), now);
	child->parent = parent;
	// Only the child is under this range.
	const GsMemRange r = GetRectMemAddress(PSMCT32, 0, 0, 640, 32, 0x20, 640);
	RenderTargetCache.targets.erase(TargetKey(640, 0)); // the parent leaves without its children
	RetireTargetsInRange(RenderTargetCache, r.start, r.end, 640);
	// The reuse map is keyed by width and height, not width and base, since a waiting target has
	// no fixed place in memory.
	ASSERT_TRUE(Holds(RenderTargetCache.reuse, TargetKey(640, 32), child));
	// The next frame of that size gets it back, moved to its base, to be filled.
	CRenderTarget* got = FindOrCreateTarget(RenderTargetCache, Frame(0x3000, 640, 32, PSMCT32, 0x1234), 0, 1024);
	// Block 0x3000 is byte 0x300000: the target's range has to move with its base, or later range
	// look-ups would find it at its old place.
	EXPECT_EQ(got, child);
	EXPECT_EQ(got->fbp, 0x3000);
	EXPECT_EQ(got->fbm, 0x1234u);
	EXPECT_EQ(got->status, TargetStatusStale);
	EXPECT_EQ(got->start, 0x300000);
	EXPECT_TRUE(RenderTargetCache.reuse.empty());
	(void)outside;
}

TEST_F(TargetCacheTest, ABigReuseMapLosesItsLeastRecentlyUsed)
{
	// Entry 4, 36 rows high, has stamp 98900 while the others lie between 99900 and 99908. It sits
	// in the middle of the map, so dropping the first or last entry would fail the test.
	for (s32 i = 0; i < 9; ++i)
		Put(RenderTargetCache.reuse, Frame(0, 640, 32 + i), now - 100 + (i == 4 ? -1000 : i), 0, false,
			TargetKey(640, 32 + i));
	// A 64 x 32 frame matches none of the waiting sizes, so the map shrinks from nine to eight by
	// eviction and not by reuse.
	ASSERT_NE(FindOrCreateTarget(RenderTargetCache, Frame(0x2000, 64, 32), 0, 1024), nullptr);
	EXPECT_EQ(RenderTargetCache.reuse.size(), 8u);
	EXPECT_FALSE(RenderTargetCache.reuse.contains(TargetKey(640, 36)));
}

// Nine targets, and a tenth made: the least recently used goes when it is unbound and more than 5 s unused.
TEST_F(TargetCacheTest, ManyTargetsAgeOutTheLeastRecentlyUsed)
{
	struct Case
	{
		const char* name;
		u32 now, oldest;
		bool bound;
		bool destroyed;
	};
	// Age is the unsigned difference, and it must exceed 5000. With the clock at 3000, a stamp of
	// 0xfffff000 is 3000 + 4096 = 7096 ms old and goes; 0xffffffff - 1000 is 4001 ms old and
	// stays.
	const Case cases[] = {
		{"5001 ms", 100000, 100000 - 5001, false, true},
		{"5000 ms", 100000, 100000 - 5000, false, false},
		{"bound", 100000, 100000 - 9000, true, false},
		{"across the wrap", 3000, 0xfffff000u, false, true},
		{"just before the wrap", 3000, 0xffffffffu - 1000, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		DestroyAllTargets(RenderTargetCache);
		now = c.now;
		FakeTarget* oldest = nullptr;
		for (s32 i = 0; i < 9; ++i)
		{
			// Each 64 x 32 target is exactly one page, 32 blocks, so the nine lie side by side and
			// none is retired for overlapping another. Number 5 has base 160.
			FakeTarget* t = Put(RenderTargetCache.targets, Frame(32 * i, 64, 32), i == 5 ? c.oldest : c.now - 10);
			if (i == 5)
				oldest = t;
		}
		// A render target bound in the depth slot: the binding protects it whichever slot holds
		// it.
		drawContexts[0].depthTarget = c.bound ? oldest : nullptr;
		ASSERT_NE(FindOrCreateTarget(RenderTargetCache, Frame(0x1000, 64, 32), 0, 1024), nullptr);
		// Ten when nothing ages out, counting the new one; nine when the oldest made room.
		EXPECT_EQ(RenderTargetCache.targets.size(), c.destroyed ? 9u : 10u);
		EXPECT_EQ(Holds(RenderTargetCache.targets, TargetKey(64, 160), oldest), !c.destroyed);
		drawContexts[0].depthTarget = nullptr;
	}
}

TEST_F(TargetCacheTest, TheLeastRecentlyUsedIsTheFirstOfTheOldest)
{
	TargetCache::Map map;
	// An empty map gives its end iterator, so callers have to check before they dereference the
	// result.
	EXPECT_EQ(LeastRecentlyUsed(map), map.end());
	now = 10;
	Put(map, Frame(0, 64, 32), 5);
	FakeTarget* a = Put(map, Frame(32, 64, 32), 0xfffffff0u); // 26 ms before now, across the wrap
	Put(map, Frame(64, 64, 32), 0xfffffff0u);
	// Comparing the raw stamps would pick 5 as the oldest, though it is only 5 ms old. Two targets
	// tie at 26 ms, and the one with the lower key, base 32, wins.
	EXPECT_EQ(LeastRecentlyUsed(map)->second.get(), a);
}

// A refused creation frees one thing before each try: the reuse map's first target, the retired memory textures by
// ageing, the oldest of more than 32 memory textures, then the least recently used depth and render targets in turn.
TEST_F(TargetCacheTest, ARefusedCreationFreesMemoryInOrder)
{
	struct Case
	{
		int refusals;
		size_t reuse, retiredTextures, textures, depth, render;
		bool made;
	};
	// Each row allows one more refusal, so neighbouring rows differ by what one more step frees.
	// The sixth step is the depth cache's turn and finds it empty, so the counts repeat. The
	// seventh frees the last render target, and an eighth refusal ends the attempts without a
	// target.
	const Case cases[] = {
		{1, 0, 1, 33, 1, 2, true}, {2, 0, 0, 33, 1, 2, true}, {3, 0, 0, 32, 1, 2, true}, {4, 0, 0, 32, 0, 2, true},
		{5, 0, 0, 32, 0, 1, true}, {6, 0, 0, 32, 0, 1, true}, {7, 0, 0, 32, 0, 0, true}, {8, 0, 0, 32, 0, 0, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.refusals);
		DestroyAllTargets(RenderTargetCache);
		DestroyAllTargets(DepthTargetCache);
		DestroyMemoryTextures();
		// A retired child of another size than the one asked for.
		Put(RenderTargetCache.reuse, Frame(0, 640, 64), now, 0, false, TargetKey(640, 64));
		// The retired texture is ten frames old and can age out, while the 33 live ones were used
		// in the current frame. They are one over 32, so only one of them may go.
		textureFrame = 10;
		retiredMemoryTextures.emplace_back().lastUsedFrame = 0;
		for (int i = 0; i < 33; ++i)
			memoryTextures.emplace_back().lastUsedFrame = 10;
		Put(DepthTargetCache.targets, Frame(0x1000, 640, 32, PSMT32Z), now, 1, true);
		Put(RenderTargetCache.targets, Frame(0x2000, 640, 32), now - 20);
		Put(RenderTargetCache.targets, Frame(0x2100, 640, 32), now - 10);
		// Set after the Put calls, which would otherwise use up the refusals.
		createRefusals = c.refusals;
		CRenderTarget* got = FindOrCreateTarget(RenderTargetCache, Frame(0x3000, 640, 32), 0, 1024);
		EXPECT_EQ(got != nullptr, c.made);
		EXPECT_EQ(RenderTargetCache.reuse.size(), c.reuse);
		EXPECT_EQ(retiredMemoryTextures.size(), c.retiredTextures);
		EXPECT_EQ(memoryTextures.size(), c.textures);
		EXPECT_EQ(DepthTargetCache.targets.size(), c.depth);
		EXPECT_EQ(RenderTargetCache.targets.size(), c.render + (c.made ? 1 : 0));
		if (c.render == 1)
		{
			EXPECT_TRUE(Holds(RenderTargetCache.targets, TargetKey(640, 0x2100)));
		}
	}
	// A depth target never evicts render targets.
	DestroyAllTargets(RenderTargetCache);
	DestroyAllTargets(DepthTargetCache);
	DestroyMemoryTextures();
	Put(RenderTargetCache.targets, Frame(0x2000, 640, 32), now - 20);
	// Five refusals are on offer but one call is expected: with nothing else to free the depth
	// creation gives up at once, leaving the render target alone.
	createRefusals = 5;
	createCalls = 0;
	EXPECT_EQ(FindOrCreateTarget(DepthTargetCache, Frame(0x3000, 640, 32, PSMT32Z), 3, 1024), nullptr);
	EXPECT_EQ(RenderTargetCache.targets.size(), 1u);
	EXPECT_EQ(createCalls, 1);
}

TEST_F(TargetCacheTest, ATemporaryDepthTargetIsReinstatedUnderItsPlainKey)
{
	for (u32 options : {0u, GameOption_ResolveHack3})
	{
		SCOPED_TRACE(options);
		DestroyAllTargets(DepthTargetCache);
		events.clear();
		gameOptions = options;
		// An older depth target of another width under the same memory.
		FakeTarget* other = Put(DepthTargetCache.targets, Frame(0x1000, 512, 64, PSMT32Z), now - 10, 0, true);
		const std::string otherName = other->Name();
		CRenderTarget* temporary = FindOrCreateTarget(DepthTargetCache, Frame(0x1000, 640, 448, PSMT32Z), 7, 1024);
		ASSERT_NE(temporary, nullptr);
		// Made under ZMSK nothing is retired.
		EXPECT_TRUE(Holds(DepthTargetCache.targets, 0x82801000u, temporary));
		EXPECT_TRUE(Holds(DepthTargetCache.targets, TargetKey(512, 0x1000), other));
		// Looked up again with ZMSK still set, it stays temporary.
		EXPECT_EQ(FindOrCreateTarget(DepthTargetCache, Frame(0x1000, 640, 448, PSMT32Z), 7, 1024), temporary);
		EXPECT_TRUE(Holds(DepthTargetCache.targets, 0x82801000u, temporary));
		// Moves the clock so that the stamp checked below can only come from the reinstating
		// look-up.
		now += 50;
		// Flags 3 instead of 7 turn the temporary target into a plain one: its key loses bit 31
		// and the older target beneath it is written back. That target has another width and lies
		// wholly inside, a case RetireTargetsInRange alone only marks.
		EXPECT_EQ(FindOrCreateTarget(DepthTargetCache, Frame(0x1000, 640, 448, PSMT32Z), 3, 1024), temporary);
		EXPECT_TRUE(Holds(DepthTargetCache.targets, 0x02801000u, temporary));
		EXPECT_FALSE(Holds(DepthTargetCache.targets, 0x82801000u));
		EXPECT_EQ(temporary->lastUsed, now);
		EXPECT_EQ(temporary->status, options ? TargetStatusResolved : TargetStatusStale);
		// What it covers was written back and retired.
		EXPECT_EQ(events, (std::vector<std::string>{"resolve " + otherName, "destroy " + otherName}));
		EXPECT_EQ(DepthTargetCache.targets.size(), 1u);
	}
	// An unknown key gives null and does not create anything.
	EXPECT_EQ(ReinstateTarget(DepthTargetCache, 0x1234), nullptr);
}

TEST_F(TargetCacheTest, PartialDepthKeepsTheOlderPictureBesideTheNewOne)
{
	gameOptions = GameOption_PartialDepth;
	FakeTarget* older = Put(DepthTargetCache.targets, Frame(0x1000, 640, 448, PSMT32Z), now - 10, 1, true);
	// A lower buffer at the same base: the old target, which covers it, waits under key + 1 as its source.
	CRenderTarget* made = FindOrCreateTarget(DepthTargetCache, Frame(0x1000, 640, 224, PSMT32Z), 3, 1024);
	ASSERT_NE(made, nullptr);
	EXPECT_NE(made, older);
	EXPECT_TRUE(Holds(DepthTargetCache.targets, 0x02801000u, made));
	EXPECT_TRUE(Holds(DepthTargetCache.targets, 0x02801001u, older));
	EXPECT_EQ(made->updateSourceKey, 0x02801001u);
	// Asked for at the older height again, the parked target takes its key back and the newer one goes.
	events.clear();
	// The parked target matches the height again, so it is used in place of the newer one. The
	// single event is the newer target's destruction, with no write-back before it.
	EXPECT_EQ(FindOrCreateTarget(DepthTargetCache, Frame(0x1000, 640, 448, PSMT32Z), 3, 1024), older);
	EXPECT_TRUE(Holds(DepthTargetCache.targets, 0x02801000u, older));
	EXPECT_EQ(DepthTargetCache.targets.size(), 1u);
	EXPECT_EQ(events.size(), 1u);
}

TEST_F(TargetCacheTest, ACoveringTargetOfTheSameWidthIsTheSourceUnlessAnotherOneOverlaps)
{
	// A frame inside a taller buffer of the same width: that buffer is its source and stays.
	FakeTarget* big = Put(RenderTargetCache.targets, Frame(0, 640, 448), now);
	// The new frame covers bytes 0x28000 to 0x50000, inside the big buffer's 0 to 0x118000.
	// Partial targets are off, so it gets a target of its own and not a child.
	CRenderTarget* made = FindOrCreateTarget(RenderTargetCache, Frame(0x280, 640, 64), 0, 1024);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->updateSourceKey, TargetKey(640, 0));
	EXPECT_TRUE(Holds(RenderTargetCache.targets, TargetKey(640, 0), big));
	// With a second candidate over the range neither is the source: both are retired.
	DestroyAllTargets(RenderTargetCache);
	Put(RenderTargetCache.targets, Frame(0, 640, 448), now);
	Put(RenderTargetCache.targets, Frame(0x500, 640, 64), now);
	// This frame covers 0x28000 to 0x78000 and so overlaps both stored targets. A source key of 0
	// means there is none.
	made = FindOrCreateTarget(RenderTargetCache, Frame(0x280, 640, 128), 0, 1024);
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->updateSourceKey, 0u);
	EXPECT_EQ(RenderTargetCache.targets.size(), 1u);
}

TEST_F(TargetCacheTest, TransferredRangesMarkTheTargetsUnderThem)
{
	struct Case
	{
		const char* name;
		bool depth;
		s32 b, e;
		bool shown, sampled;
		u32 options;
		std::vector<std::string> events;
		u16 status;
	};
	// The target covers 0 to 0x118000. A large write into the shown frame first saves the picture
	// outside it: for 0x50000 to 0x60000 the part before, for 0 to 0x10000 the part after. The
	// 0x800-byte writes only change the status.
	const Case cases[] = {
		{"into the middle of the shown frame",
		 false,
		 0x50000,
		 0x60000,
		 true,
		 false,
		 0,
		 {"resolve 0x0/640 0x0-0x50000"},
		 3},
		{"into its start", false, 0, 0x10000, true, false, 0, {"resolve 0x0/640 0x10000-0x118000"}, 3},
		{"a small one", false, 0x50000, 0x50800, true, false, 0, {}, 3},
		{"under the sampled texture", false, 0x50000, 0x50800, false, true, 0, {}, 3},
		{"neither shown nor sampled", false, 0x50000, 0x50800, false, false, 0, {}, 0},
		{"a big one anywhere", false, 0, 0x50001, false, false, 0, {}, 3},
		{"at the start with Resolve Hack #1", false, 0, 0x800, false, false, 0x400, {}, 3},
		{"with Resolve Hack #2", false, 0x50000, 0x50800, false, false, 0x800, {}, 3},
		{"a depth target neither shown nor sampled", true, 0x50000, 0x50800, false, false, 0, {}, 3},
		{"a shown depth target without depth updates", true, 0x50000, 0x50800, true, false, 0x200, {}, 1},
	};
	// Static, because the hook is a plain function pointer and takes only a lambda without
	// captures; a local vector could not be reached from it.
	static std::vector<std::pair<s32, s32>> marked;
	MarkMemoryTexturesDirty = [](s32 s, s32 e) { marked.push_back({s, e}); };
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TargetCache& cache = c.depth ? DepthTargetCache : RenderTargetCache;
		DestroyAllTargets(cache);
		events.clear();
		marked.clear();
		gameOptions = c.options;
		FakeTarget* t = Put(cache.targets, Frame(0, 640, 448, c.depth ? PSMT32Z : PSMCT32), now, 0, c.depth);
		// The target has base 0, so giving context 0 that frame base is what makes it the shown
		// one.
		drawContexts[0].frame[0] = c.shown ? 0 : 0x3000;
		transferredRanges.Add(c.b, c.e);
		const BriselTex0 texture{0, 640, 0, 64, 64, PSMCT32, 0, 0, 0, 0, 0, 0, 0};
		ProcessTransferredRanges(c.sampled ? &texture : nullptr);
		EXPECT_EQ(events, c.events);
		EXPECT_EQ(t->status, c.status);
		// The range reaches the memory textures in every case, also where the target's own status
		// is left unchanged.
		EXPECT_EQ(marked, (std::vector<std::pair<s32, s32>>{{c.b, c.e}}));
		EXPECT_TRUE(transferredRanges.Empty());
	}
}

TEST_F(TargetCacheTest, TransferredRangesLeaveTemporaryAndChildTargetsAndPageTails)
{
	FakeTarget* temporary =
		Put(DepthTargetCache.targets, Frame(0, 640, 448, PSMT32Z), now, TargetStatusTemporary, true, 0x82800000u);
	FakeTarget* child = Put(RenderTargetCache.targets, Frame(0, 640, 64), now, 0);
	// A non-zero offset is enough to mark this target as a child here; no parent is set.
	child->x0 = 64;
	// 450 rows: two past whole pages; a write past those pages leaves it alone.
	FakeTarget* tail = Put(RenderTargetCache.targets, Frame(0x1000, 640, 450), now, 0);
	drawContexts[0].frame[0] = 0x1000;
	// The 448 whole-page rows end at byte 0x218000, and the last two rows lie in the next row of
	// pages. The second range starts right there, so it hits the tail alone, though this target is
	// the shown frame.
	const s32 pagesEnd = GetRectMemAddress(PSMCT32, 0, 0, 640, 448, 0x1000, 640).end;
	transferredRanges.Add(0, 0x800);
	transferredRanges.Add(pagesEnd, pagesEnd + 0x100);
	ProcessTransferredRanges(nullptr);
	EXPECT_EQ(temporary->status, TargetStatusTemporary);
	EXPECT_EQ(child->status, 0);
	EXPECT_EQ(tail->status, 0);
	EXPECT_TRUE(events.empty());
}

TEST_F(TargetCacheTest, TheTransfersAndTheTargetsReachTheCaches)
{
	FakeTarget* render = Put(RenderTargetCache.targets, Frame(0, 640, 448), now, 0);
	// Block 0x1180 is byte 0x118000, exactly where the render target ends, so the two do not
	// overlap.
	FakeTarget* depth = Put(DepthTargetCache.targets, Frame(0x1180, 640, 448, PSMT32Z), now, 0, true);
	std::vector<BriselTarget*> found;
	targetCache.getTargetsInRange(false, 0, 0x400000, found);
	// The second call appends to the list without clearing it, which is why the render target is
	// expected at index 0 and the depth target at 1.
	targetCache.getTargetsInRange(true, 0, 0x400000, found);
	ASSERT_EQ(found.size(), 2u);
	// The transfers hold the same object under another type name, so the cast must give back the
	// identical address.
	EXPECT_EQ(reinterpret_cast<CRenderTarget*>(found[0]), render);
	EXPECT_EQ(reinterpret_cast<CRenderTarget*>(found[1]), depth);
	targetCache.addStatus(found[0], 8);
	EXPECT_EQ(targetCache.status(found[0]), 8u);
	targetCache.resolve(found[1]);
	EXPECT_EQ(events, (std::vector<std::string>{"resolve " + depth->Name()}));
	EXPECT_EQ(targetCacheHooks.find(true, TargetKey(640, 0x1180)), depth);
	EXPECT_EQ(targetCacheHooks.find(false, TargetKey(640, 0x1180)), nullptr);
	FakeTarget* child = Put(RenderTargetCache.targets, Frame(0x20, 640, 32), now, 0);
	child->parent = render;
	// Removes the child and leaves the parent stored, so one target remains.
	targetCacheHooks.destroyRenderChildren(render);
	EXPECT_EQ(RenderTargetCache.targets.size(), 1u);
}
} // namespace
