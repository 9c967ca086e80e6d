// The EE recompiler's HI/LO moves, MOVZ and MOVN, and LUI.
//
// The HI/LO moves pick their code by where each operand is held while the block is compiled: an XMM
// register (all 128 bits), an MMX register (the low 64 bits), or memory. The plain forms move the
// low 64 bits of HI or LO, the pipeline-1 forms the high 64 bits, and a GPR destination keeps its
// bits 64-127. Right after a multiply or divide, MFHI and MFLO take the word from the host register it left. HI and
// LO's high halves never live in MMX, so the pipeline-1 forms never look there.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecTemplates.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/simd.h"
#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
constexpr u32 HiReg = 32;
constexpr u32 LoReg = 33;

using R5900::Interpreter::Rd;
using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;

// GPR r's 16 bytes (HI and LO follow GPR 31), and a word of them.
constexpr auto& Home = eeRecGprHome;
constexpr auto& Word = eeRecGprWord;
// The low (half 0) or high (half 1) 64 bits.
IndirectOperand64 Half(u32 reg, int half)
{
	return ptr64[Home(reg) + 8 * half];
}

x86RegXMM Xr(int slot)
{
	return x86RegXMM(slot);
}
x86RegMMX Mr(int slot)
{
	return x86RegMMX(slot);
}

// Forgets an XMM slot's value without storing it.
void DropXmm(int slot)
{
	recSlots.xmmSlots[slot].inuse = 0;
	recSlots.xmmSlots[slot].mode = 0;
}

// Every cached copy of a GPR released before its memory is written.
void ReleaseCopies(u32 reg)
{
	xmmGprSlotDelete(static_cast<int>(reg), 2);
	mmxSlotDelete(static_cast<s32>(reg), 2);
}

// rd's XMM slot keeps bits 64-127 but its low half is replaced in memory: its upper half goes home, the
// slot is dropped.
void StoreUpperAndDropXmm(u32 reg, int slot)
{
	EmitMovPairStore(Simd::MOVHPS, Half(reg, 1), Xr(slot));
	DropXmm(slot);
}

// Two words in EAX and EDX from one 64-bit half to another.
void CopyHalfThroughEaxEdx(u32 from, int fromHalf, u32 to, int toHalf)
{
	EmitMovRegMem(eax, Word(from, 2 * fromHalf));
	EmitMovRegMem(edx, Word(from, 2 * fromHalf + 1));
	EmitMovMemReg(Word(to, 2 * toHalf), eax);
	EmitMovMemReg(Word(to, 2 * toHalf + 1), edx);
}

