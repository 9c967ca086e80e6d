// SuperVU's status, MAC and clip flags: the flags of FMAC results and CLIP as programs read them (against the
// interpreter where both agree, pinned where SuperVU differs by design), the flag instructions, the four-cycle
// visibility within a block and across a block boundary, the clip game fix, the fall-backs and their messages, and
// a program that needs more flag instances than the scratch area holds.

#include "SuperVuFmacFixture.h"

#include "x86/superVU/SuperVuFlags.h"
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "ConsoleCapture.h"
#include "JitBench.h"

namespace
{
using namespace vutest;
using svutest::Bits;
using svutest::FmacState;

class SuperVuFlagsTest : public svutest::SuperVuFmacTest
{
protected:
	static void Pad(Program& p, int pairs)
	{
		for (int i = 0; i < pairs; ++i)
			p.pair(NOP(), NOPL());
	}
	static void End(Program& p) { p.end(NOP(), NOPL()).pair(NOP(), NOPL()); }
	static void SetLanes(VuRegisterFile& vu, u32 reg, float x, float y, float z, float w)
	{
		const float v[4] = {x, y, z, w};
		for (u32 l = 0; l < 4; ++l)
			vu.VF[reg].UL[l] = Bits(v[l]);
	}
	// The SuperVU run of a program on VU1 (compiled, asserted).
	void RunCompiled(const Program& p)
	{
		bool compiled = false;
		Compiled(1, p, &compiled);
		ASSERT_TRUE(compiled);
	}
};

// ---- flags of FMAC results and the flag instructions, against the interpreter ----------------------------------
struct ReadCase
{
	const char* name;
	void (*build)(Program&);
};

// Each program makes flags and reads them four pairs later (when they are visible) into VI registers.
const ReadCase ReadCases[] = {
	{"negative lanes: MAC signs and status S, read by the MAC instructions",
	 [](Program& p)
	 {
		 p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL()); // (-1, 1, -1, 2.75)
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), FSAND(vi(1), 0x3f));
		 p.pair(NOP(), FMAND(vi(5), vi(15)));
		 p.pair(NOP(), FMOR(vi(6), vi(0)));
		 p.pair(NOP(), FMOR(vi(7), vi(7)));
		 p.pair(NOP(), FMEQ(vi(8), vi(9)));
		 p.pair(NOP(), FMEQ(vi(10), vi(10)));
		 p.pair(NOP(), FMAND(vi(11), vi(11)));
	 }},
	{"zero lanes under a partial mask, read by FMEQ against VI0 and a copy",
	 [](Program& p)
	 {
		 p.pair(SUB(X | Z, vf(4), vf(5), vf(5)), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), FMAND(vi(1), vi(15)));
		 p.pair(NOP(), FSAND(vi(2), 0x3f));
		 p.pair(NOP(), FMEQ(vi(3), vi(0)));
		 p.pair(NOP(), FMOR(vi(4), vi(12)));
	 }},
	{"one negative lane sets S, never Z",
	 [](Program& p)
	 {
		 p.pair(MULx(Y, vf(6), vf(7), vf(9)), NOPL()); // 7.25 * -9
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), FSAND(vi(1), 0x3f));
		 p.pair(NOP(), FMAND(vi(2), vi(15)));
	 }},
	{"each reader sees the producer four pairs before it",
	 [](Program& p)
	 {
		 p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
		 p.pair(SUB(XYZW, vf(4), vf(5), vf(5)), NOPL());
		 p.pair(ADDA(X, vf(9), vf(9)), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), FSAND(vi(1), 0x3f));   // the ADD's
		 p.pair(NOP(), FSAND(vi(2), 0x3f));   // the SUB's
		 p.pair(NOP(), FMAND(vi(3), vi(15))); // the ADDA's
		 p.pair(NOP(), FMAND(vi(4), vi(15)));
	 }},
	{"CLIP judgements shift in; the clip instructions read them",
	 [](Program& p)
	 {
		 p.pair(CLIP(vf(1), vf(2)), NOPL());
		 p.pair(CLIP(vf(3), vf(0)), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), FCGET(vi(2)));
		 p.pair(NOP(), FCAND(0x000040));
		 p.pair(NOP(), IADD(vi(3), vi(1), vi(0)));
		 p.pair(NOP(), FCAND(0x000001));
		 p.pair(NOP(), IADD(vi(4), vi(1), vi(0)));
		 p.pair(NOP(), FCOR(0xfffff6));
		 p.pair(NOP(), IADD(vi(5), vi(1), vi(0)));
		 p.pair(NOP(), FCOR(0xfffd99));
		 p.pair(NOP(), IADD(vi(6), vi(1), vi(0)));
		 p.pair(NOP(), FCEQ(0x000266));
	 }},
	{"FCSET sets the clip flag readers see four pairs later",
	 [](Program& p)
	 {
		 p.pair(NOP(), FCSET(0x123456));
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), FCGET(vi(2)));
		 p.pair(NOP(), FCEQ(0x123456));
	 }},
	{"flag readers with VI0 as their destination change nothing",
	 [](Program& p)
	 {
		 p.pair(SUB(XYZW, vf(4), vf(5), vf(5)), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), NOPL());
		 p.pair(NOP(), FSOR(vi(0), 0xfff));
		 p.pair(NOP(), FSAND(vi(0), 0xfff));
		 p.pair(NOP(), FSEQ(vi(0), 0x041));
		 p.pair(NOP(), FMOR(vi(0), vi(15)));
		 p.pair(NOP(), FMAND(vi(0), vi(15)));
		 p.pair(NOP(), FMEQ(vi(0), vi(15)));
		 p.pair(NOP(), FCGET(vi(0)));
		 p.pair(NOP(), FSAND(vi(1), 0x3f));
	 }},
};

