/*
 * One macro list drives everything here: each user passes its own X, and the list expands it once
 * per instruction. The interpreter does so twice, first to declare a handler called iopOp plus the
 * mnemonic, then to store that handler in the table the entry names. Here the list is expanded
 * into an array of records, which a constexpr function walks inside a static_assert. Adding an
 * instruction therefore takes one line in the list and one handler body, and a slot without an
 * entry keeps the interpreter's unimplemented handler.
 */
#pragma once

// The R3000A instruction set as one list, from which the interpreter's dispatch tables are built (and
// the disassembler and the recompiler can build theirs). Each entry names the table that decodes it,
// its index in that table and its mnemonic; the list is checked at compile time for two entries that
// claim the same slot.
//
// Tables and the field that indexes them:
//   Primary  bits 26-31     Special  bits 0-5 (primary 0)
//   Regimm   bits 16-20 (primary 1)    Cop0  bits 21-25 (primary 16)
// The GTE (primary 18) decodes through a 64-entry table by bits 0-5 whose only entry, 0, leads to a
// 32-entry table by bits 21-25 that holds nothing: every GTE instruction, like LWC2 and SWC2 and
// everything else not listed, is unimplemented here.

#include "Utilities/Types.h"

#include <cstddef>
#include <iterator>

// The list pastes these names after IopOpTable::, so renaming one means changing its entries too.
// The values only tell tables apart and are not used as an index. The GTE has no value here
// because no entry needs one.
enum class IopOpTable : u8
{
	// Indexed by code >> 26, so 0x8fbf0010 gives 35, which is LW.
	Primary,
	// Reached when the top six bits are 0; the low six bits then choose. 0x03e00008 gives 8, which
	// is JR, and an all-zero word gives 0, an SLL into r0 that changes no register.
	Special,
	// The index sits where other instructions name rt, so these branches have no second register
	// and compare rs with zero.
	Regimm,
	// The index sits in the rs field. 0x42000010 has primary 16 and 16 again in bits 21-25, which
	// selects RFE; the interpreter does not look at the low bits to decide that.
	Cop0,
};

// X(table, index, mnemonic)
#define IOP_INSTRUCTION_LIST(X)                                                                                        \
	X(Primary, 2, J)                                                                                                   \
	X(Primary, 3, JAL)                                                                                                 \
	X(Primary, 4, BEQ)                                                                                                 \
	X(Primary, 5, BNE)                                                                                                 \
	X(Primary, 6, BLEZ)                                                                                                \
	X(Primary, 7, BGTZ)                                                                                                \
	X(Primary, 8, ADDI)                                                                                                \
	X(Primary, 9, ADDIU)                                                                                               \
	X(Primary, 10, SLTI)                                                                                               \
	X(Primary, 11, SLTIU)                                                                                              \
	X(Primary, 12, ANDI)                                                                                               \
	X(Primary, 13, ORI)                                                                                                \
	X(Primary, 14, XORI)                                                                                               \
	X(Primary, 15, LUI)                                                                                                \
	X(Primary, 32, LB)                                                                                                 \
	X(Primary, 33, LH)                                                                                                 \
	X(Primary, 34, LWL)                                                                                                \
	X(Primary, 35, LW)                                                                                                 \
	X(Primary, 36, LBU)                                                                                                \
	X(Primary, 37, LHU)                                                                                                \
	X(Primary, 38, LWR)                                                                                                \
	X(Primary, 40, SB)                                                                                                 \
	X(Primary, 41, SH)                                                                                                 \
	X(Primary, 42, SWL)                                                                                                \
	X(Primary, 43, SW)                                                                                                 \
	X(Primary, 46, SWR)                                                                                                \
	X(Special, 0, SLL)                                                                                                 \
	X(Special, 2, SRL)                                                                                                 \
	X(Special, 3, SRA)                                                                                                 \
	X(Special, 4, SLLV)                                                                                                \
	X(Special, 6, SRLV)                                                                                                \
	X(Special, 7, SRAV)                                                                                                \
	X(Special, 8, JR)                                                                                                  \
	X(Special, 9, JALR)                                                                                                \
	X(Special, 12, SYSCALL)                                                                                            \
	X(Special, 13, BREAK)                                                                                              \
	X(Special, 16, MFHI)                                                                                               \
	X(Special, 17, MTHI)                                                                                               \
	X(Special, 18, MFLO)                                                                                               \
	X(Special, 19, MTLO)                                                                                               \
	X(Special, 24, MULT)                                                                                               \
	X(Special, 25, MULTU)                                                                                              \
	X(Special, 26, DIV)                                                                                                \
	X(Special, 27, DIVU)                                                                                               \
	X(Special, 32, ADD)                                                                                                \
	X(Special, 33, ADDU)                                                                                               \
	X(Special, 34, SUB)                                                                                                \
	X(Special, 35, SUBU)                                                                                               \
	X(Special, 36, AND)                                                                                                \
	X(Special, 37, OR)                                                                                                 \
	X(Special, 38, XOR)                                                                                                \
	X(Special, 39, NOR)                                                                                                \
	X(Special, 42, SLT)                                                                                                \
	X(Special, 43, SLTU)                                                                                               \
	X(Regimm, 0, BLTZ)                                                                                                 \
	X(Regimm, 1, BGEZ)                                                                                                 \
	X(Regimm, 16, BLTZAL)                                                                                              \
	X(Regimm, 17, BGEZAL)                                                                                              \
	X(Cop0, 0, MFC0)                                                                                                   \
	X(Cop0, 2, CFC0)                                                                                                   \
	X(Cop0, 4, MTC0)                                                                                                   \
	X(Cop0, 6, CTC0)                                                                                                   \
	X(Cop0, 16, RFE)