// ---- MFHI, MFLO, MFHI1, MFLO1 --------------------------------------------------------------------------
void MoveFrom(u32 x, int half)
{
	const u32 rd = Rd();
	if (rd == 0)
		return;
	// Right after a multiply or divide the word is still in a host register: rd becomes its sign extension (the
	// half in memory is that too) like any 32-bit result, EAX and a copy holding it for the ops after.
	if (const int host = eeRecHiLoHolder(x, half == 1);
		host >= 0 && xmmSlotOf(static_cast<int>(rd), XmmGpr) < 0 && mmxSlotOf(static_cast<s32>(rd)) < 0)
	{
		eeConstClear(rd);
		if (host != eax.Id)
			EmitMovRegReg(eax, x86Reg32(host));
		eeRecStoreEaxResult(rd, false);
		return;
	}
	const int xs = xmmSlotFind(static_cast<int>(x), XmmGpr, SlotModeRead);
	eeConstClear(rd);
	const int xd = xmmSlotFind(static_cast<int>(rd), XmmGpr, SlotModeRead | SlotModeWrite);

	if (half == 1)
	{
		if (xs >= 0 && xd >= 0)
		{
			EmitMovhlps(Xr(xd), Xr(xs));
		}
		else if (xs >= 0)
		{
			ReleaseCopies(rd);
			EmitMovPairStore(Simd::MOVHPS, Half(rd, 0), Xr(xs));
		}
		else if (xd >= 0)
		{
			if (eeGprLiveHi(rd))
			{
				EmitSimdOpRegMem(Simd::PUNPCKHQDQ, Xr(xd), ptr128[Home(x)]);
				EmitSimdOpRegRegImm8(Simd::PSHUFD, Xr(xd), Xr(xd), 0x4E);
			}
			else
			{
				EmitMovqLoad(Xr(xd), Half(x, 1));
			}
		}
		else if (const int md = mmxSlotFind(static_cast<s32>(rd), SlotModeWrite); md >= 0)
		{
			EmitMovqLoad(Mr(md), Half(x, 1));
			mmxMarkUsed();
		}
		else
		{
			ReleaseCopies(rd);
			CopyHalfThroughEaxEdx(x, 1, rd, 0);
		}
		return;
	}

	if (xs >= 0)
	{
		if (xd >= 0)
		{
			EmitMovqStore(Half(rd, 0), Xr(xs));
			StoreUpperAndDropXmm(rd, xd);
		}
		else if (const int md = mmxSlotFind(static_cast<s32>(rd), SlotModeWrite); md >= 0)
		{
			EmitMovdq2q(Mr(md), Xr(xs));
			mmxMarkUsed();
		}
		else
		{
			ReleaseCopies(rd);
			EmitMovqStore(Half(rd, 0), Xr(xs));
		}
		return;
	}
	if (const int mx = mmxSlotFind(static_cast<s32>(x), SlotModeRead); mx >= 0)
	{
		mmxMarkUsed();
		if (xd >= 0)
		{
			if (eeGprLiveHi(rd))
			{
				StoreUpperAndDropXmm(rd, xd);
				EmitMovqStore(Half(rd, 0), Mr(mx));
			}
			else
			{
				EmitMovq2dq(Xr(xd), Mr(mx));
			}
		}
		else if (const int md = mmxSlotFind(static_cast<s32>(rd), SlotModeWrite); md >= 0)
		{
			if (md != mx)
				EmitMovqRegReg(Mr(md), Mr(mx));
		}
		else
		{
			ReleaseCopies(rd);
			EmitMovqStore(Half(rd, 0), Mr(mx));
		}
		return;
	}
	if (xd >= 0)
	{
		if (eeGprLiveHi(rd))
			EmitMovPairLoad(Simd::MOVLPS, Xr(xd), Half(x, 0));
		else
			EmitMovqLoad(Xr(xd), Half(x, 0));
	}
	else if (const int md = mmxSlotFind(static_cast<s32>(rd), SlotModeWrite); md >= 0)
	{
		EmitMovqLoad(Mr(md), Half(x, 0));
		mmxMarkUsed();
	}
	else
	{
		ReleaseCopies(rd);
		CopyHalfThroughEaxEdx(x, 0, rd, 0);
	}
}