TEST_F(SuperVuFlagsTest, FlagsOfFmacResultsAndClipReadByTheFlagInstructionsGiveTheInterpretersValues)
{
	setup = [](VuRegisterFile& vu)
	{
		vu.VI[15].UL[0] = 0xffff;
		vu.VI[9].UL[0] = 0xa0;
		vu.VI[12].UL[0] = 0x100;
		SetLanes(vu, 1, 2, -2, 0.5f, 9);
		SetLanes(vu, 2, 2, -2.25f, 2.5f, -1);
	};
	for (const ReadCase& c : ReadCases)
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(c.name);
			Program p;
			c.build(p);
			End(p);
			ExpectSame(unit, p);
		}
}

// ---- SuperVU's own values --------------------------------------------------------------------------------------
// -0 counts as zero and not as negative (the interpreter counts it as both); the sticky bits of the status written
// before are kept, its Z, S, U and O dropped.
TEST_F(SuperVuFlagsTest, MinusZeroIsZeroAndNotNegativeAndTheEarlierStickyBitsStay)
{
	struct Case
	{
		u32 mask;
		u32 mac, status;
	} cases[] = {
		{XYZW, 0x43, 0xff3}, // (1, -2, 0, -0): sign of y; zero of z and w
		{X, 0x00, 0xff0},    // only x written: neither Z nor S
		{Y, 0x40, 0xff2},    // one negative lane: S and SS, never Z
		{W, 0x01, 0xff1},    // -0: zero only
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.mask);
		Program q;
		q.pair(ADD(c.mask, vf(3), vf(1), vf(2)), NOPL());
		Pad(q, 3);
		q.pair(NOP(), FMAND(vi(1), vi(15)));
		q.pair(NOP(), FSAND(vi(2), 0xfff));
		End(q);
		setup = [](VuRegisterFile& vu)
		{
			vu.VI[15].UL[0] = 0xffff;
			vu.VI[REG_STATUS_FLAG].UL[0] = 0x0fff; // U and O set: they go
			SetLanes(vu, 1, 0.5f, -1, 0, -0.0f);
			SetLanes(vu, 2, 0.5f, -1, 0, -0.0f);
		};
		RunCompiled(q);
		EXPECT_EQ(VU1.VI[1].UL[0], c.mac);
		EXPECT_EQ(VU1.VI[2].UL[0], c.status);
	}
}

TEST_F(SuperVuFlagsTest, ANegativeNanCountsByItsSignBit)
{
	Program p;
	p.pair(MUL(XYZW, vf(3), vf(1), vf(2)), NOPL());
	Pad(p, 3);
	p.pair(NOP(), FMAND(vi(1), vi(15)));
	End(p);
	setup = [](VuRegisterFile& vu)
	{
		vu.VI[15].UL[0] = 0xffff;
		SetLanes(vu, 1, 1, 1, 1, 1);
		SetLanes(vu, 2, 1, 1, 1, 1);
		vu.VF[1].UL[2] = 0xffc00000; // z: a NaN with the sign bit
	};
	const bool savedOverflow = EmuConfig.Cpu.Recompiler.vuOverflow;
	EmuConfig.Cpu.Recompiler.vuOverflow = false; // the clamp would make it finite first
	RunCompiled(p);
	EmuConfig.Cpu.Recompiler.vuOverflow = savedOverflow;
	EXPECT_EQ(VU1.VI[1].UL[0], 0x20u) << "the sign of z only";
}

