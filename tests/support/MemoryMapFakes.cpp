#include "MemoryMapFakes.h"

#include "CDVD/Cdvd.h"
#include "GS/GsRegs.h"
#include "Hw/DataPathRegs.h"
#include "Hw/FifoPorts.h"
#include "VU/MtvuThread.h"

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

u8 cdvdValue = 0x5c;
u32 dataPathValue = 0xd47a;
} // namespace MemoryMapFakes

using MemoryMapFakes::Record;

u8 cdvdRead8(u8 reg)
{
	Record("cdvdRead8", reg);
	return MemoryMapFakes::cdvdValue;
}
void cdvdWrite8(u8 reg, u8 value)
{
	Record("cdvdWrite8", reg, value, true);
}

alignas(16) u8 GsPrivRegs[GsPrivRegsSize];
__jitcallable void __fastcall gsWrite8(u32 a, u8 v)
{
	Record("gsWrite8", a, v, true);
}
__jitcallable void __fastcall gsWrite16(u32 a, u16 v)
{
	Record("gsWrite16", a, v, true);
}
__jitcallable void __fastcall gsWrite32(u32 a, u32 v)
{
	Record("gsWrite32", a, v, true);
}
__jitcallable void __fastcall gsWrite64Page0(u32 a, const u64* v)
{
	Record("gsWrite64Page0", a, static_cast<u32>(*v), true);
}
__jitcallable void __fastcall gsWrite128Page0(u32 a, const u128* v)
{
	Record("gsWrite128Page0", a, v->_u32[0], true);
}
__jitcallable void __fastcall gsWrite64Page1(u32 a, const u64* v)
{
	Record("gsWrite64Page1", a, static_cast<u32>(*v), true);
}
__jitcallable void __fastcall gsWrite128Page1(u32 a, const u128* v)
{
	Record("gsWrite128Page1", a, v->_u32[0], true);
}

MtvuThread vu1Thread;
void MtvuThread::WaitUntilIdle()
{
	Record("mtvuWait", 0);
}
void MtvuThread::WriteMicroMem(u32 offset, const void* data, u32 size)
{
	u32 first = 0;
	std::memcpy(&first, data, size < 4 ? size : 4);
	Record("mtvuMicro", offset, size, true);
}
void MtvuThread::WriteDataMem(u32 offset, const void*, u32 size)
{
	Record("mtvuData", offset, size, true);
}

u32 ipuReadRegister(u32 a)
{
	Record("ipuRead", a);
	return MemoryMapFakes::dataPathValue;
}
void ipuReadRegister64(u32 a, u64* result)
{
	Record("ipuRead64", a);
	*result = (u64(0x64) << 32) | MemoryMapFakes::dataPathValue;
}
void ipuWriteControl(u32 v)
{
	Record("ipuWriteControl", v);
}
void ipuWriteCommand(u32 v)
{
	Record("ipuWriteCommand", v);
}
u32 gifVifReadRegister(u32 a)
{
	Record("gifVifRead", a);
	return MemoryMapFakes::dataPathValue;
}
void gifVifWriteRegister(u32 a, u32 v)
{
	Record("gifVifWrite", a, v, true);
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

VtlbRoutineSet eeHwFifoPageRoutines(u32)
{
	return {FifoRead8,  FifoRead16,  FifoRead32,  FifoRead64,  FifoRead128,
			FifoWrite8, FifoWrite16, FifoWrite32, FifoWrite64, FifoWrite128};
}

// ---- the IOP's hardware register pages (the IOP unit declares them; until it defines them the memory
// tests route to these recorders) ----
#include "IOP/IopHw.h"

#define TAVRI_IOP_HW_READ(name, type)                                                                                  \
	__jitcallable type __fastcall name(u32 a)                                                                          \
	{                                                                                                                  \
		Record(#name, a);                                                                                              \
		return static_cast<type>(iopHw32(a & ~3u) >> (8 * (a & (4 - sizeof(type)))));                                  \
	}
#define TAVRI_IOP_HW_WRITE(name, type)                                                                                 \
	__jitcallable void __fastcall name(u32 a, type v)                                                                  \
	{                                                                                                                  \
		Record(#name, a, v, true);                                                                                     \
		std::memcpy(&iopHwRegs[a & (0xffff & ~(sizeof(type) - 1))], &v, sizeof(type));                                 \
	}
TAVRI_IOP_HW_READ(iopHwRead8Page1, u8)
TAVRI_IOP_HW_READ(iopHwRead16Page1, u16)
TAVRI_IOP_HW_READ(iopHwRead32Page1, u32)
TAVRI_IOP_HW_WRITE(iopHwWrite8Page1, u8)
TAVRI_IOP_HW_WRITE(iopHwWrite16Page1, u16)
TAVRI_IOP_HW_WRITE(iopHwWrite32Page1, u32)
TAVRI_IOP_HW_READ(iopHwRead8Page3, u8)
TAVRI_IOP_HW_READ(iopHwRead16Page3, u16)
TAVRI_IOP_HW_READ(iopHwRead32Page3, u32)
TAVRI_IOP_HW_WRITE(iopHwWrite8Page3, u8)
TAVRI_IOP_HW_WRITE(iopHwWrite16Page3, u16)
TAVRI_IOP_HW_WRITE(iopHwWrite32Page3, u32)
TAVRI_IOP_HW_READ(iopHwRead8Page8, u8)
TAVRI_IOP_HW_READ(iopHwRead16Page8, u16)
TAVRI_IOP_HW_READ(iopHwRead32Page8, u32)
TAVRI_IOP_HW_WRITE(iopHwWrite8Page8, u8)
TAVRI_IOP_HW_WRITE(iopHwWrite16Page8, u16)
TAVRI_IOP_HW_WRITE(iopHwWrite32Page8, u32)
#undef TAVRI_IOP_HW_READ
#undef TAVRI_IOP_HW_WRITE

// The plain accessors of the other IOP hardware pages: the image itself, no record.
__jitcallable u8 __fastcall iopHwReadPlain8(u32 a)
{
	return iopHw8(a);
}
__jitcallable u16 __fastcall iopHwReadPlain16(u32 a)
{
	return iopHw16(a);
}
__jitcallable u32 __fastcall iopHwReadPlain32(u32 a)
{
	return iopHw32(a);
}
__jitcallable void __fastcall iopHwWritePlain8(u32 a, u8 v)
{
	iopHw8(a) = v;
}
__jitcallable void __fastcall iopHwWritePlain16(u32 a, u16 v)
{
	iopHw16(a) = v;
}
__jitcallable void __fastcall iopHwWritePlain32(u32 a, u32 v)
{
	iopHw32(a) = v;
}
