/*
 * Checks the text of IopDebugDisasm in two ways: against lines and tables written out by hand, and
 * against the GNU disassembler on thousands of generated words. The fixture fills psxRegs with
 * marker values because the printed lines contain register contents as well as names. For the GNU
 * comparison, Canonical builds the words, DecodeOurs and DecodeTheirs reduce both outputs to a
 * Decoded, and MapKnownDifferences evens out differences in layout before the two are compared.
 */
#include "debug/IopDisasm.h"

#include "IOP/R3000A.h"

#include "Objdump.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// Every register holds a value that tells which register it is, so a value in a line names its register.
class IopDisasmTest : public testing::Test
{
protected:
	// A full copy of the global register file, restored after each test so the markers do not
	// reach other tests.
	IopRegisters m_saved;
	void SetUp() override
	{
		m_saved = psxRegs;
		// GPR 4 prints as 6e600004 and COP0 register 12 as c0c0000c. Even r0 gets a marker, so it
		// prints as 6e600000 rather than zero. DecodeOurs recognises COP0 operands by the
		// 0xC0C00000 pattern, so the two places must change together.
		for (u32 i = 0; i < 32; ++i)
		{
			psxRegs.gpr[i] = 0x6E600000 | i;
			psxRegs.cp0[i] = 0xC0C00000 | i;
		}
		psxRegs.hi = 0x0000A1A1;
		psxRegs.lo = 0x0000B0B0;
	}
	void TearDown() override { psxRegs = m_saved; }
};

struct Golden
{
	// The address matters for branches, which are relative to it, and for jumps, which take their
	// top four bits from it.
	u32 pc;
	u32 code;
	const char* line;
};

TEST_F(IopDisasmTest, LinesShowValuesNamesAndTargets)
{
	// Two registers get ordinary values, so the expected lines also cover contents that are not
	// markers.
	psxRegs.gpr[8] = 0x12345678;
	psxRegs.gpr[31] = 0x80001234;
	// Branch targets count from the next instruction: offset ffff at 0x1000 gives 0x1004 - 4 =
	// 0x1000. The JAL at 0x80030000 has the field 0x0FF000, which times 4 plus the top bits of the
	// address gives 803fc000. The closing entries probe unassigned codes in the command, function,
	// REGIMM and COP0 tables.
	const Golden cases[] = {
		{0x1000, 0x00000000, "00001000 00000000: NOP    ,"},
		{0xBFC00000, 0x3C08BFC0, "bfc00000 3c08bfc0: LUI    , 12345678 (t0), bfc0 (49088),"},
		{0x1000, 0x2508FFFF, "00001000 2508ffff: ADDIU  , 12345678 (t0), 12345678 (t0), ffff (65535),"},
		{0x1000, 0x1000FFFF, "00001000 1000ffff: BEQ    , 6e600000 (r0), 6e600000 (r0), 00001000,"},
		{0x1000, 0x10850001, "00001000 10850001: BEQ    , 6e600004 (a0), 6e600005 (a1), 00001008,"},
		{0x80030000, 0x0C0FF000, "80030000 0c0ff000: JAL    , 803fc000, 80001234 (ra),"},
		{0x1000, 0x08000004, "00001000 08000004: J      , 00000010,"},
		{0x1000, 0xFC000000, "00001000 fc000000: *** Bad OP ***,"},
		{0x1000, 0x400C6000, "00001000 400c6000: MFC0   , 6e60000c (t4), c0c0000c (Status),"},
		{0x1000, 0x40883800, "00001000 40883800: MTC0   , c0c00007 (*Check me*), 12345678 (t0),"},
		{0x1000, 0x00041083, "00001000 00041083: SRA    , 6e600002 (v0), 6e600004 (a0), 02 (2),"},
		{0x1000, 0x00A41806, "00001000 00a41806: SRLV   , 6e600003 (v1), 6e600004 (a0), 6e600005 (a1),"},
		{0x1000, 0x03C0F809, "00001000 03c0f809: JALR   , 6e60001e (fp), 80001234 (ra),"},
		{0x1000, 0x03E00008, "00001000 03e00008: JR     , 80001234 (ra),"},
		{0x1000, 0x00001010, "00001000 00001010: MFHI   , 6e600002 (v0), 0000a1a1 (hi),"},
		{0x1000, 0x00400013, "00001000 00400013: MTLO   , 0000b0b0 (lo), 6e600002 (v0),"},
		{0x1000, 0x0085001B, "00001000 0085001b: DIVU   , 6e600004 (a0), 6e600005 (a1),"},
		{0x1000, 0x00851027, "00001000 00851027: NOR    , 6e600002 (v0), 6e600004 (a0), 6e600005 (a1),"},
		{0x2000, 0x0491FFFE, "00002000 0491fffe: BGEZAL , 6e600004 (a0), 00001ffc,"},
		{0x1000, 0x8FBFFFF0, "00001000 8fbffff0: LW     , 80001234 (ra), fff0 (6e60001d (sp)),"},
		{0x1000, 0xC9220004, "00001000 c9220004: LWC2   , 6e600002 (v0), 0004 (6e600009 (t1)),"},
		{0x1000, 0x48022800, "00001000 48022800: MFC2   , 6e600002 (v0),"},
		{0x1000, 0x48C22800, "00001000 48c22800: CTC2   ,"},
		{0x1000, 0x42000010, "00001000 42000010: RFE    ,"},
		{0x1000, 0x0000000C, "00001000 0000000c: SYSCALL,"},
		{0x1000, 0x4A180001, "00001000 4a180001: RTPS   ,"},
		{0x1000, 0x4A000000 | (3u << 21), "00001000 4a600000: *** Bad OP ***,"},
		{0x1000, 0x00000001, "00001000 00000001: *** Bad OP ***,"},
		{0x1000, 0x04020000, "00001000 04020000: *** Bad OP ***,"},
		{0x1000, 0x42200000, "00001000 42200000: *** Bad OP ***,"},
	};
	for (const Golden& c : cases)
		EXPECT_STREQ(IopDebugDisasm(c.code, c.pc), c.line) << std::hex << c.code;
}

