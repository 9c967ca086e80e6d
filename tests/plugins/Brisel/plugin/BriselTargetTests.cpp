// The render and depth targets on the device of the recording backend: their objects, write-backs through the
// read-back surface, the fills from GS memory or another target, the conversions and the feedback copy, checked
// call by call against the device's log.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BriselDevice.h"
#include "BriselFakeTargets.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselRecordingDevice.h"
#include "BriselRegisters.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "BriselTargets.h"
#include "BriselTransfers.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "TargetResolve.h"

namespace
{
using namespace Brisel;

// Context indices in the order the stub Flush received them. Tests compare the whole vector, so a
// second flush or a flush of the wrong context fails as surely as a missing one.
std::vector<s32> flushed;
// What the hooked cache lookup searches. The pointers are borrowed from the fixture's target list,
// so a test that frees its targets between cases clears these maps first.
std::map<u32, CRenderTarget*> renderMap, depthMap;
// The parents handed to the second cache hook, one entry per call. The conversion test expects
// exactly one, the converted target itself.
std::vector<CRenderTarget*> childrenDestroyed;

// Opens the recording device for each test, puts the plugin's global state at known values and
// replaces the flush and cache hooks with ones that only record. Tests build targets with Make,
// set a mark in the call log, run one operation and then compare the calls made since the mark,
// the constants of the last draw and GS memory.
class BriselTargetTest : public testing::Test
{
protected:
	void SetUp() override
	{
		renderTargetFormat = D3DFMT_A8R8G8B8;
		OpenRecordingDevice();
		// A fatal assertion inside the helper only returns from the helper, so without this check
		// the set-up would go on with no device.
		if (HasFatalFailure())
			return;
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
		// Flush is a plain function pointer and its replacement can capture nothing, which is why
		// the recorded state lives at namespace scope and not in the fixture.
		Flush = [](s32 c) { flushed.push_back(c); };
		targetCacheHooks = {[](bool depth, u32 key) -> CRenderTarget*
							{
								auto& map = depth ? depthMap : renderMap;
								const auto it = map.find(key);
								return it == map.end() ? nullptr : it->second;
							},
							[](CRenderTarget* parent) { childrenDestroyed.push_back(parent); }};
		// Zeroed memory lets a test tell a write-back from a mere marking: a pixel that still
		// reads 0 was not written.
		std::memset(GsLocalMemory, 0, GsMemorySize);
		// Taken last, so that the calls made while opening the device stay out of what Calls()
		// returns.
		mark = Log().Mark();
	}
	void TearDown() override
	{
		// The targets hold objects of the device, so they are destroyed while it is still open,
		// and before the real Flush and cache hooks come back.
		targets.clear();
		Flush = savedFlush;
		targetCacheHooks = savedHooks;
		// Tests point the contexts at targets that have just been freed; left in place, those
		// pointers would dangle into the next test.
		for (DrawContext& c : drawContexts)
			c.renderTarget = c.depthTarget = nullptr;
		CloseRecordingDevice();
		aaShiftX = aaShiftY = 0;
		renderTargetFormat = D3DFMT_A16B16G16R16F;
		depthWritten = 0;
		gameOptions = 0;
		// The write-backs counted here would make a later test's whole resolves only mark.
		resolveCount = 0;
		std::memset(GsLocalMemory, 0, GsMemorySize);
	}

	static D3d9CallLog& Log() { return D3d9CallLogOf(device); }
	// The calls since the mark; without the releases of objects the device lets go of when a binding changes.
	std::vector<std::string> Calls(bool releases = false) const
	{
		std::vector<std::string> calls = Log().Since(mark);
		if (!releases)
			std::erase_if(calls, [](const std::string& c) { return c.rfind("Release(", 0) == 0; });
		return calls;
	}

	// Creates a target and keeps it in the fixture's list, so the returned pointer is borrowed and
	// ends with targets.clear(). When Create fails the object is dropped and nullptr comes back; a
	// buffer without a size still gives an object, because its Create succeeds.
	template <typename T = CRenderTarget>
	T* Make(s32 fbp, s32 fbw, s32 fbh, s32 psm, u32 fbm = 0)
	{
		auto t = std::make_unique<T>();
		if (!t->Create({fbp, fbw, fbh, psm, fbm}))
			return nullptr;
		targets.push_back(std::move(t));
		return static_cast<T*>(targets.back().get());
	}

	// Fills a target's surface with distinct 32-bit pixels (A8R8G8B8 surfaces).
	static void FillSurface(CRenderTarget& t, u32 seed)
	{
		// The same seed gives the same pixels on every run, so a failure can be repeated.
		std::mt19937 random(seed);
		for (size_t i = 0; i + 4 <= t.surface->bytes.size(); i += 4)
		{
			const u32 v = random();
			std::memcpy(t.surface->bytes.data() + i, &v, 4);
		}
	}
	// Takes sample coordinates of the surface, not GS pixels: with shifts (2, 1), GS pixel (333,
	// 161) begins at sample (1332, 322). Rows are taken as width * 4 bytes with no padding, so it
	// suits four-byte formats only.
	static u32 SurfacePixel(const CRenderTarget& t, s32 x, s32 y)
	{
		u32 v;
		std::memcpy(&v, t.surface->bytes.data() + (static_cast<size_t>(y) * t.surface->width + x) * 4, 4);
		return v;
	}
	static u32 MemoryPixel(u32 psm, s32 x, s32 y, u32 bp, u32 bw)
	{
		return ReadPixelTable[psm](GsLocalMemory, x, y, bp, bw);
	}
	static bool Contains(const std::vector<std::string>& calls, const std::string& call)
	{
		return std::find(calls.begin(), calls.end(), call) != calls.end();
	}

