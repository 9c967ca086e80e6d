// SuperVU's XMM slot choice and op info words on analysed encoder programs: a full destination takes over a dead
// source (ACC first, then the first and the second VF source), a live one gets a register of its own, the lower half
// gets a register for a value the upper half overwrites, CLIP and EFU ops get their extra registers, and the info
// word carries the chosen slots in its nibbles.

#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "emitter/x86emitter.h"

#include "VuTestEncoder.h"
#include "VuTestSupport.h"

#include "VU/VuRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace vutest;

class SuperVuXmmTest : public testing::Test
{
protected:
	void SetUp() override
	{
		vutest::ClearMachine();
		xmmSlotsReset();
	}
	void TearDown() override { xmmSlotsReset(); }

	// Analyses the program (VU1) and chooses its slots; the records of the entry block's pairs.
	std::vector<SuperVuInstruction*> Choose(const Program& p)
	{
		std::memset(VU1.microMem, 0, 16384);
		p.loadInto(VU1.microMem);
		m_analysis = std::make_unique<SuperVuAnalysis>(1, m_map.data());
		SuperVuBlock* b = m_analysis->AnalyseProgram(0);
		superVuAllocateXmm(*b, 1);
		std::vector<SuperVuInstruction*> pairs;
		for (SuperVuInstruction& r : b->instructions)
			if (!r.isInserted())
				pairs.push_back(&r);
		return pairs;
	}
	static Program WithEnd(Program p)
	{
		p.pair(NOP(), NOPL());
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return p;
	}

	// The info word of a half, with the slot cache's loads going to a scratch buffer.
	u32 Info(int half, SuperVuInstruction& r)
	{
		u8* const saved = x86Emitter::EmitPtr;
		x86Emitter::EmitPtr = m_code.data();
		recSlots.currentVu = &VU1;
		const u32 info = superVuBuildOpInfo(half, r);
		recSlots.currentVu = nullptr;
		x86Emitter::EmitPtr = saved;
		return info;
	}

	std::vector<u64> m_map = std::vector<u64>(2048);
	std::vector<u8> m_code = std::vector<u8>(4096);
	std::unique_ptr<SuperVuAnalysis> m_analysis;
};

TEST_F(SuperVuXmmTest, AFullDestinationTakesOverADeadSourceInTheOrderAccFirstSecond)
{
	enum Reuse
	{
		Acc,
		First,
		Second,
		Own,
	};
	struct Case
	{
		const char* what;
		u32 upper;
		std::vector<u32> laterUppers; // what reads the sources afterwards
		Reuse reuse;
	};
	const Case cases[] = {
		{"VF2 dead: the first source", ADD(XYZW, vf(1), vf(2), vf(3)), {ADD(XYZW, vf(4), vf(3), vf(3))}, First},
		{"VF3 dead: the second source", ADD(XYZW, vf(1), vf(2), vf(3)), {ADD(XYZW, vf(4), vf(2), vf(2))}, Second},
		{"both live: a register of its own", ADD(XYZW, vf(1), vf(2), vf(3)), {ADD(XYZW, vf(4), vf(2), vf(3))}, Own},
		{"ACC dead: ACC before the VF sources", MADD(XYZW, vf(1), vf(2), vf(3)), {ADDA(XYZW, vf(5), vf(5))}, Acc},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(c.upper, NOPL());
		for (u32 later : c.laterUppers)
			p.pair(later, NOPL());
		const auto pairs = Choose(WithEnd(p));
		const SuperVuInstruction& r = *pairs[0];
		ASSERT_GE(r.xmmWrite[1], 0);
		ASSERT_GE(r.xmmRead0[1], 0);
		ASSERT_GE(r.xmmRead1[1], 0);
		EXPECT_NE(r.xmmRead0[1], r.xmmRead1[1]);
		switch (c.reuse)
		{
			case Acc: EXPECT_EQ(r.xmmWrite[1], r.xmmAcc[1]); break;
			case First: EXPECT_EQ(r.xmmWrite[1], r.xmmRead0[1]); break;
			case Second: EXPECT_EQ(r.xmmWrite[1], r.xmmRead1[1]); break;
			case Own:
				EXPECT_NE(r.xmmWrite[1], r.xmmRead0[1]);
				EXPECT_NE(r.xmmWrite[1], r.xmmRead1[1]);
				break;
		}
		EXPECT_GE(r.extraXmm[1] & 0xf, 0) << "the upper half always has a temporary";
		EXPECT_EQ(r.extraXmm[1] & SuperVuInfo::NoTemp, 0u);
	}
}

