#pragma once

// Vantor's GIF parser run over the same transfers, as a second opinion on paths 2 and 3: the register calls it
// makes through the recording tables.

#include <vector>

#include "GsRegisterRecorder.h"

struct ReplayTransfer
{
	int path; // 1, 2 or 3
	std::vector<u32> words;
};

std::vector<GsRegisterCall> VantorParserCalls(const std::vector<ReplayTransfer>& transfers, u32 piece);
