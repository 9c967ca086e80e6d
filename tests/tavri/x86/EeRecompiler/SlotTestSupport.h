#pragma once

// The compile-time state of the allocator and the constants, as the allocator, analysis and template
// tests set it up: everything empty, or slots filled by hand.

#include "EE/R5900.h"
#include "x86/EeRecAnalysis.h"
#include "x86/RecSlotAllocator.h"

namespace SlotTest
{
inline void* Gpr(int r, int offset = 0)
{
	return reinterpret_cast<u8*>(&cpuRegs.gpr[r]) + offset;
}

// Every table empty, no constants but r0, no record (every register live) and VU0 current.
inline void ClearCompileState()
{
	xmmSlotsReset();
	mmxSlotsReset();
	x86SlotsReset();
	eeConstReset();
	recSlots.record = nullptr;
	recSlots.currentVu = nullptr;
	recSlots.mmxUsed = 0;
	eeRecCurrentRecord = nullptr;
}

// Slots in use and not needed.
inline void PutXmm(int slot, XmmSlotType type, int reg, u8 mode, u16 age = 0)
{
	XmmSlot& s = recSlots.xmmSlots[slot];
	s = XmmSlot{};
	s.inuse = 1;
	s.type = type;
	s.reg = reg;
	s.mode = mode;
	s.age = age;
}
inline void PutMmx(int slot, s32 id, u8 mode, u16 age = 0)
{
	MmxSlot& s = recSlots.mmxSlots[slot];
	s = MmxSlot{};
	s.inuse = 1;
	s.reg = id;
	s.mode = mode;
	s.age = age;
}
inline void PutX86(int slot, u8 type, int reg, u8 mode, u16 age = 0)
{
	X86Slot& s = recSlots.x86Slots[slot];
	s = X86Slot{};
	s.inuse = 1;
	s.type = type;
	s.reg = static_cast<u8>(reg);
	s.mode = mode;
	s.age = age;
}
} // namespace SlotTest
