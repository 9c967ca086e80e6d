// VCALLMS and VCALLMSR as the EE runs them: finish the running VU0 program, then start the new one.

#include "EE/R5900.h"
#include "System/CpuProviders.h"
#include "VU/VuMacro.h"
#include "VU/VuRegisters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A VU0 engine that records what it is asked: a busy program runs to its end in the given number of
// Execute calls; a start records the micro program counter it starts from.
class RecordingVu0 final : public VuCpuProvider
{
public:
	std::vector<std::string> calls;
	int executesUntilIdle = 0;

	const char* ShortName() const override { return "recVU0"; }
	wxString LongName() const override { return L"Recording VU0"; }
	void Reset() override {}
	void Execute(s32 cycles) override
	{
		calls.push_back("Execute " + std::to_string(cycles) + " state " + std::to_string(VU0.stateFlags));
		if (--executesUntilIdle <= 0)
			VU0.VI[REG_VPU_STAT].UL[0] &= ~1u;
	}
	void ExecuteSlice(bool startUp) override
	{
		calls.push_back(std::string(startUp ? "start " : "slice ") + std::to_string(VU0.VI[REG_MICRO_PC].UL[0]));
	}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
};

class Vu0MicroCallTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_savedProvider = activeVu0Provider;
		activeVu0Provider = &m_engine;
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
		VU0.stateFlags = 0;
		cpuRegs.cycle = 5000;
	}
	void TearDown() override
	{
		activeVu0Provider = m_savedProvider;
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
	}

	// COP2 special1 function 0x38 (VCALLMS) with the 15-bit start field in bits 6-20.
	static void Vcallms(u32 field)
	{
		cpuRegs.code = 0x4A000000 | (field << 6) | 0x38;
		VCALLMS();
	}

	RecordingVu0 m_engine;
	VuCpuProvider* m_savedProvider = nullptr;
};

TEST_F(Vu0MicroCallTest, VcallmsStartsAtTheFieldTimesEight)
{
	Vcallms(0x10);
	EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"start 128"})) << "idle: nothing executed before the start";
	EXPECT_EQ(VU0.VI[REG_VPU_STAT].UL[0] & 1, 1u);
	EXPECT_EQ(cpuRegs.cycle, 5000u);
}

TEST_F(Vu0MicroCallTest, VcallmsrStartsAtCmsar0TimesEight)
{
	VU0.VI[REG_CMSAR0].UL[0] = 0xFFFF0020; // only the low 16 bits count
	VCALLMSR();
	EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"start 256"}));
}

TEST_F(Vu0MicroCallTest, ARunningProgramFinishesFirstWithoutChargingTheEe)
{
	VU0.VI[REG_VPU_STAT].UL[0] = 1;
	VU0.stateFlags = 2 | 4;
	m_engine.executesUntilIdle = 3;
	Vcallms(0x7FFF);
	EXPECT_EQ(m_engine.calls, (std::vector<std::string>{"Execute 2147483647 state 4", "Execute 2147483647 state 4",
														"Execute 2147483647 state 4", "start 262136"}));
	EXPECT_EQ(cpuRegs.cycle, 5000u);
}
} // namespace
