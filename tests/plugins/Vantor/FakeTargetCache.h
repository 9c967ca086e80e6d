#pragma once

// Records what the transfers ask of the device's target caches in the Vantor tests (FakeTargetCache.cpp puts
// itself in as the caches' observer when the program starts).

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
