#include "GsClut.h"

bool WriteClut(const ClutLoadParams&)
{
	return true;
}

bool CompareClutMemory32(u32, u32, const u8*)
{
	return false;
}

bool CompareClutMemory16(u32, u32, const u8*)
{
	return false;
}