	// The constants of the last draw.
	static const D3d9RecordedDraw& LastDraw()
	{
		const std::vector<D3d9RecordedDraw>* draws = D3d9RecordedDraws(device);
		EXPECT_TRUE(draws && !draws->empty());
		return draws->back();
	}
	// Compares bit patterns, so 0 and -0 differ and no rounding is forgiven. The expected values
	// must therefore be float expressions that round just as the plugin's do: 0.25f / 960 + 128 /
	// 480.0f is not free to be regrouped.
	static void ExpectConstant(const float (&actual)[4], std::array<float, 4> expected, const char* what)
	{
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(std::bit_cast<u32>(actual[i]), std::bit_cast<u32>(expected[i]))
				<< what << "[" << i << "] " << actual[i] << " != " << expected[i];
	}
	// The calls from the first one equal to `from` on.
	std::vector<std::string> CallsFrom(const std::string& from) const
	{
		const std::vector<std::string> calls = Calls();
		// When the call is missing the failure is recorded without ending the test, and the
		// returned vector is empty.
		const auto it = std::find(calls.begin(), calls.end(), from);
		EXPECT_NE(it, calls.end()) << from << " in " << testing::PrintToString(calls);
		return std::vector<std::string>(it, calls.end());
	}
	static std::string Name(const D3d9Object* o) { return o ? o->LogName() : "NULL"; }

	void (*savedFlush)(s32) = Flush;
	// Read when the fixture object is built, which is before SetUp installs its own hooks, so
	// TearDown can put the real ones back.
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
	// The surface is the buffer's size shifted by the two antialiasing shifts: (2, 2) makes 640 <<
	// 2 = 2560 by 448 << 2 = 1792. Both formats appear, since the read-back copy must have the
	// texture's format as well as its size.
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
		// 640 * 448 pixels of 4 bytes are 0x118000 bytes. The range counts GS memory, so it is the
		// same at every antialiasing level.
		EXPECT_EQ(t->end, 0x118000);
		// The divisors stay 640 and 448 even where the surface is 2560 by 1792: the position
		// transform works in GS pixels and does not change with the level.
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
	// A negative width counts as no width. Create still returns true in all three cases, so
	// callers have to look at the texture pointer, not the result, to know whether there is
	// anything to draw into.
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
	// The call log shows more than the null pointers do: it would also catch an object that was
	// made and then released again.
	for (const std::string& call : Calls())
		EXPECT_EQ(call.find("Create"), std::string::npos) << call;
}

TEST_F(BriselTargetTest, AFailedObjectFailsCreateAndLeavesNothing)
{
	for (D3d9Creation what : {D3d9Creation::RenderTargetTexture, D3d9Creation::OffscreenSurface})
	{
		D3d9Adapter adapter = D3d9MakeAdapter("full");
		// One kind of creation fails per turn, since each turn starts from a fresh adapter.
		// Whichever object fails, the other must not stay behind in the target.
		adapter.failures.push_back({what});
		D3d9UseAdapter(adapter);
		// Held here and not through Make, because Make throws away a target whose Create failed
		// and its fields could no longer be examined.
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
	// The last value is the smallest width refused. A depth surface of 640 << 1 = 1280 fails, and
	// the retry at 640 goes through.
	adapter.failures.push_back({D3d9Creation::DepthStencilSurface, D3DFMT_UNKNOWN, D3DERR_OUTOFVIDEOMEMORY, 1280});
	D3d9UseAdapter(adapter);
	CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, PSMT24Z, 0x12345678);
	ASSERT_NE(d, nullptr);
	ASSERT_NE(d->depthStencilSurface, nullptr);
	EXPECT_EQ(d->depthStencilSurface->width, 640u);
	EXPECT_EQ(d->depthStencilSurface->height, 448u);
	EXPECT_EQ(d->depthStencilSurface->format, D3DFMT_D24S8);
	// Only the depth surface falls back to the buffer's own size; the colour texture keeps its
	// antialiased 1280.
	EXPECT_EQ(d->texture->width, 1280u);
	// The mask passed in, 0x12345678, is ignored. The format decides it: a 24-bit depth buffer
	// protects the top byte of each word, a 32-bit one protects nothing.
	EXPECT_EQ(d->fbm, 0xff000000u);
	EXPECT_EQ(d->status, TargetStatusStale);
	// The base counts units of 256 bytes: 0x1180 * 0x100 = 0x118000, and the buffer's 0x118000
	// bytes end it at 0x230000.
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
	// The local adapter still carries the failure entry. With its width lowered to 640 it refuses
	// the first attempt at 1280 and the retry as well.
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
	// Both of the target's surfaces are put on the device and both contexts believe their targets
	// are bound, so that Destroy has all of it to undo.
	device->SetRenderTarget(1, d->surface);
	device->SetDepthStencilSurface(d->depthStencilSurface);
	drawContexts[0].targetsBound = drawContexts[1].targetsBound = 1;
	mark = Log().Mark();
	const std::string depthName = d->depthStencilSurface->LogName();
	d->Destroy();
	// Releases are kept in this list, because their order matters: both surfaces come off the
	// device first, and the depth surface is released last.
	const std::vector<std::string> calls = Calls(true);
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
	for (const std::string& call : Calls(true))
		EXPECT_EQ(call.rfind("Release(", 0), 0u) << call;
	EXPECT_EQ(t->texture, nullptr);
	// Made again: the old objects go first.
	ASSERT_TRUE(t->Create({0, 320, 224, PSMCT32, 0}));
	// Create on a target that already has objects, with no Destroy between; the texture must then
	// be the new 640 wide one.
	ASSERT_TRUE(t->Create({0, 640, 448, PSMCT32, 0}));
	EXPECT_EQ(t->texture->width, 640u);
}

TEST_F(BriselTargetTest, AWholeWriteBackReadsTheSurfaceBackIntoGsMemory)
{
	CRenderTarget* t = Make(0, 640, 448, PSMCT32);
	ASSERT_NE(t, nullptr);
	FillSurface(*t, 1);
	// Create leaves a target stale, and a stale target is not written back. Status 0 is what makes
	// Resolve do its work, so the write-back tests set it by hand.
	t->status = 0;
	// Resolve looks for the contexts that use the target and flushes them first. Only context 1
	// names it here, so exactly one flush, of 1, is expected.
	drawContexts[1].renderTarget = t;
	mark = Log().Mark();
	t->Resolve();
	EXPECT_EQ(t->status, TargetStatusResolved);
	EXPECT_EQ(flushed, std::vector<s32>{1});
	// Each whole write-back adds 2 to the count. The next test shows what the count is for: above
	// 10, whole write-backs only mark.
	EXPECT_EQ(resolveCount, 2);
	const std::vector<std::string> calls = Calls();
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls[0], "GetRenderTargetData(" + t->surface->LogName() + ", " + t->readbackSurface->LogName() + ")");
	EXPECT_FALSE(t->readbackSurface->locked);
	for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {17, 200}, {639, 447}, {320, 446}})
		EXPECT_EQ(MemoryPixel(PSMCT32, x, y, 0, 640), SurfacePixel(*t, x, y)) << x << "," << y;

	// Resolved or stale: nothing is read back, nothing drawn first.
	for (u16 status : {TargetStatusResolved, TargetStatusStale})
	{
		t->status = status;
		flushed.clear();
		mark = Log().Mark();
		t->Resolve();
		t->Resolve(0, 0x118000);
		EXPECT_TRUE(Calls().empty());
		EXPECT_TRUE(flushed.empty());
		EXPECT_EQ(t->status, status);
	}
}

