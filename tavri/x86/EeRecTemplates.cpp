/*
 * Decides, while a block is being compiled, which callback of an op runs and where its operands
 * sit. The integer templates take the constant callback when the sources they test are known, and
 * otherwise settle cached copies before an emitter works on the register file. The XMM templates
 * mark the slots they need, allocate sources before destinations and pack the slot numbers into
 * one info word. Sources are saved before the destination's old state is dropped, since both may
 * be the same register.
 */
#include "x86/EeRecTemplates.h"

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecOps.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
using R5900::Interpreter::Rd;
using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;
// The FPU's names of the same fields.
constexpr auto& Fs = R5900::Interpreter::Rd;
constexpr auto& Ft = R5900::Interpreter::Rt;
constexpr auto& Fd = R5900::Interpreter::Sa;

// The destination becomes a constant: its cached copies are dropped (an XMM copy's upper half is kept).
void MakeConstant(u32 reg)
{
	mmxSlotDelete(static_cast<s32>(reg), 2);
	xmmGprSlotDelete(static_cast<int>(reg), 2);
	eeConstMask |= 1u << reg;
	// The register file still holds the old value, so the constant counts as unflushed.
	// eeConstValues is untouched here, which lets the callback run next read the old value when
	// source and destination coincide.
	eeConstFlushed &= ~(1u << reg);
}

// rd = f(source): the shared body of the shift-by-immediate and immediate templates.
void CompileOneSource(u32 dest, u32 source, EeConstFn constant, EeEmitFn reg)
{
	if (dest == 0)
		return;
	if (eeConstIs(source))
	{
		MakeConstant(dest);
		constant();
		return;
	}
	// The source is handled before the destination: with both the same register, discarding first
	// would lose the value the emitter is about to read.
	xmmGprSlotDelete(static_cast<int>(source), 1);
	xmmGprSlotDelete(static_cast<int>(dest), 2);
	mmxSlotDelete(static_cast<s32>(source), 1);
	mmxSlotDelete(static_cast<s32>(dest), 2);
	reg(0);
	eeConstClear(dest);
}

G1 LogicOp(int kind)
{
	// The mask keeps the index inside the table, so kind 5 selects entry 1, OR.
	static constexpr G1 ops[] = {G1::AND, G1::OR, G1::XOR, G1::OR};
	return ops[kind & 3];
}
} // namespace

void eeRecCompileRdRtSa(EeConstFn constant, EeEmitFn reg)
{
	CompileOneSource(Rd(), Rt(), constant, reg);
}

void eeRecCompileRtRsImm(EeConstFn constant, EeEmitFn reg)
{
	CompileOneSource(Rt(), Rs(), constant, reg);
}

void eeRecCompileRdRsRt(EeConstFn constant, EeEmitFn rsConst, EeEmitFn rtConst, EeEmitFn reg, u32 flags)
{
	const u32 rs = Rs(), rt = Rt(), rd = Rd();
	const bool writeD = flags & TplWriteD;
	// Register 0 discards writes. Without TplWriteD the rd field does not matter, and the op must
	// still run for HI and LO.
	if (writeD && rd == 0)
		return;
	if (eeConstIs(rs) && eeConstIs(rt))
	{
		if (writeD)
			MakeConstant(rd);
		constant();
		return;
	}
	// An rd that is also an input may have its newest value only in a cached copy, so it is not
	// simply discarded.
	const int dHow = (flags & TplReadD) ? 0 : 2;
	xmmGprSlotDelete(static_cast<int>(rs), 1);
	xmmGprSlotDelete(static_cast<int>(rt), 1);
	if (writeD)
		xmmGprSlotDelete(static_cast<int>(rd), dHow);
	mmxSlotDelete(static_cast<s32>(rs), 1);
	mmxSlotDelete(static_cast<s32>(rt), 1);
	if (writeD)
		mmxSlotDelete(static_cast<s32>(rd), dHow);
	if (eeConstIs(rs))
		rsConst(0);
	else if (eeConstIs(rt))
		rtConst(0);
	else
		reg(0);
	// Cleared only after the callback, because rd may be the very register whose constant rsConst
	// or rtConst just emitted.
	if (writeD)
		eeConstClear(rd);
}

