// microVU's program cache with a recording block compiler: how a start address finds its program and block, when
// micro memory is compared and copied, the ranges a program remembers, the jump cache of run-time branches, the
// generated state compare, and the code caches themselves.

#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuCodeReserve.h"

#include "ConsoleCapture.h"
#include "FaultDeath.h"

#include "emitter/HostCpu.h"

#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace
{
using mvutest::StubCompiler;

class MicroVuCacheTest : public mvutest::MicroVuUnitTest
{
protected:
	void SetUp() override
	{
		MicroVuUnitTest::SetUp();
		stub.Install();
	}
	void TearDown() override
	{
		stub.Remove();
		MicroVuUnitTest::TearDown();
	}

	// A different program: one word of micro memory changed.
	static void Poke(u32 unit, u32 byte, u32 value) { std::memcpy(vuRegs[unit].microMem + byte, &value, 4); }

	StubCompiler stub;
};

TEST_F(MicroVuCacheTest, AStartAddressIsMaskedToAPairOfMicroMemory)
{
	DevelLogGuard devel;
	ConsoleCapture capture;
	Open(0);
	EXPECT_EQ(microVuSearchProgram(microVu0, 0x1004, 0x10), StubCompiler::Entry(1));
	ASSERT_EQ(stub.calls.size(), 1u);
	EXPECT_EQ(stub.calls[0].startPC, 0x000u);
	EXPECT_EQ(ConsoleCapture::LinesWith("startPC"),
			  std::vector<std::string>{"microVU0 Warning: startPC = 0x1004, cycles = 0x10"});

	Open(1);
	microVuSearchProgram(microVu1, 0x5ffc, 0);
	EXPECT_EQ(stub.calls.back().startPC, 0x1ff8u) << "VU1 masks with 0x3ff8";
}

TEST_F(MicroVuCacheTest, TheBudgetIsSetAndCompilationStartsAtTheCachePosition)
{
	Open(0);
	microVu0.cachePos = microVu0.cacheStart + 0x100;
	microVuSearchProgram(microVu0, 0, 777);
	EXPECT_EQ(microVu0.cycleBudget, 777u);
	EXPECT_EQ(microVu0.cyclesLeft, 777u);
	EXPECT_EQ(stub.calls[0].emitPos, microVu0.cacheStart + 0x100);
}

TEST_F(MicroVuCacheTest, AQuickHitFindsTheBlockWithoutComparingMicroMemory)
{
	Open(0);
	u8* const first = microVuSearchProgram(microVu0, 0x40, 100);
	// Micro memory changes without a ClearRange: the quick table still names the program and is trusted.
	Poke(0, 0x40, 0x12345678);
	EXPECT_EQ(microVuSearchProgram(microVu0, 0x40, 100), first);
	EXPECT_EQ(stub.calls.size(), 1u);
	EXPECT_EQ(microVu0.progLists[8]->size(), 1u);
	EXPECT_EQ(microVu0.isSame, -1);
}

TEST_F(MicroVuCacheTest, TwoProgramsAtOneAddressAreKeptAndFoundByComparison)
{
	Open(0);
	Poke(0, 0x00, 0x11111111);
	u8* const a = microVuSearchProgram(microVu0, 0, 1);
	MicroProgram* const progA = microVu0.cur;

	// A new upload: ClearRange empties the quick table, the comparison rejects the first program.
	Poke(0, 0x00, 0x22222222);
	microVuClearRange(microVu0);
	u8* const b = microVuSearchProgram(microVu0, 0, 1);
	MicroProgram* const progB = microVu0.cur;
	EXPECT_NE(progA, progB);
	EXPECT_NE(a, b);
	ASSERT_EQ(microVu0.progLists[0]->size(), 2u);
	EXPECT_EQ(microVu0.progLists[0]->front(), progB) << "a new program goes to the front";
	EXPECT_EQ(progB->number, progA->number + 1);

	// The first program uploaded again is found by comparison, without a compile, and moves to the front.
	Poke(0, 0x00, 0x11111111);
	microVuClearRange(microVu0);
	EXPECT_EQ(microVuSearchProgram(microVu0, 0, 1), a);
	EXPECT_EQ(stub.calls.size(), 2u);
	EXPECT_EQ(microVu0.cur, progA);
	EXPECT_EQ(microVu0.progLists[0]->front(), progA);
	EXPECT_EQ(microVu0.quick[0].program, progA);
	EXPECT_EQ(microVu0.cleared, 0u);
}

TEST_F(MicroVuCacheTest, AMissCopiesAllOfMicroMemory)
{
	Open(1);
	for (u32 i = 0; i < 0x4000; i += 4)
		Poke(1, i, i * 0x9E3779B9u);
	microVuSearchProgram(microVu1, 0x2000, 1);
	ASSERT_NE(microVu1.cur, nullptr);
	EXPECT_EQ(std::memcmp(microVu1.cur->data, VU1.microMem, 0x4000), 0);
	EXPECT_EQ(microVu1.isSame, 1);
}

TEST_F(MicroVuCacheTest, AProgramMatchesOnItsRangesOnly)
{
	Open(0);
	stub.pairs = 2; // the stub's blocks cover 0x100-0x108
	u8* const entry = microVuSearchProgram(microVu0, 0x100, 1);
	ASSERT_EQ(microVu0.cur->ranges->size(), 1u);
	EXPECT_EQ(microVu0.cur->ranges->front().start, 0x100);
	EXPECT_EQ(microVu0.cur->ranges->front().end, 0x108);

	struct Case
	{
		u32 byte;
		bool matches;
	};
	for (const Case c : {Case{0x0f8, true}, Case{0x110, true}, Case{0x10c, false}, Case{0x100, false}})
	{
		SCOPED_TRACE(c.byte);
		const u32 saved = *reinterpret_cast<u32*>(VU0.microMem + c.byte);
		Poke(0, c.byte, saved ^ 0x80);
		microVuClearRange(microVu0);
		const size_t compiles = stub.calls.size();
		u8* const found = microVuSearchProgram(microVu0, 0x100, 1);
		EXPECT_EQ(found == entry, c.matches);
		EXPECT_EQ(stub.calls.size(), compiles + (c.matches ? 0 : 1));
		Poke(0, c.byte, saved);
	}
}

TEST_F(MicroVuCacheTest, ClearRangeIgnoresItsArgumentsAndWorksOnceUntilTheNextLookup)
{
	Open(0);
	microVuSearchProgram(microVu0, 0x80, 1);
	EXPECT_EQ(microVu0.cleared, 0u);
	microVu0.entryState.q = 3;
	MicroVU0Provider().ClearRange(0xdead, 0);
	EXPECT_EQ(microVu0.cleared, 1u);
	EXPECT_EQ(microVu0.entryState.q, 0u);
	EXPECT_EQ(microVu0.quick[16].program, nullptr);

	// The second call sees `cleared` and does nothing.
	microVu0.entryState.q = 3;
	microVu0.quick[16].program = reinterpret_cast<MicroProgram*>(0x40);
	MicroVU0Provider().ClearRange(0, 0x1000);
	EXPECT_EQ(microVu0.entryState.q, 3u);
	EXPECT_NE(microVu0.quick[16].program, nullptr);
	microVu0.quick[16] = {};
	microVu0.entryState.q = 0;

	// A lookup that finds (or creates) a program arms it again.
	microVuSearchProgram(microVu0, 0x80, 1);
	EXPECT_EQ(microVu0.cleared, 0u);
	microVu0.entryState.q = 2;
	microVuClearRange(microVu0);
	EXPECT_EQ(microVu0.entryState.q, 0u);
}

TEST_F(MicroVuCacheTest, TheJumpCacheServesWhileTheQuickEntryNamesTheSameProgram)
{
	Open(1);
	microVuSearchProgram(microVu1, 0, 1);
	MicroBlock* const from = stub.lastBlock;
	from->jumpCache = new JumpCacheEntry[MicroJumpCacheSize]();
	from->endState.q = 2;

	u8* const target = microVuBranchTarget(microVu1, 0x800, from);
	ASSERT_EQ(stub.calls.size(), 2u);
	EXPECT_EQ(stub.calls[1].startPC, 0x800u);
	EXPECT_EQ(stub.calls[1].state.q, 2) << "the branch looks up the block's end state";
	EXPECT_EQ(from->jumpCache[0x100].x86Entry, target);
	EXPECT_EQ(from->jumpCache[0x100].program, microVu1.cur);

	// Served from the cache: even a wrong manager behind the quick entry is never asked.
	MicroBlockManager* const saved = microVu1.quick[0x100].blockManager;
	microVu1.quick[0x100].blockManager = nullptr;
	EXPECT_EQ(microVuBranchTarget(microVu1, 0x800, from), target);
	microVu1.quick[0x100].blockManager = saved;

	// After a ClearRange the quick entry is empty: the branch looks the program up (and finds it by comparison).
	microVuClearRange(microVu1);
	EXPECT_EQ(microVuBranchTarget(microVu1, 0x800, from), target);
	EXPECT_EQ(microVu1.quick[0x100].program, microVu1.cur);
	EXPECT_EQ(stub.calls.size(), 2u);
}

TEST_F(MicroVuCacheTest, ARangeThatRunsPastTheEndOfMicroMemoryWraps)
{
	DevelLogGuard devel;
	ConsoleCapture capture;
	Open(0);
	stub.pairs = 3; // 0xff0, 0xff8, then 0x000
	microVuSearchProgram(microVu0, 0xff0, 1);
	const std::deque<MicroRange>& ranges = *microVu0.cur->ranges;
	ASSERT_EQ(ranges.size(), 2u);
	EXPECT_EQ(ranges[0].start, 0);
	EXPECT_EQ(ranges[0].end, 0);
	EXPECT_EQ(ranges[1].start, 0xff0);
	EXPECT_EQ(ranges[1].end, 0xff8);
	EXPECT_EQ(ConsoleCapture::LinesWith("Prog Range Wrap"),
			  (std::vector<std::string>{"microVU0: Prog Range Wrap [0ff0] [-1]"}));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"microVU0: Prog Range Wrap [0ff0] [-1]"), static_cast<int>(ConsoleColor::Green));
}

