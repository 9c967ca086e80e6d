#include "x86/EeRecDispatcher.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "Memory/vtlbCodegen.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecInvalidate.h"
#include "x86/EeRecLookup.h"
#include "x86/EeRecompiler.h"
#include "x86/RecSlotAllocator.h"
#include "x86/RecUnwind.h"

#include "Utilities/VirtualMemory.h"
#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"

#include <cstring>
#include <memory>

using namespace x86Emitter;

const u8* eeRecDispatchEvent = nullptr;
const u8* eeRecDispatch = nullptr;
const u8* eeRecEnter = nullptr;
const u8* eeRecExit = nullptr;
EeRecSavedStack eeRecSavedStack = {};
EeRecFrameCheckLog eeRecFrameCheckLog = {};

namespace
{
alignas(4096) u8 s_page[eeRecDispatcherPageSize];

EeRecEventTestFn s_eventTest = eeEventTest;
bool s_built = false;

std::unique_ptr<RecUnwindRange> s_pageUnwind;
std::unique_ptr<RecUnwindRange> s_exitUnwind;
std::unique_ptr<RecUnwindRange> s_stubUnwind;
uptr s_unwindExit = 0;

// Entry points start on 16 bytes (the filler is the page's 0xCC), except on hosts with SSSE3.
void Align()
{
	if (HostCpu.HasSSSE3())
		return;
	const uptr p = reinterpret_cast<uptr>(EmitPtr);
	EmitPtr = reinterpret_cast<u8*>((p + 15) & ~uptr(15));
}

// The jump through the slot of cpuRegs.pc; EAX and the two registers given are scratch.
void EmitDispatchJump(x86Reg32 pc, x86Reg32 slots)
{
	EmitMovRegMem(eax, ptr32[&cpuRegs.pc]);
	EmitMovRegReg(pc, eax);
	EmitGroup2Reg(G2::SHR, eax, 16);
	EmitMovRegMem(slots, ptr32[eax * 4 + static_cast<s32>(reinterpret_cast<uptr>(eeRecLut))]);
	EmitJmpMem(ptr32[slots + pc]);
}
void EmitDispatchJump()
{
	EmitDispatchJump(ebx, ecx);
}

// The page's CALL of the event test, at offset 0.
void WriteEventTestCall()
{
	u8* const saved = EmitPtr;
	EmitPtr = s_page;
	EmitCallRel32(reinterpret_cast<const void*>(s_eventTest));
	EmitPtr = saved;
}

void RegisterStubUnwind()
{
	// The vtlb stubs run on the block frame (blocks reach them by a jump, not a call).
	if (!s_stubUnwind && vtlbDispatchStubPage())
	{
		const uptr stubs = reinterpret_cast<uptr>(vtlbDispatchStubPage());
		s_stubUnwind = std::make_unique<RecUnwindRange>(stubs, stubs + HostPageSize, RecFrameKind::Block);
	}
}

void RegisterUnwind()
{
	const uptr page = reinterpret_cast<uptr>(s_page);
	const uptr exit = reinterpret_cast<uptr>(eeRecExit);
	if (s_unwindExit != exit)
	{
		s_pageUnwind.reset();
		s_exitUnwind.reset();
		// The unwinder looks up return address - 1: the byte before the exit routine belongs to its frame.
		s_pageUnwind = std::make_unique<RecUnwindRange>(page, exit - 1, RecFrameKind::Block);
		s_exitUnwind =
			std::make_unique<RecUnwindRange>(exit - 1, page + eeRecDispatcherPageSize, RecFrameKind::EnterExit);
		s_unwindExit = exit;
	}
	RegisterStubUnwind();
}
} // namespace

void eeRecDescribeStubPage()
{
	RegisterStubUnwind();
}

const u8* eeRecDispatcherPage()
{
	return s_page;
}

void eeRecSetEventTestHook(EeRecEventTestFn hook)
{
	s_eventTest = hook ? hook : eeEventTest;
	if (!s_built)
		return;
	HostPageProtect(s_page, eeRecDispatcherPageSize, PageAccessMode::ReadWrite());
	WriteEventTestCall();
	HostPageProtect(s_page, eeRecDispatcherPageSize, PageAccessMode::ReadExec());
}

EeRecEventTestFn eeRecEventTestHook()
{
	return s_eventTest;
}

