#pragma once

// Recording stand-ins for what the data-path registers and ports drive but this build does not hold yet: the
// VIF command processing (vif0Transfer, vif1Transfer), and the GS worker's producer calls (wrapped).

#include "Utilities/Types.h"

#include <string>
#include <vector>

namespace DataPathFakes
{
// Every call, in order: "vif0Transfer 4 a b c d" (word count, words in hex), "mtgsWaitForIdle", ...
std::vector<std::string>& Calls();

// What the next VIF transfers leave behind: the command in progress (0 none) and the done flag.
struct VifOutcome
{
	u32 cmd = 0;
	bool done = false;
	bool result = true;
};
extern VifOutcome vifOutcome[2];

// Off for benchmarks: the stand-ins then only return, so the figures are not the recorder's.
extern bool recording;

void Clear();
} // namespace DataPathFakes
