// The EE recompiler's HI/LO moves, MOVZ/MOVN and LUI.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecMoveOps()
{
	return {};
}
