#pragma once

// A fixture for SuperVU's FMAC ops and flags: one micro program runs on the VU interpreter and on SuperVU from the
// same registers, and what both left behind is compared (VF 1-31, ACC, VI 0-15 and the clip flag), with the
// program checked to have been compiled. Registers start with small exact floats, so every sum and product is exact
// whatever rounding either engine uses.

#include "SuperVuTestSupport.h"

#include "x86/superVU/SuperVuEmit.h"

#include "VuMachineFixture.h"

#include "Config.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace svutest
{
struct FmacState
{
	std::vector<u32> vf; // VF 1-31 and ACC, four lanes each
	std::vector<u32> vi; // VI 0-15
	u32 clip = 0;
	// Not compared: SuperVU computes status and MAC only where the program reads them, and its sticky status bits
	// collect every earlier result (the interpreter's take the previous op's only). Programs read them instead.
	u32 status = 0, mac = 0;

	bool operator==(const FmacState& o) const { return vf == o.vf && vi == o.vi && clip == o.clip; }
};

inline std::ostream& operator<<(std::ostream& os, const FmacState& s)
{
	os << std::hex << "status " << s.status << " MAC " << s.mac << " clip " << s.clip << " VI";
	for (u32 v : s.vi)
		os << ' ' << v;
	for (size_t n = 0; n < s.vf.size(); n += 4)
		os << (n % 16 == 0 ? "\n VF" : " |") << ' ' << s.vf[n] << ' ' << s.vf[n + 1] << ' ' << s.vf[n + 2] << ' '
		   << s.vf[n + 3];
	return os;
}

inline u32 Bits(float f)
{
	u32 u;
	std::memcpy(&u, &f, 4);
	return u;
}

class SuperVuFmacTest : public vutest::VuMachineTest
{
protected:
	void SetUp() override
	{
		VuMachineTest::SetUp();
		OpenUnits();
		savedGamefixes = EmuConfig.Gamefixes.bitset;
	}
	void TearDown() override
	{
		EmuConfig.Gamefixes.bitset = savedGamefixes;
		ReleaseUnits();
		VuMachineTest::TearDown();
	}

	// VF n lane l = +-(n + l / 4) (the sign alternating), ACC (0.5, -1.5, 2.5, -3.5), VI n = n, Q 2.0, I -0.5; then
	// `setup`.
	void Prepare(u32 unit, const vutest::Program& program)
	{
		VuRegisterFile& vu = vuRegs[unit];
		vutest::ClearUnit(vu);
		std::memset(vu.microMem, 0, superVuMicroSize(unit));
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
		rec.vifStat[unit] = 0x4;
		for (u32 r = 1; r < 32; ++r)
			for (u32 l = 0; l < 4; ++l)
				vu.VF[r].UL[l] =
					Bits(((r + l) & 1 ? -1.0f : 1.0f) * (static_cast<float>(r) + static_cast<float>(l) / 4));
		const float acc[4] = {0.5f, -1.5f, 2.5f, -3.5f};
		for (u32 l = 0; l < 4; ++l)
			vu.ACC.UL[l] = Bits(acc[l]);
		for (u32 r = 1; r < 16; ++r)
			vu.VI[r].UL[0] = r;
		vu.VI[REG_Q].UL[0] = Bits(2.0f);
		vu.VI[REG_I].UL[0] = Bits(-0.5f);
		if (setup)
			setup(vu);
		Load(unit, program);
	}

	FmacState Capture(u32 unit) const
	{
		const VuRegisterFile& vu = vuRegs[unit];
		FmacState s;
		for (u32 r = 1; r < 32; ++r)
			s.vf.insert(s.vf.end(), vu.VF[r].UL, vu.VF[r].UL + 4);
		s.vf.insert(s.vf.end(), vu.ACC.UL, vu.ACC.UL + 4);
		for (u32 r = 0; r < 16; ++r)
			s.vi.push_back(vu.VI[r].UL[0]);
		s.status = vu.VI[REG_STATUS_FLAG].UL[0];
		s.mac = vu.VI[REG_MAC_FLAG].UL[0];
		s.clip = vu.VI[REG_CLIP_FLAG].UL[0];
		return s;
	}

	FmacState Interpreted(u32 unit, const vutest::Program& program)
	{
		Prepare(unit, program);
		Provider(unit).Execute(1000000);
		return Capture(unit);
	}
	// `compiled` tells whether SuperVU compiled the program rather than handing it to the interpreter.
	FmacState Compiled(u32 unit, const vutest::Program& program, bool* compiled = nullptr)
	{
		superVuResetUnit(unit);
		Prepare(unit, program);
		const bool wasCompiled = RunLoadedProgramOnSuperVu(unit);
		if (compiled)
			*compiled = wasCompiled;
		return Capture(unit);
	}
	void ExpectSame(u32 unit, const vutest::Program& program)
	{
		const FmacState want = Interpreted(unit, program);
		bool compiled = false;
		const FmacState got = Compiled(unit, program, &compiled);
		EXPECT_TRUE(compiled) << "SuperVU compiled the program on VU" << unit;
		EXPECT_EQ(got, want) << "on VU" << unit;
	}

	std::function<void(VuRegisterFile&)> setup;
	u32 savedGamefixes = 0;
};
} // namespace svutest
