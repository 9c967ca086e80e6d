#include "MemoryMapFakes.h"

#include "Hw/DataPathRegs.h"
#include "Hw/FifoPorts.h"

#include <cstdio>
#include <cstring>

namespace MemoryMapFakes
{
std::vector<std::string>& Calls()
{
	static std::vector<std::string> calls;
	return calls;
}

void Record(const char* name, u32 a, u32 b, bool withValue)
{
	char text[64];
	if (withValue)
		std::snprintf(text, sizeof(text), "%s %x %x", name, a, b);
	else
		std::snprintf(text, sizeof(text), "%s %x", name, a);
	Calls().push_back(text);
}

u32 dataPathValue = 0xd47a;
} // namespace MemoryMapFakes

using MemoryMapFakes::Record;

// The IPU, GIF/VIF and FIFO pages' rules are replaced at link time (--wrap, MemoryMapFakes.cmake): the page
// routines' calls land here, while the real units stay in the library for the tests of their own.
extern "C"
{
	u32 __wrap__Z15ipuReadRegisterj(u32 a)
	{
		Record("ipuRead", a);
		return MemoryMapFakes::dataPathValue;
	}
	void __wrap__Z17ipuReadRegister64jPy(u32 a, u64* result)
	{
		Record("ipuRead64", a);
		*result = (u64(0x64) << 32) | MemoryMapFakes::dataPathValue;
	}
	void __wrap__Z15ipuWriteControlj(u32 v)
	{
		Record("ipuWriteControl", v);
	}
	void __wrap__Z15ipuWriteCommandj(u32 v)
	{
		Record("ipuWriteCommand", v);
	}
	u32 __wrap__Z18gifVifReadRegisterj(u32 a)
	{
		Record("gifVifRead", a);
		return MemoryMapFakes::dataPathValue;
	}
	void __wrap__Z19gifVifWriteRegisterjj(u32 a, u32 v)
	{
		Record("gifVifWrite", a, v, true);
	}
}

namespace
{
__jitcallable u8 __fastcall FifoRead8(u32 a)
{
	Record("fifoRead8", a);
	return 0;
}
__jitcallable u16 __fastcall FifoRead16(u32 a)
{
	Record("fifoRead16", a);
	return 0;
}
__jitcallable u32 __fastcall FifoRead32(u32 a)
{
	Record("fifoRead32", a);
	return 0;
}
__jitcallable void __fastcall FifoRead64(u32 a, u64*)
{
	Record("fifoRead64", a);
}
__jitcallable void __fastcall FifoRead128(u32 a, u128*)
{
	Record("fifoRead128", a);
}
__jitcallable void __fastcall FifoWrite8(u32 a, u8 v)
{
	Record("fifoWrite8", a, v, true);
}
__jitcallable void __fastcall FifoWrite16(u32 a, u16 v)
{
	Record("fifoWrite16", a, v, true);
}
__jitcallable void __fastcall FifoWrite32(u32 a, u32 v)
{
	Record("fifoWrite32", a, v, true);
}
__jitcallable void __fastcall FifoWrite64(u32 a, const u64* v)
{
	Record("fifoWrite64", a, static_cast<u32>(*v), true);
}
__jitcallable void __fastcall FifoWrite128(u32 a, const u128* v)
{
	Record("fifoWrite128", a, v->_u32[0], true);
}
} // namespace

extern "C" VtlbRoutineSet __wrap__Z20eeHwFifoPageRoutinesj(u32)
{
	return {FifoRead8,  FifoRead16,  FifoRead32,  FifoRead64,  FifoRead128,
			FifoWrite8, FifoWrite16, FifoWrite32, FifoWrite64, FifoWrite128};
}

// ---- the GS worker and the vsync timing (recorded) ----
// The real GS worker links; a test that checks the calls to it wraps them (-Wl,--wrap, tests/tavri/Hw).
#include "EE/Counters.h"
#include "GS/MtgsThread.h"

extern "C"
{
	void __wrap__ZN10MtgsThread16SendSimplePacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command, u32 data0,
																	   u32, u32)
	{
		Record("mtgsSimplePacket", command, data0, true);
	}
	void __wrap__ZN10MtgsThread17SendPointerPacketE15MtgsRingCommandjjj(MtgsThread*, MtgsRingCommand command,
																		u32 offset, u32 size, u32)
	{
		Record("mtgsPointerPacket", command, offset + size, true);
	}
	void __wrap__ZN10MtgsThread11WaitForIdleEbbb(MtgsThread*, bool, bool, bool)
	{
		Record("mtgsWaitForIdle", 0);
	}
	void __wrap__ZN10MtgsThread7ResetGSEv(MtgsThread*)
	{
		Record("ResetGS", 0);
	}
}
// Weak: a program that links the EE counters (the end-to-end harness) gets the real vsync timing instead.
__attribute__((weak)) u64 UpdateVSyncRate()
{
	Record("UpdateVSyncRate", 0);
	return 0;
}

// ---- the units behind the DMA and counter registers ----
// Weak and silent: they only let a test link that pulls in the register window; a test that checks these
// calls records them through --wrap (tests/tavri/Hw), and a real unit linked in replaces them.
#include "Hw/Dma.h"
#include "VIF/Vif.h"

#define TAVRI_LINK_FILLER(declaration)                                                                                 \
	__attribute__((weak)) declaration {}
__attribute__((weak)) EeCounter eeCounters[4];
__attribute__((weak)) u32 rcntReadCount(u32)
{
	return 0;
}
TAVRI_LINK_FILLER(void rcntWriteCount(u32, u32))
TAVRI_LINK_FILLER(void rcntWriteMode(u32, u32))
TAVRI_LINK_FILLER(void rcntWriteTarget(u32, u32))
TAVRI_LINK_FILLER(void rcntWriteHold(u32, u32))
#undef TAVRI_LINK_FILLER
