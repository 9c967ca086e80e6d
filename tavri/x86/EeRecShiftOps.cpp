// The EE recompiler's shifts.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecShiftOps()
{
	return {};
}