void __fastcall eeRecFrameCheckFailed(u32 isEbp, u32 value)
{
	++eeRecFrameCheckLog.count;
	eeRecFrameCheckLog.lastKind = isEbp;
	eeRecFrameCheckLog.lastValue = value;
}

RecUnwindRange* recRegisterCodeRange(uptr begin, uptr end)
{
	return new RecUnwindRange(begin, end, RecFrameKind::Block);
}

void recDeregisterCodeRange(RecUnwindRange* range)
{
	delete range;
}

// --------------------------------------------------------------------------------------
//  The page
// --------------------------------------------------------------------------------------
void eeRecEmitFrameCheck()
{
	if (!EmuConfig.Cpu.Recompiler.StackFrameChecks)
		return;
	EmitAluRegMem(G1::CMP, ebp, ptr32[&eeRecSavedStack.ebp]);
	PendingJump ebpOk = EmitJump(Cond::E, 1);
	EmitMovRegImm(ecx, 1);
	EmitMovRegReg(edx, ebp);
	EmitCallRel32(reinterpret_cast<const void*>(&eeRecFrameCheckFailed));
	EmitMovRegMem(ebp, ptr32[&eeRecSavedStack.ebp]);
	ebpOk.SetTarget();

	EmitAluRegMem(G1::CMP, esp, ptr32[&eeRecSavedStack.esp]);
	PendingJump espOk = EmitJump(Cond::E, 1);
	EmitGroup1RegReg(G1::XOR, ecx, ecx);
	EmitMovRegReg(edx, esp);
	EmitCallRel32(reinterpret_cast<const void*>(&eeRecFrameCheckFailed));
	EmitMovRegMem(esp, ptr32[&eeRecSavedStack.esp]);
	espOk.SetTarget();
}

void eeRecBuildDispatchers()
{
	u8* const saved = EmitPtr;
	HostPageProtect(s_page, eeRecDispatcherPageSize, PageAccessMode::ReadWrite());
	std::memset(s_page, 0xCC, sizeof(s_page));

	eeRecDispatchEvent = s_page;
	WriteEventTestCall();
	EmitPtr = s_page + 5;

	eeRecDispatch = EmitPtr;
	eeRecEmitFrameCheck();
	EmitDispatchJump();

	Align();
	const u8* const compileStub = EmitPtr;
	eeRecEmitFrameCheck();
	EmitMovRegMem(ecx, ptr32[&cpuRegs.pc]);
	EmitCallRel32(reinterpret_cast<const void*>(&eeRecCompileBlock));
	EmitDispatchJump();

	Align();
	const u8* const inBlockStub = EmitPtr;
	EmitJumpTo(Cond::Always, compileStub);

	// The manual blocks' exits (entered by a jump, so they call and then leave through the exit routine).
	Align();
	u8* const clearBlock = EmitPtr;
	EmitCallRel32(reinterpret_cast<const void*>(&eeRecClearManualBlock));
	u8* const clearBlockExit = EmitPtr;
	EmitPtr += 5;
	Align();
	u8* const clearPage = EmitPtr;
	EmitCallRel32(reinterpret_cast<const void*>(&eeRecClearManualPage));
	u8* const clearPageExit = EmitPtr;
	EmitPtr += 5;

	Align();
	eeRecEnter = EmitPtr;
	EmitPush(ebp);
	EmitMovRegReg(ebp, esp);
	EmitGroup1RegImm(G1::AND, esp, -16);
	EmitGroup1RegImm(G1::SUB, esp, 32);
	EmitMovMemReg(ptr32[ebp - 12], edi);
	EmitMovMemReg(ptr32[ebp - 8], esi);
	EmitMovMemReg(ptr32[ebp - 4], ebx);
	// The return address of the block frame: the exit routine, known once it is placed.
	EmitMovMemImm(ptr32[esp + 12], 0);
	u8* const exitImmediate = EmitPtr - 4;
	EmitMovMemReg(ptr32[esp + 8], ebp);
	EmitLea(ebp, ptr32[esp + 8]);
	EmitMovMemReg(ptr32[&eeRecSavedStack.esp], esp);
	EmitMovMemReg(ptr32[&eeRecSavedStack.ebp], ebp);
	EmitJumpTo(Cond::Always, eeRecDispatch);

	Align();
	eeRecExit = EmitPtr;
	EmitByte(0xC9); // LEAVE
	EmitMovRegMem(edi, ptr32[ebp - 12]);
	EmitMovRegMem(esi, ptr32[ebp - 8]);
	EmitMovRegMem(ebx, ptr32[ebp - 4]);
	EmitByte(0xC9);
	EmitRet();
	const u32 exitAddress = static_cast<u32>(reinterpret_cast<uptr>(eeRecExit));
	std::memcpy(exitImmediate, &exitAddress, 4);
	u8* const end = EmitPtr;
	for (u8* jump : {clearBlockExit, clearPageExit})
	{
		EmitPtr = jump;
		EmitByte(0xE9);
		EmitDword(static_cast<u32>(reinterpret_cast<uptr>(eeRecExit) - reinterpret_cast<uptr>(jump + 5)));
	}
	EmitPtr = end;
	eeRecClearManualBlockThunk = clearBlock;
	eeRecClearManualPageThunk = clearPage;

	HostPageProtect(s_page, eeRecDispatcherPageSize, PageAccessMode::ReadExec());
	EmitPtr = saved;
	s_built = true;

	eeRecSetStubs(reinterpret_cast<uptr>(compileStub), reinterpret_cast<uptr>(inBlockStub));
	eeRecBlockMap.SetRecompileTarget(reinterpret_cast<uptr>(compileStub));
	RegisterUnwind();
}

