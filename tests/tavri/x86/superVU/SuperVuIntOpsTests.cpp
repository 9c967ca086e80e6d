// SuperVU's integer ops run on the bench against the interpreter on the same words: every register combination that
// picks a different sequence (VI0 operands, a destination equal to a source, values cached in host registers or
// not) over values that wrap at 16 bits, on both units; VI0 is never written and VI values stay zero-extended.

#include "x86/superVU/SuperVuIntOps.h"

#include "x86/RecSlotAllocator.h"

#include "JitBench.h"
#include "VuTestEncoder.h"
#include "VuTestSupport.h"

#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace vutest;

using RecFn = void (*)(VuRegisterFile&, u32);

struct Op
{
	const char* name;
	RecFn rec;
	u32 (*word)(u32 d, u32 s, u32 t); // d, s, t: the VI operands in the op's own order
};

const Op Ops[] = {
	{"IADD", &superVuRecIADD, [](u32 d, u32 s, u32 t) { return IADD(vi(d), vi(s), vi(t)); }},
	{"ISUB", &superVuRecISUB, [](u32 d, u32 s, u32 t) { return ISUB(vi(d), vi(s), vi(t)); }},
	{"IAND", &superVuRecIAND, [](u32 d, u32 s, u32 t) { return IAND(vi(d), vi(s), vi(t)); }},
	{"IOR", &superVuRecIOR, [](u32 d, u32 s, u32 t) { return IOR(vi(d), vi(s), vi(t)); }},
	// The immediate forms use t as the immediate.
	{"IADDI", &superVuRecIADDI, [](u32 d, u32 s, u32 t) { return IADDI(vi(d), vi(s), static_cast<int>(t) - 16); }},
	{"IADDIU", &superVuRecIADDIU, [](u32 d, u32 s, u32 t) { return IADDIU(vi(d), vi(s), t * 0x0d01); }},
	{"ISUBIU", &superVuRecISUBIU, [](u32 d, u32 s, u32 t) { return ISUBIU(vi(d), vi(s), t * 0x0d01); }},
};

class SuperVuIntOpsTest : public testing::Test
{
protected:
	void SetUp() override { vutest::ClearMachine(); }
	void TearDown() override { x86SlotsReset(); }

	// The unit's VI registers after the recompiled word, with `cached` registers in host registers before it.
	std::vector<u32> Compiled(u32 unit, u32 word, const std::vector<u32>& values, const std::vector<u32>& cached,
							  const Op& op)
	{
		VuRegisterFile& vu = vuRegs[unit];
		for (u32 r = 0; r < 16; ++r)
			vu.VI[r].UL[0] = values[r];
		x86SlotsReset();
		bench.Run(jitbench::Regs{},
				  [&]
				  {
					  const u8 type = static_cast<u8>(X86VuVi | (unit ? X86Vu1 : 0));
					  for (u32 r : cached)
						  x86SlotAlloc(-1, type, static_cast<int>(r), SlotModeRead);
					  x86SlotsClearNeeded();
					  vu.code = word;
					  op.rec(vu, 0x40);
					  x86SlotsFlushAll();
				  });
		std::vector<u32> out(16);
		for (u32 r = 0; r < 16; ++r)
			out[r] = vu.VI[r].UL[0];
		return out;
	}
	std::vector<u32> Interpreted(u32 unit, u32 word, const std::vector<u32>& values)
	{
		VuRegisterFile& vu = vuRegs[unit];
		for (u32 r = 0; r < 16; ++r)
			vu.VI[r].UL[0] = values[r];
		RunLowerWord(unit, word);
		std::vector<u32> out(16);
		for (u32 r = 0; r < 16; ++r)
			out[r] = vu.VI[r].UL[0];
		return out;
	}

	jitbench::JitBench bench;
};

TEST_F(SuperVuIntOpsTest, EveryRegisterCombinationGivesTheInterpretersResult)
{
	// d, s, t combinations: distinct, destination = either source, sources equal, VI0 in each place.
	const u32 combos[][3] = {{3, 4, 5}, {4, 4, 5}, {5, 4, 5}, {3, 4, 4}, {4, 4, 4}, {3, 0, 5},
							 {3, 4, 0}, {3, 0, 0}, {0, 4, 5}, {4, 0, 4}, {4, 4, 0}, {15, 1, 2}};
	const std::vector<std::vector<u32>> valueSets = {
		{0, 1, 2, 3, 0xfffe, 0x8001, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xffff},
		{0, 0xffff, 0x1234, 3, 0x00f0, 0x0f0f, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x8000},
	};
	int checked = 0;
	for (u32 unit : {0u, 1u})
		for (const Op& op : Ops)
			for (const auto& c : combos)
				for (const auto& values : valueSets)
					for (bool cache : {false, true})
					{
						const u32 word = op.word(c[0], c[1], c[2]);
						SCOPED_TRACE(testing::Message()
									 << "VU" << unit << " " << op.name << " " << c[0] << ", " << c[1] << ", " << c[2]
									 << (cache ? " cached" : "") << " values " << std::hex << values[4]);
						const std::vector<u32> want = Interpreted(unit, word, values);
						std::vector<u32> cached;
						if (cache)
							cached = {c[1], c[2], 1};
						const std::vector<u32> got = Compiled(unit, word, values, cached, op);
						EXPECT_EQ(got, want);
						EXPECT_EQ(got[0], 0u) << "VI0";
						for (u32 v : got)
							EXPECT_LE(v, 0xffffu) << "zero-extended";
						++checked;
					}
	EXPECT_EQ(checked, 2 * 7 * 12 * 2 * 2);
}

TEST_F(SuperVuIntOpsTest, ADestinationOfVi0OrAWaitEmitsNothing)
{
	struct Case
	{
		const char* what;
		RecFn rec;
		u32 word;
	};
	const Case cases[] = {
		{"IADD into VI0", &superVuRecIADD, IADD(vi(0), vi(1), vi(2))},
		{"ISUB into VI0", &superVuRecISUB, ISUB(vi(0), vi(1), vi(2))},
		{"IAND into VI0", &superVuRecIAND, IAND(vi(0), vi(1), vi(2))},
		{"IOR into VI0", &superVuRecIOR, IOR(vi(0), vi(1), vi(2))},
		{"IADDI into VI0", &superVuRecIADDI, IADDI(vi(0), vi(1), 3)},
		{"IADDIU into VI0", &superVuRecIADDIU, IADDIU(vi(0), vi(1), 3)},
		{"ISUBIU into VI0", &superVuRecISUBIU, ISUBIU(vi(0), vi(1), 3)},
		{"IADDIU of 0 onto itself", &superVuRecIADDIU, IADDIU(vi(2), vi(2), 0)},
		{"WAITQ", &superVuRecWAITQ, WAITQ()},
		{"WAITP", &superVuRecWAITP, WAITP()},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		x86SlotsReset();
		if (c.rec == &superVuRecIADDIU && VuField::is(c.word) == 2)
			x86SlotAlloc(-1, X86VuVi, 2, SlotModeRead);
		const std::vector<u8> bytes = bench.EmitOnly(
			[&]
			{
				VU0.code = c.word;
				c.rec(VU0, 0x40);
			});
		EXPECT_TRUE(bytes.empty());
	}
}
} // namespace
