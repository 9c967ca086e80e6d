/*
 * Turns one EE instruction word into a line of debugger text with live register values. Decoding
 * walks a tree of compile-time tables: R5900DebugDisasm starts at mainTable, each table picks a
 * slot through its own index function, and a Lead slot hands the same word on to a further table.
 * The first slot of another form ends the walk, and Emit uses that form to choose the operand
 * helpers, which read cpuRegs, fpuRegs and vuRegs[0] and append to the string. Leaf tables stand
 * before the tables that point to them, with mainTable last. Jumps also look up their target in
 * the symbol table, which is shared global state.
 */
#include "debug/R5900DebugDisasm.h"

#include "debug/VuMicroDisasm.h"

#include "EE/R5900.h"
#include "VU/VuRegisters.h"

#include "Utilities/FastFormat.h"

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

// Pointer and count belong together: the count must not exceed the number of records behind the
// pointer, and the records must stay alive while the pointer is set, because lookups read them in
// place.
const DisasmSymbol* disasmSymbolTable = nullptr;
int disasmSymbolCount = 0;

// The index is the register number from a five-bit field; the last two entries lie beyond that
// range and are reached only by Hi and Lo, through the constants 32 and 33.
const char* const debugGprNames[34] = {
	"r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "s0",
	"s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra", "hi", "lo",
};

const char* const debugCop0Names[32] = {
	"Index",    "Random",  "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",    "*RES*",
	"BadVAddr", "Count",   "EntryHi",  "Compare",  "Status",  "Cause",    "ExceptPC", "PRevID",
	"Config",   "LLAddr",  "WatchLo",  "WatchHi",  "*RES*",   "*RES*",    "*RES*",    "Debug",
	"DEPC",     "PerfCnt", "ErrCtl",   "CacheErr", "TagLo",   "TagHi",    "ErrorEPC", "DESAVE",
};

const char* const debugFprNames[32] = {
	"FPR0",  "FPR1",  "FPR2",  "FPR3",  "FPR4",  "FPR5",  "FPR6",  "FPR7",  "FPR8",  "FPR9",  "FPR10",
	"FPR11", "FPR12", "FPR13", "FPR14", "FPR15", "FPR16", "FPR17", "FPR18", "FPR19", "FPR20", "FPR21",
	"FPR22", "FPR23", "FPR24", "FPR25", "FPR26", "FPR27", "FPR28", "FPR29", "FPR30", "FPR31",
};

// Only control registers 0 and 31 have names. Fcr still prints the stored value of the others,
// with *RES* beside it.
const char* const debugFcrNames[32] = {
	"FRevID", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",   "*RES*",
	"*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",   "*RES*",
	"*RES*",  "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "FStatus",
};

// Linear scan for an exact match, so an address inside a function but past its first instruction
// finds nothing. The result points into the table record and is valid only as long as that table
// is.
const char* disasmFindSymbol(u32 address)
{
	// A null table with a positive count, or a table with a zero or negative count, both mean that
	// there are no symbols.
	if (!disasmSymbolTable || disasmSymbolCount <= 0)
		return nullptr;
	for (int i = 0; i < disasmSymbolCount; ++i)
		if (disasmSymbolTable[i].address == address)
			return disasmSymbolTable[i].name;
	return nullptr;
}

void disasmAppendSymbol(std::string& text, u32 address)
{
	if (const char* name = disasmFindSymbol(address))
		text += name;
}

