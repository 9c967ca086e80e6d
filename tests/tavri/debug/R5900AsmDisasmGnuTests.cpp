// The EE assembler text against the GNU disassembler: every leaf of the opcode table and every COP2
// macro instruction, on canonical words (fields the instruction does not use are zero) with random
// operands. Both texts are reduced to a neutral form (register class and number, numeric values)
// and compared token by token, through a table of the differences that are known and meant.

#include "debug/R5900AsmDisasm.h"

#include "EE/R5900OpcodeTables.h"

#include "Objdump.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// ------------------------------------------------------------------------------------------------
//  Canonical words
// ------------------------------------------------------------------------------------------------
// Operand fields: s rs, t rt (ft), d rd (fs), a sa (fd), i imm16, j target26; for COP2 also D dest
// (non-zero), F fsf, T ftf, I the 5-bit immediate in sa, u v w a VU0 integer register in rt, rd or sa, N the
// interlock bit of the moves between the EE and VU0.
struct Row
{
	const char* fields;
	const char* names; // record names, separated by blanks
};

// clang-format off
const Row rows[] = {
	{"dst", "MULT MULTU MULT1 MULTU1 DADD DADDU DSUB DSUBU ADD ADDU SUB SUBU AND OR XOR NOR SLT SLTU MOVZ MOVN "
			"PADDW PADDH PADDB PADDSW PADDSH PADDSB PADDUW PADDUH PADDUB PSUBW PSUBH PSUBB PSUBSW PSUBSH PSUBSB "
			"PSUBUW PSUBUH PSUBUB PCGTW PCGTH PCGTB PMAXW PMAXH PMINW PMINH PCEQW PCEQH PCEQB PEXTLW PEXTLH PEXTLB "
			"PEXTUW PEXTUH PEXTUB PPACW PPACH PPACB PADSBH QFSRV PMADDW PMSUBW PMULTW PMADDH PHMADH PMSUBH PHMSBH "
			"PMULTH PINTH PINTEH PCPYLD PCPYUD PAND POR PXOR PNOR PMULTUW MADD MADDU MADD1 MADDU1 PMADDUW "
			"SLLV SRLV SRAV DSLLV DSRLV DSRAV PSRAVW PSLLVW PSRLVW"},
	{"dta", "SLL SRL SRA DSLL DSRL DSRA DSLL32 DSRL32 DSRA32 PSLLH PSRLH PSRAH PSLLW PSRLW PSRAW"},
	{"tsi", "ADDI ADDIU DADDI DADDIU SLTI SLTIU ANDI ORI XORI LB LBU LH LHU LW LWU LWL LWR LD LDL LDR LQ SB SH SW "
			"SWL SWR SD SDL SDR SQ LWC1 SWC1 LQC2 SQC2 BEQ BNE BEQL BNEL CACHE PREF"},
	{"ti", "LUI"},
	{"st", "TGE TGEU TLT TLTU TEQ TNE DIV DIVU DIV1 DIVU1 PDIVW PDIVUW PDIVBW"},
	{"si", "TGEI TGEIU TLTI TLTIU TEQI TNEI MTSAB MTSAH BLEZ BGTZ BLEZL BGTZL BLTZ BGEZ BLTZL BGEZL BLTZAL BGEZAL "
		   "BLTZALL BGEZALL"},
	{"s", "JR MTHI MTLO MTSA MTHI1 MTLO1 PMTHI PMTLO PMTHL"},
	{"d", "MFHI MFLO MFSA MFHI1 MFLO1 PMFHI PMFLO PMFHL"},
	{"dt", "PEXT5 PPAC5 PEXEH PEXEW PREVH PROT3W PEXCH PEXCW PCPYH PABSW PABSH"},
	{"ds", "PLZCW JALR"},
	{"td", "MFC0 MTC0 MFC1 MTC1 CFC1 CTC1 ADDA_S SUBA_S MULA_S MADDA_S MSUBA_S C_F C_EQ C_LT C_LE"},
	{"tda", "ADD_S SUB_S MUL_S DIV_S MAX_S MIN_S RSQRT_S MADD_S MSUB_S"},
	{"da", "ABS_S MOV_S NEG_S CVT_S CVT_W"},
	{"da", "SQRT_S"}, // GNU reads the operand from fs: only the mnemonic is compared
	{"i", "BC0F BC0T BC0FL BC0TL BC1F BC1T BC1FL BC1TL"},
	{"j", "J JAL"},
	{"", "SYNC TLBR TLBWI TLBWR TLBP ERET EI DI BREAK SYSCALL"},
};
// clang-format on