// The status instructions see SuperVU's sticky bits: FSOR and FSEQ compare the whole status, FSSET keeps the low six
// bits of the status written last and replaces the sticky bits, and the next FMAC op keeps them.
TEST_F(SuperVuFlagsTest, TheStatusInstructionsSeeTheStickyBitsAndFssetReplacesThem)
{
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL()); // (-1, 1, -1, 3.25): S and SS
	Pad(p, 3);
	p.pair(NOP(), FSAND(vi(1), 0xfff));
	p.pair(NOP(), FSOR(vi(2), 0x100));
	p.pair(NOP(), FSEQ(vi(3), 0x082));
	p.pair(NOP(), FSEQ(vi(4), 0x002));
	p.pair(NOP(), FSSET(0xa40));
	Pad(p, 3);
	p.pair(NOP(), FSAND(vi(5), 0xfff));
	p.pair(SUB(XYZW, vf(4), vf(5), vf(5)), NOPL()); // zero: Z and ZS, the sticky bits stay
	Pad(p, 3);
	p.pair(NOP(), FSAND(vi(6), 0xfff));
	End(p);
	RunCompiled(p);
	const u32 want[] = {0x082, 0x182, 1, 0, 0xa42, 0xa41};
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(VU1.VI[i + 1].UL[0], want[i]) << "VI" << i + 1;
}

// CLIP of (2, -2, 0.5, 9) against |-1|: +x and -y; against VF0's 1.0; a NaN x is only "-x"; four generations stay,
// a fifth shifts the oldest out.
TEST_F(SuperVuFlagsTest, ClipJudgesAgainstTheAbsoluteWAndKeepsFourGenerations)
{
	setup = [](VuRegisterFile& vu)
	{
		SetLanes(vu, 1, 2, -2, 0.5f, 9);
		SetLanes(vu, 2, 5, 5, 5, -1);
		SetLanes(vu, 3, 0.5f, -1.5f, 1.5f, 0);
		vu.VF[4].UL[0] = 0x7fc00000;
		vu.VF[4].UL[1] = vu.VF[4].UL[2] = 0;
		vu.VI[REG_CLIP_FLAG].UL[0] = 0x3f;
	};
	{
		Program p;
		p.pair(CLIP(vf(1), vf(2)), NOPL());
		p.pair(CLIP(vf(3), vf(0)), NOPL());
		p.pair(CLIP(vf(4), vf(0)), NOPL());
		Pad(p, 1); // the readers sit four pairs behind each CLIP
		p.pair(NOP(), FCGET(vi(1)));
		p.pair(NOP(), FCGET(vi(2)));
		p.pair(NOP(), FCGET(vi(3)));
		End(p);
		RunCompiled(p);
		// The first CLIP shifts the 0x3f the block started with.
		EXPECT_EQ(VU1.VI[1].UL[0], ((0x3fu << 6) | 0x09) & 0xfff);
		EXPECT_EQ(VU1.VI[2].UL[0], ((0x3fu << 12) | (0x09 << 6) | 0x18) & 0xfff) << "-y and +z against 1.0";
		EXPECT_EQ(VU1.VI[3].UL[0], ((0x09u << 12) | (0x18 << 6) | 0x02) & 0xfff) << "NaN x: -x only";
	}
	{
		Program p;
		for (int i = 0; i < 5; ++i)
			p.pair(CLIP(i == 4 ? vf(3) : vf(1), vf(2)), NOPL());
		Pad(p, 4);
		End(p);
		RunCompiled(p);
		EXPECT_EQ(VU1.VI[REG_CLIP_FLAG].UL[0], 0x249258u)
			<< "three 0x09 and the last 0x18: 0x3f and the first 0x09 are out";
	}
}