u32 eeRecCompileXmm(u32 flags)
{
	const u32 rs = Rs(), rt = Rt(), rd = Rd();
	// XMM slots load from the register file, so constant sources are written there first. Clearing
	// rd earlier would lose a source that is the same register.
	if (flags & TplReadT)
		eeConstFlush(rt);
	if (flags & TplReadS)
		eeConstFlush(rs);
	if (flags & TplWriteD)
		eeConstClear(rd);

	if (flags & (TplReadLo | TplWriteLo))
		xmmSlotMarkGprNeeded(33);
	if (flags & (TplReadHi | TplWriteHi))
		xmmSlotMarkGprNeeded(32);
	// Marked before the first allocation, so that taking a slot for one operand does not evict
	// another.
	xmmSlotMarkGprNeeded(static_cast<int>(rs));
	xmmSlotMarkGprNeeded(static_cast<int>(rt));
	xmmSlotMarkGprNeeded(static_cast<int>(rd));

	u32 info = InfoAlways;
	int sSlot = 0, tSlot = 0, dSlot = 0;
	if (flags & TplReadS)
		sSlot = xmmGprSlotAlloc(static_cast<int>(rs), SlotModeRead);
	if (flags & TplReadT)
		tSlot = xmmGprSlotAlloc(static_cast<int>(rt), SlotModeRead);

	if (flags & TplWriteD)
	{
		u8 mode = SlotModeWrite;
		if (flags & TplReadD)
			mode |= SlotModeRead;
		if (flags & TplReadHalfD)
			mode |= SlotModeReadHalf;
		dSlot = xmmSlotFind(static_cast<int>(rd), XmmGpr, mode);
		if (dSlot < 0)
		{
			// A zero source's register (already cleared) becomes the destination.
			int lend = -1;
			if ((flags & TplReadT) && !(flags & TplReadD) && rt == 0)
				lend = tSlot;
			else if ((flags & TplReadS) && !(flags & TplReadD) && rs == 0)
				lend = sSlot;
			// The slot is renamed instead of a second one being taken, so source and destination
			// share a number: with rt 0 in slot 3, the T and D fields both read 3 (0x33000).
			if (lend >= 0)
			{
				xmmGprSlotDelete(0, 1);
				mmxSlotDelete(static_cast<s32>(rd), 2);
				XmmSlot& s = recSlots.xmmSlots[lend];
				s.reg = static_cast<s32>(rd);
				s.mode = mode & ~SlotModeReadHalf;
				dSlot = lend;
			}
			else
			{
				dSlot = xmmGprSlotAlloc(static_cast<int>(rd), mode);
			}
		}
	}

	int loSlot = 0, hiSlot = 0;
	if (flags & (TplReadLo | TplWriteLo))
	{
		u8 mode = 0;
		if (flags & TplReadLo)
			mode |= SlotModeRead;
		if (flags & TplWriteLo)
			mode |= SlotModeWrite;
		loSlot = xmmGprSlotAlloc(33, mode);
		info |= InfoLoXmm;
	}
	if (flags & (TplReadHi | TplWriteHi))
	{
		u8 mode = 0;
		if (flags & TplReadHi)
			mode |= SlotModeRead;
		if (flags & TplWriteHi)
			mode |= SlotModeWrite;
		hiSlot = xmmGprSlotAlloc(32, mode);
		info |= InfoHiXmm;
	}
	// An operand not asked for leaves its field 0, which is also a valid slot number, so the
	// emitter must go by its own flags. Slots 1, 2 and 3 for rs, rt and rd give 0x32102.
	return info | static_cast<u32>(sSlot) << 8 | static_cast<u32>(tSlot) << 12 | static_cast<u32>(dSlot) << 16 |
		   static_cast<u32>(loSlot) << 20 | static_cast<u32>(hiSlot) << 24;
}

