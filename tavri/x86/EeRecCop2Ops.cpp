// The EE recompiler's COP2 macro-mode ops.
//
// VU0 operations are compiled by microVU's own op emitters on VU0's state, as if the instruction were pair 0 of a
// one-pair program: the prologue empties the EE register cache and VU0's allocator, loads Q into XMM7 and the
// (expanded) status into EBX where the op wants them; the epilogue stores them back and writes every cached VF
// register home. Nothing stays cached between two COP2 instructions. The FP code runs under the EE's MXCSR word.
// The moves, the BC2 branches and the micro-program starts are emitted directly.

#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecSystemOps.h"
#include "x86/RecAllocator.h"
#include "x86/RecSlotAllocator.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"

#include "EE/R5900.h"
#include "System/CpuProviders.h"
#include "VU/VuMacro.h"
#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"

#include "emitter/x86emitter.h"

#include <cstring>
#include <utility>

using namespace x86Emitter;

namespace
{
// The macro flag word of the prologue and epilogue.
enum MacroFlag : u32
{
	LoadQ = 0x01,
	StoreQ = 0x02,
	WritesVi = 0x04, // compiled with an analysis pass first
	Clip = 0x08,
	Status = 0x10,
};

u32 Rt()
{
	return (cpuRegs.code >> 16) & 31;
}
u32 Fs()
{
	return (cpuRegs.code >> 11) & 31;
}

IndirectOperand32 Vi(u32 reg)
{
	return ptr32[&VU0.VI[reg].UL[0]];
}
IndirectOperand128 Vf(u32 reg)
{
	return ptr128[&VU0.VF[reg]];
}
IndirectOperand32 GprWord(u32 reg, int word)
{
	return eeRecGprWord(reg, word);
}

// What generated code calls: each with the stack alignment GCC expects restored, and arguments in ECX.
__jitcallable void Cop2WaitVu0()
{
	vu0WaitMicroCop2();
}
__jitcallable void Cop2SyncVu0()
{
	vu0SyncCop2();
}
__jitcallable void Cop2ResetVu0()
{
	vu0ResetState();
}
__jitcallable void Cop2ResetVu1()
{
	vu1ResetState();
}
__jitcallable void __fastcall Cop2StartVu1(u32 startAddress)
{
	vu1StartMicro(startAddress);
}
__jitcallable void __fastcall Cop2ShortSlice(VuCpuProvider* vu)
{
	vu->ExecuteShortSlice();
}
__jitcallable void Cop2Vcallms()
{
	VCALLMS();
}
__jitcallable void Cop2Vcallmsr()
{
	VCALLMSR();
}

void CallHost(const void* routine)
{
	EmitCallRel32(routine);
}

// ---- VU0 operations through microVU's emitters ---------------------------------------------------------
void MacroPrologue(u32 flags)
{
	MicroVuState& mvu = microVu0;
	mvu.cop2Macro = 1;
	mvu.iPC = 0;
	mvu.code = cpuRegs.code;
	std::memset(&mvu.pairInfo[0], 0, sizeof(PairInfo));
	std::memset(&mvu.pairScratch, 0, sizeof(mvu.pairScratch));
	recFlushForCall(0x1ff);
	mvu.regAlloc->reset();
	if (flags & LoadQ)
		EmitMovPairLoad(Simd::MOVSS, xmm7, Vi(REG_Q));
	PairInfo& pi = mvu.pairInfo[0];
	if (flags & Clip)
	{
		// The clip flag is read and written in VI[18] itself.
		pi.clipWrite = 0xff;
		pi.clipPrev = 0xff;
	}
	if (flags & Status)
	{
		// Status instance 0 (EBX); the MAC flag goes to VI[17] itself.
		pi.doStatus = 1;
		pi.doNonSticky = 1;
		pi.doMac = 1;
		pi.macWrite = 0xff;
		EmitMovRegMem(ebx, Vi(REG_STATUS_FLAG));
	}
}

void MacroEpilogue(u32 flags)
{
	MicroVuState& mvu = microVu0;
	if (flags & StoreQ)
		EmitMovPairStore(Simd::MOVSS, Vi(REG_Q), xmm7);
	if (flags & Status)
		EmitMovMemReg(Vi(REG_STATUS_FLAG), ebx); // stays in the expanded form
	mvu.regAlloc->flushAll();
	mvu.cop2Macro = 0;
}

// microVU's state for VU0 exists once its provider was opened; without it the op runs on the interpreter.
bool MicroVuReady()
{
	return microVu0.regAlloc != nullptr;
}

template <u32 Flags>
void RecUpper()
{
	if (!MicroVuReady())
		return eeRecCallInterpreterOp(cop2Execute);
	MacroPrologue(Flags);
	microVuUpperOp(microVu0, PassCompile);
	MacroEpilogue(Flags);
}

template <MicroOpFn Op, u32 Flags>
void RecLower()
{
	if (!MicroVuReady())
		return eeRecCallInterpreterOp(cop2Execute);
	MicroVuState& mvu = microVu0;
	MacroPrologue(Flags);
	if (Flags & WritesVi)
	{
		Op(mvu, PassAnalyse);
		if (!mvu.pairInfo[0].lowerNop)
			Op(mvu, PassCompile);
	}
	else
		Op(mvu, PassCompile);
	MacroEpilogue(Flags);
}

// MOVE: the allocator's private copy of fs, written back under the lane mask as ft (never to VF0).
void RecMOVE()
{
	if (!MicroVuReady())
		return eeRecCallInterpreterOp(cop2Execute);
	MacroPrologue(0);
	const u32 ft = Rt(), fs = Fs(), dest = (cpuRegs.code >> 21) & 15;
	if (ft != 0 && dest != 0)
	{
		MicroVuRegAlloc& ra = *microVu0.regAlloc;
		ra.clearNeeded(ra.allocReg(static_cast<int>(fs), static_cast<int>(ft), static_cast<int>(dest), true));
	}
	MacroEpilogue(0);
}

void RecNothing() {}

void RecBadOp()
{
	Console.Error("Cop2 bad opcode: %x", cpuRegs.code);
}

// ---- moves between EE and VU0 registers ------------------------------------------------------------------
// With the interlock bit: VU0 runs to its program's end (wait) or to its next stop (sync) first.
void Interlock(bool wait)
{
	if (!(cpuRegs.code & 1))
		return;
	recFlushForCall(0x3ff);
	CallHost(reinterpret_cast<const void*>(wait ? &Cop2WaitVu0 : &Cop2SyncVu0));
}

// GPR rt is written from memory below: its constant and cached copies are given up.
void ClaimGpr(u32 rt)
{
	recFlushForCall(0x1ff);
	eeConstClear(rt);
}

void RecQMFC2()
{
	Interlock(true);
	const u32 rt = Rt();
	if (rt == 0)
		return;
	ClaimGpr(rt);
	EmitMovapsLoad(Simd::MOVAPS, xmm0, Vf(Fs()));
	EmitMovapsStore(Simd::MOVAPS, ptr128[eeRecGprHome(rt)], xmm0);
}

void RecQMTC2()
{
	Interlock(false);
	const u32 fs = Fs();
	if (fs == 0)
		return;
	recFlushForCall(0x1ff);
	EmitMovapsLoad(Simd::MOVAPS, xmm0, ptr128[eeRecGprHome(Rt())]);
	EmitMovapsStore(Simd::MOVAPS, Vf(fs), xmm0);
}

// The expanded status in EBX to its 12-bit form in EAX: each four-lane group of Z, S, ZS and SS gives one bit; the
// U, O, I, D bits and their sticky copies move down.
void EmitStatusToArch()
{
	EmitMovRegMem(ebx, Vi(REG_STATUS_FLAG));
	EmitGroup1RegReg(G1::XOR, eax, eax);
	static constexpr u32 groups[4][2] = {{0x0F00, 0x01}, {0xF000, 0x02}, {0x000F, 0x40}, {0x00F0, 0x80}};
	for (const auto& g : groups)
	{
		EmitTestImm(ebx, g[0]);
		const PendingJump none = EmitJump(Cond::E, 1);
		EmitGroup1RegImm(G1::OR, eax, static_cast<s32>(g[1]));
		none.SetTarget();
	}
	EmitGroup1RegImm(G1::AND, ebx, static_cast<s32>(0xFFFF0000u));
	EmitGroup2Reg(G2::SHR, ebx, 14);
	EmitGroup1RegReg(G1::OR, eax, ebx);
}

void RecCFC2()
{
	Interlock(true);
	const u32 rt = Rt(), fs = Fs();
	if (rt == 0)
		return;
	ClaimGpr(rt);
	if (fs == REG_STATUS_FLAG)
		EmitStatusToArch();
	else
		EmitMovRegMem(eax, Vi(fs));
	EmitMovMemReg(GprWord(rt, 0), eax);
	if (fs >= 16)
	{
		EmitByte(0x99); // CDQ
		EmitMovMemReg(GprWord(rt, 1), edx);
	}
	else
		EmitMovMemImm(GprWord(rt, 1), 0);
}

// The 12-bit status in EAX to the expanded form in ECX (one lane bit of each group, which the conversion back
// reads unchanged).
void EmitStatusFromArch()
{
	EmitMovRegReg(ecx, eax);
	EmitGroup2Reg(G2::SHR, ecx, 3);
	EmitGroup1RegImm(G1::AND, ecx, 0x18);
	EmitMovRegReg(edx, eax);
	EmitGroup2Reg(G2::SHL, edx, 11);
	EmitGroup1RegImm(G1::AND, edx, 0x1800);
	EmitGroup1RegReg(G1::OR, ecx, edx);
	EmitGroup2Reg(G2::SHL, eax, 14);
	EmitGroup1RegImm(G1::AND, eax, 0x3CF0000);
	EmitGroup1RegReg(G1::OR, ecx, eax);
}

void RecCTC2()
{
	Interlock(false);
	const u32 rt = Rt(), fs = Fs();
	if (fs == 0)
		return;
	recFlushForCall(0x1ff);
	switch (fs)
	{
		case REG_MAC_FLAG:
		case REG_MICRO_PC:
		case REG_VPU_STAT: return; // read-only
		case REG_STATUS_FLAG:
			if (rt == 0)
			{
				EmitMovMemImm(Vi(fs), 0);
				return;
			}
			EmitMovRegMem(eax, GprWord(rt, 0));
			EmitStatusFromArch();
			EmitMovMemReg(Vi(fs), ecx);
			return;
		case REG_R:
			eeRecLoadGprToX86(rt, eax.Id);
			EmitGroup1RegImm(G1::OR, eax, 0x3F800000);
			EmitMovMemReg(Vi(fs), eax);
			return;
		case REG_BREAK_RESET:
		{
			if (rt == 0)
			{
				EmitMovMemImm(Vi(fs), 0);
				return;
			}
			// The resets come before the store.
			EmitMovRegMem(eax, GprWord(rt, 0));
			for (const auto& [bit, reset] : {std::pair{0x002u, &Cop2ResetVu0}, std::pair{0x200u, &Cop2ResetVu1}})
			{
				EmitTestImm(eax, bit);
				const PendingJump clear = EmitJump(Cond::E, 1);
				CallHost(reinterpret_cast<const void*>(reset));
				EmitMovRegMem(eax, GprWord(rt, 0));
				clear.SetTarget();
			}
			EmitGroup1RegImm(G1::AND, eax, 0xC0C);
			EmitMovMemReg(Vi(fs), eax);
			return;
		}
		case REG_CMSAR1:
			eeRecLoadGprToX86(rt, ecx.Id);
			CallHost(reinterpret_cast<const void*>(&Cop2StartVu1));
			return;
		default:
			eeRecStoreGprTo(rt, Vi(fs));
			if (VuCpuProvider* vu0 = activeVu0Provider)
			{
				EmitMovRegImm(ecx, static_cast<s32>(reinterpret_cast<uptr>(vu0)));
				CallHost(reinterpret_cast<const void*>(&Cop2ShortSlice));
			}
			return;
	}
}

// ---- BC2 and the micro-program starts --------------------------------------------------------------------
// Taken on T while VU1 runs, on F while it does not.
template <bool IfTrue, bool Likely>
void RecBC2()
{
	eeRecFreeDeadRegs();
	EmitTestMemImm(Vi(REG_VPU_STAT), 0x100);
	s32* notTaken = EmitJccNear(IfTrue ? Cond::E : Cond::NE, 0);
	eeRecEmitCondBranch(notTaken, Likely);
}

template <void (*Routine)()>
void RecCallMicro()
{
	recFlushForCall(0xfff); // pc and the instruction word stored: the routine reads the start from it
	CallHost(reinterpret_cast<const void*>(Routine));
	x86SlotsFlushAll();
}

// ---- the tables ----------------------------------------------------------------------------------------------
using Compiler = void (*)();

struct Cop2Tables
{
	Compiler main[32];
	Compiler bc2[32];
	Compiler special1[64];
	Compiler special2[128];
};

constexpr u32 FlagsOfUpper(u32 index, bool special2)
{
	// The q forms load Q; MAX and MINI, the conversions and ABS set no flags; CLIP works on VI[18].
	if (index == 28 || index == 32 || index == 33 || index == 36 || index == 37)
		return Status | LoadQ;
	if (!special2 && ((index >= 16 && index <= 23) || index == 29 || index == 31 || index == 43 || index == 47))
		return 0;
	if (special2 && (index >= 16 && index <= 23))
		return 0;
	if (special2 && index == 29)
		return 0;
	if (special2 && index == 31)
		return Clip;
	return Status;
}

template <u32 Index, bool Special2>
constexpr Compiler Upper()
{
	return &RecUpper<FlagsOfUpper(Index, Special2)>;
}

template <bool Special2, size_t... I>
constexpr void FillUppers(Compiler* table, std::index_sequence<I...>)
{
	((table[I] = Upper<I, Special2>()), ...);
}

void cop2RecSpecial1();
void cop2RecSpecial2();
void cop2RecBc2();

constexpr Cop2Tables BuildTables()
{
	Cop2Tables t{};
	for (Compiler& c : t.main)
		c = &RecBadOp;
	for (Compiler& c : t.bc2)
		c = &RecBadOp;
	for (Compiler& c : t.special1)
		c = &RecBadOp;
	for (Compiler& c : t.special2)
		c = &RecBadOp;

	t.main[1] = &RecQMFC2;
	t.main[2] = &RecCFC2;
	t.main[5] = &RecQMTC2;
	t.main[6] = &RecCTC2;
	t.main[8] = &cop2RecBc2;
	for (u32 rs = 16; rs < 32; ++rs)
		t.main[rs] = &cop2RecSpecial1;

	t.bc2[0] = &RecBC2<false, false>;
	t.bc2[1] = &RecBC2<true, false>;
	t.bc2[2] = &RecBC2<false, true>;
	t.bc2[3] = &RecBC2<true, true>;

	FillUppers<false>(t.special1, std::make_index_sequence<48>());
	t.special1[48] = &RecLower<mVU_IADD, WritesVi>;
	t.special1[49] = &RecLower<mVU_ISUB, WritesVi>;
	t.special1[50] = &RecLower<mVU_IADDI, WritesVi>;
	t.special1[52] = &RecLower<mVU_IAND, WritesVi>;
	t.special1[53] = &RecLower<mVU_IOR, WritesVi>;
	t.special1[56] = &RecCallMicro<&Cop2Vcallms>;
	t.special1[57] = &RecCallMicro<&Cop2Vcallmsr>;
	for (u32 i = 60; i < 64; ++i)
		t.special1[i] = &cop2RecSpecial2;

	FillUppers<true>(t.special2, std::make_index_sequence<47>());
	t.special2[43] = &RecBadOp;
	t.special2[47] = &RecNothing; // NOP
	t.special2[48] = &RecMOVE;
	t.special2[49] = &RecLower<mVU_MR32, 0>;
	t.special2[52] = &RecLower<mVU_LQI, WritesVi>;
	t.special2[53] = &RecLower<mVU_SQI, 0>;
	t.special2[54] = &RecLower<mVU_LQD, WritesVi>;
	t.special2[55] = &RecLower<mVU_SQD, 0>;
	t.special2[56] = &RecLower<mVU_DIV, StoreQ>;
	t.special2[57] = &RecLower<mVU_SQRT, StoreQ>;
	t.special2[58] = &RecLower<mVU_RSQRT, StoreQ>;
	t.special2[59] = &RecNothing; // WAITQ: every result is there when the op ends
	t.special2[60] = &RecLower<mVU_MTIR, WritesVi>;
	t.special2[61] = &RecLower<mVU_MFIR, WritesVi>;
	t.special2[62] = &RecLower<mVU_ILWR, WritesVi>;
	t.special2[63] = &RecLower<mVU_ISWR, 0>;
	t.special2[64] = &RecLower<mVU_RNEXT, WritesVi>;
	t.special2[65] = &RecLower<mVU_RGET, WritesVi>;
	t.special2[66] = &RecLower<mVU_RINIT, 0>;
	t.special2[67] = &RecLower<mVU_RXOR, 0>;
	return t;
}

constexpr Cop2Tables Tables = BuildTables();

void cop2RecSpecial1()
{
	Tables.special1[cpuRegs.code & 0x3F]();
}
void cop2RecSpecial2()
{
	Tables.special2[((cpuRegs.code >> 6) & 0x1F) * 4 + (cpuRegs.code & 3)]();
}
void cop2RecBc2()
{
	Tables.bc2[Rt()]();
}
} // namespace

void cop2RecEntry()
{
	Tables.main[(cpuRegs.code >> 21) & 0x1F]();
}

std::span<const EeRecOpEntry> eeRecCop2Ops()
{
	static constexpr EeRecOpEntry ops[] = {{"COP2", &cop2RecEntry}};
	return ops;
}
