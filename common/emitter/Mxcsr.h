#pragma once

// The SSE control and status word: bits 0-5 exception flags, 7-12 exception masks, 13-14 rounding control.

#include "Utilities/Types.h"

enum SSE_RoundMode : u32
{
	SSEround_Nearest = 0,
	SSEround_NegInf = 1,
	SSEround_PosInf = 2,
	SSEround_Chop = 3,
};

inline constexpr u32 MXCSR_ExceptionFlags = 0x003F;
inline constexpr u32 MXCSR_ExceptionMasks = 0x1F80;
inline constexpr u32 MXCSR_RoundShift = 13;
inline constexpr u32 MXCSR_RoundBits = 3u << MXCSR_RoundShift;

// Keeps only the bits the processor accepts (the mask FXSAVE reports).
inline void SSE_MXCSR_ApplyMask(u32& mxcsr, u32 supportedBits)
{
	mxcsr &= supportedBits;
}
// The same with the host's mask (HostMxcsrMask, set by the host CPU detection).
void SSE_MXCSR_ApplyHostMask(u32& mxcsr);
inline void SSE_MXCSR_MaskAllExceptions(u32& mxcsr)
{
	mxcsr |= MXCSR_ExceptionMasks;
}
inline void SSE_MXCSR_ClearExceptionFlags(u32& mxcsr)
{
	mxcsr &= ~MXCSR_ExceptionFlags;
}
inline void SSE_MXCSR_SetRoundMode(u32& mxcsr, u32 mode)
{
	mxcsr = (mxcsr & ~MXCSR_RoundBits) | ((mode & 3) << MXCSR_RoundShift);
}
inline SSE_RoundMode SSE_MXCSR_GetRoundMode(u32 mxcsr)
{
	return static_cast<SSE_RoundMode>((mxcsr >> MXCSR_RoundShift) & 3);
}

// "Nearest", "NegativeInfinity", "PositiveInfinity", "Chop"; anything else "Invalid".
const char* SSE_RoundModeName(int mode);