TEST_F(MicroVuCacheTest, OverlappingRangesMerge)
{
	Open(0);
	stub.pairs = 3;
	microVuSearchProgram(microVu0, 0x100, 1); // 0x100-0x110
	// A block linked from it and compiled on the spot, inside the same program: 0x0f0-0x108 reaches into the first.
	stub.pairs = 4;
	StubCompiler::Compile(microVu0, 0x0f0, PipelineState{});
	const std::deque<MicroRange>& ranges = *microVu0.cur->ranges;
	ASSERT_EQ(ranges.size(), 1u);
	EXPECT_EQ(ranges[0].start, 0x0f0);
	EXPECT_EQ(ranges[0].end, 0x110);
}

TEST_F(MicroVuCacheTest, ANegativeRangeIsReportedAndStillCompared)
{
	Open(0);
	microVuSearchProgram(microVu0, 0, 1);
	MicroProgram* const prog = microVu0.cur;
	prog->ranges->clear();
	prog->ranges->push_back({16, -1}); // compares -9 bytes: equal
	prog->ranges->push_back({0, 8});   // and this one still runs
	microVuClearRange(microVu0);

	for (bool devel : {false, true})
	{
		DevelLogGuard guard(devel);
		ConsoleCapture capture;
		microVuClearRange(microVu0);
		EXPECT_EQ(microVuSearchProgram(microVu0, 0, 1), StubCompiler::Entry(1));
		EXPECT_EQ(ConsoleCapture::LinesWith("Negative Range"),
				  devel ? std::vector<std::string>{"microVU0: Negative Range![16][-1]"} : std::vector<std::string>{});
	}
	// The second range is compared: a change inside it rejects the program.
	Poke(0, 4, 0xfeedface);
	microVuClearRange(microVu0);
	microVuSearchProgram(microVu0, 0, 1);
	EXPECT_NE(microVu0.cur, prog);
}

