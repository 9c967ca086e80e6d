/*
 * Turns one IOP instruction word into a line of text through tables of function pointers built at
 * compile time. IopDebugDisasm picks a primary entry by opcode; that entry is a group function
 * that indexes a further table, a MemberEntry that passes its own row to Format, or BadOp. Format
 * decodes the fields and has a Line append the operands in the order of the row's layout, reading
 * psxRegs as it goes. Every Line writes the same buffer from the start, so two threads must not
 * disassemble at the same time.
 */
#include "debug/IopDisasm.h"

#include "IOP/R3000A.h"
#include "IOP/R3000AOpcodes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <utility>

char iopDisasmText[IopDisasmTextSize];

// Ordered by register number. The index is a 5-bit field of the instruction word, so 32 entries
// cover every value it can take.
const char* const iopGprNames[32] = {
	"r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
	"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

// Indexed by the rd field of a COP0 move. Reserved numbers need a string too, because the entry
// goes straight to a %s conversion.
const char* const iopCop0Names[32] = {
	"Index",    "Random", "EntryLo0", "EntryLo1", "Context",  "PageMask", "Wired",    "*Check me*",
	"BadVAddr", "Count",  "EntryHi",  "Compare",  "Status",   "Cause",    "ExceptPC", "PRevID",
	"Config",   "LLAddr", "WatchLo",  "WatchHi",  "XContext", "*RES*",    "*RES*",    "*RES*",
	"*RES*",    "*RES*",  "PErr",     "CacheErr", "TagLo",    "TagHi",    "ErrorEPC", "*RES*",
};

namespace
{
// Operand layouts, operands in printed order.
enum class Form : u8
{
	None,       // no operands
	Shift,      // rd, rt, sa
	ShiftV,     // rd, rt, rs
	Jr,         // rs
	Jalr,       // rs, rd
	FromHi,     // rd, HI
	ToHi,       // HI, rs
	FromLo,     // rd, LO
	ToLo,       // LO, rs
	MultDiv,    // rs, rt
	Alu,        // rd, rs, rt
	BranchZero, // rs, target
	Branch,     // rs, rt, target
	Jump,       // target
	JumpLink,   // target, ra
	Immediate,  // rt, rs, imm
	Lui,        // rt, imm
	Memory,     // rt, offset(base)
	FromCop0,   // rt, CP0 rd
	ToCop0,     // CP0 rd, rt
	FromCop2,   // rt
};

// The operand layout of every instruction the interpreter knows, by mnemonic.
#define IOP_DISASM_FORMS(X)                                                                                            \
	X(J, Jump)                                                                                                         \
	X(JAL, JumpLink)                                                                                                   \
	X(BEQ, Branch)                                                                                                     \
	X(BNE, Branch)                                                                                                     \
	X(BLEZ, BranchZero)                                                                                                \
	X(BGTZ, BranchZero)                                                                                                \
	X(ADDI, Immediate)                                                                                                 \
	X(ADDIU, Immediate)                                                                                                \
	X(SLTI, Immediate)                                                                                                 \
	X(SLTIU, Immediate)                                                                                                \
	X(ANDI, Immediate)                                                                                                 \
	X(ORI, Immediate)                                                                                                  \
	X(XORI, Immediate)                                                                                                 \
	X(LUI, Lui)                                                                                                        \
	X(LB, Memory)                                                                                                      \
	X(LH, Memory)                                                                                                      \
	X(LWL, Memory)                                                                                                     \
	X(LW, Memory)                                                                                                      \
	X(LBU, Memory)                                                                                                     \
	X(LHU, Memory)                                                                                                     \
	X(LWR, Memory)                                                                                                     \
	X(SB, Memory)                                                                                                      \
	X(SH, Memory)                                                                                                      \
	X(SWL, Memory)                                                                                                     \
	X(SW, Memory)                                                                                                      \
	X(SWR, Memory)                                                                                                     \
	X(SLL, Shift)                                                                                                      \
	X(SRL, Shift)                                                                                                      \
	X(SRA, Shift)                                                                                                      \
	X(SLLV, ShiftV)                                                                                                    \
	X(SRLV, ShiftV)                                                                                                    \
	X(SRAV, ShiftV)                                                                                                    \
	X(JR, Jr)                                                                                                          \
	X(JALR, Jalr)                                                                                                      \
	X(SYSCALL, None)                                                                                                   \
	X(BREAK, None)                                                                                                     \
	X(MFHI, FromHi)                                                                                                    \
	X(MTHI, ToHi)                                                                                                      \
	X(MFLO, FromLo)                                                                                                    \
	X(MTLO, ToLo)                                                                                                      \
	X(MULT, MultDiv)                                                                                                   \
	X(MULTU, MultDiv)                                                                                                  \
	X(DIV, MultDiv)                                                                                                    \
	X(DIVU, MultDiv)                                                                                                   \
	X(ADD, Alu)                                                                                                        \
	X(ADDU, Alu)                                                                                                       \
	X(SUB, Alu)                                                                                                        \
	X(SUBU, Alu)                                                                                                       \
	X(AND, Alu)                                                                                                        \
	X(OR, Alu)                                                                                                         \
	X(XOR, Alu)                                                                                                        \
	X(NOR, Alu)                                                                                                        \
	X(SLT, Alu)                                                                                                        \
	X(SLTU, Alu)                                                                                                       \
	X(BLTZ, BranchZero)                                                                                                \
	X(BGEZ, BranchZero)                                                                                                \
	X(BLTZAL, BranchZero)                                                                                              \
	X(BGEZAL, BranchZero)                                                                                              \
	X(MFC0, FromCop0)                                                                                                  \
	X(CFC0, FromCop0)                                                                                                  \
	X(MTC0, ToCop0)                                                                                                    \
	X(CTC0, ToCop0)                                                                                                    \
	X(RFE, None)

// Makes one constant per mnemonic, such as form_ADDU = Form::Alu. The members table pastes the
// same prefix onto each name of IOP_INSTRUCTION_LIST, so an instruction added there without a
// layout in the list above fails to compile.
#define IOP_DISASM_FORM_CONSTANT(name, form) constexpr Form form_##name = Form::form;
IOP_DISASM_FORMS(IOP_DISASM_FORM_CONSTANT)
#undef IOP_DISASM_FORM_CONSTANT

enum class Table : u8
{
	// One value for each array of IopDisasmTables, matched up in SlotOf. TableOf never yields the
	// two Cop2 values; they come from the hand-written rows alone.
	Main,
	Special,
	Regimm,
	Cop0,
	Cop2Function,
	Cop2Transfer,
};

// Translates the interpreter's table names into the ones used here, so its instruction list can
// fill this file's rows. A value outside the four cases would land in Main.
constexpr Table TableOf(IopOpTable table)
{
	switch (table)
	{
		case IopOpTable::Primary: return Table::Main;
		case IopOpTable::Special: return Table::Special;
		case IopOpTable::Regimm: return Table::Regimm;
		case IopOpTable::Cop0: return Table::Cop0;
	}
	return Table::Main;
}

// One instruction as the disassembler knows it. Decoding goes by table and index, so the order of
// the rows has no effect on the result.
struct Member
{
	Table table;
	// The value of the field that selects within the table: the opcode for Main, funct for Special
	// and Cop2Function, rt for Regimm, rs for Cop0 and Cop2Transfer. It must be below that array's
	// length, 64 or 32.
	u8 index;
	const char* mnemonic;
	Form form;
};

// The interpreter's instructions, then what only the disassembler shows: the GTE's loads, stores,
// register transfers and commands, which the IOP never executes.
constexpr Member members[] = {
#define IOP_DISASM_MEMBER(table, index, name) {TableOf(IopOpTable::table), index, #name, form_##name},
	IOP_INSTRUCTION_LIST(IOP_DISASM_MEMBER)
#undef IOP_DISASM_MEMBER
		{Table::Main, 50, "LWC2", Form::Memory},
	{Table::Main, 58, "SWC2", Form::Memory},
	{Table::Cop2Transfer, 0, "MFC2", Form::FromCop2},
	{Table::Cop2Transfer, 2, "CFC2", Form::FromCop2},
	{Table::Cop2Transfer, 4, "MTC2", Form::None},
	{Table::Cop2Transfer, 6, "CTC2", Form::None},
	{Table::Cop2Function, 1, "RTPS", Form::None},
	{Table::Cop2Function, 6, "NCLIP", Form::None},
	{Table::Cop2Function, 12, "OP", Form::None},
	{Table::Cop2Function, 16, "DPCS", Form::None},
	{Table::Cop2Function, 17, "INTPL", Form::None},
	{Table::Cop2Function, 18, "MVMVA", Form::None},
	{Table::Cop2Function, 19, "NCDS", Form::None},
	{Table::Cop2Function, 20, "CDP", Form::None},
	{Table::Cop2Function, 22, "NCDT", Form::None},
	{Table::Cop2Function, 27, "NCCS", Form::None},
	{Table::Cop2Function, 28, "CC", Form::None},
	{Table::Cop2Function, 30, "NCS", Form::None},
	{Table::Cop2Function, 32, "NCT", Form::None},
	{Table::Cop2Function, 40, "SQR", Form::None},
	{Table::Cop2Function, 41, "DCPL", Form::None},
	{Table::Cop2Function, 42, "DPCT", Form::None},
	{Table::Cop2Function, 45, "AVSZ3", Form::None},
	{Table::Cop2Function, 46, "AVSZ4", Form::None},
	{Table::Cop2Function, 48, "RTPT", Form::None},
	{Table::Cop2Function, 61, "GPF", Form::None},
	{Table::Cop2Function, 62, "GPL", Form::None},
	{Table::Cop2Function, 63, "NCCT", Form::None},
};

// Compares each row with the rows after it, so every pair is tested once. Without this check,
// PlaceMembers would let the later of two clashing rows silently replace the earlier one.
constexpr bool MembersAreDistinct()
{
	for (size_t i = 0; i < std::size(members); ++i)
	{
		// BuildTables puts the link to Cop2Transfer in this slot before it places the rows, so a
		// row here would cut off all GTE register transfers.
		if (members[i].table == Table::Cop2Function && members[i].index == 0)
			return false; // the slot that leads to the transfer table
		for (size_t j = i + 1; j < std::size(members); ++j)
			if (members[j].table == members[i].table && members[j].index == members[i].index)
				return false;
	}
	return true;
}
static_assert(MembersAreDistinct(), "two IOP disassembler members claim the same table slot");

// Widens to unsigned long because the formats use %lx. A plain u32 passed through the variadic
// call would not match that conversion where long has 64 bits.
unsigned long Hex(u32 value)
{
	return value;
}

// Builds one line in iopDisasmText. The prefix replaces whatever the buffer held; every later piece
// appends.
class Line
{
public:
	// The address prints before the word, although the parameters come in the other order.
	Line(u32 code, u32 pc) { Put("%8.8lx %8.8lx:", Hex(pc), Hex(code)); }

	// Pads on the right to seven columns so that operands line up: "LUI" is followed by four
	// spaces and the comma. Longer text is printed whole and pushes the rest along.
	void Mnemonic(const char* name) { Put(" %-7s,", name); }
	// For a destination register this is the old content, as long as the instruction has not run
	// yet.
	void Gpr(u32 r) { Put(" %8.8lx (%s),", Hex(psxRegs.gpr[r]), iopGprNames[r]); }
	void Hi() { Put(" %8.8lx (%s),", Hex(psxRegs.hi), "hi"); }
	void Lo() { Put(" %8.8lx (%s),", Hex(psxRegs.lo), "lo"); }
	void Cop0(u32 r) { Put(" %8.8lx (%s),", Hex(psxRegs.cp0[r]), iopCop0Names[r]); }
	// An immediate of -1 is stored as 0xFFFF and prints as "ffff (65535)".
	void Immediate(u32 imm) { Put(" %4.4lx (%ld),", Hex(imm), static_cast<long>(imm)); }
	void ShiftAmount(u32 sa) { Put(" %2.2lx (%ld),", Hex(sa), static_cast<long>(sa)); }
	// Offset and base stay separate and are not added up. Offset 0xFFFC with sp at 0x801FFF00
	// prints "fffc (801fff00 (sp))", while the access itself goes to 0x801FFEFC.
	void Address(u32 offset, u32 base)
	{
		Put(" %4.4lx (%8.8lx (%s)),", Hex(offset), Hex(psxRegs.gpr[base]), iopGprNames[base]);
	}
	void Target(u32 address) { Put(" %8.8lx,", Hex(address)); }
	// Shows what ra holds now, not the return address that the jump is going to write there.
	void ReturnAddress() { Put(" %8.8lx (%s),", Hex(psxRegs.gpr[31]), "ra"); }

	const char* Text() const { return iopDisasmText; }

private:
	// The attribute counts the hidden this pointer as argument 1, so the format is argument 2 and
	// the values start at 3.
	__attribute__((format(printf, 2, 3))) void Put(const char* format, ...)
	{
		va_list args;
		va_start(args, format);
		// vsnprintf returns the length it wanted to write, which can exceed the room left, so the
		// sum is capped at 1023. With 1000 characters in place, a 40-character piece is cut and
		// the length becomes 1023, not 1040; later pieces then have room for the terminator only.
		// A negative result leaves the length as it was.
		const int n = std::vsnprintf(iopDisasmText + m_length, IopDisasmTextSize - m_length, format, args);
		va_end(args);
		if (n > 0)
			m_length = std::min<size_t>(m_length + n, IopDisasmTextSize - 1);
	}

	// Characters written so far, without the terminator. It stays at or below IopDisasmTextSize -
	// 1, so the size passed to vsnprintf never reaches 0 or wraps around.
	size_t m_length = 0;
};

// Extracts every field up front, whichever of them the layout uses, then prints the operands that
// member.form asks for. The mnemonic and layout come from the row, the values from the word and
// the registers.
const char* Format(const Member& member, u32 code, u32 pc)
{
	const u32 rs = (code >> 21) & 0x1F, rt = (code >> 16) & 0x1F, rd = (code >> 11) & 0x1F;
	const u32 sa = (code >> 6) & 0x1F, imm = code & 0xFFFF;
	// The offset counts words from the delay slot at pc + 4. It is sign-extended through s16 and
	// s32, then shifted as unsigned. At pc 0x1000 an immediate of 0xFFFF gives 0x1004 - 4 =
	// 0x1000, a branch to itself.
	const u32 branchTarget = pc + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(imm))) << 2);
	// The 26-bit field counts words inside the 256 MB region of pc, whose top four bits are kept.
	// Word 0x0C000100 at 0xBFC00000 gives 0xB0000000 + 0x400 = 0xB0000400.
	const u32 jumpTarget = (pc & 0xF0000000) + ((code & 0x03FFFFFF) << 2);

	Line line(code, pc);
	// SLL of r0 by 0 into r0 is the canonical no-operation word.
	if (code == 0)
	{
		// Other shifts into r0 keep their own name: 0x00000040, with a shift amount of 1, still
		// prints as SLL.
		line.Mnemonic("NOP");
		return line.Text();
	}
	line.Mnemonic(member.mnemonic);
	// There is no default case, so a compiler can warn when a new Form value is not handled here.
	// Such a value would print the mnemonic without operands.
	switch (member.form)
	{
		case Form::None: break;
		case Form::Shift:
			line.Gpr(rd);
			line.Gpr(rt);
			line.ShiftAmount(sa);
			break;
		case Form::ShiftV:
			// The shifted register rt comes before the amount in rs, the reverse of the source
			// order used for Alu.
			line.Gpr(rd);
			line.Gpr(rt);
			line.Gpr(rs);
			break;
		case Form::Jr: line.Gpr(rs); break;
		case Form::Jalr:
			// The jump target comes first and the link register second, unlike the usual assembler
			// order of "jalr rd, rs".
			line.Gpr(rs);
			line.Gpr(rd);
			break;
		case Form::FromHi:
			line.Gpr(rd);
			line.Hi();
			break;
		case Form::ToHi:
			line.Hi();
			line.Gpr(rs);
			break;
		case Form::FromLo:
			line.Gpr(rd);
			line.Lo();
			break;
		case Form::ToLo:
			line.Lo();
			line.Gpr(rs);
			break;
		case Form::MultDiv:
			line.Gpr(rs);
			line.Gpr(rt);
			break;
		case Form::Alu:
			line.Gpr(rd);
			line.Gpr(rs);
			line.Gpr(rt);
			break;
		case Form::BranchZero:
			// The rt field is not printed: in the REGIMM group it selects the instruction and
			// names no register.
			line.Gpr(rs);
			line.Target(branchTarget);
			break;
		case Form::Branch:
			line.Gpr(rs);
			line.Gpr(rt);
			line.Target(branchTarget);
			break;
		case Form::Jump: line.Target(jumpTarget); break;
		case Form::JumpLink:
			line.Target(jumpTarget);
			line.ReturnAddress();
			break;
		case Form::Immediate:
			line.Gpr(rt);
			line.Gpr(rs);
			line.Immediate(imm);
			break;
		case Form::Lui:
			line.Gpr(rt);
			line.Immediate(imm);
			break;
		case Form::Memory:
			line.Gpr(rt);
			line.Address(imm, rs);
			break;
		case Form::FromCop0:
			// The rd field numbers a COP0 register here. Word 0x40026000 has rt 2 and rd 12, so it
			// prints v0 and then Status.
			line.Gpr(rt);
			line.Cop0(rd);
			break;
		case Form::ToCop0:
			line.Cop0(rd);
			line.Gpr(rt);
			break;
		// Only the general register is shown; the GTE register number in the word is left out.
		case Form::FromCop2: line.Gpr(rt); break;
	}
	return line.Text();
}