// The returned pointer is the shared buffer, so a caller that needs a line later must copy it
// before the next call. Here the copy keeps the LUI line while the first pointer already shows the
// NOP.
TEST_F(IopDisasmTest, EveryCallReplacesTheOneBuffer)
{
	const char* first = IopDebugDisasm(0x3C08BFC0, 0xBFC00000);
	EXPECT_EQ(first, iopDisasmText);
	const std::string firstText = first;
	const char* second = IopDebugDisasm(0, 0x1000);
	EXPECT_EQ(second, first);
	EXPECT_STREQ(first, "00001000 00000000: NOP    ,");
	EXPECT_NE(firstText, first);
}

TEST_F(IopDisasmTest, GteCommandTableByFunction)
{
	const std::map<u32, const char*> commands = {
		{1, "RTPS"},  {6, "NCLIP"}, {12, "OP"},   {16, "DPCS"}, {17, "INTPL"}, {18, "MVMVA"},
		{19, "NCDS"}, {20, "CDP"},  {22, "NCDT"}, {27, "NCCS"}, {28, "CC"},    {30, "NCS"},
		{32, "NCT"},  {40, "SQR"},  {41, "DCPL"}, {42, "DPCT"}, {45, "AVSZ3"}, {46, "AVSZ4"},
		{48, "RTPT"}, {61, "GPF"},  {62, "GPL"},  {63, "NCCT"},
	};
	// A map silently drops a repeated key, so the count catches a function number typed twice.
	ASSERT_EQ(commands.size(), 22u);
	for (u32 funct = 1; funct < 64; ++funct)
	{
		// Command words carry their parameters above the function field; none of it is shown.
		const u32 word = 0x4A000000 | (0x1Fu << 20) | (0x5u << 10) | funct;
		const auto found = commands.find(funct);
		// The mnemonic is padded to seven columns; the bad-op text is longer and stays unpadded.
		// Function 1 is word 4bf01401 and must read "00000400 4bf01401: RTPS   ,".
		char expected[64];
		std::snprintf(expected, sizeof(expected), "00000400 %08x: %-7s,", word,
					  found != commands.end() ? found->second : "*** Bad OP ***");
		EXPECT_STREQ(IopDebugDisasm(word, 0x400), expected) << funct;
	}
}