TEST_F(MicroVuCacheTest, BlocksWithAZeroFlagsByteMatchOnEightBytes)
{
	Open(0);
	PipelineState s{};
	s.q = 1;
	microVu0.entryState = s;
	u8* const quick = microVuSearchProgram(microVu0, 0, 1);

	// Only the first 8 bytes count for these: a different VF latency finds the same block.
	microVu0.entryState.vf[3][1] = 4;
	EXPECT_EQ(microVuSearchProgram(microVu0, 0, 1), quick);
	microVu0.entryState.p = 2;
	EXPECT_NE(microVuSearchProgram(microVu0, 0, 1), quick);
	EXPECT_EQ(microVu0.quick[0].blockManager->quickCount, 2);

	// A nonzero flags byte compares all 160 bytes.
	microVu0.entryState = {};
	microVu0.entryState.flags = 1;
	u8* const full = microVuSearchProgram(microVu0, 0, 1);
	microVu0.entryState.vf[3][1] = 4;
	u8* const other = microVuSearchProgram(microVu0, 0, 1);
	EXPECT_NE(full, other);
	microVu0.entryState.vf[3][1] = 0;
	EXPECT_EQ(microVuSearchProgram(microVu0, 0, 1), full);
	EXPECT_EQ(microVu0.quick[0].blockManager->fullCount, 2);
	EXPECT_EQ(stub.calls.size(), 4u);
}

