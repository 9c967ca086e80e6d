#include "debug/VuMicroDisasm.h"

#include "System/CpuProviders.h"
#include "VU/VuInterpreter.h"
#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "VuTestEncoder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

using namespace vutest;

namespace
{
// A VU1 engine that is not the interpreter, as a recompiler is.
class RecompilerStandIn : public VuCpuProvider
{
public:
	// The object exists to be pointed at by activeVu1Provider. The tests here format text and run
	// no microcode through it, so the overrides below can stay empty.
	RecompilerStandIn() { unitIndex = 1; }
	const char* ShortName() const override { return "mVU1"; }
	wxString LongName() const override { return L"stand-in"; }
	void Reset() override {}
	void Execute(s32) override {}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
};

// Tests may overwrite registers and switch the VU1 provider freely, since SetUp and TearDown
// bracket each test with a save and a restore.
class VuMicroDisasmTest : public testing::Test
{
protected:
	VuRegisterFile m_saved[2];
	VuCpuProvider* m_savedProvider = nullptr;
	// Not installed by SetUp; a test that wants VU1 values points activeVu1Provider here itself.
	IntVU1Provider m_interpreter;
	RecompilerStandIn m_recompiler;

	void SetUp() override
	{
		m_saved[0] = vuRegs[0];
		m_saved[1] = vuRegs[1];
		m_savedProvider = activeVu1Provider;
		// Makes names-only VU1 lines the default, which Vu1Mnemonic and Names depend on.
		activeVu1Provider = &m_recompiler;
	}
	void TearDown() override
	{
		// The global must stop pointing at a fixture member before the fixture is destroyed, or it
		// would dangle into the next test.
		activeVu1Provider = m_savedProvider;
		vuRegs[0] = m_saved[0];
		vuRegs[1] = m_saved[1];
	}