namespace
{
// What a member prints after its mnemonic: the operand annotations in printed order. r/f name the
// field (rs, rt, rd; fs = rd, ft = rt, fd = sa), the prefix the kind of value shown.
enum class Form : u8
{
	Bad,
	Lead, // selects another table
	// Prints the mnemonic alone. Many instructions that do have operands use it, so an empty
	// operand list does not mean that the instruction takes none.
	Plain,
	Sll, // NOP for the word 0
	// Has a layout of its own, which Emit writes before it reaches the common mnemonic column.
	Cache,
	Vsqrt,
	D64Rd_D64Rs_D64Rt,
	D64Rd_W32Rs_W32Rt,
	D64Rt_D64Rs_Imm,
	D64Rt_W32Rs_Imm,
	D64Rt_Imm,
	D64Rd_W32Rt_Shift,
	D64Rd_D64Rt_Shift,
	// The field holds the shift amount less 32, so Emit adds 32 before printing.
	D64Rd_D64Rt_Shift32,
	D64Rd_W32Rt_W32Rs,
	D64Rd_D64Rt_W32Rs,
	W32Rs_W32Rt_W32Rd,
	W32Rs_W32Rt,
	D64Rd_Hi,
	D64Rd_Lo,
	Hi_D64Rs,
	Lo_D64Rs,
	D64Rd_Sa,
	D64Rs_Sa,
	D64Rs_Imm,
	D64Rs_D64Rt,
	D64Rs_D64Rt_Branch,
	D64Rs_Branch,
	Branch,
	Jump,
	JumpAndLink,
	JumpRegister,
	JumpAndLinkRegister,
	D64Rt_Mem,
	Q128Rt_Mem,
	FprFt_Mem,
	VfFt_Mem,
	Code,
	W32Rt_Cp0Rd,
	Cp0Rd_W32Rt,
	D64Rt_FprFs,
	FprFs_D64Rt,
	D64Rt_FcrFs,
	FcrFs_D64Rt,
	W32Rt_ViRd,
	ViRd_W32Rt,
	FprFd_FprFs_FprFt,
	FprFd_FprFs,
	FprFd_FprFt,
	FprFs_FprFt,
	Facc_FprFs_FprFt,
	FprFd_Facc_FprFs_FprFt,
	Q128Rd_Q128Rs_Q128Rt,
	Q128Rd_Q128Rt_Q128Rs,
	Q128Rd_Q128Rt,
	Q128Rd_D64Rs_D64Rt,
	Q128Rd_D64hiRs_D64hiRt,
	VfFd_VfFs_VfFt,
	VfFd_VfFs_I,
	VfFd_VfFs_Q,
	VfFd_Vacc_VfFs_VfFtC, // C: the component named by the mnemonic's last letter
	Vacc_VfFs_VfFtC,
	VfFt_VfFs,
};

// Declared ahead because Slot points to Table and Table points back to Slot.
struct Table;

// One decoded entry. A Lead slot has a table in next and no mnemonic; a slot of another form has a
// mnemonic and a null next. Emit prints the mnemonic unchecked, so a Lead slot must not reach it.
struct Slot
{
	Form form;
	const char* mnemonic;
	const Table* next;
};

// A decode level: index extracts the selecting field from the word, slots is the array it selects
// from. No length is kept, so the array must cover the whole range of the field: 32 slots for a
// five-bit field, 64 for a six-bit one, 128 for Special2Field.
struct Table
{
	u32 (*index)(u32 w);
	const Slot* slots;
};

// A slot together with its position, as written in the tables below. The default for next lets
// ordinary entries leave it out.
struct Placed
{
	u32 index;
	Form form;
	const char* mnemonic;
	const Table* next = nullptr;
};

// Fills the positions that no entry claims, so undefined encodings decode to a printable line like
// any other.
constexpr Slot badSlot = {Form::Bad, "*** Bad OP ***", nullptr};

// A slot placed twice or past the end stops the compilation.
template <size_t N>
constexpr std::array<Slot, N> Build(std::initializer_list<Placed> placed)
{
	std::array<Slot, N> slots{};
	std::array<bool, N> used{};
	// Value-initialised slots would have a null mnemonic, which Emit would pass to a %s format;
	// the fill gives every unclaimed slot its text.
	for (Slot& s : slots)
		s = badSlot;
	for (const Placed& p : placed)
	{
		// A throw reached during constant evaluation makes the initialiser invalid. Index 32 in a
		// Build<32> table, or a second entry for index 10, therefore fails to compile.
		if (p.index >= N || used[p.index])
			throw "debugger disassembly slot placed twice or out of range";
		used[p.index] = true;
		slots[p.index] = {p.form, p.mnemonic, p.next};
	}
	return slots;
}

// A run of consecutive slots of one form.
template <size_t N>
constexpr void PlaceRun(std::array<Slot, N>& slots, u32 first, Form form, std::initializer_list<const char*> names)
{
	// Names land on first, first + 1 and so on: four names from 8 fill 8 to 11. Unlike Build, this
	// overwrites whatever is there without complaint, so runs must not overlap each other or the
	// entries already placed.
	for (const char* name : names)
		slots[first++] = {form, name, nullptr};
}

// No mask is needed, as shifting a 32-bit word right by 26 leaves six bits. The fields of
// 0x00851021 are op 0, rs 4, rt 5, rd 2, sa 0 and funct 33, which decodes to ADDU with v0, a0 and
// a1.
constexpr u32 OpField(u32 w)
{
	return w >> 26;
}
constexpr u32 RsField(u32 w)
{
	return (w >> 21) & 0x1F;
}
constexpr u32 RtField(u32 w)
{
	return (w >> 16) & 0x1F;
}
constexpr u32 RdField(u32 w)
{
	return (w >> 11) & 0x1F;
}
constexpr u32 SaField(u32 w)
{
	return (w >> 6) & 0x1F;
}
constexpr u32 FunctField(u32 w)
{
	return w & 0x3F;
}
// The COP2 special2 index: sa and the two low bits; bits 2-5 hold the 0x3C of the special1 slot.
constexpr u32 Special2Field(u32 w)
{
	// VMULAx has sa 6 and low bits 0, giving index 24; VSQRT has sa 14 and low bits 1, giving 57.
	// The largest result is 31 * 4 + 3 = 127, which is why the table has 128 slots.
	return (SaField(w) << 2) | (w & 3);
}

using F = Form;

// clang-format off
constexpr auto mmi0Slots = Build<32>({
	{0, F::Plain, "PADDW"}, {1, F::Plain, "PSUBW"}, {2, F::Plain, "PCGTW"}, {3, F::Plain, "PMAXW"},
	{4, F::Plain, "PADDH"}, {5, F::Plain, "PSUBH"}, {6, F::Plain, "PCGTH"}, {7, F::Plain, "PMAXH"},
	{8, F::Plain, "PADDB"}, {9, F::Plain, "PSUBB"}, {10, F::Plain, "PCGTB"},
	{16, F::Plain, "PADDSW"}, {17, F::Plain, "PSUBSW"}, {18, F::Q128Rd_D64Rs_D64Rt, "PEXTLW"}, {19, F::Plain, "PPACW"},
	{20, F::Plain, "PADDSH"}, {21, F::Plain, "PSUBSH"}, {22, F::Q128Rd_D64Rs_D64Rt, "PEXTLH"}, {23, F::Plain, "PPACH"},
	{24, F::Plain, "PADDSB"}, {25, F::Plain, "PSUBSB"}, {26, F::Plain, "PEXTLB"}, {27, F::Plain, "PPACB"},
	{30, F::Plain, "PEXT5"}, {31, F::Plain, "PPAC5"}});

// PEXTUW and PEXTUH show bits 64 to 127 of their sources, the half they interleave, where PEXTLW
// and PEXTLH in the table above show the low half.
constexpr auto mmi1Slots = Build<32>({
	{1, F::Plain, "PABSW"}, {2, F::Plain, "PCEQW"}, {3, F::Plain, "PMINW"}, {4, F::Plain, "PADSBH"},
	{5, F::Plain, "PABSH"}, {6, F::Plain, "PCEQH"}, {7, F::Plain, "PMINH"}, {10, F::Plain, "PCEQB"},
	{16, F::Plain, "PADDUW"}, {17, F::Plain, "PSUBUW"}, {18, F::Q128Rd_D64hiRs_D64hiRt, "PEXTUW"},
	{20, F::Plain, "PADDUH"}, {21, F::Plain, "PSUBUH"}, {22, F::Q128Rd_D64hiRs_D64hiRt, "PEXTUH"},
	{24, F::Plain, "PADDUB"}, {25, F::Plain, "PSUBUB"}, {26, F::Plain, "PEXTUB"}, {27, F::Plain, "QFSRV"}});

constexpr auto mmi2Slots = Build<32>({
	{0, F::Plain, "PMADDW"}, {2, F::Plain, "PSLLVW"}, {3, F::Plain, "PSRLVW"}, {4, F::Plain, "PMSUBW"},
	{8, F::Plain, "PMFHI"}, {9, F::Plain, "PMFLO"}, {10, F::Plain, "PINTH"}, {12, F::Plain, "PMULTW"},
	{13, F::Plain, "PDIVW"}, {14, F::Q128Rd_Q128Rs_Q128Rt, "PCPYLD"}, {16, F::Plain, "PMADDH"}, {17, F::Plain, "PHMADH"},
	{18, F::Q128Rd_Q128Rs_Q128Rt, "PAND"}, {19, F::Q128Rd_Q128Rs_Q128Rt, "PXOR"}, {20, F::Plain, "PMSUBH"},
	{21, F::Plain, "PHMSBH"}, {26, F::Plain, "PEXEH"}, {27, F::Plain, "PREVH"}, {28, F::Plain, "PMULTH"},
	{29, F::Plain, "PDIVBW"}, {30, F::Plain, "PEXEW"}, {31, F::Plain, "PROT3W"}});

constexpr auto mmi3Slots = Build<32>({
	{0, F::Plain, "PMADDUW"}, {3, F::Plain, "PSRAVW"}, {8, F::Plain, "PMTHI"}, {9, F::Plain, "PMTLO"},
	{10, F::Plain, "PINTEH"}, {12, F::Plain, "PMULTUW"}, {13, F::Plain, "PDIVUW"},
	{14, F::Q128Rd_Q128Rt_Q128Rs, "PCPYUD"}, {18, F::Q128Rd_Q128Rs_Q128Rt, "POR"}, {19, F::Q128Rd_Q128Rs_Q128Rt, "PNOR"},
	{26, F::Plain, "PEXCH"}, {27, F::Q128Rd_Q128Rt, "PCPYH"}, {30, F::Plain, "PEXCW"}});

// The four MMI groups are selected by sa, since funct has already been used by mmiTable to pick
// the group.
constexpr Table mmi0Table = {SaField, mmi0Slots.data()};
constexpr Table mmi1Table = {SaField, mmi1Slots.data()};
constexpr Table mmi2Table = {SaField, mmi2Slots.data()};
constexpr Table mmi3Table = {SaField, mmi3Slots.data()};

// The group numbers do not follow funct order: 8 leads to mmi0, 9 to mmi2, 40 to mmi1 and 41 to
// mmi3. A word with op 28, funct 40 and sa 16 thus ends at PADDUW.
constexpr auto mmiSlots = Build<64>({
	{8, F::Lead, nullptr, &mmi0Table}, {9, F::Lead, nullptr, &mmi2Table}, {24, F::Plain, "MULT1"},
	{25, F::Plain, "MULTU1"}, {40, F::Lead, nullptr, &mmi1Table}, {41, F::Lead, nullptr, &mmi3Table}});
constexpr Table mmiTable = {FunctField, mmiSlots.data()};

// Slot 0 has a form of its own because the all-zero word also lands here and is shown as NOP.
constexpr auto specialSlots = Build<64>({
	{0, F::Sll, "SLL"}, {2, F::D64Rd_W32Rt_Shift, "SRL"}, {3, F::D64Rd_W32Rt_Shift, "SRA"},
	{4, F::D64Rd_W32Rt_W32Rs, "SLLV"}, {6, F::D64Rd_W32Rt_W32Rs, "SRLV"}, {7, F::D64Rd_W32Rt_W32Rs, "SRAV"},
	{8, F::JumpRegister, "JR"}, {9, F::JumpAndLinkRegister, "JALR"}, {10, F::D64Rd_D64Rs_D64Rt, "MOVZ"},
	{11, F::D64Rd_D64Rs_D64Rt, "MOVN"}, {12, F::Code, "SYSCALL"}, {13, F::Plain, "BREAK"}, {15, F::Plain, "SYNC"},
	{16, F::D64Rd_Hi, "MFHI"}, {17, F::Hi_D64Rs, "MTHI"}, {18, F::D64Rd_Lo, "MFLO"}, {19, F::Lo_D64Rs, "MTLO"},
	{20, F::D64Rd_D64Rt_W32Rs, "DSLLV"}, {22, F::D64Rd_D64Rt_W32Rs, "DSRLV"}, {23, F::D64Rd_D64Rt_W32Rs, "DSRAV"},
	{24, F::W32Rs_W32Rt_W32Rd, "MULT"}, {25, F::W32Rs_W32Rt_W32Rd, "MULTU"}, {26, F::W32Rs_W32Rt, "DIV"},
	{27, F::W32Rs_W32Rt, "DIVU"}, {32, F::D64Rd_W32Rs_W32Rt, "ADD"}, {33, F::D64Rd_W32Rs_W32Rt, "ADDU"},
	{34, F::D64Rd_W32Rs_W32Rt, "SUB"}, {35, F::D64Rd_W32Rs_W32Rt, "SUBU"}, {36, F::D64Rd_D64Rs_D64Rt, "AND"},
	{37, F::D64Rd_D64Rs_D64Rt, "OR"}, {38, F::D64Rd_D64Rs_D64Rt, "XOR"}, {39, F::D64Rd_D64Rs_D64Rt, "NOR"},
	{40, F::D64Rd_Sa, "MFSA"}, {41, F::D64Rs_Sa, "MTSA"}, {42, F::D64Rd_D64Rs_D64Rt, "SLT"},
	{43, F::D64Rd_D64Rs_D64Rt, "SLTU"}, {44, F::D64Rd_D64Rs_D64Rt, "DADD"}, {45, F::D64Rd_D64Rs_D64Rt, "DADDU"},
	{46, F::D64Rd_D64Rs_D64Rt, "DSUB"}, {47, F::D64Rd_D64Rs_D64Rt, "DSUBU"}, {48, F::D64Rs_D64Rt, "TGE"},
	{49, F::D64Rs_D64Rt, "TGEU"}, {50, F::D64Rs_D64Rt, "TLT"}, {51, F::D64Rs_D64Rt, "TLTU"},
	{52, F::D64Rs_D64Rt, "TEQ"}, {54, F::D64Rs_D64Rt, "TNE"}, {56, F::D64Rd_D64Rt_Shift, "DSLL"},
	{58, F::D64Rd_D64Rt_Shift, "DSRL"}, {59, F::D64Rd_D64Rt_Shift, "DSRA"}, {60, F::D64Rd_D64Rt_Shift32, "DSLL32"},
	{62, F::D64Rd_D64Rt_Shift32, "DSRL32"}, {63, F::D64Rd_D64Rt_Shift32, "DSRA32"}});
constexpr Table specialTable = {FunctField, specialSlots.data()};

// For op 1 the rt field is not a register but the selector, so these forms print only rs and the
// immediate or branch target. An rt of 17 gives BGEZAL.
constexpr auto regimmSlots = Build<32>({
	{0, F::D64Rs_Branch, "BLTZ"}, {1, F::D64Rs_Branch, "BGEZ"}, {2, F::D64Rs_Branch, "BLTZL"},
	{3, F::D64Rs_Branch, "BGEZL"}, {8, F::D64Rs_Imm, "TGEI"}, {9, F::D64Rs_Imm, "TGEIU"}, {10, F::D64Rs_Imm, "TLTI"},
	{11, F::D64Rs_Imm, "TLTIU"}, {12, F::D64Rs_Imm, "TEQI"}, {14, F::D64Rs_Imm, "TNEI"},
	{16, F::D64Rs_Branch, "BLTZAL"}, {17, F::D64Rs_Branch, "BGEZAL"}, {18, F::D64Rs_Branch, "BLTZALL"},
	{19, F::D64Rs_Branch, "BGEZALL"}, {24, F::D64Rs_Imm, "MTSAB"}, {25, F::D64Rs_Imm, "MTSAH"}});
constexpr Table regimmTable = {RtField, regimmSlots.data()};

// Third level for op 16 with rs 8, where rt selects the condition. These branches test no general
// register, so the target is their only operand.
constexpr auto cop0Bc0Slots = Build<32>({
	{0, F::Branch, "BC0F"}, {1, F::Branch, "BC0T"}, {2, F::Branch, "BC0FL"}, {3, F::Branch, "BC0TL"}});
constexpr Table cop0Bc0Table = {RtField, cop0Bc0Slots.data()};

constexpr auto cop0C0Slots = Build<64>({
	{1, F::Plain, "TLBR"}, {2, F::Plain, "TLBWI"}, {6, F::Plain, "TLBWR"}, {8, F::Plain, "TLBP"},
	{24, F::Plain, "ERET"}, {56, F::Plain, "EI"}, {57, F::Plain, "DI"}});
constexpr Table cop0C0Table = {FunctField, cop0C0Slots.data()};

// The rs field separates register moves from the two sub-tables: 8 leads to the branches, selected
// by rt, and 16 to the TLB, ERET and interrupt instructions, selected by funct.
constexpr auto cop0Slots = Build<32>({
	{0, F::W32Rt_Cp0Rd, "MFC0"}, {4, F::Cp0Rd_W32Rt, "MTC0"}, {8, F::Lead, nullptr, &cop0Bc0Table},
	{16, F::Lead, nullptr, &cop0C0Table}});
constexpr Table cop0Table = {RsField, cop0Slots.data()};

// Plain, unlike the BC0 branches, so no target address is printed for these.
constexpr auto cop1Bc1Slots = Build<32>({
	{0, F::Plain, "BC1F"}, {1, F::Plain, "BC1T"}, {2, F::Plain, "BC1FL"}, {3, F::Plain, "BC1TL"}});
constexpr Table cop1Bc1Table = {RtField, cop1Bc1Slots.data()};

// In these forms fd sits in the sa field and fs in rd. The compares CFs to CLEs print two sources
// and no destination, since their result goes to the condition flag.
constexpr auto cop1SSlots = Build<64>({
	{0, F::FprFd_FprFs_FprFt, "ADDs"}, {1, F::FprFd_FprFs_FprFt, "SUBs"}, {2, F::FprFd_FprFs_FprFt, "MULs"},
	{3, F::FprFd_FprFs_FprFt, "DIVs"}, {4, F::FprFd_FprFt, "SQRTs"}, {5, F::FprFd_FprFs, "ABSs"},
	{6, F::FprFd_FprFs, "MOVs"}, {7, F::FprFd_FprFs, "NEGs"}, {22, F::FprFd_FprFs_FprFt, "RSQRTs"},
	{24, F::Facc_FprFs_FprFt, "ADDAs"}, {25, F::Facc_FprFs_FprFt, "SUBAs"}, {26, F::Facc_FprFs_FprFt, "MULAs"},
	{28, F::FprFd_Facc_FprFs_FprFt, "MADDs"}, {29, F::FprFd_Facc_FprFs_FprFt, "MSUBs"},
	{30, F::Facc_FprFs_FprFt, "MADDAs"}, {31, F::Facc_FprFs_FprFt, "MSUBAs"}, {36, F::FprFd_FprFs, "CVTWs"},
	{40, F::FprFd_FprFs_FprFt, "MAXs"}, {41, F::FprFd_FprFs_FprFt, "MINs"}, {48, F::FprFs_FprFt, "CFs"},
	{50, F::FprFs_FprFt, "CEQs"}, {52, F::FprFs_FprFt, "CLTs"}, {54, F::FprFs_FprFt, "CLEs"}});
constexpr Table cop1STable = {FunctField, cop1SSlots.data()};

constexpr auto cop1WSlots = Build<64>({{32, F::FprFd_FprFs, "CVTSw"}});
constexpr Table cop1WTable = {FunctField, cop1WSlots.data()};

// For rs 16 and 20 the field gives the operand format, single or word, and each format has its own
// funct table. The smaller values move data between register files.
constexpr auto cop1Slots = Build<32>({
	{0, F::D64Rt_FprFs, "MFC1"}, {2, F::D64Rt_FcrFs, "CFC1"}, {4, F::FprFs_D64Rt, "MTC1"}, {6, F::FcrFs_D64Rt, "CTC1"},
	{8, F::Lead, nullptr, &cop1Bc1Table}, {16, F::Lead, nullptr, &cop1STable}, {20, F::Lead, nullptr, &cop1WTable}});
constexpr Table cop1Table = {RsField, cop1Slots.data()};

constexpr auto cop2BranchSlots = Build<32>({
	{0, F::Plain, "BC2F"}, {1, F::Plain, "BC2T"}, {2, F::Plain, "BC2FL"}, {3, F::Plain, "BC2TL"}});
constexpr Table cop2BranchTable = {RtField, cop2BranchSlots.data()};

// An immediately called lambda lets PlaceRun modify the array while the finished table is still a
// compile-time constant.
constexpr auto cop2Special2Slots = []
{
	auto s = Build<128>({
		{32, F::Plain, "VADDAq"}, {33, F::Plain, "VMADDAq"}, {34, F::Plain, "VADDAi"}, {35, F::Plain, "VMADDAi"},
		{40, F::Plain, "VADDA"}, {41, F::Plain, "VMADDA"}, {42, F::Plain, "VMULA"}, {48, F::VfFt_VfFs, "VMOVE"},
		{49, F::Plain, "VMR32"}, {56, F::Plain, "VDIV"}, {57, F::Vsqrt, "VSQRT"}, {58, F::Plain, "VRSQRT"},
		{59, F::Plain, "VWAITQ"}, {64, F::Plain, "VRNEXT"}, {65, F::Plain, "VRGET"}, {66, F::Plain, "VRINIT"},
		{67, F::Plain, "VRXOR"}});
	PlaceRun(s, 0, F::Plain, {"VADDAx", "VADDAy", "VADDAz", "VADDAw", "VSUBAx", "VSUBAy", "VSUBAz", "VSUBAw"});
	// Emit reads the component from the last letter of these names, so a name of this form has to
	// end in x, y, z or w.
	PlaceRun(s, 8, F::Vacc_VfFs_VfFtC, {"VMADDAx", "VMADDAy", "VMADDAz", "VMADDAw"});
	PlaceRun(s, 12, F::Plain, {"VMSUBAx", "VMSUBAy", "VMSUBAz", "VMSUBAw", "VITOF0", "VITOF4", "VITOF12", "VITOF15",
							   "VFTOI0", "VFTOI4", "VFTOI12", "VFTOI15"});
	// Placed apart from its three neighbours because only this member of the group prints
	// operands.
	PlaceRun(s, 24, F::Vacc_VfFs_VfFtC, {"VMULAx"});
	PlaceRun(s, 25, F::Plain, {"VMULAy", "VMULAz", "VMULAw"});
	return s;
}();
constexpr Table cop2Special2Table = {Special2Field, cop2Special2Slots.data()};

constexpr auto cop2Special1Slots = []
{
	// Slots 60 to 63 all lead to the same table, since the two low bits of funct are part of
	// Special2Field's index there and do not tell groups apart.
	auto s = Build<64>({
		{28, F::Plain, "VMULq"}, {29, F::Plain, "VMAXi"}, {30, F::Plain, "VMULi"}, {31, F::Plain, "VMINIi"},
		{32, F::VfFd_VfFs_Q, "VADDq"}, {33, F::Plain, "VMADDq"}, {34, F::VfFd_VfFs_I, "VADDi"}, {35, F::Plain, "VMADDi"},
		{36, F::Plain, "VSUBq"}, {37, F::Plain, "VMSUBq"}, {38, F::Plain, "VSUBi"}, {39, F::Plain, "VMSUBi"},
		{40, F::Plain, "VADD"}, {41, F::Plain, "VMADD"}, {42, F::Plain, "VMUL"}, {43, F::Plain, "VMAX"},
		{44, F::Plain, "VSUB"}, {45, F::Plain, "VMSUB"}, {46, F::Plain, "VOPMSUB"}, {47, F::Plain, "VMINI"},
		{48, F::Plain, "VIADD"}, {49, F::Plain, "VISUB"}, {50, F::Plain, "VIADDI"}, {52, F::Plain, "VIAND"},
		{53, F::Plain, "VIOR"}, {56, F::Plain, "VCALLMS"}, {57, F::Plain, "VCALLMSR"},
		{60, F::Lead, nullptr, &cop2Special2Table}, {61, F::Lead, nullptr, &cop2Special2Table},
		{62, F::Lead, nullptr, &cop2Special2Table}, {63, F::Lead, nullptr, &cop2Special2Table}});
	// These print the whole ft vector, although the instruction uses a single component of it; the
	// VMADD run after them prints just the component.
	PlaceRun(s, 0, F::VfFd_VfFs_VfFt, {"VADDx", "VADDy", "VADDz", "VADDw", "VSUBx", "VSUBy", "VSUBz", "VSUBw"});
	PlaceRun(s, 8, F::VfFd_Vacc_VfFs_VfFtC, {"VMADDx", "VMADDy", "VMADDz", "VMADDw"});
	PlaceRun(s, 12, F::Plain, {"VMSUBx", "VMSUBy", "VMSUBz", "VMSUBw", "VMAXx", "VMAXy", "VMAXz", "VMAXw",
							   "VMINIx", "VMINIy", "VMINIz", "VMINIw", "VMULx", "VMULy", "VMULz", "VMULw"});
	return s;
}();
constexpr Table cop2Special1Table = {FunctField, cop2Special1Slots.data()};

constexpr auto cop2Slots = []
{
	auto s = Build<32>({
		{1, F::Plain, "QMFC2"}, {2, F::W32Rt_ViRd, "CFC2"}, {5, F::Plain, "QMTC2"}, {6, F::ViRd_W32Rt, "CTC2"},
		{8, F::Lead, nullptr, &cop2BranchTable}});
	// With bit 25 of the word set, rs is 16 or more and the word is a VU0 macro operation. The
	// four bits below it do not affect the choice of table; VSQRT, for one, reads bits 23 and 24
	// as its component.
	for (u32 i = 16; i < 32; ++i)
		s[i] = {F::Lead, nullptr, &cop2Special1Table};
	return s;
}();
constexpr Table cop2Table = {RsField, cop2Slots.data()};

// The root, selected by the top six bits. Opcodes not placed here show the bad-opcode text without
// going any deeper.
constexpr auto mainSlots = Build<64>({
	{0, F::Lead, nullptr, &specialTable}, {1, F::Lead, nullptr, &regimmTable}, {2, F::Jump, "J"},
	{3, F::JumpAndLink, "JAL"}, {4, F::D64Rs_D64Rt_Branch, "BEQ"}, {5, F::D64Rs_D64Rt_Branch, "BNE"},
	{6, F::D64Rs_Branch, "BLEZ"}, {7, F::D64Rs_Branch, "BGTZ"}, {8, F::D64Rt_W32Rs_Imm, "ADDI"},
	{9, F::D64Rt_W32Rs_Imm, "ADDIU"}, {10, F::D64Rt_D64Rs_Imm, "SLTI"}, {11, F::D64Rt_D64Rs_Imm, "SLTIU"},
	{12, F::D64Rt_D64Rs_Imm, "ANDI"}, {13, F::D64Rt_D64Rs_Imm, "ORI"}, {14, F::D64Rt_D64Rs_Imm, "XORI"},
	{15, F::D64Rt_Imm, "LUI"}, {16, F::Lead, nullptr, &cop0Table}, {17, F::Lead, nullptr, &cop1Table},
	{18, F::Lead, nullptr, &cop2Table}, {20, F::D64Rs_D64Rt_Branch, "BEQL"}, {21, F::D64Rs_D64Rt_Branch, "BNEL"},
	{22, F::D64Rs_Branch, "BLEZL"}, {23, F::D64Rs_Branch, "BGTZL"}, {24, F::D64Rt_D64Rs_Imm, "DADDI"},
	{25, F::D64Rt_D64Rs_Imm, "DADDIU"}, {26, F::D64Rt_Mem, "LDL"}, {27, F::D64Rt_Mem, "LDR"},
	{28, F::Lead, nullptr, &mmiTable}, {30, F::Q128Rt_Mem, "LQ"}, {31, F::Q128Rt_Mem, "SQ"},
	{32, F::D64Rt_Mem, "LB"}, {33, F::D64Rt_Mem, "LH"}, {34, F::D64Rt_Mem, "LWL"}, {35, F::D64Rt_Mem, "LW"},
	{36, F::D64Rt_Mem, "LBU"}, {37, F::D64Rt_Mem, "LHU"}, {38, F::D64Rt_Mem, "LWR"}, {39, F::D64Rt_Mem, "LWU"},
	{40, F::D64Rt_Mem, "SB"}, {41, F::D64Rt_Mem, "SH"}, {42, F::D64Rt_Mem, "SWL"}, {43, F::D64Rt_Mem, "SW"},
	{44, F::D64Rt_Mem, "SDL"}, {45, F::D64Rt_Mem, "SDR"}, {46, F::D64Rt_Mem, "SWR"}, {47, F::Cache, "CACHE"},
	{49, F::FprFt_Mem, "LWC1"}, {51, F::Plain, "PREF"}, {54, F::VfFt_Mem, "LQC2"}, {55, F::D64Rt_Mem, "LD"},
	{57, F::FprFt_Mem, "SWC1"}, {62, F::VfFt_Mem, "SQC2"}, {63, F::D64Rt_Mem, "SD"}});
constexpr Table mainTable = {OpField, mainSlots.data()};
// clang-format on

// ------------------------------------------------------------------------------------------------
//  Annotations: each one call, each ending in a comma
// ------------------------------------------------------------------------------------------------
double Float(u32 bits)
{
	// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0. The result
	// is a double because variadic %f arguments are passed as one. Patterns with an exponent of
	// 255 read as host infinity or NaN.
	return std::bit_cast<float>(bits);
}

// UL[0] is the least significant word, so the words are printed from index 3 down to read as one
// 128-bit number.
void Q128(std::string& t, u32 r)
{
	const EeGpr& g = cpuRegs.gpr[r];
	tvStringPrintf(t, "%8.8x_%8.8x_%8.8x_%8.8x (%s),", g.UL[3], g.UL[2], g.UL[1], g.UL[0], debugGprNames[r]);
}
void D64(std::string& t, u32 r)
{
	tvStringPrintf(t, "%8.8x_%8.8x (%s),", cpuRegs.gpr[r].UL[1], cpuRegs.gpr[r].UL[0], debugGprNames[r]);
}
// The upper half of the 128-bit register, but with the same layout as D64, so the line itself does
// not tell which half is shown.
void D64hi(std::string& t, u32 r)
{
	tvStringPrintf(t, "%8.8x_%8.8x (%s),", cpuRegs.gpr[r].UL[3], cpuRegs.gpr[r].UL[2], debugGprNames[r]);
}
void W32(std::string& t, u32 r)
{
	tvStringPrintf(t, "%8.8x (%s),", cpuRegs.gpr[r].UL[0], debugGprNames[r]);
}
void Hi(std::string& t)
{
	tvStringPrintf(t, "%8.8x_%8.8x (%s),", cpuRegs.hi.UL[1], cpuRegs.hi.UL[0], debugGprNames[32]);
}
void Lo(std::string& t)
{
	tvStringPrintf(t, "%8.8x_%8.8x (%s),", cpuRegs.lo.UL[1], cpuRegs.lo.UL[0], debugGprNames[33]);
}
// The immediate as the field holds it, also for the instructions that sign-extend it.
void Imm(std::string& t, u32 w)
{
	// Widened without sign: an ADDIU of -1 shows as ffff (65535).
	const u32 imm = w & 0xFFFF;
	tvStringPrintf(t, "%4.4x (%d),", imm, static_cast<int>(imm));
}
void Shift(std::string& t, u32 amount)
{
	tvStringPrintf(t, "%2.2x (%d),", amount, static_cast<int>(amount));
}
// Prints the raw offset and the base register's value separately and does not add them. An offset
// of -16 from sp appears as fff0 before the value of sp.
void Mem(std::string& t, u32 w)
{
	const u32 rs = RsField(w);
	tvStringPrintf(t, "%4.4x (%8.8x (%s)),", w & 0xFFFF, cpuRegs.gpr[rs].UL[0], debugGprNames[rs]);
}
u32 BranchTarget(u32 w)
{
	// The offset counts instructions from the one after the branch. It is sign-extended and made
	// unsigned before the shift, so a backward branch works by wrapping: at pc 0x00100000 a field
	// of 0xFFFF gives 0x00100004 + 0xFFFFFFFC = 0x00100000, the branch itself.
	return cpuRegs.pc + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(w & 0xFFFF))) << 2);
}
u32 JumpTarget(u32 w)
{
	// A jump holds 26 bits of a word address, so the top four bits come from pc. At pc 0x00100000
	// the word 0x08040010 gives 0x00040010 << 2 = 0x00100040.
	return (cpuRegs.pc & 0xF0000000) + ((w & 0x03FFFFFF) << 2);
}
// Emit also uses this for the SA register and the SYSCALL code, which are plain eight-digit values
// and not addresses.
void Address(std::string& t, u32 address)
{
	tvStringPrintf(t, "%8.8x,", address);
}
void Fpr(std::string& t, u32 f)
{
	tvStringPrintf(t, "%f (%s),", Float(fpuRegs.regs[f]), debugFprNames[f]);
}
void Facc(std::string& t)
{
	tvStringPrintf(t, "%f (ACC),", Float(fpuRegs.accumulator));
}
void Fcr(std::string& t, u32 f)
{
	tvStringPrintf(t, "%8.8x (%s),", fpuRegs.control[f], debugFcrNames[f]);
}
void Cp0(std::string& t, u32 r)
{
	tvStringPrintf(t, "%8.8x (%s),", cpuRegs.cp0.r[r], debugCop0Names[r]);
}
// Reads unit 0 because COP2 instructions work on the registers of VU0. Components are printed from
// w down to x, matching the order of Q128.
void Vf(std::string& t, u32 f)
{
	const VuVector& v = vuRegs[0].VF[f];
	tvStringPrintf(t, "w=%f z=%f y=%f x=%f (%s),", Float(v.UL[3]), Float(v.UL[2]), Float(v.UL[1]), Float(v.UL[0]),
				   vuVfRegisterNames[f]);
}
void Vacc(std::string& t)
{
	const VuVector& v = vuRegs[0].ACC;
	tvStringPrintf(t, "w=%f z=%f y=%f x=%f (ACC),", Float(v.UL[3]), Float(v.UL[2]), Float(v.UL[1]), Float(v.UL[0]));
}
u32 ComponentOfLetter(char letter)
{
	// The results are indices into the UL array of a vector, x being 0. Every letter other than y,
	// z and w counts as x.
	switch (letter)
	{
		case 'y': return 1;
		case 'z': return 2;
		case 'w': return 3;
		default: return 0;
	}
}
void VfComponent(std::string& t, u32 f, u32 c)
{
	// Indexed by c without a check, so c must be 0 to 3, as ComponentOfLetter guarantees.
	static const char* const formats[4] = {"x=%f (%s),", "y=%f (%s),", "z=%f (%s),", "w=%f (%s),"};
	tvStringPrintf(t, formats[c], Float(vuRegs[0].VF[f].UL[c]), vuVfRegisterNames[f]);
}
void Vi(std::string& t, u32 r)
{
	tvStringPrintf(t, "%8.8x (%s),", vuRegs[0].VI[r].UL[0], vuViRegisterNames[r]);
}
void ViFloat(std::string& t, u32 r, const char* name)
{
	tvStringPrintf(t, "%f (%s),", Float(vuRegs[0].VI[r].UL[0]), name);
}

