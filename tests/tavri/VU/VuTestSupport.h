#pragma once

// Shared helpers of the VU tests: running one instruction word on a unit as the interpreter would (under the VU's
// rounding scope), register assignments as table data, and a host MXCSR override for the rounding checks.

#include "VU/VuFloatScope.h"
#include "VU/VuOpcodes.h"

#include <xmmintrin.h>

#include <cstring>
#include <vector>

namespace vutest
{
// Where a value sits in a register file.
struct Loc
{
	enum Kind : u8
	{
		VF,
		ACC,
		VI,
	};
	Kind kind;
	u8 index;
	u8 lane;
	u32 value;
};
inline Loc vfl(u32 reg, u32 lane, u32 value)
{
	return {Loc::VF, static_cast<u8>(reg), static_cast<u8>(lane), value};
}
inline Loc accl(u32 lane, u32 value)
{
	return {Loc::ACC, 0, static_cast<u8>(lane), value};
}
inline Loc vil(u32 reg, u32 value)
{
	return {Loc::VI, static_cast<u8>(reg), 0, value};
}

inline u32& At(VuRegisterFile& vu, const Loc& l)
{
	switch (l.kind)
	{
		case Loc::VF: return vu.VF[l.index].UL[l.lane];
		case Loc::ACC: return vu.ACC.UL[l.lane];
		default: return vu.VI[l.index].UL[0];
	}
}

inline void ClearUnit(VuRegisterFile& vu)
{
	u8* keepMem = vu.dataMem;
	u8* keepMicro = vu.microMem;
	std::memset(&vu, 0, sizeof(vu));
	vu.VF[0].UL[3] = 0x3f800000;
	vu.dataMem = keepMem;
	vu.microMem = keepMicro;
}

inline void RunUpperWord(u32 unit, u32 word)
{
	VuFloatScope scope;
	vuRegs[unit].code = word;
	vuExecUpper(unit, word);
}
inline void RunLowerWord(u32 unit, u32 word)
{
	VuFloatScope scope;
	vuRegs[unit].code = word;
	vuExecLower(unit, word);
}

// Sets the thread's MXCSR for the lifetime of the object (the EE's word is 0xFFC0).
class HostMxcsr
{
public:
	explicit HostMxcsr(u32 value) : m_saved(_mm_getcsr()) { _mm_setcsr(value); }
	~HostMxcsr() { _mm_setcsr(m_saved); }

private:
	u32 m_saved;
};
inline u32 CurrentMxcsr()
{
	return _mm_getcsr() & ~0x3Fu; // without the sticky exception flags
}
} // namespace vutest
