/*
 * Calls the recompiler's operand templates directly and checks which callback they choose, what
 * code they emit around it and how they leave the register slots. The callbacks emit nothing and
 * only note their name and info word, so any bytes come from the template. Input is shared state:
 * the op word in cpuRegs.code, the constant tables and recSlots. It has to be cleared and then
 * filled before each Emit, and the checks afterwards read the same state. The last test covers the
 * small logic and sign-store emitters, which need no such setup.
 */
#include "CodeCheck.h"
#include "SlotTestSupport.h"

#include "EE/R5900.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecTemplates.h"
#include "x86/RecSlotAllocator.h"

using namespace x86Emitter;
using CodeCheck::A;
using CodeCheck::Ds;

namespace
{
std::string g_ran;
// The info word the last callback got. All ones means that none was passed, which keeps a real 0
// apart from no call.
u32 g_info = 0xFFFFFFFF;

// Stores only the value and does not mark rd as constant, so a test that finds rd constant knows
// the template marked it.
void ConstCb()
{
	g_ran = "const";
	eeConstValues[eeOpRd(cpuRegs.code)][0] = 0x1234;
}
void RsConstCb(u32 info)
{
	g_ran = "rsConst";
	g_info = info;
}
void RtConstCb(u32 info)
{
	g_ran = "rtConst";
	g_info = info;
}
// Serves as the register path of both the two-source and the one-source templates.
void RegCb(u32 info)
{
	g_ran = "reg";
	g_info = info;
}

// Op and funct stay 0, because the templates are called directly and not found through the op
// tables. Word(1, 2, 3) is 0x00221800.
u32 Word(u32 rs, u32 rt, u32 rd, u32 sa = 0)
{
	return rs << 21 | rt << 16 | rd << 11 | sa << 6;
}

using SlotTest::Gpr;

// Clears before and after each test, so neither earlier nor later tests see these slots and
// constants. Tests with several cases call Clear themselves between them.
class TemplatesTest : public ::testing::Test
{
protected:
	void SetUp() override { Clear(); }
	void TearDown() override { Clear(); }
	static void Clear()
	{
		SlotTest::ClearCompileState();
		g_ran = "none";
		g_info = 0xFFFFFFFF;
	}
	// A slot in use; the round robin goes on after it.
	static void PutXmm(int slot, XmmSlotType type, int reg, u8 mode)
	{
		SlotTest::PutXmm(slot, type, reg, mode);
		recSlots.xmmRoundRobin = static_cast<u8>(slot + 1);
	}
	// For a GPR the id is its register number: PutMmx(1, 1, mode) puts r1 into mm1.
	static void PutMmx(int slot, s32 id, u8 mode)
	{
		SlotTest::PutMmx(slot, id, mode);
		recSlots.mmxRoundRobin = static_cast<u8>(slot + 1);
	}
};

struct RdRsRtCase
{
	const char* name;
	u32 rs, rt, rd;
	u32 constants; // constant GPRs besides r0, not yet stored
	// 0xD0 has rd written and 0xF0 has it read as well. 0xC0 lacks TplWriteD, so rd is not given
	// up.
	u32 flags;
	const char* ran;
	// Whether rd is a known constant after the template. For r0 this is not compared.
	bool rdConstant;
};

// The order of the decisions matters: a written r0 ends the op first, then both sources constant,
// then rs alone, then rt alone.
TEST_F(TemplatesTest, RdRsRtDecidesByTheConstantsAndTheDestination)
{
	// In the constants mask 0x6 is r1 and r2, and 0x8 is r3, the destination. With rs constant and
	// mask 0x2 | 0x8, rd starts with a stale constant that must be gone afterwards, since its new
	// value is known only at run time.
	const RdRsRtCase cases[] = {
		{"rd 0 writes nothing", 1, 2, 0, 0, 0xD0, "none", false},
		{"rd 0, both constant", 1, 2, 0, 0x6, 0xD0, "none", false},
		{"both constant", 1, 2, 3, 0x6, 0xD0, "const", true},
		{"both constant, rd read as well", 1, 2, 3, 0x6, 0xF0, "const", true},
		{"both constant, no rd written", 1, 2, 3, 0x6 | 0x8, 0xC0, "const", true},
		{"r0 is a constant", 0, 0, 3, 0, 0xD0, "const", true},
		{"rs constant", 1, 2, 3, 0x2 | 0x8, 0xD0, "rsConst", false},
		{"rs is r0", 0, 2, 3, 0, 0xD0, "rsConst", false},
		{"rt constant", 1, 2, 3, 0x4, 0xD0, "rtConst", false},
		{"neither", 1, 2, 3, 0x8, 0xD0, "reg", false},
		{"neither, rd = rs = rt", 4, 4, 4, 0, 0xD0, "reg", false},
		{"neither, no rd written: rd keeps its constant", 1, 2, 3, 0x8, 0xC0, "reg", true},
	};
	for (const RdRsRtCase& c : cases)
	{
		Clear();
		// Starts at 1 because r0 counts as constant without being set, which the cases with rs or
		// rt 0 rely on.
		for (u32 r = 1; r < 32; ++r)
			if ((c.constants >> r) & 1)
				eeConstSet(r, 0x10 + r);
		cpuRegs.code = Word(c.rs, c.rt, c.rd);
		const EmitterTest::Bytes bytes =
			EmitterTest::Emit([&] { eeRecCompileRdRsRt(ConstCb, RsConstCb, RtConstCb, RegCb, c.flags); });
		EXPECT_EQ(g_ran, c.ran) << c.name;
		EXPECT_EQ(eeConstIs(c.rd) || c.rd == 0, c.rdConstant || c.rd == 0) << c.name;
		// No register is cached here, so there is nothing to write back and the template has no
		// reason to emit code.
		EXPECT_TRUE(bytes.empty()) << c.name << ": " << EmitterTest::Hex(bytes);
		if (g_ran != "none" && g_ran != "const")
		{
			// These templates work on memory and hand out no registers, so the callback gets an
			// empty info word.
			EXPECT_EQ(g_info, 0u) << c.name;
		}
		// A constant the callbacks see is never stored on their behalf.
		EXPECT_EQ(eeConstFlushed, 1u) << c.name;
		// Without TplWriteD the value may be the old one: in the last case rd keeps 0x10 + 3 =
		// 0x13.
		if (c.rdConstant && (c.flags & TplWriteD))
		{
			EXPECT_EQ(eeConstLow(c.rd), 0x1234u) << c.name;
		}
	}
}

TEST_F(TemplatesTest, RdRsRtPutsTheRegisterOperandsInMemoryFirst)
{
	// The callbacks work on memory, so dirty source copies must be stored before they run. A dirty
	// MMX copy of rd can be dropped unless rd is read, as the op overwrites all 64 bits it holds.
	// An XMM copy of rd is stored even then, because it also holds bits 64-127, which the op does
	// not write.
	std::vector<CodeCheck::Case> cases = {
		{"rs constant: rt written back from XMM and kept",
		 []
		 {
			 Clear();
			 eeConstSet(1, 5);
			 PutXmm(0, XmmGpr, 2, SlotModeRead | SlotModeWrite);
			 cpuRegs.code = Word(1, 2, 3);
		 },
		 [] { eeRecCompileRdRsRt(ConstCb, RsConstCb, RtConstCb, RegCb, 0xD0); }, "0f 29 05 " + A(Gpr(2)),
		 "movaps XMMWORD PTR " + Ds(Gpr(2)) + ",xmm0"},
		{"rt constant: rs written back from MMX and kept",
		 []
		 {
			 Clear();
			 eeConstSet(2, 5);
			 PutMmx(1, 1, SlotModeRead | SlotModeWrite);
			 cpuRegs.code = Word(1, 2, 3);
		 },
		 [] { eeRecCompileRdRsRt(ConstCb, RsConstCb, RtConstCb, RegCb, 0xD0); }, "0f 7f 0d " + A(Gpr(1)),
		 "movq QWORD PTR " + Ds(Gpr(1)) + ",mm1"},
		{"rd read: its dirty MMX copy is stored",
		 []
		 {
			 Clear();
			 PutMmx(2, 3, SlotModeRead | SlotModeWrite);
			 cpuRegs.code = Word(1, 2, 3);
		 },
		 [] { eeRecCompileRdRsRt(ConstCb, RsConstCb, RtConstCb, RegCb, 0x70); }, "0f 7f 15 " + A(Gpr(3)),
		 "movq QWORD PTR " + Ds(Gpr(3)) + ",mm2"},
		{"rd not read: its MMX copy is dropped",
		 []
		 {
			 Clear();
			 PutMmx(2, 3, SlotModeRead | SlotModeWrite);
			 cpuRegs.code = Word(1, 2, 3);
		 },
		 [] { eeRecCompileRdRsRt(ConstCb, RsConstCb, RtConstCb, RegCb, 0xD0); }, "", ""},
		{"both constant: rd's XMM copy goes home and rd becomes constant",
		 []
		 {
			 Clear();
			 eeConstSet(1, 5);
			 eeConstSet(2, 6);
			 PutXmm(3, XmmGpr, 3, SlotModeRead | SlotModeWrite);
			 cpuRegs.code = Word(1, 2, 3);
		 },
		 [] { eeRecCompileRdRsRt(ConstCb, RsConstCb, RtConstCb, RegCb, 0xD0); }, "0f 29 1d " + A(Gpr(3)),
		 "movaps XMMWORD PTR " + Ds(Gpr(3)) + ",xmm3"},
	};
	CodeCheck::Expect(cases);
	// This and the next check read what the last case left behind, so that case has to stay last
	// in the table.
	EXPECT_TRUE(eeConstIs(3));
	EXPECT_EQ(xmmSlotOf(3, XmmGpr), -1);

	// The kept copies stay cached, loaded and clean.
	Clear();
	eeConstSet(1, 5);
	PutXmm(0, XmmGpr, 2, SlotModeRead | SlotModeWrite);
	cpuRegs.code = Word(1, 2, 3);
	EmitterTest::Emit([] { eeRecCompileRdRsRt(ConstCb, RsConstCb, RtConstCb, RegCb, 0xD0); });
	EXPECT_EQ(recSlots.xmmSlots[0].inuse, 1);
	// The write bit is gone after the store, so a later flush does not store the same value again.
	EXPECT_EQ(recSlots.xmmSlots[0].mode, SlotModeRead);
}

// Runs the shift and the immediate template through the same decisions: nothing for r0, the
// constant callback for a known source, else the register path.
TEST_F(TemplatesTest, TheOneSourceTemplates)
{
	struct Case
	{
		const char* name;
		bool immediateForm; // RtRsImm, else RdRtSa
		// Where they sit in the word depends on the form: rs and rt for an immediate, rt and rd
		// for a shift.
		u32 source, dest;
		bool sourceConstant;
		const char* ran;
	};
	const Case cases[] = {
		{"shift into r0", false, 2, 0, false, "none"},          {"shift of a constant", false, 2, 5, true, "const"},
		{"shift of a register", false, 2, 5, false, "reg"},     {"immediate into r0", true, 2, 0, true, "none"},
		{"immediate on a constant", true, 2, 5, true, "const"}, {"immediate on r0", true, 0, 5, false, "const"},
		{"immediate on a register", true, 2, 5, false, "reg"},
	};
	for (const Case& c : cases)
	{
		Clear();
		if (c.sourceConstant)
			eeConstSet(c.source, 7);
		// Makes a destination that is not cleared on the register path show up as still constant.
		eeConstSet(5, 9); // the destination's old constant
		cpuRegs.code = c.immediateForm ? Word(c.source, c.dest, 0) : Word(0, c.source, c.dest, 3);
		EmitterTest::Emit(
			[&]
			{
				if (c.immediateForm)
					eeRecCompileRtRsImm([] { g_ran = "const"; }, RegCb);
				else
					eeRecCompileRdRtSa([] { g_ran = "const"; }, RegCb);
			});
		EXPECT_EQ(g_ran, c.ran) << c.name;
		if (c.dest != 0)
		{
			// The destination is constant exactly when the constant callback ran; on the register
			// path its old 9 would be wrong.
			EXPECT_EQ(eeConstIs(c.dest), g_ran == std::string("const")) << c.name;
			// A new constant has not reached memory yet. If it were marked as stored, a later
			// flush would skip it.
			EXPECT_FALSE((eeConstFlushed >> c.dest) & 1) << c.name;
		}
	}

	// The register path: the source goes home and stays, the destination's copies are given up.
	Clear();
	PutXmm(0, XmmGpr, 2, SlotModeRead | SlotModeWrite);
	PutXmm(1, XmmGpr, 5, SlotModeRead | SlotModeWrite);
	PutMmx(0, 5, SlotModeRead | SlotModeWrite);
	cpuRegs.code = Word(0, 2, 5, 3);
	const EmitterTest::Bytes bytes = EmitterTest::Emit([] { eeRecCompileRdRtSa([] {}, RegCb); });
	// Two 128-bit stores, source first. The destination's MMX copy gets none, as its 64 bits are
	// about to be overwritten.
	EXPECT_EQ(EmitterTest::Hex(bytes), "0f 29 05 " + A(Gpr(2)) + " 0f 29 0d " + A(Gpr(5)));
	EXPECT_EQ(recSlots.xmmSlots[0].inuse, 1);
	EXPECT_EQ(recSlots.xmmSlots[1].inuse, 0);
	EXPECT_EQ(recSlots.mmxSlots[0].inuse, 0);
}

// A source that is r0 sits in a zeroed register that the op can overwrite, so the destination may
// take it over and save a slot. In the third case rs is loaded into xmm0, r0 is zeroed in xmm1,
// and rd takes xmm1. When rd is read too, it needs its own value and so its own register.
TEST_F(TemplatesTest, CompileXmmLendsAZeroSourcesRegisterToTheDestination)
{
	struct Case
	{
		const char* name;
		u32 rs, rt, rd;
		u32 flags;
		int dSlot;
		int loads;     // 128-bit loads emitted
		bool zeroKept; // r0 still has its register
	};
	const Case cases[] = {
		{"rt is r0", 1, 0, 5, TplReadT | TplWriteD, 0, 0, false},
		{"rs is r0", 0, 1, 5, TplReadS | TplWriteD, 0, 0, false},
		{"rt is r0, rs read too: rt's register", 1, 0, 5, TplReadS | TplReadT | TplWriteD, 1, 1, false},
		{"rd also read: no lending", 1, 0, 5, TplReadT | TplWriteD | TplReadD, 1, 1, true},
	};
	for (const Case& c : cases)
	{
		Clear();
		cpuRegs.code = Word(c.rs, c.rt, c.rd);
		u32 info = 0;
		const EmitterTest::Bytes bytes = EmitterTest::Emit([&] { info = eeRecCompileXmm(c.flags); });
		EXPECT_EQ(infoSlotD(info), c.dSlot) << c.name;
		EXPECT_EQ(recSlots.xmmSlots[c.dSlot].reg, static_cast<s32>(c.rd)) << c.name;
		EXPECT_TRUE(recSlots.xmmSlots[c.dSlot].mode & SlotModeWrite) << c.name;
		int loads = 0;
		// Counts the 0F 28 pairs, the opcode of a movaps load. Zeroing r0's register is no load,
		// so the first two cases expect 0.
		for (size_t i = 0; i + 1 < bytes.size(); ++i)
			loads += bytes[i] == 0x0F && bytes[i + 1] == 0x28;
		EXPECT_EQ(loads, c.loads) << c.name << ": " << EmitterTest::Hex(bytes);
		EXPECT_EQ(xmmSlotOf(0, XmmGpr) >= 0, c.zeroKept) << c.name;
		EXPECT_EQ(info & 0xFF, 0x02u) << c.name;
	}

	// HI and LO come last, with their bits in the info word.
	Clear();
	cpuRegs.code = Word(1, 2, 0);
	u32 info = 0;
	EmitterTest::Emit([&] { info = eeRecCompileXmm(TplReadS | TplReadT | TplWriteLo | TplWriteHi | TplReadLo); });
	// Slots are handed out as rs 0, rt 1, LO 2, HI 3 and packed from bits 8, 12, 20 and 24 up,
	// which gives 0x032010C2 in all.
	EXPECT_EQ(info, 0x02u | 0x40 | 0x80 | 0u << 8 | 1u << 12 | 2u << 20 | 3u << 24);
	EXPECT_EQ(recSlots.xmmSlots[2].reg, 33);
	EXPECT_EQ(recSlots.xmmSlots[3].reg, 32);
	// HI is only written, so it is not marked as read; LO is both read and written.
	EXPECT_EQ(recSlots.xmmSlots[3].mode, SlotModeWrite);
}

TEST_F(TemplatesTest, CompileFpuAllocatesFtFsAccThenFd)
{
	cpuRegs.code = 3u << 16 | 4u << 11 | 5u << 6; // ft 3, fs 4, fd 5
	static u32 seen;
	std::vector<CodeCheck::Case> cases = {
		{"0x2D0: fs, ft and ACC to fd", Clear,
		 []
		 {
			 eeRecCompileFpu([](u32 info) { seen = info; }, 0x2D0);
			 // By the time the template returns, no slot may still be held as needed, or later
			 // allocations could not reuse it.
			 for (const XmmSlot& s : recSlots.xmmSlots)
				 EXPECT_EQ(s.needed, 0);
		 },
		 "f3 0f 10 05 " + A(&fpuRegs.regs[3]) + " f3 0f 10 0d " + A(&fpuRegs.regs[4]) + " f3 0f 10 15 " +
			 A(&fpuRegs.accumulator),
		 "movss xmm0,DWORD PTR " + Ds(&fpuRegs.regs[3]) + "; movss xmm1,DWORD PTR " + Ds(&fpuRegs.regs[4]) +
			 "; movss xmm2,DWORD PTR " + Ds(&fpuRegs.accumulator)},
	};
	CodeCheck::Expect(cases);
	// ft is allocated first but has the field at bit 12, and fs the one at bit 8. With fd in slot
	// 3 and ACC in slot 2 the word is 0x23014E.
	EXPECT_EQ(seen, 0x02u | 0x04 | 0x08 | 0x40 | 1u << 8 | 0u << 12 | 3u << 16 | 2u << 20);
	EXPECT_EQ(recSlots.xmmSlots[3].type, XmmFpuReg);
	EXPECT_EQ(recSlots.xmmSlots[3].reg, 5);
	EXPECT_EQ(recSlots.xmmSlots[3].mode, SlotModeWrite | SlotModeRead); // written, and loaded once the op is done

	// ACC written (0x6C0): found or made with read and write, marked dirty; fd is left alone. A dirty fs shows.
	Clear();
	// Puts fs, register 4, dirty into xmm6, so the template has to find that copy instead of
	// loading another.
	recSlots.xmmSlots[6] = XmmSlot{1, XmmFpuReg, 0, SlotModeRead | SlotModeWrite, 4, 0, 0};
	EmitterTest::Emit([] { eeRecCompileFpu([](u32 info) { seen = info; }, 0x6C0); });
	EXPECT_EQ(seen & 0xFF, 0x02u | 0x04 | 0x08 | 0x10 | 0x40);
	EXPECT_EQ(infoSlotS(seen), 6);
	EXPECT_EQ(xmmSlotOf(5, XmmFpuReg), -1);
	// The slot of ACC is taken from the info word, since only its contents matter here.
	const int acc = infoSlotAcc(seen);
	EXPECT_EQ(recSlots.xmmSlots[acc].type, XmmFpuAcc);
	EXPECT_TRUE(recSlots.xmmSlots[acc].mode & SlotModeWrite);
}

// The first argument picks the operation: 0 and, 1 or, 2 xor, 3 nor. For nor only the or is
// emitted, without the complement.
TEST_F(TemplatesTest, LogicalOpsAndTheSignStore)
{
	// Static, so its address is fixed and the captureless lambdas can use it.
	static u32 word;
	// In the sign store, lahf puts SF into bit 15 of AX, sar by 15 fills AX with it and cwde
	// widens it, so the word becomes 0xFFFFFFFF for a negative result and 0 otherwise.
	std::vector<CodeCheck::Case> cases = {
		{"and eax", nullptr, [] { x86LogicRegImm(0, 0x12345678); }, "25 78 56 34 12", "and eax,0x12345678"},
		{"or eax", nullptr, [] { x86LogicRegImm(1, 0x12345678); }, "0d 78 56 34 12", "or eax,0x12345678"},
		{"xor eax", nullptr, [] { x86LogicRegImm(2, 0x12345678); }, "35 78 56 34 12", "xor eax,0x12345678"},
		{"nor eax is an or", nullptr, [] { x86LogicRegImm(3, 0x12345678); }, "0d 78 56 34 12", "or eax,0x12345678"},
		{"and mem", nullptr, [] { x86LogicMemImm(0, &word, 0x80000000); }, "81 25 " + A(&word) + " 00 00 00 80",
		 "and DWORD PTR " + Ds(&word) + ",0x80000000"},
		{"xor mem", nullptr, [] { x86LogicMemImm(2, &word, 0x1000); }, "81 35 " + A(&word) + " 00 10 00 00",
		 "xor DWORD PTR " + Ds(&word) + ",0x1000"},
		{"or ecx, mem", nullptr, [] { x86LogicRegMem(1, &word); }, "0b 0d " + A(&word),
		 "or ecx,DWORD PTR " + Ds(&word)},
		{"and mem, ecx", nullptr, [] { x86LogicMemReg(0, &word); }, "21 0d " + A(&word),
		 "and DWORD PTR " + Ds(&word) + ",ecx"},
		{"nor mem, ecx", nullptr, [] { x86LogicMemReg(3, &word); }, "09 0d " + A(&word),
		 "or DWORD PTR " + Ds(&word) + ",ecx"},
		{"sign from flags", nullptr, [] { x86StoreSignFromFlags(&word); }, "9f 66 c1 f8 0f 98 a3 " + A(&word),
		 "lahf; sar ax,0xf; cwde; mov " + Ds(&word) + ",eax"},
	};
	CodeCheck::Expect(cases);
}

} // namespace