TEST_F(BriselTargetTest, WriteBacksThatOnlyMarkTheTargetResolved)
{
	struct Case
	{
		const char* name;
		u32 options;
		s32 x0, resolveCount;
		bool whole, partial;
	};
	// The two flags are what the whole and the partial write-back do, true meaning that the target
	// is only marked. The option and a target inside a parent stop both kinds; a high count stops
	// the whole one alone. 11 is over the limit and 10 is not.
	for (const Case& c :
		 {Case{"No target resolves", GameOption_NoTargetResolve, 0, 0, true, true},
		  Case{"inside a parent", 0, 64, 0, true, true}, Case{"many write-backs lately", 0, 0, 11, true, false},
		  Case{"ten write-backs are not too many", 0, 0, 10, false, false}})
	{
		SCOPED_TRACE(c.name);
		for (bool whole : {true, false})
		{
			CRenderTarget* t = Make(0, 640, 448, PSMCT32);
			ASSERT_NE(t, nullptr);
			FillSurface(*t, 2);
			t->status = 0;
			t->x0 = c.x0;
			gameOptions = c.options;
			resolveCount = c.resolveCount;
			// The target sits in the depth slot here, so the search for contexts to flush has to
			// look at both slots. The flush is expected even where nothing is written.
			drawContexts[0].depthTarget = t;
			flushed.clear();
			std::memset(GsLocalMemory, 0, GsMemorySize);
			// The partial range covers the whole target, so it is never turned down for being too
			// short, and a pixel left at 0 can only come from the case's own condition.
			whole ? t->Resolve() : t->Resolve(0, 0x118000);
			EXPECT_EQ(t->status, TargetStatusResolved);
			EXPECT_EQ(flushed, std::vector<s32>{0}) << "the context using it is drawn first";
			const bool onlyMarks = whole ? c.whole : c.partial;
			EXPECT_EQ(MemoryPixel(PSMCT32, 5, 5, 0, 640), onlyMarks ? 0u : SurfacePixel(*t, 5, 5)) << whole;
			drawContexts[0].depthTarget = nullptr;
			targets.clear();
		}
	}
}

TEST_F(BriselTargetTest, APartialWriteBackWritesWholeRowsOfPagesFromItsStart)
{
	struct Case
	{
		s32 shiftX, shiftY;
	};
	for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}})
	{
		SCOPED_TRACE(c.shiftX * 10 + c.shiftY);
		aaShiftX = c.shiftX;
		aaShiftY = c.shiftY;
		CRenderTarget* t = Make(0, 640, 448, PSMCT32);
		ASSERT_NE(t, nullptr);
		// Every sample of a GS pixel's cell alike, so that the averaging bands give that value too.
		const s32 sx = 1 << c.shiftX, sy = 1 << c.shiftY;
		for (UINT y = 0; y < t->surface->height; ++y)
			for (UINT x = 0; x < t->surface->width; ++x)
			{
				// The value depends only on the GS pixel: for shifts (1, 1) all four samples of
				// pixel (1, 160) hold 0x00010001 ^ 0xa000a000 = 0xa001a001. Neighbouring pixels
				// differ, so a row or column written at the wrong place shows.
				const u32 v = (x / sx) * 0x10001u ^ (y / sy) * 0x1000100u;
				std::memcpy(t->surface->bytes.data() + 4 * (y * t->surface->width + x), &v, 4);
			}
		t->status = 0;
		std::memset(GsLocalMemory, 0, GsMemorySize);
		// From 0x5a000 the range starts inside page row 4: rows 160 on, from 0x64000, are written.
		t->Resolve(0x5a000, 0x118000);
		EXPECT_EQ(t->status, TargetStatusResolved);
		for (s32 x : {0, 1, 333, 639})
		{
			// A page row is 32 rows of 640 * 4 bytes, 0x14000 in all. 0x5a000 lies four and a half
			// page rows in, so writing begins at the fifth, row 160; row 159, the last of the page
			// row cut in two, has to stay untouched.
			EXPECT_EQ(MemoryPixel(PSMCT32, x, 159, 0, 640), 0u) << x;
			for (s32 y : {160, 161, 300, 447})
				EXPECT_EQ(MemoryPixel(PSMCT32, x, y, 0, 640), SurfacePixel(*t, x * sx, y * sy)) << x << "," << y;
		}
		targets.clear();
	}

	// An end that leaves 32 rows or fewer, or a start that leaves 64 or fewer, only marks.
	for (const auto& [from, to] : {std::pair{0, 0x14000 * 2 - 1}, {0xff000, 0x118000}})
	{
		// The first range ends at 0x27fff, one byte short of two page rows, so one whole page row
		// is left. The second has 0x118000 - 0xff000 = 0x19000 bytes, one and a quarter page rows.
		// Both are too short to be worth a read-back.
		CRenderTarget* t = Make(0, 640, 448, PSMCT32);
		FillSurface(*t, 4);
		t->status = 0;
		std::memset(GsLocalMemory, 0, GsMemorySize);
		mark = Log().Mark();
		t->Resolve(from, to);
		EXPECT_EQ(t->status, TargetStatusResolved);
		EXPECT_TRUE(Calls().empty()) << from;
		targets.clear();
	}
}