// A reader three pairs behind the producer still sees the old flags; the fourth sees the new ones.
TEST_F(SuperVuFlagsTest, AFlagReadThreeCyclesAfterTheProducerSeesTheOldFlag)
{
	Program p;
	p.pair(SUB(XYZW, vf(4), vf(5), vf(5)), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), FMAND(vi(1), vi(15))); // cycle 2
	p.pair(NOP(), FMAND(vi(2), vi(15))); // cycle 3
	p.pair(NOP(), FMAND(vi(3), vi(15))); // cycle 4
	End(p);
	setup = [](VuRegisterFile& vu) { vu.VI[15].UL[0] = 0xffff; };
	for (u32 unit : {0u, 1u})
		ExpectSame(unit, p);
	EXPECT_EQ(VU1.VI[1].UL[0], 0u);
	EXPECT_EQ(VU1.VI[2].UL[0], 0u);
	EXPECT_EQ(VU1.VI[3].UL[0], 0xfu);
}

// SuperVU's FCSET goes through the same four cycles (the interpreter's is seen at once).
TEST_F(SuperVuFlagsTest, AnFcsetIsSeenFourCyclesLater)
{
	Program p;
	p.pair(NOP(), FCSET(0x000111));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), FCGET(vi(1))); // cycle 3
	p.pair(NOP(), FCGET(vi(2))); // cycle 4
	End(p);
	RunCompiled(p);
	EXPECT_EQ(VU1.VI[1].UL[0], 0u);
	EXPECT_EQ(VU1.VI[2].UL[0], 0x111u);
}

// ---- across a block boundary -----------------------------------------------------------------------------------
// Two producers behind each other in one block, a branch, and readers in the next block between their write-back
// points: the first reader sees the first producer's flags (copied from the block before), the second the latest.
Program TwoProducersAcrossABranch(bool clip)
{
	Program p;
	if (clip)
	{
		p.pair(CLIP(vf(1), vf(2)), NOPL());
		p.pair(CLIP(vf(3), vf(2)), B("next"));
	}
	else
	{
		p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), NOPL());
		p.pair(SUB(XYZW, vf(4), vf(5), vf(5)), B("next"));
	}
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IADDIU(vi(9), vi(0), 1)); // skipped
	p.label("next").pair(NOP(), NOPL());
	if (clip)
	{
		p.pair(NOP(), FCGET(vi(1)));
		p.pair(NOP(), FCGET(vi(2)));
	}
	else
	{
		p.pair(NOP(), FMAND(vi(1), vi(15)));
		p.pair(NOP(), FMAND(vi(2), vi(15)));
	}
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	return p;
}

TEST_F(SuperVuFlagsTest, AReaderInTheNextBlockSeesTheInstanceItsWriteBackPointNames)
{
	setup = [](VuRegisterFile& vu)
	{
		vu.VI[15].UL[0] = 0xffff;
		SetLanes(vu, 1, 2, -2, 0.5f, 9);
		SetLanes(vu, 2, 1, 1, 1, 1);
		SetLanes(vu, 3, -3, 3.25f, -3.5f, 3.75f);
	};
	for (bool clip : {false, true})
	{
		SCOPED_TRACE(clip ? "clip" : "status and MAC");
		const Program p = TwoProducersAcrossABranch(clip);
		for (u32 unit : {0u, 1u})
			ExpectSame(unit, p);
		EXPECT_NE(VU1.VI[1].UL[0], VU1.VI[2].UL[0]) << "the readers see different instances";
	}
}

// A block reached from two blocks: the clip producer of one of them is copied only when that block ran last; from
// the other the readers see what that other block left.
TEST_F(SuperVuFlagsTest, AParentsInstanceIsCopiedOnlyWhenThatParentRanLast)
{
	Program p;
	p.pair(CLIP(vf(1), vf(2)), NOPL());
	p.pair(NOP(), IBNE(vi(1), vi(0), "join"));
	p.pair(NOP(), NOPL());
	p.pair(CLIP(vf(3), vf(2)), NOPL());
	p.pair(NOP(), NOPL());
	p.pair(NOP(), NOPL());
	p.label("join").pair(NOP(), NOPL());
	p.pair(NOP(), FCGET(vi(2)));
	p.pair(NOP(), FCGET(vi(3)));
	p.pair(NOP(), FCGET(vi(4)));
	p.end(NOP(), NOPL()).pair(NOP(), NOPL());
	for (u32 taken : {1u, 0u})
	{
		SCOPED_TRACE(taken ? "from the branch" : "through the block between");
		setup = [&](VuRegisterFile& vu)
		{
			vu.VI[1].UL[0] = taken;
			SetLanes(vu, 1, 2, -2, 0.5f, 9);
			SetLanes(vu, 2, 1, 1, 1, 1);
			SetLanes(vu, 3, -3, 3.25f, -3.5f, 3.75f);
		};
		for (u32 unit : {0u, 1u})
			ExpectSame(unit, p);
	}
}

