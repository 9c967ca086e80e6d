// The EE recompiler's COP2 macro-mode ops.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecCop2Ops()
{
	return {};
}
