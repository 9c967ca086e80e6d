#include "BriselSeams.h"

#include "PluginInterface.h"

void ReadIniSettings() {}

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

s32 CreateGsDevice(s32, s32)
{
	return 0;
}
s32 CreateDeviceObjects()
{
	return 0;
}
void ReleaseDeviceObjects() {}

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

void ShowConfigureDialog() {}
void ShowAboutBox() {}

void ForgetTargetsAndTextures() {}
void UnlockVertexBuffer(s32) {}