TEST_F(IopDisasmTest, TransferTableByRs)
{
	// Null entries stand for transfers that must print as bad. From rs 16 up, bit 25 turns the
	// word into a command whose function field is 0, which is bad as well.
	const char* names[32] = {};
	names[0] = "MFC2";
	names[2] = "CFC2";
	names[4] = "MTC2";
	names[6] = "CTC2";
	for (u32 rs = 0; rs < 32; ++rs)
	{
		const u32 word = 0x48000000 | (rs << 21) | (7u << 16) | (9u << 11);
		char prefix[64];
		std::snprintf(prefix, sizeof(prefix), "00000000 %08x: %-7s,", word, names[rs] ? names[rs] : "*** Bad OP ***");
		std::string expected = prefix;
		// Only the two reads from the coprocessor show an operand, the general register 7 (a3);
		// register 9 in the rd field never appears.
		if (rs == 0 || rs == 2)
			expected += " 6e600007 (a3),";
		EXPECT_EQ(IopDebugDisasm(word, 0), expected) << rs;
	}
}

// ---- Agreement with the GNU disassembler -------------------------------------------------------------------------

enum Field : u32
{
	// Bit flags, combined in the table to say which parts of a word Canonical may fill.
	RS = 1,
	RT = 2,
	RD = 4,
	SA = 8,
	IMM = 16,
	TARGET = 32,
};

// Each instruction's fixed bits and the fields it has; the others stay zero, which is the canonical form
// the GNU disassembler insists on.
struct Encoding
{
	const char* mnemonic;
	u32 base;
	u32 fields;
};

// The major opcode occupies the top six bits: Op(9) is 0x24000000.
constexpr u32 Op(u32 op)
{
	return op << 26;
}
// These instructions have major opcode 0, so the function number alone is the base word.
constexpr u32 Funct(u32 funct)
{
	return funct;
}
// Major opcode 1 uses the rt field to select the branch, which is why its entries leave out RT.
constexpr u32 Regimm(u32 rt)
{
	return Op(1) | (rt << 16);
}
// Coprocessor n has major opcode 16 + n, and rs selects the transfer: Cop(2, 4) is 0x48800000.
constexpr u32 Cop(u32 unit, u32 rs)
{
	return Op(16 + unit) | (rs << 21);
}