// Primary slots that lead to a second table rather than to an instruction.
constexpr u32 iopPrimarySpecial = 0;
constexpr u32 iopPrimaryRegimm = 1;
constexpr u32 iopPrimaryCop0 = 16;
// It has no IopOpTable value, yet the number is still reserved: the interpreter puts a handler of
// its own in this slot, and the check below keeps list entries out of it.
constexpr u32 iopPrimaryCop2 = 18;

// Constexpr because the interpreter uses the result as a std::array size and the check below calls
// it at compile time.
constexpr u32 iopOpTableSize(IopOpTable table)
{
	// Six index bits give 64 slots and five give 32. The interpreter looks slots up without a
	// bounds check, relying on its shifts and masks to stay within these sizes, so a size and its
	// mask must change together. A new table gets 32 unless it is added to this condition.
	return table == IopOpTable::Primary || table == IopOpTable::Special ? 64 : 32;
}

struct IopInstructionInfo
{
	IopOpTable table;
	// Brace initialisation rejects a constant that does not fit in u8, so a list index above 255
	// already fails to compile.
	u8 index;
	// Made from the macro argument with #, so it is a string literal that lives as long as the
	// program and needs no freeing.
	const char* mnemonic;
};

// Records stand in list order, not opcode order: element 0 is {Primary, 2, "J"}. To find an
// instruction, search for its table and index together. Being inline, the array is one object
// shared by every source file that includes the header.
inline constexpr IopInstructionInfo iopInstructionList[] = {
#define IOP_INSTRUCTION_INFO(table, index, name) {IopOpTable::table, index, #name},
	IOP_INSTRUCTION_LIST(IOP_INSTRUCTION_INFO)
#undef IOP_INSTRUCTION_INFO
};

namespace iop_detail
{
// Needed because the interpreter fills its tables by plain assignment: of two entries for one slot
// the later would silently win, and an entry in a sub-table slot would be overwritten by the
// sub-table's handler.
constexpr bool InstructionListIsConsistent()
{
	for (size_t i = 0; i < std::size(iopInstructionList); ++i)
	{
		const IopInstructionInfo& a = iopInstructionList[i];
		// Valid indices run from 0 to size - 1: Regimm 31 passes and Regimm 32 fails, since a
		// five-bit field cannot produce 32.
		if (a.index >= iopOpTableSize(a.table))
			return false;
		// The slots that lead to sub-tables are not instructions.
		if (a.table == IopOpTable::Primary && (a.index == iopPrimarySpecial || a.index == iopPrimaryRegimm ||
											   a.index == iopPrimaryCop0 || a.index == iopPrimaryCop2))
			return false;
		// Starting at i + 1 compares each pair once and no entry with itself. Both table and index
		// must match to clash: ADDI and JR share index 8 but sit in Primary and Special.
		for (size_t j = i + 1; j < std::size(iopInstructionList); ++j)
			if (iopInstructionList[j].table == a.table && iopInstructionList[j].index == a.index)
				return false;
	}
	// Mnemonics are not compared. Two entries with the same one pass, and both slots then call the
	// same handler.
	return true;
}
} // namespace iop_detail
// The same message appears for an index outside its table and for an entry placed in a sub-table
// slot, so look for those as well when it fires.
static_assert(iop_detail::InstructionListIsConsistent(), "two IOP instructions claim the same table slot");
