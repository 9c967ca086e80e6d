/*
 * Turns one EE instruction word into assembler text in two steps: a leaf gives the mnemonic and
 * the operand layout, and EmitLeaf fills that layout from the word's bit fields. The leaves are
 * computed at compile time by matching lower-cased record names against a table of layouts. A
 * record member already knows its leaf and takes the word from the globals; the argument form
 * first walks the opcode tables to a record and looks its leaf up by name. Both paths meet in
 * EmitLeaf, so they print the same text for the same word and address. COP2 words branch off there
 * into a second decoder driven by slot tables.
 */
#include "debug/R5900AsmDisasm.h"

#include "debug/R5900DebugDisasm.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"

#include "Utilities/FastFormat.h"

#include <string_view>
#include <unordered_map>

// Nothing here writes this, so a caller of the record members must set it along with cpuRegs.code.
// Only branch and jump targets depend on it; a stale value leaves the other operands right.
u32 asmDisasmPc = 0;

// The position is the register number. The register fields are masked to five bits, so they index
// these 32-entry tables without a further check, which holds only while the tables keep 32
// entries.
const char* const asmGprNames[32] = {
	"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
	"s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

const char* const asmCop0Names[32] = {
	"Index",    "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired",   "C0r7",
	"BadVaddr", "Count",  "EntryHi",  "Compare",  "Status",  "Cause",    "EPC",     "PRId",
	"Config",   "C0r17",  "C0r18",    "C0r19",    "C0r20",   "C0r21",    "C0r22",   "C0r23",
	"Debug",    "Perf",   "C0r26",    "C0r27",    "TagLo",   "TagHi",    "ErrorPC", "C0r31",
};

const char* const asmFprNames[32] = {
	"f00", "f01", "f02", "f03", "f04", "f05", "f06", "f07", "f08", "f09", "f10", "f11", "f12", "f13", "f14", "f15",
	"f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31",
};

const char* const asmFcrNames[32] = {
	"fcr00", "fcr01", "fcr02", "fcr03", "fcr04", "fcr05", "fcr06", "fcr07", "fcr08", "fcr09", "fcr10",
	"fcr11", "fcr12", "fcr13", "fcr14", "fcr15", "fcr16", "fcr17", "fcr18", "fcr19", "fcr20", "fcr21",
	"fcr22", "fcr23", "fcr24", "fcr25", "fcr26", "fcr27", "fcr28", "fcr29", "fcr30", "fcr31",
};

const char* const asmVfNames[32] = {
	"vf00", "vf01", "vf02", "vf03", "vf04", "vf05", "vf06", "vf07", "vf08", "vf09", "vf10",
	"vf11", "vf12", "vf13", "vf14", "vf15", "vf16", "vf17", "vf18", "vf19", "vf20", "vf21",
	"vf22", "vf23", "vf24", "vf25", "vf26", "vf27", "vf28", "vf29", "vf30", "vf31",
};

// Entries 0 to 15 are the integer registers and 16 to 31 the control registers, in one numbering
// because cfc2 and ctc2 address both through the same five-bit field.
const char* const asmViNames[32] = {
	"vi00", "vi01",  "vi02",  "vi03",  "vi04", "vi05",   "vi06",    "vi07",     "vi08",  "vi09",   "vi10",
	"vi11", "vi12",  "vi13",  "vi14",  "vi15", "Status", "MACflag", "ClipFlag", "c2c19", "R",      "I",
	"Q",    "c2c23", "c2c24", "c2c25", "TPC",  "CMSAR0", "FBRST",   "VPU-STAT", "c2c30", "CMSAR1",
};

// Indexed by the sa field of pmfhl and pmthl, so the order is part of the encoding: sa 2 prints
// "pmfhl.slw". The array's size is also the bound EmitLeaf checks before indexing.
const char* const asmHiLoFormatNames[5] = {"lw", "uw", "slw", "lh", "sh"};

namespace
{
// The word being described and its address: the record members take them from the globals, the
// argument form from its caller.
struct AsmWord
{
	// Current and R5900AsmDisassemble fill this struct by position, so the two members must stay
	// in this order: swapping two u32 fields would still compile.
	u32 code;
	u32 pc;

	u32 rs() const { return (code >> 21) & 0x1F; }
	u32 rt() const { return (code >> 16) & 0x1F; }
	u32 rd() const { return (code >> 11) & 0x1F; }
	u32 sa() const { return (code >> 6) & 0x1F; }
	// Zero-extended, as the text shows raw immediates. BranchTarget needs a signed offset and does
	// its own sign extension.
	u32 imm() const { return code & 0xFFFF; }
	const char* gpr(u32 r) const { return asmGprNames[r]; }
};

// Takes a copy of both globals at the time of the call, so the formatting that follows works on
// one consistent word even though the helpers take it as a parameter.
AsmWord Current()
{
	return {cpuRegs.code, asmDisasmPc};
}

u32 BranchTarget(const AsmWord& w)
{
	// The offset counts instructions from the one after the branch. The cast through s16 extends
	// the sign, and the shift is done unsigned so that negative offsets wrap cleanly: an immediate
	// of 0xFFFF at 0x00100000 becomes 0xFFFFFFFC, and 0x00100004 plus that gives 0x00100000, a
	// branch to itself.
	return w.pc + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(w.imm()))) << 2);
}