// SYSCALL and BREAK have no fields here, so their code bits stay zero. The coprocessor 2 commands
// are absent and are checked by the table test above instead.
const Encoding encodings[] = {
	{"j", Op(2), TARGET},
	{"jal", Op(3), TARGET},
	{"beq", Op(4), RS | RT | IMM},
	{"bne", Op(5), RS | RT | IMM},
	{"blez", Op(6), RS | IMM},
	{"bgtz", Op(7), RS | IMM},
	{"addi", Op(8), RS | RT | IMM},
	{"addiu", Op(9), RS | RT | IMM},
	{"slti", Op(10), RS | RT | IMM},
	{"sltiu", Op(11), RS | RT | IMM},
	{"andi", Op(12), RS | RT | IMM},
	{"ori", Op(13), RS | RT | IMM},
	{"xori", Op(14), RS | RT | IMM},
	{"lui", Op(15), RT | IMM},
	{"lb", Op(32), RS | RT | IMM},
	{"lh", Op(33), RS | RT | IMM},
	{"lwl", Op(34), RS | RT | IMM},
	{"lw", Op(35), RS | RT | IMM},
	{"lbu", Op(36), RS | RT | IMM},
	{"lhu", Op(37), RS | RT | IMM},
	{"lwr", Op(38), RS | RT | IMM},
	{"sb", Op(40), RS | RT | IMM},
	{"sh", Op(41), RS | RT | IMM},
	{"swl", Op(42), RS | RT | IMM},
	{"sw", Op(43), RS | RT | IMM},
	{"swr", Op(46), RS | RT | IMM},
	{"lwc2", Op(50), RS | RT | IMM},
	{"swc2", Op(58), RS | RT | IMM},
	{"sll", Funct(0), RT | RD | SA},
	{"srl", Funct(2), RT | RD | SA},
	{"sra", Funct(3), RT | RD | SA},
	{"sllv", Funct(4), RS | RT | RD},
	{"srlv", Funct(6), RS | RT | RD},
	{"srav", Funct(7), RS | RT | RD},
	{"jr", Funct(8), RS},
	{"jalr", Funct(9), RS | RD},
	{"syscall", Funct(12), 0},
	{"break", Funct(13), 0},
	{"mfhi", Funct(16), RD},
	{"mthi", Funct(17), RS},
	{"mflo", Funct(18), RD},
	{"mtlo", Funct(19), RS},
	{"mult", Funct(24), RS | RT},
	{"multu", Funct(25), RS | RT},
	{"div", Funct(26), RS | RT},
	{"divu", Funct(27), RS | RT},
	{"add", Funct(32), RS | RT | RD},
	{"addu", Funct(33), RS | RT | RD},
	{"sub", Funct(34), RS | RT | RD},
	{"subu", Funct(35), RS | RT | RD},
	{"and", Funct(36), RS | RT | RD},
	{"or", Funct(37), RS | RT | RD},
	{"xor", Funct(38), RS | RT | RD},
	{"nor", Funct(39), RS | RT | RD},
	{"slt", Funct(42), RS | RT | RD},
	{"sltu", Funct(43), RS | RT | RD},
	{"bltz", Regimm(0), RS | IMM},
	{"bgez", Regimm(1), RS | IMM},
	{"bltzal", Regimm(16), RS | IMM},
	{"bgezal", Regimm(17), RS | IMM},
	{"mfc0", Cop(0, 0), RT | RD},
	{"cfc0", Cop(0, 2), RT | RD},
	{"mtc0", Cop(0, 4), RT | RD},
	{"ctc0", Cop(0, 6), RT | RD},
	{"rfe", Cop(0, 16) | 0x10, 0},
	{"mfc2", Cop(2, 0), RT | RD},
	{"cfc2", Cop(2, 2), RT | RD},
	{"mtc2", Cop(2, 4), RT | RD},
	{"ctc2", Cop(2, 6), RT | RD},
};

// One draw feeds the register fields from its low bits and the immediate from its high half. For
// addiu, r = 0x12340085 gives rs 5, rt 4 and immediate 0x1234, hence 24a41234. SA and IMM would
// share bits of the draw, but no encoding has both. A target needs 26 bits and takes a second
// draw.
u32 Canonical(const Encoding& e, std::mt19937& random)
{
	const u32 r = random();
	u32 word = e.base;
	if (e.fields & RS)
		word |= (r & 0x1F) << 21;
	if (e.fields & RT)
		word |= ((r >> 5) & 0x1F) << 16;
	if (e.fields & RD)
		word |= ((r >> 10) & 0x1F) << 11;
	if (e.fields & SA)
		word |= ((r >> 15) & 0x1F) << 6;
	if (e.fields & IMM)
		word |= r >> 16;
	if (e.fields & TARGET)
		word |= random() & 0x03FFFFFF;
	return word;
}

// One operand reduced to what both disassemblers can say about it: a register by ABI name, a coprocessor
// register as "$n", a number (immediates as their 16 bits), or an address as "offset(base)".
std::string Token(unsigned long number)
{
	// The prefix keeps a number from being equal to a register name or a "$n" operand.
	return "#" + std::to_string(number);
}

// Our line: "pc word: MNEMONIC, operand, operand,"; operands are rebuilt from their printed forms.
struct Decoded
{
	std::string mnemonic;
	std::vector<std::string> operands;
};

// A comma closes a part and a leftover without one is added at the end, so "a,b," and "a,b" give
// the same two parts. Our lines end in a comma and the GNU ones do not.
std::vector<std::string> SplitOperands(const std::string& text)
{
	std::vector<std::string> parts;
	std::string current;
	for (char c : text)
	{
		if (c == ',')
		{
			parts.push_back(current);
			current.clear();
		}
		else
			current += c;
	}
	if (!current.empty())
		parts.push_back(current);
	return parts;
}

