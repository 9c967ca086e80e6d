// The EE recompiler's FPU ops.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecFpuOps()
{
	return {};
}
