// The EE recompiler's FPU ops: the moves between the FPU and the GPRs (MFC1, MTC1), the control-register
// moves (CFC1, CTC1) and the branches on the condition bit (BC1F, BC1T, BC1FL, BC1TL).
//
// The moves carry raw 32-bit patterns. CFC1 reads FCR31 through the mask the hardware reads it with;
// CTC1 stores every bit and leaves the host's rounding alone. The arithmetic still runs through the
// interpreter's routines.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecDispatcher.h"
#include "x86/EeRecOps.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/simd.h"
#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
using R5900::Interpreter::Rt;
constexpr auto& Fs = R5900::Interpreter::Rd;
constexpr auto& Word = eeRecGprWord;

constexpr u32 Fcr31ReadMask = 0x0083C078;
constexpr u32 Fcr31ReadOnes = 0x01000001;
constexpr u32 ConditionBit = 0x00800000;

IndirectOperand32 Fpr(u32 reg)
{
	return ptr32[&fpuRegs.regs[reg]];
}
IndirectOperand32 Fcr(u32 reg)
{
	return ptr32[&fpuRegs.control[reg]];
}
u8 FprUse(u32 reg)
{
	return eeRecCurrentRecord ? eeRecCurrentRecord->fprUse[reg] : static_cast<u8>(EeUseLive0);
}
u8 GprUse(u32 reg)
{
	return eeRecCurrentRecord ? eeRecCurrentRecord->gprUse[reg] : static_cast<u8>(EeUseLive0 | EeUseLiveHi);
}

// fs's XMM slot for a new value: a new one when fs is wanted in XMM, else the one it has, if any.
int FsSlotForWriting(u32 fs)
{
	if (FprUse(fs) & EeUseXmmWanted)
		return xmmFprSlotAlloc(-1, static_cast<int>(fs), SlotModeWrite);
	return xmmSlotFind(static_cast<int>(fs), XmmFpuReg, SlotModeWrite);
}

// ---- MTC1: fs = rt's low word --------------------------------------------------------------------------
void recMTC1()
{
	const u32 rt = Rt(), fs = Fs();
	if (eeConstIs(rt))
	{
		xmmFprSlotDelete(static_cast<int>(fs), 0);
		EmitMovMemImm(Fpr(fs), static_cast<s32>(eeConstLow(rt)));
		return;
	}
	if (const int r = xmmSlotFind(static_cast<int>(rt), XmmGpr, SlotModeRead); r >= 0)
	{
		if (GprUse(rt) & EeUseLastUse)
		{
			// rt's register becomes fs's: no code.
			xmmGprSlotDelete(static_cast<int>(rt), 2);
			for (XmmSlot& s : recSlots.xmmSlots)
				if (s.inuse && s.type == XmmFpuReg && s.reg == static_cast<s32>(fs))
					s.inuse = 0, s.mode = 0;
			xmmFprSlotAlloc(r, static_cast<int>(fs), SlotModeWrite);
			return;
		}
		const int x = FsSlotForWriting(fs);
		if (x >= 0)
		{
			if (x != r)
				EmitSimdOpRegReg(SimdOp(0xF3, 0x10), x86RegXMM(x), x86RegXMM(r)); // MOVSS x, r
		}
		else
		{
			EmitMovPairStore(Simd::MOVSS, Fpr(fs), x86RegXMM(r));
		}
		return;
	}
	if (const int m = mmxSlotFind(static_cast<s32>(rt), SlotModeRead); m >= 0)
	{
		const int x = FsSlotForWriting(fs);
		if (x >= 0)
			EmitMovq2dq(x86RegXMM(x), x86RegMMX(m));
		else
			EmitSimdOpRegMem(SimdOp(0x00, 0x7E), x86RegMMX(m), Fpr(fs)); // MOVD [fpr], mm
		mmxMarkUsed();
		return;
	}
	const int x = FsSlotForWriting(fs);
	if (x >= 0)
	{
		EmitMovPairLoad(Simd::MOVSS, x86RegXMM(x), Word(rt, 0));
	}
	else
	{
		EmitMovRegMem(eax, Word(rt, 0));
		EmitMovMemReg(Fpr(fs), eax);
	}
}

// ---- MFC1: rt = fs sign-extended -----------------------------------------------------------------------
void recMFC1()
{
	const u32 rt = Rt(), fs = Fs();
	if (rt == 0)
		return;
	eeConstClear(rt);
	if (const int r = xmmSlotFind(static_cast<int>(fs), XmmFpuReg, SlotModeRead); r >= 0)
	{
		xmmGprSlotDelete(static_cast<int>(rt), 2);
		if (const int m = mmxSlotFind(static_cast<s32>(rt), SlotModeWrite); m >= 0)
		{
			EmitMovdq2q(x86RegMMX(m), x86RegXMM(r));
			mmxSlotStoreSignExtended(m, static_cast<int>(rt));
		}
		else
		{
			xmmSlotStoreSignExtended(r, eeRecGprHome(rt));
		}
		return;
	}
	if (const int slot = xmmSlotOf(static_cast<int>(rt), XmmGpr); slot >= 0)
	{
		if (recSlots.xmmSlots[slot].mode & SlotModeWrite)
			EmitMovPairStore(Simd::MOVHPS, ptr64[eeRecGprHome(rt) + 8], x86RegXMM(slot));
		recSlots.xmmSlots[slot].inuse = 0;
		recSlots.xmmSlots[slot].mode = 0;
	}
	xmmGprSlotDelete(static_cast<int>(rt), 2);
	mmxSlotDelete(static_cast<s32>(rt), 2);
	EmitMovRegMem(eax, Fpr(fs));
	eeRecStoreEaxSignExtended(rt, false);
}

// ---- CFC1, CTC1 ----------------------------------------------------------------------------------------
void recCFC1()
{
	const u32 rt = Rt(), fs = Fs();
	if (rt == 0 || (fs != 0 && fs != 31))
		return;
	eeConstClear(rt);
	EmitMovRegMem(eax, Fcr(fs));
	xmmGprSlotDelete(static_cast<int>(rt), 2);
	mmxSlotDelete(static_cast<s32>(rt), 2);
	if (fs == 31)
	{
		EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(Fcr31ReadMask));
		EmitGroup1RegImm(G1::OR, eax, static_cast<s32>(Fcr31ReadOnes));
	}
	eeRecStoreEaxSignExtended(rt, false);
}

void recCTC1()
{
	// From the constant, the register that holds rt, or the register file.
	if (Fs() == 31)
		eeRecStoreGprTo(Rt(), Fcr(31));
}

// ---- BC1F, BC1T, BC1FL, BC1TL --------------------------------------------------------------------------
// No FPU register stays cached across the branch.
void recFpuBranchTest()
{
	eeRecFreeDeadRegs();
	EmitMovRegMem(eax, Fcr(31));
	EmitTestImm(eax, static_cast<s32>(ConditionBit));
}

template <bool IfSet, bool Likely>
void recBC1()
{
	recFpuBranchTest();
	s32* notTaken = EmitJccNear(IfSet ? Cond::E : Cond::NE, 0);
	eeRecEmitCondBranch(notTaken, Likely);
}

constexpr EeRecOpEntry Ops[] = {
	{"MFC1", recMFC1},
	{"MTC1", recMTC1},
	{"CFC1", recCFC1},
	{"CTC1", recCTC1},
	{"BC1F", recBC1<false, false>},
	{"BC1T", recBC1<true, false>},
	{"BC1FL", recBC1<false, true>},
	{"BC1TL", recBC1<true, true>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecFpuOps()
{
	return Ops;
}
