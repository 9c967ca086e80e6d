// The EE recompiler's multiply and divide ops.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecMultDivOps()
{
	return {};
}