u32 JumpTarget(const AsmWord& w)
{
	// The 26-bit field reaches 256 MB, so the top four bits come from the instruction's address.
	// The word 0x0C040000 at 0x80001000 has the field 0x00040000, which becomes 0x00100000 and
	// then 0x80100000.
	return ((w.code & 0x03FFFFFF) << 2) | (w.pc & 0xF0000000);
}

// ------------------------------------------------------------------------------------------------
//  Integer, MMI, COP0 and FPU leaves
// ------------------------------------------------------------------------------------------------
// The operand layouts: one per row of instructions printed alike.
enum class Op : u8
{
	// The enumerator names give the operands in printed order, not in encoding order. A new layout
	// needs a row in the table below and a case in EmitLeaf.
	RdRsRt,
	RdRtRs,
	RdRtSa,
	RdRtSaWide, // the MMI shifts pad their mnemonic with three blanks
	RtRsImm,
	RtImm,
	RtMem,
	FtMem,
	VfMem,
	RsRt,
	RsImm,
	Rs,
	Rd,
	RdRt,
	RdRs,
	RtCop0,
	RtFpr,
	RtFcr,
	FdFsFt,
	FdFs,
	FdFt,
	FsFt,
	BranchRsRt,
	BranchRs,
	BranchCop,
	Jump,
	Jalr,
	Sll,
	Pmfhl,
	Pmthl,
	Fixed, // the text is the whole line
	Cop2,
};

struct Row
{
	// MakeLeaf takes the first row that lists a mnemonic, so a mnemonic entered in two rows
	// silently gets the layout of the earlier one.
	Op op;
	std::string_view mnemonics; // separated by blanks
};

// clang-format off
constexpr Row rows[] = {
	{Op::RdRsRt, "mult multu mult1 multu1 dadd daddu dsub dsubu add addu sub subu and or xor nor slt sltu movz movn "
				 "paddw paddh paddb paddsw paddsh paddsb padduw padduh paddub psubw psubh psubb psubsw psubsh "
				 "psubsb psubuw psubuh psubub pcgtw pcgth pcgtb pmaxw pmaxh pminw pminh pceqw pceqh pceqb pextlw "
				 "pextlh pextlb pextuw pextuh pextub ppacw ppach ppacb padsbh qfsrv pmaddw pmsubw pmultw pmaddh "
				 "phmadh pmsubh phmsbh pmulth pinth pinteh pcpyld pcpyud pand por pxor pnor pmultuw madd maddu "
				 "madd1 maddu1 pmadduw"},
	// The variable shifts name the shifted register before the amount, PSLLVW and PSRLVW too.
	{Op::RdRtRs, "sllv srlv srav dsllv dsrlv dsrav psravw psllvw psrlvw"},
	{Op::RdRtSa, "srl sra dsll dsrl dsra dsll32 dsrl32 dsra32"},
	{Op::RdRtSaWide, "psllh psrlh psrah psllw psrlw psraw"},
	{Op::RtRsImm, "addi addiu daddi daddiu slti sltiu andi ori xori"},
	{Op::RtImm, "lui"},
	{Op::RtMem, "lb lbu lh lhu lw lwu lwl lwr ld ldl ldr lq sb sh sw swl swr sd sdl sdr sq"},
	{Op::FtMem, "lwc1 swc1"},
	{Op::VfMem, "lqc2 sqc2"},
	{Op::RsRt, "tge tgeu tlt tltu teq tne div divu div1 divu1 pdivw pdivuw pdivbw"},
	{Op::RsImm, "tgei tlti teqi tnei mtsab mtsah tgeiu tltiu"},
	{Op::Rs, "jr mthi mtlo mtsa mthi1 mtlo1 pmthi pmtlo"},
	{Op::Rd, "mfhi mflo mfsa mfhi1 mflo1 pmfhi pmflo"},
	{Op::RdRt, "pext5 ppac5 pexeh pexew prevh prot3w pexch pexcw pcpyh pabsw pabsh"},
	{Op::RdRs, "plzcw"},
	{Op::RtCop0, "mfc0 mtc0"},
	{Op::RtFpr, "mfc1 mtc1"},
	{Op::RtFcr, "cfc1 ctc1"},
	{Op::FdFsFt, "add.s sub.s mul.s div.s max.s min.s rsqrt.s madd.s msub.s"},
	{Op::FdFs, "abs.s mov.s neg.s cvt.s.w cvt.w.s"},
	{Op::FdFt, "sqrt.s"}, // the R5900 takes the operand from ft
	{Op::FsFt, "adda.s suba.s mula.s madda.s msuba.s c.f.s c.eq.s c.lt.s c.le.s"},
	{Op::BranchRsRt, "beq bne beql bnel"},
	{Op::BranchRs, "blez bgtz blezl bgtzl bltz bgez bltzl bgezl bltzal bgezal bltzall bgezall"},
	{Op::BranchCop, "bc0f bc0t bc0fl bc0tl bc1f bc1t bc1fl bc1tl"},
	{Op::Jump, "j jal"},
	{Op::Jalr, "jalr"},
	{Op::Sll, "sll"},
	{Op::Pmfhl, "pmfhl"},
	{Op::Pmthl, "pmthl"},
	{Op::Fixed, "sync tlbr tlbwi tlbwr tlbp eret ei di cache break syscall pref"},
	{Op::Cop2, "cop2"},
};
// clang-format on

struct Leaf
{
	Op op;
	char text[16]; // the mnemonic, or the whole line of a fixed text
};

