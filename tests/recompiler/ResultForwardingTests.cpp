// The last result in EAX: an op that ends with EAX holding the low word it stored lets the next op take
// that word from EAX, and copies of the results before it wait in ESI and EDI. Chains of producers and
// consumers of every kind run against the interpreter, with the ops that end the copies between them,
// and the compiled code of a chain is checked for the reloads it no longer needs.

#include "KitTestSupport.h"

#include "EE/R5900.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecompiler.h"

#include "EmitterTestSupport.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

using DiffKit::Engine;
using DiffKit::ProgramBase;

namespace
{
// Values the compiler cannot know: stored as constants, then loaded back. $4 is the data area (a
// constant base), $20 the same address as a run-time value; $6 and $7 are 32-bit values, $9 and $24
// 64-bit ones whose high words are not sign extensions.
const char* const Inputs = "\tlui $4, 0x0008\n"
						   "\tlui $2, 0x8123\n\tori $2, $2, 0x4567\n\tsw $2, 0($4)\n"
						   "\tlui $2, 0x7FFF\n\tori $2, $2, 0xFFF0\n\tsw $2, 4($4)\n"
						   "\tlui $2, 0x1234\n\tori $2, $2, 0x5678\n\tdsll32 $2, $2, 0\n\tori $2, $2, 0x9ABC\n"
						   "\tsd $2, 8($4)\n"
						   "\tlui $2, 0xF0F0\n\tdsll32 $2, $2, 0\n\tlui $3, 0x8000\n\tor $2, $2, $3\n\tsd $2, 16($4)\n"
						   "\tsw $4, 32($4)\n"
						   "\tlw $6, 0($4)\n\tlw $7, 4($4)\n\tld $9, 8($4)\n\tld $24, 16($4)\n\tlw $20, 32($4)\n";

class ResultForwardingTest : public KitTest::Fixture
{
protected:
	// The instructions of the block compiled at the program's start that read one of the words of the
	// register file (an operand after the comma; a write names it before).
	static std::vector<std::string> ReadsOf(const std::vector<uint8_t>& program,
											std::initializer_list<const void*> words)
	{
		DiffKit::Load(Engine::Recompiler, program, DiffKit::Options{});
		const u8* const from = static_cast<const u8*>(eeRecWritePtr);
		eeRecCompileBlock(ProgramBase);
		const std::vector<u8> code(from, static_cast<const u8*>(eeRecWritePtr));
		std::vector<std::string> reads;
		const std::vector<EmitterTest::DisasmLine> lines = EmitterTest::Disassemble(code);
		for (size_t i = 0; i < lines.size(); ++i)
		{
			const std::string& text = lines[i].Text;
			const size_t comma = text.find(',');
			for (const void* word : words)
			{
				const u32 address = static_cast<u32>(reinterpret_cast<uptr>(word));
				char operand[32], upper[48];
				std::snprintf(operand, sizeof(operand), "ds:0x%x", address);
				std::snprintf(upper, sizeof(upper), "mov ds:0x%x,eax", address + 4);
				if (comma == std::string::npos || text.find(operand, comma) == std::string::npos)
					continue;
				// The upper word a result left pending is the sign of the lower one, stored once when the block
				// ends: that read is the completion of the register, not an op taking its operand.
				const bool completesUpper = text == std::string("mov eax,") + operand && i + 2 < lines.size() &&
											lines[i + 1].Text == "sar eax,0x1f" && lines[i + 2].Text == upper;
				if (!completesUpper)
					reads.push_back(text);
			}
		}
		return reads;
	}
};

TEST_F(ResultForwardingTest, ChainsOfEveryKindAgreeWithTheInterpreter)
{
	struct Case
	{
		const char* name;
		const char* body; // after Inputs
	};
	const Case cases[] = {
		{"sums into sums, either operand", "\taddu $5, $6, $7\n\taddu $8, $9, $5\n\taddu $8, $8, $24\n"
										   "\taddu $10, $8, $8\n\tsubu $11, $10, $6\n\tsubu $12, $7, $11\n"},
		{"immediates, in place and not", "\taddiu $5, $6, 0x7FFF\n\taddiu $5, $5, -1\n\taddiu $5, $5, 0\n"
										 "\taddiu $8, $5, 1\n\tandi $10, $8, 0xFF0F\n\tori $10, $10, 0x8000\n"
										 "\txori $11, $10, 0x1234\n\txori $11, $11, 0\n\tandi $11, $11, 0\n"},
		{"logic with 64-bit partners", "\taddu $5, $6, $7\n\txor $8, $9, $5\n\tor $10, $8, $24\n"
									   "\tnor $11, $10, $9\n\tand $11, $11, $24\n\txor $12, $24, $11\n"
									   "\tor $12, $12, $12\n\tnor $13, $12, $12\n\txor $14, $13, $13\n"},
		{"logic with constants, in place", "\taddu $5, $6, $7\n\tlui $3, 0xFFFF\n\tand $5, $5, $3\n\tor $5, $5, $3\n"
										   "\tnor $5, $5, $0\n\tlui $3, 0\n\txor $8, $5, $3\n\tor $8, $8, $9\n"},
		{"ORI and XORI keep the source's high word", "\txor $5, $9, $6\n\tori $8, $5, 0x00F0\n\txori $10, $8, 0xFFFF\n"
													 "\tor $11, $24, $6\n\tori $11, $11, 1\n"},
		{"shifts", "\taddu $5, $6, $7\n\tsll $8, $5, 7\n\tsrl $10, $8, 3\n\tsra $11, $10, 1\n\tsra $11, $11, 0\n"
				   "\tsllv $12, $11, $7\n\tsrav $13, $12, $6\n\tsrlv $14, $13, $0\n"},
		{"set-less-than into branches",
		 "\tslt $5, $6, $7\n\tbeq $5, $0, 1f\n\taddu $8, $5, $5\n\taddiu $8, $8, 100\n1:\n"
		 "\tsltu $10, $6, $7\n\tbne $10, $0, 2f\n\tor $11, $10, $6\n\taddiu $11, $11, 7\n2:\n"
		 "\tslti $12, $24, -1\n\tsltiu $13, $12, 1\n\tbeq $13, $12, 3f\n\tnop\n\taddiu $14, $0, 9\n3:\n"},
		{"compares against either side and a constant",
		 "\taddu $5, $6, $7\n\tbeq $8, $5, 1f\n\taddu $10, $5, $6\n\taddiu $10, $10, 1\n1:\n"
		 "\taddu $11, $6, $6\n\tbne $11, $5, 2f\n\tnop\n\taddiu $12, $0, 5\n2:\n"
		 "\taddiu $13, $6, 3\n\tlui $3, 0x8123\n\tori $3, $3, 0x456A\n\tbeq $13, $3, 3f\n\tnop\n"
		 "\taddiu $14, $0, 6\n3:\n\tsubu $15, $13, $3\n\tbnel $15, $0, 4f\n\taddu $16, $15, $15\n4:\n"},
		{"loads and stores through a base just computed",
		 "\taddiu $5, $20, 0x40\n\tsw $6, 0($5)\n\taddiu $5, $5, 4\n\tsw $5, 0($5)\n\tlw $8, -4($5)\n"
		 "\taddu $10, $8, $8\n\tsb $10, 3($5)\n\tlbu $11, 3($5)\n\taddu $12, $11, $9\n\tsh $12, 8($5)\n"
		 "\tlh $13, 8($5)\n\tsltu $14, $13, $6\n\tlw $15, 0($5)\n\tsw $15, 12($5)\n\tlw $16, 12($5)\n"},
		{"a load of the register the next op adds", "\tlw $5, 0($20)\n\taddu $5, $5, $5\n\tlb $8, 1($20)\n"
													"\tsubu $8, $0, $8\n\tlhu $10, 2($20)\n\txor $10, $10, $24\n"},
		{"the delay slot on both paths",
		 "\taddu $5, $6, $7\n\tbne $5, $6, 1f\n\taddu $8, $5, $5\n\taddiu $10, $0, 1\n1:\n"
		 "\tsubu $11, $5, $5\n\tbeq $11, $0, 2f\n\taddiu $12, $11, 2\n\taddiu $13, $0, 3\n2:\n"
		 "\taddu $14, $12, $6\n\tbeql $14, $6, 3f\n\taddu $15, $14, $14\n3:\n"},
		// Results kept in ESI and EDI for the ops after the next one.
		{"results two and three ops back", "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\taddu $10, $8, $5\n"
										   "\txor $11, $5, $10\n\tsubu $12, $11, $5\n\tsltu $13, $5, $8\n"
										   "\tsw $5, 0($20)\n\tlw $14, 0($20)\n\tbne $13, $5, 1f\n\tnop\n"
										   "\taddiu $15, $0, 1\n1:\n"},
		{"a result overwritten by an op that keeps no copies",
		 "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tdsll $5, $9, 4\n\taddu $10, $8, $5\n\taddu $11, $5, $8\n"},
		{"a result overwritten by a constant",
		 "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tlui $5, 0x4321\n\taddu $10, $8, $5\n\taddu $11, $5, $6\n"},
		{"a result overwritten without going through EAX",
		 "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tandi $5, $5, 0\n\taddu $10, $8, $5\n\taddu $11, $6, $7\n"
		 "\taddu $12, $6, $6\n\txor $11, $11, $11\n\taddu $13, $12, $11\n"},
		{"the slot of a branch not taken starts from the copies before it",
		 "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tbeq $8, $7, 1f\n\taddu $10, $10, $5\n\taddu $11, $10, $8\n1:\n"},
		{"a likely branch not taken skips the slot's copies",
		 "\taddu $15, $6, $6\n\taddu $18, $7, $7\n\tbeql $15, $0, 1f\n\taddu $16, $6, $7\n"
		 "\taddu $19, $16, $0\n\taddu $21, $18, $16\n1:\n"},
		{"a result overwritten by a HI/LO move",
		 "\taddu $5, $6, $7\n\tmult $6, $7\n\tmflo $5\n\taddu $10, $5, $8\n\taddu $11, $6, $5\n"},
		{"unaligned loads between (they use EDI)",
		 "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tlwl $10, 1($20)\n\tlwr $10, 4($20)\n\taddu $11, $5, $8\n"
		 "\taddu $12, $10, $5\n\tswl $8, 9($20)\n\taddu $13, $8, $5\n"},
		{"both branch paths read copies made before the branch",
		 "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tbne $8, $7, 1f\n\taddu $10, $5, $8\n\taddu $11, $5, $10\n"
		 "1:\n\taddu $12, $5, $8\n\taddu $13, $10, $5\n\tsubu $14, $8, $8\n\taddu $15, $6, $6\n"
		 "\tbeql $14, $0, 2f\n\taddu $16, $15, $14\n\taddu $16, $0, $0\n2:\n\taddu $17, $16, $15\n"},
		{"a jump's delay slot makes results while ESI holds the target",
		 "\tlui $2, 0x0010\n\tori $2, $2, 0x300\n\tsw $2, 40($4)\n\tlw $2, 40($4)\n\taddu $5, $6, $7\n"
		 "\taddu $8, $6, $6\n\tjr $2\n\taddu $10, $5, $8\n\t.org 0x300\n\taddu $11, $10, $5\n"
		 "\tlw $2, 40($4)\n\tori $2, $2, 0x100\n\tjalr $3, $2\n\taddu $12, $11, $11\n\t.org 0x400\n"
		 "\taddu $13, $12, $3\n"},
		// Sign-extended values: logic works their upper words out of the lower ones.
		{"logic of sign-extended results",
		 "\taddu $5, $6, $7\n\tsll $8, $6, 3\n\txor $10, $5, $8\n\tnor $11, $10, $5\n\tand $12, $11, $8\n"
		 "\tor $13, $12, $10\n\tori $14, $13, 0x8001\n\txori $15, $14, 0xFFFF\n\tandi $16, $15, 0x8F0F\n"
		 "\tlb $17, 3($20)\n\txor $18, $17, $5\n\tlhu $19, 2($20)\n\tor $21, $19, $18\n\tslt $22, $21, $5\n"
		 "\txor $23, $22, $21\n\tlui $3, 0x8000\n\txor $25, $23, $3\n\tnor $25, $25, $0\n\tori $25, $25, 7\n"},
		{"logic of values that are not sign-extended",
		 "\tdsll32 $5, $6, 0\n\txor $8, $5, $7\n\tlwu $10, 0($20)\n\txor $11, $10, $6\n\tori $12, $10, 1\n"
		 "\taddu $13, $6, $7\n\tdsrl $13, $13, 1\n\tor $14, $13, $7\n\txori $15, $13, 3\n"
		 "\taddu $16, $6, $7\n\tlui $3, 0x8000\n\tdsrl32 $3, $3, 0\n\tand $17, $16, $3\n"
		 "\taddu $18, $6, $6\n\tmflo $18\n\tor $19, $18, $6\n\txor $21, $9, $6\n\tnor $22, $21, $6\n"},
		{"compares of values that are not sign-extended",
		 "\tlwu $5, 0($20)\n\tlw $8, 0($20)\n\tbeq $5, $8, 1f\n\tnop\n\taddiu $10, $0, 1\n1:\n"
		 "\tsltu $11, $5, $8\n\tslt $12, $8, $5\n\tsltiu $13, $5, -1\n\tslti $14, $5, 0\n\tbne $5, $8, 2f\n\tnop\n"
		 "\taddiu $15, $0, 1\n2:\n\tslt $16, $8, $6\n\tsltu $17, $9, $8\n\tbeq $9, $6, 3f\n\tnop\n"
		 "\taddiu $18, $0, 2\n3:\n"},
		{"a jump through a register just computed",
		 "\tlui $5, 0x0010\n\taddu $5, $5, $0\n\tlw $8, 32($4)\n"
		 "\tsubu $8, $8, $8\n\taddu $5, $5, $8\n\tori $5, $5, 0x200\n"
		 "\tjr $5\n\taddiu $10, $5, 1\n\t.org 0x200\n\taddu $11, $10, $10\n"},
		// HI and LO: a move right after the multiply or divide takes the word from a host register.
		{"multiplies and divides of results just made, and of one value twice",
		 "\taddu $5, $6, $7\n\tmult $5, $5\n\tmflo $8\n\tmultu $8, $5\n\tmfhi $10\n\taddu $11, $6, $6\n"
		 "\tdiv $0, $10, $5\n\tmflo $12\n\tdivu $0, $12, $12\n\tmfhi $13\n\tmult $6, $13\n\tmfhi $14\n"},
		{"HI/LO moves not right after the multiply",
		 "\tmult $6, $7\n\taddu $5, $6, $7\n\tmflo $8\n\tmfhi $10\n\tdivu $0, $6, $7\n\tmfhi $11\n\tmflo $12\n"},
		{"HI/LO moves of the other half",
		 "\taddu $5, $6, $7\n\tmult $6, $7\n\tmflo1 $5\n\taddu $16, $5, $5\n\tmult1 $7, $7\n\tmfhi $8\n"
		 "\tmultu1 $6, $7\n\tmfhi1 $10\n\tdiv1 $0, $6, $7\n\tmflo1 $11\n\tdivu1 $0, $6, $7\n\tmflo $12\n"},
		{"a HI/LO move after MTLO and MTHI", "\tmult $6, $7\n\tmtlo $9\n\tmflo $5\n\tmultu $6, $7\n\tmthi $24\n"
											 "\tmfhi $8\n\tmult1 $6, $7\n\tmtlo1 $9\n\tmflo1 $10\n"},
		{"a HI/LO move in a delay slot", "\tmult $6, $7\n\tbeq $6, $6, 1f\n\tmflo $5\n1:\n\taddu $8, $5, $5\n"
										 "\tmultu $6, $7\n\tbne $6, $6, 2f\n\tmfhi $10\n\taddu $11, $10, $6\n2:\n"},
		{"a multiply that writes rd", "\tmult $5, $6, $7\n\taddu $8, $5, $5\n\tmultu $10, $5, $8\n\tmflo $11\n"
									  "\tsubu $12, $10, $11\n\tmult1 $13, $6, $6\n\tmfhi1 $14\n\taddu $15, $13, $14\n"
									  "\tmult $6, $6, $7\n\taddu $16, $6, $0\n"},
		{"constant operands, division by zero and the overflow",
		 "\tlui $3, 0xCCCC\n\tori $3, $3, 0xCCCD\n\tmultu $6, $3\n\tmfhi $5\n\tsrl $5, $5, 2\n\tori $3, $0, 7\n"
		 "\tdivu $0, $6, $3\n\tmflo $8\n\tmult $3, $7\n\tmflo $10\n\tlui $3, 0x8000\n\taddiu $13, $0, -1\n"
		 "\tdiv $0, $3, $13\n\tmflo $11\n\tmfhi $12\n\tdivu $0, $6, $0\n\tmflo $14\n\tmfhi $15\n"
		 "\tdiv $0, $6, $0\n\tmflo $16\n\tdiv $0, $7, $0\n\tmflo $17\n\tdiv $0, $3, $0\n\tmfhi $18\n"},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + c.body);
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// A 32-bit result's upper word is left unstored while the ops after it need only its lower word; every op
// that could see the stale word in memory (a 64-bit partner, an op that copies upper words, a branch, a
// 64-bit or MMI op, a doubleword store) and the block's end find it stored. $5 is the pending result.
TEST_F(ResultForwardingTest, UpperWordsLeftPendingAreStoredBeforeAnythingSeesThem)
{
	struct Case
	{
		const char* name;
		const char* chain;
	};
	const Case cases[] = {
		{"a 64-bit result over a pending one", "\taddu $5, $6, $7\n\txor $5, $9, $24\n"},
		{"a pending source beside a 64-bit one", "\taddu $5, $6, $7\n\txor $8, $9, $5\n\tor $10, $5, $24\n"},
		{"a pending source with itself", "\taddu $5, $6, $7\n\tor $8, $5, $5\n\tnor $10, $5, $5\n\tand $11, $5, $5\n"},
		{"ORI and XORI of 0 copy the upper word", "\tsubu $5, $0, $7\n\tori $8, $5, 0\n\txori $10, $5, 0\n"},
		{"64-bit ops", "\taddu $5, $6, $7\n\tdsll32 $8, $5, 0\n\tdaddu $10, $5, $9\n\tdsra32 $11, $5, 0\n"},
		{"loads", "\tlw $5, 0($20)\n\tlbu $8, 3($20)\n\tlh $10, 0($20)\n\tdsrl32 $11, $5, 0\n\tdsrl32 $12, $8, 0\n"
				  "\tdaddu $13, $10, $10\n"},
		{"LWU's word is not sign-extended", "\taddu $5, $6, $7\n\tlwu $5, 0($20)\n\tdsrl32 $8, $5, 0\n"},
		{"compares with 64-bit partners",
		 "\taddu $5, $6, $7\n\tsltu $8, $5, $24\n\tslt $10, $9, $5\n\tslti $11, $5, 5\n"},
		{"logic in place", "\taddu $5, $6, $7\n\tandi $5, $5, 0x8001\n\txori $5, $5, 0xFFFF\n\tnor $5, $5, $0\n"
						   "\tsll $5, $5, 16\n\tor $5, $5, $0\n\tdsrl32 $8, $5, 0\n"},
		{"into a branch", "\taddu $5, $6, $7\n\tbeq $5, $9, 1f\n\tnop\n1:\n\tdsra32 $8, $5, 0\n"},
		{"into an MMI op", "\taddu $5, $6, $7\n\tpcpyld $8, $5, $5\n"},
		{"a doubleword store", "\tsubu $5, $0, $6\n\tsd $5, 40($20)\n\tld $8, 40($20)\n"},
		{"a store of the pending word, then a 64-bit load", "\tsubu $5, $0, $6\n\tsw $5, 40($20)\n\tld $8, 40($20)\n"},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + c.chain);
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// A block that loops onto its own start tests at its entry that the values it combines or compares, and those
// it writes, are sign-extended, works them in their low words and goes round without the test, with the upper
// words of its results left unstored; every way out (not taken, an event test, the back edge once the block is
// dropped) stores them. A value that is not sign-extended fails the test, and the block is compiled again
// without it. Each loop also runs a second time, entered anew.
TEST_F(ResultForwardingTest, LoopsAgreeWhateverTheyAreEnteredWith)
{
	struct Case
	{
		const char* name;
		const char* setUp; // before the loop: $8 is its count, $10 and $11 its values
		const char* loop;  // the body, which counts $8 down
		const char* again; // before the second entry, which a linked jump makes
	};
	// The values' upper words last from one round to the next.
	const char* const logic = "\txor $10, $10, $6\n\tor $11, $11, $10\n";
	const char* const compare =
		"\tsltu $12, $10, $11\n\taddu $13, $13, $12\n\tslt $14, $11, $10\n\taddu $13, $13, $14\n";
	const Case cases[] = {
		{"sign-extended values", "\tori $8, $0, 5\n\taddu $10, $6, $0\n\taddu $11, $7, $0\n", logic, ""},
		{"a 64-bit value", "\tori $8, $0, 5\n\tor $10, $9, $0\n\taddu $11, $7, $0\n", logic, ""},
		{"sign-extended values compared", "\tori $8, $0, 5\n\taddu $10, $7, $0\n\taddu $11, $6, $0\n", compare, ""},
		{"a 64-bit value compared", "\tori $8, $0, 5\n\taddu $10, $7, $0\n\tor $11, $9, $0\n", compare, ""},
		// The entry test fails on the second entry, which a linked jump makes: the run must go on at the loop's
		// start, not where pc was last stored (which would count $16 up twice).
		{"sign-extended, then a 64-bit value", "\tori $8, $0, 5\n\taddu $10, $6, $0\n\taddu $11, $7, $0\n", logic,
		 "\tor $10, $9, $0\n\taddiu $16, $16, 1\n"},
		// Rounds enough for event tests on the way. $10 is negative in the second round only, so that after any
		// round the signs $10 and $11 have taken since the entry differ from it in one of them, never both:
		// an event exit that left their upper words stale would put a wrong one into $11 for good.
		{"event tests on the way", "\tori $8, $0, 3000\n\tori $21, $0, 2999\n\taddu $10, $7, $0\n\taddu $11, $7, $0\n",
		 "\txor $11, $11, $10\n\tsubu $10, $21, $8\n", ""},
		// Each round writes the loop's first op over with another, which drops the block while it runs: the
		// back edge must leave by the dispatcher from then on, to the new code.
		{"a loop that rewrites its first op",
		 "\tori $8, $0, 300\n\tlui $16, %hi(1f)\n\taddiu $16, $16, %lo(1f)\n\tlui $17, %hi(4f)\n"
		 "\taddiu $17, $17, %lo(4f)\n\tlw $17, 0($17)\n\taddu $10, $7, $0\n\taddu $11, $7, $0\n"
		 "\tbeq $0, $0, 1f\n\tnop\n4:\n\taddu $10, $10, $7\n",
		 "\taddu $10, $10, $6\n\txor $11, $11, $10\n\tsw $17, 0($16)\n", ""},
		// The body starts with two of the values it carries round in host registers ($11 and $12 here), and
		// the back edge puts them back there from wherever the round left them.
		{"values carried round in host registers",
		 "\tori $8, $0, 700\n\taddu $10, $7, $0\n\taddu $11, $6, $0\n\taddiu $12, $7, 5\n\tsubu $13, $0, $6\n",
		 "\tsltu $11, $6, $11\n\tsltu $12, $12, $12\n\tsll $10, $13, 3\n\txor $13, $13, $12\n\tsubu $12, $7, $10\n",
		 ""},
		// Three values go round in host registers, and each round leaves them one register on (the back edge's
		// moves go round a ring, one value set aside first) or two of them swapped.
		{"three values carried round, each a register on",
		 "\tori $8, $0, 700\n\taddu $10, $7, $0\n\taddu $11, $6, $0\n\taddiu $12, $7, 5\n\taddu $14, $0, $0\n",
		 "\txor $14, $10, $7\n\taddu $10, $11, $0\n\taddu $11, $12, $6\n\txor $12, $14, $11\n", ""},
		{"three values carried round, two swapped",
		 "\tori $8, $0, 700\n\taddu $10, $7, $0\n\taddu $11, $6, $0\n\taddiu $12, $7, 5\n\taddu $13, $0, $0\n",
		 "\tor $13, $11, $0\n\taddu $11, $10, $12\n\taddu $12, $12, $6\n\tsubu $10, $13, $7\n", ""},
		{"three values carried round, rotated the other way",
		 "\tori $8, $0, 700\n\taddu $10, $7, $0\n\taddu $11, $6, $0\n\taddiu $12, $7, 5\n\taddu $14, $0, $0\n",
		 "\txor $14, $12, $6\n\taddu $12, $11, $7\n\taddu $11, $10, $6\n\txor $10, $14, $12\n", ""},
	};
	for (const Case& c : cases)
	{
		// The same loop twice: the second entry finds the block as the first left it.
		const std::string loop =
			std::string(c.setUp) + "1:\n" + c.loop + "\taddiu $8, $8, -1\n\tbne $8, $0, 1b\n\tnop\n2:\n";
		const std::string twice = loop + "\tor $13, $10, $0\n\tor $14, $11, $0\n\tbne $15, $0, 3f\n\tnop\n" + c.again +
								  "\taddiu $15, $0, 1\n\tbeq $0, $0, 1b\n\tori $8, $0, 3\n3:\n";
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + "\tori $15, $0, 0\n" + twice);
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// The set-less-than ops take their 0/1 from the flags of a compare, 64-bit values from the borrow of the high
// words, a constant on either side (as the other operand's sign-extended form, or worked out as the one above
// it): equal values, values one apart and the extremes, on 64-bit run-time values. $5 is a compile-time constant.
TEST_F(ResultForwardingTest, SetLessThanAgreesWithAConstantOnEitherSide)
{
	struct Case
	{
		const char* name;
		const char* chain;
	};
	// $9's value as a constant, and one less.
	const char* const same = "\tlui $5, 0x1234\n\tori $5, $5, 0x5678\n\tdsll32 $5, $5, 0\n\tori $5, $5, 0x9ABC\n";
	const char* const below = "\tlui $5, 0x1234\n\tori $5, $5, 0x5678\n\tdsll32 $5, $5, 0\n\tori $5, $5, 0x9ABB\n";
	const Case cases[] = {
		{"equal", "\tsltu $10, $5, $9\n\tsltu $11, $9, $5\n\tslt $12, $5, $9\n\tslt $13, $9, $5\n"},
		{"one apart", "\tsltu $10, $5, $9\n\tsltu $11, $9, $5\n\tslt $12, $5, $9\n\tslt $13, $9, $5\n"},
		{"no value above the constant",
		 "\tdaddiu $5, $0, -1\n\tsltu $10, $5, $9\n\tsltu $11, $9, $5\n\tdsrl $5, $5, 1\n\tslt $12, $5, $24\n"
		 "\tslt $13, $24, $5\n"},
		{"signs that overflow the difference",
		 "\tdaddiu $5, $0, 1\n\tslt $10, $24, $5\n\tslt $11, $5, $24\n\tslt $12, $24, $9\n\tslt $13, $9, $24\n"
		 "\tsltu $14, $24, $9\n\tdsrl $15, $24, 1\n\tslt $16, $24, $15\n\tslt $17, $15, $24\n"},
		{"immediates", "\tsltiu $10, $9, -1\n\tslti $11, $24, 0\n\tslti $12, $9, 0x7FFF\n\tsltiu $13, $24, 5\n"},
	};
	for (const Case& c : cases)
	{
		const char* const constant = std::string(c.name) == "one apart" ? below : same;
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + constant + c.chain);
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// The ops after a producer read its result from EAX, ESI or EDI, not back from the register file: in the
// block's code the register's low word is only ever written, and read only where the block's end stores the
// upper word left pending. (The inputs never touch $5.)
TEST_F(ResultForwardingTest, TheOpsAfterTakeTheResultFromARegister)
{
	struct Case
	{
		const char* name;
		const char* chain;
	};
	const Case cases[] = {
		{"sum into a sum", "\taddu $5, $6, $7\n\taddu $8, $9, $5\n"},
		{"immediate into a shift", "\taddiu $5, $6, 3\n\tsll $8, $5, 2\n"},
		{"load into logic", "\tlw $5, 0($20)\n\txor $8, $5, $9\n"},
		{"sum into a store's base", "\taddiu $5, $20, 8\n\tsw $6, 0($5)\n"},
		{"sum into a compare", "\taddu $5, $6, $7\n\tbne $5, $8, 1f\n\tnop\n1:\n"},
		{"a result two ops back", "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\taddu $10, $8, $5\n"},
		{"sum into a variable shift's amount", "\taddiu $5, $6, 3\n\tsrlv $8, $7, $5\n"},
		{"sum into the amount of a constant's shift", "\taddiu $5, $6, 3\n\tori $10, $0, 0x1234\n\tsllv $8, $10, $5\n"},
		{"a result past a store into a compare",
		 "\taddu $5, $6, $7\n\tsw $6, 0($20)\n\taddu $10, $6, $6\n\tbeq $10, $5, 1f\n\tnop\n1:\n"},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + c.chain);
		EXPECT_EQ(ReadsOf(program, {&cpuRegs.gpr[5].UL[0]}), std::vector<std::string>{}) << c.name;
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// A multiply or divide leaves LO's and HI's new words in host registers: an MFLO or MFHI right after takes
// them from there, and the ops after it take the moved value from a register as any result. The multiply's
// operands come from the registers holding them too. Neither HI's, LO's nor $5's low word is read back.
TEST_F(ResultForwardingTest, HiAndLoAreTakenFromTheRegistersTheMultiplyLeftThemIn)
{
	struct Case
	{
		const char* name;
		const char* chain;
	};
	const Case cases[] = {
		{"MULT into MFLO", "\tmult $6, $7\n\tmflo $5\n\taddu $8, $5, $9\n"},
		{"MULTU into MFHI", "\tmultu $6, $7\n\tmfhi $5\n\tsrl $8, $5, 2\n"},
		{"DIV into MFLO", "\tdiv $0, $6, $7\n\tmflo $5\n\taddu $8, $6, $6\n\taddu $10, $8, $5\n"},
		{"DIVU into MFHI", "\tdivu $0, $6, $7\n\tmfhi $5\n\tbne $5, $0, 1f\n\tnop\n1:\n"},
		{"the pipeline-1 forms", "\tmult1 $6, $7\n\tmflo1 $5\n\tdivu1 $0, $5, $7\n\tmfhi1 $8\n\txor $10, $8, $5\n"},
		{"a constant multiplier", "\tlui $3, 0xCCCC\n\tori $3, $3, 0xCCCD\n\tmultu $6, $3\n\tmfhi $5\n"
								  "\tsrl $8, $5, 2\n"},
		{"a sum into a multiply", "\taddu $5, $6, $7\n\tmultu $5, $6\n\tmflo $8\n\tmult $6, $5\n\tmfhi $10\n"},
		{"a sum into a divide", "\taddiu $5, $7, 1\n\tdivu $0, $6, $5\n\tmflo $8\n\taddiu $5, $6, 1\n"
								"\tdiv $0, $5, $7\n\tmfhi $10\n"},
		{"a multiply that writes rd", "\tmult $5, $6, $7\n\taddu $8, $5, $5\n"},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + c.chain);
		EXPECT_EQ(ReadsOf(program, {&cpuRegs.lo.UL[0], &cpuRegs.hi.UL[0], &cpuRegs.lo.UL[2], &cpuRegs.hi.UL[2],
									&cpuRegs.gpr[5].UL[0]}),
				  std::vector<std::string>{})
			<< c.name;
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// A result that a later op of the straight line overwrites, with nothing between that could look at the register
// file, is not stored: its copy holds it. Only the last of each register's results here is stored.
TEST_F(ResultForwardingTest, ResultsOverwrittenInTheStraightLineAreStoredOnce)
{
	struct Case
	{
		const char* name;
		const char* chain;
	};
	const Case cases[] = {
		{"a sum, a shift and logic", "\taddu $8, $6, $6\n\taddu $5, $6, $7\n\tsll $5, $5, 2\n\txor $5, $5, $8\n"
									 "\taddu $10, $5, $5\n"},
		{"a base and the load through it", "\taddiu $5, $20, 4\n\tlw $5, 0($5)\n\tsll $5, $5, 1\n"},
		{"with ops between", "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tsubu $5, $5, $8\n\tandi $10, $5, 0xFF\n"
							 "\tsw $5, 0($20)\n\tori $5, $10, 1\n"},
		{"compares of sign-extended values between", "\tlb $5, 0($20)\n\tslt $8, $5, $6\n\tsltiu $10, $5, 7\n"
													 "\tsrlv $5, $5, $8\n"},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + c.chain);
		DiffKit::Load(Engine::Recompiler, program, DiffKit::Options{});
		const u8* const from = static_cast<const u8*>(eeRecWritePtr);
		eeRecCompileBlock(ProgramBase);
		const std::vector<u8> code(from, static_cast<const u8*>(eeRecWritePtr));
		char store[32];
		std::snprintf(store, sizeof(store), "mov ds:0x%x,",
					  static_cast<u32>(reinterpret_cast<uptr>(&cpuRegs.gpr[5].UL[0])));
		int stores = 0;
		for (const EmitterTest::DisasmLine& line : EmitterTest::Disassemble(code))
			stores += line.Text.rfind(store, 0) == 0;
		EXPECT_EQ(stores, 1) << c.name;
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// Such a result is stored from its copy wherever something may look at the register file: an op that reads it
// there (a compare with a 64-bit partner, logic in place with a constant, a constant-base access), an op that is
// off the short list, the copy giving way; an op that writes the register itself ends the store still to come.
TEST_F(ResultForwardingTest, ResultsLeftUnstoredAreStoredBeforeAnythingSeesThem)
{
	struct Case
	{
		const char* name;
		const char* chain;
	};
	const Case cases[] = {
		// $3 is 0x81234567 zero-extended, the register file's old $5 its sign-extension.
		{"a compare with a 64-bit partner", "\tlw $5, 0($20)\n\tlwu $3, 0($20)\n\taddu $5, $6, $7\n\tsltu $8, $5, $3\n"
											"\tslt $10, $3, $5\n\taddu $5, $5, $5\n"},
		{"logic in place with a constant", "\taddu $5, $6, $7\n\tlui $3, 0x00F0\n\taddu $8, $6, $6\n\txor $5, $5, $3\n"
										   "\taddu $10, $5, $6\n\tori $11, $0, 3\n\tand $5, $5, $11\n"},
		{"a store through a constant base", "\taddu $5, $6, $7\n\tsw $5, 40($4)\n\taddu $5, $5, $5\n"
											"\tlw $8, 40($4)\n"},
		{"a load through a constant base", "\taddu $5, $6, $7\n\tlw $8, 4($4)\n\taddu $5, $5, $8\n"},
		{"an op off the list", "\taddu $5, $6, $7\n\tdsll32 $8, $5, 0\n\taddu $5, $5, $5\n"},
		// $5's copy, read again last, gives way to $11's.
		{"the copy giving way",
		 "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\taddu $10, $7, $7\n\taddu $11, $8, $10\n"
		 "\taddu $12, $11, $8\n\taddu $13, $12, $11\n\taddu $14, $13, $10\n\taddu $5, $5, $14\n"},
		{"the register written in memory", "\taddu $5, $6, $7\n\tsubu $5, $6, $6\n\tmult $6, $7\n"
										   "\taddu $8, $6, $7\n\tandi $8, $8, 0\n\tdsll $10, $8, 1\n"},
		{"an op that keeps the word", "\taddu $5, $6, $7\n\taddiu $5, $5, 0\n\tdsll $8, $5, 1\n\tsubu $10, $6, $7\n"
									  "\tsll $10, $10, 0\n\tdsrl $11, $10, 1\n"},
		{"a delay slot", "\taddu $5, $6, $7\n\tbeq $0, $0, 1f\n\taddu $5, $5, $5\n1:\n\tdsll $8, $5, 1\n"},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + c.chain);
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}

// Sign-extended values are worked in their low words: a logical op works out its upper word from the
// lower one, a compare or set-less-than looks at the low words only. The sources' upper words are not read.
TEST_F(ResultForwardingTest, SignExtendedValuesAreWorkedWithoutTheirUpperWords)
{
	struct Case
	{
		const char* name;
		const char* chain; // $5 and $8 are the sources
	};
	const Case cases[] = {
		{"two sums", "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\txor $10, $5, $8\n"},
		{"a load and a shift", "\tlb $5, 0($20)\n\tsll $8, $7, 4\n\tnor $10, $8, $5\n"},
		{"an immediate", "\taddiu $5, $6, -3\n\tandi $8, $7, 0xFF\n\tori $10, $5, 0x1234\n\tor $11, $8, $5\n"},
		{"set-less-than", "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tsltu $10, $5, $8\n\tslt $11, $8, $5\n"
						  "\tslti $12, $5, 7\n\tsltiu $13, $8, -7\n"},
		{"a compare", "\taddu $5, $6, $7\n\taddu $8, $6, $6\n\tbne $5, $8, 1f\n\tnop\n1:\n"},
		{"a compare with a constant", "\taddu $5, $6, $7\n\tlui $8, 0x8123\n\tbeq $5, $8, 1f\n\tnop\n1:\n"},
		// With a 64-bit partner the partner's upper word is read, a sign-extended source's is its sign.
		{"a 64-bit partner", "\tsubu $5, $0, $7\n\taddu $8, $6, $6\n\txor $9, $9, $5\n\tor $24, $24, $8\n"},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program = KitTest::Build(std::string(Inputs) + c.chain);
		EXPECT_EQ(ReadsOf(program, {&cpuRegs.gpr[5].UL[1], &cpuRegs.gpr[8].UL[1]}), std::vector<std::string>{})
			<< c.name;
		EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "") << c.name;
	}
}
} // namespace
