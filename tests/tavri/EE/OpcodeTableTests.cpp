/*
 * Checks the R5900 opcode tables against objdump, against fixed sizes, costs and hand-picked
 * words, and by running the filler entries. The lookup takes no argument, so a test puts the
 * instruction word in the global cpuRegs.code, directly or by executing it from memory, and then
 * asks for the record. The largest test builds words from each table index, disassembles them in
 * one batch and compares the names by position. Records come in two kinds: leaves, which stand for
 * an instruction or a filler, and classes, which lead on to another table.
 */
#include "EeTestSupport.h"

#include "ConsoleCapture.h"
#include "Objdump.h"
#include "ScratchDir.h"

#include "EE/R5900OpcodeTables.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace
{
// Overwrites cpuRegs.code and leaves it changed, so a later r5900FindRecord() in the same test
// sees this word.
std::string Mnemonic(u32 word)
{
	cpuRegs.code = word;
	return r5900FindRecord().mnemonic;
}

// A linear search that returns the first match, which is enough because
// TablesHaveTheirSizesAndNamedRecords requires the names to be unique. The result is null for an
// unknown name, so callers must check it before use.
const R5900OpcodeRecord* NamedRecord(const std::string& name)
{
	for (const R5900OpcodeRecord* record : r5900NamedRecords())
		if (name == record->mnemonic)
			return record;
	return nullptr;
}

// ------------------------------------------------------------------------------------------------
//  The decoder against objdump
// ------------------------------------------------------------------------------------------------
// How each table's index sits in a word, and which operand fields are free to vary (bit positions
// of rs, rt, rd, sa and the low bits of the immediate).
struct TableEncoding
{
	// Must equal the name in R5900OpcodeTableInfo exactly; the objdump test stops at a table that
	// has no row here.
	const char* table;
	// Builds the word that selects entry index, with every free field zero. The index is not
	// masked, so it must stay below the table's size or it spills into neighbouring bits.
	u32 (*prefix)(u32 index);
	std::vector<u32> freeFields;
};

// A free field must not overlap the bits that select the table or the entry. REGIMM leaves out 16
// because its index sits there, and MMI0 leaves out 6 for the same reason: index 11 gives (28 <<
// 26) | 8 | (11 << 6) = 0x700002c8. A field listed wrongly would be ORed into the index and select
// another entry.
const TableEncoding encodings[] = {
	{"Primary", [](u32 i) { return i << 26; }, {21, 16, 11, 6, 0}},
	{"SPECIAL", [](u32 i) { return i; }, {21, 16, 11, 6}},
	{"REGIMM", [](u32 i) { return (1u << 26) | (i << 16); }, {21, 11, 6, 0}},
	{"MMI", [](u32 i) { return (28u << 26) | i; }, {21, 16, 11, 6}},
	{"MMI0", [](u32 i) { return (28u << 26) | 8 | (i << 6); }, {21, 16, 11}},
	{"MMI1", [](u32 i) { return (28u << 26) | 40 | (i << 6); }, {21, 16, 11}},
	{"MMI2", [](u32 i) { return (28u << 26) | 9 | (i << 6); }, {21, 16, 11}},
	{"MMI3", [](u32 i) { return (28u << 26) | 41 | (i << 6); }, {21, 16, 11}},
	{"COP0", [](u32 i) { return (16u << 26) | (i << 21); }, {16, 11, 6, 0}},
	{"COP0_BC0", [](u32 i) { return (16u << 26) | (8u << 21) | (i << 16); }, {11, 6, 0}},
	{"COP0_C0", [](u32 i) { return (16u << 26) | (16u << 21) | i; }, {16, 11, 6}},
	{"COP1", [](u32 i) { return (17u << 26) | (i << 21); }, {16, 11, 6, 0}},
	{"COP1_BC1", [](u32 i) { return (17u << 26) | (8u << 21) | (i << 16); }, {11, 6, 0}},
	{"COP1_S", [](u32 i) { return (17u << 26) | (16u << 21) | i; }, {16, 11, 6}},
	{"COP1_W", [](u32 i) { return (17u << 26) | (20u << 21) | i; }, {16, 11, 6}},
};

// Gives each field its own nonzero value, 1 to 5, so set fields never look like register zero or
// like each other. Every value fits its field and cannot carry into the next one; shift 0 takes
// the default.
u32 FieldValue(u32 shift)
{
	switch (shift)
	{
		case 21: return 1u << 21;
		case 16: return 2u << 16;
		case 11: return 3u << 11;
		case 6: return 4u << 6;
		default: return 5;
	}
}

// objdump's names for our records where they are not our mnemonic in lower case with '.' for '_'.
const std::map<std::string, std::set<std::string>> objdumpNames = {
	{"ORI", {"ori", "dli"}},
	{"SUB", {"sub", "neg"}},
	{"SUBU", {"subu", "negu"}},
	{"DSUB", {"dsub", "dneg"}},
	{"DSUBU", {"dsubu", "dnegu"}},
	{"SYNC", {"sync", "sync.p", "sync.l"}},
	{"PMFHL", {"pmfhl.lw", "pmfhl.uw", "pmfhl.slw", "pmfhl.lh", "pmfhl.sh"}},
	{"PMTHL", {"pmthl.lw"}},
	{"CVT_W", {"trunc.w.s", "cvt.w.s"}},
	{"CVT_S", {"cvt.s.w"}},
	{"C_F", {"c.f.s"}},
	{"C_EQ", {"c.eq.s"}},
	{"C_LT", {"c.lt.s"}},
	{"C_LE", {"c.le.s"}},
};

// The tables hold all of COP2 as one leaf, so any coprocessor 2 move, branch or name starting with
// v counts as a match.
bool IsCop2Name(const std::string& name)
{
	static const std::set<std::string> moves = {"qmfc2", "qmtc2", "cfc2", "ctc2", "bc2f", "bc2t", "bc2fl", "bc2tl"};
	return moves.count(name) || (name.size() > 1 && name[0] == 'v');
}

// Tries three rules in order, and the first that applies decides. An entry in objdumpNames
// replaces the lower-case rule instead of adding to it, which is why ORI has to list "ori" beside
// "dli".
bool ObjdumpNames(const std::string& mnemonic, const std::string& name)
{
	if (mnemonic == "COP2")
		return IsCop2Name(name);
	if (const auto it = objdumpNames.find(mnemonic); it != objdumpNames.end())
		return it->second.count(name) != 0;
	// ADDA_S becomes adda.s, for example. The cast to unsigned char is needed because tolower is
	// undefined for negative values other than EOF.
	std::string lower;
	for (char c : mnemonic)
		lower += c == '_' ? '.' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return lower == name;
}

// Words that objdump cannot name, or names as a bare coprocessor operation, tell nothing.
bool Uninformative(const std::string& name)
{
	return name == ".word" || name == "c0" || name == "c1" || name == "c2";
}

// Fillers are told apart by mnemonic alone, since they are leaves with functions and a cost like
// real instructions. A new filler name has to be added here, or it would be expected to have an
// objdump name.
bool IsFiller(const R5900OpcodeRecord& record)
{
	const std::string name = record.mnemonic;
	return name == "Unknown" || name == "MMI_Unknown" || name == "COP0_Unknown" || name == "COP1_Unknown";
}

// Returns names in the order Objdump yields its lines. Callers pair them with words by index, so
// they must check that the counts agree. The no-aliases option makes objdump prefer real
// instruction names to pseudo-instructions.
std::vector<std::string> Disassemble(const ScratchDir& dir, const std::vector<u32>& words)
{
	std::vector<std::string> names;
	for (const auto& [address, line] : Objdump(dir, words, "-m mips:5900 -EL -M no-aliases"))
		names.push_back(line.mnemonic);
	return names;
}

// Works in three passes: collect samples, disassemble them all with one objdump run, then compare.
// It finally requires that each real instruction was matched at least once, so that skipped words
// cannot hide an instruction that was never compared.
TEST_F(EeStateTest, DecoderAgreesWithObjdumpOnEveryEncodingClass)
{
	struct Sample
	{
		u32 word;
		// Points into the table's entries and is used after the collecting loop ends, so those
		// entries must outlive it.
		const R5900OpcodeRecord* entry;
	};
	std::vector<Sample> samples;
	for (const R5900OpcodeTableInfo& table : r5900OpcodeTables())
	{
		const TableEncoding* encoding = nullptr;
		for (const TableEncoding& e : encodings)
			if (std::string(e.table) == table.name)
				encoding = &e;
		ASSERT_NE(encoding, nullptr) << table.name;
		for (u32 index = 0; index < table.entries.size(); ++index)
		{
			const R5900OpcodeRecord& entry = table.entries[index];
			// A class entry only leads to another table, whose own pass generates the words
			// beneath it.
			if (!entry.IsLeaf())
				continue;
			const u32 fields = static_cast<u32>(encoding->freeFields.size());
			// Runs through every subset of the free fields, so objdump sees unused fields both
			// zero and set and has a chance to recognise at least one form. REGIMM has four free
			// fields and thus 16 words per leaf: for index 1, combo 5 sets fields 0 and 2, giving
			// 0x04010000 | (1 << 21) | (4 << 6) = 0x04210100.
			for (u32 combo = 0; combo < (1u << fields); ++combo)
			{
				u32 word = encoding->prefix(index);
				for (u32 f = 0; f < fields; ++f)
					if (combo & (1u << f))
						word |= FieldValue(encoding->freeFields[f]);
				samples.push_back({word, &entry});
			}
		}
	}

	ScratchDir dir("ee-decoder");
	std::vector<u32> words;
	for (const Sample& s : samples)
		words.push_back(s.word);
	const std::vector<std::string> names = Disassemble(dir, words);
	// A missing or extra line would shift all later names onto the wrong words, so the comparison
	// cannot go on.
	ASSERT_EQ(names.size(), samples.size());

	std::set<std::string> confirmed;
	// Fillers are left out because they have no objdump name that could confirm them.
	std::vector<const R5900OpcodeRecord*> leaves;
	for (const R5900OpcodeRecord* record : r5900NamedRecords())
		if (record->IsLeaf() && !IsFiller(*record))
			leaves.push_back(record);

	for (size_t i = 0; i < samples.size(); ++i)
	{
		const Sample& s = samples[i];
		const std::string ours = Mnemonic(s.word);
		ASSERT_EQ(ours, s.entry->mnemonic) << std::hex << s.word; // the table walk reaches the entry
		// Comes after the check of our own table walk, so that check covers these words too.
		// Skipping adds nothing to confirmed.
		if (Uninformative(names[i]))
			continue;
		if (IsFiller(*s.entry))
		{
			// objdump may know instructions the R5900 lacks, but none the R5900 has.
			for (const R5900OpcodeRecord* leaf : leaves)
				EXPECT_FALSE(ObjdumpNames(leaf->mnemonic, names[i]))
					<< std::hex << s.word << ": we decode " << ours << ", objdump says " << names[i];
			continue;
		}
		EXPECT_TRUE(ObjdumpNames(ours, names[i]))
			<< std::hex << s.word << ": we say " << ours << ", objdump says " << names[i];
		// Reached only for real instructions with an informative name. A mismatch above is still
		// inserted, but it has already failed the test.
		confirmed.insert(ours);
	}
	for (const R5900OpcodeRecord* leaf : leaves)
		EXPECT_TRUE(confirmed.count(leaf->mnemonic)) << leaf->mnemonic << " never confirmed by objdump";
	EXPECT_EQ(leaves.size(), 260u);
}

// ------------------------------------------------------------------------------------------------
//  Shape of the tables
// ------------------------------------------------------------------------------------------------
TEST_F(EeStateTest, TablesHaveTheirSizesAndNamedRecords)
{
	const std::map<std::string, size_t> sizes = {{"Primary", 64},  {"SPECIAL", 64}, {"REGIMM", 32},  {"MMI", 64},
												 {"MMI0", 32},     {"MMI1", 32},    {"MMI2", 32},    {"MMI3", 32},
												 {"COP0", 32},     {"COP0_BC0", 4}, {"COP0_C0", 64}, {"COP1", 32},
												 {"COP1_BC1", 32}, {"COP1_S", 64},  {"COP1_W", 64}};
	ASSERT_EQ(r5900OpcodeTables().size(), 15u);
	for (const R5900OpcodeTableInfo& table : r5900OpcodeTables())
		EXPECT_EQ(table.entries.size(), sizes.at(table.name)) << table.name;

	size_t classes = 0, leaves = 0;
	std::set<std::string> names;
	for (const R5900OpcodeRecord* record : r5900NamedRecords())
	{
		// insert reports false for a name seen before, so this catches duplicates, which would
		// make NamedRecord ambiguous.
		EXPECT_TRUE(names.insert(record->mnemonic).second) << record->mnemonic;
		if (record->IsLeaf())
		{
			++leaves;
			EXPECT_NE(record->interpreterFn, nullptr) << record->mnemonic;
			EXPECT_NE(record->disassemblerFn, nullptr) << record->mnemonic;
		}
		else
		{
			++classes;
			EXPECT_EQ(record->cycleCost, 0) << record->mnemonic;
			EXPECT_EQ(record->interpreterFn, nullptr) << record->mnemonic;
			EXPECT_EQ(record->disassemblerFn, nullptr) << record->mnemonic;
		}
	}
	// One class for each of the 15 tables except Primary, where decoding starts.
	EXPECT_EQ(classes, 14u);
	EXPECT_EQ(leaves, 264u); // 260 instructions and 4 fillers
}

// Pins words whose neighbours decode differently. Function 36 is CVT_W under format 16 but a
// filler under format 20, and 32 is the reverse. An rt of 5 keeps only its low two bits in the
// four-entry COP0 branch table, giving index 1, BC0T; the COP1 branch table has 32 entries, so 5
// stays 5 and lands on a filler.
TEST_F(EeStateTest, DecodingEdges)
{
	const struct
	{
		u32 word;
		const char* mnemonic;
	} cases[] = {
		{0x00000000, "SLL"},
		{19u << 26, "Unknown"},
		{29u << 26, "Unknown"},
		{48u << 26, "Unknown"},
		{61u << 26, "Unknown"},
		{(16u << 26) | (8u << 21) | (5u << 16), "BC0T"}, // only rt bits 16-17 select
		{(16u << 26) | (8u << 21) | (7u << 16), "BC0TL"},
		{(17u << 26) | (8u << 21) | (5u << 16), "COP1_Unknown"},
		{(17u << 26) | (17u << 21), "COP1_Unknown"}, // no double format
		{(17u << 26) | (20u << 21) | 36, "COP1_Unknown"},
		{(17u << 26) | (16u << 21) | 32, "COP1_Unknown"},
		{(17u << 26) | (16u << 21) | 36, "CVT_W"},
		{(17u << 26) | (20u << 21) | 32, "CVT_S"},
		{(28u << 26) | 8 | (11u << 6), "MMI_Unknown"},
		{(28u << 26) | 40, "MMI_Unknown"}, // MMI1 index 0 is a filler
		{(28u << 26) | 40 | (1u << 6), "PABSW"},
		{(28u << 26) | 9 | (29u << 6), "PDIVBW"},
		{(28u << 26) | 41 | (30u << 6), "PEXCW"},
		{(16u << 26) | (16u << 21) | 24, "ERET"},
		{(16u << 26) | (3u << 21), "COP0_Unknown"},
		{18u << 26, "COP2"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Mnemonic(c.word), c.mnemonic) << std::hex << c.word;
}

// Rows are keyed by cost. Leaves outside the MMI tables are compared only if a row names them, so
// a new one needs adding here.
TEST_F(EeStateTest, CostTable)
{
	const std::map<int, std::vector<const char*>> costs = {
		{9, {"Unknown", "MMI_Unknown", "COP0_Unknown", "COP1_Unknown", "COP2",  "CACHE", "PREF",  "SYSCALL", "BREAK",
			 "SYNC",    "J",           "JAL",          "JR",           "JALR",  "ADDI",  "ADDIU", "DADDI",   "DADDIU",
			 "SLTI",    "SLTIU",       "ANDI",         "ORI",          "XORI",  "LUI",   "SLL",   "SRL",     "SRA",
			 "SLLV",    "SRLV",        "SRAV",         "DSLLV",        "DSRLV", "DSRAV", "DSLL",  "DSRL",    "DSRA",
			 "DSLL32",  "DSRL32",      "DSRA32",       "ADD",          "ADDU",  "SUB",   "SUBU",  "DADD",    "DADDU",
			 "DSUB",    "DSUBU",       "AND",          "OR",           "XOR",   "NOR",   "SLT",   "SLTU",    "MOVZ",
			 "MOVN",    "MFHI",        "MTHI",         "MFLO",         "MTLO",  "MFSA",  "MTSA",  "MTSAB",   "MTSAH",
			 "MFHI1",   "MTHI1",       "MFLO1",        "MTLO1"}},
		{7, {"MFC0",  "MTC0",  "TLBR", "TLBWI", "TLBWR",  "TLBP",  "ERET",   "EI",    "DI",    "MFC1",
			 "CFC1",  "MTC1",  "CTC1", "ADD_S", "ADDA_S", "SUB_S", "SUBA_S", "ABS_S", "MOV_S", "NEG_S",
			 "MAX_S", "MIN_S", "C_F",  "C_EQ",  "C_LT",   "C_LE",  "CVT_S",  "CVT_W"}},
		{11, {"BEQ",   "BNE",   "BLEZ",  "BGTZ",   "BEQL",   "BNEL",    "BLEZL",   "BGTZL", "BLTZ",
			  "BGEZ",  "BLTZL", "BGEZL", "BLTZAL", "BGEZAL", "BLTZALL", "BGEZALL", "BC0F",  "BC0T",
			  "BC0FL", "BC0TL", "BC1F",  "BC1T",   "BC1FL",  "BC1TL",   "TGE",     "TGEU",  "TLT",
			  "TLTU",  "TEQ",   "TNE",   "TGEI",   "TGEIU",  "TLTI",    "TLTIU",   "TEQI",  "TNEI"}},
		{14, {"LB",   "LH",   "LW",   "LBU",   "LHU",   "LWU",   "LWL",   "LWR",   "LD",    "LDL",  "LDR",
			  "LQ",   "SB",   "SH",   "SW",    "SWL",   "SWR",   "SD",    "SDL",   "SDR",   "SQ",   "LWC1",
			  "SWC1", "LQC2", "SQC2", "PMTHI", "PMTLO", "PADDW", "QFSRV", "PLZCW", "PMFHL", "PCPYH"}},
		{16, {"MULT", "MULTU", "MULT1", "MULTU1", "MADD", "MADDU", "MADD1", "MADDU1"}},
		{24,
		 {"PMULTW", "PMULTUW", "PMULTH", "PMADDW", "PMADDUW", "PMSUBW", "PMADDH", "PMSUBH", "PHMADH", "PHMSBH", "PMFHI",
		  "PMFLO"}},
		{32, {"MUL_S", "MULA_S", "MADD_S", "MSUB_S", "MADDA_S", "MSUBA_S"}},
		{48, {"DIV_S", "SQRT_S"}},
		{64, {"RSQRT_S"}},
		{112, {"DIV", "DIVU", "DIV1", "DIVU1"}},
		{176, {"PDIVW", "PDIVUW", "PDIVBW"}},
	};
	for (const auto& [cost, names] : costs)
		for (const char* name : names)
		{
			const R5900OpcodeRecord* record = NamedRecord(name);
			ASSERT_NE(record, nullptr) << name;
			EXPECT_EQ(record->cycleCost, cost) << name;
		}

	// Every MMI-table leaf that no row names costs 14.
	std::set<std::string> named;
	for (const auto& [cost, names] : costs)
		named.insert(names.begin(), names.end());
	const std::set<std::string> mmiTables = {"MMI", "MMI0", "MMI1", "MMI2", "MMI3"};
	for (const R5900OpcodeTableInfo& table : r5900OpcodeTables())
	{
		if (!mmiTables.count(table.name))
			continue;
		for (const R5900OpcodeRecord& entry : table.entries)
		{
			// MFHI1, DIV1 and MMI_Unknown, among others, sit in these tables with costs of their
			// own; their rows keep them out of the default.
			if (entry.IsLeaf() && !named.count(entry.mnemonic))
			{
				EXPECT_EQ(entry.cycleCost, 14) << entry.mnemonic;
			}
		}
	}
}

TEST_F(EeStateTest, FillersRunSilentlyOrWarnAndCostNine)
{
	EeTestMemory::Reset();
	const struct
	{
		u32 word;
		const char* warning; // null: silent
		const char* text;
	} cases[] = {
		{19u << 26, nullptr, "?????"},
		{(28u << 26) | 8 | (11u << 6), "Unknown MMI opcode called", "MMI ??"},
		{(16u << 26) | (16u << 21) | 3, "Unknown COP0 opcode called", "COP0 ??"},
		{(17u << 26) | (17u << 21), "Unknown FPU/COP1 opcode called", "FPU ??"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.text);
		// Made anew for each case, since the lines are compared as a whole and must hold only this
		// case's output.
		ConsoleCapture capture;
		ResetEeState();
		EeTestMemory::Write32(0x3000, c.word);
		cpuRegs.pc = 0x3000;
		// Copied after pc is set and before the step, so the comparisons below show that a filler
		// leaves the general and COP0 registers alone while pc moves on by 4.
		const EeRegisters before = cpuRegs;
		eeInterpExecOne();
		EXPECT_EQ(cpuRegs.pc, 0x3004u);
		EXPECT_EQ(eeCycleAccumulator, 9u);
		EXPECT_EQ(std::memcmp(&cpuRegs.gpr, &before.gpr, sizeof(before.gpr)), 0);
		EXPECT_EQ(std::memcmp(&cpuRegs.cp0, &before.cp0, sizeof(before.cp0)), 0);
		const std::vector<std::string> wantLines =
			c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
		EXPECT_EQ(ConsoleCapture::Lines(), wantLines);

		// No word is set here: the lookup relies on the cpuRegs.code left by the step just
		// executed.
		const R5900OpcodeRecord& record = r5900FindRecord();
		std::string text;
		record.disassemblerFn(text);
		EXPECT_EQ(text, c.text);
	}
}

// Calls the recompiler handler directly, without running anything. Each message ends with the
// whole word in hex, so 19 << 26 must appear as 4c000000.
TEST_F(EeStateTest, FillersReportToTheRecompiler)
{
	const struct
	{
		u32 word;
		const char* error;
	} cases[] = {
		{19u << 26, "EE: Unrecognized op 4c000000"},
		{(28u << 26) | 8 | (11u << 6), "EE: Unrecognized MMI op 700002c8"},
		{(16u << 26) | (16u << 21) | 3, "EE: Unrecognized COP0 op 42000003"},
		{(17u << 26) | (17u << 21), "EE: Unrecognized FPU/COP1 op 46200000"},
	};
	for (const auto& c : cases)
	{
		ConsoleCapture capture;
		cpuRegs.code = c.word;
		r5900FindRecord().recompilerFn();
		EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{c.error});
	}
}
} // namespace
