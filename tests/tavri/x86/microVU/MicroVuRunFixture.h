#pragma once

// A fixture that runs micro programs on the microVU providers and on the interpreter, with the VUs' neighbours
// replaced by the recorders of VuMachineTest.

#include "x86/microVU/MicroVuProvider.h"

#include "MicroVuTestSupport.h"
#include "VuMachineFixture.h"

#include "Config.h"
#include "EE/R5900.h"

#include <functional>

namespace mvutest
{
struct Outcome
{
	u32 vf[32][4];
	u32 vi[32];
	u32 acc[4];
	u32 tpc;
};

class MicroVuRunTest : public vutest::VuMachineTest
{
protected:
	void SetUp() override
	{
		PageFaultSource_Create();
		VuMachineTest::SetUp();
		m_savedRecompiler = EmuConfig.Cpu.Recompiler.bitset;
		m_savedSpeedhacks = EmuConfig.Speedhacks;
		m_savedGamefixes = EmuConfig.Gamefixes.bitset;
		m_savedMxcsr[0] = vuMxcsr;
		m_savedMxcsr[1] = eeMxcsr;
		m_savedEeCycle = cpuRegs.cycle;
		EmuConfig.Cpu.Recompiler.vuOverflow = false;
		EmuConfig.Cpu.Recompiler.vuExtraOverflow = false;
		EmuConfig.Cpu.Recompiler.vuSignOverflow = false;
		EmuConfig.Speedhacks.bitset = 0;
		EmuConfig.Speedhacks.VUCycleSteal = 0;
		EmuConfig.Gamefixes.bitset = 0;
		mvu0.Open();
		mvu1.Open();
		mvu0.Reset();
		mvu1.Reset();
	}
	void TearDown() override
	{
		mvu0.Close();
		mvu1.Close();
		microVuCompileBlockHook = &microVuCompileBlock;
		EmuConfig.Cpu.Recompiler.bitset = m_savedRecompiler;
		EmuConfig.Speedhacks = m_savedSpeedhacks;
		EmuConfig.Gamefixes.bitset = m_savedGamefixes;
		vuMxcsr = m_savedMxcsr[0];
		eeMxcsr = m_savedMxcsr[1];
		cpuRegs.cycle = m_savedEeCycle;
		VuMachineTest::TearDown();
	}

	VuCpuProvider& MicroVu(u32 unit) { return unit ? static_cast<VuCpuProvider&>(mvu1) : mvu0; }

	// Drops every compiled program (code compiled under other settings).
	void Reopen()
	{
		mvu0.Reset();
		mvu1.Reset();
	}

	// Clears the unit's registers, runs setup, loads the program at 0 and runs it to its end on the engine. A
	// program's code is kept between runs unless resetCode; micro memory counts as written each time.
	Outcome RunOn(VuCpuProvider& engine, u32 unit, const vutest::Program& program, const std::function<void()>& setup)
	{
		vutest::ClearUnit(vuRegs[unit]);
		if (setup)
			setup();
		program.loadInto(vuRegs[unit].microMem);
		engine.ClearRange(0, program.size());
		vuRegs[unit].VI[REG_MICRO_PC].UL[0] = 0;
		VU0.VI[REG_VPU_STAT].UL[0] |= unit ? 0x100 : 0x1;
		if (unit == 1)
			engine.Execute(3000000);
		else
			for (int calls = 0; calls < 1000 && Busy(0); ++calls)
				engine.Execute(0x10000);
		Outcome out{};
		const VuRegisterFile& vu = vuRegs[unit];
		for (int r = 0; r < 32; ++r)
		{
			out.vi[r] = vu.VI[r].UL[0];
			for (int l = 0; l < 4; ++l)
				out.vf[r][l] = vu.VF[r].UL[l];
		}
		for (int l = 0; l < 4; ++l)
			out.acc[l] = vu.ACC.UL[l];
		out.tpc = vu.VI[REG_MICRO_PC].UL[0];
		return out;
	}

	Outcome RunMicroVu(u32 unit, const vutest::Program& program, const std::function<void()>& setup = {},
					   bool resetCode = true)
	{
		if (resetCode)
			MicroVu(unit).Reset();
		return RunOn(MicroVu(unit), unit, program, setup);
	}
	Outcome RunInterpreter(u32 unit, const vutest::Program& program, const std::function<void()>& setup = {})
	{
		return RunOn(Provider(unit), unit, program, setup);
	}

	MVU0Provider mvu0;
	MVU1Provider mvu1;

private:
	u32 m_savedRecompiler = 0;
	EmuSettings::SpeedhackOptions m_savedSpeedhacks;
	u32 m_savedGamefixes = 0;
	u32 m_savedMxcsr[2] = {};
	u32 m_savedEeCycle = 0;
};

// The run fixture once with the host's SSE4.1 forms and once with the older ones (skipped where the host has no
// SSE4.1), with the VU word at 0x9FC0 (round to nearest), under which exact results agree with the interpreter.
class MicroVuRunSse41Test : public MicroVuRunTest, public testing::WithParamInterface<bool>
{
public:
	static std::string Name(const testing::TestParamInfo<bool>& p) { return p.param ? "WithSse41" : "WithoutSse41"; }

protected:
	void SetUp() override
	{
		MicroVuRunTest::SetUp();
		if (GetParam() && !sse41.HostHas())
			GTEST_SKIP() << "the host has no SSE4.1";
		sse41.Set(GetParam());
		vuMxcsr = 0x9FC0;
	}

	HostSse41Guard sse41;
};
} // namespace mvutest
