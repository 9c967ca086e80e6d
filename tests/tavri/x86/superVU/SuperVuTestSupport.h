#pragma once

// Shared pieces of the SuperVU tests: a fixture that opens and resets both units for one test and releases them at
// its end, and a stand-in block compiler whose programs end at once.

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuProvider.h"

#include "DevelLogGuard.h"
#include "VuTestEncoder.h"
#include "VuTestSupport.h"

#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace svutest
{
// A block compiler that compiles nothing: each call is recorded, the program gets one range per entry of `blocks`
// (offsets from its start address) and code that runs `body` (when set), ends the program (the unit's busy bit
// cleared, VI[26] at the pair after the last block) and jumps to the exit stub.
struct StubCall
{
	u32 unit;
	u32 start;
	SuperVuProgram* program;
	u8* entry;
};

class StubCompiler
{
public:
	std::vector<StubCall> calls;
	std::vector<std::pair<u32, u32>> blocks = {{0, 8}};
	std::function<void()> body;

	void Install()
	{
		s_active = this;
		superVuCompileBlocksHook = &Compile;
	}
	void Remove()
	{
		superVuCompileBlocksHook = &superVuCompileBlocks;
		s_active = nullptr;
	}

	static void Compile(u32 vu, SuperVuProgram& program)
	{
		using namespace x86Emitter;
		StubCompiler& self = *s_active;
		SuperVuUnit& unit = superVuUnits[vu];
		u8* const saved = EmitPtr;
		EmitPtr = unit.codePos + (16 - reinterpret_cast<uptr>(unit.codePos) % 16) % 16;
		program.entry = EmitPtr;
		if (self.body)
			self.body();
		u32 end = static_cast<u32>(program.startPc);
		for (const auto& [offset, size] : self.blocks)
		{
			superVuAddRange(program, static_cast<u32>(program.startPc) + offset, size, vuRegs[vu].microMem);
			end = std::max(end, static_cast<u32>(program.startPc) + offset + size);
		}
		EmitGroup1MemImm(G1::AND, ptr32[&VU0.VI[REG_VPU_STAT].UL[0]], ~static_cast<s32>(superVuBusyBit(vu)));
		EmitMovMemImm(ptr32[&vuRegs[vu].VI[REG_MICRO_PC].UL[0]], static_cast<s32>(end));
		EmitJumpTo(Cond::Always, superVuExitStub());
		unit.codePos = EmitPtr;
		EmitPtr = saved;
		self.calls.push_back({vu, static_cast<u32>(program.startPc), &program, program.entry});
	}

private:
	static inline StubCompiler* s_active = nullptr;
};

// Both units' caches reserved and reset, with no run in progress; and their release.
inline void OpenUnits()
{
	PageFaultSource_Create();
	superVuRunCycles = 0;
	for (u32 unit : {0u, 1u})
	{
		superVuReserveCache(unit);
		superVuResetUnit(unit);
	}
}
inline void ReleaseUnits()
{
	for (u32 unit : {0u, 1u})
		superVuRelease(unit);
	superVuRunCycles = 0;
}

// A loop of `rounds` rounds (VI1 counts down, VI2 grows by `step`, VI6 counts the delay slots), then an E bit
// with VI3 := VI2 + 1. A pair sits between the count's decrement and the branch: right behind it, SuperVU's
// branch would compare the old count.
inline vutest::Program CountingLoop(u32 rounds, int step)
{
	using namespace vutest;
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), rounds));
	p.label("loop").pair(NOP(), IADDI(vi(2), vi(2), step));
	p.pair(NOP(), IADDI(vi(1), vi(1), -1));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), IADDIU(vi(6), vi(6), 1));
	p.end(NOP(), IADDIU(vi(3), vi(2), 1)).pair(NOP(), NOPL());
	return p;
}

// Clean VU registers and memories and both units opened and reset; the end of the test releases them.
class SuperVuUnitTest : public testing::Test
{
protected:
	void SetUp() override
	{
		PageFaultSource_Create();
		vutest::ClearMachine();
		OpenUnits();
	}
	void TearDown() override { ReleaseUnits(); }

	static void Poke(u32 unit, u32 byte, u32 value) { std::memcpy(vuRegs[unit].microMem + byte, &value, 4); }
	static bool Live(u32 unit, const SuperVuProgram* program)
	{
		const auto& live = superVuUnits[unit].liveList;
		return std::find(live.begin(), live.end(), program) != live.end();
	}
	static const std::deque<SuperVuProgram*>& Retired(u32 unit, u32 start)
	{
		return superVuUnits[unit].retiredLists[start / 8];
	}
};

// The unit fixture with the stand-in compiler installed.
class SuperVuStubTest : public SuperVuUnitTest
{
protected:
	void SetUp() override
	{
		SuperVuUnitTest::SetUp();
		stub.Install();
	}
	void TearDown() override
	{
		stub.Remove();
		SuperVuUnitTest::TearDown();
	}

	StubCompiler stub;
};

// Runs the program loaded into a unit on SuperVU from its start, VU0 with a budget no test program uses up; true
// when SuperVU compiled it rather than handing it to the interpreter.
inline bool RunLoadedProgramOnSuperVu(u32 unit)
{
	const u32 before = superVuProgramsCompiled[unit];
	superVuVu0CycleBudget = 1000000;
	superVuRunProgram(0, unit);
	return superVuProgramsCompiled[unit] == before + 1;
}
} // namespace svutest