// Compares whole words, so "add" is not found inside "dadd" or "addu". The list must use single
// blanks, since a double one would produce an empty word.
constexpr bool RowHas(std::string_view list, std::string_view name)
{
	while (!list.empty())
	{
		const size_t end = list.find(' ');
		// For the last word find returns npos, and substr then takes the rest of the list; the
		// npos test below must come before remove_prefix, which would otherwise be given npos + 1.
		if (list.substr(0, end) == name)
			return true;
		if (end == std::string_view::npos)
			break;
		list.remove_prefix(end + 1);
	}
	return false;
}

constexpr Leaf Text(Op op, std::string_view text)
{
	Leaf leaf{op, {}};
	// A text may have at most 15 characters. The array starts zeroed and the copy adds no
	// terminator, so the sixteenth byte must stay free for EmitLeaf to read the text as a C
	// string. The throw stops the build when the leaf is a constexpr variable.
	if (text.size() >= sizeof(leaf.text))
		throw "assembler text too long";
	for (size_t i = 0; i < text.size(); ++i)
		leaf.text[i] = text[i];
	return leaf;
}

// A record's mnemonic: its name in lower case with '.' for '_'; the compares gain their format, the
// conversions their source and destination formats.
constexpr Leaf MakeLeaf(std::string_view name)
{
	// Working copy of the name. Text copies the characters into the leaf, so the views into this
	// local buffer do not outlive it.
	char lower[16] = {};
	if (name.size() >= sizeof(lower))
		throw "record name too long";
	for (size_t i = 0; i < name.size(); ++i)
		lower[i] = name[i] == '_'                       ? '.'
				   : (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] - 'A' + 'a')
														: name[i];
	std::string_view mnemonic(lower, name.size());
	// The record name lacks the format that the row table lists, so it is added before the search:
	// C_EQ becomes "c.eq" and then "c.eq.s". The four names are at most four characters long, so
	// the two extra ones fit in the buffer.
	if (name == "C_F" || name == "C_EQ" || name == "C_LT" || name == "C_LE")
	{
		lower[name.size()] = '.';
		lower[name.size() + 1] = 's';
		mnemonic = std::string_view(lower, name.size() + 2);
	}
	else if (name == "CVT_S")
		mnemonic = "cvt.s.w";
	else if (name == "CVT_W")
		mnemonic = "cvt.w.s";

	for (const Row& row : rows)
	{
		if (!RowHas(row.mnemonics, mnemonic))
			continue;
		// Layouts with operands keep the mnemonic alone. Fixed rows go on to the cases below,
		// because some of their printed lines differ from the name that was searched for.
		if (row.op != Op::Fixed)
			return Text(row.op, mnemonic);
		if (mnemonic == "sync")
			return Text(Op::Fixed, "SYNC");
		// The dashes stand in for operands that the text does not decode, so all words of such a
		// record print alike.
		if (mnemonic == "cache" || mnemonic == "break")
			return Text(Op::Fixed, mnemonic == "cache" ? "cache   ---" : "break   ---");
		if (mnemonic == "syscall")
			return Text(Op::Fixed, "syscall ---");
		if (mnemonic == "pref")
			return Text(Op::Fixed, "pref ---");
		return Text(Op::Fixed, mnemonic);
	}
	// Reached when a record is in the opcode list but in no row. During constant evaluation this
	// is a compile error, so adding a record forces a decision about its layout.
	throw "an opcode record without assembler text";
}

// Makes one compile-time leaf per listed record. The cost argument is part of the list's shape and
// is not used here.
#define R5900_ASM_LEAF(name, cost) constexpr Leaf leaf_##name = MakeLeaf(#name);
R5900_ALL_LEAVES(R5900_ASM_LEAF)
#undef R5900_ASM_LEAF
constexpr Leaf leaf_Unknown = Text(Op::Fixed, "?????");
// The unknown-record texts are built with Text directly, since MakeLeaf would find no row for a
// name such as MMI_Unknown and refuse to compile.
constexpr Leaf leaf_MMI_Unknown = Text(Op::Fixed, "MMI ??");
constexpr Leaf leaf_COP0_Unknown = Text(Op::Fixed, "COP0 ??");
constexpr Leaf leaf_COP1_Unknown = Text(Op::Fixed, "FPU ??");

void AppendTarget(std::string& out, u32 address)
{
	// The address is formatted into a string of its own, because the symbol name has to come first
	// in the output. With a symbol "main" at 0x00100000 the result is "main 0x00100000"; without
	// one, just the address.
	std::string text;
	tvStringSetPrintf(text, "0x%08X", address);
	if (const char* name = disasmFindSymbol(address))
	{
		out += name;
		out += ' ';
	}
	out += text;
}

void Cop2(std::string& out, const AsmWord& w);

