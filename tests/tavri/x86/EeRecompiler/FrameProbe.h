#pragma once

// Host functions that generated code calls in the tests: each records whether its own frame address
// lies where GCC's i386 code expects it (8 mod 16, after the call and the push of EBP), one built
// at -O0 and one with the tests' own optimisation.

#include "Utilities/Types.h"

struct FrameProbeLog
{
	int calls = 0;
	int misaligned = 0;
};
extern FrameProbeLog frameProbeLog;

void __fastcall FrameProbeOptimised(u32, u32);
void __fastcall FrameProbeUnoptimised(u32, u32);
// Fastcall functions that throw what a block's callee may throw.
void __fastcall ThrowExitCpu(u32, u32);
void __fastcall ThrowOutOfMemory(u32, u32);
