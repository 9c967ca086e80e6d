// The EE recompiler's COP0 ops.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecCop0Ops()
{
	return {};
}