TEST_F(SuperVuXmmTest, WithEveryRegisterTakenTheOneUsedFarthestAheadIsGivenUpFirst)
{
	Program p;
	p.pair(ADD(XYZW, vf(10), vf(1), vf(2)), NOPL());
	p.pair(ADD(XYZW, vf(11), vf(3), vf(4)), NOPL());
	// Eight registers hold VF1, VF2, VF10, VF3, VF4, VF11, VF5 and VF6 when this pair needs one for VF12 and one for
	// its temporary.
	p.pair(ADD(XYZW, vf(12), vf(5), vf(6)), NOPL());
	for (u32 reg : {1u, 2u, 10u, 3u, 4u, 5u, 6u, 12u}) // VF11 is never used again
		p.pair(NOP(), SQ(XYZW, vf(reg), vi(0), 0));
	const auto pairs = Choose(WithEnd(p));
	const SuperVuInstruction& eleven = *pairs[1];
	const SuperVuInstruction& twelve = *pairs[2];
	EXPECT_EQ(twelve.xmmWrite[1], eleven.xmmWrite[1]) << "VF11's register, the one not used again";
	EXPECT_EQ(twelve.extraXmm[1] & 0xf, eleven.xmmRead1[1]) << "then VF4's, the farthest of the others";
}

TEST_F(SuperVuXmmTest, TheLowerHalfKeepsAValueTheUpperHalfOverwrites)
{
	Program p;
	p.pair(ADD(XYZW, vf(1), vf(2), vf(3)), SQ(XYZW, vf(1), vi(0), 0)); // SQ stores VF1 from before the ADD
	const auto pairs = Choose(WithEnd(p));
	const SuperVuInstruction& r = *pairs[0];
	ASSERT_GE(r.xmmWrite[1], 0);
	EXPECT_EQ(r.xmmRead0[0], r.xmmWrite[1]) << "VF1's slot is the upper destination";
	ASSERT_GE(r.xmmTemp[0], 0);
	EXPECT_NE(r.xmmTemp[0], r.xmmWrite[1]);

	Program q;
	q.pair(ADD(XYZW, vf(1), vf(2), vf(3)), SQ(XYZW, vf(4), vi(0), 0));
	EXPECT_EQ(Choose(WithEnd(q))[0]->xmmTemp[0], -1) << "no overlap, no extra register";
}

TEST_F(SuperVuXmmTest, ClipGetsTwoExtraRegistersAndEfuOpsOne)
{
	Program p;
	p.pair(CLIP(vf(2), vf(3)), ESIN(vf(4), LaneX));
	const auto pairs = Choose(WithEnd(p));
	SuperVuInstruction& r = *pairs[0];
	EXPECT_TRUE(superVuIsUpperClip(r));
	const int e0 = (r.extraXmm[1] >> 8) & 0xff, e1 = (r.extraXmm[1] >> 16) & 0xff;
	const int t = r.extraXmm[1] & 0xf;
	EXPECT_NE(e0, e1);
	EXPECT_NE(e0, t);
	EXPECT_NE(e1, t);
	const int pe = (r.extraXmm[0] >> 8) & 0xff;
	EXPECT_NE(pe, r.xmmRead0[0]) << "the EFU extra is not its source";

	const u32 upper = Info(1, r);
	EXPECT_EQ((upper >> 16) & 0xf, static_cast<u32>(e0));
	EXPECT_EQ((upper >> 20) & 0xf, static_cast<u32>(e1));
	const u32 lower = Info(0, r);
	EXPECT_EQ((lower >> 16) & 0xf, static_cast<u32>(pe));
}