TEST_F(MicroVuCacheTest, TheGeneratedCompareAnswersFifteenOrTheMaskOfTheFirstDifference)
{
	Open(0);
	alignas(16) PipelineState a{};
	alignas(16) PipelineState b{};
	for (u32 i = 0; i < sizeof(a); ++i)
		reinterpret_cast<u8*>(&a)[i] = reinterpret_cast<u8*>(&b)[i] = static_cast<u8>(i * 7);
	EXPECT_EQ(microVu0.compareStates(&a, &b), 15u);

	struct Case
	{
		u32 byte; // the one byte that differs
		u32 answer;
	};
	const Case cases[] = {
		{0, 14},          // lane 0, word 0: the early answer
		{20, 13},         // lane 1, word 1
		{16 * 9 + 12, 7}, // lane 9, word 3: found only when all ten are combined
		{16 * 5 + 8, 11}, // lane 5, word 2
		{16 * 2 + 0, 14}, // lane 2, word 0
	};
	for (const Case& c : cases)
	{
		PipelineState d = a;
		reinterpret_cast<u8*>(&d)[c.byte] ^= 0x40;
		EXPECT_EQ(microVu0.compareStates(&d, &b), c.answer) << "byte " << c.byte;
		EXPECT_EQ(microVu0.compareStates(&b, &d), c.answer) << "byte " << c.byte;
	}
	// Both halves differ: the answer is the early one, without lane 9's word 3.
	PipelineState d = a;
	reinterpret_cast<u8*>(&d)[0] ^= 1;
	reinterpret_cast<u8*>(&d)[16 * 9 + 12] ^= 1;
	EXPECT_EQ(microVu0.compareStates(&d, &b), 14u);
}

// --------------------------------------------------------------------------------------
//  Init and the code caches
// --------------------------------------------------------------------------------------
class MicroVuInitTest : public mvutest::MicroVuUnitTest
{
};

