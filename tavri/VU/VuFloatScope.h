#pragma once

// VU float maths rounds to nearest with gradual underflow whatever the thread's SSE state. The core thread runs
// with the EE's MXCSR (0xFFC0: round toward zero, flush to zero, denormals as zero), which would change the
// interpreter's results (1 + 3*2^-25 would round down; a denormal product would vanish without its U flag). Every
// entry that runs VU arithmetic (a run of the interpreter, one step, one COP2 macro op) opens this scope: it loads
// the host default 0x1F80 and puts the caller's word back on leaving.

#include "Utilities/Types.h"

#include <xmmintrin.h>

class VuFloatScope
{
public:
	static constexpr u32 VuMxcsr = 0x1F80;

	VuFloatScope() : m_saved(_mm_getcsr())
	{
		if (m_saved != VuMxcsr)
			_mm_setcsr(VuMxcsr);
	}
	~VuFloatScope()
	{
		if (m_saved != VuMxcsr)
			_mm_setcsr(m_saved);
	}
	VuFloatScope(const VuFloatScope&) = delete;
	VuFloatScope& operator=(const VuFloatScope&) = delete;

private:
	u32 m_saved;
};
