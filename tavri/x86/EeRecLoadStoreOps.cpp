// The EE recompiler's loads and stores: the GPR accesses of every width, the unaligned word and
// doubleword forms, and the FPU and VU0 transfers.
//
// A constant base resolves the page while compiling (a direct host access, or a direct call of the
// page's handler). Otherwise the address is computed into ECX and the vtlb's inline translation
// follows: the lookup, a jump to the shared stubs for handler pages, the direct access, and the
// stubs' resume point right after it. ECX holds the address, EDX the value of an 8/16/32-bit write
// or the host address of 64/128-bit data; a read of 8-32 bits lands in EAX. The access clobbers EAX,
// ECX and EDX, and EBX unless it goes through RAM's linear view (whose way through a handler keeps EBX on
// the stack); the unaligned word forms keep their shift in EDI (handlers preserve it).
//
// Nothing checks alignment: the quadword forms clear the low four address bits, the unaligned word
// forms work on the aligned word, and everything else uses the address as computed. Loads into r0
// still read (a hardware register read has side effects); LDL, LDR, SDL and SDR run the
// interpreter's routine.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeTables.h"
#include "Memory/vtlb.h"
#include "Memory/vtlbCodegen.h"
#include "VU/VuRegisters.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecSystemOps.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
// Where loads into r0 (and LQC2 into VF0) put what they read.
alignas(16) u8 s_discard[16];

// The caller-saved registers before an access that may call a handler: XMM and MMX written back and
// freed, EAX/ECX/EDX released.
constexpr u32 FlushForAccess = 0x54;
// Everything, with pc and the opcode word, before a call of the interpreter.
constexpr u32 FlushForInterpreter = 0xFFF;

using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;
s32 Offset()
{
	return eeOpImmS(cpuRegs.code);
}
// The address of a constant base, at compile time.
u32 ConstAddress()
{
	return eeConstLow(Rs()) + static_cast<u32>(Offset());
}

constexpr auto& Word = eeRecGprWord;

void EmitCdq()
{
	EmitByte(0x99);
}

// ECX = rs.lo + offset, with the low bits cleared that the mask keeps out (0 for none).
void AddressToEcx(u32 clearMask)
{
	eeRecLoadGprToX86(Rs(), ecx.Id);
	if (Offset() != 0)
		EmitGroup1RegImm(G1::ADD, ecx, Offset());
	if (clearMask)
		EmitGroup1RegImm(G1::AND, ecx, static_cast<s32>(~clearMask));
}

// The translation and the access for an address in ECX. A handler page's side is compiled after the
// block's end (the block compiler's handler exits): it stores pc, runs the stub and leaves the block
// when the handler raised an exception.
void EmitAccess(u32 bits, bool write, bool signExtend)
{
	recFlushForCall(FlushForAccess);
	if (bits <= 32 && vtlbLinearBase())
	{
		// RAM through its identity view needs no look-up; everything else takes it after the block.
		const PendingJump outside = vtlbEmitLinearAccess(bits, write, signExtend);
		eeRecAddLookupPath(outside, bits, write, signExtend, EmitPtr);
		return;
	}
	// The look-up in line sets EBX (the stubs' return address): a copy it held is gone (stored first if its store
	// was still to come).
	eeRecRecentForgetHost(ebx.Id);
	u32* const handlerReturn = vtlbEmitAddressLookup();
	const PendingJump toHandler = EmitJump(Cond::S, 4);
	if (write)
		vtlbEmitDirectWrite(bits);
	else
		vtlbEmitDirectRead(bits, signExtend);
	eeRecAddHandlerPath(toHandler, handlerReturn, vtlbDispatchStub(write, vtlbWidthIndex(bits), signExtend), EmitPtr);
}

// An access at an address known while compiling: a handler call gets pc and the exit check around it.
template <typename Emit>
void ConstAccess(u32 address, Emit emit)
{
	const bool handler = vtlbIsHandlerPage(address);
	if (handler)
		eeRecBeforeHandlerCall();
	emit();
	if (handler)
		eeRecAfterHandlerCall();
}

// Makes the register file's copy of a GPR current and drops every cached form, for an access that
// reads or merges it in memory.
void FlushAndFree(u32 reg)
{
	if (reg == 0)
		return;
	eeConstFlush(reg);
	eeConstClear(reg);
	xmmGprSlotDelete(static_cast<int>(reg), 0);
	mmxSlotDelete(static_cast<s32>(reg), 0);
}

