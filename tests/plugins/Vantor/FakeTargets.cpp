/*
 * Swaps the caches' target maker and clock for fakes through global pointers: SetUp installs them
 * over fresh tables, settings and registers, and TearDown puts the real ones back once the caches
 * are empty.
 */
#include "FakeTargets.h"

#include "GsMemoryLayout.h"
#include "GsState.h"
#include "PluginConfig.h"
#include "TargetCache.h"
#include "VantorPlugin.h"
#include "targets/TargetCaches.h"

std::vector<std::string> FakeTargetEvents;
s32 FakeCreateFailures = 0;
void (*OnFakeCreateFailure)() = nullptr;

CRenderTarget* MakeFakeTarget(bool depth)
{
	if (depth)
		return new FakeTarget<CDepthTarget>;
	return new FakeTarget<CRenderTarget>;
}

u32 FakeNow = 0;
u32 FakeClock()
{
	return FakeNow;
}

void FakeTargetTest::SetUp()
{
	InitBlockTables(blocks, bilinear, true);
	config.SetDefaults();
	ResetRegisterState();
	MakeTargetObject = &MakeFakeTarget;
	MillisecondClockOverride = &FakeClock;
	FakeNow = 100000;
	FakeTargetEvents.clear();
}

void FakeTargetTest::TearDown()
{
	// Cleared before the caches are emptied, so no context keeps a pointer to a target they gave
	// up.
	for (DrawContext& ctx : contexts)
	{
		ctx.renderTarget = nullptr;
		ctx.depthTarget = nullptr;
	}
	EmptyTargetCaches();
	MakeTargetObject = &MakeRealTargetObject;
	MillisecondClockOverride = nullptr;
	config.SetDefaults();
}
