// The EE recompiler's register and immediate ALU ops.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecAluOps()
{
	return {};
}