// ---- MTHI, MTLO ----------------------------------------------------------------------------------------
void MoveTo(u32 x)
{
	const u32 rs = Rs();
	const int xs = xmmSlotFind(static_cast<int>(rs), XmmGpr, SlotModeRead);
	const int xx = xmmSlotFind(static_cast<int>(x), XmmGpr, SlotModeRead | SlotModeWrite);

	if (xx >= 0)
	{
		if (xs >= 0)
		{
			// rs's register, written back, becomes X's: {rs.lo64, X.hi64}.
			xmmGprSlotDelete(static_cast<int>(rs), 0);
			EmitSimdOpRegReg(Simd::PUNPCKHQDQ, Xr(xx), Xr(xx));
			EmitSimdOpRegReg(Simd::PUNPCKLQDQ, Xr(xs), Xr(xx));
			XmmSlot& moved = recSlots.xmmSlots[xs];
			moved = recSlots.xmmSlots[xx];
			moved.mode |= SlotModeRead | SlotModeWrite;
			XmmKindTable[xs] = XmmKindTable[xx];
			DropXmm(xx);
		}
		else if (const int ms = mmxSlotFind(static_cast<s32>(rs), SlotModeRead); ms >= 0)
		{
			mmxMarkUsed();
			if (eeGprLiveHi(x))
			{
				StoreUpperAndDropXmm(x, xx);
				EmitMovqStore(Half(x, 0), Mr(ms));
			}
			else
			{
				EmitMovq2dq(Xr(xx), Mr(ms));
			}
		}
		else
		{
			eeConstFlush(rs);
			EmitMovPairLoad(Simd::MOVLPS, Xr(xx), Half(rs, 0));
		}
		return;
	}
	if (const int mx = mmxSlotFind(static_cast<s32>(x), SlotModeWrite); mx >= 0)
	{
		mmxMarkUsed();
		if (xs >= 0)
		{
			EmitMovdq2q(Mr(mx), Xr(xs));
		}
		else if (const int ms = mmxSlotFind(static_cast<s32>(rs), SlotModeRead); ms >= 0)
		{
			if (ms != mx)
				EmitMovqRegReg(Mr(mx), Mr(ms));
		}
		else
		{
			eeConstFlush(rs);
			EmitMovqLoad(Mr(mx), Half(rs, 0));
		}
		return;
	}
	if (xs >= 0)
	{
		EmitMovqStore(Half(x, 0), Xr(xs));
	}
	else if (const int ms = mmxSlotFind(static_cast<s32>(rs), SlotModeRead); ms >= 0)
	{
		EmitMovqStore(Half(x, 0), Mr(ms));
		mmxMarkUsed();
	}
	else if (eeConstIs(rs))
	{
		EmitMovMemImm(Word(x, 0), static_cast<s32>(eeConstLow(rs)));
		EmitMovMemImm(Word(x, 1), static_cast<s32>(eeConstHigh(rs)));
	}
	else
	{
		eeRecFlushGpr(rs);
		CopyHalfThroughEaxEdx(rs, 0, x, 0);
	}
}

// ---- MTHI1, MTLO1 --------------------------------------------------------------------------------------
void MoveToUpper(u32 x)
{
	const u32 rs = Rs();
	const int xx = (recSlots.record && (recSlots.record->gprUse[x] & EeUseXmmWanted))
					   ? xmmGprSlotAlloc(static_cast<int>(x), SlotModeRead | SlotModeWrite)
					   : xmmSlotFind(static_cast<int>(x), XmmGpr, SlotModeRead | SlotModeWrite);
	const int xs = xmmSlotFind(static_cast<int>(rs), XmmGpr, SlotModeRead);

	if (xx >= 0)
	{
		if (xs >= 0)
		{
			EmitSimdOpRegReg(Simd::PUNPCKLQDQ, Xr(xx), Xr(xs));
		}
		else
		{
			eeRecFlushGpr(rs);
			EmitSimdOpRegMem(Simd::PUNPCKLQDQ, Xr(xx), ptr128[Home(rs)]);
		}
		return;
	}
	if (xs >= 0)
	{
		EmitMovqStore(Half(x, 1), Xr(xs));
	}
	else if (const int ms = mmxSlotFind(static_cast<s32>(rs), SlotModeRead); ms >= 0)
	{
		EmitMovqStore(Half(x, 1), Mr(ms));
		mmxMarkUsed();
	}
	else if (eeConstIs(rs))
	{
		EmitMovMemImm(Word(x, 2), static_cast<s32>(eeConstLow(rs)));
		EmitMovMemImm(Word(x, 3), static_cast<s32>(eeConstHigh(rs)));
	}
	else
	{
		eeRecFlushGpr(rs);
		CopyHalfThroughEaxEdx(rs, 0, x, 1);
	}
}

