// The FPU's branches on the condition bit, on both engines.

#include "KitTestSupport.h"

#include "EE/R5900.h"

#include <string>

using DiffKit::Engine;

namespace
{
class FpuOpsTest : public KitTest::Fixture
{
};

// BC1F, BC1T, BC1FL, BC1TL over the slot and one instruction, with C set by CTC1: r2 = 1 when taken, 0x11
// when not, 0x10 when a likely branch is not taken.
TEST_F(FpuOpsTest, Bc1BranchesOnTheConditionBit)
{
	struct Bc1Case
	{
		const char* name;
		const char* op;
		bool c;
		u64 expected;
	};
	const Bc1Case cases[] = {
		{"BC1T with C clear runs its slot once", "bc1t", false, 0x11},
		{"BC1TL with C clear skips its slot", "bc1tl", false, 0x10},
		{"BC1F with C clear is taken", "bc1f", false, 1},
		{"BC1FL with C clear is taken", "bc1fl", false, 1},
		{"BC1T with C set is taken", "bc1t", true, 1},
		{"BC1TL with C set is taken", "bc1tl", true, 1},
		{"BC1F with C set is not taken", "bc1f", true, 0x11},
		{"BC1FL with C set skips its slot", "bc1fl", true, 0x10},
	};
	for (const Bc1Case& c : cases)
	{
		const std::string body = std::string("lui $3, ") + (c.c ? "0x80" : "0") +
								 "\n\tctc1 $3, $31\n\tori $2, $0, 0\n\t" + c.op +
								 " 1f\n\taddiu $2, $2, 1\n\taddiu $2, $2, 0x10\n1:\n";
		const std::vector<uint8_t> program = KitTest::Build(body);
		const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
		const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, program, DiffKit::Options{});
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << c.name;
		EXPECT_TRUE(recompiler.reachedSentinel) << c.name;
		EXPECT_EQ(recompiler.gpr[2].lo, c.expected) << c.name;
	}
}
} // namespace
