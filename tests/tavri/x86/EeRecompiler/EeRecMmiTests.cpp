// The MMI ops' compile-time rules that no run shows: nothing emitted for an rd of 0, the float forms
// chosen by a register's domain mark, and QFSRV's two paths. Their results are checked on both engines
// in tests/recompiler (MmiOpsTests.cpp).

#include "CodeCheck.h"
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
} // namespace
