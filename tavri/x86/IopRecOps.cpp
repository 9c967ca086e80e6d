// The IOP recompiler's op emitters (ALU, shifts, multiply and divide, HI/LO moves, branches and jumps,
// loads and stores, COP0), its op tables and the invalidation of written code.
//
// Guest registers live in psxRegs between ops; an op reads its sources from there, or as immediates
// when they are compile-time constants, and computes in EAX, ECX and EDX.

#include "x86/IopRecompiler.h"

#include "Memory/IopMemory.h"
#include "x86/EeRecAnalysis.h"
#include "x86/RecSlotAllocator.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"
#include "emitter/x86emitter.h"

#include <algorithm>
#include <climits>
#include <cstring>

using namespace x86Emitter;

namespace
{
// HI and LO get numbers just past the 32 general registers, so Gpr and the move templates can
// treat them as registers 32 and 33.
constexpr u32 Hi = 32, Lo = 33;

IndirectOperand32 Gpr(u32 reg)
{
	if (reg == Hi)
		return ptr32[&psxRegs.hi];
	if (reg == Lo)
		return ptr32[&psxRegs.lo];
	return ptr32[&psxRegs.gpr[reg]];
}

// A source into a host register: its constant, or its word in psxRegs.
void LoadSource(const x86Reg32& to, u32 reg)
{
	// A constant must be tried first: its word in psxRegs can be behind until a flush, so reading
	// memory for a constant register could load an old value.
	if (iopConstIs(reg))
		EmitMovRegImm(to, static_cast<s32>(iopConstValues[reg]));
	else
		EmitMovRegMem(to, Gpr(reg));
}

// A source into memory: stores the constant or copies the word through EAX.
void CopySource(const IndirectOperand32& to, u32 reg)
{
	if (iopConstIs(reg))
	{
		EmitMovMemImm(to, static_cast<s32>(iopConstValues[reg]));
	}
	else
	{
		// This path overwrites EAX, so a caller must not keep a live value there.
		EmitMovRegMem(eax, Gpr(reg));
		EmitMovMemReg(to, eax);
	}
}

void EmitCdq()
{
	// CDQ copies the sign of EAX through EDX, which forms the 64-bit dividend EDX:EAX that IDIV
	// expects.
	EmitByte(0x99);
}

// ---- register-register ALU ------------------------------------------------------------------------------
enum class Alu
{
	Add,
	Sub,
	And,
	Or,
	Xor,
	Nor,
	Slt,
	Sltu,
	Sllv,
	Srlv,
	Srav,
};

u32 Fold(Alu op, u32 s, u32 t)
{
	// Computes at compile time what the code from AluRun would compute at run time, so both must
	// agree for every input. Signedness matters: with s = 0xFFFFFFFF and t = 0, Slt gives 1 and
	// Sltu gives 0.
	switch (op)
	{
		case Alu::Add: return s + t;
		case Alu::Sub: return s - t;
		case Alu::And: return s & t;
		case Alu::Or: return s | t;
		case Alu::Xor: return s ^ t;
		case Alu::Nor: return ~(s | t);
		case Alu::Slt: return static_cast<s32>(s) < static_cast<s32>(t) ? 1 : 0;
		case Alu::Sltu: return s < t ? 1 : 0;
		// The shift count is cut to five bits, as x86 does for a count in CL: s = 33 and t = 1
		// give 2. Without the mask a count of 32 or more would be undefined in C++.
		case Alu::Sllv: return t << (s & 31);
		case Alu::Srlv: return t >> (s & 31);
		case Alu::Srav: return static_cast<u32>(static_cast<s32>(t) >> (s & 31));
	}
	return 0;
}

template <Alu Op>
void AluConst()
{
	// Needs both sources to be constants. The result goes to the compile-time value of rd and no
	// host code is emitted here.
	iopConstValues[iopOpRd()] = Fold(Op, iopConstValues[iopOpRs()], iopConstValues[iopOpRt()]);
}

template <Alu Op>
void AluRun(int)
{
	const u32 rs = iopOpRs(), rt = iopOpRt(), rd = iopOpRd();
	switch (Op)
	{
		case Alu::Sllv:
		case Alu::Srlv:
		case Alu::Srav:
			// A variable x86 shift takes its count from CL, so rs has to go to ECX while the value
			// of rt is shifted in EAX.
			LoadSource(eax, rt);
			LoadSource(ecx, rs);
			EmitGroup2RegCL(Op == Alu::Sllv ? G2::SHL : Op == Alu::Srlv ? G2::SHR : G2::SAR, eax);
			break;
		case Alu::Slt:
		case Alu::Sltu:
			LoadSource(ecx, rs);
			// EAX is cleared before the compare because XOR changes the flags, and it has to be
			// cleared at all because SETcc writes AL alone. Swapping the two steps would lose the
			// comparison.
			EmitGroup1RegReg(G1::XOR, eax, eax);
			if (iopConstIs(rt))
				EmitGroup1RegImm(G1::CMP, ecx, static_cast<s32>(iopConstValues[rt]));
			else
				EmitAluRegMem(G1::CMP, ecx, Gpr(rt));
			EmitSetccReg(Op == Alu::Slt ? Cond::L : Cond::B, al);
			break;
		default:
		{
			const G1 g = Op == Alu::Add   ? G1::ADD
						 : Op == Alu::Sub ? G1::SUB
						 : Op == Alu::And ? G1::AND
						 : Op == Alu::Xor ? G1::XOR
										  : G1::OR;
			// rd = rs op rt with rs in memory: the operation works on rd's word in place.
			if (rd == rs && !iopConstIs(rs))
			{
				// NOR has no x86 instruction, so it is an OR followed by a NOT. With a constant
				// zero rt the OR would change nothing and is left out.
				if (Op == Alu::Nor)
				{
					if (!iopConstIs(rt) || iopConstValues[rt] != 0)
					{
						LoadSource(ecx, rt);
						EmitAluMemReg(G1::OR, Gpr(rd), ecx);
					}
					EmitGroup3Mem(G3::NOT, Gpr(rd));
				}
				else if (iopConstIs(rt))
				{
					EmitGroup1MemImm(g, Gpr(rd), static_cast<s32>(iopConstValues[rt]));
				}
				else
				{
					EmitMovRegMem(ecx, Gpr(rt));
					EmitAluMemReg(g, Gpr(rd), ecx);
				}
				// The result is already in rd's word; going on to the common store would overwrite
				// it with whatever EAX holds.
				return;
			}
			// When rd is rt, or rs is a constant, the work is done in EAX and stored last, so rt
			// is read before rd changes. This keeps the operand order right for a subtraction such
			// as rd = rs - rd.
			LoadSource(eax, rs);
			if (iopConstIs(rt))
				EmitGroup1RegImm(g, eax, static_cast<s32>(iopConstValues[rt]));
			else
				EmitAluRegMem(g, eax, Gpr(rt));
			if (Op == Alu::Nor)
				EmitGroup3Reg(G3::NOT, eax);
			break;
		}
	}
	EmitMovMemReg(Gpr(rd), eax);
}

template <Alu Op>
void RecAlu()
{
	// AluRun takes the three positions after the folding function because it tests each source for
	// a constant itself.
	iopRecCompileRdRsRt(AluConst<Op>, AluRun<Op>, AluRun<Op>, AluRun<Op>);
}

// ---- immediates -----------------------------------------------------------------------------------------
enum class Imm
{
	Addi,
	Slti,
	Sltiu,
	Andi,
	Ori,
	Xori,
};

u32 ImmOperand(Imm op)
{
	// The logical operations zero-extend the immediate and the others sign-extend it: 0xFFFF is
	// 0x0000FFFF for ORI but -1 for ADDI. SLTIU also sign-extends before its unsigned compare, so
	// there 0xFFFF means 0xFFFFFFFF.
	return (op == Imm::Andi || op == Imm::Ori || op == Imm::Xori) ? iopOpImm() : iopOpSimm();
}

u32 FoldImm(Imm op, u32 s, u32 i)
{
	switch (op)
	{
		case Imm::Addi: return s + i;
		case Imm::Slti: return static_cast<s32>(s) < static_cast<s32>(i) ? 1 : 0;
		case Imm::Sltiu: return s < i ? 1 : 0;
		case Imm::Andi: return s & i;
		case Imm::Ori: return s | i;
		case Imm::Xori: return s ^ i;
	}
	return 0;
}

template <Imm Op>
void ImmConst()
{
	iopConstValues[iopOpRt()] = FoldImm(Op, iopConstValues[iopOpRs()], ImmOperand(Op));
}

template <Imm Op>
void ImmRun(int)
{
	const u32 rs = iopOpRs(), rt = iopOpRt();
	const s32 imm = static_cast<s32>(ImmOperand(Op));
	if (Op == Imm::Slti || Op == Imm::Sltiu)
	{
		// Unlike AluRun, this function reads rs from psxRegs without a constant test, so it relies
		// on that word being current.
		EmitMovRegMem(ecx, Gpr(rs));
		EmitGroup1RegReg(G1::XOR, eax, eax);
		EmitGroup1RegImm(G1::CMP, ecx, imm);
		EmitSetccReg(Op == Imm::Slti ? Cond::L : Cond::B, al);
		EmitMovMemReg(Gpr(rt), eax);
		return;
	}
	// Adding, ORing or XORing zero onto the same register changes nothing. ANDI is excepted
	// because an AND with zero must clear rt.
	if (rs == rt && imm == 0 && Op != Imm::Andi)
		return; // rt keeps its value
	const G1 g = Op == Imm::Addi ? G1::ADD : Op == Imm::Andi ? G1::AND : Op == Imm::Ori ? G1::OR : G1::XOR;
	if (rs == rt)
	{
		EmitGroup1MemImm(g, Gpr(rt), imm);
		return;
	}
	EmitMovRegMem(eax, Gpr(rs));
	// A zero immediate makes this a plain copy, except for ANDI, whose result is then zero.
	if (imm != 0 || Op == Imm::Andi)
		EmitGroup1RegImm(g, eax, imm);
	EmitMovMemReg(Gpr(rt), eax);
}

template <Imm Op>
void RecImm()
{
	iopRecCompileRtRsImm(ImmConst<Op>, ImmRun<Op>);
}

void RecLUI()
{
	const u32 rt = iopOpRt();
	if (!rt)
		return;
	// The host slot for rt goes first, since it would describe the value from before this
	// instruction. No load is emitted: rt simply becomes a constant, for example 0x12340000 for an
	// immediate of 0x1234.
	x86SlotDelete(X86IopGpr, static_cast<int>(rt), 2);
	iopConstSet(rt, iopOpImm() << 16);
}

// ---- shifts by an amount --------------------------------------------------------------------------------
template <G2 Shift>
void ShiftConst()
{
	// The right shifts differ in signedness: 0x80000000 shifted by 4 gives 0x08000000 for SHR and
	// 0xF8000000 for SAR, which is why SAR goes through s32.
	const u32 t = iopConstValues[iopOpRt()], sa = iopOpSa();
	iopConstValues[iopOpRd()] = Shift == G2::SHL   ? t << sa
								: Shift == G2::SHR ? t >> sa
												   : static_cast<u32>(static_cast<s32>(t) >> sa);
}

template <G2 Shift>
void ShiftRun(int)
{
	EmitMovRegMem(eax, Gpr(iopOpRt()));
	EmitGroup2Reg(Shift, eax, static_cast<u8>(iopOpSa()));
	EmitMovMemReg(Gpr(iopOpRd()), eax);
}

template <G2 Shift>
void RecShift()
{
	iopRecCompileRdRtSa(ShiftConst<Shift>, ShiftRun<Shift>);
}

// ---- multiply and divide --------------------------------------------------------------------------------
enum class MulDiv
{
	Mult,
	Multu,
	Div,
	Divu,
};

template <MulDiv Op>
void MulDivConst()
{
	// HI and LO have no place among the compile-time constants, so the result is worked out here
	// but still stored by emitted code.
	const u32 s = iopConstValues[iopOpRs()], t = iopConstValues[iopOpRt()];
	u32 lo, hi;
	switch (Op)
	{
		case MulDiv::Mult:
		{
			// One factor is widened before the multiplication so that the product has all 64 bits:
			// -2 times 3 gives LO 0xFFFFFFFA and HI 0xFFFFFFFF.
			const s64 p = static_cast<s64>(static_cast<s32>(s)) * static_cast<s32>(t);
			lo = static_cast<u32>(p);
			hi = static_cast<u32>(static_cast<u64>(p) >> 32);
			break;
		}
		case MulDiv::Multu:
		{
			const u64 p = static_cast<u64>(s) * t;
			lo = static_cast<u32>(p);
			hi = static_cast<u32>(p >> 32);
			break;
		}
		case MulDiv::Div:
			if (t == 0)
				return;
			// This quotient does not fit in an s32, so the C++ division below would be undefined
			// and could trap inside the compiler itself. The values match those of the emitted
			// code.
			if (s == 0x80000000u && t == 0xFFFFFFFFu)
			{
				lo = 0x80000000u;
				hi = 0;
				break;
			}
			// C++ division rounds toward zero, like IDIV: -7 / 2 gives LO = -3 and HI = -1.
			lo = static_cast<u32>(static_cast<s32>(s) / static_cast<s32>(t));
			hi = static_cast<u32>(static_cast<s32>(s) % static_cast<s32>(t));
			break;
		default:
			if (t == 0)
				return;
			lo = s / t;
			hi = s % t;
			break;
	}
	EmitMovMemImm(ptr32[&psxRegs.lo], static_cast<s32>(lo));
	EmitMovMemImm(ptr32[&psxRegs.hi], static_cast<s32>(hi));
}

template <MulDiv Op>
void MulDivRun(int)
{
	const u32 rs = iopOpRs(), rt = iopOpRt();
	if ((Op == MulDiv::Div || Op == MulDiv::Divu) && iopConstIs(rt) && iopConstValues[rt] == 0)
		return; // a zero divisor leaves HI and LO
	LoadSource(eax, rs);
	LoadSource(ecx, rt);
	if (Op == MulDiv::Mult || Op == MulDiv::Multu)
	{
		// The one-operand forms multiply EAX by ECX and leave the product in EDX:EAX, so the high
		// half goes to HI.
		EmitGroup3Reg(Op == MulDiv::Mult ? G3::IMUL : G3::MUL, ecx);
		EmitMovMemReg(ptr32[&psxRegs.lo], eax);
		EmitMovMemReg(ptr32[&psxRegs.hi], edx);
		return;
	}
	// A divisor known only at run time is tested in the emitted code; zero jumps past both stores.
	EmitTestRegReg(ecx, ecx);
	const PendingJump zero = EmitJump(Cond::E, 1);
	PendingJump overflowDone;
	if (Op == MulDiv::Div)
	{
		// 0x80000000 / -1 does not fit (x86 would trap): it wraps to 0x80000000, remainder 0.
		EmitGroup1RegImm(G1::CMP, ecx, -1);
		const PendingJump plain = EmitJump(Cond::NE, 1);
		// With a divisor of -1 the quotient is the negated dividend and the remainder is 0,
		// whatever the dividend is. NEG leaves 0x80000000 as it is, which is the wrapped result
		// wanted.
		EmitGroup3Reg(G3::NEG, eax);
		EmitGroup1RegReg(G1::XOR, edx, edx);
		overflowDone = EmitJump(Cond::Always, 1);
		plain.SetTarget();
		EmitCdq();
		EmitGroup3Reg(G3::IDIV, ecx);
	}
	else
	{
		// DIV takes EDX:EAX as its dividend, so the upper half must be zero for a 32-bit unsigned
		// division; leftover bits could make the quotient overflow and trap.
		EmitGroup1RegReg(G1::XOR, edx, edx);
		EmitGroup3Reg(G3::DIV, ecx);
	}
	if (Op == MulDiv::Div)
		overflowDone.SetTarget();
	EmitMovMemReg(ptr32[&psxRegs.lo], eax);
	EmitMovMemReg(ptr32[&psxRegs.hi], edx);
	zero.SetTarget();
}

template <MulDiv Op>
void RecMulDiv()
{
	iopRecCompileRsRt(MulDivConst<Op>, MulDivRun<Op>, MulDivRun<Op>, MulDivRun<Op>, 1);
	// Added to the one cycle that iopRecCompileOne counts for every instruction, so a multiply
	// costs 8 cycles and a divide 41. It is set here because iopRecCompileOne clears it just
	// before calling the op.
	iopRecExtraCycles = (Op == MulDiv::Mult || Op == MulDiv::Multu) ? 7 : 40;
}

// ---- HI/LO moves ----------------------------------------------------------------------------------------
template <u32 From>
void RecMoveFrom()
{
	const u32 rd = iopOpRd();
	if (!rd)
		return;
	// The old state of rd is dropped because its new value is known only at run time. A constant
	// left behind would be used by LoadSource in place of the word stored below.
	iopRecDeleteReg(0, rd);
	EmitMovRegMem(eax, Gpr(From));
	EmitMovMemReg(Gpr(rd), eax);
}

template <u32 To>
void RecMoveTo()
{
	// Any host slot that stands for HI or LO must go before the word in psxRegs is replaced.
	x86SlotDelete(X86IopGpr, static_cast<int>(To), 2);
	CopySource(Gpr(To), iopOpRs());
}

// ---- branches -------------------------------------------------------------------------------------------
u32 BranchTarget()
{
	// iopRecCompileOne has already advanced iopRecPc, so it points at the delay slot, from which
	// MIPS counts branch offsets. A branch at 0x1000 with offset -2 gives 0x1004 - 8 = 0x0FFC.
	// Call this before the delay slot is compiled, which moves iopRecPc and replaces psxRegs.code.
	return iopRecPc + (iopOpSimm() << 2);
}

// Ends the block with both paths: the condition's jump (its rel32 at notTakenFirst ... ) goes to the
// second path, which starts on 16 bytes.
void TwoPaths(s32* toSecond, u32 firstTarget, u32 secondTarget, u32 link)
{
	// The delay slot belongs to both paths and is compiled once for each. Its address is kept
	// because compiling the first copy advances iopRecPc.
	const u32 d = iopRecPc;
	// The first path changes compile-time state that the second must not inherit. For example, its
	// jump flushes the constants and marks them flushed, yet those stores never run when the
	// second path is taken. Cycles and the instruction record would also be counted twice.
	iopRecSaveBranchState();
	iopRecCompileDelaySlot();
	iopRecJumpImm(firstTarget);
	// The padding is never executed, since the first path ends in an unconditional jump.
	while (reinterpret_cast<uptr>(EmitPtr) & 15)
		EmitNop();
	// The displacement field follows the jcc opcode bytes: not 4-aligned.
	const s32 distance = static_cast<s32>(reinterpret_cast<uptr>(EmitPtr) - (reinterpret_cast<uptr>(toSecond) + 4));
	// A rel32 counts from the end of its own four bytes: a field at 0x1002 and a second path at
	// 0x1050 give 0x1050 - 0x1006 = 0x4A.
	std::memcpy(toSecond, &distance, sizeof(distance));
	iopRecLoadBranchState();
	// With the address wound back, the next call fetches the same delay slot again, now under the
	// state from before the first path.
	iopRecPc = d;
	(void)link;
	iopRecCompileDelaySlot();
	iopRecJumpImm(secondTarget);
}

void OnePath(u32 target)
{
	// The delay slot runs before the jump whether or not the branch was taken. The target was
	// evaluated by the caller, before this call moves iopRecPc.
	iopRecCompileDelaySlot();
	iopRecJumpImm(target);
}

template <bool Equal>
void BranchEqConst()
{
	// The outcome is known while compiling, so one exit is enough. The fall-through address is
	// iopRecPc + 4, just past the delay slot.
	const bool same = iopConstValues[iopOpRs()] == iopConstValues[iopOpRt()];
	OnePath(same == Equal ? BranchTarget() : iopRecPc + 4);
}

template <bool Equal>
void BranchEqRun(int)
{
	const u32 rs = iopOpRs(), rt = iopOpRt(), d = iopRecPc;
	// A register equals itself whatever it holds, so BEQ is taken and BNE is not, without a
	// compare.
	if (rs == rt)
	{
		OnePath(Equal ? BranchTarget() : d + 4);
		return;
	}
	iopRecFreeDeadRegs();
	if (iopConstIs(rs))
		EmitGroup1MemImm(G1::CMP, Gpr(rt), static_cast<s32>(iopConstValues[rs]));
	else if (iopConstIs(rt))
		EmitGroup1MemImm(G1::CMP, Gpr(rs), static_cast<s32>(iopConstValues[rt]));
	else
	{
		EmitMovRegMem(eax, Gpr(rs));
		EmitAluRegMem(G1::CMP, eax, Gpr(rt));
	}
	// The displacement is a placeholder that TwoPaths fills in. Both branches jump on "not equal"
	// and differ in which target comes first.
	s32* const toSecond = EmitJccNear(Cond::NE, 0);
	// BEQ: the second path is "not equal", i.e. not taken; BNE: the jne leads to the taken path second.
	if (Equal)
		TwoPaths(toSecond, BranchTarget(), d + 4, 0);
	else
		TwoPaths(toSecond, d + 4, BranchTarget(), 0);
}

template <bool Equal>
void RecBranchEq()
{
	iopRecCompileRsRt(BranchEqConst<Equal>, BranchEqRun<Equal>, BranchEqRun<Equal>, BranchEqRun<Equal>, 0);
}

// Compare-with-zero branches: the condition code of "taken".
template <Cond Taken, bool Link>
void RecBranchZero()
{
	const u32 rs = iopOpRs(), d = iopRecPc;
	const u32 target = BranchTarget();
	if (Link)
	{
		// rs may itself be register 31. Flushing first puts a constant into psxRegs, where the
		// compare below can still read it after the constant is dropped; in the other order the
		// value would be lost.
		iopConstFlush(31);
		iopRecDeleteReg(0, 31);
	}
	iopRecFreeDeadRegs();
	if (iopConstIs(rs))
	{
		const s32 v = static_cast<s32>(iopConstValues[rs]);
		const bool taken = Taken == Cond::LE ? v <= 0 : Taken == Cond::G ? v > 0 : Taken == Cond::L ? v < 0 : v >= 0;
		// The linking branches write ra whether or not they are taken.
		if (Link)
			EmitMovMemImm(Gpr(31), static_cast<s32>(d + 4));
		OnePath(taken ? target : d + 4);
		return;
	}
	// The compare must precede the link store, otherwise a branch that tests register 31 would
	// test its own return address.
	EmitGroup1MemImm(G1::CMP, Gpr(rs), 0);
	if (Link)
		EmitMovMemImm(Gpr(31), static_cast<s32>(d + 4)); // MOV keeps the flags
	// Here the jump is the taken case, so TwoPaths gets the fall-through address first and the
	// branch target second.
	s32* const toTaken = EmitJccNear(Taken, 0);
	TwoPaths(toTaken, d + 4, target, 0);
}

// ---- jumps ----------------------------------------------------------------------------------------------
u32 JumpTarget()
{
	// The top four bits come from the delay slot's address, so a jump stays in its 256 MB region:
	// with iopRecPc 0x80010004 and a field of 0x4000 the target is 0x80010000.
	return (iopRecPc & 0xF0000000u) | ((psxRegs.code & 0x03FFFFFF) << 2);
}

void RecJ()
{
	OnePath(JumpTarget());
}

void RecJAL()
{
	const u32 target = JumpTarget();
	iopRecDeleteReg(0, 31);
	// The return address skips the delay slot. It is set before the slot is compiled, so an
	// instruction there already sees the new value, and the flush in iopRecJumpImm stores it.
	iopConstSet(31, iopRecPc + 4);
	OnePath(target);
}

void RecJR()
{
	// iopRecJumpIndirect loads the target into ESI before the delay slot, so a slot that changes
	// rs does not change where the jump goes.
	iopRecJumpIndirect(static_cast<int>(iopOpRs()));
}

void RecJALR()
{
	const u32 rs = iopOpRs(), rd = iopOpRd();
	x86SlotAlloc(esi.Id, X86JumpTarget, 0, SlotModeWrite);
	// The target is taken before the link is written. When rd and rs are the same register, the
	// jump still goes to the old value.
	iopRecLoadJumpTarget(static_cast<int>(rs));
	if (rd)
	{
		iopRecDeleteReg(0, rd);
		iopConstSet(rd, iopRecPc + 4);
	}
	iopRecFinishIndirect();
}

// ---- loads and stores -----------------------------------------------------------------------------------
// ECX = rs + offset; a constant base is stored first and read back.
void LoadAddress()
{
	const u32 rs = iopOpRs();
	// The load below reads psxRegs, so a constant base has to be stored there first. ECX then
	// carries the address into the memory calls.
	iopConstFlush(rs);
	EmitMovRegMem(ecx, Gpr(rs));
	if (const s32 offset = static_cast<s32>(iopOpSimm()))
		EmitGroup1RegImm(G1::ADD, ecx, offset);
}

void LoadTargetChanged(u32 rt)
{
	// Call this after LoadAddress: in a load such as LW r4, 0(r4) the base is the same register,
	// and dropping its constant earlier would lose the address. Register 0 is left alone, as it
	// stays a constant zero.
	if (rt)
		iopRecDeleteReg(0, rt);
}

template <int Bytes, bool Signed>
void RecLoad()
{
	const u32 rt = iopOpRt();
	LoadAddress();
	iopRecFlushForCall(0);
	LoadTargetChanged(rt);
	if (Bytes == 1)
	{
		EmitCallRel32(reinterpret_cast<const void*>(&iopRead8));
		// The byte comes back in AL and has to be widened to a full register: 0x80 becomes
		// 0xFFFFFF80 for LB and 0x00000080 for LBU.
		EmitMovExtendRegReg8(Signed, eax, al);
	}
	else
	{
		EmitCallRel32(reinterpret_cast<const void*>(&iopRead16));
		EmitMovExtendRegReg16(Signed, eax, ax);
	}
	// A load into register 0 drops the value, but the read has still been made, which matters for
	// registers that react to being read.
	if (rt)
		EmitMovMemReg(Gpr(rt), eax);
}

void RecLW()
{
	const u32 rt = iopOpRt();
	iopRecFlushForCall(1);
	LoadAddress();
	LoadTargetChanged(rt);
	// This host address is built into the emitted code, so the code depends on IOP memory staying
	// where it is. Without it every load goes through iopRead32.
	u8* const ramBase = iopGetReadPointer(0);
	if (!ramBase)
	{
		EmitCallRel32(reinterpret_cast<const void*>(&iopRead32));
		if (rt)
			EmitMovMemReg(Gpr(rt), eax);
		return;
	}
	// RAM (bit 28 clear) is read straight from the IOP memory block; ROM, SIF and hardware through iopRead32.
	EmitTestImm(ecx, 0x10000000);
	const PendingJump ram = EmitJump(Cond::E, 1);
	EmitCallRel32(reinterpret_cast<const void*>(&iopRead32));
	if (rt)
		EmitMovMemReg(Gpr(rt), eax);
	const PendingJump done = EmitJump(Cond::Always, 1);
	ram.SetTarget();
	// The mask folds mirrors and segments onto the 2 MB of RAM: 0x80210004 becomes 0x00010004.
	// Adding the host base then turns ECX into a host pointer.
	EmitGroup1RegImm(G1::AND, ecx, 0x1FFFFF);
	EmitGroup1RegImm(G1::ADD, ecx, static_cast<s32>(reinterpret_cast<uptr>(ramBase)));
	EmitMovRegMem(ecx, ptr32[ecx]);
	if (rt)
		EmitMovMemReg(Gpr(rt), ecx);
	done.SetTarget();
}

template <int Bytes>
void RecStore()
{
	const u32 rt = iopOpRt();
	LoadAddress();
	iopRecFlushForCall(0);
	// The value goes in EDX beside the address in ECX. No guest register changes, so nothing is
	// dropped afterwards.
	LoadSource(edx, rt);
	const void* const fn = Bytes == 1   ? reinterpret_cast<const void*>(&iopWrite8)
						   : Bytes == 2 ? reinterpret_cast<const void*>(&iopWrite16)
										: reinterpret_cast<const void*>(&iopWrite32);
	EmitCallRel32(fn);
}

template <void (*Fn)()>
void RecUnaligned()
{
	// The interpreter function decodes psxRegs.code when the block runs. By then the compile-time
	// value is long replaced, so the instruction word is stored by the emitted code.
	EmitMovMemImm(ptr32[&psxRegs.code], static_cast<s32>(psxRegs.code));
	iopRecFlushForCall(1);
	EmitCallRel32(reinterpret_cast<const void*>(Fn));
	// The called function may have changed rt in psxRegs, so a constant for it can no longer be
	// relied on. This comes after the flush, which needs the constant.
	const u32 rt = iopOpRt();
	if (rt)
		iopRecDeleteReg(0, rt);
}

// ---- COP0 -----------------------------------------------------------------------------------------------
void RecMFC0()
{
	const u32 rt = iopOpRt();
	if (!rt)
		return;
	iopRecDeleteReg(0, rt);
	EmitMovRegMem(eax, ptr32[&psxRegs.cp0[iopOpRd()]]);
	EmitMovMemReg(Gpr(rt), eax);
}

void RecMTC0()
{
	CopySource(ptr32[&psxRegs.cp0[iopOpRd()]], iopOpRt());
}

void RecRFE()
{
	const IndirectOperand32 status = ptr32[&psxRegs.cp0[iopCop0Status]];
	EmitMovRegMem(eax, status);
	EmitMovRegMem(ecx, status);
	// Bits 2 to 5 move down to bits 0 to 3, while bits 4 and 5 also stay in place. This pops the
	// stack of mode and interrupt-enable bits: 0x14 gives 0x10 | 0x05 = 0x15.
	EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(0xFFFFFFF0u));
	EmitGroup1RegImm(G1::AND, ecx, 0x3C);
	EmitGroup2Reg(G2::SHR, ecx, 2);
	EmitGroup1RegReg(G1::OR, eax, ecx);
	EmitMovMemReg(status, eax);
	iopRecFlushForCall(0);
	// The restored status may enable interrupts again, so the test is called after the new value
	// has been stored.
	EmitCallRel32(reinterpret_cast<const void*>(&iopTestInterrupt));
}

