// The VIF command processing is not part of the machine yet: until it is, data written to the VIF FIFO ports is
// taken whole and dropped. Weak, so the real unit replaces these as soon as it is linked.

#include "VIF/Vif.h"

__attribute__((weak)) bool vif0Transfer(const u32*, u32, bool)
{
	return true;
}

__attribute__((weak)) bool vif1Transfer(const u32*, u32, bool)
{
	return true;
}