TEST_F(BriselTargetTest, ADepthTargetIsWrittenBackOnlyWhileDepthIsWrittenAndTested)
{
	mrtDepth = 1;
	struct Case
	{
		const char* name;
		s32 testFrames, written;
		u32 options;
		bool writes;
	};
	// The first case meets every condition and each other case breaks one of them, so a lost check
	// shows in its own case.
	for (const Case& c :
		 {Case{"tested and written", 1, 1, 0, true}, Case{"not tested lately", 0, 1, 0, false},
		  Case{"not written", 1, 0, 0, false}, Case{"No depth resolve", 1, 1, GameOption_NoDepthResolve, false}})
	{
		SCOPED_TRACE(c.name);
		CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, PSMT32Z);
		ASSERT_NE(d, nullptr);
		FillSurface(*d, 5);
		d->status = 0;
		depthTestFrames = c.testFrames;
		depthWritten = c.written;
		depthHoldFrames = 0;
		gameOptions = c.options;
		drawContexts[1].depthTarget = d;
		flushed.clear();
		std::memset(GsLocalMemory, 0, GsMemorySize);
		// The decision uses depthWritten as it stood before the call. In the case "not written"
		// the call itself raises it to 1, and still nothing reaches memory this time.
		d->Resolve();
		EXPECT_EQ(MemoryPixel(PSMT32Z, 7, 9, 0x1180, 640), c.writes ? SurfacePixel(*d, 7, 9) : 0u);
		// The context using the target is drawn first in every case, including those that end up
		// writing nothing.
		EXPECT_EQ(flushed, std::vector<s32>{1});
		EXPECT_EQ(d->status & TargetStatusResolved, TargetStatusResolved);
		// Looking at depth again keeps it written for four more frames.
		EXPECT_EQ(depthWritten, 1);
		EXPECT_EQ(depthHoldFrames, 4);
		drawContexts[1].depthTarget = nullptr;
		targets.clear();
	}

	// A temporary target is never written back nor marked.
	CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, PSMT32Z);
	d->status = TargetStatusTemporary;
	depthTestFrames = depthWritten = 1;
	depthHoldFrames = 0;
	std::memset(GsLocalMemory, 0, GsMemorySize);
	FillSurface(*d, 6);
	// The range is all 4 MB of GS memory, so the target is certainly inside it and only its
	// temporary status keeps it from being written. The hold counter stays 0 too: a temporary
	// target does not count as a look at depth.
	d->Resolve(0, 0x400000);
	EXPECT_EQ(d->status, TargetStatusTemporary);
	EXPECT_EQ(depthHoldFrames, 0);
	EXPECT_EQ(MemoryPixel(PSMT32Z, 7, 9, 0x1180, 640), 0u);
}

TEST_F(BriselTargetTest, AnUpdateFromGsMemoryDrawsTheMemoryProgramAndMarksTheStencil)
{
	struct Case
	{
		const char* name;
		s32 depthWritten;
		u32 options;
		bool stencilPass;
		D3DFORMAT format;
	};
	for (const Case& c : {Case{"depth not written", 0, 0, false, D3DFMT_A16B16G16R16F},
						  Case{"depth written", 1, 0, true, D3DFMT_A8R8G8B8},
						  Case{"Disable stencil buffer", 1, GameOption_DisableStencil, false, D3DFMT_A8R8G8B8}})
	{
		SCOPED_TRACE(c.name);
		renderTargetFormat = c.format;
		mrtDepth = 1;
		depthWritten = c.depthWritten;
		gameOptions = c.options;
		CRenderTarget* t = Make(0, 640, 448, PSMCT32);
		CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, PSMT32Z);
		ASSERT_TRUE(t && d);
		// Smaller than the 448 rows the surface was made with, so that the expected 0.5 / 400 and
		// the viewport height prove that the drawing follows the current height.
		t->height = 400;
		drawContexts[0].texVarsValid = 1;
		mark = Log().Mark();
		t->Update(0, d);
		const std::vector<std::string> head = {
			"SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE)", "SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE)",
			"SetRenderState(D3DRS_ALPHATESTENABLE, FALSE)", "SetRenderState(D3DRS_ZENABLE, 0)",
			"SetRenderState(D3DRS_ZWRITEENABLE, FALSE)", "SetRenderState(D3DRS_COLORWRITEENABLE, 0x0000000F)",
			"SetRenderTarget(1, NULL)", "SetRenderTarget(0, " + Name(t->surface) + ")",
			// {1, 1, -0.5 / 640, 0.5 / 400}
			"SetVertexShaderConstantF(4, {1, 1, -0.00078125, 0.00125}, 1)"};
		const std::vector<std::string> calls = Calls();
		ASSERT_GE(calls.size(), head.size());
		EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + head.size()), head);
		// Float surfaces hold alpha 0x80 as 1.0; A8R8G8B8 ones keep GS alpha as it is.
		const std::string oneColor = c.format == D3DFMT_A8R8G8B8 ? "{1, 1, 0, 0}" : "{1, 2, 0, 0}";
		std::vector<std::string> tail = {"SetVertexShaderConstantF(7, {1, 1, 0, 0}, 1)",
										 "SetPixelShaderConstantF(25, " + oneColor + ", 1)",
										 "SetViewport({0, 0, 640, 400, 0, 1})"};
		if (c.depthWritten)
			tail.insert(tail.end(), {"SetRenderState(D3DRS_STENCILENABLE, TRUE)",
									 "SetRenderState(D3DRS_STENCILWRITEMASK, 0x000000FF)",
									 "SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS)",
									 "SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO)"});
		const std::vector<std::string> quad = {"SetVertexShader(" + Name(quadVertexShader) + ")",
											   "SetStreamSource(0, " + Name(quadBuffer) + ", 0, 28)",
											   "DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)"};
		tail.push_back("SetPixelShader(" + Name(memoryUpdateShaders[0]) + ")");
		// The scene opened by the first case is still open in the later ones, so BeginScene is
		// expected once only. Moving another case to the front would move this call with it.
		if (c.name == std::string("depth not written"))
			tail.push_back("BeginScene()");
		tail.insert(tail.end(), quad.begin(), quad.end());
		// The first draw writes colour and sets the stencil to 0 everywhere. The second writes no
		// colour and lets only pixels with alpha of at least 0xff through, setting their stencil
		// to 1. The option takes away the second draw alone; the clearing one stays.
		if (c.stencilPass)
		{
			tail.insert(tail.end(), {"SetRenderState(D3DRS_COLORWRITEENABLE, 0x00000000)",
									 "SetRenderState(D3DRS_ALPHATESTENABLE, TRUE)",
									 "SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL)",
									 "SetRenderState(D3DRS_ALPHAREF, 0x000000FF)",
									 "SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE)",
									 "SetRenderState(D3DRS_STENCILREF, 0x00000001)"});
			tail.insert(tail.end(), quad.begin(), quad.end());
			tail.push_back("SetRenderState(D3DRS_COLORWRITEENABLE, 0x0000000F)");
		}
		tail.push_back("SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE)");
		// The update takes the second target off before it draws. While depth is being written it
		// must be put back, or the draws that follow would lose their depth output.
		if (c.depthWritten)
			tail.push_back("SetRenderTarget(1, " + Name(d->surface) + ")");
		// Compares everything to the end of the log, so an extra or a reordered state call fails
		// too.
		EXPECT_EQ(CallsFrom(tail[0]), tail);
		EXPECT_EQ(sceneOpen, 1);
		EXPECT_EQ(t->status, TargetStatusResolved);
		EXPECT_EQ(drawContexts[0].texVarsValid, 0);
		// The memory under the buffer is what sampler 0 holds.
		EXPECT_TRUE(Contains(calls, "SetPixelShaderConstantF(6, {1280, 7168, 0.014, 0.2}, 1)"));
		targets.clear();
	}
}

