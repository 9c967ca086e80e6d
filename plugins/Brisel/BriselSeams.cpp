#include "BriselSeams.h"

#include "BriselCapture.h"

#include "PluginInterface.h"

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

void ForgetTargetsAndTextures() {}
void LockVertexBuffer(s32) {}
void UnlockVertexBuffer(s32) {}
