#pragma once

// The plug-in's device as GSopen makes it (its objects and fixed shaders too), on the recording backend of the
// "full" adapter, with default settings; closing it checks that nothing made from it leaked.

#include <gtest/gtest.h>

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "D3d9Adapter.h"
#include "D3d9TestSupport.h"

inline void OpenRecordingDevice()
{
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	D3d9ForgetLeaks();
	settings = BriselSettings{};
	gameOptions = 0;
	shaderPack = BuiltInShaderPack();
	ResetGsState();
	ASSERT_EQ(CreateGsDevice(640, 480), S_OK);
	ASSERT_EQ(CreateDeviceObjects(), S_OK);
}

inline void CloseRecordingDevice()
{
	ReleaseDeviceObjects(1);
	ExpectNoLeaks();
	D3d9UseAdapter(D3d9MakeAdapter("full"));
	gameOptions = 0;
}

// The same without its start-up lines on the test's output.
inline void OpenQuietRecordingDevice()
{
	deviceLost = 0;
	testing::internal::CaptureStdout();
	OpenRecordingDevice();
	testing::internal::GetCapturedStdout();
}