TEST_F(BriselTargetTest, AntialiasedUpdatesFromMemoryTakeTheWiderProgramAndTheFilteredConstants)
{
	// There is one antialiased program for all levels: shifts of 1 and 2 across both take entry 1.
	for (const auto& [shiftX, program] : {std::pair{0, 0}, {1, 1}, {2, 1}})
	{
		aaShiftX = shiftX;
		aaShiftY = shiftX ? 1 : 0;
		CRenderTarget* t = Make(0, 640, 448, PSMCT32);
		mark = Log().Mark();
		t->Update(0, nullptr);
		const std::vector<std::string> calls = Calls();
		EXPECT_TRUE(Contains(calls, "SetPixelShader(" + Name(memoryUpdateShaders[program]) + ")")) << shiftX;
		// Mode 2 of the texture constants gives the real texture size for the filtered read.
		EXPECT_EQ(Contains(calls, "SetPixelShaderConstantF(14, {640, 448, 0.0015625, 0.002232143}, 1)"), shiftX != 0);
		EXPECT_TRUE(Contains(calls, "SetViewport({0, 0, " + std::to_string(640 << shiftX) + ", " +
										std::to_string(448 << aaShiftY) + ", 0, 1})"));
		targets.clear();
	}
}

TEST_F(BriselTargetTest, AnUpdateFromAnotherTargetCopiesItsRowsOverTheSameMemory)
{
	struct Case
	{
		s32 psm, k; // target rows between the two bases
		s32 shiftY;
	};
	// The bases are 0x500 * 256 = 0x50000 bytes apart. A row of 640 pixels takes 2560 bytes at 32
	// bits and 1280 at 16, which gives 128 and 256 rows. In the 16-bit case the target's 224 rows
	// are then the last ones of the source: 256 + 224 = 480.
	for (const Case& c : {Case{PSMCT32, 128, 0}, Case{PSMCT16, 256, 0}, Case{PSMCT32, 128, 1}})
	{
		SCOPED_TRACE(c.psm * 10 + c.shiftY);
		aaShiftY = c.shiftY;
		CRenderTarget* source = Make(0, 640, 480, c.psm);
		CRenderTarget* t = Make(0x500, 640, 224, c.psm);
		ASSERT_TRUE(source && t);
		renderMap[0x02800000] = source;
		t->updateSourceKey = 0x02800000;
		mark = Log().Mark();
		// A copy from another target must not print the message about a target updating itself.
		testing::internal::CaptureStdout();
		t->Update(0, nullptr);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		const std::vector<std::string> expected = {"SetTexture(2, " + Name(source->texture) + ")"};
		EXPECT_EQ(CallsFrom(expected[0])[0], expected[0]);
		EXPECT_TRUE(Contains(Calls(), "SetPixelShader(" + Name(textureColorShader) + ")"));
		EXPECT_TRUE(Contains(Calls(), "SetViewport({0, 0, 640, " + std::to_string(224 << c.shiftY) + ", 0, 1})"));
		const D3d9RecordedDraw& draw = LastDraw();
		// The y scale takes 224 of the source's 480 rows. The y offset adds a quarter of a surface
		// row, which antialiasing makes finer (0.25 / 960 at one shift), to the distance between
		// the bases in buffer rows, which it leaves alone: 128 / 480 either way.
		ExpectConstant(draw.vertexConstants[7],
					   {1, 224.0f / 480, 0.25f / 640, 0.25f / static_cast<float>(480 << c.shiftY) + c.k / 480.0f},
					   "g_fBitBltTex");
		ExpectConstant(draw.pixelConstants[25], {1, 1, 1, 1}, "g_fOneColor");
		// The key serves one update. Were it kept, the next update would copy from a source that
		// may be gone.
		EXPECT_EQ(t->updateSourceKey, 0u);
		EXPECT_EQ(t->status, TargetStatusResolved);
		renderMap.clear();
		targets.clear();
	}

	// A depth target found in the depth map serves a render target too.
	CDepthTarget* depthSource = Make<CDepthTarget>(0, 640, 448, PSMT32Z);
	CRenderTarget* t = Make(0, 640, 448, PSMCT32);
	depthMap[5] = depthSource;
	// The key is only in the depth map, so the lookup has to go on there after the render map
	// gives nothing.
	t->updateSourceKey = 5;
	mark = Log().Mark();
	t->Update(0, nullptr);
	EXPECT_TRUE(Contains(Calls(), "SetTexture(2, " + Name(depthSource->texture) + ")"));
}

