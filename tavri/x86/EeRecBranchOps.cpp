// The EE recompiler's conditional branches.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecBranchOps()
{
	return {};
}
