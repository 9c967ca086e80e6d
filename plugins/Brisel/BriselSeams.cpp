#include "BriselSeams.h"

#include "BriselCapture.h"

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
void ResolveAllTargets() {}
void DestroyAllTargets() {}
void CheckFrame(s32, s32) {}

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

void ForgetTargetsAndTextures() {}
