#pragma once

// Execution marks: two guest addresses of one processor that a tool watches, to take the processor's counts at
// chosen points of a guest program (the test ROM's harness times its payloads with them). Every engine checks
// them where a taken branch or jump lands, before the event test runs, with the processor's cycle count and
// retired-instruction count brought up to that instruction; an address reached by falling through is not
// watched. An odd address is never an instruction's, so the default watches nothing.

#include "Utilities/Types.h"

struct CpuExecutionMarks
{
	u32 address[2] = {1, 1};
	void (*reached)(u32 mark) = nullptr; // called on the processor's thread with the mark's index
};

// For engines: the check at a landing address.
inline void CheckExecutionMarks(const CpuExecutionMarks& marks, u32 pc)
{
	if (pc == marks.address[0] || pc == marks.address[1]) [[unlikely]]
	{
		if (marks.reached)
			marks.reached(pc == marks.address[0] ? 0 : 1);
	}
}
