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
		VI,       // whole first word of the slot
		PendingQ, // pendingQ / pendingP
		PendingP,
		Status, // the work copies
		Mac,
		Clip,
		Mem, // a word of the unit's data memory at byte `offset`
	};
	Kind kind;
	u8 index;
	u8 lane;
	u32 value;
	s8 unit = -1; // another unit's register file than the one under test
	u32 offset = 0;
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

inline Loc vfOf(u32 unit, u32 reg, u32 lane, u32 value)
{
	Loc l = vfl(reg, lane, value);
	l.unit = static_cast<s8>(unit);
	return l;
}
inline Loc viOf(u32 unit, u32 reg, u32 value)
{
	Loc l = vil(reg, value);
	l.unit = static_cast<s8>(unit);
	return l;
}
inline Loc pendingQ(u32 value)
{
	return {Loc::PendingQ, 0, 0, value};
}
inline Loc pendingP(u32 value)
{
	return {Loc::PendingP, 0, 0, value};
}
inline Loc statusWork(u32 value)
{
	return {Loc::Status, 0, 0, value};
}
inline Loc macWork(u32 value)
{
	return {Loc::Mac, 0, 0, value};
}
inline Loc clipWork(u32 value)
{
	return {Loc::Clip, 0, 0, value};
}
inline Loc mem(u32 byteOffset, u32 value)
{
	Loc l{Loc::Mem, 0, 0, value};
	l.offset = byteOffset;
	return l;
}

inline u32& At(VuRegisterFile& tested, const Loc& l)
{
	VuRegisterFile& vu = l.unit < 0 ? tested : vuRegs[l.unit];
	switch (l.kind)
	{
		case Loc::VF: return vu.VF[l.index].UL[l.lane];
		case Loc::ACC: return vu.ACC.UL[l.lane];
		case Loc::VI: return vu.VI[l.index].UL[0];
		case Loc::PendingQ: return vu.pendingQ.UL[0];
		case Loc::PendingP: return vu.pendingP.UL[0];
		case Loc::Status: return vu.statusFlag;
		case Loc::Mac: return vu.macFlag;
		case Loc::Clip: return vu.clipFlag;
		case Loc::Mem: break;
	}
	return *reinterpret_cast<u32*>(vu.dataMem + l.offset);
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

// The VU memory block for the tests: the machine's own reserve, placed and reset once per test program.
void EnsureVuMemory();
// Clears both units' registers and data and micro memories.
void ClearMachine();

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
