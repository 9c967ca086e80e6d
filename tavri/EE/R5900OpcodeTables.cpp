/*
 * Turns the instruction word in cpuRegs.code into the record that describes it. Leaf records are
 * generated from one list macro, class records carry a selector function, and BuildTable copies
 * both into arrays indexed by a field of the word. r5900FindRecord enters at the primary table and
 * follows selectors until it meets a record without one; slots that name no instruction hold a
 * filler, so the walk still ends at a leaf. The word must be in cpuRegs.code before any decoding,
 * because the selectors and the fillers' recompiler functions read it there. The same tables and
 * records are also exposed as spans for inspection.
 */
#include "EE/R5900OpcodeTables.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeImpl.h"
#include "debug/R5900AsmDisasm.h"

#include "Utilities/Console.h"

#include <array>
#include <initializer_list>

namespace
{
namespace Impl = R5900::Interpreter::OpcodeImpl;
namespace Asm = R5900::AsmDisasm;

// The fillers' recompiler functions: nothing to emit, only the word to report.
void recUnknown()
{
	Console.Error("EE: Unrecognized op %x", cpuRegs.code);
}
void recMmiUnknown()
{
	Console.Error("EE: Unrecognized MMI op %x", cpuRegs.code);
}
void recCop0Unknown()
{
	Console.Error("EE: Unrecognized COP0 op %x", cpuRegs.code);
}
void recCop1Unknown()
{
	Console.Error("EE: Unrecognized FPU/COP1 op %x", cpuRegs.code);
}

// ------------------------------------------------------------------------------------------------
//  Named records
// ------------------------------------------------------------------------------------------------
#define R5900_LEAF_RECORD(name, cost)                                                                                  \
	constexpr R5900OpcodeRecord rec_##name = {#name, cost, nullptr, Impl::name, nullptr, Asm::name};
// The list name becomes the mnemonic and picks the interpreter and disassembler functions, so all
// three must agree or the build fails. A mnemonic has room for 15 characters and its terminator.
// recompilerFn is null in these records, unlike in the fillers, so it cannot be called unchecked.
R5900_ALL_LEAVES(R5900_LEAF_RECORD)
#undef R5900_LEAF_RECORD

#define R5900_COUNT_LEAF(name, cost) +1
constexpr int leafCount = 0 R5900_ALL_LEAVES(R5900_COUNT_LEAF);
#undef R5900_COUNT_LEAF
// Each list entry adds 1. A new leaf changes this number and the total checked after namedRecords,
// and it also needs a slot in a table: without one it still compiles but no word decodes to it.
static_assert(leafCount == 260);

// The fillers are not in the leaf list, so they are written out here. Their null subRecordFn ends
// the decoding walk, and their cost of 9 eighths is a little over one cycle.
constexpr R5900OpcodeRecord rec_Unknown = {"Unknown", 9, nullptr, Impl::Unknown, recUnknown, Asm::Unknown};
constexpr R5900OpcodeRecord rec_MMI_Unknown = {"MMI_Unknown",   9, nullptr, Impl::MMI_Unknown, recMmiUnknown,
											   Asm::MMI_Unknown};
constexpr R5900OpcodeRecord rec_COP0_Unknown = {"COP0_Unknown",   9, nullptr, Impl::COP0_Unknown, recCop0Unknown,
												Asm::COP0_Unknown};
constexpr R5900OpcodeRecord rec_COP1_Unknown = {"COP1_Unknown",   9, nullptr, Impl::COP1_Unknown, recCop1Unknown,
												Asm::COP1_Unknown};

// Class records: their selectors read the tables defined below.
#define R5900_CLASS_RECORD(name)                                                                                       \
	const R5900OpcodeRecord& select##name();                                                                           \
	constexpr R5900OpcodeRecord rec_##name = {#name, 0, select##name, nullptr, nullptr, nullptr};
// The selectors are only declared at this point because of a cycle: their bodies read the tables,
// and the tables hold these records. A function's address is a constant before its body is seen.
// The null function pointers mean a class record must be resolved through its selector, not run.
R5900_CLASS_RECORD(SPECIAL)
R5900_CLASS_RECORD(REGIMM)
R5900_CLASS_RECORD(MMI)
R5900_CLASS_RECORD(MMI0)
R5900_CLASS_RECORD(MMI1)
R5900_CLASS_RECORD(MMI2)
R5900_CLASS_RECORD(MMI3)
R5900_CLASS_RECORD(COP0)
R5900_CLASS_RECORD(COP0_BC0)
R5900_CLASS_RECORD(COP0_C0)
R5900_CLASS_RECORD(COP1)
R5900_CLASS_RECORD(COP1_BC1)
R5900_CLASS_RECORD(COP1_S)
R5900_CLASS_RECORD(COP1_W)
#undef R5900_CLASS_RECORD

// ------------------------------------------------------------------------------------------------
//  Tables
// ------------------------------------------------------------------------------------------------
struct Slot
{
	// The value of the selecting field that leads to this record, and so its position in the
	// table.
	u32 index;
	const R5900OpcodeRecord* record;
};

// Every entry is a copy of the filler, then of the records placed by index. Placing two records at
// one index, or past the end, stops the compilation (a throw is not a constant expression).
template <size_t N>
constexpr std::array<R5900OpcodeRecord, N> BuildTable(const R5900OpcodeRecord& filler,
													  std::initializer_list<Slot> slots)
{
	std::array<R5900OpcodeRecord, N> table{};
	std::array<bool, N> used{};
	// The filler goes in first, so an index that no slot names decodes to it rather than to an
	// empty record.
	for (R5900OpcodeRecord& entry : table)
		entry = filler;
	for (const Slot& slot : slots)
	{
		// The range test comes first, so used is not read past its end. In a table of 4, index 4
		// is refused.
		if (slot.index >= N || used[slot.index])
			throw "opcode table slot placed twice or out of range";
		used[slot.index] = true;
		// The entry is a copy, so its address differs from that of the named record. Compare a
		// decoded record with r5900NamedRecords by content, not by pointer.
		table[slot.index] = *slot.record;
	}
	return table;
}

#define S(index, name)                                                                                                 \
	Slot                                                                                                               \
	{                                                                                                                  \
		index, &rec_##name                                                                                             \
	}

// Indexed by the word's low six bits; gaps such as 1, 5 and 14 hold the filler. 0x00851021 has 0
// in bits 26-31 and 33 in the low six, so it decodes to ADDU.
constexpr auto tableSPECIAL = BuildTable<64>(
	rec_Unknown,
	{S(0, SLL),   S(2, SRL),     S(3, SRA),      S(4, SLLV),   S(6, SRLV),  S(7, SRAV),   S(8, JR),    S(9, JALR),
	 S(10, MOVZ), S(11, MOVN),   S(12, SYSCALL), S(13, BREAK), S(15, SYNC), S(16, MFHI),  S(17, MTHI), S(18, MFLO),
	 S(19, MTLO), S(20, DSLLV),  S(22, DSRLV),   S(23, DSRAV), S(24, MULT), S(25, MULTU), S(26, DIV),  S(27, DIVU),
	 S(32, ADD),  S(33, ADDU),   S(34, SUB),     S(35, SUBU),  S(36, AND),  S(37, OR),    S(38, XOR),  S(39, NOR),
	 S(40, MFSA), S(41, MTSA),   S(42, SLT),     S(43, SLTU),  S(44, DADD), S(45, DADDU), S(46, DSUB), S(47, DSUBU),
	 S(48, TGE),  S(49, TGEU),   S(50, TLT),     S(51, TLTU),  S(52, TEQ),  S(54, TNE),   S(56, DSLL), S(58, DSRL),
	 S(59, DSRA), S(60, DSLL32), S(62, DSRL32),  S(63, DSRA32)});

// The index is bits 16-20, the place of rt in other formats, so these instructions have no rt
// operand. 0x04110003 has 17 there and decodes to BGEZAL.
constexpr auto tableREGIMM =
	BuildTable<32>(rec_Unknown, {S(0, BLTZ), S(1, BGEZ), S(2, BLTZL), S(3, BGEZL), S(8, TGEI), S(9, TGEIU), S(10, TLTI),
								 S(11, TLTIU), S(12, TEQI), S(14, TNEI), S(16, BLTZAL), S(17, BGEZAL), S(18, BLTZALL),
								 S(19, BGEZALL), S(24, MTSAB), S(25, MTSAH)});

// Entries 8, 9, 40 and 41 are classes with a table of their own, and their order is MMI0, MMI2,
// MMI1, MMI3, not ascending.
constexpr auto tableMMI =
	BuildTable<64>(rec_MMI_Unknown,
				   {S(0, MADD),    S(1, MADDU),  S(4, PLZCW),  S(8, MMI0),    S(9, MMI2),   S(16, MFHI1), S(17, MTHI1),
					S(18, MFLO1),  S(19, MTLO1), S(24, MULT1), S(25, MULTU1), S(26, DIV1),  S(27, DIVU1), S(32, MADD1),
					S(33, MADDU1), S(40, MMI1),  S(41, MMI3),  S(48, PMFHL),  S(49, PMTHL), S(52, PSLLH), S(54, PSRLH),
					S(55, PSRAH),  S(60, PSLLW), S(62, PSRLW), S(63, PSRAW)});

constexpr auto tableMMI0 =
	BuildTable<32>(rec_MMI_Unknown, {S(0, PADDW),   S(1, PSUBW),   S(2, PCGTW),   S(3, PMAXW),   S(4, PADDH),
									 S(5, PSUBH),   S(6, PCGTH),   S(7, PMAXH),   S(8, PADDB),   S(9, PSUBB),
									 S(10, PCGTB),  S(16, PADDSW), S(17, PSUBSW), S(18, PEXTLW), S(19, PPACW),
									 S(20, PADDSH), S(21, PSUBSH), S(22, PEXTLH), S(23, PPACH),  S(24, PADDSB),
									 S(25, PSUBSB), S(26, PEXTLB), S(27, PPACB),  S(30, PEXT5),  S(31, PPAC5)});

// Index 0 is a gap here, unlike in the other three MMI sub-tables, so such a word reaches
// MMI_Unknown.
constexpr auto tableMMI1 = BuildTable<32>(
	rec_MMI_Unknown, {S(1, PABSW), S(2, PCEQW), S(3, PMINW), S(4, PADSBH), S(5, PABSH), S(6, PCEQH), S(7, PMINH),
					  S(10, PCEQB), S(16, PADDUW), S(17, PSUBUW), S(18, PEXTUW), S(20, PADDUH), S(21, PSUBUH),
					  S(22, PEXTUH), S(24, PADDUB), S(25, PSUBUB), S(26, PEXTUB), S(27, QFSRV)});

constexpr auto tableMMI2 = BuildTable<32>(
	rec_MMI_Unknown, {S(0, PMADDW),  S(2, PSLLVW),  S(3, PSRLVW),  S(4, PMSUBW),  S(8, PMFHI),   S(9, PMFLO),
					  S(10, PINTH),  S(12, PMULTW), S(13, PDIVW),  S(14, PCPYLD), S(16, PMADDH), S(17, PHMADH),
					  S(18, PAND),   S(19, PXOR),   S(20, PMSUBH), S(21, PHMSBH), S(26, PEXEH),  S(27, PREVH),
					  S(28, PMULTH), S(29, PDIVBW), S(30, PEXEW),  S(31, PROT3W)});

constexpr auto tableMMI3 = BuildTable<32>(
	rec_MMI_Unknown, {S(0, PMADDUW), S(3, PSRAVW), S(8, PMTHI), S(9, PMTLO), S(10, PINTEH), S(12, PMULTUW),
					  S(13, PDIVUW), S(14, PCPYUD), S(18, POR), S(19, PNOR), S(26, PEXCH), S(27, PCPYH), S(30, PEXCW)});

constexpr auto tableCOP0 = BuildTable<32>(rec_COP0_Unknown, {S(0, MFC0), S(4, MTC0), S(8, COP0_BC0), S(16, COP0_C0)});

// All four slots are taken, so the filler is not reachable through this table.
constexpr auto tableCOP0_BC0 = BuildTable<4>(rec_COP0_Unknown, {S(0, BC0F), S(1, BC0T), S(2, BC0FL), S(3, BC0TL)});

// Reached only when bits 21-25 are exactly 16. 0x42000018 goes from primary 16 to COP0, by 16 to
// COP0_C0, and by 24 to ERET.
constexpr auto tableCOP0_C0 = BuildTable<64>(
	rec_COP0_Unknown, {S(1, TLBR), S(2, TLBWI), S(6, TLBWR), S(8, TLBP), S(24, ERET), S(56, EI), S(57, DI)});

constexpr auto tableCOP1 = BuildTable<32>(
	rec_COP1_Unknown, {S(0, MFC1), S(2, CFC1), S(4, MTC1), S(6, CTC1), S(8, COP1_BC1), S(16, COP1_S), S(20, COP1_W)});

// All five bits of the field count, so values from 4 up reach the filler, whereas COP0_BC0 ignores
// the upper three.
constexpr auto tableCOP1_BC1 = BuildTable<32>(rec_COP1_Unknown, {S(0, BC1F), S(1, BC1T), S(2, BC1FL), S(3, BC1TL)});

constexpr auto tableCOP1_S = BuildTable<64>(
	rec_COP1_Unknown, {S(0, ADD_S),   S(1, SUB_S),   S(2, MUL_S),    S(3, DIV_S),    S(4, SQRT_S),  S(5, ABS_S),
					   S(6, MOV_S),   S(7, NEG_S),   S(22, RSQRT_S), S(24, ADDA_S),  S(25, SUBA_S), S(26, MULA_S),
					   S(28, MADD_S), S(29, MSUB_S), S(30, MADDA_S), S(31, MSUBA_S), S(36, CVT_W),  S(40, MAX_S),
					   S(41, MIN_S),  S(48, C_F),    S(50, C_EQ),    S(52, C_LT),    S(54, C_LE)});

constexpr auto tableCOP1_W = BuildTable<64>(rec_COP1_Unknown, {S(32, CVT_S)});

// COP2 is a leaf, not a class: every word with 18 in bits 26-31 ends at that one record, whatever
// its other bits.
constexpr auto tablePrimary = BuildTable<64>(
	rec_Unknown,
	{S(0, SPECIAL), S(1, REGIMM), S(2, J),     S(3, JAL),    S(4, BEQ),   S(5, BNE),    S(6, BLEZ),   S(7, BGTZ),
	 S(8, ADDI),    S(9, ADDIU),  S(10, SLTI), S(11, SLTIU), S(12, ANDI), S(13, ORI),   S(14, XORI),  S(15, LUI),
	 S(16, COP0),   S(17, COP1),  S(18, COP2), S(20, BEQL),  S(21, BNEL), S(22, BLEZL), S(23, BGTZL), S(24, DADDI),
	 S(25, DADDIU), S(26, LDL),   S(27, LDR),  S(28, MMI),   S(30, LQ),   S(31, SQ),    S(32, LB),    S(33, LH),
	 S(34, LWL),    S(35, LW),    S(36, LBU),  S(37, LHU),   S(38, LWR),  S(39, LWU),   S(40, SB),    S(41, SH),
	 S(42, SWL),    S(43, SW),    S(44, SDL),  S(45, SDR),   S(46, SWR),  S(47, CACHE), S(49, LWC1),  S(51, PREF),
	 S(54, LQC2),   S(55, LD),    S(57, SWC1), S(62, SQC2),  S(63, SD)});

#undef S

// ------------------------------------------------------------------------------------------------
//  Selectors
// ------------------------------------------------------------------------------------------------
const R5900OpcodeRecord& selectSPECIAL()
{
	// The mask must match the table's size, since operator[] does not check: 0x3F goes with 64
	// entries, and 0x1F with 32 in the selectors below.
	return tableSPECIAL[cpuRegs.code & 0x3F];
}
const R5900OpcodeRecord& selectREGIMM()
{
	return tableREGIMM[(cpuRegs.code >> 16) & 0x1F];
}
const R5900OpcodeRecord& selectMMI()
{
	return tableMMI[cpuRegs.code & 0x3F];
}
const R5900OpcodeRecord& selectMMI0()
{
	return tableMMI0[(cpuRegs.code >> 6) & 0x1F];
}
const R5900OpcodeRecord& selectMMI1()
{
	return tableMMI1[(cpuRegs.code >> 6) & 0x1F];
}
const R5900OpcodeRecord& selectMMI2()
{
	return tableMMI2[(cpuRegs.code >> 6) & 0x1F];
}
const R5900OpcodeRecord& selectMMI3()
{
	return tableMMI3[(cpuRegs.code >> 6) & 0x1F];
}
const R5900OpcodeRecord& selectCOP0()
{
	return tableCOP0[(cpuRegs.code >> 21) & 0x1F];
}
// Only rt bits 16-17 select a COP0 condition branch.
const R5900OpcodeRecord& selectCOP0_BC0()
{
	// An rt field of 5 gives 1 and decodes to BC0T.
	return tableCOP0_BC0[(cpuRegs.code >> 16) & 3];
}
const R5900OpcodeRecord& selectCOP0_C0()
{
	return tableCOP0_C0[cpuRegs.code & 0x3F];
}
const R5900OpcodeRecord& selectCOP1()
{
	return tableCOP1[(cpuRegs.code >> 21) & 0x1F];
}
const R5900OpcodeRecord& selectCOP1_BC1()
{
	return tableCOP1_BC1[(cpuRegs.code >> 16) & 0x1F];
}
const R5900OpcodeRecord& selectCOP1_S()
{
	return tableCOP1_S[cpuRegs.code & 0x3F];
}
const R5900OpcodeRecord& selectCOP1_W()
{
	return tableCOP1_W[cpuRegs.code & 0x3F];
}

// The span views the table without copying it. That is sound because the tables have static
// storage; a temporary array would leave it dangling.
template <size_t N>
constexpr std::span<const R5900OpcodeRecord> Entries(const std::array<R5900OpcodeRecord, N>& table)
{
	return {table.data(), N};
}

// Kept by hand: a new class needs a row here as well as its record, table and selector.
const R5900OpcodeTableInfo tableInfo[] = {
	{"Primary", Entries(tablePrimary)},   {"SPECIAL", Entries(tableSPECIAL)}, {"REGIMM", Entries(tableREGIMM)},
	{"MMI", Entries(tableMMI)},           {"MMI0", Entries(tableMMI0)},       {"MMI1", Entries(tableMMI1)},
	{"MMI2", Entries(tableMMI2)},         {"MMI3", Entries(tableMMI3)},       {"COP0", Entries(tableCOP0)},
	{"COP0_BC0", Entries(tableCOP0_BC0)}, {"COP0_C0", Entries(tableCOP0_C0)}, {"COP1", Entries(tableCOP1)},
	{"COP1_BC1", Entries(tableCOP1_BC1)}, {"COP1_S", Entries(tableCOP1_S)},   {"COP1_W", Entries(tableCOP1_W)},
};

#define R5900_RECORD_ADDRESS(name, cost) &rec_##name,
// These point at the named records themselves, not at the copies inside the tables.
const R5900OpcodeRecord* const namedRecords[] = {&rec_SPECIAL,
												 &rec_REGIMM,
												 &rec_MMI,
												 &rec_MMI0,
												 &rec_MMI1,
												 &rec_MMI2,
												 &rec_MMI3,
												 &rec_COP0,
												 &rec_COP0_BC0,
												 &rec_COP0_C0,
												 &rec_COP1,
												 &rec_COP1_BC1,
												 &rec_COP1_S,
												 &rec_COP1_W,
												 &rec_Unknown,
												 &rec_MMI_Unknown,
												 &rec_COP0_Unknown,
												 &rec_COP1_Unknown,
												 R5900_ALL_LEAVES(R5900_RECORD_ADDRESS)};
#undef R5900_RECORD_ADDRESS
// 14 class records, 4 fillers and 260 leaves.
static_assert(std::size(namedRecords) == 278);
} // namespace

// The external copy of tablePrimary, which is local to this file. constinit guarantees it is
// filled before any dynamic initialiser runs, so code in one can already read it.
constinit const std::array<R5900OpcodeRecord, 64> r5900PrimaryTable = tablePrimary;

const R5900OpcodeRecord& r5900FindRecord()
{
	const R5900OpcodeRecord* record = &r5900PrimaryTable[cpuRegs.code >> 26];
	// 0x70000008 starts at primary entry 28, MMI; its low six bits, 8, lead to MMI0, and bits
	// 6-10, 0, lead to PADDW, whose null subRecordFn stops the loop. The result refers to a static
	// table entry, so it stays valid after cpuRegs.code changes.
	while (record->subRecordFn)
		record = &record->subRecordFn();
	return *record;
}

std::span<const R5900OpcodeTableInfo> r5900OpcodeTables()
{
	return tableInfo;
}
std::span<const R5900OpcodeRecord* const> r5900NamedRecords()
{
	return namedRecords;
}
