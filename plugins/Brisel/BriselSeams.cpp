#include "BriselSeams.h"

#include "BriselCapture.h"
#include "BriselHostLocal.h"
#include "MemoryTextures.h"
#include "TargetCaches.h"

#include "PluginInterface.h"

s32 CreateOsdFont()
{
	return 0;
}
s32 RestoreOsdObjects()
{
	return 0;
}
void LoseOsdObjects() {}
void ReleaseOsdFont() {}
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
	// The frame output hands every presented frame to the capture.
	CaptureFrame();
}
void UpdateTitle() {}

void SaveStateBlock(u8*) {}
bool LoadStateBlock(const u8*, s32)
{
	return true;
}

void ForgetTargetsAndTextures()
{
	transferredRanges.Clear();
	Brisel::DestroyMemoryTextures();
	DestroyAllTargets();
}