// Gives each row a function of its own. A table entry receives just the word and its address, so
// the row number has to be fixed in the function's type.
template <size_t I>
const char* MemberEntry(u32 code, u32 pc)
{
	return Format(members[I], code, pc);
}

// Fills every slot that no instruction or group claims, so a lookup can call its entry without a
// null check.
const char* BadOp(u32 code, u32 pc)
{
	Line line(code, pc);
	line.Mnemonic("*** Bad OP ***");
	return line.Text();
}

// Second step of the decode for opcode 0. The mask keeps the index within the 64 entries. Word
// 0x00851021 has funct 0x21 and reaches ADDU with v0, a0 and a1.
const char* Special(u32 code, u32 pc)
{
	return IopDisasmTable.special[code & 0x3F](code, pc);
}
// The rt field is the selector: word 0x04110003 has rt 17, which is BGEZAL.
const char* Regimm(u32 code, u32 pc)
{
	return IopDisasmTable.regimm[(code >> 16) & 0x1F](code, pc);
}
const char* Cop0(u32 code, u32 pc)
{
	return IopDisasmTable.cop0[(code >> 21) & 0x1F](code, pc);
}
// Looks at funct first. A value of 0 finds Cop2Transfer in the table and so takes one more step;
// other values reach a GTE command or BadOp.
const char* Cop2Function(u32 code, u32 pc)
{
	return IopDisasmTable.cop2Function[code & 0x3F](code, pc);
}
// Word 0x48020800 has funct 0 and rs 0, so it comes here from Cop2Function and prints as MFC2 with
// v0.
const char* Cop2Transfer(u32 code, u32 pc)
{
	return IopDisasmTable.cop2Transfer[(code >> 21) & 0x1F](code, pc);
}

