#pragma once

// What the benchmarks that draw through the plug-in share: its device made as the GS open makes it, without its
// start-up lines on the benchmark's table, and letting go of what the recording backend keeps.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "D3d9Adapter.h"
#include "D3d9Backend.h"

// The device and its objects on the current adapter; false when either cannot be made.
inline bool MakeQuietGsDevice(s32 width, s32 height)
{
	std::fflush(stdout);
	const int out = dup(1);
	const int null = open("/dev/null", O_WRONLY);
	dup2(null, 1);
	const bool made = SUCCEEDED(CreateGsDevice(width, height)) && SUCCEEDED(CreateDeviceObjects());
	std::fflush(stdout);
	dup2(out, 1);
	close(null);
	close(out);
	return made;
}

// The recording backend keeps every draw and the log every call; a benchmark lets go of them as it goes.
inline void ForgetRecording()
{
	D3d9CallLogOf(direct3d).Clear();
	if (const std::vector<D3d9RecordedDraw>* draws = D3d9RecordedDraws(device))
		const_cast<std::vector<D3d9RecordedDraw>*>(draws)->clear();
}