// With the clip game fix a clip write-back point in the next block copies nothing: its readers read VI[18], which
// holds the latest instance of the block before.
TEST_F(SuperVuFlagsTest, WithTheClipFlagFixTheNextBlockReadsTheLatestClipFlag)
{
	setup = [](VuRegisterFile& vu)
	{
		SetLanes(vu, 1, 2, -2, 0.5f, 9);
		SetLanes(vu, 2, 1, 1, 1, 1);
		SetLanes(vu, 3, -3, 3.25f, -3.5f, 3.75f);
	};
	const Program p = TwoProducersAcrossABranch(true);
	FmacState plain;
	{
		RunCompiled(p);
		plain = Capture(1);
	}
	EmuConfig.Gamefixes.VuClipFlagHack = true;
	RunCompiled(p);
	EXPECT_EQ(VU1.VI[1].UL[0], plain.vi[2]) << "the latest clip flag at once";
	EXPECT_EQ(VU1.VI[2].UL[0], plain.vi[2]);
	EXPECT_NE(plain.vi[1], plain.vi[2]);
}

// ---- fall-backs ------------------------------------------------------------------------------------------------
// The forced cases: an FMAC op without a MAC instance and a CLIP without a clip instance (the pair emission always
// gives them one; here the op is called directly with a record that has none).
TEST_F(SuperVuFlagsTest, TheMissingInstanceMessagesAppearOnlyInTheForcedCases)
{
	using namespace x86Emitter;
	alignas(16) static u8 code[4096];
	SuperVuInstruction record;
	u32 status = 0, mac = 0;
	superVuCurVu = 1;
	superVuCurRegs = &VU1;
	superVuStatusWrite = &status;
	superVuMacWrite = &mac;
	superVuClipWrite = &VU1.VI[REG_CLIP_FLAG].UL[0];
	superVuCurInstr = &record;
	recSlots.currentVu = &VU1;
	xmmSlotsReset();
	x86SlotsReset();
	u8* const saved = EmitPtr;
	ConsoleCapture capture;

	EmitPtr = code;
	VU1.code = CLIP(vf(1), vf(2));
	superVuRecCLIP(VU1, 0x40 | (1 << 8) | (2 << 12) | (3 << 16) | (4 << 20) | (5 << 24));
	EXPECT_EQ(EmitPtr, code) << "CLIP without an instance emits nothing";
	EXPECT_EQ(ConsoleCapture::LinesWith("skipping vu clip").size(), 1u);

	VU1.code = ADD(XYZW, vf(1), vf(2), vf(3));
	superVuUpdateFlags(VU1, x86RegXMM(1), 0x40 | 0x10 | (5 << 24));
	EXPECT_NE(EmitPtr, code);
	EXPECT_EQ(ConsoleCapture::LinesWith("Using Mac Flag Previous Address").size(), 1u);

	// With instances: no message.
	u32 own[2] = {};
	record.macSlot = &own[0];
	record.clipSlot = &own[1];
	superVuUpdateFlags(VU1, x86RegXMM(1), 0x40 | 0x10 | (5 << 24));
	superVuRecCLIP(VU1, 0x40 | (1 << 8) | (2 << 12) | (3 << 16) | (4 << 20) | (5 << 24));
	EXPECT_EQ(ConsoleCapture::LinesWith("skipping vu clip").size(), 1u);
	EXPECT_EQ(ConsoleCapture::LinesWith("Using Mac Flag Previous Address").size(), 1u);

	EmitPtr = saved;
	superVuCurInstr = nullptr;
	xmmSlotsReset();
	x86SlotsReset();
	recSlots.currentVu = nullptr;
}

