// The EE recompiler's MMI ops.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecMmiOps()
{
	return {};
}
