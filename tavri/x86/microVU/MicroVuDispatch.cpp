/*
 * Generates the code that enters and leaves each unit's compiled blocks, and holds the C++
 * routines that this code calls. microVuExecute calls the start dispatcher, whose search returns
 * the address of the block it then jumps to; the exit dispatcher later runs microVuEndHook and
 * returns from that same call. The template wrappers fix the unit when the code is generated, so
 * compiled code passes no unit pointer.
 */
#include "x86/microVU/MicroVuDispatch.h"

#include "x86/microVU/MicroVuEmit.h"

#include "Config.h"
#include "EE/R5900.h"
#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

using namespace x86Emitter;

namespace
{
template <int U>
u8* __fastcall __jitcallable SearchRoutine(u32 startPC, u32 cycles)
{
	return microVuSearchProgram(microVuUnit(U), startPC, cycles);
}

template <int U>
void __fastcall __jitcallable EndRoutine()
{
	microVuEndHook(microVuUnit(U));
}

template <int U>
u8* __fastcall __jitcallable BranchRoutine(u32 targetPC, MicroBlock* block)
{
	return microVuBranchTarget(microVuUnit(U), targetPC, block);
}

// At every VU0 program end: the next start looks its block up from a clean state, unless micro memory was written
// meanwhile (then the state was cleared already).
void __fastcall __jitcallable ClearEntryStateRoutine()
{
	if (!microVu0.cleared)
		std::memset(&microVu0.entryState, 0, sizeof(microVu0.entryState));
}

template <int U>
void __fastcall __jitcallable IllegalOpRoutine(u32 number, u32 address)
{
	Console.Error("microVU%d Warning: Exiting... Block started with illegal opcode. [%04x] [%03d]", U, address, number);
}

void LoadBroadcast(const MicroVuState& mvu, u32 vi, u32* instances)
{
	EmitMovapsLoad(Simd::MOVAPS, xmm0, ptr128[&mvuemit::Regs(mvu).VI[vi]]);
	EmitShufps(xmm0, xmm0, 0);
	EmitMovapsStore(Simd::MOVAPS, ptr128[instances], xmm0);
}
} // namespace

void microVuGenDispatchers(MicroVuState& mvu)
{
	VuRegisterFile& vu = mvuemit::Regs(mvu);

	mvu.startDispatcher = EmitPtr;
	EmitPush(ebp);
	EmitPush(ebx);
	EmitPush(esi);
	EmitPush(edi);
	// ECX and EDX still hold the start address and the cycles, since the pushes leave them alone,
	// so they pass straight on to the search. Its result in EAX must survive until the final jump,
	// which is why the loads in between use only other registers.
	EmitCallRel32(reinterpret_cast<const void*>(mvu.index ? &SearchRoutine<1> : &SearchRoutine<0>));
	EmitLdmxcsr(ptr32[&vuMxcsr]);
	EmitMovRegMem(ebx, mvuemit::Vi(mvu, REG_STATUS_FLAG));
	EmitMovRegReg(ebp, ebx);
	EmitMovRegReg(esi, ebx);
	EmitMovRegReg(edi, ebx);
	LoadBroadcast(mvu, REG_MAC_FLAG, mvu.macFlag);
	LoadBroadcast(mvu, REG_CLIP_FLAG, mvu.clipFlag);
	EmitMovapsLoad(Simd::MOVAPS, xmm0, ptr128[&vu.VI[REG_P]]);
	EmitMovapsLoad(Simd::MOVAPS, xmm7, ptr128[&vu.VI[REG_Q]]);
	// Lanes 0 and 1 are taken from XMM7 and lanes 2 and 3 from XMM0, which gives Q, Q, P, P.
	EmitShufps(xmm7, xmm0, 0);
	EmitJmpReg(eax);

	mvu.exitDispatcher = EmitPtr;
	EmitLdmxcsr(ptr32[&eeMxcsr]);
	EmitCallRel32(reinterpret_cast<const void*>(mvu.index ? &EndRoutine<1> : &EndRoutine<0>));
	EmitPop(edi);
	EmitPop(esi);
	EmitPop(ebx);
	EmitPop(ebp);
	EmitRet();
}

void microVuExecute(MicroVuState& mvu, u32 cycles)
{
	const MicroStartFn start = reinterpret_cast<MicroStartFn>(mvu.startDispatcher);
	start(mvuemit::Regs(mvu).VI[REG_MICRO_PC].UL[0], cycles);
}

void microVuEndHook(MicroVuState& mvu)
{
	mvu.cachePos = EmitPtr;
	if (mvu.cachePos < mvu.cacheStart || mvu.cachePos >= mvu.cacheEnd)
	{
		Console.WriteLine(mvu.index ? ConsoleColor::Orange : ConsoleColor::Magenta,
						  "microVU%d: Program cache limit reached.", static_cast<int>(mvu.index));
		microVuReset(mvu, false);
	}
	// With a budget of 1000 and 200 left, run is 800; cyclesLeft then holds the cycles run, no
	// longer the remainder.
	const u32 run = mvu.cycleBudget - mvu.cyclesLeft;
	mvuemit::Regs(mvu).cycle += run;
	mvu.cyclesLeft = run;
	if (mvu.index == 1 && vuThreadInUse())
		return;
	// At most 3000 cycles are charged: a run of 5000 with a steal setting of 2 adds 6000.
	cpuRegs.cycle += EmuConfig.Speedhacks.VUCycleSteal * std::min<u32>(run, 3000);
}

const void* microVuBranchTargetRoutine(const MicroVuState& mvu)
{
	return reinterpret_cast<const void*>(mvu.index ? &BranchRoutine<1> : &BranchRoutine<0>);
}

const void* microVuClearEntryStateRoutine()
{
	return reinterpret_cast<const void*>(&ClearEntryStateRoutine);
}

const void* microVuIllegalOpRoutine(const MicroVuState& mvu)
{
	return reinterpret_cast<const void*>(mvu.index ? &IllegalOpRoutine<1> : &IllegalOpRoutine<0>);
}
