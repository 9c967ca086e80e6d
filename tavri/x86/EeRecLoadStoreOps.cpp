// The EE recompiler's loads and stores.

#include "x86/EeRecOps.h"

std::span<const EeRecOpEntry> eeRecLoadStoreOps()
{
	return {};
}