	// Returning std::string copies the line out of the unit's buffer, so the result outlives the
	// next format call on that unit. The pc matters just where a line has a prefix; names-only VU1
	// lines leave it out.
	static std::string Upper(int unit, u32 code, u32 pc = 0) { return vuMicroDisasm[unit].FormatUpper(code, pc); }
	static std::string Lower(int unit, u32 code, u32 pc = 0) { return vuMicroDisasm[unit].FormatLower(code, pc); }
};

u32 Bits(float f)
{
	// memcpy reads the float's bit pattern without an aliasing violation or a numeric conversion:
	// 1.0f gives 0x3F800000.
	u32 b;
	std::memcpy(&b, &f, 4);
	return b;
}

// Lane x is word 0 and w is word 3, while the formatted lines list the lanes the other way round,
// from w down to x.
void SetVf(int unit, u32 r, float x, float y, float z, float w)
{
	vuRegs[unit].VF[r].UL[0] = Bits(x);
	vuRegs[unit].VF[r].UL[1] = Bits(y);
	vuRegs[unit].VF[r].UL[2] = Bits(z);
	vuRegs[unit].VF[r].UL[3] = Bits(w);
}

// "%8.8x %8.8x:" of the address and the word.
std::string Prefix(u32 pc, u32 word)
{
	// Eight digits, a space, eight digits and a colon make 18 characters, so the mnemonic of a
	// prefixed line starts at index 19, after one more space. Vu0Mnemonic counts on this.
	char text[32];
	std::snprintf(text, sizeof(text), "%08x %08x:", pc, word);
	return text;
}

// A VU1 line without values: " " and the mnemonic padded to 12, then the operands.
std::string Names(const std::string& mnemonic, const std::string& operands = "")
{
	// The loop stops at 13 because the leading space comes on top of the 12 columns. The operand
	// text brings its own leading space, and a bare mnemonic keeps its trailing padding: "NOP"
	// becomes a space, the name and nine spaces.
	std::string s = " " + mnemonic;
	while (s.size() < 13)
		s += ' ';
	return s + operands;
}

// ---- Every table cell decodes to its name --------------------------------------------------------------------------

// The opcode maps as the instruction set defines them; "" marks a cell without an instruction, "sub" a selector.
const char* const upperNames[64] = {
	"ADDx",  "ADDy",  "ADDz",  "ADDw", "SUBx", "SUBy",  "SUBz", "SUBw",   "MADDx", "MADDy", "MADDz", "MADDw", "MSUBx",
	"MSUBy", "MSUBz", "MSUBw", "MAXx", "MAXy", "MAXz",  "MAXw", "MINIx",  "MINIy", "MINIz", "MINIw", "MULx",  "MULy",
	"MULz",  "MULw",  "MULq",  "MAXi", "MULi", "MINIi", "ADDq", "MADDq",  "ADDi",  "MADDi", "SUBq",  "MSUBq", "SUBi",
	"MSUBi", "ADD",   "MADD",  "MUL",  "MAX",  "SUB",   "MSUB", "OPMSUB", "MINI",  "",      "",      "",      "",
	"",      "",      "",      "",     "",     "",      "",     "",       "sub",   "sub",   "sub",   "sub",
};

// The row is bits 6-10 of the word and the column is its low two bits, once the low six bits are
// 60-63. ITOF12 in row 4, column 2 is thus (4 << 6) | 62 = 0x13E, and NOP in row 11, column 3 is
// 0x2FF. Rows 12-31 are left out and expected to be bad ops.
const char* const upperSubNames[12][4] = {
	{"ADDAx", "ADDAy", "ADDAz", "ADDAw"},
	{"SUBAx", "SUBAy", "SUBAz", "SUBAw"},
	{"MADDAx", "MADDAy", "MADDAz", "MADDAw"},
	{"MSUBAx", "MSUBAy", "MSUBAz", "MSUBAw"},
	{"ITOF0", "ITOF4", "ITOF12", "ITOF15"},
	{"FTOI0", "FTOI4", "FTOI12", "FTOI15"},
	{"MULAx", "MULAy", "MULAz", "MULAw"},
	{"MULAq", "ABS", "MULAi", "CLIP"},
	{"ADDAq", "MADDAq", "ADDAi", "MADDAi"},
	{"SUBAq", "MSUBAq", "SUBAi", "MSUBAi"},
	{"ADDA", "MADDA", "MULA", ""},
	{"SUBA", "MSUBA", "OPMULA", "NOP"},
};

// One named opcode; suffix tells whether the mnemonic is followed by a dot and the dest letters.
struct Cell
{
	u32 index;
	const char* name;
	bool suffix;
};

// Indexed by bits 25-31 of the lower word. An index that is not listed is expected to be a bad op,
// except 0x40, which leads to the special tables below.
const Cell lowerCells[] = {
	{0x00, "LQ", true},      {0x01, "SQ", true},      {0x04, "ILW", true},    {0x05, "ISW", true},
	{0x08, "IADDIU", false}, {0x09, "ISUBIU", false}, {0x10, "FCEQ", false},  {0x11, "FCSET", false},
	{0x12, "FCAND", false},  {0x13, "FCOR", false},   {0x14, "FSEQ", false},  {0x15, "FSSET", false},
	{0x16, "FSAND", false},  {0x17, "FSOR", false},   {0x18, "FMEQ", false},  {0x1a, "FMAND", false},
	{0x1b, "FMOR", false},   {0x1c, "FCGET", false},  {0x20, "B", false},     {0x21, "BAL", false},
	{0x24, "JR", false},     {0x25, "JALR", false},   {0x28, "IBEQ", false},  {0x29, "IBNE", false},
	{0x2c, "IBLTZ", false},  {0x2d, "IBGTZ", false},  {0x2e, "IBLEZ", false}, {0x2f, "IBGEZ", false},
};

// Indexed by bits 0-5 of a word whose top seven bits are 0x40.
const Cell lowerSpecialCells[] = {
	{0x30, "IADD", false}, {0x31, "ISUB", false}, {0x32, "IADDI", false}, {0x34, "IAND", false}, {0x35, "IOR", false},
};

// Lower special sub-tables: {index, names of sub-tables 0-3}; suffix forms are listed apart.
struct SubRow
{
	// The index is bits 6-10, and the low two bits pick the name. DIV, at index 0x0e in sub-table
	// 0, has the low bits (0x0e << 6) | 60 = 0x3BC.
	u32 index;
	const char* names[4];
};
const SubRow lowerSubRows[] = {
	{0x0c, {"MOVE", "MR32", "", ""}},
	{0x0d, {"LQI", "SQI", "LQD", "SQD"}},
	{0x0e, {"DIV", "SQRT", "RSQRT", "WAITQ"}},
	{0x0f, {"MTIR", "MFIR", "ILWR", "ISWR"}},
	{0x10, {"RNEXT", "RGET", "RINIT", "RXOR"}},
	{0x19, {"MFP", "", "", ""}},
	{0x1a, {"XTOP", "XITOP", "", ""}},
	{0x1b, {"XGKICK", "", "", ""}},
	{0x1c, {"ESADD", "ERSADD", "ELENG", "ERLENG"}},
	{0x1d, {"EATANxy", "EATANxz", "ESUM", ""}},
	{0x1e, {"ESQRT", "ERSQRT", "ERCPR", "WAITP"}},
	{0x1f, {"ESIN", "EATAN", "EEXP", ""}},
};
// MTIR, RINIT and RXOR belong here although they have no dest mask: their fsf field shares bits
// with dest, and the formatter prints those bits as letters.
const char* const lowerSubSuffixed[] = {"MOVE", "MR32", "LQI",   "SQI",  "LQD",   "SQD",  "MTIR", "MFIR",
										"ILWR", "ISWR", "RNEXT", "RGET", "RINIT", "RXOR", "MFP"};

bool IsSuffixed(const std::string& name)
{
	for (const char* s : lowerSubSuffixed)
		if (name == s)
			return true;
	return false;
}

// The mnemonic column of a names-only VU1 line, and of a VU0 line (after the prefix, up to the comma).
std::string Vu1Mnemonic(const std::string& line)
{
	// Every mnemonic but the bad-op text fits the 12 columns.
	if (line.rfind(" *** Bad OP ***", 0) == 0)
		return "*** Bad OP ***";
	// Index 0 is the leading space. Trimming the padding lets the result be compared with a plain
	// name.
	std::string m = line.substr(1, 12);
	return m.substr(0, m.find_last_not_of(' ') + 1);
}
std::string Vu0Mnemonic(const std::string& line)
{
	// The comma ends the mnemonic in a VU0 line and the prefix holds none, so the search can start
	// at 19. "NOP    ," yields "NOP", and the bad-op text, which also ends in a comma, needs no
	// special case.
	std::string m = line.substr(19, line.find(',', 19) - 19);
	return m.substr(0, m.find_last_not_of(' ') + 1);
}

// Expected mnemonic of a cell for a word with every dest bit set.
std::string Expected(const std::string& name, bool suffix)
{
	// Tested before suffix, because the upper table loop passes true even for its empty cells, and
	// a bad op has no dest letters.
	if (name.empty())
		return "*** Bad OP ***";
	return suffix ? name + ".xyzw" : name;
}

// Fields that keep MOVE from reading as NOP; all dest bits set.
constexpr u32 Fields = (0xFu << 21) | (2u << 16) | (3u << 11);

// Both units must give the same mnemonic for a word; the parameter upper holds the word even when
// isUpper is false. VU1 must not be running under its interpreter here, since Vu1Mnemonic expects
// a line without a prefix.
void ExpectCell(u32 upper, bool isUpper, const std::string& expected)
{
	for (int unit = 0; unit < 2; ++unit)
	{
		const char* line =
			isUpper ? vuMicroDisasm[unit].FormatUpper(upper, 0x40) : vuMicroDisasm[unit].FormatLower(upper, 0x40);
		EXPECT_EQ(unit == 0 ? Vu0Mnemonic(line) : Vu1Mnemonic(line), expected)
			<< "unit " << unit << " word " << std::hex << upper;
	}
}

TEST_F(VuMicroDisasmTest, EveryUpperCellDecodesToItsName)
{
	// Stops at 60 because 60-63 select the sub-tables, which the next loops cover. The operand
	// bits in Fields lie in 11-24, clear of the index bits used here and below.
	for (u32 i = 0; i < 60; ++i)
		ExpectCell(Fields | i, true, Expected(upperNames[i], true));
	for (u32 k = 0; k < 4; ++k)
		for (u32 i = 0; i < 32; ++i)
		{
			// The table has 12 rows while the field has 32 values; the check avoids reading past
			// its end and makes the remaining rows expect a bad op.
			const std::string name = i < 12 ? upperSubNames[i][k] : "";
			ExpectCell(Fields | (i << 6) | (60 + k), true, Expected(name, name != "NOP"));
		}
}

TEST_F(VuMicroDisasmTest, EveryLowerCellDecodesToItsName)
{
	for (u32 i = 0; i < 128; ++i)
	{
		// Index 0x40 is the escape to the special tables. It has no name of its own, and the loops
		// below go through what lies behind it.
		if (i == 0x40)
			continue;
		std::string name;
		bool suffix = false;
		// With no match the name stays empty, which Expected turns into the bad-op text. This way
		// unlisted cells are tested as well.
		for (const Cell& c : lowerCells)
			if (c.index == i)
				name = c.name, suffix = c.suffix;
		ExpectCell(Fields | (i << 25), false, Expected(name, suffix));
	}
	for (u32 i = 0; i < 60; ++i)
	{
		std::string name;
		for (const Cell& c : lowerSpecialCells)
			if (c.index == i)
				name = c.name;
		// 0x80000000 is 0x40 << 25, the escape index in bits 25-31.
		ExpectCell(0x80000000 | Fields | i, false, Expected(name, false));
	}
	for (u32 k = 0; k < 4; ++k)
		for (u32 i = 0; i < 32; ++i)
		{
			std::string name;
			for (const SubRow& row : lowerSubRows)
				if (row.index == i)
					name = row.names[k];
			ExpectCell(0x80000000 | Fields | (i << 6) | (60 + k), false, Expected(name, IsSuffixed(name)));
		}
}

// The cells without an instruction are exactly those the instruction tables leave undefined, in both units.
TEST_F(VuMicroDisasmTest, UndefinedCellsMatchTheInstructionTables)
{
	for (u32 unit = 0; unit < 2; ++unit)
	{
		const VuDisasmTables& t = vuMicroDisasm[unit].Tables();
		// The bad-op formatter is a template instance per unit, so each unit's entries must be
		// compared with its own.
		const VuDisasmFormatter bad = unit == 0 ? &vuDisasmBadOp<0> : &vuDisasmBadOp<1>;
		auto check = [&](VuTable table, u32 index, VuDisasmFormatter entry)
		{
			// Comparing the two conditions makes the check work both ways: it fails when an
			// undefined slot has a named formatter and when a defined slot prints as a bad op.
			EXPECT_EQ(entry == bad, vuExecSlotKind(unit, {table, static_cast<u8>(index)}) == VuSlotKind::Undefined)
				<< "unit " << unit << " table " << int(table) << " index " << index;
		};
		// These loops take in the selector cells 60-63 and the lower index 0x40 too, which the
		// name tests skip.
		for (u32 i = 0; i < 64; ++i)
			check(VuTable::U64, i, t.upper[i]);
		for (u32 i = 0; i < 128; ++i)
			check(VuTable::L128, i, t.lower[i]);
		for (u32 i = 0; i < 64; ++i)
			check(VuTable::L64, i, t.lowerSpecial[i]);
		for (u32 k = 0; k < 4; ++k)
			for (u32 i = 0; i < 32; ++i)
			{
				// Adding k to the enum value needs USub0 to USub3, and likewise LSub0 to LSub3, to
				// be consecutive and in order.
				check(static_cast<VuTable>(static_cast<u32>(VuTable::USub0) + k), i, t.upperSub[k][i]);
				check(static_cast<VuTable>(static_cast<u32>(VuTable::LSub0) + k), i, t.lowerSpecialSub[k][i]);
			}
	}
}

// ---- Operands -----------------------------------------------------------------------------------------------------

struct NamesCase
{
	// Chooses FormatUpper or FormatLower. The expected line is complete for VU1; the VU0 test puts
	// the prefix in front of it.
	bool upper;
	u32 word;
	std::string line;
};

TEST_F(VuMicroDisasmTest, OperandsInInstructionOrderByName)
{
	// The order is that of the display, not of the bit fields: multiply-adds show ACC after the
	// destination, ILW puts its offset between the registers, and branches put theirs first.
	// Branch offsets print as encoded, not as target addresses. Among the edge cases, an empty
	// dest leaves a bare dot, and MOVE turns into NOP without operands when both registers are
	// VF00.
	const NamesCase cases[] = {
		{true, ADD(XYZW, vf(1), vf(2), vf(3)), Names("ADD.xyzw", " VF01, VF02, VF03,")},
		{true, MADD(XY, vf(4), vf(5), vf(6)), Names("MADD.xy", " VF04, ACC, VF05, VF06,")},
		{true, MULy(Z, vf(7), vf(8), vf(9)), Names("MULy.z", " VF07, VF08, VF09,")},
		{true, MSUBw(W, vf(1), vf(2), vf(31)), Names("MSUBw.w", " VF01, ACC, VF02, VF31,")},
		{true, ADDq(XYZW, vf(1), vf(2)), Names("ADDq.xyzw", " VF01, VF02, Q,")},
		{true, MADDi(X, vf(1), vf(2)), Names("MADDi.x", " VF01, ACC, VF02, I,")},
		{true, MINIi(X, vf(1), vf(2)), Names("MINIi.x", " VF01, VF02, I,")},
		{true, OPMULA(vf(3), vf(4)), Names("OPMULA.xyz", " ACC, VF03, VF04,")},
		{true, MSUBAz(XYZW, vf(3), vf(4)), Names("MSUBAz.xyzw", " ACC, VF03, VF04,")},
		{true, MULAq(Y, vf(3)), Names("MULAq.y", " ACC, VF03, Q,")},
		{true, ADDAi(Y, vf(3)), Names("ADDAi.y", " ACC, VF03, I,")},
		{true, ITOF12(XYZW, vf(5), vf(6)), Names("ITOF12.xyzw", " VF05, VF06,")},
		{true, CLIP(vf(5), vf(6)), Names("CLIP.xyz", " VF05, VF06,")},
		{true, NOP(), Names("NOP")},
		{true, MUL(0, vf(1), vf(2), vf(3)), Names("MUL.", " VF01, VF02, VF03,")},
		{false, LQ(XYZW, vf(1), vi(2), -2), Names("LQ.xyzw", " VF01, VI02, -2,")},
		{false, SQ(X, vf(1), vi(15), 5), Names("SQ.x", " VF01, VI15, 5,")},
		{false, ILW(Y, vi(3), vi(4), 7), Names("ILW.y", " VI03, 7, VI04,")},
		{false, ISWR(Z, vi(3), vi(4)), Names("ISWR.z", " VI03, VI04,")},
		{false, LQD(XYZW, vf(9), vi(1)), Names("LQD.xyzw", " VF09, VI01,")},
		{false, SQI(XYZW, vf(9), vi(1)), Names("SQI.xyzw", " VF09, VI01,")},
		{false, IADD(vi(1), vi(2), vi(3)), Names("IADD", " VI01, VI02, VI03,")},
		{false, IADDI(vi(1), vi(2), -3), Names("IADDI", " VI01, VI02, -3,")},
		{false, ISUBIU(vi(1), vi(2), 0x1234), Names("ISUBIU", " VI01, VI02, 4660,")},
		{false, B(-1), Names("B", " -1,")},
		{false, BAL(vi(15), 3), Names("BAL", " 3, VI15,")},
		{false, JR(vi(6)), Names("JR", " VI06,")},
		{false, JALR(vi(15), vi(6)), Names("JALR", " VI15, VI06,")},
		{false, IBNE(vi(1), vi(2), -4), Names("IBNE", " -4, VI01, VI02,")},
		{false, FCEQ(0x123), Names("FCEQ", " VI01, Clip,")},
		{false, FCGET(vi(5)), Names("FCGET", " VI05, Clip,")},
		{false, FSOR(vi(5), 0x12), Names("FSOR", " VI05, Status, 012,")},
		{false, FSSET(0x12), Names("FSSET", " Status,")},
		{false, FMAND(vi(5), vi(6)), Names("FMAND", " VI05, MAC, VI06,")},
		{false, MOVE(XYZW, vf(1), vf(2)), Names("MOVE.xyzw", " VF01, VF02,")},
		{false, MOVE(XZ, vf(0), vf(0)), Names("NOP.xz")},
		{false, MOVE(XZ, vf(1), vf(0)), Names("MOVE.xz", " VF01, VF00,")},
		{false, MR32(Y, vf(1), vf(2)), Names("MR32.y", " VF01, VF02,")},
		{false, MFIR(W, vf(1), vi(2)), Names("MFIR.w", " VF01, VI02,")},
		// fsf shares its bits with dest, so the suffix shows them too.
		{false, MTIR(vi(1), vf(3), LaneZ), Names("MTIR.z", " VI01, VF03z,")},
		{false, MFP(XYZW, vf(4)), Names("MFP.xyzw", " VF04, *RES*,")},
		{false, RNEXT(X, vf(4)), Names("RNEXT.x", " R, VF04,")},
		{false, RXOR(vf(4), LaneW), Names("RXOR.zw", " R, VF04w,")},
		{false, DIV(vf(1), LaneY, vf(2), LaneW), Names("DIV", " VF01y, VF02w,")},
		{false, SQRT(vf(2), LaneZ), Names("SQRT", " VF02z,")},
		{false, ESUM(vf(7)), Names("ESUM", " VF07,")},
		{false, ERCPR(vf(7), LaneY), Names("ERCPR", " VF07y,")},
		{false, XITOP(vi(8)), Names("XITOP", " VI08,")},
		{false, XGKICK(vi(8)), Names("XGKICK", " VI08,")},
		{false, WAITP(), Names("WAITP")},
	};
	for (const NamesCase& c : cases)
		EXPECT_EQ(c.upper ? Upper(1, c.word) : Lower(1, c.word), c.line) << std::hex << c.word;
}

// VU0 prints the short immediates unsigned and VU1 prints them signed. A branch offset of -1 is
// 0x7FF in 11 bits, so VU0 shows 2047; IADDI's -1 is 0x1F in 5 bits, shown as 31. IADDIU is
// unsigned on both, and 0x800 proves that it is not sign-extended as an 11-bit field.
TEST_F(VuMicroDisasmTest, ImmediatesBySignednessOfTheUnit)
{
	struct Case
	{
		// Both texts are written names-only; the loop below adds the register values to the VU0
		// one.
		u32 word;
		const char* vu0;
		const char* vu1;
	};
	const Case cases[] = {
		{B(-1), " 2047,", " -1,"},
		{B(-1024), " 1024,", " -1024,"},
		{IADDI(vi(1), vi(2), -1), " VI01, VI02, 31,", " VI01, VI02, -1,"},
		{IADDIU(vi(1), vi(2), 0x7FFF), " VI01, VI02, 32767,", " VI01, VI02, 32767,"},
		{IADDIU(vi(1), vi(2), 0x800), " VI01, VI02, 2048,", " VI01, VI02, 2048,"},
		{FCSET(0xAB), " Clip, 0000ab,", " Clip, 0000ab,"},
		{FCAND(0xAB), " VI01, 000000ab,", " VI01, 000000ab,"},
		{FSAND(vi(0), 0xA), " VI00, Status, 00a,", " VI00, Status, 00a,"},
	};
	// VU0 shows VI values; zero them so the immediates are what differs.
	for (auto& vi : vuRegs[0].VI)
		vi.UL[0] = 0;
	for (const Case& c : cases)
	{
		const std::string vu1 = Lower(1, c.word);
		// Skips the leading space and the 12 mnemonic columns.
		EXPECT_EQ(vu1.substr(13), c.vu1) << std::hex << c.word;
		std::string vu0 = Lower(0, c.word);
		vu0 = vu0.substr(vu0.find(',') + 1);
		// VU0 shows each VI as "00000000 (name)": compare against the names-only text with values put in.
		std::string expected = c.vu0;
		// Replaces the first match of each name, which is enough as no case repeats one. " VI01,
		// VI02, 31," becomes " 00000000 (VI01), 00000000 (VI02), 31,", with the immediate
		// untouched.
		for (const char* name : {"VI00", "VI01", "VI02", "Clip", "Status"})
		{
			const std::string plain = std::string(" ") + name + ",";
			const size_t at = expected.find(plain);
			if (at != std::string::npos)
				expected.replace(at, plain.size(), std::string(" 00000000 (") + name + "),");
		}
		EXPECT_EQ(vu0, expected) << std::hex << c.word;
	}
}

TEST_F(VuMicroDisasmTest, Vu0LinesCarryPrefixAndValues)
{
	// The values are exact in binary and short in decimal, so the six printed decimals involve no
	// rounding, and they differ enough to expose a swapped lane or register.
	SetVf(0, 1, 1.0f, 2.0f, 3.0f, 4.0f);
	SetVf(0, 2, -0.5f, 0.25f, 8.0f, 16.0f);
	SetVf(0, 3, 10.0f, 20.0f, 30.0f, 40.0f);
	vuRegs[0].ACC.UL[0] = Bits(0.5f);
	vuRegs[0].ACC.UL[1] = Bits(1.5f);
	vuRegs[0].ACC.UL[2] = Bits(2.5f);
	vuRegs[0].ACC.UL[3] = Bits(3.5f);
	vuRegs[0].VI[REG_Q].UL[0] = Bits(0.125f);
	vuRegs[0].VI[REG_I].UL[0] = Bits(-2.0f);
	vuRegs[0].VI[2].UL[0] = 0x1234;
	vuRegs[0].VI[REG_R].UL[0] = 0x3F812345;
	vuRegs[0].VI[REG_P].UL[0] = 0xDEAD;

	// Full vector operands show four lanes whatever the dest mask is, while a broadcast or fsf/ftf
	// operand shows its one lane. Destinations show their present content, as nothing is executed:
	// IADD lists 00001234 for VI02 both as target and as source. Mnemonics are padded to 7
	// characters before the comma, and longer ones run on.
	const NamesCase cases[] = {
		{true, MADDz(XYZW, vf(1), vf(2), vf(3)),
		 " MADDz.xyzw, w=4.000000 z=3.000000 y=2.000000 x=1.000000 (VF01), "
		 "w=3.500000 z=2.500000 y=1.500000 x=0.500000 (ACC), w=16.000000 z=8.000000 y=0.250000 x=-0.500000 (VF02), "
		 "z=30.000000 (VF03),"},
		{true, SUBq(X, vf(1), vf(2)),
		 " SUBq.x , w=4.000000 z=3.000000 y=2.000000 x=1.000000 (VF01), "
		 "w=16.000000 z=8.000000 y=0.250000 x=-0.500000 (VF02), 0.125000 (Q),"},
		{true, CLIP(vf(1), vf(3)),
		 " CLIP.xyz, w=4.000000 z=3.000000 y=2.000000 x=1.000000 (VF01), "
		 "w=40.000000 (VF03),"},
		{true, MULAi(X, vf(2)),
		 " MULAi.x, w=3.500000 z=2.500000 y=1.500000 x=0.500000 (ACC), "
		 "w=16.000000 z=8.000000 y=0.250000 x=-0.500000 (VF02), -2.000000 (I),"},
		{true, NOP(), " NOP    ,"},
		{false, DIV(vf(1), LaneY, vf(2), LaneW), " DIV    , Q y=2.000000 (VF01), Q w=16.000000 (VF02),"},
		{false, IADD(vi(2), vi(2), vi(0)), " IADD   , 00001234 (VI02), 00001234 (VI02), 00000000 (VI00),"},
		{false, RGET(X, vf(3)),
		 " RGET.x , 3f812345 (R), w=40.000000 z=30.000000 y=20.000000 "
		 "x=10.000000 (VF03),"},
		{false, MFP(W, vf(3)),
		 " MFP.w  , w=40.000000 z=30.000000 y=20.000000 x=10.000000 (VF03), "
		 "0000dead (*RES*),"},
		{false, 0x04000000, " *** Bad OP ***,"},
	};
	for (const NamesCase& c : cases)
		EXPECT_EQ(c.upper ? Upper(0, c.word, 0x100) : Lower(0, c.word, 0x100), Prefix(0x100, c.word) + c.line)
			<< std::hex << c.word;
}

// The same words and registers are formatted under both providers, so any difference comes from
// the provider, which has to be looked up on each call. Under the interpreter, full vectors add
// the hex pattern of each lane, but single-lane operands do not. Unlike on VU0, the bad-op line
// has no trailing comma.
TEST_F(VuMicroDisasmTest, Vu1ShowsValuesWithBitPatternsOnlyUnderItsInterpreter)
{
	SetVf(1, 1, 1.0f, 2.0f, 3.0f, 4.0f);
	SetVf(1, 2, -0.5f, 0.25f, 8.0f, 16.0f);
	vuRegs[1].VI[5].UL[0] = 0xBEEF;
	const u32 mulx = MULx(XYZW, vf(1), vf(2), vf(1));
	const u32 mtir = MTIR(vi(5), vf(2), LaneZ);

	activeVu1Provider = &m_interpreter;
	EXPECT_EQ(Upper(1, mulx, 0x2000),
			  Prefix(0x2000, mulx) +
				  " MULx.xyzw    w=4.000000 (40800000) z=3.000000 (40400000) y=2.000000 (40000000) "
				  "x=1.000000 (3f800000) (VF01), w=16.000000 (41800000) z=8.000000 (41000000) y=0.250000 (3e800000) "
				  "x=-0.500000 (bf000000) (VF02), x=1.000000 (VF01),");
	EXPECT_EQ(Lower(1, mtir, 0x2000), Prefix(0x2000, mtir) + " MTIR.z       0000beef (VI05), z=8.000000 (VF02),");
	EXPECT_EQ(Lower(1, 0x04000000, 0x2000), Prefix(0x2000, 0x04000000) + " *** Bad OP ***");

	activeVu1Provider = &m_recompiler;
	EXPECT_EQ(Upper(1, mulx, 0x2000), Names("MULx.xyzw", " VF01, VF02, VF01,"));
	EXPECT_EQ(Lower(1, mtir, 0x2000), Names("MTIR.z", " VI05, VF02z,"));
	EXPECT_EQ(Lower(1, 0x04000000, 0x2000), " *** Bad OP ***");
}

TEST_F(VuMicroDisasmTest, NoVu1ProviderMeansNamesOnly)
{
	// A null provider must count as not being the interpreter, and must not be dereferenced.
	activeVu1Provider = nullptr;
	EXPECT_EQ(Upper(1, ADD(XYZW, vf(1), vf(2), vf(3)), 0x10), Names("ADD.xyzw", " VF01, VF02, VF03,"));
}

TEST_F(VuMicroDisasmTest, LongestLineFitsTheBuffer)
{
	// Values are needed to get the longest text. MADD shows four full vectors, and -FLT_MAX takes
	// 47 characters in %f: a sign, 39 digits, the point and six decimals.
	activeVu1Provider = &m_interpreter;
	for (u32 r = 1; r < 4; ++r)
		SetVf(1, r, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
	for (auto& lane : vuRegs[1].ACC.UL)
		lane = Bits(-FLT_MAX);
	const char* line = vuMicroDisasm[1].FormatUpper(MADD(XYZW, vf(1), vf(2), vf(3)), 0xFFFFFFFF);
	// The prefix takes 18 characters and the mnemonic 13. Each VF operand takes 252: four lanes of
	// 61 with their bit patterns, and 8 for the name. That leaves 207 for ACC, which is four lanes
	// of 50 without patterns, and 7 for the name.
	EXPECT_EQ(std::strlen(line), 994u);
	const std::string tail = "x=-340282346638528859811704183484516925440.000000 (ff7fffff) (VF03),";
	// The end is compared as well as the length, so a line that was cut or overwritten at the tail
	// would fail.
	EXPECT_EQ(std::string(line).substr(994 - tail.size()), tail);
}

TEST_F(VuMicroDisasmTest, EachUnitKeepsItsOwnBuffer)
{
	// Keeps the raw pointers instead of using the copying helpers, since the buffers themselves
	// are under test.
	const char* vu0 = vuMicroDisasm[0].FormatUpper(NOP(), 0);
	const char* vu1 = vuMicroDisasm[1].FormatUpper(ADD(XYZW, vf(1), vf(2), vf(3)), 0);
	EXPECT_NE(vu0, vu1);
	EXPECT_STREQ(vu0, "00000000 000002ff: NOP    ,");
	EXPECT_EQ(vuMicroDisasm[0].Text(), vu0);
	// Formatting on unit 0 again replaces the text that vu0 points at, while the VU1 line must
	// survive. A caller that needs a line beyond the next call on the same unit has to copy it.
	vuMicroDisasm[0].FormatLower(WAITQ(), 8);
	EXPECT_EQ(std::string(vu0), Prefix(8, WAITQ()) + " WAITQ  ,");
	EXPECT_EQ(std::string(vu1), Names("ADD.xyzw", " VF01, VF02, VF03,"));
}
} // namespace