// The flag update of a result in the temporary itself compares in one more register: a free one when there is one,
// else XMM1 (XMM0 for a result in XMM1) borrowed and given back. Run on the bench with every XMM register taken
// but the one left free.
TEST_F(SuperVuFlagsTest, AResultInTheTemporaryBorrowsARegisterOnlyWhenNoneIsFreeAndGivesItBack)
{
	using namespace x86Emitter;
	jitbench::JitBench bench;
	SuperVuInstruction record;
	u32 prev = 0x0fff, mac = 0, status = 0;
	record.macSlot = &mac;
	record.statusSlot = &status;
	superVuCurVu = 1;
	superVuCurRegs = &VU1;
	superVuStatusWrite = &prev;
	superVuCurInstr = &record;
	recSlots.currentVu = &VU1;
	VU1.code = ADD(XYZW, vf(1), vf(2), vf(3));
	const float lanes[4] = {1, -2, 0, -0.0f};
	for (int result : {0, 1, 4})
		for (int freeSlot : {-1, 6})
		{
			SCOPED_TRACE(testing::Message() << "result in XMM" << result << ", free " << freeSlot);
			xmmSlotsReset();
			x86SlotsReset();
			for (int slot = 0; slot < XmmSlotCount; ++slot)
				recSlots.xmmSlots[slot].inuse = slot != freeSlot;
			jitbench::Regs in;
			for (u32 r = 0; r < 8; ++r)
				for (u32 l = 0; l < 4; ++l)
					in.xmm[r][l] = r == static_cast<u32>(result) ? Bits(lanes[l]) : 0x01010101u * (r + 1) + l;
			const u32 info = 0x40 | SuperVuInfo::WritesFlags | (static_cast<u32>(result) << 24);
			const jitbench::Regs out = bench.Run(in, [&] { superVuUpdateFlags(VU1, x86RegXMM(result), info); });
			EXPECT_EQ(mac, 0x43u);
			EXPECT_EQ(status, 0xff3u);
			for (int r = 0; r < 8; ++r)
			{
				if (r == result || r == freeSlot)
					continue;
				for (u32 l = 0; l < 4; ++l)
					EXPECT_EQ(out.xmm[r][l], in.xmm[r][l]) << "XMM" << r << " kept";
			}
		}
	superVuCurInstr = nullptr;
	xmmSlotsReset();
	x86SlotsReset();
	recSlots.currentVu = nullptr;
}

// A program that asks for more flag instances than the scratch area holds: one error, the remaining flags written
// in place, nothing written past the area. The results stay right, and so does a read of the flags once no producer
// is in flight; the readers in between may see a later producer's flags.
TEST_F(SuperVuFlagsTest, AProgramThatOutgrowsTheScratchAreaWritesItsRemainingFlagsInPlace)
{
	Program p;
	for (u32 i = 0; i < 10; ++i)
	{
		const u32 upper = i >= 6  ? NOP()
						  : i & 1 ? SUB(XYZW, vf(4 + i), vf(5), vf(5))
								  : ADD(XYZW, vf(1 + i), vf(2), vf(3));
		p.pair(upper, i >= 4 ? FMAND(vi(i - 3), vi(15)) : NOPL());
	}
	Pad(p, 3);
	p.pair(NOP(), FMAND(vi(7), vi(15)));
	End(p);
	setup = [](VuRegisterFile& vu) { vu.VI[15].UL[0] = 0xffff; };
	const FmacState want = Interpreted(1, p);
	EXPECT_NE(want.vi[1], want.vi[2]) << "the readers see different producers";

	SuperVuUnit& unit = superVuUnits[1];
	const u32 savedSlots = unit.scratchSlots;
	unit.scratchSlots = 3;
	u32 guard[8];
	std::memcpy(guard, unit.scratch.get() + 12, sizeof(guard));
	ConsoleCapture capture;
	bool compiled = false;
	const FmacState got = Compiled(1, p, &compiled);
	unit.scratchSlots = savedSlots;
	EXPECT_TRUE(compiled);
	EXPECT_EQ(got.vf, want.vf);
	EXPECT_EQ(got.vi[7], want.vi[7]);
	EXPECT_EQ(ConsoleCapture::LinesWith("SuperVU1: flag scratch area full [").size(), 1u);
	EXPECT_TRUE(ConsoleCapture::LinesWith("Using Mac Flag Previous Address").empty()) << "written in place instead";
	EXPECT_EQ(unit.scratchPos, 3u);
	EXPECT_EQ(std::memcmp(guard, unit.scratch.get() + 12, sizeof(guard)), 0) << "nothing written past the slots";
}
} // namespace
