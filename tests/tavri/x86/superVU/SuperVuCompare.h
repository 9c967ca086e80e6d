#pragma once

// A fixture that runs one micro program on the VU interpreter and on SuperVU from the same registers and memories
// and takes what both left behind: VF, VI 0-15, Q, P, R, the unit's data memory and (for VU0's window) VU1's
// registers.

#include "SuperVuTestSupport.h"

#include "x86/superVU/SuperVuEmit.h"

#include "VuMachineFixture.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace svutest
{
struct Snapshot
{
	std::vector<u32> vf; // VF 0-31, four lanes each
	std::vector<u32> vi; // VI 0-15
	u32 q = 0, p = 0, r = 0, pc = 0, vpuStat = 0;
	std::vector<u32> data;
	std::vector<u32> vu1Regs; // VU1's VF and VI slots as VU0's window sees them (VU0 runs only)

	bool operator==(const Snapshot&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s)
{
	os << std::hex << "pc " << s.pc << " Q " << s.q << " P " << s.p << " R " << s.r << " VI";
	for (u32 v : s.vi)
		os << ' ' << v;
	for (size_t n = 0; n < s.vf.size(); n += 4)
		os << (n % 16 == 0 ? "\n VF" : " |") << ' ' << s.vf[n] << ' ' << s.vf[n + 1] << ' ' << s.vf[n + 2] << ' '
		   << s.vf[n + 3];
	return os;
}

// The first differing word of two snapshots' memories, for messages.
inline std::string FirstMemoryDifference(const Snapshot& a, const Snapshot& b)
{
	for (size_t w = 0; w < a.data.size() && w < b.data.size(); ++w)
		if (a.data[w] != b.data[w])
			return "data word " + std::to_string(w);
	for (size_t w = 0; w < a.vu1Regs.size() && w < b.vu1Regs.size(); ++w)
		if (a.vu1Regs[w] != b.vu1Regs[w])
			return "VU1 register word " + std::to_string(w);
	return "none";
}

class SuperVuCompareTest : public vutest::VuMachineTest
{
protected:
	void SetUp() override
	{
		VuMachineTest::SetUp();
		OpenUnits();
	}
	void TearDown() override
	{
		ReleaseUnits();
		VuMachineTest::TearDown();
	}

	// Registers and memories before a run: VF n lane l distinct floats, VI n from `vi` (else 0x10 * n), data words
	// distinct, VU1's registers distinct for VU0's window; then `extra`.
	void Prepare(u32 unit, const vutest::Program& program)
	{
		VuRegisterFile& vu = vuRegs[unit];
		vutest::ClearUnit(vu);
		if (unit == 0)
			vutest::ClearUnit(VU1);
		std::memset(vu.microMem, 0, superVuMicroSize(unit));
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
		rec.vifStat[unit] = 0x4;
		for (u32 r = 1; r < 32; ++r)
			for (u32 l = 0; l < 4; ++l)
				vu.VF[r].UL[l] = ((r + l) & 1 ? 0x80000000u : 0) | (0x3f800000u + (r << 16) + (l << 8) + r);
		for (u32 r = 1; r < 16; ++r)
			vu.VI[r].UL[0] = r < viStart.size() ? viStart[r] : 0x10 * r;
		vu.VI[REG_Q].UL[0] = 0x3f000000;
		vu.VI[REG_P].UL[0] = 0x3e800000;
		vu.VI[REG_R].UL[0] = 0x3f812345;
		const u32 words = (unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4;
		u32* mem = reinterpret_cast<u32*>(vu.dataMem);
		for (u32 w = 0; w < words; ++w)
			mem[w] = 0x01000193u * w ^ 0x5a5a0000u;
		if (unit == 0)
			for (u32 w = 0; w < 256; ++w)
				reinterpret_cast<u32*>(&VU1)[w] = 0x77000000u + w * 3;
		if (extra)
			extra(vu);
		Load(unit, program);
	}

	Snapshot Capture(u32 unit) const
	{
		const VuRegisterFile& vu = vuRegs[unit];
		Snapshot s;
		for (u32 r = 0; r < 32; ++r)
			s.vf.insert(s.vf.end(), vu.VF[r].UL, vu.VF[r].UL + 4);
		for (u32 r = 0; r < 16; ++r)
			s.vi.push_back(vu.VI[r].UL[0]);
		s.q = vu.VI[REG_Q].UL[0];
		s.p = vu.VI[REG_P].UL[0];
		s.r = vu.VI[REG_R].UL[0];
		s.pc = vu.VI[REG_MICRO_PC].UL[0];
		s.vpuStat = VU0.VI[REG_VPU_STAT].UL[0];
		const u32* mem = reinterpret_cast<const u32*>(vu.dataMem);
		s.data.assign(mem, mem + (unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4);
		if (unit == 0)
			s.vu1Regs.assign(reinterpret_cast<const u32*>(&VU1), reinterpret_cast<const u32*>(&VU1) + 256);
		return s;
	}

	Snapshot Interpreted(u32 unit, const vutest::Program& program)
	{
		Prepare(unit, program);
		Provider(unit).Execute(1000000);
		return Capture(unit);
	}
	// `compiled` tells whether SuperVU compiled the program rather than handing it to the interpreter.
	Snapshot Compiled(u32 unit, const vutest::Program& program, bool* compiled = nullptr)
	{
		superVuResetUnit(unit);
		Prepare(unit, program);
		const bool wasCompiled = RunLoadedProgramOnSuperVu(unit);
		if (compiled)
			*compiled = wasCompiled;
		return Capture(unit);
	}
	void ExpectSame(u32 unit, const vutest::Program& program, const char* what)
	{
		const Snapshot want = Interpreted(unit, program);
		bool compiled = false;
		const Snapshot got = Compiled(unit, program, &compiled);
		EXPECT_TRUE(compiled) << what << " on VU" << unit << ": SuperVU compiled it";
		EXPECT_EQ(got, want) << what << " on VU" << unit << ", memory: " << FirstMemoryDifference(got, want);
	}

	std::vector<u32> viStart;                   // VI start values by index (others 0x10 * n)
	std::function<void(VuRegisterFile&)> extra; // more set-up after the defaults
};
} // namespace svutest
