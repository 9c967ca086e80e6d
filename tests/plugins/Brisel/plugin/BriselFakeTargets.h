#pragma once

// The targets of the fake target caches the transfer tests hand Brisel: the range a target covers, its status,
// and what its resolve writes into GS memory.

#include <functional>
#include <string>

#include "Utilities/Types.h"

struct BriselTarget
{
	bool depth;
	s32 start, end;
	u32 status;
	std::string name;
	std::function<void()> pixels;
};