// Appends the line for a leaf by reading the fields its layout names. For a wrong layout the
// fields are still in range, so a mistake in the rows shows up as wrong operands rather than as a
// failure.
void EmitLeaf(std::string& out, const Leaf& leaf, const AsmWord& w)
{
	const char* m = leaf.text;
	switch (leaf.op)
	{
		case Op::RdRsRt: tvStringPrintf(out, "%s\t%s, %s, %s", m, w.gpr(w.rd()), w.gpr(w.rs()), w.gpr(w.rt())); break;
		case Op::RdRtRs: tvStringPrintf(out, "%s\t%s, %s, %s", m, w.gpr(w.rd()), w.gpr(w.rt()), w.gpr(w.rs())); break;
		case Op::RdRtSa: tvStringPrintf(out, "%s\t%s, %s, 0x%02X", m, w.gpr(w.rd()), w.gpr(w.rt()), w.sa()); break;
		case Op::RdRtSaWide:
			tvStringPrintf(out, "%s   \t%s, %s, 0x%02X", m, w.gpr(w.rd()), w.gpr(w.rt()), w.sa());
			break;
		case Op::RtRsImm: tvStringPrintf(out, "%s\t%s, %s, 0x%04X", m, w.gpr(w.rt()), w.gpr(w.rs()), w.imm()); break;
		case Op::RtImm: tvStringPrintf(out, "%s\t%s, 0x%04X", m, w.gpr(w.rt()), w.imm()); break;
		case Op::RtMem: tvStringPrintf(out, "%s\t%s, 0x%04X(%s)", m, w.gpr(w.rt()), w.imm(), w.gpr(w.rs())); break;
		// In coprocessor loads and stores the rt field numbers a coprocessor register while rs
		// remains the general base register, hence the two different name tables in one line.
		case Op::FtMem:
			tvStringPrintf(out, "%s\t%s, 0x%04X(%s)", m, asmFprNames[w.rt()], w.imm(), w.gpr(w.rs()));
			break;
		case Op::VfMem: tvStringPrintf(out, "%s\t%s, 0x%04X(%s)", m, asmVfNames[w.rt()], w.imm(), w.gpr(w.rs())); break;
		case Op::RsRt: tvStringPrintf(out, "%s\t%s, %s", m, w.gpr(w.rs()), w.gpr(w.rt())); break;
		case Op::RsImm: tvStringPrintf(out, "%s\t%s, 0x%04X", m, w.gpr(w.rs()), w.imm()); break;
		case Op::Rs: tvStringPrintf(out, "%s\t%s", m, w.gpr(w.rs())); break;
		case Op::Rd: tvStringPrintf(out, "%s\t%s", m, w.gpr(w.rd())); break;
		case Op::RdRt: tvStringPrintf(out, "%s\t%s, %s", m, w.gpr(w.rd()), w.gpr(w.rt())); break;
		case Op::RdRs: tvStringPrintf(out, "%s\t%s, %s", m, w.gpr(w.rd()), w.gpr(w.rs())); break;
		case Op::RtCop0: tvStringPrintf(out, "%s\t%s, %s", m, w.gpr(w.rt()), asmCop0Names[w.rd()]); break;
		case Op::RtFpr: tvStringPrintf(out, "%s\t%s, %s", m, w.gpr(w.rt()), asmFprNames[w.rd()]); break;
		case Op::RtFcr: tvStringPrintf(out, "%s\t%s, %s", m, w.gpr(w.rt()), asmFcrNames[w.rd()]); break;
		// FPU arithmetic places its registers differently from the integer forms: fd is in the sa
		// field, fs in rd and ft in rt. The rs field holds the operand format and is not printed.
		case Op::FdFsFt:
			tvStringPrintf(out, "%s\t%s, %s, %s", m, asmFprNames[w.sa()], asmFprNames[w.rd()], asmFprNames[w.rt()]);
			break;
		case Op::FdFs: tvStringPrintf(out, "%s\t%s, %s", m, asmFprNames[w.sa()], asmFprNames[w.rd()]); break;
		case Op::FdFt: tvStringPrintf(out, "%s\t%s, %s", m, asmFprNames[w.sa()], asmFprNames[w.rt()]); break;
		case Op::FsFt: tvStringPrintf(out, "%s\t%s, %s", m, asmFprNames[w.rd()], asmFprNames[w.rt()]); break;
		// Branches are printed in two parts: the registers with a trailing separator, then the
		// target, whose optional symbol name does not fit a fixed format string.
		case Op::BranchRsRt:
			tvStringPrintf(out, "%s\t%s, %s, ", m, w.gpr(w.rs()), w.gpr(w.rt()));
			AppendTarget(out, BranchTarget(w));
			break;
		case Op::BranchRs:
			tvStringPrintf(out, "%s\t%s, ", m, w.gpr(w.rs()));
			AppendTarget(out, BranchTarget(w));
			break;
		case Op::BranchCop:
			tvStringPrintf(out, "%s\t", m);
			AppendTarget(out, BranchTarget(w));
			break;
		case Op::Jump:
			tvStringPrintf(out, "%s\t", m);
			AppendTarget(out, JumpTarget(w));
			break;
		case Op::Jalr:
			// Register 31 is the usual link register and is left out, so "jalr v0" means that ra
			// receives the return address; another link register is printed first.
			if (w.rd() == 31)
				tvStringPrintf(out, "jalr\t%s", w.gpr(w.rs()));
			else
				tvStringPrintf(out, "jalr\t%s, %s", w.gpr(w.rd()), w.gpr(w.rs()));
			break;
		case Op::Sll:
			// The test is on the whole word, not on the destination: 0 prints "nop", while
			// 0x00000040, a shift of zero by one, is still spelled out as sll.
			if (w.code == 0)
				out += "nop";
			else
				tvStringPrintf(out, "sll\t%s, %s, 0x%02X", w.gpr(w.rd()), w.gpr(w.rt()), w.sa());
			break;
		// Only formats 0 to 4 exist; the others are reserved encodings with no suffix to show.
		case Op::Pmfhl:
			if (w.sa() < std::size(asmHiLoFormatNames))
				tvStringPrintf(out, "pmfhl.%s \t%s", asmHiLoFormatNames[w.sa()], w.gpr(w.rd()));
			else
				out += "pmfhl ??";
			break;
		// Unlike pmfhl, which writes rd, this one reads its general register from rs.
		case Op::Pmthl:
			if (w.sa() < std::size(asmHiLoFormatNames))
				tvStringPrintf(out, "pmthl.%s \t%s", asmHiLoFormatNames[w.sa()], w.gpr(w.rs()));
			else
				out += "pmthl ??";
			break;
		case Op::Fixed: out += m; break;
		case Op::Cop2: Cop2(out, w); break;
	}
}

