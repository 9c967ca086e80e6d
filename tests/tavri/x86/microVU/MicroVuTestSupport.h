#pragma once

// Shared pieces of the microVU tests: a fixture that owns the units' microVU states for one test, a recording
// block compiler, and the developer-log switch.

#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuProvider.h"

#include "DevelLogGuard.h"
#include "HostSse41Guard.h"
#include "JitBench.h"
#include "VuTestSupport.h"

#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"

#include "Utilities/PageFaultSource.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace mvutest
{
using ::DevelLogGuard;

using ::HostSse41Guard;

// Clean VU registers and memories; Open gives a unit an initialised and reset microVU state, which the test's end
// releases again.
class MicroVuUnitTest : public testing::Test
{
protected:
	void SetUp() override
	{
		PageFaultSource_Create();
		vutest::ClearMachine();
	}
	void TearDown() override
	{
		for (u32 unit : {0u, 1u})
			if (m_open[unit])
				microVuRelease(microVuUnit(unit));
	}

	void Open(u32 unit)
	{
		microVuInit(microVuUnit(unit), unit);
		microVuReset(microVuUnit(unit), true);
		m_open[unit] = true;
	}

	// A provider object of the unit for the operations that only forward to the state (never opened here).
	MVU0Provider& MicroVU0Provider() { return m_provider0; }

private:
	bool m_open[2] = {false, false};
	MVU0Provider m_provider0;
};

// A test of generated code, run on the bench once with the host's SSE4.1 forms and once with the older ones
// (skipped where the host has no SSE4.1).
class MicroVuSse41Test : public MicroVuUnitTest, public testing::WithParamInterface<bool>
{
public:
	static std::string Name(const testing::TestParamInfo<bool>& p) { return p.param ? "WithSse41" : "WithoutSse41"; }

protected:
	void SetUp() override
	{
		MicroVuUnitTest::SetUp();
		if (GetParam() && !sse41.HostHas())
			GTEST_SKIP() << "the host has no SSE4.1";
		sse41.Set(GetParam());
	}

	HostSse41Guard sse41;
	jitbench::JitBench bench;
};

// A block compiler that compiles nothing: it records each call, registers the block in the current program as the
// real compiler does (ranges at start and end, the block added to its start pair's manager) and returns a made-up
// entry, the n-th call's being Entry(n). Its blocks are `pairs` pairs long.
struct StubCall
{
	u32 unit;
	u32 startPC;
	PipelineState state;
	u8* emitPos;
	MicroProgram* program;
};

class StubCompiler
{
public:
	std::vector<StubCall> calls;
	u32 pairs = 1;
	MicroBlock* lastBlock = nullptr;

	void Install()
	{
		s_active = this;
		microVuCompileBlockHook = &Compile;
	}
	void Remove()
	{
		microVuCompileBlockHook = &microVuCompileBlock;
		s_active = nullptr;
	}

	static u8* Entry(size_t n) { return reinterpret_cast<u8*>(static_cast<uptr>(0x10000 * n)); }

	static u8* Compile(MicroVuState& mvu, u32 startPC, const PipelineState& state)
	{
		StubCompiler& self = *s_active;
		self.calls.push_back({mvu.index, startPC, state, x86Emitter::EmitPtr, mvu.cur});
		u8* const entry = Entry(self.calls.size());
		microVuSetupRange(mvu, startPC, true);
		mvu.curState() = state;
		mvu.blockTemplate.x86Entry = entry;
		mvu.blockTemplate.jumpCache = nullptr;
		mvu.curBlock =
			microVuBlockManager(*mvu.cur, (startPC & (mvu.microMemSize - 8)) / 8).Add(mvu, mvu.blockTemplate);
		self.lastBlock = mvu.curBlock;
		microVuSetupRange(mvu, startPC + 8 * (self.pairs - 1), false);
		return entry;
	}

private:
	static inline StubCompiler* s_active = nullptr;
};
} // namespace mvutest
