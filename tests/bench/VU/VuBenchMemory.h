#pragma once

// The VU memory block of the VU benchmarks: reserved and reset once per program.

#include "System/HostVmMemory.h"

#include <memory>

inline VuMemoryReserve& VuBenchMemory()
{
	static std::unique_ptr<VuMemoryReserve> block = []
	{
		auto b = std::make_unique<VuMemoryReserve>();
		b->Reserve(VuMemoryReserve::PreferredBase);
		b->Reset();
		return b;
	}();
	return *block;
}