TEST_F(MicroVuInitTest, AMissingHostExtensionIsAHardwareDeficiency)
{
	struct Case
	{
		u32 flag;
		const char* name;
	};
	HostCpu.Identify(); // before the flags are changed: init identifies an unidentified host itself
	const u32 saved = HostCpu.Flags1;
	for (const Case c : {Case{CpuFlags1::MMX, "MMX"}, Case{CpuFlags1::SSE, "SSE"}, Case{CpuFlags1::SSE2, "SSE2"}})
	{
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(std::string(c.name) + " on VU" + std::to_string(unit));
			HostCpu.Flags1 = saved & ~c.flag;
			try
			{
				microVuInit(microVuUnit(unit), unit);
				ADD_FAILURE() << "init accepted the host";
			}
			catch (const Exception::HardwareDeficiency& ex)
			{
				EXPECT_EQ(ex.GetDiagnosticMessage(),
						  wxString::Format(L"microVU%u recompiler init failed: %s is not available.", unit, c.name));
				EXPECT_EQ(ex.GetUserMessage(), wxString::Format(L"%s Extensions not found.  microVU requires a host "
																L"CPU with MMX, SSE, and SSE2 extensions.",
																c.name));
			}
			HostCpu.Flags1 = saved;
			microVuRelease(microVuUnit(unit));
		}
	}
	// The first missing one is named: MMX before SSE before SSE2.
	HostCpu.Flags1 = saved & ~(CpuFlags1::SSE | CpuFlags1::SSE2);
	try
	{
		microVuInit(microVu0, 0);
		ADD_FAILURE();
	}
	catch (const Exception::HardwareDeficiency& ex)
	{
		EXPECT_TRUE(ex.GetDiagnosticMessage().EndsWith(L"SSE is not available."));
	}
	HostCpu.Flags1 = saved;
	microVuRelease(microVu0);
}

TEST_F(MicroVuInitTest, InitSetsTheUnitsSizesAndLeavesCodeForReset)
{
	for (u32 unit : {0u, 1u})
	{
		MicroVuState& mvu = microVuUnit(unit);
		mvu.macFlag[2] = 0x1234; // before blockTemplate: left as it was
		mvu.cur = reinterpret_cast<MicroProgram*>(0x10);
		microVuInit(mvu, unit);
		EXPECT_EQ(mvu.index, unit);
		EXPECT_EQ(mvu.microMemSize, unit ? 16384u : 4096u);
		EXPECT_EQ(mvu.progSize, unit ? 4096u : 1024u);
		EXPECT_EQ(mvu.progMask, unit ? 4095u : 1023u);
		EXPECT_EQ(mvu.cacheMb, 64u);
		EXPECT_EQ(mvu.macFlag[2], 0x1234u);
		EXPECT_EQ(mvu.cur, nullptr);
		ASSERT_NE(mvu.dispatcherBlock, nullptr);
		EXPECT_EQ(mvu.dispatcherBlock[0], 0xCC) << "no code before the first reset";
		EXPECT_EQ(mvu.dispatcherBlock[4095], 0xCC);
		EXPECT_EQ(mvu.compareStates, nullptr);
		ASSERT_NE(mvu.regAlloc, nullptr);
		ASSERT_NE(mvu.cacheReserve, nullptr);
		EXPECT_EQ(mvu.cacheReserve->GetName(), wxString::Format(L"Micro VU%u Recompiler Cache", unit));
		EXPECT_EQ(mvu.cacheReserve->GetProfilerName(), wxString::Format(L"mVU%urec", unit));
		EXPECT_EQ(mvu.cacheReserve->GetReserveSizeInBytes(), 64u << 20);
		microVuRelease(mvu);
		EXPECT_EQ(mvu.cacheReserve, nullptr);
		EXPECT_EQ(mvu.dispatcherBlock, nullptr);
		mvu.macFlag[2] = 0;
	}
}