// --------------------------------------------------------------------------------------
//  Cycles
// --------------------------------------------------------------------------------------
u32 eeRecScaleBlockCycles()
{
	const u32 c = eeRecBlockCycles;
	const u32 rate = EmuConfig.Speedhacks.EECycleRate;
	if (c <= 40 || rate == 0)
		return c >> 3;
	const bool middle = c > 80 && c <= 168;
	if (rate == 1)
		return (c * (middle ? 7 : 5)) >> 5;
	return (c * (middle ? 9 : 7)) >> 5;
}

u32 eeRecBlockCycleCharge()
{
	const u32 c = eeRecScaleBlockCycles();
	return c ? c : 1;
}

// --------------------------------------------------------------------------------------
//  Exits
// --------------------------------------------------------------------------------------
void eeRecEmitBlockExit(u32 newPc, bool targetInEsi)
{
	const s32 charge = static_cast<s32>(eeRecBlockCycleCharge());
	eeRecEmitFrameCheck();

	if (EmuConfig.Speedhacks.WaitLoop && eeRecIdleLoop && newPc == eeRecBranchTarget)
	{
		// Nothing in the loop changes until the next event: skip to it.
		EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(newPc));
		EmitMovRegMem(eax, ptr32[&eeNextEventCycle]);
		EmitGroup1MemImm(G1::ADD, ptr32[&cpuRegs.cycle], charge);
		EmitAluRegMem(G1::CMP, eax, ptr32[&cpuRegs.cycle]);
		EmitCmovccRegMem(Cond::S, eax, ptr32[&cpuRegs.cycle]);
		EmitMovMemReg(ptr32[&cpuRegs.cycle], eax);
		EmitJumpTo(Cond::Always, eeRecDispatchEvent);
		return;
	}

	// A loop's back edge past its entry test, while what it tested is still known, carries the upper words
	// left pending round; every other way out stores them first.
	const bool pastTest =
		newPc != 0xFFFFFFFF && eeRecLoopBody && newPc == eeRecLoopStart && eeRecAllSextKnown(eeRecLoopSext);
	if (!pastTest || !eeRecUpperCarrying())
		eeRecUpperStorePending();
	if (pastTest)
		eeRecRecentEndRound();
	EmitMovRegMem(eax, ptr32[&cpuRegs.cycle]);
	EmitGroup1RegImm(G1::ADD, eax, charge);
	EmitMovMemReg(ptr32[&cpuRegs.cycle], eax);
	EmitAluRegMem(G1::SUB, eax, ptr32[&eeNextEventCycle]);
	if (newPc == 0xFFFFFFFF)
	{
		// The dispatcher's look-up in line: each indirect exit has a jump of its own for the host to predict.
		EmitJumpTo(Cond::NS, eeRecDispatchEvent);
		if (targetInEsi)
		{
			EmitMovRegReg(eax, esi);
			EmitGroup2Reg(G2::SHR, eax, 16);
			EmitMovRegMem(edx, ptr32[eax * 4 + static_cast<s32>(reinterpret_cast<uptr>(eeRecLut))]);
			EmitJmpMem(ptr32[edx + esi]);
		}
		else
		{
			EmitDispatchJump(ecx, edx);
		}
		return;
	}
	else
	{
		// The linked jump leaves pc as it was: the block it reaches does not read it, and the jump's tail stores
		// it while the target is not compiled. Only the way to the event test stores it.
		s32* const disp = EmitJccNear(Cond::S, 0);
		if (pastTest && eeRecUpperCarrying())
		{
			// Once the block is dropped or compiled anew, the jump goes on to the code below, which stores pc and
			// the upper words the body expected pending and leaves by the event test.
			eeRecBlockMap.LinkJumpWithFallback(eeRecPhysicalOf(newPc), disp, reinterpret_cast<uptr>(eeRecLoopBody),
											   reinterpret_cast<uptr>(EmitPtr));
		}
		else
		{
			// A loop's back edge past its entry test, while what it tested is still known: the jump stays
			// recorded, so that a change of the code points it at its tail as any other.
			eeRecLinkJump(disp, newPc, pastTest ? eeRecLoopBody : nullptr);
		}
		EmitMovMemImm(ptr32[&cpuRegs.pc], static_cast<s32>(newPc));
	}
	eeRecUpperStorePending();
	EmitJumpTo(Cond::Always, eeRecDispatchEvent);
}

