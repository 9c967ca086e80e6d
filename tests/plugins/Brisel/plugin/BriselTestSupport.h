#pragma once

// The plug-in's state put back to what GSinit leaves, with every register write recorded: PACKED descriptors and
// A+D addresses log their data, while the PACKED A+D descriptor keeps dispatching to the address table.

#include <optional>

#include <gtest/gtest.h>

#include "BriselPlugin.h"
#include "BriselState.h"
#include "GifPaths.h"
#include "GifStream.h"
#include "GsRegisterRecorder.h"

class BriselStateTest : public testing::Test
{
protected:
	void SetUp() override
	{
		PackedRegHandlers[0xe] = &PackedAdHandler<100>;
		recorder.emplace(std::vector<u32>{0xe});
		ResetGsState();
		gameOptions = 0;
		lastTag = 0;
		MillisecondClock = &Clock;
		now = 100000;
	}
	void TearDown() override
	{
		recorder.reset();
		MillisecondClock = savedClock;
		TransferHostLocal = savedHostLocal;
		TransferLocalHost = savedLocalHost;
	}

	static u32 Clock() { return now; }
	static inline u32 now = 0;

	std::optional<GsRegisterRecorder> recorder;
	u32 (*const savedClock)() = MillisecondClock;
	void (*const savedHostLocal)(const u32*, u32) = TransferHostLocal;
	void (*const savedLocalHost)(u32*, u32) = TransferLocalHost;
};