Decoded DecodeOurs(const std::string& line)
{
	Decoded d;
	const std::string body = line.substr(19); // past "pppppppp wwwwwwww:"
	std::vector<std::string> parts = SplitOperands(body);
	std::string mnemonic = parts.at(0);
	// Removes the space after the colon and the column padding.
	mnemonic.erase(0, mnemonic.find_first_not_of(' '));
	mnemonic.erase(mnemonic.find_last_not_of(' ') + 1);
	for (char& c : mnemonic)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	d.mnemonic = mnemonic;
	for (size_t i = 1; i < parts.size(); ++i)
	{
		const char* p = parts[i].c_str();
		unsigned long a = 0, b = 0;
		char name[32];
		// The nested form has to be tried first, because the next pattern would also match it and
		// take "6e60001d (sp" as the name. "fff0 (6e60001d (sp))" becomes "65520(sp)"; the
		// register's value is read only to get past it.
		if (std::sscanf(p, " %lx (%lx (%31[^)])))", &a, &b, name) == 3)
			d.operands.push_back(std::to_string(a) + "(" + name + ")");
		else if (std::sscanf(p, " %lx (%31[^)])", &a, name) == 2)
		{
			// Register names are never all digits, so this separates "ffff (65535)" from "12345678
			// (t0)".
			const bool decimal = std::strspn(name, "0123456789") == std::strlen(name);
			if (decimal)
				d.operands.push_back(Token(a)); // an immediate or shift amount: hex and decimal
			else if ((a & 0xFFFFFFE0) == 0xC0C00000)
				d.operands.push_back("$" + std::to_string(a & 0x1F)); // COP0 register, told by its value
			else
				d.operands.push_back(name);
		}
		else if (std::sscanf(p, " %lx", &a) == 1)
			d.operands.push_back(Token(a));
		else
			d.operands.push_back(std::string("?") + p);
	}
	return d;
}

// The few names the GNU disassembler spells otherwise.
std::string MapRegisterName(const std::string& name)
{
	if (name == "zero")
		return "r0";
	if (name == "s8")
		return "fp";
	return name;
}

// Turns the GNU operands into the same forms DecodeOurs produces, so that equal operands become
// equal strings.
Decoded DecodeTheirs(const std::string& mnemonic, const std::string& operandText)
{
	Decoded d;
	d.mnemonic = mnemonic;
	for (const std::string& part : SplitOperands(operandText))
	{
		const size_t paren = part.find('(');
		if (paren != std::string::npos)
		{
			// The conversion stops at the parenthesis. Masking to 16 bits turns -16(sp) into
			// "65520(sp)", as our side prints the raw field.
			const long offset = std::strtol(part.c_str(), nullptr, 0);
			const std::string base = part.substr(paren + 1, part.size() - paren - 2);
			d.operands.push_back(std::to_string(offset & 0xFFFF) + "(" + MapRegisterName(base) + ")");
		}
		else if (part[0] == '$')
			d.operands.push_back(part);
		else if (part[0] == '-' || std::isdigit(static_cast<unsigned char>(part[0])))
		{
			// Signed immediates print negative; addresses and unsigned ones print as they are.
			const long long value = std::strtoll(part.c_str(), nullptr, 0);
			// Only negative values are cut to 16 bits, so -1 becomes "#65535" while a 32-bit
			// branch or jump address stays whole.
			d.operands.push_back(
				Token(value < 0 ? static_cast<unsigned long>(value & 0xFFFF) : static_cast<unsigned long>(value)));
		}
		else
			d.operands.push_back(MapRegisterName(part));
	}
	return d;
}

