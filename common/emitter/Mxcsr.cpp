/*
 * Applies the detected host mask to an MXCSR value, which clears every bit while that mask is
 * still 0, and names rounding modes.
 */
#include "emitter/Mxcsr.h"

#include "emitter/HostCpu.h"

void SSE_MXCSR_ApplyHostMask(u32& mxcsr)
{
	SSE_MXCSR_ApplyMask(mxcsr, HostMxcsrMask);
}

const char* SSE_RoundModeName(int mode)
{
	switch (mode)
	{
		case SSEround_Nearest: return "Nearest";
		case SSEround_NegInf: return "NegativeInfinity";
		case SSEround_PosInf: return "PositiveInfinity";
		case SSEround_Chop: return "Chop";
		default: return "Invalid";
	}
}