void eeRecCompileFpu(EeEmitFn emit, u32 flags)
{
	const int fs = static_cast<int>(Fs()), ft = static_cast<int>(Ft()), fd = static_cast<int>(Fd());
	if (flags & TplReadS)
		xmmSlotMarkFprNeeded(fs);
	if (flags & TplReadT)
		xmmSlotMarkFprNeeded(ft);
	if (flags & (TplWriteD | TplReadD))
		xmmSlotMarkFprNeeded(fd);
	if (flags & (TplReadAcc | TplWriteAcc))
		xmmSlotMarkFpuAccNeeded();

	u32 info = InfoAlways;
	int tSlot = 0, sSlot = 0, dSlot = 0, accSlot = 0;
	if (flags & TplReadT)
	{
		tSlot = xmmFprSlotAlloc(-1, ft, SlotModeRead);
		info |= InfoFtXmm;
	}
	if (flags & TplReadS)
	{
		sSlot = xmmFprSlotAlloc(-1, fs, SlotModeRead);
		info |= InfoFsXmm;
	}
	if (flags & TplReadD)
		dSlot = xmmFprSlotAlloc(-1, fd, SlotModeRead);
	if (flags & TplReadAcc)
	{
		accSlot = xmmFpuAccSlotAlloc(SlotModeRead);
		info |= InfoAccXmm;
	}
	// Dirtiness is sampled before the destination is taken, so write mode given to a slot shared
	// with fd is not mistaken for an unsaved source.
	if ((flags & TplReadS) && (recSlots.xmmSlots[sSlot].mode & SlotModeWrite))
		info |= InfoFsDirty;
	if ((flags & TplReadT) && (recSlots.xmmSlots[tSlot].mode & SlotModeWrite))
		info |= InfoFtDirty;

	if (flags & TplWriteAcc)
	{
		const u8 mode = SlotModeWrite | ((flags & TplReadAcc) ? SlotModeRead : 0);
		accSlot = xmmSlotFind(0, XmmFpuAcc, mode);
		if (accSlot < 0)
			accSlot = xmmFpuAccSlotAlloc(mode);
		recSlots.xmmSlots[accSlot].mode |= SlotModeWrite;
		info |= InfoAccXmm;
	}
	else if (flags & TplWriteD)
	{
		if (flags & TplReadD)
		{
			dSlot = xmmFprSlotAlloc(-1, fd, SlotModeRead | SlotModeWrite);
		}
		else
		{
			dSlot = xmmSlotFind(fd, XmmFpuReg, SlotModeWrite);
			if (dSlot < 0)
				dSlot = xmmFprSlotAlloc(-1, fd, SlotModeWrite);
		}
	}

	emit(info | static_cast<u32>(sSlot) << 8 | static_cast<u32>(tSlot) << 12 | static_cast<u32>(dSlot) << 16 |
		 static_cast<u32>(accSlot) << 20);
	xmmSlotsClearNeeded();
}

// --------------------------------------------------------------------------------------
//  Logical ops
// --------------------------------------------------------------------------------------
void x86LogicRegImm(int kind, u32 immediate)
{
	EmitGroup1RegImm(LogicOp(kind), eax, static_cast<s32>(immediate));
}

void x86LogicMemImm(int kind, const void* address, u32 immediate)
{
	EmitGroup1MemImm(LogicOp(kind), ptr32[address], static_cast<s32>(immediate));
}

void x86LogicRegMem(int kind, const void* address)
{
	EmitAluRegMem(LogicOp(kind), ecx, ptr32[address]);
}

void x86LogicMemReg(int kind, const void* address)
{
	// For kind 3 the flags describe the OR, and a later x86 NOT changes no flags.
	EmitAluMemReg(LogicOp(kind), ptr32[address], ecx);
}

void x86StoreSignFromFlags(const void* address)
{
	// LAHF puts the sign flag in bit 15 of AX, and the shift copies it through the word: AH 0x82
	// becomes AX 0xFFFF, then EAX 0xFFFFFFFF. EAX is overwritten, so its old value must be stored
	// beforehand by an instruction that leaves the flags alone.
	EmitByte(0x9F); // LAHF
	EmitGroup2Reg(G2::SAR, ax, 15);
	EmitByte(0x98); // CWDE
	EmitMovMemReg(ptr32[address], eax);
}