// Where each table's index sits in a word.
u32 Prefix(const std::string& table, u32 index)
{
	static const std::map<std::string, u32 (*)(u32)> prefixes = {
		{"Primary", [](u32 i) { return i << 26; }},
		{"SPECIAL", [](u32 i) { return i; }},
		{"REGIMM", [](u32 i) { return (1u << 26) | (i << 16); }},
		{"MMI", [](u32 i) { return (28u << 26) | i; }},
		{"MMI0", [](u32 i) { return (28u << 26) | 8 | (i << 6); }},
		{"MMI1", [](u32 i) { return (28u << 26) | 40 | (i << 6); }},
		{"MMI2", [](u32 i) { return (28u << 26) | 9 | (i << 6); }},
		{"MMI3", [](u32 i) { return (28u << 26) | 41 | (i << 6); }},
		{"COP0", [](u32 i) { return (16u << 26) | (i << 21); }},
		{"COP0_BC0", [](u32 i) { return (16u << 26) | (8u << 21) | (i << 16); }},
		{"COP0_C0", [](u32 i) { return (16u << 26) | (16u << 21) | i; }},
		{"COP1", [](u32 i) { return (17u << 26) | (i << 21); }},
		{"COP1_BC1", [](u32 i) { return (17u << 26) | (8u << 21) | (i << 16); }},
		{"COP1_S", [](u32 i) { return (17u << 26) | (16u << 21) | i; }},
		{"COP1_W", [](u32 i) { return (17u << 26) | (20u << 21) | i; }},
	};
	return prefixes.at(table)(index);
}

struct Template
{
	std::string name; // record name, or the COP2 mnemonic
	u32 base;
	std::string fields;
};

constexpr u32 Cop2Special1(u32 funct)
{
	return (18u << 26) | (1u << 25) | funct;
}
constexpr u32 Cop2Special2(u32 index)
{
	return (18u << 26) | (1u << 25) | ((index >> 2) << 6) | 0x3C | (index & 3);
}

