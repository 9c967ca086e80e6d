// The R5900's integer instructions: arithmetic, logic, shifts, HI/LO and SA moves, branches, jumps
// and traps. They work on the low 64 bits of the 128-bit registers.

#include "EE/Cop0.h"
#include "EE/EventTest.h"
#include "EE/Interpreter.h"
#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"

#include "Utilities/Console.h"

namespace R5900::Interpreter::OpcodeImpl
{
namespace
{
// Guest exceptions name the raising instruction: pc moves back to it first (with the in-delay-slot
// flag, cpuException then names the branch before it).
void RaiseAtThisInstruction(u32 code)
{
	cpuRegs.pc -= 4;
	cpuException(code, cpuRegs.branch);
}

// pc already stands at the following instruction, so it is moved back before both uses: the
// warning prints the trapping instruction's own address and cpuException sees the same one. The
// conditional traps below call this once their comparison holds.
void Trap()
{
	cpuRegs.pc -= 4;
	Console.Warning("Trap exception at 0x%08x", cpuRegs.pc);
	cpuException(eeExcTrap, cpuRegs.branch);
}

// Not taken, this does nothing: pc already points at the delay slot, which simply runs next. BEQ
// and BNE do not come through here; their untaken path runs the event test too.
void BranchIf(bool taken)
{
	if (taken)
		eeInterpDoBranch(BranchTarget());
}

// The likely forms skip their delay slot when not taken.
void BranchLikelyIf(bool taken)
{
	if (taken)
		eeInterpDoBranch(BranchTarget());
	else
	{
		// pc is at the delay slot, so one more step passes over it: for a branch at 0x1000, pc
		// goes from 0x1004 to 0x1008.
		cpuRegs.pc += 4;
		eeEventTest();
	}
}

// r31 = the branch's address + 8, whether or not the branch is taken.
void LinkRa()
{
	cpuRegs.gpr[31].UD[0] = cpuRegs.pc + 4;
}
} // namespace

// ------------------------------------------------------------------------------------------------
//  Arithmetic with immediates
// ------------------------------------------------------------------------------------------------
void ADDI()
{
	// On overflow rt keeps its old value, since the register write sits in the other arm:
	// 0x7FFFFFFF + 1 raises eeExcOverflow and stores nothing. Only the low 32 bits of rs take
	// part.
	s32 result;
	if (__builtin_add_overflow(GprSW(Rs()), ImmS(), &result))
		RaiseAtThisInstruction(eeExcOverflow);
	else
		SetGprW(Rt(), static_cast<u32>(result));
}

void ADDIU()
{
	// Unsigned addition wraps without an exception and without undefined behaviour. SetGprW then
	// sign-extends the word, so 0 plus an immediate of 0xFFFF ends as 64 one bits.
	SetGprW(Rt(), GprW(Rs()) + static_cast<u32>(ImmS()));
}

void DADDI()
{
	s64 result;
	if (__builtin_add_overflow(GprSD(Rs()), static_cast<s64>(ImmS()), &result))
		RaiseAtThisInstruction(eeExcOverflow);
	else
		SetGprD(Rt(), static_cast<u64>(result));
}

void DADDIU()
{
	SetGprD(Rt(), GprD(Rs()) + static_cast<u64>(static_cast<s64>(ImmS())));
}
void SLTI()
{
	SetGprD(Rt(), GprSD(Rs()) < static_cast<s64>(ImmS()) ? 1 : 0);
}
void SLTIU()
{
	// The immediate is sign-extended first and then compared as unsigned: 0xFFFF stands for 2^64 -
	// 1, so every rs value but that one gives 1.
	SetGprD(Rt(), GprD(Rs()) < static_cast<u64>(static_cast<s64>(ImmS())) ? 1 : 0);
}
void ANDI()
{
	// ImmU() is zero-extended, so bits 16-63 of the result are clear; ORI and XORI keep those bits
	// of rs instead.
	SetGprD(Rt(), GprD(Rs()) & ImmU());
}
void ORI()
{
	SetGprD(Rt(), GprD(Rs()) | ImmU());
}
void XORI()
{
	SetGprD(Rt(), GprD(Rs()) ^ ImmU());
}
void LUI()
{
	SetGprW(Rt(), ImmU() << 16);
}

// ------------------------------------------------------------------------------------------------
//  Register arithmetic and logic
// ------------------------------------------------------------------------------------------------
void ADD()
{
	s32 result;
	if (__builtin_add_overflow(GprSW(Rs()), GprSW(Rt()), &result))
		RaiseAtThisInstruction(eeExcOverflow);
	else
		SetGprW(Rd(), static_cast<u32>(result));
}

void SUB()
{
	s32 result;
	if (__builtin_sub_overflow(GprSW(Rs()), GprSW(Rt()), &result))
		RaiseAtThisInstruction(eeExcOverflow);
	else
		SetGprW(Rd(), static_cast<u32>(result));
}

void DADD()
{
	s64 result;
	if (__builtin_add_overflow(GprSD(Rs()), GprSD(Rt()), &result))
		RaiseAtThisInstruction(eeExcOverflow);
	else
		SetGprD(Rd(), static_cast<u64>(result));
}

void DSUB()
{
	s64 result;
	if (__builtin_sub_overflow(GprSD(Rs()), GprSD(Rt()), &result))
		RaiseAtThisInstruction(eeExcOverflow);
	else
		SetGprD(Rd(), static_cast<u64>(result));
}

void ADDU()
{
	SetGprW(Rd(), GprW(Rs()) + GprW(Rt()));
}
void SUBU()
{
	SetGprW(Rd(), GprW(Rs()) - GprW(Rt()));
}
void DADDU()
{
	SetGprD(Rd(), GprD(Rs()) + GprD(Rt()));
}
void DSUBU()
{
	SetGprD(Rd(), GprD(Rs()) - GprD(Rt()));
}
void AND()
{
	SetGprD(Rd(), GprD(Rs()) & GprD(Rt()));
}
void OR()
{
	SetGprD(Rd(), GprD(Rs()) | GprD(Rt()));
}
void XOR()
{
	SetGprD(Rd(), GprD(Rs()) ^ GprD(Rt()));
}
void NOR()
{
	SetGprD(Rd(), ~(GprD(Rs()) | GprD(Rt())));
}
void SLT()
{
	SetGprD(Rd(), GprSD(Rs()) < GprSD(Rt()) ? 1 : 0);
}
void SLTU()
{
	SetGprD(Rd(), GprD(Rs()) < GprD(Rt()) ? 1 : 0);
}

void MOVZ()
{
	// All 64 bits of rt are tested, so a zero low word under a nonzero high half does not count as
	// zero. When the test fails, rd keeps its value.
	if (GprD(Rt()) == 0)
		SetGprD(Rd(), GprD(Rs()));
}

void MOVN()
{
	if (GprD(Rt()) != 0)
		SetGprD(Rd(), GprD(Rs()));
}

// ------------------------------------------------------------------------------------------------
//  Shifts
// ------------------------------------------------------------------------------------------------
void SLL()
{
	SetGprW(Rd(), GprW(Rt()) << Sa());
}
void SRL()
{
	// The shift brings in zeros, but the result is still sign-extended as a word: 0x80000000 by 0
	// gives 0xFFFFFFFF80000000, by 1 gives 0x40000000.
	SetGprW(Rd(), GprW(Rt()) >> Sa());
}
void SRA()
{
	SetGprW(Rd(), static_cast<u32>(GprSW(Rt()) >> Sa()));
}
void SLLV()
{
	// Masking keeps the count in 0-31, as a C++ shift of a 32-bit value by 32 or more is
	// undefined: a count of 33 shifts by 1.
	SetGprW(Rd(), GprW(Rt()) << (GprW(Rs()) & 31));
}
void SRLV()
{
	SetGprW(Rd(), GprW(Rt()) >> (GprW(Rs()) & 31));
}
void SRAV()
{
	SetGprW(Rd(), static_cast<u32>(GprSW(Rt()) >> (GprW(Rs()) & 31)));
}
void DSLL()
{
	SetGprD(Rd(), GprD(Rt()) << Sa());
}
void DSRL()
{
	SetGprD(Rd(), GprD(Rt()) >> Sa());
}
void DSRA()
{
	SetGprD(Rd(), static_cast<u64>(GprSD(Rt()) >> Sa()));
}
void DSLL32()
{
	// Adding 32 reaches the counts a five-bit field cannot hold: Sa() of 4 shifts by 36.
	SetGprD(Rd(), GprD(Rt()) << (Sa() + 32));
}
void DSRL32()
{
	SetGprD(Rd(), GprD(Rt()) >> (Sa() + 32));
}
void DSRA32()
{
	SetGprD(Rd(), static_cast<u64>(GprSD(Rt()) >> (Sa() + 32)));
}
void DSLLV()
{
	SetGprD(Rd(), GprD(Rt()) << (GprW(Rs()) & 63));
}
void DSRLV()
{
	SetGprD(Rd(), GprD(Rt()) >> (GprW(Rs()) & 63));
}
void DSRAV()
{
	SetGprD(Rd(), static_cast<u64>(GprSD(Rt()) >> (GprW(Rs()) & 63)));
}

// ------------------------------------------------------------------------------------------------
//  HI, LO and SA
// ------------------------------------------------------------------------------------------------
void MFHI()
{
	SetGprD(Rd(), cpuRegs.hi.UD[0]);
}
void MFLO()
{
	SetGprD(Rd(), cpuRegs.lo.UD[0]);
}
void MTHI()
{
	cpuRegs.hi.UD[0] = GprD(Rs());
}
void MTLO()
{
	cpuRegs.lo.UD[0] = GprD(Rs());
}
void MFSA()
{
	SetGprD(Rd(), cpuRegs.sa);
}
void MTSA()
{
	cpuRegs.sa = GprW(Rs()) & 0xF;
}
void MTSAB()
{
	cpuRegs.sa = (GprW(Rs()) ^ ImmU()) & 0xF;
}
void MTSAH()
{
	// Three bits survive and are doubled, so sa is even and at most 14: rs = 3 with immediate 1
	// gives 2, stored as 4.
	cpuRegs.sa = ((GprW(Rs()) ^ ImmU()) & 7) * 2;
}

namespace
{
// LO and HI take the product's halves sign-extended; the R5900 also copies LO into rd.
void StoreProduct(u64 product)
{
	cpuRegs.lo.UD[0] = SignExtend32(static_cast<u32>(product));
	cpuRegs.hi.UD[0] = SignExtend32(static_cast<u32>(product >> 32));
	SetGprD(Rd(), cpuRegs.lo.UD[0]);
}
} // namespace

void MULT()
{
	// One operand is widened first, so the multiplication is done in 64 bits and cannot overflow.
	// -2 * 3 leaves LO = -6 and HI = -1.
	StoreProduct(static_cast<u64>(static_cast<s64>(GprSW(Rs())) * GprSW(Rt())));
}
void MULTU()
{
	// The product is unsigned, yet StoreProduct still sign-extends each half: 0xFFFFFFFF * 2 is
	// 0x1FFFFFFFE, so LO = 0xFFFFFFFFFFFFFFFE and HI = 1.
	StoreProduct(static_cast<u64>(GprW(Rs())) * GprW(Rt()));
}

// The edges are answered before any host division: x86 traps on INT_MIN / -1, and a zero divisor
// is undefined in C++.
void DIV()
{
	const s32 dividend = GprSW(Rs());
	const s32 divisor = GprSW(Rt());
	if (divisor == 0)
	{
		// No exception is raised: -7 / 0 leaves LO = 1 and HI = -7, and 7 / 0 leaves LO = -1 and
		// HI = 7.
		cpuRegs.lo.UD[0] = dividend < 0 ? 1 : ~0ull;
		cpuRegs.hi.UD[0] = SignExtend32(static_cast<u32>(dividend));
	}
	else if (dividend == INT32_MIN && divisor == -1)
	{
		cpuRegs.lo.UD[0] = SignExtend32(0x80000000);
		cpuRegs.hi.UD[0] = 0;
	}
	else
	{
		cpuRegs.lo.UD[0] = SignExtend32(static_cast<u32>(dividend / divisor));
		cpuRegs.hi.UD[0] = SignExtend32(static_cast<u32>(dividend % divisor));
	}
}

void DIVU()
{
	const u32 dividend = GprW(Rs());
	const u32 divisor = GprW(Rt());
	if (divisor == 0)
	{
		cpuRegs.lo.UD[0] = ~0ull;
		cpuRegs.hi.UD[0] = SignExtend32(dividend);
	}
	else
	{
		cpuRegs.lo.UD[0] = SignExtend32(dividend / divisor);
		cpuRegs.hi.UD[0] = SignExtend32(dividend % divisor);
	}
}

// ------------------------------------------------------------------------------------------------
//  Branches and jumps (64-bit signed comparisons)
// ------------------------------------------------------------------------------------------------
void BEQ()
{
	if (GprD(Rs()) == GprD(Rt()))
		eeInterpDoBranch(BranchTarget());
	else
		eeEventTest();
}

void BNE()
{
	if (GprD(Rs()) != GprD(Rt()))
		eeInterpDoBranch(BranchTarget());
	else
		eeEventTest();
}

void BLEZ()
{
	BranchIf(GprSD(Rs()) <= 0);
}
void BGTZ()
{
	BranchIf(GprSD(Rs()) > 0);
}
void BLTZ()
{
	BranchIf(GprSD(Rs()) < 0);
}
void BGEZ()
{
	BranchIf(GprSD(Rs()) >= 0);
}
void BEQL()
{
	BranchLikelyIf(GprD(Rs()) == GprD(Rt()));
}
void BNEL()
{
	BranchLikelyIf(GprD(Rs()) != GprD(Rt()));
}
void BLEZL()
{
	BranchLikelyIf(GprSD(Rs()) <= 0);
}
void BGTZL()
{
	BranchLikelyIf(GprSD(Rs()) > 0);
}
void BLTZL()
{
	BranchLikelyIf(GprSD(Rs()) < 0);
}
void BGEZL()
{
	BranchLikelyIf(GprSD(Rs()) >= 0);
}

// The condition is read before the link: rs may be r31.
void BLTZAL()
{
	const bool taken = GprSD(Rs()) < 0;
	LinkRa();
	BranchIf(taken);
}

void BGEZAL()
{
	const bool taken = GprSD(Rs()) >= 0;
	LinkRa();
	BranchIf(taken);
}

void BLTZALL()
{
	const bool taken = GprSD(Rs()) < 0;
	// The link must come before BranchLikelyIf, whose untaken path adds 4 to pc: for a branch at
	// 0x1000, linking afterwards would store 0x100C instead of 0x1008.
	LinkRa();
	BranchLikelyIf(taken);
}

void BGEZALL()
{
	const bool taken = GprSD(Rs()) >= 0;
	LinkRa();
	BranchLikelyIf(taken);
}

void J()
{
	// The field counts words, so the shift gives 28 bits and the top four come from pc, the delay
	// slot's address. A jump at 0x0FFFFFFC therefore lands in the region that starts at
	// 0x10000000, not in its own.
	eeInterpDoBranch((cpuRegs.pc & 0xF0000000) | (eeOpTarget(cpuRegs.code) << 2));
}

void JAL()
{
	LinkRa();
	J();
}

void JR()
{
	eeInterpDoBranch(GprW(Rs()));
}

void JALR()
{
	const u32 target = GprW(Rs()); // before the link: rd may be rs
	SetGprD(Rd(), cpuRegs.pc + 4);
	eeInterpDoBranch(target);
}

// ------------------------------------------------------------------------------------------------
//  Traps
// ------------------------------------------------------------------------------------------------
void TGE()
{
	if (GprSD(Rs()) >= GprSD(Rt()))
		Trap();
}
void TGEU()
{
	if (GprD(Rs()) >= GprD(Rt()))
		Trap();
}
void TLT()
{
	if (GprSD(Rs()) < GprSD(Rt()))
		Trap();
}
void TLTU()
{
	if (GprD(Rs()) < GprD(Rt()))
		Trap();
}
void TEQ()
{
	if (GprD(Rs()) == GprD(Rt()))
		Trap();
}
void TNE()
{
	if (GprD(Rs()) != GprD(Rt()))
		Trap();
}
void TGEI()
{
	if (GprSD(Rs()) >= static_cast<s64>(ImmS()))
		Trap();
}
void TGEIU()
{
	// The immediate is sign-extended, then compared as unsigned: 0xFFFF traps only when rs has all
	// 64 bits set.
	if (GprD(Rs()) >= static_cast<u64>(static_cast<s64>(ImmS())))
		Trap();
}
void TLTI()
{
	if (GprSD(Rs()) < static_cast<s64>(ImmS()))
		Trap();
}
void TLTIU()
{
	if (GprD(Rs()) < static_cast<u64>(static_cast<s64>(ImmS())))
		Trap();
}
void TEQI()
{
	if (GprSD(Rs()) == static_cast<s64>(ImmS()))
		Trap();
}
void TNEI()
{
	if (GprSD(Rs()) != static_cast<s64>(ImmS()))
		Trap();
}

void SYNC() {}
void PREF() {}

// ------------------------------------------------------------------------------------------------
//  Fillers
// ------------------------------------------------------------------------------------------------
void Unknown() {}
// The word has no other effect here: no register changes and no guest exception is raised.
void MMI_Unknown()
{
	Console.Warning("Unknown MMI opcode called");
}
void COP0_Unknown()
{
	Console.Warning("Unknown COP0 opcode called");
}
void COP1_Unknown()
{
	Console.Warning("Unknown FPU/COP1 opcode called");
}
} // namespace R5900::Interpreter::OpcodeImpl
