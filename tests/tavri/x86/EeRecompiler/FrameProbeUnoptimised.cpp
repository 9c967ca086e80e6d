#include "FrameProbe.h"

void __fastcall FrameProbeUnoptimised(u32, u32)
{
	++frameProbeLog.calls;
	if (reinterpret_cast<uptr>(__builtin_frame_address(0)) % 16 != 8)
		++frameProbeLog.misaligned;
	// A local the compiler may keep with an aligned SSE move.
	alignas(16) volatile float v[4] = {1, 2, 3, 4};
	v[0] = v[1] + v[2] + v[3];
}
