#pragma once

// Stands in for the device's target cache in the Vantor tests (FakeTargetCache.cpp replaces the null
// device's functions at link time): it records what the transfers ask of it.

#include <string>
#include <vector>

#include "Utilities/Types.h"

struct TargetCacheCall
{
	std::string what; // "resolve", "resolveOver", "transferred", "dirty"
	s32 start, end;
	bool operator==(const TargetCacheCall&) const = default;
};

std::vector<TargetCacheCall>& TargetCacheCalls();