TEST_F(MicroVuInitTest, TheCachesPreferTheirAddressesAndLogWhereTheyWent)
{
	DevelLogGuard devel;
	ConsoleCapture capture;
	Open(0);
	Open(1);
#if defined(__SANITIZE_ADDRESS__)
	// The sanitizer's shadow memory covers VU0's preferred range: the cache goes elsewhere, below 2 GB.
	EXPECT_NE(microVu0.cacheBase, reinterpret_cast<u8*>(MicroVuCache::Vu0Base));
	EXPECT_LT(reinterpret_cast<uptr>(microVu0.cacheBase), 0x80000000u);
#else
	EXPECT_EQ(microVu0.cacheBase, reinterpret_cast<u8*>(MicroVuCache::Vu0Base));
	EXPECT_EQ(microVu1.cacheBase, reinterpret_cast<u8*>(MicroVuCache::Vu1Base));
#endif
	for (u32 unit : {0u, 1u})
	{
		const MicroVuState& mvu = microVuUnit(unit);
		const wxString place = wxString::Format(L"@ 0x%08X", static_cast<u32>(reinterpret_cast<uptr>(mvu.cacheBase)));
		EXPECT_TRUE(ConsoleCapture::AllText().Contains(place)) << ConsoleCapture::AllText();
		EXPECT_EQ(mvu.cacheStart, mvu.cacheBase);
		EXPECT_EQ(mvu.cachePos, mvu.cacheBase);
		EXPECT_EQ(mvu.cacheEnd, mvu.cacheBase + (61u << 20));
	}
}

TEST_F(MicroVuInitTest, SetCacheSizeMbCapsAtSixtyFourAndReservesAgainWithoutAReset)
{
	Open(0);
	u8* const end = microVu0.cacheEnd;
	struct Case
	{
		u32 asked;
		u32 kept;
	};
	for (const Case c : {Case{100, 64}, Case{32, 32}, Case{0xFFFFFFFF, 64}, Case{42, 42}})
	{
		MicroVU0Provider().SetCacheSizeMb(c.asked);
		EXPECT_EQ(MicroVU0Provider().CacheSizeMb(), c.kept) << c.asked;
		EXPECT_EQ(microVu0.cacheReserve->GetReserveSizeInBytes(), static_cast<size_t>(c.kept) << 20);
		EXPECT_EQ(microVu0.cacheBase, microVu0.cacheReserve->GetPtr());
		EXPECT_EQ(microVu0.cacheEnd, end) << "no reset: the limits stay until the next one";
	}
	microVuReset(microVu0, true);
	EXPECT_EQ(microVu0.cacheEnd, microVu0.cacheBase + (39u << 20));
}

TEST_F(MicroVuInitTest, CodeCommitsOnTouchUpToTheGuard)
{
	Open(0);
	auto* reserve = static_cast<MicroVuCodeReserve*>(microVu0.cacheReserve);
	u8* const guard = reserve->GuardStart();
	ASSERT_EQ(guard, microVu0.cacheBase + (64u << 20) - MicroVuCache::GuardBytes);
	microVu0.cacheBase[0] = 0xC3;
	guard[-1] = 0xC3; // the block under the guard commits, clipped where the guard starts
	std::atomic_signal_fence(std::memory_order_seq_cst);
	EXPECT_EQ(guard[-1], 0xC3);
	EXPECT_EQ(reserve->GetCommittedBytes(), 128u * 1024 + (128u - 64u) * 1024);

	// A fault inside the guard is not claimed.
	bool handled = false;
	PageFaultRecord fault;
	fault.addr = reinterpret_cast<uptr>(guard + 100);
	reserve->OnPageFaultEvent(fault, handled);
	EXPECT_FALSE(handled);
	fault.addr = reinterpret_cast<uptr>(microVu0.cacheBase + (1u << 20));
	reserve->OnPageFaultEvent(fault, handled);
	EXPECT_TRUE(handled);
}

TEST_F(MicroVuInitTest, AWriteIntoTheGuardFaults)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			alarm(10); // a fault that is claimed but never mended would repeat for ever
			Open(0);
			u8* const guard = static_cast<MicroVuCodeReserve*>(microVu0.cacheReserve)->GuardStart();
			guard[-16] = 0x90;
			std::atomic_signal_fence(std::memory_order_seq_cst);
			std::fprintf(stderr, "below the guard\n");
			guard[MicroVuCache::GuardBytes - 1] = 0x90;
			std::atomic_signal_fence(std::memory_order_seq_cst);
			std::fprintf(stderr, "survived\n");
			std::exit(0);
		},
		DiedOfTheFault, "below the guard\n");
}
} // namespace