void recMFHI()
{
	MoveFrom(HiReg, 0);
}
void recMFLO()
{
	MoveFrom(LoReg, 0);
}
void recMFHI1()
{
	MoveFrom(HiReg, 1);
}
void recMFLO1()
{
	MoveFrom(LoReg, 1);
}
void recMTHI()
{
	MoveTo(HiReg);
}
void recMTLO()
{
	MoveTo(LoReg);
}
void recMTHI1()
{
	MoveToUpper(HiReg);
}
void recMTLO1()
{
	MoveToUpper(LoReg);
}

// ---- MOVZ, MOVN ----------------------------------------------------------------------------------------
void CopyConst()
{
	eeConstValues[Rd()][0] = eeConstValues[Rs()][0];
}

// The short jump over the move when rt decides against it.
template <bool IfZero>
PendingJump TestRt()
{
	EmitMovRegMem(eax, Word(Rt(), 0));
	EmitAluRegMem(G1::OR, eax, Word(Rt(), 1));
	return EmitJump(IfZero ? Cond::NE : Cond::E, 1);
}
void SkipTo(const PendingJump& jump)
{
	patchJ8Target(jump.Base - 1);
}

template <bool IfZero>
void MoveRsConst(u32)
{
	const PendingJump skip = TestRt<IfZero>();
	EmitMovMemImm(Word(Rd(), 0), static_cast<s32>(eeConstLow(Rs())));
	EmitMovMemImm(Word(Rd(), 1), static_cast<s32>(eeConstHigh(Rs())));
	SkipTo(skip);
}
void MoveAlways(u32)
{
	CopyHalfThroughEaxEdx(Rs(), 0, Rd(), 0);
}
template <bool IfZero>
void MoveRegs(u32)
{
	const PendingJump skip = TestRt<IfZero>();
	CopyHalfThroughEaxEdx(Rs(), 0, Rd(), 0);
	SkipTo(skip);
}

template <bool IfZero>
void recConditionalMove()
{
	const u32 rs = Rs(), rt = Rt(), rd = Rd();
	if (rs == rd)
		return;
	if (eeConstIs(rt))
	{
		if ((eeConstValues[rt][0] == 0) != IfZero)
			return; // the move never happens
	}
	else if (rd != 0)
	{
		// rd may keep its old value: it must be in memory.
		eeConstFlush(rd);
		eeConstClear(rd);
		xmmGprSlotDelete(static_cast<int>(rd), 0);
		mmxSlotDelete(static_cast<s32>(rd), 0);
	}
	eeRecCompileRdRsRt(CopyConst, MoveRsConst<IfZero>, MoveAlways, MoveRegs<IfZero>, TplWriteD | TplReadD | TplReadS);
}

// ---- LUI -----------------------------------------------------------------------------------------------
void recLUI()
{
	const u32 rt = Rt();
	if (rt == 0)
		return;
	eeConstClear(rt);
	if (const int slot = xmmSlotOf(static_cast<int>(rt), XmmGpr); slot >= 0)
		StoreUpperAndDropXmm(rt, slot);
	xmmGprSlotDelete(static_cast<int>(rt), 2);
	mmxSlotDelete(static_cast<s32>(rt), 2);
	eeConstSet(rt, static_cast<u64>(static_cast<s64>(static_cast<s32>(eeOpImmU(cpuRegs.code) << 16))));
}

constexpr EeRecOpEntry Ops[] = {
	{"MFHI", recMFHI},
	{"MFLO", recMFLO},
	{"MFHI1", recMFHI1},
	{"MFLO1", recMFLO1},
	{"MTHI", recMTHI},
	{"MTLO", recMTLO},
	{"MTHI1", recMTHI1},
	{"MTLO1", recMTLO1},
	{"MOVZ", recConditionalMove<true>},
	{"MOVN", recConditionalMove<false>},
	{"LUI", recLUI},
};
} // namespace

std::span<const EeRecOpEntry> eeRecMoveOps()
{
	return Ops;
}
