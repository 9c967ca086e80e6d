// The IOP interpreter: a fetch-decode-execute loop over tables of plain functions.
//
// An instruction step fetches the word at pc, moves pc past it, counts one IOP cycle and 8 EE cycles
// of the slice's budget, and dispatches. Branches compute their targets from pc, which already holds
// the delay slot's address. A taken branch runs its delay slot, lands on the target and then runs the
// IOP event test, which is the only place events, counters and interrupts are looked at; a branch that
// is not taken does nothing more, and its delay slot runs as the next ordinary instruction.
//
// A slice ends only at a taken branch, so it may overrun its budget; the overrun comes back as a
// negative result and the EE carries it as credit into the next slice.
//
// There are no overflow traps, no alignment checks and no reserved-instruction exceptions: the only
// exceptions the IOP takes here are SYSCALL, BREAK and the interrupt.

#include "IOP/R3000A.h"

#include "EE/EventTest.h"
#include "IOP/IopHle.h"
#include "IOP/R3000AOpcodes.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"

#include "Utilities/Console.h"

#include <array>
#include <climits>

namespace
{
using IopOp = void (*)();

// Operand fields of the current instruction word.
__fi u32 opRs()
{
	return (psxRegs.code >> 21) & 0x1f;
}
__fi u32 opRt()
{
	return (psxRegs.code >> 16) & 0x1f;
}
__fi u32 opRd()
{
	return (psxRegs.code >> 11) & 0x1f;
}
__fi u32 opSa()
{
	return (psxRegs.code >> 6) & 0x1f;
}
__fi u32 opImm()
{
	return psxRegs.code & 0xffff;
}
__fi u32 opSimm()
{
	return static_cast<u32>(static_cast<s32>(static_cast<s16>(psxRegs.code & 0xffff)));
}
__fi u32 rsValue()
{
	return psxRegs.gpr[opRs()];
}
__fi u32 rtValue()
{
	return psxRegs.gpr[opRt()];
}
// r0 stays zero: a result destined for it is dropped (the rest of the instruction still happens).
__fi void setRd(u32 value)
{
	if (const u32 rd = opRd())
		psxRegs.gpr[rd] = value;
}
__fi void setRt(u32 value)
{
	if (const u32 rt = opRt())
		psxRegs.gpr[rt] = value;
}
__fi u32 effectiveAddress()
{
	return rsValue() + opSimm();
}

#define IOP_DECLARE_OP(table, index, name) void iopOp##name();
IOP_INSTRUCTION_LIST(IOP_DECLARE_OP)
#undef IOP_DECLARE_OP

void iopOpUnimplemented()
{
	Console.Warning("psx: Unimplemented op %x", psxRegs.code);
}

void iopOpSpecial();
void iopOpRegimm();
void iopOpCop0();
void iopOpCop2();

template <IopOpTable Table>
constexpr auto BuildOpTable()
{
	std::array<IopOp, iopOpTableSize(Table)> table{};
	table.fill(iopOpUnimplemented);
#define IOP_TABLE_ENTRY(tbl, index, name)                                                                              \
	if (IopOpTable::tbl == Table)                                                                                      \
		table[index] = iopOp##name;
	IOP_INSTRUCTION_LIST(IOP_TABLE_ENTRY)
#undef IOP_TABLE_ENTRY
	if constexpr (Table == IopOpTable::Primary)
	{
		table[iopPrimarySpecial] = iopOpSpecial;
		table[iopPrimaryRegimm] = iopOpRegimm;
		table[iopPrimaryCop0] = iopOpCop0;
		table[iopPrimaryCop2] = iopOpCop2;
	}
	return table;
}

constexpr auto primaryTable = BuildOpTable<IopOpTable::Primary>();
constexpr auto specialTable = BuildOpTable<IopOpTable::Special>();
constexpr auto regimmTable = BuildOpTable<IopOpTable::Regimm>();
constexpr auto cop0Table = BuildOpTable<IopOpTable::Cop0>();

void iopOpSpecial()
{
	specialTable[psxRegs.code & 0x3f]();
}
void iopOpRegimm()
{
	regimmTable[(psxRegs.code >> 16) & 0x1f]();
}
void iopOpCop0()
{
	cop0Table[(psxRegs.code >> 21) & 0x1f]();
}
// The GTE's tables hold no instruction at all.
void iopOpCop2()
{
	iopOpUnimplemented();
}

__fi void iopExecuteStep()
{
	psxRegs.code = iopRead32(psxRegs.pc);
	psxRegs.pc += 4;
	psxRegs.cycle += 1;
	iopCycleBudget -= 8;
	++iopInstructionsRetired;
	primaryTable[psxRegs.code >> 26]();
}

// A taken branch or jump. A branch that sits in the delay slot of another taken branch (undefined on
// the hardware) only redirects the outer branch to its own target: running its delay slot from here
// would recurse once per nested branch, and guest memory full of branch words would overflow the host
// stack.
void iopInterpBranch(u32 target)
{
	if (iopInDelaySlot)
	{
		iopBranchTarget = target;
		return;
	}
	iopInDelaySlot = true;
	iopBranchTaken = true;
	iopBranchTarget = target;
	iopExecuteStep();
	psxRegs.pc = iopBranchTarget;
	iopInDelaySlot = false;
	CheckExecutionMarks(iopExecutionMarks, psxRegs.pc);
	iopEventTest();
}

__fi u32 branchTarget()
{
	return psxRegs.pc + (opSimm() << 2);
}
__fi u32 jumpTarget()
{
	return (psxRegs.pc & 0xf0000000) | ((psxRegs.code & 0x03ffffff) << 2);
}

// ---- Jumps and branches ----------------------------------------------------------------------------

void iopOpJ()
{
	// The second word of a linked import stub sits in this jump's delay slot: the host may perform
	// the firmware call itself, and then neither the jump, nor its slot, nor the event test happens.
	if (!iopInDelaySlot)
	{
		const u32 slot = iopRead32(psxRegs.pc);
		if ((slot >> 16) == 0x2400)
		{
			if (const char* library = irxImportLibraryName(psxRegs.pc))
				if (const IrxHleHandler handler = irxHleHandler(library, slot & 0xffff))
					if (handler() != 0)
						return;
		}
	}
	iopInterpBranch(jumpTarget());
}
void iopOpJAL()
{
	psxRegs.gpr[31] = psxRegs.pc + 4;
	iopInterpBranch(jumpTarget());
}
void iopOpJR()
{
	iopInterpBranch(rsValue());
}
void iopOpJALR()
{
	// The link is written first, so with rd equal to rs the jump goes to the link value.
	setRd(psxRegs.pc + 4);
	iopInterpBranch(rsValue());
}
void iopOpBEQ()
{
	if (rsValue() == rtValue())
		iopInterpBranch(branchTarget());
}
void iopOpBNE()
{
	if (rsValue() != rtValue())
		iopInterpBranch(branchTarget());
}
void iopOpBLEZ()
{
	if (static_cast<s32>(rsValue()) <= 0)
		iopInterpBranch(branchTarget());
}
void iopOpBGTZ()
{
	if (static_cast<s32>(rsValue()) > 0)
		iopInterpBranch(branchTarget());
}
void iopOpBLTZ()
{
	if (static_cast<s32>(rsValue()) < 0)
		iopInterpBranch(branchTarget());
}
void iopOpBGEZ()
{
	if (static_cast<s32>(rsValue()) >= 0)
		iopInterpBranch(branchTarget());
}
// The linking branches write ra whether or not they are taken.
void iopOpBLTZAL()
{
	const bool taken = static_cast<s32>(rsValue()) < 0;
	psxRegs.gpr[31] = psxRegs.pc + 4;
	if (taken)
		iopInterpBranch(branchTarget());
}
void iopOpBGEZAL()
{
	const bool taken = static_cast<s32>(rsValue()) >= 0;
	psxRegs.gpr[31] = psxRegs.pc + 4;
	if (taken)
		iopInterpBranch(branchTarget());
}

// ---- Arithmetic with an immediate (ADDI never traps on overflow) ---------------------------------

void iopOpADDI()
{
	setRt(rsValue() + opSimm());
}
void iopOpADDIU()
{
	setRt(rsValue() + opSimm());
}
void iopOpSLTI()
{
	setRt(static_cast<s32>(rsValue()) < static_cast<s32>(opSimm()) ? 1 : 0);
}
void iopOpSLTIU()
{
	setRt(rsValue() < opSimm() ? 1 : 0);
}
void iopOpANDI()
{
	setRt(rsValue() & opImm());
}
void iopOpORI()
{
	setRt(rsValue() | opImm());
}
void iopOpXORI()
{
	setRt(rsValue() ^ opImm());
}
void iopOpLUI()
{
	setRt(opImm() << 16);
}

// ---- Register arithmetic (ADD and SUB never trap on overflow) -------------------------------------

void iopOpADD()
{
	setRd(rsValue() + rtValue());
}
void iopOpADDU()
{
	setRd(rsValue() + rtValue());
}
void iopOpSUB()
{
	setRd(rsValue() - rtValue());
}
void iopOpSUBU()
{
	setRd(rsValue() - rtValue());
}
void iopOpAND()
{
	setRd(rsValue() & rtValue());
}
void iopOpOR()
{
	setRd(rsValue() | rtValue());
}
void iopOpXOR()
{
	setRd(rsValue() ^ rtValue());
}
void iopOpNOR()
{
	setRd(~(rsValue() | rtValue()));
}
void iopOpSLT()
{
	setRd(static_cast<s32>(rsValue()) < static_cast<s32>(rtValue()) ? 1 : 0);
}
void iopOpSLTU()
{
	setRd(rsValue() < rtValue() ? 1 : 0);
}

// ---- Shifts --------------------------------------------------------------------------------------

void iopOpSLL()
{
	setRd(rtValue() << opSa());
}
void iopOpSRL()
{
	setRd(rtValue() >> opSa());
}
void iopOpSRA()
{
	setRd(static_cast<u32>(static_cast<s32>(rtValue()) >> opSa()));
}
void iopOpSLLV()
{
	setRd(rtValue() << (rsValue() & 0x1f));
}
void iopOpSRLV()
{
	setRd(rtValue() >> (rsValue() & 0x1f));
}
void iopOpSRAV()
{
	setRd(static_cast<u32>(static_cast<s32>(rtValue()) >> (rsValue() & 0x1f)));
}

// ---- Multiply and divide -------------------------------------------------------------------------

void iopOpMULT()
{
	const s64 product = static_cast<s64>(static_cast<s32>(rsValue())) * static_cast<s32>(rtValue());
	psxRegs.lo = static_cast<u32>(product);
	psxRegs.hi = static_cast<u32>(static_cast<u64>(product) >> 32);
}
void iopOpMULTU()
{
	const u64 product = static_cast<u64>(rsValue()) * rtValue();
	psxRegs.lo = static_cast<u32>(product);
	psxRegs.hi = static_cast<u32>(product >> 32);
}
// A zero divisor leaves HI and LO as they were. The one quotient that does not fit, 0x80000000 / -1,
// is settled before the host divides (x86 would trap on it): it wraps to 0x80000000, remainder 0.
void iopOpDIV()
{
	const s32 dividend = static_cast<s32>(rsValue());
	const s32 divisor = static_cast<s32>(rtValue());
	if (divisor == 0)
		return;
	if (dividend == INT_MIN && divisor == -1)
	{
		psxRegs.lo = 0x80000000;
		psxRegs.hi = 0;
		return;
	}
	psxRegs.lo = static_cast<u32>(dividend / divisor);
	psxRegs.hi = static_cast<u32>(dividend % divisor);
}
void iopOpDIVU()
{
	const u32 dividend = rsValue();
	const u32 divisor = rtValue();
	if (divisor == 0)
		return;
	psxRegs.lo = dividend / divisor;
	psxRegs.hi = dividend % divisor;
}
void iopOpMFHI()
{
	setRd(psxRegs.hi);
}
void iopOpMTHI()
{
	psxRegs.hi = rsValue();
}
void iopOpMFLO()
{
	setRd(psxRegs.lo);
}
void iopOpMTLO()
{
	psxRegs.lo = rsValue();
}

// ---- Loads and stores (no alignment check; a load into r0 still reads) ----------------------------

void iopOpLB()
{
	setRt(static_cast<u32>(static_cast<s32>(static_cast<s8>(iopRead8(effectiveAddress())))));
}
void iopOpLBU()
{
	setRt(iopRead8(effectiveAddress()));
}
void iopOpLH()
{
	setRt(static_cast<u32>(static_cast<s32>(static_cast<s16>(iopRead16(effectiveAddress())))));
}
void iopOpLHU()
{
	setRt(iopRead16(effectiveAddress()));
}
void iopOpLW()
{
	setRt(iopRead32(effectiveAddress()));
}
void iopOpLWL()
{
	iopInterpLWL();
}
void iopOpLWR()
{
	iopInterpLWR();
}
void iopOpSB()
{
	iopWrite8(effectiveAddress(), static_cast<u8>(rtValue()));
}
void iopOpSH()
{
	iopWrite16(effectiveAddress(), static_cast<u16>(rtValue()));
}
void iopOpSW()
{
	iopWrite32(effectiveAddress(), rtValue());
}
void iopOpSWL()
{
	iopInterpSWL();
}
void iopOpSWR()
{
	iopInterpSWR();
}

// ---- Exceptions ------------------------------------------------------------------------------------

// EPC must name the instruction itself (or, in a delay slot, its branch), so pc steps back first.
void iopOpSYSCALL()
{
	psxRegs.pc -= 4;
	iopException(iopExcSyscall, iopInDelaySlot);
}
void iopOpBREAK()
{
	psxRegs.pc -= 4;
	iopException(iopExcBreak, iopInDelaySlot);
}

// ---- COP0: both move pairs reach the same 32 registers; writes have no side effect of their own ----

void iopOpMFC0()
{
	setRt(psxRegs.cp0[opRd()]);
}
void iopOpCFC0()
{
	setRt(psxRegs.cp0[opRd()]);
}
void iopOpMTC0()
{
	psxRegs.cp0[opRd()] = rtValue();
}
void iopOpCTC0()
{
	psxRegs.cp0[opRd()] = rtValue();
}
// Pops the kernel/interrupt-enable stack: bits 0-3 take bits 2-5, which keep their values.
void iopOpRFE()
{
	u32& status = psxRegs.cp0[iopCop0Status];
	status = (status & ~0xfu) | ((status >> 2) & 0xfu);
}

// ---- The engine ----------------------------------------------------------------------------------

void iopInterpReserve() {}
void iopInterpResetState() {}
void iopInterpRelease() {}
void iopInterpInvalidate(u32, u32) {}
u32 iopInterpGetCacheReserve()
{
	return 0;
}
void iopInterpSetCacheReserve(u32) {}

// Leaves only by an exception thrown out of an instruction or an event handler.
void iopInterpRunUntilExit()
{
	for (;;)
		iopExecuteStep();
}

s32 iopInterpRunSlice(s32 eeCycles)
{
	iopCycleBreak = 0;
	iopCycleBudget = eeCycles;
	if (eeCycles <= 0)
		return eeCycles;
	do
	{
		iopBranchTaken = false;
		do
			iopExecuteStep();
		while (!iopBranchTaken);
	} while (iopCycleBudget > 0);
	return iopCycleBudget + iopCycleBreak;
}
} // namespace