// EDI = (address AND 3) × 8 and ECX = address AND NOT 3, for the unaligned word forms.
void UnalignedWordAddress()
{
	AddressToEcx(0);
	EmitMovRegReg(edi, ecx);
	EmitGroup1RegImm(G1::AND, edi, 3);
	EmitGroup2Reg(G2::SHL, edi, 3);
	EmitGroup1RegImm(G1::AND, ecx, static_cast<s32>(~3u));
}

// ECX = 24 - EDI.
void EcxTwentyFourMinusShift()
{
	EmitMovRegImm(ecx, 24);
	EmitGroup1RegReg(G1::SUB, ecx, edi);
}
} // namespace

// ---- shared with the other families ------------------------------------------------------------------
void eeRecPrepareLoadTarget(u32 reg)
{
	if (reg == 0)
		return;
	eeConstClear(reg);
	const int slot = xmmSlotOf(static_cast<int>(reg), XmmGpr);
	if (slot < 0)
		return;
	XmmSlot& s = recSlots.xmmSlots[slot];
	// Only the lower part is replaced: a newer upper half goes home first.
	if (s.mode & SlotModeWrite)
		EmitMovPairStore(Simd::MOVHPS, ptr64[&cpuRegs.gpr[reg].UL[2]], x86RegXMM(slot));
	s.inuse = 0;
	s.mode = 0;
}

namespace
{
// The target of a GPR load: prepared, its constant forgotten and its MMX copy dropped.
void PrepareGprTarget(u32 rt)
{
	eeRecPrepareLoadTarget(rt);
	if (rt != 0)
		mmxSlotDelete(static_cast<s32>(rt), 2);
}

// ---- GPR loads and stores -----------------------------------------------------------------------------
void eeRecLoad(u32 bits, bool signExtend)
{
	const u32 rt = Rt();
	// The target is prepared after the access: an exception raised there leaves it as it was.
	if (eeConstIs(Rs()))
	{
		const u32 address = ConstAddress();
		ConstAccess(address, [&] { vtlbEmitConstRead(address, bits, signExtend); });
	}
	else
	{
		AddressToEcx(0);
		EmitAccess(bits, false, signExtend);
	}
	PrepareGprTarget(rt);
	if (rt == 0)
		return;
	const bool lazy = eeRecLowerMayWait(rt);
	if (!lazy)
		EmitMovMemReg(Word(rt, 0), eax);
	if ((signExtend || bits < 32) && eeRecUpperDeferred(rt))
	{
		// The sign of the word read is its upper word, left pending.
	}
	else if (signExtend)
	{
		EmitCdq();
		EmitMovMemReg(Word(rt, 1), edx);
	}
	else
	{
		EmitMovMemImm(Word(rt, 1), 0);
	}
	// A byte or halfword read zero-extended is a sign-extended word as well; a word read so is not.
	if (signExtend || bits < 32)
		eeRecMarkSext(rt);
	eeRecNoteLazyResult(rt, lazy);
}

void eeRecLoadWide(u32 bits)
{
	const u32 rt = Rt();
	const u32 clearMask = bits == 128 ? 15 : 0;
	EmitMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(rt ? static_cast<void*>(&cpuRegs.gpr[rt])
																  : static_cast<void*>(s_discard))));
	if (eeConstIs(Rs()))
	{
		const u32 address = ConstAddress() & ~clearMask;
		ConstAccess(address, [&] { vtlbEmitConstRead64(address, bits); });
	}
	else
	{
		AddressToEcx(clearMask);
		EmitAccess(bits, false, false);
	}
	if (bits == 64)
	{
		PrepareGprTarget(rt);
	}
	else if (rt != 0)
	{
		// The quadword replaces every cached form whole.
		eeConstClear(rt);
		if (const int slot = xmmSlotOf(static_cast<int>(rt), XmmGpr); slot >= 0)
		{
			recSlots.xmmSlots[slot].inuse = 0;
			recSlots.xmmSlots[slot].mode = 0;
		}
		mmxSlotDelete(static_cast<s32>(rt), 2);
	}
}

