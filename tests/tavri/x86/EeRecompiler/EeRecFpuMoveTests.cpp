// The moves between the FPU and the GPRs and the control-register moves: the GPR in every place a value can
// be while a block is compiled, the FPU register in an XMM register or in memory.

#include "OpRunSupport.h"

#include <string>
#include <vector>

using namespace x86Emitter;
using OpRun::High;
using OpRun::Low;
using OpRun::Name;
using OpRun::Place;
using OpRun::Places;
using OpRun::Upper;

namespace
{
constexpr u32 Cop1(u32 rs, u32 rt, u32 fs)
{
	return 0x11u << 26 | rs << 21 | rt << 16 | fs << 11;
}
constexpr u32 Mfc1(u32 rt, u32 fs)
{
	return Cop1(0, rt, fs);
}
constexpr u32 Cfc1(u32 rt, u32 fs)
{
	return Cop1(2, rt, fs);
}
constexpr u32 Mtc1(u32 rt, u32 fs)
{
	return Cop1(4, rt, fs);
}
constexpr u32 Ctc1(u32 rt, u32 fs)
{
	return Cop1(6, rt, fs);
}

class EeRecFpuMove : public ::testing::Test
{
protected:
	void SetUp() override { m_saved = fpuRegs; }
	void TearDown() override
	{
		fpuRegs = m_saved;
		OpRun::beforeOp = nullptr;
	}
	EeFpuRegisters m_saved{};
};

// FPU register 4 held dirty in an XMM register, its memory poisoned.
void Fpr4InXmm()
{
	const int slot = xmmFprSlotAlloc(-1, 4, SlotModeRead);
	recSlots.xmmSlots[slot].mode |= SlotModeWrite;
	EmitMovMemImm(ptr32[&fpuRegs.regs[4]], static_cast<s32>(0xDEADBEEF));
}

TEST_F(EeRecFpuMove, MoveFromSignExtendsFromXmmAndMemory)
{
	for (u32 value : {0x80000000u, 0x7F800000u, 0x3F800000u})
		for (bool inXmm : {false, true})
			for (Place place : Places)
			{
				fpuRegs.regs[4] = value;
				OpRun::beforeOp = inXmm ? Fpr4InXmm : nullptr;
				OpRun::Run(Mfc1(5, 4), {{5, 0x1234, place}});
				const std::string where =
					std::to_string(value) + (inXmm ? " fs xmm" : " fs memory") + ", rt " + Name(place);
				EXPECT_EQ(Low(5), static_cast<u64>(static_cast<s64>(static_cast<s32>(value)))) << where;
				EXPECT_EQ(High(5), Upper(5)) << where;
				EXPECT_EQ(fpuRegs.regs[4], value) << where;
			}
}

TEST_F(EeRecFpuMove, MoveToThenMoveFromGivesTheLowWordSignExtended)
{
	for (bool inXmm : {false, true})
		for (Place place : Places)
		{
			fpuRegs.regs[4] = 0;
			OpRun::beforeOp = inXmm ? Fpr4InXmm : nullptr;
			OpRun::Run({Mtc1(5, 4), Mfc1(6, 4)}, {{5, 0x12345678C0000000ull, place}});
			const std::string where = std::string(inXmm ? "fs xmm" : "fs memory") + ", rt " + Name(place);
			EXPECT_EQ(fpuRegs.regs[4], 0xC0000000u) << where;
			EXPECT_EQ(Low(6), 0xFFFFFFFFC0000000ull) << where;
			EXPECT_EQ(Low(5), 0x12345678C0000000ull) << where;
		}
}

TEST_F(EeRecFpuMove, ControlRegistersReadMaskedAndWriteWhole)
{
	for (Place place : Places)
	{
		// Every bit goes into FCR31; the read comes back through the mask, positive.
		fpuRegs.control[31] = 0;
		OpRun::Run({Ctc1(5, 31), Cfc1(6, 31)}, {{5, 0xFFFFFFFF, place}});
		EXPECT_EQ(fpuRegs.control[31], 0xFFFFFFFFu) << Name(place);
		EXPECT_EQ(Low(6), 0x0183C079u) << Name(place);

		fpuRegs.control[0] = 0x2E00;
		OpRun::Run(Cfc1(6, 0), {{6, 1, place}});
		EXPECT_EQ(Low(6), 0x2E00u) << Name(place);
		EXPECT_EQ(High(6), Upper(6)) << Name(place);

		// Other control registers: nothing read, nothing written.
		fpuRegs.control[5] = 0x55;
		OpRun::Run({Cfc1(6, 5), Ctc1(7, 5), Ctc1(7, 0)}, {{6, 0x77, place}, {7, 0x99, place}});
		EXPECT_EQ(Low(6), 0x77u) << Name(place);
		EXPECT_EQ(fpuRegs.control[5], 0x55u) << Name(place);
		EXPECT_EQ(fpuRegs.control[0], 0x2E00u) << Name(place);
	}
	for (u32 word : {Cfc1(6, 5), Cfc1(0, 31), Ctc1(7, 5), Mfc1(0, 4)})
	{
		SlotTest::ClearCompileState();
		cpuRegs.code = word;
		EXPECT_TRUE(EmitterTest::Emit([] { eeRecOpEmitter(r5900FindRecord())(); }).empty()) << std::hex << word;
	}
}
} // namespace
