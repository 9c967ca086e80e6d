#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuEmit.h"

#include "Config.h"
#include "EE/R5900.h"
#include "VU/VuInterpreter.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include "Utilities/Exceptions.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

using namespace x86Emitter;

u32 superVuRunCycles = 0;
s32 superVuPendingQ = -1;
s32 superVuPendingP = -1;
u32 superVuVu0CycleBudget = 0;
u32 superVuPrevBlockStart = 0;

namespace
{
// What the run entry keeps for the exit stub.
struct RunFrame
{
	u32 returnAddress;
	u32 vu;
	u32 esi, edi, ebx, ebp, esp;
};
RunFrame s_frame;

using RunEntryFn = void(__fastcall*)(u32 start, u32 vu);

struct Routines
{
	RunEntryFn runEntry = nullptr;
	u8* exitStub = nullptr;
	u8* interpreted[2] = {}; // a run handed to the interpreter whole
};

// The end of a run, charged to the unit and to the EE.
void __fastcall __jitcallable ProgramEnd(u32 vu)
{
	VuRegisterFile& regs = vuRegs[vu];
	regs.cycle += superVuRunCycles;
	cpuRegs.cycle += EmuConfig.Speedhacks.VUCycleSteal * std::min<u32>(superVuRunCycles, 3000);
	if (superVuPendingQ > 0)
		regs.VI[REG_Q] = regs.pendingQ;
	if (superVuPendingP > 0)
		VU1.VI[REG_P] = VU1.pendingP;
}

// A program with an op SuperVU does not compile hands the whole run to the interpreter: VU1 until its program
// ends, VU0 for its budget. The cycles it ran go to the run's count (the exit stub charges them).
template <int Unit>
void __fastcall __jitcallable InterpretRun()
{
	static IntVuProvider<Unit>* const interpreter = new IntVuProvider<Unit>(); // lives as long as the process
	VuRegisterFile& regs = vuRegs[Unit];
	const u32 before = regs.cycle;
	interpreter->Execute(Unit ? 0x7fffffff : static_cast<s32>(std::max<u32>(superVuVu0CycleBudget, 1)));
	superVuRunCycles += regs.cycle - before;
	regs.cycle = before;
}
// The routines live for the whole process, in one page of their own: the code caches are emptied by resets and
// released by Close, the routines never.
const Routines& GetRoutines()
{
	static const Routines routines = []
	{
		void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (page == MAP_FAILED)
			throw Exception::OutOfMemory(L"SuperVU run entry");
		std::memset(page, 0xCC, 4096);
		u8* const saved = EmitPtr;
		EmitPtr = static_cast<u8*>(page);
		Routines r;

		// Run entry (ECX start address, EDX unit).
		r.runEntry = reinterpret_cast<RunEntryFn>(EmitPtr);
		EmitPop(eax);
		EmitMovMemReg(ptr32[&s_frame.returnAddress], eax);
		EmitMovMemReg(ptr32[&s_frame.vu], edx);
		EmitMovMemImm(ptr32[&superVuRunCycles], 0);
		EmitPush(edx);
		EmitPush(ecx);
		EmitCallRel32(reinterpret_cast<const void*>(&superVuLookupProgram));
		EmitGroup1RegImm(G1::ADD, esp, 8);
		EmitMovMemReg(ptr32[&s_frame.esi], esi);
		EmitMovMemReg(ptr32[&s_frame.edi], edi);
		EmitMovMemReg(ptr32[&s_frame.ebx], ebx);
		EmitMovMemReg(ptr32[&s_frame.ebp], ebp);
		EmitMovMemReg(ptr32[&s_frame.esp], esp);
		EmitGroup1RegImm(G1::AND, esp, -16);
		EmitLdmxcsr(ptr32[&vuMxcsr]);
		EmitMovMemImm(ptr32[&superVuPendingQ], -1);
		EmitMovMemImm(ptr32[&superVuPendingP], -1);
		EmitJmpReg(eax);

		// Exit stub.
		EmitPtr += (16 - reinterpret_cast<uptr>(EmitPtr) % 16) % 16;
		r.exitStub = EmitPtr;
		EmitLdmxcsr(ptr32[&eeMxcsr]);
		EmitMovRegMem(esi, ptr32[&s_frame.esi]);
		EmitMovRegMem(edi, ptr32[&s_frame.edi]);
		EmitMovRegMem(ebx, ptr32[&s_frame.ebx]);
		EmitMovRegMem(ebp, ptr32[&s_frame.ebp]);
		EmitMovRegMem(esp, ptr32[&s_frame.esp]);
		EmitMovRegMem(ecx, ptr32[&s_frame.vu]);
		EmitCallRel32(reinterpret_cast<const void*>(&ProgramEnd));
		EmitJmpMem(ptr32[&s_frame.returnAddress]);

		for (u32 unit : {0u, 1u})
		{
			EmitPtr += (16 - reinterpret_cast<uptr>(EmitPtr) % 16) % 16;
			r.interpreted[unit] = EmitPtr;
			EmitCallRel32(reinterpret_cast<const void*>(unit ? &InterpretRun<1> : &InterpretRun<0>));
			EmitJumpTo(Cond::Always, r.exitStub);
		}

		EmitPtr = saved;
		return r;
	}();
	return routines;
}

} // namespace

u8* superVuExitStub()
{
	return GetRoutines().exitStub;
}

u8* superVuInterpretedRun(u32 vu)
{
	return GetRoutines().interpreted[vu & 1];
}

void superVuRunProgram(u32 start, u32 vu)
{
	GetRoutines().runEntry(start, vu);
}

void superVuEmitInterpretedProgram(u32 vu, SuperVuProgram& program)
{
	EmitPtr += (16 - reinterpret_cast<uptr>(EmitPtr) % 16) % 16;
	program.entry = EmitPtr;
	// The interpreter starts at VI[26]: a dynamic jump of compiled code into this program may not have set it.
	EmitMovMemImm(ptr32[&vuRegs[vu].VI[REG_MICRO_PC].UL[0]], program.startPc);
	EmitJumpTo(Cond::Always, superVuInterpretedRun(vu));
}