// ------------------------------------------------------------------------------------------------
//  COP2: VU0 macro mode
// ------------------------------------------------------------------------------------------------
char maskBuffer[5];

const char* DestMask(u32 code)
{
	// Bit 24 is x and bit 21 is w, and unset components leave no gap: a field of 1001 gives "xw"
	// and a field of 0 gives an empty string. Four letters and the terminator fill the buffer
	// exactly. The next call overwrites the result, so one format call may use only one mask.
	char* p = maskBuffer;
	for (u32 bit = 24, i = 0; i < 4; --bit, ++i)
		if (code & (1u << bit))
			*p++ = "xyzw"[i];
	*p = 0;
	return maskBuffer;
}

char Letter(u32 component)
{
	// The masking here lets the callers shift their field down without clearing the bits above it.
	return "xyzw"[component & 3];
}
char Fsf(u32 code)
{
	// Bits 22 and 21, which overlap the low half of the dest mask. A given instruction form
	// therefore prints either a mask or these selectors.
	return Letter(code >> 21);
}
char Ftf(u32 code)
{
	// Bits 24 and 23, the upper half of the same four-bit field.
	return Letter(code >> 23);
}

enum class C2 : u8
{
	Bad,
	Plain,
	Bc,       // "vaddx.%s %s, %s, %sx"
	BcTight,  // "vmulx.%s %s,%s,%sx"
	Q,        // "vmulq.%s %s,%s,Q"
	I,        // "vmaxi.%s %s,%s,I"
	Full,     // "vadd.%s %s, %s, %s"
	Opmsub,   // "vopmsub.xyz %s, %s, %s"
	Iadd,     // "viadd %s, %s, %s"
	Iaddi,    // "viaddi %s, %s, 0x%x" or "-0x%x": the 5-bit immediate is signed
	AccBc,    // "vaddax.%s ACC,%s,%sx"
	AccFull,  // "vadda.%s ACC %s, %s"
	AccQ,     // "vmulaq.%s ACC %s, Q"
	AccI,     // "vaddai.%s ACC %s, I"
	FtFs,     // "vitof0.%s %s, %s"
	Move,     // "vmove.%s, %s, %s"
	Clip,     // "vclip %sxyz, %sw"
	Opmula,   // "vopmula.xyz %sxyz, %sxyz"
	LoadInc,  // "vlqi %s%s, (%s++)"
	StoreInc, // "vsqi %s%s, (%s++)"
	LoadDec,  // "vlqd %s%s, (--%s)"
	StoreDec, // "vsqd %s%s, (--%s)"
	Div,      // "vdiv Q, %s%c, %s%c"
	Sqrt,     // "vsqrt Q, %s%c"
	Mtir,     // "vmtir %s, %s%c"
	Mfir,     // "vmfir %s%s, %s"
	Ilwr,     // "vilwr %s, (%s)%s"
	Rnext,    // "vrnext %s%s, R"
	Rinit,    // "vrinit R, %s%c": one component, from fsf
	Qmfc2,    // "qmfc2.i\t%s, %s" or ".ni": bit 0 says whether the move waits for a running micro program
	Cfc2,     // "cfc2.i\t%s, %s" or ".ni"
	Bc2,      // "bc2f\t" and the target
};

struct Cop2Entry
{
	C2 form;
	// Must be a non-empty string even for unused slots, because Cop2 looks at its last character
	// before it checks the form.
	const char* mnemonic;
};

constexpr Cop2Entry cop2Bad = {C2::Bad, "COP2 ??"};

template <size_t N>
struct Cop2Table
{
	Cop2Entry entries[N];

	constexpr Cop2Table()
	{
		for (Cop2Entry& e : entries)
			e = cop2Bad;
	}
	// Places the names in consecutive slots from first on. Run(29, C2::I, {"vmaxi", "vmuli",
	// "vminii"}) fills 29, 30 and 31. A slot still marked Bad counts as free, so overlapping runs
	// and runs past the end stop the build.
	constexpr Cop2Table& Run(u32 first, C2 form, std::initializer_list<const char*> names)
	{
		for (const char* name : names)
		{
			if (first >= N || entries[first].form != C2::Bad)
				throw "COP2 slot placed twice or out of range";
			entries[first++] = {form, name};
		}
		// Returning a reference allows chaining on a temporary. The tables are declared with plain
		// auto, which copies the result before the temporary is gone; a reference there would
		// dangle.
		return *this;
	}
};