std::vector<Template> Templates()
{
	std::map<std::string, std::string> fieldsOf;
	for (const Row& row : rows)
	{
		std::string names = std::string(row.names) + " ";
		for (size_t at = 0, end; (end = names.find(' ', at)) != std::string::npos; at = end + 1)
			fieldsOf[names.substr(at, end - at)] = row.fields;
	}

	std::vector<Template> templates;
	std::set<std::string> seen;
	for (const R5900OpcodeTableInfo& table : r5900OpcodeTables())
	{
		for (u32 index = 0; index < table.entries.size(); ++index)
		{
			const R5900OpcodeRecord& record = table.entries[index];
			const std::string name = record.mnemonic;
			if (!record.IsLeaf() || name.find("Unknown") != std::string::npos || name == "COP2" ||
				!seen.insert(name).second)
				continue;
			const auto fields = fieldsOf.find(name);
			EXPECT_NE(fields, fieldsOf.end()) << name << " has no row";
			if (fields != fieldsOf.end())
				templates.push_back({name, Prefix(table.name, index), fields->second});
		}
	}
	EXPECT_EQ(templates.size(), 259u); // every leaf but COP2

	// COP2: the register moves, the branches and the macro instructions. The Q and I forms have no ft,
	// the integer ones no dest; VOPMSUB, VOPMULA and VCLIP are written with dest xyz.
	const auto add = [&](const char* name, u32 base, const char* fields) { templates.push_back({name, base, fields}); };
	add("qmfc2", (18u << 26) | (1u << 21), "tdN");
	add("qmtc2", (18u << 26) | (5u << 21), "tdN");
	add("cfc2", (18u << 26) | (2u << 21), "tdN");
	add("ctc2", (18u << 26) | (6u << 21), "tdN");
	for (u32 rt = 0; rt < 4; ++rt)
		add("bc2", (18u << 26) | (8u << 21) | (rt << 16), "i");
	for (u32 funct = 0; funct < 28; ++funct)
		add("bc", Cop2Special1(funct), "Dtda");
	for (u32 funct = 28; funct < 40; ++funct)
		add("qi", Cop2Special1(funct), "Dda");
	for (u32 funct : {40u, 41u, 42u, 43u, 44u, 45u, 47u})
		add("full", Cop2Special1(funct), "Dtda");
	add("vopmsub", Cop2Special1(46) | (0xEu << 21), "tda");
	for (u32 funct : {48u, 49u, 52u, 53u})
		add("iadd", Cop2Special1(funct), "uvw");
	add("viaddi", Cop2Special1(50), "uvI");
	add("vcallms", Cop2Special1(56), "");
	add("vcallmsr", Cop2Special1(57), "");
	for (u32 index = 0; index < 28; ++index)
		add("special2", Cop2Special2(index), "Dtd");
	for (u32 index : {28u, 30u, 32u, 33u, 34u, 35u, 36u, 37u, 38u, 39u})
		add("accqi", Cop2Special2(index), "Dd");
	for (u32 index : {29u, 40u, 41u, 42u, 44u, 45u, 48u, 49u})
		add("special2", Cop2Special2(index), "Dtd");
	add("vlqi", Cop2Special2(52), "Dtv");
	add("vsqi", Cop2Special2(53), "Dud");
	add("vlqd", Cop2Special2(54), "Dtv");
	add("vsqd", Cop2Special2(55), "Dud");
	add("vmfir", Cop2Special2(61), "Dtv");
	add("vclip", Cop2Special2(31) | (0xEu << 21), "td");
	add("vopmula", Cop2Special2(46) | (0xEu << 21), "td");
	add("vnop", Cop2Special2(47), "");
	add("vwaitq", Cop2Special2(59), "");
	add("vdiv", Cop2Special2(56), "FTtd");
	add("vrsqrt", Cop2Special2(58), "FTtd");
	add("vsqrt", Cop2Special2(57) | (1u << 21), "Tt"); // GNU takes it only with the unused fsf at 1
	add("vmtir", Cop2Special2(60), "Fud");
	add("vilwr", Cop2Special2(62) | (8u << 21), "uv");
	add("viswr", Cop2Special2(63) | (1u << 21), "uv");
	add("vrnext", Cop2Special2(64), "Dt");
	add("vrget", Cop2Special2(65), "Dt");
	add("vrinit", Cop2Special2(66), "Fd");
	add("vrxor", Cop2Special2(67), "Fd");
	return templates;
}

u32 Fill(const Template& t, std::mt19937& random)
{
	u32 word = t.base;
	// Register 0 is left out: the GNU text names some forms differently when an operand is zero.
	const auto reg = [&] { return 1 + random() % 31; };
	const auto vi = [&] { return 1 + random() % 15; }; // the integer registers
	for (char f : t.fields)
	{
		switch (f)
		{
			case 's': word |= reg() << 21; break;
			case 't': word |= reg() << 16; break;
			case 'd': word |= reg() << 11; break;
			case 'a': word |= (random() % 32) << 6; break;
			case 'u': word |= vi() << 16; break;
			case 'v': word |= vi() << 11; break;
			case 'w': word |= vi() << 6; break;
			case 'i': word |= random() & 0xFFFF; break;
			case 'j': word |= random() & 0x03FFFFFF; break;
			case 'D': word |= (1 + random() % 15) << 21; break;
			case 'F': word |= (random() % 4) << 21; break;
			case 'T': word |= (random() % 4) << 23; break;
			case 'I': word |= (random() % 32) << 6; break;
			case 'N': word |= random() & 1; break;
		}
	}
	return word;
}
// ------------------------------------------------------------------------------------------------
//  The neutral form
// ------------------------------------------------------------------------------------------------
struct Token
{
	std::string kind; // r, f, c (control or COP0), vf, vi, # (number), ACC, Q, I, R, or ? (unread)
	s64 value = 0;
	std::string letters; // component letters after a VF register; the text of an unread one

