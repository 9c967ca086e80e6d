/*
 * Gives generated code fastcall targets: one counts calls and misaligned frames in a shared log,
 * the others throw exceptions through it.
 */
#include "FrameProbe.h"

#include "Utilities/Exceptions.h"

FrameProbeLog frameProbeLog;

void __fastcall FrameProbeOptimised(u32, u32)
{
	++frameProbeLog.calls;
	if (reinterpret_cast<uptr>(__builtin_frame_address(0)) % 16 != 8)
		++frameProbeLog.misaligned;
}

void __fastcall ThrowExitCpu(u32, u32)
{
	throw Exception::ExitCpuExecute();
}

void __fastcall ThrowOutOfMemory(u32, u32)
{
	throw Exception::OutOfMemory(L"a plug-in");
}