// clang-format off
constexpr auto special1 = Cop2Table<64>()
	.Run(0, C2::Bc, {"vaddx", "vaddy", "vaddz", "vaddw", "vsubx", "vsuby", "vsubz", "vsubw", "vmaddx", "vmaddy",
					 "vmaddz", "vmaddw", "vmsubx", "vmsuby", "vmsubz", "vmsubw", "vmaxx", "vmaxy", "vmaxz", "vmaxw",
					 "vminix", "vminiy", "vminiz", "vminiw"})
	.Run(24, C2::BcTight, {"vmulx", "vmuly", "vmulz", "vmulw"})
	.Run(28, C2::Q, {"vmulq"}).Run(29, C2::I, {"vmaxi", "vmuli", "vminii"})
	.Run(32, C2::Q, {"vaddq", "vmaddq"}).Run(34, C2::I, {"vaddi", "vmaddi"})
	.Run(36, C2::Q, {"vsubq", "vmsubq"}).Run(38, C2::I, {"vsubi", "vmsubi"})
	.Run(40, C2::Full, {"vadd", "vmadd", "vmul", "vmax", "vsub", "vmsub"})
	.Run(46, C2::Opmsub, {"vopmsub"}).Run(47, C2::Full, {"vmini"})
	.Run(48, C2::Iadd, {"viadd", "visub"}).Run(50, C2::Iaddi, {"viaddi"}).Run(52, C2::Iadd, {"viand", "vior"})
	.Run(56, C2::Plain, {"vcallms", "vcallmsr"});

// The slot is the sa field times four plus the two lowest bits of the word. For vadda, sa is 10
// and the low bits are 0, which gives slot 40.
constexpr auto special2 = Cop2Table<128>()
	.Run(0, C2::AccBc, {"vaddax", "vadday", "vaddaz", "vaddaw", "vsubax", "vsubay", "vsubaz", "vsubaw", "vmaddax",
						"vmadday", "vmaddaz", "vmaddaw", "vmsubax", "vmsubay", "vmsubaz", "vmsubaw"})
	.Run(16, C2::FtFs, {"vitof0", "vitof4", "vitof12", "vitof15", "vftoi0", "vftoi4", "vftoi12", "vftoi15"})
	.Run(24, C2::AccBc, {"vmulax", "vmulay", "vmulaz", "vmulaw"})
	.Run(28, C2::AccQ, {"vmulaq"}).Run(29, C2::FtFs, {"vabs"}).Run(30, C2::AccI, {"vmulai"}).Run(31, C2::Clip, {"vclip"})
	.Run(32, C2::AccQ, {"vaddaq", "vmaddaq"}).Run(34, C2::AccI, {"vaddai", "vmaddai"})
	.Run(36, C2::AccQ, {"vsubaq", "vmsubaq"}).Run(38, C2::AccI, {"vsubai", "vmsubai"})
	.Run(40, C2::AccFull, {"vadda", "vmadda", "vmula"}).Run(44, C2::AccFull, {"vsuba", "vmsuba"})
	.Run(46, C2::Opmula, {"vopmula"}).Run(47, C2::Plain, {"vnop"}).Run(48, C2::Move, {"vmove", "vmr32"})
	.Run(52, C2::LoadInc, {"vlqi"}).Run(53, C2::StoreInc, {"vsqi"}).Run(54, C2::LoadDec, {"vlqd"})
	.Run(55, C2::StoreDec, {"vsqd"}).Run(56, C2::Div, {"vdiv"}).Run(57, C2::Sqrt, {"vsqrt"})
	.Run(58, C2::Div, {"vrsqrt"}).Run(59, C2::Plain, {"vwaitq"}).Run(60, C2::Mtir, {"vmtir"})
	.Run(61, C2::Mfir, {"vmfir"}).Run(62, C2::Ilwr, {"vilwr", "viswr"}).Run(64, C2::Rnext, {"vrnext", "vrget"})
	.Run(66, C2::Rinit, {"vrinit", "vrxor"});

// Indexed by bits 17 and 16: the lower one selects true or false, the upper one the likely
// variant.
constexpr auto bc2 = Cop2Table<4>().Run(0, C2::Bc2, {"bc2f", "bc2t", "bc2fl", "bc2tl"});

// Entries 16 to 31 select special1 (null mnemonic), 8 the branches.
constexpr auto cop2 = []
{
	auto t = Cop2Table<32>().Run(1, C2::Qmfc2, {"qmfc2"}).Run(2, C2::Cfc2, {"cfc2"}).Run(5, C2::Qmfc2, {"qmtc2"})
				 .Run(6, C2::Cfc2, {"ctc2"});
	return t;
}();
// clang-format on

const Cop2Entry& Cop2Find(u32 code)
{
	// The rs field decides first: 8 is a branch, the other values below 16 are register moves, and
	// 16 and up are VU0 operations chosen by the function field.
	const u32 rs = (code >> 21) & 0x1F;
	if (rs == 8)
		return bc2.entries[(code >> 16) & 3];
	if (rs < 16)
		return cop2.entries[rs];
	const u32 funct = code & 0x3F;
	// Function codes 60 to 63 are the escape to the second table. Their two low bits become part
	// of its index, which at most is 31 * 4 + 3 = 127 and so stays within its 128 slots.
	if (funct < 60)
		return special1.entries[funct];
	return special2.entries[(((code >> 6) & 0x1F) << 2) | (code & 3)];
}

// The interlock bit of the moves between the EE and VU0: ".i" waits for a running micro program, ".ni" does not.
const char* Interlock(u32 code)
{
	return (code & 1) ? ".i" : ".ni";
}

