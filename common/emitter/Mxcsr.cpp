#include "emitter/Mxcsr.h"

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
