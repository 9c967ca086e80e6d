#pragma once

// The part of the recompilers' shared XMM register allocator that the emitter borrows registers from.
// The recompilers implement it; the emitter only asks for a free register, marks it as a temporary and
// gives it back.

#include "Utilities/Types.h"

namespace x86Emitter
{

// One allocator slot per host register; the XMM and MMX allocators keep the same record.
struct RecRegSlot
{
	u8 inuse;
	u8 type; // 0 = temporary
	u8 needed;
	u8 mode;
	s32 reg; // guest register held, -1 for none
	u16 age;
	u8 vu; // VU registers in XMM slots: the unit (0 or 1)
};
using XmmSlot = RecRegSlot;

inline constexpr int XmmSlotCount = 8;

class XmmRegisterAllocator
{
public:
	XmmSlot xmmSlots[XmmSlotCount] = {};
	u16 xmmAgeCounter = 0;

	// True when a slot is free or holds a guest value that can be given up; changes nothing.
	virtual bool xmmSlotAvailable() = 0;
	// Chooses a slot, writing back what it held; the caller marks it.
	virtual int _getFreeXMMreg() = 0;
	// Writes a dirty slot back and marks it free.
	virtual void xmmSlotFree(int slot) = 0;

protected:
	XmmRegisterAllocator() = default;
	~XmmRegisterAllocator() = default;
};

} // namespace x86Emitter