TEST_F(BriselTargetTest, AnUpdateNamingItselfOrNothingReadsGsMemory)
{
	struct Case
	{
		const char* name;
		bool depth, self;
		const char* printed;
	};
	for (const Case& c : {Case{"render target naming itself", false, true, "brisel: updating self\n"},
						  Case{"render target naming nothing", false, false, ""},
						  Case{"depth target naming itself", true, true, "brisel: updating self\n"},
						  Case{"depth target naming nothing", true, false, "brisel: updating self\n"}})
	{
		SCOPED_TRACE(c.name);
		CRenderTarget* t = c.depth ? Make<CDepthTarget>(0x1180, 640, 448, PSMT32Z) : Make(0, 640, 448, PSMCT32);
		ASSERT_NE(t, nullptr);
		// Registered under its own key, so the lookup succeeds but gives back the target being
		// updated, which cannot be read and drawn into at once.
		if (c.self)
			(c.depth ? depthMap : renderMap)[9] = t;
		t->updateSourceKey = 9;
		mark = Log().Mark();
		testing::internal::CaptureStdout();
		t->Update(0, nullptr);
		// A render target with an unknown key falls back to memory silently, while a depth target
		// prints the message both for itself and for an unknown key.
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
		EXPECT_EQ(t->updateSourceKey, 0u);
		const std::vector<std::string> calls = Calls();
		EXPECT_TRUE(Contains(calls, "SetPixelShader(" +
										Name(c.depth ? depthLoadShaders[mrtDepth] : memoryUpdateShaders[0]) + ")"));
		// Another target's picture would be bound to sampler 2, so no such call means that the
		// fill came from GS memory.
		for (const std::string& call : calls)
			EXPECT_NE(call.rfind("SetTexture(2, ", 0), 0u) << call;
		renderMap.clear();
		depthMap.clear();
		targets.clear();
	}
}

TEST_F(BriselTargetTest, ADepthLoadWeighsTheBytesOfItsFormat)
{
	// The weights of the four bytes of a depth value, each (255/256)^2 of its place.
	const float s = 65025.0f / 65536.0f;
	struct Case
	{
		s32 psm;
		std::array<float, 4> z;
		float sixteen;
	};
	// The weights stand for 65536, 256, 1 and 16777216, each times s: 65536 * s = 65025 and
	// 16777216 * s = 16646400. A 24-bit format drops the fourth byte and a 16-bit one the third as
	// well, with the third value of g_fOneColor telling the shader that it is 16-bit.
	for (const Case& c :
		 {Case{PSMT32Z, {65025, 254.00390625f, s, 16646400}, 0}, Case{PSMT24Z, {65025, 254.00390625f, s, 0}, 0},
		  Case{PSMT16Z, {65025, 254.00390625f, 0, 0}, 1}, Case{PSMT16SZ, {65025, 254.00390625f, 0, 0}, 1}})
	{
		SCOPED_TRACE(c.psm);
		CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, c.psm);
		ASSERT_NE(d, nullptr);
		d->Update(0, nullptr);
		const D3d9RecordedDraw& draw = LastDraw();
		ExpectConstant(draw.pixelConstants[24], c.z, "g_fBitBltZ");
		ExpectConstant(draw.pixelConstants[25], {1, 2, c.sixteen, 0.999f / (32 * std::log(2.0f))}, "g_fOneColor");
		ExpectConstant(draw.vertexConstants[7], {1, 1, 0.5f / 640, 0.5f / 448}, "g_fBitBltTex");
		EXPECT_EQ(draw.depthStencil, Name(d->depthStencilSurface));
		EXPECT_EQ(d->status, TargetStatusResolved);
		targets.clear();
	}
	// Holds exactly in float: 65025 fits the mantissa and the divisor is a power of two, so s
	// carries no rounding error.
	EXPECT_EQ(65536 * s, 65025.0f);
}

TEST_F(BriselTargetTest, ADepthUpdateChoosesItsTargetsByHowDepthIsWritten)
{
	struct Case
	{
		s32 written, mrt, masks;
		bool target1IsDepth, target0IsPartner;
		s32 colourWrite; // -1: not set before the draw
	};
	// Depth becomes the second target only when depth is written, mrtDepth is on and the write
	// masks are separate. The partner is target 0 whenever the masks are separate, with its colour
	// writes off so that its picture survives. Without separate masks the depth target's own
	// surface is target 0 and the masks are left alone.
	for (const Case& c : {Case{1, 1, 1, true, true, 0}, Case{1, 1, 0, false, false, -1}, Case{0, 1, 1, false, true, 0},
						  Case{0, 0, 0, false, false, -1}, Case{1, 0, 1, false, true, 0}})
	{
		SCOPED_TRACE(c.written * 100 + c.mrt * 10 + c.masks);
		depthWritten = c.written;
		mrtDepth = c.mrt;
		independentWriteMasks = c.masks;
		CRenderTarget* t = Make(0, 640, 448, PSMCT32);
		CDepthTarget* d = Make<CDepthTarget>(0x1180, 640, 448, PSMT24Z);
		CDepthTarget* source = Make<CDepthTarget>(0x1180, 640, 480, PSMT24Z);
		depthMap[3] = source;
		d->updateSourceKey = 3;
		// Clears what the previous case may have left bound, so that the second target seen at the
		// draw is the work of this update.
		device->SetRenderTarget(1, nullptr);
		mark = Log().Mark();
		d->Update(0, t);
		const D3d9RecordedDraw& draw = LastDraw();
		EXPECT_EQ(draw.renderTarget0, Name(c.target0IsPartner ? t->surface : d->surface));
		EXPECT_EQ(draw.renderTarget1, c.target1IsDepth ? Name(d->surface) : "NULL");
		EXPECT_EQ(draw.pixelShader, Name(depthCopyShaders[c.mrt]));
		EXPECT_EQ(Contains(Calls(), "SetRenderState(D3DRS_COLORWRITEENABLE, 0x00000000)"), c.colourWrite == 0);
		EXPECT_EQ(Contains(Calls(), "SetRenderState(D3DRS_COLORWRITEENABLE1, 0x0000000F)"), c.target1IsDepth);
		// Afterwards all colour channels again where the masks are separate, no second target unless depth is
		// written.
		const std::vector<std::string> after = CallsFrom("DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2)");
		EXPECT_EQ(Contains(after, "SetRenderState(D3DRS_COLORWRITEENABLE, 0x0000000F)"), c.mrt && c.masks);
		EXPECT_EQ(device->State().renderTargets[1] == nullptr, !c.target1IsDepth);
		ExpectConstant(draw.vertexConstants[7], {1, 448.0f / 480, 0.25f / 640, 0.25f / 480}, "g_fBitBltTex");
		depthMap.clear();
		targets.clear();
	}
	// TearDown does not reset this global, so the test leaves 1 behind whatever the order of its
	// cases.
	independentWriteMasks = 1;
}

