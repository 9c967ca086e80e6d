/*
 * Holds the four active engine pointers, null until engines are first chosen, and counts
 * vector-unit opens against closes in an atomic counter checked at destruction.
 */
#include "System/CpuProviders.h"

#include "Utilities/Console.h"

const R5900CpuProvider* eeActiveProvider = nullptr;
const R3000ACpuProvider* iopActiveProvider = nullptr;
VuCpuProvider* activeVu0Provider = nullptr;
VuCpuProvider* activeVu1Provider = nullptr;

CpuProvider::~CpuProvider()
{
	if (const s32 count = openCount.load())
		Console.Warning("Cleanup miscount detected on CPU provider.  Count=%d", count);
}

void CpuProvider::Open()
{
	++openCount;
}

void CpuProvider::Close()
{
	--openCount;
}