	Token(std::string k, s64 v = 0, std::string l = {}) : kind(std::move(k)), value(v), letters(std::move(l)) {}
};

std::vector<std::string> Pieces(std::string text)
{
	for (const char* strip : {"++", "--"})
		for (size_t at; (at = text.find(strip)) != std::string::npos;)
			text.erase(at, 2);
	for (char& c : text)
		if (c == '(' || c == ')' || c == ',' || c == '\t')
			c = ' ';
	std::vector<std::string> pieces;
	for (size_t at = 0; at < text.size();)
	{
		const size_t end = std::min(text.find(' ', at), text.size());
		if (end > at)
			pieces.push_back(text.substr(at, end - at));
		at = end + 1;
	}
	return pieces;
}

bool AllLetters(const std::string& s)
{
	return !s.empty() && s.find_first_not_of("xyzw") == std::string::npos;
}

int IndexIn(const char* const* names, const std::string& name)
{
	for (int i = 0; i < 32; ++i)
		if (name == names[i])
			return i;
	return -1;
}

// Our operands; the mnemonic says whether a name is a COP0 or a VU0 control register.
std::vector<Token> OurTokens(const std::string& mnemonic, const std::string& operands)
{
	const bool cop0 = mnemonic == "mfc0" || mnemonic == "mtc0";
	const std::string base = mnemonic.substr(0, mnemonic.find('.'));
	const bool vuControl = base == "cfc2" || base == "ctc2";
	std::vector<Token> tokens;
	for (const std::string& p : Pieces(operands))
	{
		int n;
		unsigned v;
		char letters[8] = "";
		if (AllLetters(p) && !tokens.empty())
			tokens.back().letters = p;
		else if (p.rfind("0x", 0) == 0)
			tokens.push_back({"#", static_cast<s64>(std::stoul(p, nullptr, 16))});
		else if (p.rfind("-0x", 0) == 0)
			tokens.push_back({"#", -static_cast<s64>(std::stoul(p.substr(1), nullptr, 16))});
		else if (p.size() > 2 && p.rfind("vf", 0) == 0 && std::isdigit(static_cast<unsigned char>(p[2])) &&
				 std::sscanf(p.c_str(), "vf%2u%7s", &v, letters) >= 1)
			tokens.push_back({"vf", v, letters});
		else if (cop0 && (n = IndexIn(asmCop0Names, p)) >= 0)
			tokens.push_back({"c", n});
		else if (vuControl && (n = IndexIn(asmViNames, p)) >= 0)
			tokens.push_back({"vi", n});
		else if (p == "ACC" || p == "Q" || p == "I" || p == "R")
			tokens.push_back({p});
		else if ((n = IndexIn(asmGprNames, p)) >= 0)
			tokens.push_back({"r", n});
		else if ((n = IndexIn(asmFcrNames, p)) >= 0)
			tokens.push_back({"c", n});
		else if ((n = IndexIn(asmFprNames, p)) >= 0)
			tokens.push_back({"f", n});
		else if ((n = IndexIn(asmViNames, p)) >= 0)
			tokens.push_back({"vi", n});
		else
			tokens.push_back({"?", 0, p});
	}
	return tokens;
}