TEST_F(SuperVuXmmTest, AnExtraTemporaryAvoidsTheInfoWordsOneAndTheSlotsInUse)
{
	const u32 info = SuperVuInfo::Always | (0u << 24); // temporary 0
	std::vector<int> taken;
	for (int i = 0; i < 7; ++i)
	{
		const int slot = superVuExtraTempXmm(info);
		ASSERT_GE(slot, 1) << "never the temporary of the word";
		EXPECT_TRUE(recSlots.xmmSlots[slot].inuse);
		EXPECT_EQ(recSlots.xmmSlots[slot].type, XmmTemp);
		EXPECT_EQ(std::count(taken.begin(), taken.end(), slot), 0);
		taken.push_back(slot);
	}
	EXPECT_EQ(superVuExtraTempXmm(info), -1) << "only the word's temporary is left";
	EXPECT_EQ(superVuExtraTempXmm(SuperVuInfo::Always | (3u << 24)), 0) << "another word may take slot 0";
}

TEST_F(SuperVuXmmTest, TheInfoWordCarriesTheSlotsInItsNibbles)
{
	struct Case
	{
		const char* what;
		u32 upper, lower;
		int half;
		bool destInFt; // the destination nibble is the ft one
		bool hasAcc;
		bool flags; // 0x10: the pair writes status or MAC
	};
	const Case cases[] = {
		{"ADD: fd in the destination nibble", ADD(XYZW, vf(1), vf(2), vf(3)), NOPL(), 1, false, false, true},
		{"ITOF0: ft is the destination, no second source", ITOF0(XYZW, vf(5), vf(2)), NOPL(), 1, true, false, false},
		{"MADD: ACC", MADD(XYZW, vf(1), vf(2), vf(3)), NOPL(), 1, false, true, true},
		{"MOVE in the lower half", NOP(), MOVE(XYZW, vf(5), vf(2)), 0, true, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Program p;
		p.pair(c.upper, c.lower);
		p.pair(NOP(), SQ(XYZW, vf(1), vi(0), 0)); // the results are read later
		p.pair(NOP(), SQ(XYZW, vf(5), vi(0), 1));
		SuperVuInstruction& r = *Choose(WithEnd(p))[0];
		xmmSlotsReset();
		const u32 info = Info(c.half, r);
		const int h = c.half;
		EXPECT_EQ(info & SuperVuInfo::Always, SuperVuInfo::Always);
		EXPECT_EQ((info >> 8) & 0xf, static_cast<u32>(r.xmmRead0[h]));
		ASSERT_GE(r.xmmWrite[h], 0);
		if (c.destInFt)
		{
			EXPECT_EQ((info >> 12) & 0xf, static_cast<u32>(r.xmmWrite[h]));
			EXPECT_EQ(r.xmmRead1[h], -1);
		}
		else
		{
			EXPECT_EQ((info >> 12) & 0xf, static_cast<u32>(r.xmmRead1[h]));
			EXPECT_EQ((info >> 16) & 0xf, static_cast<u32>(r.xmmWrite[h]));
		}
		if (c.hasAcc)
		{
			EXPECT_EQ((info >> 20) & 0xf, static_cast<u32>(r.xmmAcc[h]));
		}
		EXPECT_EQ((info >> 24) & 0xf, static_cast<u32>(r.extraXmm[h] & 0xf)) << "the temporary";
		EXPECT_EQ((info & SuperVuInfo::WritesFlags) != 0, c.flags);
		for (const x86Emitter::XmmSlot& s : recSlots.xmmSlots)
			EXPECT_FALSE(s.inuse && s.type == XmmTemp) << "the temporaries are free again";
	}
}
} // namespace
