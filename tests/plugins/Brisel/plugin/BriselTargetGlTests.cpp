// GS memory through a target on Mesa's software renderer: a target filled from GS memory and written back leaves
// the memory as it was, in every target format, on both surface formats and at every antialiasing level (the
// fill gives every sample of a GS pixel its value, so the averaging write-back gives it back). On float surfaces
// the depth formats go through depth targets, whose colour holds the depth bytes as the draws write them; an
// A8R8G8B8 surface cannot hold that lifted colour, and there a depth-format buffer is a render target.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BriselGlDevice.h"
#include "BriselRegisters.h"
#include "BriselShaders.h"
#include "BriselTargets.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "TargetResolve.h"

namespace
{
using namespace Brisel;

class BriselTargetGl : public BriselGlDevice
{
protected:
	void SetUp() override
	{
		BriselGlDevice::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		Flush = [](s32) {};
		depthWritten = 0;
		depthTestFrames = 0;
		sceneOpen = 0;
		resolveCount = 0;
		// The device's own depth surface is the back buffer's size, smaller than the targets.
		::device->SetDepthStencilSurface(nullptr);
	}
	void TearDown() override
	{
		Flush = savedFlush;
		depthWritten = depthTestFrames = 0;
		aaShiftX = aaShiftY = 0;
		renderTargetFormat = savedFormat;
		std::memset(GsLocalMemory, 0, GsMemorySize);
		BriselGlDevice::TearDown();
	}

	void (*const savedFlush)(s32) = Flush;
	const D3DFORMAT savedFormat = renderTargetFormat;
};

TEST_F(BriselTargetGl, GsMemoryRoundTripsThroughATarget)
{
	// Two pages across, eight whole bands and four single rows, away from the start of memory.
	constexpr s32 fbp = 0x1a0, fbw = 128, fbh = 68;
	std::vector<u8> before(GsMemorySize);
	std::mt19937 random(11);
	for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16F})
		for (s32 level = 0; level <= 4; ++level)
			for (u32 psm : {PSMCT32, PSMCT24, PSMCT16, PSMT32Z, PSMT24Z, PSMT16Z})
			{
				SCOPED_TRACE((format == D3DFMT_A8R8G8B8 ? std::string("integer") : std::string("float")) + " level " +
							 std::to_string(level) + " psm " + std::to_string(psm));
				renderTargetFormat = format;
				aaShiftX = (level + 1) / 2;
				aaShiftY = level / 2;
				for (u32 i = 0; i < GsMemorySize; i += 4)
				{
					const u32 v = random();
					std::memcpy(GsLocalMemory + i, &v, 4);
				}
				std::memcpy(before.data(), GsLocalMemory, GsMemorySize);

				const bool depth = (psm & 0x30) == 0x30 && format != D3DFMT_A8R8G8B8;
				CRenderTarget partner;
				ASSERT_TRUE(partner.Create({0x1000, fbw, fbh, PSMCT32, 0}));
				CDepthTarget depthTarget;
				CRenderTarget colourTarget;
				CRenderTarget& t = depth ? static_cast<CRenderTarget&>(depthTarget) : colourTarget;
				ASSERT_TRUE(t.Create({fbp, fbw, fbh, static_cast<s32>(psm), 0}));
				depthWritten = depth ? 1 : 0;
				depthTestFrames = depth ? 1 : 0;
				mrtDepth = 1;
				t.Update(0, &partner);
				if (sceneOpen)
				{
					::device->EndScene();
					sceneOpen = 0;
				}
				// Nothing of the old memory is left under the target: the write-back must bring every bit.
				std::memset(GsLocalMemory + t.start, 0, static_cast<size_t>(t.end - t.start));
				t.status = 0;
				resolveCount = 0;
				t.Resolve();
				ASSERT_EQ(t.status, TargetStatusResolved);

				// The 24-bit formats keep bits 24-31 of memory (cleared here); they are read as whole words.
				const bool is24 = psm == PSMCT24 || psm == PSMT24Z;
				const u32 readAs = psm == PSMCT24 ? PSMCT32 : psm == PSMT24Z ? PSMT32Z : psm;
				int wrong = 0;
				for (s32 y = 0; y < fbh; ++y)
					for (s32 x = 0; x < fbw; ++x)
					{
						const u32 got = ReadPixelTable[readAs](GsLocalMemory, x, y, fbp, fbw);
						const u32 want =
							ReadPixelTable[readAs](before.data(), x, y, fbp, fbw) & (is24 ? 0xffffffu : ~0u);
						if (got != want && wrong++ < 4)
							ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for " << want;
					}
				EXPECT_EQ(wrong, 0);
			}
}
} // namespace