TEST_F(BriselTargetTest, ConversionsRedrawTheTargetAtHalfOrTwiceItsHeight)
{
	struct Case
	{
		bool to32;
		s32 psm;
		UINT height;
		std::array<float, 4> oneColor, texOffset, pageOffset, texDims;
	};
	// The bytes covered stay the same: 448 rows of 640 16-bit pixels are 0x8c000 bytes, which is
	// 224 rows at 32 bits. The other way, 448 rows at 32 bits become 896 at 16.
	for (const Case& c : {Case{true,
							   PSMCT16,
							   224,
							   {1, 1, 1, 1},
							   {16.0f / 640, 64.0f / 448, 8.0f / 640, 32.0f / 448},
							   {8.0f / 640, 0, 0, 0.25f},
							   {1, -0.5f, 0, 0.0001f}},
						  Case{false,
							   PSMCT32,
							   896,
							   {1, 1, 1, 2},
							   {16.0f / 640, 32.0f / 448, 8.0f / 640, 16.0f / 448},
							   {256.0f / 255, 256.0f / 255, 1.0f / 5120, -1.0f / 256000},
							   {-0.5f, 1, 0, -0.1f / 448}}})
	{
		SCOPED_TRACE(c.to32 ? "to 32" : "to 16");
		CRenderTarget* t = Make(0, 640, 448, c.psm);
		ASSERT_NE(t, nullptr);
		IDirect3DTexture9* old = t->texture;
		// The extra reference keeps the old texture alive after the target lets go of it. The new
		// texture therefore cannot get the same address, and the last Release can show that nobody
		// else still holds it.
		old->AddRef();
		// The binding is recorded twice, in the plugin's own table and on the device, and the
		// conversion has to clear both.
		stageTextures[1] = static_cast<IDirect3DBaseTexture9*>(old);
		device->SetTexture(1, old);
		boundContextIndex = 1;
		drawContexts[0].texVarsValid = drawContexts[1].texVarsValid = drawContexts[1].targetsBound = 1;
		childrenDestroyed.clear();
		mark = Log().Mark();
		c.to32 ? t->ConvertTo32() : t->ConvertTo16();
		EXPECT_EQ(childrenDestroyed, std::vector<CRenderTarget*>{t});
		ASSERT_NE(t->texture, old);
		EXPECT_EQ(t->texture->width, 640u);
		EXPECT_EQ(t->texture->height, c.height);
		EXPECT_EQ(t->surface, &t->texture->Level());
		EXPECT_EQ(t->readbackSurface->height, c.height);
		EXPECT_EQ(t->readbackSurface->pool, D3DPOOL_SYSTEMMEM);
		EXPECT_EQ(t->fbh, static_cast<s32>(c.height));
		EXPECT_EQ(t->height, static_cast<s32>(c.height));
		EXPECT_EQ(t->posXY[1], -8191.75f / static_cast<float>(c.height));
		EXPECT_EQ(t->posXY[3], 0.5f / static_cast<float>(c.height) + 1);
		EXPECT_EQ(t->status, TargetStatusResolved);
		EXPECT_EQ(stageTextures[1], nullptr) << "the old texture leaves its sampler";
		// Context 0 is not the bound one, but it may sample the replaced texture too, so the
		// texture variables of both contexts are dropped.
		EXPECT_EQ(drawContexts[0].texVarsValid, 0);
		EXPECT_EQ(drawContexts[1].texVarsValid, 0);
		EXPECT_EQ(drawContexts[1].targetsBound, 0);

		const D3d9RecordedDraw& draw = LastDraw();
		EXPECT_EQ(draw.pixelShader, Name(convertShaders[c.to32 ? 0 : 1]));
		EXPECT_EQ(draw.renderTarget0, Name(t->surface));
		ExpectConstant(draw.pixelConstants[25], c.oneColor, "g_fOneColor");
		ExpectConstant(draw.pixelConstants[4], c.texOffset, "g_fTexOffset");
		ExpectConstant(draw.pixelConstants[18], c.pageOffset, "g_fPageOffset");
		ExpectConstant(draw.pixelConstants[6], c.texDims, "g_fTexDims");
		if (c.to32)
			ExpectConstant(draw.pixelConstants[8], {0, -0.5f, 0, 0.0001f}, "g_fTexBlock");
		// The quad's constants still use the old height of 448 in both directions, while posXY
		// above already follows the new one.
		ExpectConstant(draw.vertexConstants[4], {1, 1, -0.5f / 640, 0.5f / 448}, "g_fBitBltPos");
		ExpectConstant(draw.vertexConstants[7], {1, 1, 0.25f / 640, 0.25f / 448}, "g_fBitBltTex");
		const std::vector<std::string> calls = Calls();
		// The lookup names run against the direction: converting to 32 bits binds
		// conv32to16Texture, and converting to 16 binds conv16to32Texture.
		const std::string lookup = Name(c.to32 ? static_cast<D3d9Object*>(conv32to16Texture) : conv16to32Texture);
		EXPECT_TRUE(
			D3d9LogContains(calls, {"SetRenderTarget(1, NULL)", "SetRenderTarget(0, " + Name(t->surface) + ")",
									"SetTexture(4, " + lookup + ")", "SetTexture(2, " + Name(old) + ")",
									"SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP)",
									"SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)",
									"SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT)",
									"SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT)", "SetTexture(1, NULL)"}))
			<< testing::PrintToString(calls);
		// Samplers 4 and 2 are shared with the ordinary draws, so the block layout texture,
		// wrapping and linear filtering must be back once the conversion is done.
		EXPECT_TRUE(D3d9LogContains(calls, {"SetTexture(4, " + Name(BlockLayoutQuadTexture) + ")",
											"SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP)",
											"SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP)",
											"SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)",
											"SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)"}));
		EXPECT_EQ(device->State().textures[2], nullptr);
		// A count of 0 means that the test's own reference was the last one: the target, the stage
		// table and the device have all dropped theirs.
		EXPECT_EQ(old->Release(), 0u) << "the old texture is let go of";
		boundContextIndex = -1;
		targets.clear();
	}
}