void eeRecStore(u32 bits)
{
	const u32 rt = Rt();
	const u32 clearMask = bits == 128 ? 15 : 0;
	// The address first when EAX holds the base (the value's load would end that).
	const bool addressFirst = bits <= 32 && !eeConstIs(Rs()) && eeRecEaxHolds(Rs());
	if (addressFirst)
	{
		AddressToEcx(0);
		eeRecLoadGprToX86(rt, edx.Id);
		EmitAccess(bits, true, false);
		return;
	}
	if (bits <= 32)
	{
		eeRecLoadGprToX86(rt, edx.Id);
	}
	else
	{
		eeRecFlushGpr(rt);
		EmitMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(&cpuRegs.gpr[rt])));
	}
	if (eeConstIs(Rs()))
	{
		const u32 address = ConstAddress() & ~clearMask;
		ConstAccess(address, [&] { vtlbEmitConstWrite(address, bits); });
		return;
	}
	AddressToEcx(clearMask);
	EmitAccess(bits, true, false);
}

void recLB()
{
	eeRecLoad(8, true);
}
void recLBU()
{
	eeRecLoad(8, false);
}
void recLH()
{
	eeRecLoad(16, true);
}
void recLHU()
{
	eeRecLoad(16, false);
}
void recLW()
{
	eeRecLoad(32, true);
}
void recLWU()
{
	eeRecLoad(32, false);
}
void recLD()
{
	eeRecLoadWide(64);
}
void recLQ()
{
	eeRecLoadWide(128);
}
void recSB()
{
	eeRecStore(8);
}
void recSH()
{
	eeRecStore(16);
}
void recSW()
{
	eeRecStore(32);
}
void recSD()
{
	eeRecStore(64);
}
void recSQ()
{
	eeRecStore(128);
}

// ---- unaligned words ----------------------------------------------------------------------------------
// Both load forms merge the aligned word into rt's low word in memory; the register file holds rt's
// current value because every cached form was written back first.
template <bool Left>
void recLoadUnalignedWord()
{
	const u32 rt = Rt();
	recFlushForCall(FlushForAccess);
	FlushAndFree(rt);
	UnalignedWordAddress();
	EmitAccess(32, false, false);
	if (rt == 0)
		return;
	if (Left)
	{
		// low = (old AND (0x00FFFFFF >> shift)) OR (word << (24 - shift)); bit 31 comes from the word.
		EmitMovRegReg(ecx, edi);
		EmitMovRegImm(edx, 0x00FFFFFF);
		EmitGroup2RegCL(G2::SHR, edx);
		EmitAluMemReg(G1::AND, Word(rt, 0), edx);
		EcxTwentyFourMinusShift();
		EmitGroup2RegCL(G2::SHL, eax);
		EmitAluMemReg(G1::OR, Word(rt, 0), eax);
		EmitCdq();
		EmitMovMemReg(Word(rt, 1), edx);
	}
	else
	{
		// low = (old AND (0xFFFFFF00 << (24 - shift))) OR (word >> shift); only a whole word (shift 0)
		// is sign-extended, otherwise the high word stays.
		EcxTwentyFourMinusShift();
		EmitMovRegImm(edx, static_cast<s32>(0xFFFFFF00u));
		EmitGroup2RegCL(G2::SHL, edx);
		EmitAluMemReg(G1::AND, Word(rt, 0), edx);
		EmitMovRegReg(ecx, edi);
		EmitGroup2RegCL(G2::SHR, eax);
		EmitAluMemReg(G1::OR, Word(rt, 0), eax);
		EmitGroup1RegImm(G1::CMP, edi, 0);
		const PendingJump partial = EmitJump(Cond::NE, 1);
		EmitCdq();
		EmitMovMemReg(Word(rt, 1), edx);
		partial.SetTarget();
	}
}

// A read of the aligned word, the merge, and a write of it: a handler page sees both.
template <bool Left>
void recStoreUnalignedWord()
{
	const u32 rt = Rt();
	recFlushForCall(FlushForAccess);
	UnalignedWordAddress();
	EmitAccess(32, false, false);
	if (Left)
	{
		// word = (old AND (0xFFFFFF00 << shift)) OR (rt >> (24 - shift))
		EmitMovRegReg(ecx, edi);
		EmitMovRegImm(edx, static_cast<s32>(0xFFFFFF00u));
		EmitGroup2RegCL(G2::SHL, edx);
		EmitGroup1RegReg(G1::AND, edx, eax);
		if (rt != 0)
		{
			eeRecLoadGprToX86(rt, eax.Id);
			EcxTwentyFourMinusShift();
			EmitGroup2RegCL(G2::SHR, eax);
			EmitGroup1RegReg(G1::OR, edx, eax);
		}
	}
	else
	{
		// word = (old AND (0x00FFFFFF >> (24 - shift))) OR (rt << shift)
		EcxTwentyFourMinusShift();
		EmitMovRegImm(edx, 0x00FFFFFF);
		EmitGroup2RegCL(G2::SHR, edx);
		EmitGroup1RegReg(G1::AND, edx, eax);
		if (rt != 0)
		{
			eeRecLoadGprToX86(rt, eax.Id);
			EmitMovRegReg(ecx, edi);
			EmitGroup2RegCL(G2::SHL, eax);
			EmitGroup1RegReg(G1::OR, edx, eax);
		}
	}
	AddressToEcx(3);
	EmitAccess(32, true, false);
}