// ---- sub-dispatchers ------------------------------------------------------------------------------------
void RecSPECIAL()
{
	// Runs while compiling, as the handler iopRecCompileOne picked from the main table; the chosen
	// emitter decodes the same psxRegs.code.
	iopRecSpecialTable[psxRegs.code & 0x3F]();
}
void RecREGIMM()
{
	iopRecRegimmTable[(psxRegs.code >> 16) & 0x1F]();
}
void RecCOP0()
{
	iopRecCop0Table[(psxRegs.code >> 21) & 0x1F]();
}

} // namespace

// The four tables hold null pointers until the constructor of s_tables fills them during static
// initialization, so no block may be compiled before that.
IopRecOp iopRecOpTable[64];
IopRecOp iopRecSpecialTable[64];
IopRecOp iopRecRegimmTable[32];
IopRecOp iopRecCop0Table[32];

namespace
{
struct TableBuilder
{
	TableBuilder()
	{
		// Filling with psxUNK first gives every unassigned encoding a callable entry. It logs the
		// word while compiling and emits nothing, so the instruction has no effect in the block.
		std::fill(std::begin(iopRecOpTable), std::end(iopRecOpTable), psxUNK);
		std::fill(std::begin(iopRecSpecialTable), std::end(iopRecSpecialTable), psxUNK);
		std::fill(std::begin(iopRecRegimmTable), std::end(iopRecRegimmTable), psxUNK);
		std::fill(std::begin(iopRecCop0Table), std::end(iopRecCop0Table), psxUNK);

		IopRecOp* const p = iopRecOpTable;
		p[0] = RecSPECIAL;
		p[1] = RecREGIMM;
		p[2] = RecJ;
		p[3] = RecJAL;
		p[4] = RecBranchEq<true>;
		p[5] = RecBranchEq<false>;
		p[6] = RecBranchZero<Cond::LE, false>;
		p[7] = RecBranchZero<Cond::G, false>;
		p[8] = RecImm<Imm::Addi>;
		p[9] = RecImm<Imm::Addi>;
		// The trapping and non-trapping forms share an emitter, here and for ADD and SUB below,
		// because the emitted code wraps on overflow and raises no exception.
		p[10] = RecImm<Imm::Slti>;
		p[11] = RecImm<Imm::Sltiu>;
		p[12] = RecImm<Imm::Andi>;
		p[13] = RecImm<Imm::Ori>;
		p[14] = RecImm<Imm::Xori>;
		p[15] = RecLUI;
		p[16] = RecCOP0;
		p[32] = RecLoad<1, true>;
		p[33] = RecLoad<2, true>;
		p[34] = RecUnaligned<iopInterpLWL>;
		p[35] = RecLW;
		p[36] = RecLoad<1, false>;
		p[37] = RecLoad<2, false>;
		p[38] = RecUnaligned<iopInterpLWR>;
		p[40] = RecStore<1>;
		p[41] = RecStore<2>;
		p[42] = RecUnaligned<iopInterpSWL>;
		p[43] = RecStore<4>;
		p[46] = RecUnaligned<iopInterpSWR>;

		IopRecOp* const s = iopRecSpecialTable;
		s[0] = RecShift<G2::SHL>;
		s[2] = RecShift<G2::SHR>;
		s[3] = RecShift<G2::SAR>;
		s[4] = RecAlu<Alu::Sllv>;
		s[6] = RecAlu<Alu::Srlv>;
		s[7] = RecAlu<Alu::Srav>;
		s[8] = RecJR;
		s[9] = RecJALR;
		s[12] = iopRecSYSCALL;
		s[13] = iopRecBREAK;
		s[16] = RecMoveFrom<Hi>;
		s[17] = RecMoveTo<Hi>;
		s[18] = RecMoveFrom<Lo>;
		s[19] = RecMoveTo<Lo>;
		s[24] = RecMulDiv<MulDiv::Mult>;
		s[25] = RecMulDiv<MulDiv::Multu>;
		s[26] = RecMulDiv<MulDiv::Div>;
		s[27] = RecMulDiv<MulDiv::Divu>;
		s[32] = RecAlu<Alu::Add>;
		s[33] = RecAlu<Alu::Add>;
		s[34] = RecAlu<Alu::Sub>;
		s[35] = RecAlu<Alu::Sub>;
		s[36] = RecAlu<Alu::And>;
		s[37] = RecAlu<Alu::Or>;
		s[38] = RecAlu<Alu::Xor>;
		s[39] = RecAlu<Alu::Nor>;
		s[42] = RecAlu<Alu::Slt>;
		s[43] = RecAlu<Alu::Sltu>;

		iopRecRegimmTable[0] = RecBranchZero<Cond::L, false>;
		iopRecRegimmTable[1] = RecBranchZero<Cond::GE, false>;
		iopRecRegimmTable[16] = RecBranchZero<Cond::L, true>;
		iopRecRegimmTable[17] = RecBranchZero<Cond::GE, true>;

		iopRecCop0Table[0] = RecMFC0;
		iopRecCop0Table[2] = RecMFC0;
		iopRecCop0Table[4] = RecMTC0;
		iopRecCop0Table[6] = RecMTC0;
		iopRecCop0Table[16] = RecRFE;
	}
};
const TableBuilder s_tables;
} // namespace

