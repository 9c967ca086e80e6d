#pragma once

// What generated memory access asks of the recompilers' shared register allocator: spare XMM or MMX
// registers for a 64-bit copy, and a flush of the caller-saved registers before a call into C++. The
// XMM half is the emitter's allocator interface; the MMX half and the flush are here. Until the
// recompilers install their allocator nothing is spare and nothing needs flushing.

#include "emitter/RegisterAllocator.h"

using MmxSlot = x86Emitter::RecRegSlot;

inline constexpr int MmxSlotCount = 8;

class MmxRegisterAllocator
{
public:
	MmxSlot mmxSlots[MmxSlotCount] = {};
	u16 mmxAgeCounter = 0;

	// True when a slot is free or holds a guest value that can be given up; changes nothing.
	virtual bool mmxSlotAvailable() = 0;
	// Chooses a slot, writing back what it held; the caller marks it.
	virtual int _getFreeMMXreg() = 0;

protected:
	MmxRegisterAllocator() = default;
	~MmxRegisterAllocator() = default;
};

// The MMX allocator asked on this thread (null: none).
void SetMmxAllocator(MmxRegisterAllocator* allocator);
MmxRegisterAllocator* GetMmxAllocator();

// Writes back and frees the caller-saved registers named by the mask before generated code calls a
// routine. The recompilers install the flush they need; without one there is nothing to flush.
using recFlushForCallFn = void (*)(u32 flushMask);
extern recFlushForCallFn recFlushForCallHandler;

inline void recFlushForCall(u32 flushMask)
{
	if (recFlushForCallHandler)
		recFlushForCallHandler(flushMask);
}