// Returns a reference so that PlaceMembers can assign through it. It runs during constant
// evaluation, where an index beyond the array is a compile error, not a stray write.
constexpr IopDisasmMember& SlotOf(IopDisasmTables& t, Table table, u32 index)
{
	switch (table)
	{
		case Table::Main: return t.main[index];
		case Table::Special: return t.special[index];
		case Table::Regimm: return t.regimm[index];
		case Table::Cop0: return t.cop0[index];
		case Table::Cop2Function: return t.cop2Function[index];
		case Table::Cop2Transfer: break;
	}
	return t.cop2Transfer[index];
}

// The fold expression assigns one slot per row. A plain loop could not do this, because
// MemberEntry needs its index as a compile-time constant.
template <size_t... I>
constexpr void PlaceMembers(IopDisasmTables& t, std::index_sequence<I...>)
{
	((SlotOf(t, members[I].table, members[I].index) = &MemberEntry<I>), ...);
}

// The order matters: BadOp goes everywhere first, then the links between tables, then the
// instructions, each step overwriting what it claims.
constexpr IopDisasmTables BuildTables()
{
	IopDisasmTables t{};
	std::fill(std::begin(t.main), std::end(t.main), &BadOp);
	std::fill(std::begin(t.special), std::end(t.special), &BadOp);
	std::fill(std::begin(t.regimm), std::end(t.regimm), &BadOp);
	std::fill(std::begin(t.cop0), std::end(t.cop0), &BadOp);
	std::fill(std::begin(t.cop2Function), std::end(t.cop2Function), &BadOp);
	std::fill(std::begin(t.cop2Transfer), std::end(t.cop2Transfer), &BadOp);
	t.main[iopPrimarySpecial] = &Special;
	t.main[iopPrimaryRegimm] = &Regimm;
	t.main[iopPrimaryCop0] = &Cop0;
	t.main[iopPrimaryCop2] = &Cop2Function;
	t.cop2Function[0] = &Cop2Transfer;
	// Rows go in last and replace what is there, so no Main row may use one of the four group
	// opcodes above.
	PlaceMembers(t, std::make_index_sequence<std::size(members)>());
	return t;
}
} // namespace

// constinit makes the compiler build the whole table, so it is ready before any static constructor
// runs.
constinit const IopDisasmTables IopDisasmTable = BuildTables();

// Shifting a 32-bit word right by 26 leaves 0 to 63, so the index needs no mask. For 0x3C08BFC0 it
// is 15, the LUI row, whose layout prints t0 and then bfc0.
const char* IopDebugDisasm(u32 code, u32 pc)
{
	return IopDisasmTable.main[code >> 26](code, pc);
}