void Cop2(std::string& out, const AsmWord& w)
{
	const Cop2Entry& e = Cop2Find(w.code);
	const char* m = e.mnemonic;
	// The names for all fields are looked up before the form is known. That is harmless, since
	// each field is five bits wide, and a form then uses just the ones that apply to it.
	const char* fd = asmVfNames[w.sa()];
	const char* fs = asmVfNames[w.rd()];
	const char* ft = asmVfNames[w.rt()];
	const char* id = asmViNames[w.sa()];
	const char* is = asmViNames[w.rd()];
	const char* it = asmViNames[w.rt()];
	// Broadcast mnemonics end in the component they broadcast, so the last character doubles as
	// the suffix of the last operand: "vaddx" yields "vf03x". For other forms the character means
	// nothing and is not printed.
	const char bc = m[std::char_traits<char>::length(m) - 1];
	switch (e.form)
	{
		case C2::Bad:
		case C2::Plain: out += m; break;
		case C2::Bc: tvStringPrintf(out, "%s.%s %s, %s, %s%c", m, DestMask(w.code), fd, fs, ft, bc); break;
		case C2::BcTight: tvStringPrintf(out, "%s.%s %s,%s,%s%c", m, DestMask(w.code), fd, fs, ft, bc); break;
		case C2::Q: tvStringPrintf(out, "%s.%s %s,%s,Q", m, DestMask(w.code), fd, fs); break;
		case C2::I: tvStringPrintf(out, "%s.%s %s,%s,I", m, DestMask(w.code), fd, fs); break;
		case C2::Full: tvStringPrintf(out, "%s.%s %s, %s, %s", m, DestMask(w.code), fd, fs, ft); break;
		case C2::Opmsub: tvStringPrintf(out, "vopmsub.xyz %s, %s, %s", fd, fs, ft); break;
		case C2::Iadd: tvStringPrintf(out, "%s %s, %s, %s", m, id, is, it); break;
		case C2::Iaddi:
		{
			// Flipping the sign bit and subtracting 16 extends five bits to a signed value: 0x0F
			// gives 15, 0x1F gives -1 and 0x10 gives -16, printed as "-0x10". The destination is
			// in the rt field here, not in sa as for viadd, because sa holds the immediate.
			const int imm = static_cast<int>(w.sa() ^ 0x10) - 0x10;
			tvStringPrintf(out, "viaddi %s, %s, %s0x%x", it, is, imm < 0 ? "-" : "", imm < 0 ? -imm : imm);
			break;
		}
		case C2::AccBc: tvStringPrintf(out, "%s.%s ACC,%s,%s%c", m, DestMask(w.code), fs, ft, bc); break;
		case C2::AccFull: tvStringPrintf(out, "%s.%s ACC %s, %s", m, DestMask(w.code), fs, ft); break;
		case C2::AccQ: tvStringPrintf(out, "%s.%s ACC %s, Q", m, DestMask(w.code), fs); break;
		case C2::AccI: tvStringPrintf(out, "%s.%s ACC %s, I", m, DestMask(w.code), fs); break;
		case C2::FtFs: tvStringPrintf(out, "%s.%s %s, %s", m, DestMask(w.code), ft, fs); break;
		case C2::Move: tvStringPrintf(out, "%s.%s, %s, %s", m, DestMask(w.code), ft, fs); break;
		case C2::Clip: tvStringPrintf(out, "vclip %sxyz, %sw", fs, ft); break;
		case C2::Opmula: tvStringPrintf(out, "vopmula.xyz %sxyz, %sxyz", fs, ft); break;
		case C2::LoadInc: tvStringPrintf(out, "vlqi %s%s, (%s++)", ft, DestMask(w.code), is); break;
		// Loads and stores swap roles: a load writes ft and takes its address from is, a store
		// reads fs and takes its address from it.
		case C2::StoreInc: tvStringPrintf(out, "vsqi %s%s, (%s++)", fs, DestMask(w.code), it); break;
		case C2::LoadDec: tvStringPrintf(out, "vlqd %s%s, (--%s)", ft, DestMask(w.code), is); break;
		case C2::StoreDec: tvStringPrintf(out, "vsqd %s%s, (--%s)", fs, DestMask(w.code), it); break;
		// Shared by vdiv and vrsqrt, where each operand is a single component with a selector of
		// its own. The square root below reads only ft.
		case C2::Div: tvStringPrintf(out, "%s Q, %s%c, %s%c", m, fs, Fsf(w.code), ft, Ftf(w.code)); break;
		case C2::Sqrt: tvStringPrintf(out, "vsqrt Q, %s%c", ft, Ftf(w.code)); break;
		case C2::Mtir: tvStringPrintf(out, "vmtir %s, %s%c", it, fs, Fsf(w.code)); break;
		case C2::Mfir:
			out += "vmfir ";
			out += ft;
			out += DestMask(w.code);
			out += ", ";
			out += is;
			break;
		case C2::Ilwr: tvStringPrintf(out, "%s %s, (%s)%s", m, it, is, DestMask(w.code)); break;
		case C2::Rnext: tvStringPrintf(out, "%s %s%s, R", m, ft, DestMask(w.code)); break;
		case C2::Rinit: tvStringPrintf(out, "%s R, %s%c", m, fs, Fsf(w.code)); break;
		// Also serves qmtc2. The general register is printed first in both directions, so the
		// mnemonic alone tells which side is written.
		case C2::Qmfc2: tvStringPrintf(out, "%s%s\t%s, %s", m, Interlock(w.code), w.gpr(w.rt()), fs); break;
		case C2::Cfc2: tvStringPrintf(out, "%s%s\t%s, %s", m, Interlock(w.code), w.gpr(w.rt()), is); break;
		case C2::Bc2:
			tvStringPrintf(out, "%s\t", m);
			AppendTarget(out, BranchTarget(w));
			break;
	}
}