std::vector<Token> GnuTokens(const std::string& operands)
{
	static const char* const gpr[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
										"t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
										"s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
	std::vector<Token> tokens;
	for (const std::string& p : Pieces(operands))
	{
		unsigned v;
		char letters[8] = "";
		int n;
		if (std::sscanf(p.c_str(), "$vf%u%7s", &v, letters) >= 1)
			tokens.push_back({"vf", v, letters});
		else if (std::sscanf(p.c_str(), "$vi%u", &v) == 1)
			tokens.push_back({"vi", v});
		else if (p == "c1_fcsr")
			tokens.push_back({"c", 31});
		else if (p == "c1_fir")
			tokens.push_back({"c", 0});
		else if (p.rfind("$ACC", 0) == 0)
			tokens.push_back({"ACC"});
		else if (p == "$Q" || p == "$I" || p == "$R")
			tokens.push_back({p.substr(1)});
		else if (std::sscanf(p.c_str(), "$f%u", &v) == 1)
			tokens.push_back({"f", v});
		else if (std::sscanf(p.c_str(), "$%u", &v) == 1)
			tokens.push_back({"c", v});
		else if ((n = IndexIn(gpr, p)) >= 0)
			tokens.push_back({"r", n});
		else if (!p.empty() && (std::isdigit(static_cast<unsigned char>(p[0])) || p[0] == '-'))
			tokens.push_back({"#", std::stoll(p, nullptr, 0)});
		else
			tokens.push_back({"?", 0, p});
	}
	return tokens;
}

std::string Show(const std::vector<Token>& tokens)
{
	std::string text;
	for (const Token& t : tokens)
		text += " " + t.kind + (t.kind == "?" ? t.letters : std::to_string(t.value) + t.letters);
	return text;
}

// ------------------------------------------------------------------------------------------------
//  The known differences
// ------------------------------------------------------------------------------------------------
// Ours prints none of these operands (or, for SQRT.S, the R5900's ft where GNU reads fs): their texts
// are checked by the golden tests.
const std::set<std::string> mnemonicOnly = {"cache", "pref", "break", "syscall", "sqrt.s", "vcallms", "vcallmsr"};

std::string GnuMnemonicInOurs(const std::string& ours, std::string gnu)
{
	if (gnu == "trunc.w.s")
		return "cvt.w.s"; // the R5900's CVT.W.S truncates, and GNU names it so
	if (gnu == "vclipw.xyz")
		return "vclip";
	// GNU writes the interlock of these moves only when it is set; ours always names it.
	if (gnu == "qmfc2" || gnu == "qmtc2" || gnu == "cfc2" || gnu == "ctc2")
		return gnu + ".ni";
	// Our load, store, move and random-unit texts carry the dest mask on the register, not the mnemonic.
	if (ours.find('.') == std::string::npos && gnu.find('.') != std::string::npos && gnu[0] == 'v')
		gnu = gnu.substr(0, gnu.find('.'));
	return gnu;
}

bool SameNumber(s64 ours, s64 gnu)
{
	return ours == gnu || ours == (gnu & 0xFFFFFFFF) || ours == (gnu & 0xFFFF);
}

void AdjustGnu(const std::string& mnemonic, const std::string& gnuName, const std::vector<Token>& ours,
			   std::vector<Token>& gnu)
{
	// Ours shows the lane of VILWR and VISWR after the address register, GNU on the mnemonic.
	if ((mnemonic == "vilwr" || mnemonic == "viswr") && gnuName.find('.') != std::string::npos && !gnu.empty())
		gnu.back().letters = gnuName.substr(gnuName.find('.') + 1);
	// DIV and its kin: GNU writes the implied destination zero.
	if (gnu.size() == ours.size() + 1 && gnu[0].kind == "r" && gnu[0].value == 0)
		gnu.erase(gnu.begin());
	// The outer product's accumulator is implied in ours.
	if (mnemonic == "vopmula.xyz" && !gnu.empty() && gnu[0].kind == "ACC")
		gnu.erase(gnu.begin());
	// GNU reads fs and ft of these two from each other's field.
	const std::string base = mnemonic.substr(0, mnemonic.find('.'));
	if ((base == "vadda" || base == "vmsuba") && gnu.size() == 3)
		std::swap(gnu[1], gnu[2]);
}

bool Same(const std::vector<Token>& ours, const std::vector<Token>& gnu)
{
	if (ours.size() != gnu.size())
		return false;
	for (size_t i = 0; i < ours.size(); ++i)
	{
		const Token &a = ours[i], &b = gnu[i];
		if (a.kind != b.kind)
			return false;
		if (a.kind == "#" ? !SameNumber(a.value, b.value) : a.value != b.value)
			return false;
		if (!a.letters.empty() && a.letters != b.letters)
			return false;
	}
	return true;
}

std::string Lower(std::string s)
{
	for (char& c : s)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return s;
}

TEST(R5900AsmDisasmGnu, CanonicalWordsAgreeWithTheGnuDisassembler)
{
	const std::vector<Template> templates = Templates();
	std::mt19937 random(0x5900);
	std::vector<u32> words;
	std::vector<const Template*> sources;
	for (size_t i = 0; words.size() < 10000; ++i)
	{
		const Template& t = templates[i % templates.size()];
		words.push_back(Fill(t, random));
		sources.push_back(&t);
	}

	ScratchDir dir("ee-asm-gnu");
	std::map<u32, std::pair<std::string, std::string>> theirs;
	for (const auto& [address, line] : Objdump(dir, words, "-m mips:5900 -EL -M no-aliases,cp0-names=numeric"))
		theirs[address] = {line.mnemonic, line.operands};
	ASSERT_EQ(theirs.size(), words.size());

	int failures = 0;
	std::set<std::string> confirmed;
	for (size_t i = 0; i < words.size(); ++i)
	{
		const u32 pc = static_cast<u32>(i * 4);
		std::string text;
		R5900AsmDisassemble(text, words[i], pc);
		const size_t split = text.find_first_of("\t ,");
		const std::string mnemonic = Lower(text.substr(0, split));
		const std::string operands = split == std::string::npos ? "" : text.substr(split);
		const auto& [gnuName, gnuOperands] = theirs[pc];

		std::string gnuMnemonic = GnuMnemonicInOurs(mnemonic, gnuName);
		std::vector<Token> ours = OurTokens(mnemonic, operands);
		std::vector<Token> gnu = GnuTokens(gnuOperands);
		// GNU names the moves of the R5900's breakpoint (24) and performance-counter (25) registers
		// apart; a performance-counter move adds the counter selector from the low bits.
		if (gnuMnemonic == "mfbpc" || gnuMnemonic == "mtbpc")
			gnuMnemonic = gnuMnemonic == "mfbpc" ? "mfc0" : "mtc0", gnu.push_back({"c", 24});
		else if ((gnuMnemonic == "mfps" || gnuMnemonic == "mtps") && gnu.size() == 2)
			gnuMnemonic = gnuMnemonic == "mfps" ? "mfc0" : "mtc0", gnu[1] = {"c", 25};
		bool same = mnemonic == gnuMnemonic;
		if (same && !mnemonicOnly.count(mnemonic))
		{
			AdjustGnu(mnemonic, gnuName, ours, gnu);
			same = Same(ours, gnu);
		}
		if (same)
			confirmed.insert(sources[i]->name);
		else if (++failures <= 40)
			ADD_FAILURE() << std::hex << words[i] << " (" << sources[i]->name << "): \"" << text << "\" /" << Show(ours)
						  << "  vs GNU \"" << gnuName << " " << gnuOperands << "\" /" << Show(gnu);
	}
	EXPECT_EQ(failures, 0);
	for (const Template& t : templates)
		EXPECT_TRUE(confirmed.count(t.name)) << t.name << " never agreed";
}
} // namespace