// ---- unaligned doublewords: the interpreter's routine, on the register file ---------------------------
void recUnalignedDoubleword()
{
	recFlushForCall(FlushForInterpreter);
	FlushAndFree(Rs());
	FlushAndFree(Rt());
	eeRecCallRaising(r5900FindRecord().interpreterFn);
}

// ---- FPU transfers ------------------------------------------------------------------------------------
void recLWC1()
{
	const u32 ft = Rt();
	if (eeConstIs(Rs()))
	{
		const u32 address = ConstAddress();
		ConstAccess(address, [&] { vtlbEmitConstRead(address, 32, false); });
	}
	else
	{
		AddressToEcx(0);
		EmitAccess(32, false, false);
	}
	// The load replaces ft: cached copies are dropped, not written back (after the access, which an
	// exception may end with ft as it was).
	xmmFprSlotDelete(static_cast<int>(ft), 2);
	mmxSlotDelete(MmxFpr + static_cast<s32>(ft), 2);
	EmitMovMemReg(ptr32[&fpuRegs.regs[ft]], eax);
}

void recSWC1()
{
	const u32 ft = Rt();
	xmmFprSlotDelete(static_cast<int>(ft), 1);
	mmxSlotDelete(MmxFpr + static_cast<s32>(ft), 1);
	EmitMovRegMem(edx, ptr32[&fpuRegs.regs[ft]]);
	if (eeConstIs(Rs()))
	{
		const u32 address = ConstAddress();
		ConstAccess(address, [&] { vtlbEmitConstWrite(address, 32); });
		return;
	}
	AddressToEcx(0);
	EmitAccess(32, true, false);
}

// ---- VU0 transfers ------------------------------------------------------------------------------------
// The address loses its low four bits as LQ's and SQ's does (the interpreter's does too): the
// direct copy is 16 aligned bytes.
void recLQC2()
{
	const u32 ft = Rt();
	EmitMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(ft ? static_cast<void*>(&vuRegs[0].VF[ft])
																  : static_cast<void*>(s_discard))));
	if (eeConstIs(Rs()))
	{
		const u32 address = ConstAddress() & ~15u;
		ConstAccess(address, [&] { vtlbEmitConstRead64(address, 128); });
	}
	else
	{
		AddressToEcx(15);
		EmitAccess(128, false, false);
	}
	if (ft != 0)
		xmmVfSlotDelete(static_cast<int>(ft), 2);
}

void recSQC2()
{
	const u32 ft = Rt();
	xmmVfSlotDelete(static_cast<int>(ft), 1);
	EmitMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(&vuRegs[0].VF[ft])));
	if (eeConstIs(Rs()))
	{
		const u32 address = ConstAddress() & ~15u;
		ConstAccess(address, [&] { vtlbEmitConstWrite(address, 128); });
		return;
	}
	AddressToEcx(15);
	EmitAccess(128, true, false);
}

constexpr EeRecOpEntry Ops[] = {
	{"LB", recLB},
	{"LBU", recLBU},
	{"LH", recLH},
	{"LHU", recLHU},
	{"LW", recLW},
	{"LWU", recLWU},
	{"LD", recLD},
	{"LQ", recLQ},
	{"SB", recSB},
	{"SH", recSH},
	{"SW", recSW},
	{"SD", recSD},
	{"SQ", recSQ},
	{"LWL", recLoadUnalignedWord<true>},
	{"LWR", recLoadUnalignedWord<false>},
	{"SWL", recStoreUnalignedWord<true>},
	{"SWR", recStoreUnalignedWord<false>},
	{"LDL", recUnalignedDoubleword},
	{"LDR", recUnalignedDoubleword},
	{"SDL", recUnalignedDoubleword},
	{"SDR", recUnalignedDoubleword},
	{"LWC1", recLWC1},
	{"SWC1", recSWC1},
	{"LQC2", recLQC2},
	{"SQC2", recSQC2},
};
} // namespace

std::span<const EeRecOpEntry> eeRecLoadStoreOps()
{
	return Ops;
}