// ------------------------------------------------------------------------------------------------
//  The argument form: decoding through the opcode table without cpuRegs.code
// ------------------------------------------------------------------------------------------------
// The field that selects the entry of each class record's table.
u32 ClassIndex(std::string_view table, u32 code)
{
	if (table == "SPECIAL" || table == "MMI" || table == "COP0_C0" || table == "COP1_S" || table == "COP1_W")
		return code & 0x3F;
	if (table == "REGIMM" || table == "COP0_BC0" || table == "COP1_BC1")
		return (code >> 16) & 0x1F;
	// The exact name "MMI" must be tested earlier, as above: that table is selected by the
	// function field, while the longer names with this prefix are selected by the sa field.
	if (table.substr(0, 3) == "MMI")
		return (code >> 6) & 0x1F;
	return (code >> 21) & 0x1F; // COP0, COP1
}

const R5900OpcodeRecord& FindRecord(u32 code)
{
	// Built once, on the first call. The keys are views, so the table names must stay alive as
	// long as the map does.
	static const auto tables = []
	{
		std::unordered_map<std::string_view, std::span<const R5900OpcodeRecord>> map;
		for (const R5900OpcodeTableInfo& info : r5900OpcodeTables())
			map.emplace(info.name, info.entries);
		return map;
	}();
	// Starts from the top six bits and follows class records until a leaf is reached. A class
	// record's mnemonic is the name of its table, and at throws if no table has that name.
	const R5900OpcodeRecord* record = &r5900PrimaryTable[code >> 26];
	while (!record->IsLeaf())
	{
		const std::span<const R5900OpcodeRecord> entries = tables.at(record->mnemonic);
		// The mask cuts the index to the table's size, which works only for sizes that are a power
		// of two: with 8 entries, index 0x1F selects entry 7.
		record = &entries[ClassIndex(record->mnemonic, code) & (entries.size() - 1)];
	}
	return *record;
}

const Leaf& LeafOf(const R5900OpcodeRecord& record)
{
	static const auto leaves = []
	{
		// Keyed by the record name exactly as spelled in the opcode list, not by the printed
		// mnemonic. A record whose name is absent makes the lookup throw.
		std::unordered_map<std::string_view, const Leaf*> map;
#define R5900_ASM_LEAF_ENTRY(name, cost) map.emplace(#name, &leaf_##name);
		R5900_ALL_LEAVES(R5900_ASM_LEAF_ENTRY)
#undef R5900_ASM_LEAF_ENTRY
		map.emplace("Unknown", &leaf_Unknown);
		// The unknown records are not part of the leaf list, so they are entered by hand; another
		// one needs an entry here, a leaf and a member.
		map.emplace("MMI_Unknown", &leaf_MMI_Unknown);
		map.emplace("COP0_Unknown", &leaf_COP0_Unknown);
		map.emplace("COP1_Unknown", &leaf_COP1_Unknown);
		return map;
	}();
	return *leaves.at(record.mnemonic);
}
} // namespace

namespace R5900::AsmDisasm
{
// Each member is bound to its leaf at compile time and does not check that cpuRegs.code really
// holds that instruction: calling the wrong member prints the wrong mnemonic over the word's
// fields.
#define R5900_DEFINE_ASM_MEMBER(name, cost)                                                                            \
	void name(std::string& out)                                                                                        \
	{                                                                                                                  \
		EmitLeaf(out, leaf_##name, Current());                                                                         \
	}
R5900_ALL_LEAVES(R5900_DEFINE_ASM_MEMBER)
R5900_DEFINE_ASM_MEMBER(Unknown, 0)
R5900_DEFINE_ASM_MEMBER(MMI_Unknown, 0)
R5900_DEFINE_ASM_MEMBER(COP0_Unknown, 0)
R5900_DEFINE_ASM_MEMBER(COP1_Unknown, 0)
#undef R5900_DEFINE_ASM_MEMBER
} // namespace R5900::AsmDisasm

void R5900AsmDisassemble(std::string& out, u32 code, u32 pc)
{
	EmitLeaf(out, LeafOf(FindRecord(code)), {code, pc});
}

void asmAppendTarget(std::string& out, u32 address)
{
	AppendTarget(out, address);
}

void asmAppendBranchTarget(std::string& out)
{
	AppendTarget(out, BranchTarget(Current()));
}

void asmAppendJumpTarget(std::string& out)
{
	AppendTarget(out, JumpTarget(Current()));
}

void asmCop2(std::string& out)
{
	Cop2(out, Current());
}

const char* asmDestMask()
{
	// The pointer refers to the shared buffer, so its text changes with the next mask that is
	// formatted; copy it if it has to last.
	return DestMask(cpuRegs.code);
}

char asmFsfLetter()
{
	return Fsf(cpuRegs.code);
}

char asmFtfLetter()
{
	return Ftf(cpuRegs.code);
}
