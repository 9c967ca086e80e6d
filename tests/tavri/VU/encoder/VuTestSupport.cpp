#include "VuTestSupport.h"

#include "System/HostVmMemory.h"
#include "VU/VuRegisters.h"

#include <memory>

namespace vutest
{
void EnsureVuMemory()
{
	static std::unique_ptr<VuMemoryReserve> block;
	if (!block)
	{
		block = std::make_unique<VuMemoryReserve>();
		block->Reserve(VuMemoryReserve::PreferredBase);
		block->Reset();
	}
	// Tests of the pointers themselves may have moved them.
	vuSetMemoryBase(block->GetPtr());
}

void ClearMachine()
{
	EnsureVuMemory();
	std::memset(VU0.microMem, 0, VuMemory::BlockSize);
	ClearUnit(VU0);
	ClearUnit(VU1);
}
} // namespace vutest
