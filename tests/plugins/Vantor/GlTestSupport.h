#pragma once

// The Vantor tests that need OpenGL: a device made headless (EGL on Mesa's llvmpipe, no window system) for the
// test, read-backs, and pictures saved for a person to look at.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GlFunctions.h"
#include "GlRecorder.h"
#include "Utilities/Types.h"

// Each test gets a fresh register state and a device of its own on the EGL surface. Tests that look at device
// creation itself set `recordCreation` or a fake before SetUp runs (in their constructor) or call MakeDevice
// themselves with `deferDevice`.
class HeadlessDeviceTest : public testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Window and device of the given back-buffer size; the log lines it wrote go to `creationLog`.
	bool MakeDevice(s32 width = 640, s32 height = 480);

	bool deferDevice = false;
	GlRecorder::Fake fake;
	std::unique_ptr<GlRecorder> recorder;
	std::string creationLog;
};

// A colour framebuffer of its own (an RGBA8 texture), bound for drawing, with the viewport on it.
struct ScratchFramebuffer
{
	ScratchFramebuffer(s32 width, s32 height);
	~ScratchFramebuffer();
	GLuint framebuffer = 0, texture = 0;
	s32 width, height;
};

// RGBA bytes of the bound read framebuffer, bottom row first.
std::vector<u8> ReadRgba(s32 x, s32 y, s32 width, s32 height);

// Saves RGBA bytes (bottom row first, as GL reads them) as a PNG into $TAVRI_SCREENSHOT_DIR (default: the folder
// of the test program); returns the path.
std::string SaveScreenshot(const std::string& name, s32 width, s32 height, const std::vector<u8>& rgba,
						   bool bottomFirst = true);