// --------------------------------------------------------------------------------------
//  Invalidation
// --------------------------------------------------------------------------------------
void iopRecInvalidateRange(u32 address, u32 words)
{
	// Before the slots and stubs exist nothing can have been compiled, so there is nothing to
	// invalidate.
	if (!iopRecSlots || !iopRecCompileStub)
		return;
	const u32 compileStub = static_cast<u32>(reinterpret_cast<uptr>(iopRecCompileStub));
	// The end is kept in 64 bits: for 0xFFFFFFF0 and 8 words it is 0x100000010, where a 32-bit sum
	// would wrap to 0x10 and the loop would not run.
	const u64 end = static_cast<u64>(address) + static_cast<u64>(words) * 4;
	u64 a = address;
	while (a < end)
	{
		const u32 word = static_cast<u32>(a);
		const u32 p = iopRecBlockKey(iopRecPhysicalOf(word));
		// Words above the highest compiled address, on pages without slots or with the compile
		// stub in their slot are passed over cheaply. A word inside a block holds the in-block
		// stub instead, so a write to the middle of a block is not skipped.
		if (p >= iopRecMaxAddress || !iopRecPageHasSlots(word) || *iopRecSlotOf(word) == compileStub)
		{
			a += 4;
			continue;
		}
		// The span to clear starts as the written word and grows with the blocks removed. If no
		// block covers the word, its own slot is still reset.
		u32 lo = p, hi = p + 4;
		const s32 found = iopRecBlockMap.Find(p);
		if (found >= 0)
		{
			const RecBlockRecord& r = iopRecBlockMap[found];
			if (r.start <= p && (r.size == 0 || p < r.start + r.size * 4u))
			{
				s32 first = found;
				// Blocks can overlap, and the walk relies on the map being ordered by start. For
				// blocks 0x100-0x120 and 0x110-0x130 and a write at 0x118, Find yields the second;
				// the first ends above 0x118, so it joins and lo becomes 0x100.
				while (first > 0)
				{
					const RecBlockRecord& prev = iopRecBlockMap[first - 1];
					if (prev.start + prev.size * 4u <= lo)
						break;
					--first;
					lo = std::min(lo, prev.start);
				}
				s32 last = first;
				// Going forward, hi grows as blocks join, which can draw in further ones. In the
				// same example hi goes from 0x11C to 0x120 and then to 0x130. A record of size 0
				// counts as one word.
				while (last < static_cast<s32>(iopRecBlockMap.Count()) && iopRecBlockMap[last].start < hi)
				{
					const RecBlockRecord& next = iopRecBlockMap[last];
					lo = std::min(lo, next.start);
					hi = std::max(hi, next.start + std::max<u32>(next.size, 1) * 4u);
					++last;
				}
				iopRecBlockMap.RemoveRun(first, last - 1);
			}
		}
		if (DevelLogEnabled)
		{
			// The map is searched again because removing records invalidates the earlier index and
			// reference.
			const s32 left = iopRecBlockMap.Find(p);
			if (left >= 0)
			{
				const RecBlockRecord& r = iopRecBlockMap[left];
				if (r.start <= p && (r.size == 0 || p < r.start + r.size * 4u))
					DevConsole.Error("Impossible block clearing failure");
			}
		}
		// Start slots and in-block slots alike return to the compile stub, so the next jump to one
		// of these words compiles it afresh.
		for (u32 k = lo; k < hi; k += 4)
			if (iopRecPageHasSlots(k))
				*iopRecSlotOf(k) = compileStub;
		// The whole cleared span is skipped at once: 0x130 - 0x118 moves on by 0x18. Since hi is
		// at least p + 4, the loop makes progress on every pass.
		a += hi - p;
	}
}
