#include "BriselSeams.h"

#include "PluginInterface.h"

bool CreateOutputWindow(uintptr_t& handle)
{
	handle = 0;
	return true;
}
void DestroyOutputWindow() {}
bool PumpWindowMessages()
{
	return true;
}
bool AltEnterHeld()
{
	return false;
}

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
void RestoreWindowedFrame() {}

void OutputFrame(s32) {}
void UpdateTitle() {}

void SaveStateBlock(u8*) {}
bool LoadStateBlock(const u8*, s32)
{
	return true;
}

s32 SetupRecording(s32)
{
	return 0;
}
void StopCaptureIfRunning() {}

void ShowAboutBox() {}

void ForgetTargetsAndTextures() {}
void LockVertexBuffer(s32) {}
void UnlockVertexBuffer(s32) {}
