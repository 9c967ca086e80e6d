#include "BriselSeams.h"

#include "BriselCapture.h"
#include "BriselHostLocal.h"
#include "BriselRegisters.h"
#include "FrameOutput.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"

#include "PluginInterface.h"

void ReleaseFrameOutputObjects() {}
void ClearVideoMemoryStats() {}
void ResolveAllTargets()
{
	Brisel::ResolveEveryTarget();
}
void DestroyAllTargets()
{
	Brisel::DestroyAllTargets(Brisel::RenderTargetCache);
	Brisel::DestroyAllTargets(Brisel::DepthTargetCache);
}

void OutputFrame(s32)
{
	if (!PassFrameSkipGate(frameSkipState))
		return;
	// The frame output hands every presented frame to the capture.
	CaptureFrame();
	AfterPresentChores();
}
void UpdateTitle() {}

void ForgetTargetsAndTextures()
{
	transferredRanges.Clear();
	Brisel::DestroyMemoryTextures();
	DestroyAllTargets();
}