TEST_F(BriselTargetTest, AConversionThatCannotMakeItsTextureLeavesTheTarget)
{
	CRenderTarget* t = Make(0, 640, 448, PSMCT16);
	ASSERT_NE(t, nullptr);
	IDirect3DTexture9* old = t->texture;
	D3d9Adapter adapter = D3d9MakeAdapter("full");
	adapter.failures.push_back({D3d9Creation::RenderTargetTexture});
	D3d9UseAdapter(adapter);
	// Both conversions run on the same target, which works only because a failed one leaves
	// texture, heights and status as they were.
	for (bool to32 : {true, false})
	{
		testing::internal::CaptureStdout();
		to32 ? t->ConvertTo32() : t->ConvertTo16();
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create feedback\n");
		EXPECT_EQ(t->texture, old);
		EXPECT_EQ(t->fbh, 448);
		EXPECT_EQ(t->height, 448);
		EXPECT_EQ(t->status, TargetStatusStale);
	}
	// The feedback copy fails the same way.
	testing::internal::CaptureStdout();
	t->CreateFeedback();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create feedback\n");
	EXPECT_EQ(t->feedbackTexture, nullptr);
	EXPECT_EQ(t->texture, old);
	EXPECT_EQ(t->status, TargetStatusStale);
}

TEST_F(BriselTargetTest, TheFeedbackCopyDrawsTheTargetIntoItsTwinAndSwapsThem)
{
	aaShiftX = 1;
	CRenderTarget* t = Make(0, 640, 448, PSMCT32);
	ASSERT_NE(t, nullptr);
	t->height = 400;
	t->status = 0;
	IDirect3DTexture9* first = t->texture;
	boundContextIndex = 0;
	drawContexts[0].texVarsValid = 1;
	mark = Log().Mark();
	t->CreateFeedback();
	ASSERT_NE(t->feedbackTexture, nullptr);
	EXPECT_EQ(t->feedbackTexture, first) << "the old picture is sampled";
	EXPECT_EQ(t->texture->width, 1280u);
	EXPECT_EQ(t->texture->height, 448u);
	EXPECT_EQ(t->surface, &t->texture->Level());
	EXPECT_EQ(t->feedbackSurface, &first->Level());
	EXPECT_EQ(t->status, TargetStatusFeedback);
	EXPECT_EQ(drawContexts[0].texVarsValid, 0);
	const D3d9RecordedDraw& draw = LastDraw();
	EXPECT_EQ(draw.renderTarget0, Name(t->surface));
	EXPECT_EQ(draw.pixelShader, Name(textureColorShader));
	// Unlike the fill from GS memory, these offsets are in surface samples: 1280 across. The
	// divisor down is the surface's 448 rows, while the viewport covers only the 400 in use.
	ExpectConstant(draw.vertexConstants[4], {1, 1, -0.5f / 1280, 0.5f / 448}, "g_fBitBltPos");
	ExpectConstant(draw.vertexConstants[7], {1, 1, 0.25f / 1280, 0.25f / 448}, "g_fBitBltTex");
	ExpectConstant(draw.pixelConstants[25], {1, 1, 1, 1}, "g_fOneColor");
	EXPECT_TRUE(
		D3d9LogContains(Calls(), {"SetRenderTarget(0, " + Name(t->surface) + ")", "SetTexture(2, " + Name(first) + ")",
								  "SetViewport({0, 0, 1280, 400, 0, 1})"}));
	EXPECT_EQ(device->State().textures[2], nullptr);

	// The second copy reuses the twin; the texture sampled from stage 0 that is about to be drawn into leaves it.
	stageTextures[0] = static_cast<IDirect3DBaseTexture9*>(t->feedbackTexture);
	device->SetTexture(0, t->feedbackTexture);
	mark = Log().Mark();
	t->CreateFeedback();
	// After two copies the twins have changed places twice, so the first texture is the target
	// again.
	EXPECT_EQ(t->texture, first);
	EXPECT_EQ(stageTextures[0], nullptr);
	for (const std::string& call : Calls())
		EXPECT_EQ(call.rfind("CreateTexture", 0), std::string::npos) << call;
	EXPECT_TRUE(Contains(Calls(), "SetTexture(0, NULL)"));
	boundContextIndex = -1;
}

TEST_F(BriselTargetTest, ATargetWhoseFirstRowRunsPastTheEndOfMemoryStaysInside)
{
	// 32 pages a row from page 511: the one row that fits below 4 MB wraps to the start of memory.
	CRenderTarget* t = Make(0x3fe0, 2048, 32, PSMCT32);
	ASSERT_NE(t, nullptr);
	std::fill(t->surface->bytes.begin(), t->surface->bytes.end(), 0xa5);
	t->status = 0;
	GuardGsMemory(true);
	// The base 0x3fe0 * 256 leaves 0x2000 bytes below 4 MB, just one row of 2048 * 4 bytes. That
	// row spans 32 pages of 64 pixels, and only its first page lies below the end. The guard is on
	// for the write-back alone.
	t->Resolve();
	GuardGsMemory(false);
	EXPECT_EQ(t->status, TargetStatusResolved);
	EXPECT_EQ(MemoryPixel(PSMCT32, 0, 0, 0x3fe0, 2048), 0xa5a5a5a5u);
	u32 wrapped;
	std::memcpy(&wrapped, GsLocalMemory, 4); // pixel (64, 0): page 512, which is page 0
	EXPECT_EQ(wrapped, 0xa5a5a5a5u);
}
} // namespace