void eeRecJumpImm(u32 target)
{
	eeRecBranchState = 1;
	recFlushForCall(0x1FF);
	eeRecEmitBlockExit(target);
}

// After the delay slot: the target from ESI, or from where the slot's code made ESI give it up.
bool eeRecStoreJumpTarget()
{
	return x86SlotStoreJumpTarget(&cpuRegs.pc);
}

void eeRecJumpIndirect(int gpr)
{
	eeRecBranchState = 1;
	bool inEsi = false;
	if (gpr != -1)
	{
		x86SlotAlloc(esi.Id, X86JumpTarget, 0, SlotModeWrite);
		eeRecLoadGprToX86(static_cast<u32>(gpr), esi.Id);
		eeRecCompileOne(true);
		inEsi = eeRecStoreJumpTarget();
	}
	recFlushForCall(0x1FF);
	eeRecEmitBlockExit(0xFFFFFFFF, inEsi);
}

void eeRecJumpIndirectGuessed(int gpr, u32 guess)
{
	x86SlotAlloc(esi.Id, X86JumpTarget, 0, SlotModeWrite);
	eeRecLoadGprToX86(static_cast<u32>(gpr), esi.Id);
	eeRecCompileOne(true);
	const bool inEsi = eeRecStoreJumpTarget();
	if (eeRecBranchState == 2)
	{
		// The slot ran through the interpreter: its exit runs the event test.
		eeRecBranchState = 1;
		recFlushForCall(0x1FF);
		eeRecEmitBlockExit(0xFFFFFFFF, inEsi);
		return;
	}
	if (inEsi)
		EmitGroup1RegImm(G1::CMP, esi, static_cast<s32>(guess));
	else
		EmitGroup1MemImm(G1::CMP, ptr32[&cpuRegs.pc], static_cast<s32>(guess));
	s32* const hit = EmitJccNear(Cond::E, 0);
	eeRecSaveBranchState();
	eeRecBranchState = 1;
	recFlushForCall(0x1FF);
	eeRecEmitBlockExit(0xFFFFFFFF, inEsi);
	const s32 distance = static_cast<s32>(reinterpret_cast<uptr>(EmitPtr) - (reinterpret_cast<uptr>(hit) + 4));
	std::memcpy(hit, &distance, sizeof(distance));
	eeRecLoadBranchState();
	eeRecBranchState = 0;
	if (!eeRecContinueAt(guess))
		eeRecJumpImm(guess);
}

void eeRecEmitCondBranch(s32* notTaken, bool likely)
{
	const u32 target = eeRecPc + static_cast<u32>(eeOpImmS(cpuRegs.code) * 4);
	eeRecSaveBranchState();
	eeRecCompileOne(true);
	eeRecJumpImm(target);

	const s32 distance = static_cast<s32>(reinterpret_cast<uptr>(EmitPtr) - (reinterpret_cast<uptr>(notTaken) + 4));
	std::memcpy(notTaken, &distance, sizeof(distance));
	eeRecLoadBranchState();
	if (!likely)
	{
		eeRecPc -= 4;
		eeRecSlotTaken = 0;
		eeRecCompileOne(true);
		eeRecSlotTaken = 1;
	}
	eeRecJumpImm(eeRecPc);
}