// Where the two disassemblers lay out the same instruction differently, our operands are brought into the
// GNU order (or theirs trimmed to what ours shows).
void MapKnownDifferences(u32 word, Decoded& ours, Decoded& theirs)
{
	// The cases are chosen by the GNU mnemonic, and either side may be edited.
	auto& o = ours.operands;
	auto& t = theirs.operands;
	const std::string m = theirs.mnemonic;
	if (word == 0 && ours.mnemonic == "nop" && m == "sll")
	{
		// Our side names the all-zero word NOP, while without aliases the GNU side prints it as a
		// shift of r0 by 0.
		ours.mnemonic = "sll";
		o = {"r0", "r0", Token(0)};
	}
	else if (m == "jalr")
	{
		// For "fp, ra" the swap gives "ra, fp", and dropping ra leaves the single operand the GNU
		// form has.
		std::swap(o[0], o[1]); // ours rs, rd; theirs rd, rs and only rs when rd is ra
		if (o[0] == "ra")
			o.erase(o.begin());
	}
	else if (m == "neg" || m == "negu")
	{
		// A subtraction from r0 keeps this name even without aliases.
		theirs.mnemonic = m == "neg" ? "sub" : "subu";
		// "neg a0,a1" becomes sub with a0, r0, a1, which are the three operands our line shows.
		t.insert(t.begin() + 1, "r0");
	}
	else if (m == "jal" || m == "mfhi" || m == "mflo")
		o.pop_back(); // ra, hi, lo are implied there
	else if (m == "mthi" || m == "mtlo")
		o.erase(o.begin());
	else if ((m == "div" || m == "divu") && !t.empty() && t[0] == "r0")
		t.erase(t.begin()); // the GNU form names the implied destination r0
	else if (m == "mtc0" || m == "ctc0")
		std::swap(o[0], o[1]);
	else if (m == "mfc2" || m == "cfc2")
		t.pop_back(); // ours shows the general register only
	else if (m == "mtc2" || m == "ctc2")
		t.clear();
	else if ((m == "lwc2" || m == "swc2") && !t.empty() && t[0][0] == '$')
		t[0] = MapRegisterName(iopGprNames[std::atoi(t[0].c_str() + 1)]);
}

// All words are disassembled by one objdump run, then matched to our lines by address.
TEST_F(IopDisasmTest, AgreesWithTheGnuDisassemblerOnCanonicalWords)
{
	constexpr int WordCount = 10000;
	constexpr u32 Base = 0x80000000;
	// The fixed seed produces the same words on every run, so a failure can be repeated.
	std::mt19937 random(0x10F3A);
	std::vector<u32> words;
	// The all-zero word is put in explicitly because it alone takes the NOP path. The loop then
	// cycles through the table, giving each encoding well over a hundred words.
	words.push_back(0);
	while (words.size() < WordCount)
		words.push_back(Canonical(encodings[words.size() % std::size(encodings)], random));

	ScratchDir dir("iop-disasm");
	std::map<u32, std::pair<std::string, std::string>> theirs;
	// The address adjustment must equal Base, since branch and jump targets depend on the address.
	// Cutting the operands at the first blank removes whatever objdump appends after them.
	for (const auto& [address, line] :
		 Objdump(dir, words, "-m mips:3000 -EL -M no-aliases,cp0-names=numeric --adjust-vma=0x80000000"))
		theirs[address] = {line.mnemonic, line.operands.substr(0, line.operands.find_first_of(" \t"))};
	// The lookup below uses operator[], which would quietly create an empty entry for an address
	// objdump left out.
	ASSERT_EQ(theirs.size(), words.size());

	int failures = 0;
	// Stops after 20 mismatches, so one systematic error does not flood the output.
	for (size_t i = 0; i < words.size() && failures < 20; ++i)
	{
		const u32 pc = Base + static_cast<u32>(i * 4);
		const auto& [mnemonic, operandText] = theirs[pc];
		// GNU prints .word for something it cannot decode, which points to the encoding table here
		// rather than to our disassembler.
		ASSERT_NE(mnemonic, ".word") << std::hex << words[i] << " is not canonical";
		Decoded ours = DecodeOurs(IopDebugDisasm(words[i], pc));
		Decoded gnu = DecodeTheirs(mnemonic, operandText);
		MapKnownDifferences(words[i], ours, gnu);
		const bool same = ours.mnemonic == gnu.mnemonic && ours.operands == gnu.operands;
		if (!same)
			++failures;
		// The shared buffer still holds this word's line, because nothing has called the
		// disassembler since DecodeOurs took its copy.
		EXPECT_TRUE(same) << std::hex << words[i] << ": " << iopDisasmText << " / " << mnemonic << " " << operandText;
	}
}
} // namespace
