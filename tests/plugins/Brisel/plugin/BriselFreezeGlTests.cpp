// The savestate block on Mesa's software renderer: what was drawn only into a render target reaches the block,
// because the save writes every target back into GS memory first, and a load followed by a save gives the same
// bytes again. The close writes the targets back too: the host closes the plug-in at every pause and before it
// takes a savestate, and the targets go with the device.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselDevice.h"
#include "BriselFreeze.h"
#include "BriselGlDevice.h"
#include "BriselTargets.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "TargetCaches.h"
#include "TargetResolve.h"

namespace
{
using namespace Brisel;

class BriselFreezeGl : public BriselGlDevice
{
protected:
	void SetUp() override
	{
		BriselGlDevice::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		renderTargetFormat = D3DFMT_A8R8G8B8;
		std::memset(GsLocalMemory, 0, GsMemorySize);
	}
	void TearDown() override
	{
		DestroyAllTargets(RenderTargetCache);
		DestroyAllTargets(DepthTargetCache);
		renderTargetFormat = savedFormat;
		std::memset(GsLocalMemory, 0, GsMemorySize);
		BriselGlDevice::TearDown();
	}

	static std::vector<u8> Save()
	{
		std::vector<u8> block(FreezeBlockSize, 0xA5);
		SaveFreezeBlock(block.data());
		return block;
	}

	// A 64 x 32 target at block fbp (0x100 unless told) holding 0x40802010 on the card only; GS memory under it
	// still zeros.
	static void DrawOnTheCardOnly(s32 fbp = Fbp)
	{
		CRenderTarget* target = FindOrCreateTarget(RenderTargetCache, {fbp, Fbw, Fbh, PSMCT32, 0}, 0, 608);
		ASSERT_NE(target, nullptr);
		ASSERT_NE(target->surface, nullptr);
		// (The device's own depth surface is the back buffer's size, smaller than the target.)
		ASSERT_EQ(::device->SetRenderTarget(0, target->surface), D3D_OK);
		ASSERT_EQ(::device->SetDepthStencilSurface(nullptr), D3D_OK);
		// An A8R8G8B8 target holds a GS pixel as its 32-bit colour word (GS red in the surface's low byte).
		ASSERT_EQ(::device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR(Drawn), 1.0f, 0), D3D_OK);
		target->status = 0;
		ASSERT_EQ(ReadPixelTable[PSMCT32](GsLocalMemory, 0, 0, fbp, Fbw), 0u);
	}
	// The pixels of the target's rectangle in a copy of GS memory that are not the drawn colour.
	static int WrongPixels(const u8* memory, s32 fbp = Fbp)
	{
		int wrong = 0;
		for (s32 y = 0; y < Fbh; ++y)
			for (s32 x = 0; x < Fbw; ++x)
			{
				const u32 got = ReadPixelTable[PSMCT32](memory, x, y, fbp, Fbw);
				if (got != Drawn && wrong++ < 4)
					ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got;
			}
		return wrong;
	}

	static constexpr s32 Fbp = 0x100, Fbw = 64, Fbh = 32;
	static constexpr u32 Drawn = 0x40802010u;
	const D3DFORMAT savedFormat = renderTargetFormat;
};

TEST_F(BriselFreezeGl, PixelsOnlyInARenderTargetSurviveSaveLoadSave)
{
	DrawOnTheCardOnly();
	if (HasFatalFailure())
		return;

	const std::vector<u8> first = Save();
	const u8* memory = first.data() + FreezeMemoryOffset;
	EXPECT_EQ(WrongPixels(memory), 0) << "the block holds what only the target had";

	ASSERT_TRUE(LoadFreezeBlock(first.data(), static_cast<s32>(first.size())));
	EXPECT_EQ(std::memcmp(GsLocalMemory, memory, GsMemorySize), 0);
	const std::vector<u8> second = Save();
	// The bound context (word 8) is written but not read back.
	std::vector<u8> a = first, b = second;
	std::memset(a.data() + 32, 0, 4);
	std::memset(b.data() + 32, 0, 4);
	EXPECT_TRUE(a == b) << "save, load, save gives the same bytes";
}

TEST_F(BriselFreezeGl, TheCloseWritesWhatOnlyTheTargetsHeldIntoGsMemory)
{
	DrawOnTheCardOnly();
	if (HasFatalFailure())
		return;

	GSclose();
	EXPECT_EQ(::device, nullptr);
	EXPECT_EQ(WrongPixels(GsLocalMemory), 0) << "GS memory holds the picture the closed device had";
}

// A frame that wrote back more than ten times makes its later whole resolves only mark, to spare a busy frame;
// the save and the close must write back all the same, or what only the targets held is lost (the save's block
// misses it, the closed device takes it away). Eight targets, one write-back each, pass that count on their own.
TEST_F(BriselFreezeGl, TheSaveWritesEveryTargetBackHoweverManyWriteBacksCameBefore)
{
	constexpr s32 targets = 8;
	for (const s32 before : {0, 11, 40})
	{
		SCOPED_TRACE(testing::Message() << before << " write-backs counted before");
		DestroyAllTargets(RenderTargetCache);
		for (s32 i = 0; i < targets; ++i)
		{
			DrawOnTheCardOnly(Fbp + 0x20 * i);
			if (HasFatalFailure())
				return;
		}
		resolveCount = before;
		const std::vector<u8> block = Save();
		for (s32 i = 0; i < targets; ++i)
			EXPECT_EQ(WrongPixels(block.data() + FreezeMemoryOffset, Fbp + 0x20 * i), 0) << "target " << i;
		EXPECT_EQ(resolveCount, before + 2 * targets) << "the write-backs are counted as ever";
		std::memset(GsLocalMemory, 0, GsMemorySize);
	}
	resolveCount = 0;
}

TEST_F(BriselFreezeGl, TheCloseWritesBackAfterABusyFrame)
{
	DrawOnTheCardOnly();
	if (HasFatalFailure())
		return;
	resolveCount = 11;
	GSclose();
	resolveCount = 0;
	EXPECT_EQ(WrongPixels(GsLocalMemory), 0) << "GS memory holds the picture the closed device had";
}
} // namespace
