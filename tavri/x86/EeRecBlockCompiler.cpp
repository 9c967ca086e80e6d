#include "x86/EeRecBlockCompiler.h"

#include "EE/R5900.h"
#include "x86/EeRecAnalysis.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"

using namespace x86Emitter;

u32 eeRecPc = 0;
u8 eeRecPcStored = 0;
u8 eeRecCodeStored = 0;

void eeRecFlushForCall(u32 flags)
{
	x86SlotFree(eax.Id);
	x86SlotFree(ecx.Id);
	x86SlotFree(edx.Id);

	if ((flags & 0x200) && !eeRecPcStored)
	{
		EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(eeRecPc));
		eeRecPcStored = 1;
	}
	if ((flags & 0x800) && !eeRecCodeStored)
	{
		EmitMovMemImm(ptr32[&cpuRegs.code], static_cast<s32>(cpuRegs.code));
		eeRecCodeStored = 1;
	}

	if (flags & 0x004)
		xmmSlotsFreeAll();
	else if (flags & 0x002)
		xmmSlotsFlush();
	if (flags & 0x010)
		mmxSlotsFreeAll();
	else if (flags & 0x008)
		mmxSlotsFlush();
	if (flags & 0x001)
		eeConstFlushAll();

	if (recSlots.mmxUsed)
	{
		EmitByte(0x0F);
		EmitByte(HostCpu.Has3DNOW() ? 0x0E : 0x77); // FEMMS or EMMS
		recSlots.mmxUsed = 0;
	}
}
