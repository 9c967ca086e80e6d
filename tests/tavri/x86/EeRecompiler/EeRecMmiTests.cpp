// The MMI ops' compile-time rules that a kit run does not show: nothing emitted for an rd of 0, the
// float forms chosen by a register's domain mark, QFSRV's two paths, PPACB without a free register,
// PPACW's slot takeover and PMFHL's unknown forms. Their results are checked on both engines
// in tests/recompiler (MmiOpsTests.cpp).

#include "CodeCheck.h"
#include "ConsoleCapture.h"
#include "OpRunSupport.h"
#include "SlotTestSupport.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecOps.h"

#include "emitter/ScopedTempXmm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace x86Emitter;

namespace
{
constexpr u32 Mmi(u32 rs, u32 rt, u32 rd, u32 sa, u32 funct)
{
	return 0x1Cu << 26 | rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}

u32 g_word;
EmitterTest::Bytes Compile(u32 word)
{
	g_word = word;
	return EmitterTest::Emit([] { cpuRegs.code = g_word, eeRecOpEmitter(r5900FindRecord())(); });
}

// Null: the interpreter's routine at run time (ops not compiled yet).
bool IsFallback(const R5900OpcodeRecord& record)
{
	return eeRecOpEmitter(record) == nullptr;
}

// Every compiled MMI op whose only result is rd: with rd 0 no code, no slot taken, no constant touched.
// The ops that write HI or LO compile whatever rd is.
TEST(EeRecMmi, AnOpWhoseOnlyResultIsRdCompilesNothingForR0)
{
	static const char* const writeHiLo[] = {"PMTHI",  "PMTLO",  "PMTHL",  "PMULTH",  "PMADDH", "PMSUBH",
											"PHMADH", "PHMSBH", "PMULTW", "PMULTUW", "PMADDW", "PMADDUW",
											"PMSUBW", "PDIVW",  "PDIVUW", "PDIVBW"};
	int checked = 0;
	for (u32 funct : {8u, 40u, 9u, 41u, 4u, 48u, 52u, 54u, 55u, 60u, 62u, 63u})
	{
		for (u32 sa = 0; sa < 32; ++sa)
		{
			cpuRegs.code = Mmi(1, 2, 0, sa, funct);
			const R5900OpcodeRecord& record = r5900FindRecord();
			if (!std::strcmp(record.mnemonic, "MMI_Unknown") || IsFallback(record) ||
				std::any_of(std::begin(writeHiLo), std::end(writeHiLo),
							[&](const char* m) { return !std::strcmp(m, record.mnemonic); }))
				continue;
			SlotTest::ClearCompileState();
			eeConstSet(1, 0x1234);
			EXPECT_TRUE(Compile(Mmi(1, 2, 0, sa, funct)).empty()) << record.mnemonic;
			for (const XmmSlot& s : recSlots.xmmSlots)
				EXPECT_FALSE(s.inuse) << record.mnemonic;
			EXPECT_EQ(eeConstMask, 0x3u) << record.mnemonic;
			++checked;
		}
	}
	EXPECT_GE(checked, 40);

	// PMTHI and PMTLO have no rd and always move.
	for (u32 sa : {8u, 9u})
	{
		SlotTest::ClearCompileState();
		EXPECT_FALSE(Compile(Mmi(1, 0, 0, sa, 41)).empty()) << sa;
	}
}

// A zeroing XOR takes the form of rd's register: XORPS when it is marked float.
TEST(EeRecMmi, TheZeroFormFollowsTheDestinationsMark)
{
	for (u32 mark : {u32{XmmDomainInt}, u32{XmmDomainFloat}})
	{
		SlotTest::ClearCompileState();
		SlotTest::PutXmm(2, XmmGpr, 3, SlotModeRead);
		XmmKindTable[2] = mark;
		const std::string hex = EmitterTest::Hex(Compile(Mmi(0, 0, 3, 18, 41))); // POR $3, $0, $0
		EXPECT_EQ(hex, mark == XmmDomainFloat ? "0f 57 d2" : "66 0f ef d2") << mark;
	}
	XmmKindTable[2] = XmmDomainInt;
}

// QFSRV reads its window out of the register file when rs follows rt there, else through the scratch
// area; both load through EAX = SA.
TEST(EeRecMmi, QfsrvUsesTheScratchAreaOnlyForSourcesThatAreNotNeighbours)
{
	auto mentions = [](const EmitterTest::Bytes& code, const void* address)
	{
		const u32 a = static_cast<u32>(reinterpret_cast<uptr>(address));
		u8 pattern[4];
		std::memcpy(pattern, &a, 4);
		return std::search(code.begin(), code.end(), pattern, pattern + 4) != code.end();
	};
	SlotTest::ClearCompileState();
	const EmitterTest::Bytes neighbours = Compile(Mmi(6, 5, 3, 27, 40)); // QFSRV $3, $6, $5
	EXPECT_FALSE(mentions(neighbours, eeRecQfsrvScratch));
	EXPECT_TRUE(mentions(neighbours, &cpuRegs.gpr[5]));
	EXPECT_TRUE(mentions(neighbours, &cpuRegs.sa));
	SlotTest::ClearCompileState();
	const EmitterTest::Bytes apart = Compile(Mmi(5, 6, 3, 27, 40)); // QFSRV $3, $5, $6
	EXPECT_TRUE(mentions(apart, eeRecQfsrvScratch));
	EXPECT_TRUE(mentions(apart, eeRecQfsrvScratch + 16));
	EXPECT_TRUE(mentions(apart, &cpuRegs.sa));
}

// PPACB of rs 0 needs a temporary only when one is free; without, it packs rt with itself and shifts.
// Both give rt's even bytes and zeros above.
void TakeEveryOtherXmmRegister()
{
	for (int slot = 0; slot < 8; ++slot)
		if (!recSlots.xmmSlots[slot].inuse)
			SlotTest::PutXmm(slot, XmmFpuReg, slot, SlotModeRead);
}

TEST(EeRecMmi, PpacbOfR0GivesTheSameWithAndWithoutAFreeRegister)
{
	const u32 word = Mmi(0, 2, 3, 27, 8); // PPACB $3, $0, $2
	for (bool crowded : {false, true})
	{
		OpRun::beforeOp = crowded ? TakeEveryOtherXmmRegister : nullptr;
		OpRun::Run(word,
				   {{2, 0x0706050403020100ull, OpRun::Place::Xmm, 0x0F0E0D0C0B0A0908ull}, {3, 0, OpRun::Place::Xmm}});
		OpRun::beforeOp = nullptr;
		EXPECT_EQ(OpRun::Low(3), 0x0E0C0A0806040200ull) << crowded;
		EXPECT_EQ(OpRun::High(3), 0u) << crowded;
	}
	// Only the uncrowded form clears a temporary.
	auto code = [&](bool crowded)
	{
		SlotTest::ClearCompileState();
		SlotTest::PutXmm(1, XmmGpr, 2, SlotModeRead);
		SlotTest::PutXmm(2, XmmGpr, 3, SlotModeRead);
		if (crowded)
			TakeEveryOtherXmmRegister();
		return EmitterTest::Hex(Compile(word));
	};
	EXPECT_NE(code(false).find("66 0f ef"), std::string::npos);
	EXPECT_EQ(code(true).find("66 0f ef"), std::string::npos);
	EXPECT_NE(code(true).find("66 0f 73 da 08"), std::string::npos) << "PSRLDQ xmm2, 8";
}

// PPACW builds its result in a temporary, which then stands for rd (changed); rd's former register is
// given up without a write-back.
TEST(EeRecMmi, PpacwHandsItsTemporaryToRd)
{
	SlotTest::ClearCompileState();
	SlotTest::PutXmm(5, XmmGpr, 3, SlotModeRead | SlotModeWrite);
	Compile(Mmi(1, 2, 3, 19, 8)); // PPACW $3, $1, $2
	EXPECT_FALSE(recSlots.xmmSlots[5].inuse);
	const int rd = xmmSlotOf(3, XmmGpr);
	ASSERT_GE(rd, 0);
	EXPECT_NE(rd, 5);
	EXPECT_TRUE(recSlots.xmmSlots[rd].mode & SlotModeWrite);
	EXPECT_FALSE(recSlots.xmmSlots[rd].needed);
	int inUse = 0;
	for (const XmmSlot& slot : recSlots.xmmSlots)
		inUse += slot.inuse;
	EXPECT_EQ(inUse, 3) << "rs, rt and rd; no temporary left";
}

// PMFHL with an sa of 5-31 is reported once while compiling; nothing is allocated or emitted, so rd
// keeps its value.
TEST(EeRecMmi, PmfhlOfAnUnknownFormIsReportedAndEmitsNothing)
{
	for (u32 sa : {5u, 31u})
	{
		SlotTest::ClearCompileState();
		SlotTest::PutXmm(4, XmmGpr, 4, SlotModeRead | SlotModeWrite);
		ConsoleCapture capture;
		EXPECT_TRUE(Compile(Mmi(0, 0, 4, sa, 48)).empty()) << sa;
		EXPECT_EQ(capture.LinesWith("PMFHL??  *tavri head esplode!*").size(), 1u) << sa;
		int inUse = 0;
		for (const XmmSlot& slot : recSlots.xmmSlots)
			inUse += slot.inuse;
		EXPECT_EQ(inUse, 1) << sa;
		EXPECT_TRUE(recSlots.xmmSlots[4].mode & SlotModeWrite) << sa;
	}
}
} // namespace