// Unaligned accesses work on the aligned word w at address & ~3, with s the byte offset in bits.
__jitcallable void iopInterpLWL()
{
	const u32 address = effectiveAddress();
	const u32 shift = (address & 3) * 8;
	const u32 word = iopRead32(address & ~3u);
	setRt((rtValue() & (0x00ffffffu >> shift)) | (word << (24 - shift)));
}

__jitcallable void iopInterpLWR()
{
	const u32 address = effectiveAddress();
	const u32 shift = (address & 3) * 8;
	const u32 word = iopRead32(address & ~3u);
	setRt((rtValue() & (0xffffff00u << (24 - shift))) | (word >> shift));
}

__jitcallable void iopInterpSWL()
{
	const u32 address = effectiveAddress();
	const u32 shift = (address & 3) * 8;
	const u32 word = iopRead32(address & ~3u);
	iopWrite32(address & ~3u, (word & (0xffffff00u << shift)) | (rtValue() >> (24 - shift)));
}

__jitcallable void iopInterpSWR()
{
	const u32 address = effectiveAddress();
	const u32 shift = (address & 3) * 8;
	const u32 word = iopRead32(address & ~3u);
	iopWrite32(address & ~3u, (word & (0x00ffffffu >> (24 - shift))) | (rtValue() << shift));
}

const R3000ACpuProvider iopInterpreterProvider = {
	iopInterpReserve,    iopInterpResetState, iopInterpRunUntilExit,    iopInterpRunSlice,
	iopInterpInvalidate, iopInterpRelease,    iopInterpGetCacheReserve, iopInterpSetCacheReserve,
};