void Emit(std::string& t, u32 w, const Slot& slot)
{
	// Starts the line afresh; every later call appends, so this has to come first.
	tvStringSetPrintf(t, "(%8.8x) ", w);
	if (slot.form == F::Cache)
	{
		tvStringPrintf(t, "%-7s, %x,", slot.mnemonic, RtField(w));
		Mem(t, w);
		return;
	}
	// Only the zero word is a NOP here. A shift of r0 by 1, the word 0x00000040, still prints as
	// SLL with its operands.
	if (slot.form == F::Sll && w == 0)
	{
		tvStringPrintf(t, "%-7s\t", "NOP");
		return;
	}
	tvStringPrintf(t, "%-7s\t", slot.mnemonic);

	const u32 rs = RsField(w), rt = RtField(w), rd = RdField(w), sa = SaField(w);
	// The operands within a case are joined by comma operators, which run strictly left to right,
	// so the order written is the order printed. Destination registers show their contents at the
	// time of the call, not the result of the instruction.
	switch (slot.form)
	{
		case F::Bad:
		case F::Lead:
		case F::Plain:
		case F::Cache: break;
		case F::Sll:
		case F::D64Rd_W32Rt_Shift: D64(t, rd), W32(t, rt), Shift(t, sa); break;
		case F::Vsqrt:
		{
			// Two bits of the word select which component of ft is the operand, so the value and
			// its letter must use the same c.
			const u32 c = (w >> 23) & 3;
			tvStringPrintf(t, "Q %s=%f (%s),", vuComponentLetters[c], Float(vuRegs[0].VF[rt].UL[c]),
						   vuVfRegisterNames[rt]);
			break;
		}
		case F::D64Rd_D64Rs_D64Rt: D64(t, rd), D64(t, rs), D64(t, rt); break;
		case F::D64Rd_W32Rs_W32Rt: D64(t, rd), W32(t, rs), W32(t, rt); break;
		case F::D64Rt_D64Rs_Imm: D64(t, rt), D64(t, rs), Imm(t, w); break;
		case F::D64Rt_W32Rs_Imm: D64(t, rt), W32(t, rs), Imm(t, w); break;
		case F::D64Rt_Imm: D64(t, rt), Imm(t, w); break;
		case F::D64Rd_D64Rt_Shift: D64(t, rd), D64(t, rt), Shift(t, sa); break;
		// An sa of 4 stands for a shift by 36 and prints as 24 (36).
		case F::D64Rd_D64Rt_Shift32: D64(t, rd), D64(t, rt), Shift(t, sa + 32); break;
		case F::D64Rd_W32Rt_W32Rs: D64(t, rd), W32(t, rt), W32(t, rs); break;
		case F::D64Rd_D64Rt_W32Rs: D64(t, rd), D64(t, rt), W32(t, rs); break;
		case F::W32Rs_W32Rt_W32Rd: W32(t, rs), W32(t, rt), W32(t, rd); break;
		case F::W32Rs_W32Rt: W32(t, rs), W32(t, rt); break;
		case F::D64Rd_Hi: D64(t, rd), Hi(t); break;
		case F::D64Rd_Lo: D64(t, rd), Lo(t); break;
		case F::Hi_D64Rs: Hi(t), D64(t, rs); break;
		case F::Lo_D64Rs: Lo(t), D64(t, rs); break;
		case F::D64Rd_Sa: D64(t, rd), Address(t, cpuRegs.sa); break;
		case F::D64Rs_Sa: D64(t, rs), Address(t, cpuRegs.sa); break;
		case F::D64Rs_Imm: D64(t, rs), Imm(t, w); break;
		case F::D64Rs_D64Rt: D64(t, rs), D64(t, rt); break;
		case F::D64Rs_D64Rt_Branch: D64(t, rs), D64(t, rt), Address(t, BranchTarget(w)); break;
		case F::D64Rs_Branch: D64(t, rs), Address(t, BranchTarget(w)); break;
		case F::Branch: Address(t, BranchTarget(w)); break;
		case F::Jump:
		{
			const u32 target = JumpTarget(w);
			Address(t, target);
			disasmAppendSymbol(t, target);
			break;
		}
		case F::JumpAndLink:
		{
			const u32 target = JumpTarget(w);
			Address(t, target);
			// This is what ra holds now, not the return address that the jump is about to write.
			tvStringPrintf(t, "%8.8x (%s),", cpuRegs.gpr[31].UL[0], "ra");
			disasmAppendSymbol(t, target);
			break;
		}
		// The target is the low word of rs, so cpuRegs.pc plays no part. The symbol is looked up
		// with the same value that W32 has just printed.
		case F::JumpRegister: W32(t, rs), disasmAppendSymbol(t, cpuRegs.gpr[rs].UL[0]); break;
		case F::JumpAndLinkRegister: W32(t, rs), W32(t, rd), disasmAppendSymbol(t, cpuRegs.gpr[rs].UL[0]); break;
		case F::D64Rt_Mem: D64(t, rt), Mem(t, w); break;
		case F::Q128Rt_Mem: Q128(t, rt), Mem(t, w); break;
		case F::FprFt_Mem: Fpr(t, rt), Mem(t, w); break;
		case F::VfFt_Mem: Vf(t, rt), Mem(t, w); break;
		// The code starts above funct. The mask is wider than the code field, but the extra bits
		// belong to the opcode, which is 0 for SYSCALL. The word 0x0000010C prints 00000004.
		case F::Code: Address(t, (w >> 6) & 0xFFFFFF); break;
		case F::W32Rt_Cp0Rd: W32(t, rt), Cp0(t, rd); break;
		case F::Cp0Rd_W32Rt: Cp0(t, rd), W32(t, rt); break;
		case F::D64Rt_FprFs: D64(t, rt), Fpr(t, rd); break;
		case F::FprFs_D64Rt: Fpr(t, rd), D64(t, rt); break;
		case F::D64Rt_FcrFs: D64(t, rt), Fcr(t, rd); break;
		case F::FcrFs_D64Rt: Fcr(t, rd), D64(t, rt); break;
		case F::W32Rt_ViRd: W32(t, rt), Vi(t, rd); break;
		case F::ViRd_W32Rt: Vi(t, rd), W32(t, rt); break;
		case F::FprFd_FprFs_FprFt: Fpr(t, sa), Fpr(t, rd), Fpr(t, rt); break;
		case F::FprFd_FprFs: Fpr(t, sa), Fpr(t, rd); break;
		case F::FprFd_FprFt: Fpr(t, sa), Fpr(t, rt); break;
		case F::FprFs_FprFt: Fpr(t, rd), Fpr(t, rt); break;
		case F::Facc_FprFs_FprFt: Facc(t), Fpr(t, rd), Fpr(t, rt); break;
		case F::FprFd_Facc_FprFs_FprFt: Fpr(t, sa), Facc(t), Fpr(t, rd), Fpr(t, rt); break;
		case F::Q128Rd_Q128Rs_Q128Rt: Q128(t, rd), Q128(t, rs), Q128(t, rt); break;
		case F::Q128Rd_Q128Rt_Q128Rs: Q128(t, rd), Q128(t, rt), Q128(t, rs); break;
		case F::Q128Rd_Q128Rt: Q128(t, rd), Q128(t, rt); break;
		case F::Q128Rd_D64Rs_D64Rt: Q128(t, rd), D64(t, rs), D64(t, rt); break;
		case F::Q128Rd_D64hiRs_D64hiRt: Q128(t, rd), D64hi(t, rs), D64hi(t, rt); break;
		case F::VfFd_VfFs_VfFt: Vf(t, sa), Vf(t, rd), Vf(t, rt); break;
		case F::VfFd_VfFs_I: Vf(t, sa), Vf(t, rd), ViFloat(t, REG_I, "I"); break;
		case F::VfFd_VfFs_Q: Vf(t, sa), Vf(t, rd), ViFloat(t, REG_Q, "Q"); break;
		case F::VfFd_Vacc_VfFs_VfFtC:
			Vf(t, sa), Vacc(t), Vf(t, rd);
			// One slot form serves all four broadcast variants this way: VMADDy ends in y, which
			// gives component 1 and the y= format.
			VfComponent(t, rt, ComponentOfLetter(slot.mnemonic[std::strlen(slot.mnemonic) - 1]));
			break;
		case F::Vacc_VfFs_VfFtC:
			Vacc(t), Vf(t, rd);
			VfComponent(t, rt, ComponentOfLetter(slot.mnemonic[std::strlen(slot.mnemonic) - 1]));
			break;
		case F::VfFt_VfFs: Vf(t, rt), Vf(t, rd); break;
	}
}
} // namespace

void R5900DebugDisasm(std::string& text, u32 w)
{
	const Table* table = &mainTable;
	// Ends because a Lead slot points only to a table defined earlier, so there is no cycle. The
	// longest path has four tables: main, cop2, special1 and special2, as for VMULAx.
	for (;;)
	{
		// No bounds check is made; the index function's mask or shift keeps the result within the
		// array.
		const Slot& slot = table->slots[table->index(w)];
		if (slot.form != F::Lead)
		{
			Emit(text, w, slot);
			return;
		}
		table = slot.next;
	}
}
