/*
 * Checks the EE recompiler's provider operations from reservation through reset, running and
 * stepping to the constant pool. Reserving checks the host's extensions, then maps the code cache,
 * trying smaller sizes when a mapping is refused. A reset empties the cache, the lookup slots, the
 * block map and the pool, but one asked for during a run is only flagged. eeRecWasReset,
 * eeRecResetPending and eeRecExecuting carry that state between the calls. Tests that run code
 * replace eeRecEnterCode with a small function, so no guest block has to be compiled.
 */
#include "EeRecTestSupport.h"

#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "System/CpuProviders.h"

#include "ConsoleCapture.h"

#include "Utilities/Exceptions.h"
#include "emitter/x86emitter.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace
{
// A host that refuses mappings of the listed sizes.
class RefusedSizes
{
public:
	// Starts from the calls now in force and replaces only map. The lambda captures nothing and
	// reads the sizes from a static list, so just one object may be alive at a time.
	explicit RefusedSizes(std::vector<size_t> sizes)
	{
		s_sizes = std::move(sizes);
		HostSys::MmapCalls calls = HostSys::GetMmapCalls();
		calls.map = [](void* addr, size_t len, int prot, int flags) -> void*
		{
			// Only an exact length is refused; every other mapping, such as the lookup reserve's,
			// still reaches the host.
			for (size_t refused : s_sizes)
				if (len == refused)
				{
					errno = ENOMEM;
					return MAP_FAILED;
				}
			return HostSys::DefaultMmapCalls().map(addr, len, prot, flags);
		};
		m_saved = HostSys::SetMmapCalls(calls);
	}
	// Restoring in the destructor also covers a test that leaves its scope through an exception or
	// a failed assertion.
	~RefusedSizes() { HostSys::SetMmapCalls(m_saved); }

private:
	static inline std::vector<size_t> s_sizes;
	HostSys::MmapCalls m_saved;
};

constexpr size_t MB = 1u << 20;

// Needs an existing code reserve; the pointer is not checked here.
uptr CacheBase()
{
	return reinterpret_cast<uptr>(eeRecCodeReserve->GetPtr());
}

class EeRecProviderTest : public EeRecTest
{
};

TEST_F(EeRecProviderTest, TheTableHoldsTheRecompilersOperationsInSlotOrder)
{
	const R5900CpuProvider& p = eeRecompilerProvider;
	EXPECT_EQ(p.reserveResources, &eeRecReserveResources);
	EXPECT_EQ(p.releaseResources, &eeRecReleaseResources);
	EXPECT_EQ(p.resetState, &eeRecResetState);
	EXPECT_EQ(p.stepInstruction, &eeRecStep);
	EXPECT_EQ(p.runUntilExit, &eeRecRunUntilExit);
	EXPECT_EQ(p.checkExitRequest, &eeRecCheckExitRequest);
	EXPECT_EQ(p.rethrowException, &eeRecRethrowException);
	EXPECT_EQ(p.rethrowCpuException, &eeRecRethrowCpuException);
	EXPECT_EQ(p.invalidateRange, &eeRecInvalidateRange);
	EXPECT_EQ(p.getCacheReserveMb, &eeRecGetCacheReserveMb);
	EXPECT_EQ(p.setCacheReserveMb, &eeRecSetCacheReserveMb);
}

TEST_F(EeRecProviderTest, AMissingHostExtensionIsNamedAndNothingIsReserved)
{
	struct Case
	{
		// The feature bits taken away from the host for this case.
		u32 cleared;
		const wchar_t* name;
	};
	const Case cases[] = {
		{CpuFlags1::MMX, L"MMX"},
		{CpuFlags1::SSE, L"SSE"},
		{CpuFlags1::SSE2, L"SSE2"},
		{CpuFlags1::MMX | CpuFlags1::SSE2, L"MMX"}, // the first missing one in the order MMX, SSE, SSE2
	};
	for (const Case& c : cases)
	{
		// Each case starts from the saved flags. Otherwise the cleared bits would add up, and the
		// SSE case would already be reported as a missing MMX.
		HostCpu = m_hostCpu;
		HostCpu.Flags1 &= ~c.cleared;
		try
		{
			eeRecReserveResources();
			ADD_FAILURE() << "no exception for " << wxString(c.name);
		}
		catch (const Exception::HardwareDeficiency& ex)
		{
			EXPECT_EQ(ex.GetDiagnosticMessage(),
					  wxString::Format(L"R5900-32 recompiler init failed: %ls is not available.", c.name));
			EXPECT_EQ(ex.GetUserMessage(), wxString::Format(L"%ls Extensions not found.  The R5900-32 recompiler "
															L"requires a host CPU with MMX, SSE, and SSE2 extensions.",
															c.name));
		}
		// The check comes before the code cache is reserved, so the exception leaves nothing to
		// release.
		EXPECT_EQ(eeRecCodeReserve, nullptr) << wxString(c.name);
	}
}

TEST_F(EeRecProviderTest, TheCacheIsHalvedUntilItCanBePlaced)
{
	{
		// The refusal lasts for this scope only: 64 MB and 32 MB fail, and 16 MB is the first size
		// that maps.
		RefusedSizes refused({64 * MB, 32 * MB});
		eeRecReserveResources();
	}
	ASSERT_NE(eeRecCodeReserve, nullptr);
	EXPECT_EQ(eeRecCodeReserve->GetReserveSizeInBytes(), 16 * MB);
	EXPECT_EQ(eeRecGetCacheReserveMb(), 16u);
	// The sum is made in 64 bits so that a cache near the top of the 32-bit space cannot wrap and
	// pass.
	EXPECT_LE(static_cast<u64>(CacheBase()) + 16 * MB, eeRecCodeCacheBound);
	EXPECT_EQ(eeRecCodeReserve->GetProfilerName(), L"EErec");
	EXPECT_EQ(eeRecCodeReserve->GetName(), L"R5900-32 Recompiler Cache");

	// setCacheReserveMb only takes effect at the next reservation.
	eeRecSetCacheReserveMb(64);
	// A cache already exists, so this call keeps its 16 MB, while the getter returns the newly set
	// 64.
	eeRecReserveResources();
	EXPECT_EQ(eeRecCodeReserve->GetReserveSizeInBytes(), 16 * MB);
	EXPECT_EQ(eeRecGetCacheReserveMb(), 64u);
}

TEST_F(EeRecProviderTest, ACacheThatFitsNowhereIsOutOfMemoryAt8Mb)
{
	// The four sizes are the whole halving sequence; 8 MB is the last one tried.
	RefusedSizes refused({64 * MB, 32 * MB, 16 * MB, 8 * MB});
	try
	{
		eeRecReserveResources();
		FAIL() << "no exception";
	}
	catch (const Exception::OutOfMemory& ex)
	{
		EXPECT_EQ(ex.GetDiagnosticMessage(), L"Out of memory while allocating 'R5900-32 Recompiler Cache':\n"
											 L"Recompiled code cache could not be mapped.");
	}
	EXPECT_EQ(eeRecGetCacheReserveMb(), 8u);
	// The reserve object outlives the failure, so a non-null pointer does not mean a mapped cache;
	// IsOk tells.
	ASSERT_NE(eeRecCodeReserve, nullptr);
	EXPECT_FALSE(eeRecCodeReserve->IsOk());
}

TEST_F(EeRecProviderTest, ATakenPreferredAddressMovesTheCacheBelow2GbAndSaysWhere)
{
	// Under the sanitizers the preferred range is the shadow's already; natively the test takes it.
	void* blocker = mmap(reinterpret_cast<void*>(eeRecCodeCacheBase), 4096, PROT_NONE,
						 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
	ConsoleCapture capture;
	// The one-page blocker is enough, since the cache needs its whole range free.
	// MAP_FIXED_NOREPLACE fails instead of replacing a mapping, so the address is taken whether or
	// not the blocker was placed.
	eeRecReserveResources();
	if (blocker != MAP_FAILED)
		munmap(blocker, 4096);

	const uptr base = CacheBase();
	EXPECT_NE(base, eeRecCodeCacheBase);
	EXPECT_LE(static_cast<u64>(base) + 64 * MB, eeRecCodeCacheBound);
	EXPECT_EQ(ConsoleCapture::LinesWith(wxString::Format(L"mapped @ 0x%08X -> 0x%08X [64mb]", static_cast<u32>(base),
														 static_cast<u32>(base + 64 * MB))
											.utf8_string())
				  .size(),
			  1u);
}

TEST_F(EeRecProviderTest, TheResetIsLoggedOnceUntilSomethingRuns)
{
	ReserveAndReset();
	ConsoleCapture capture;
	// The fixture's helper has just reset and nothing has run since, so both calls stay silent.
	eeRecResetState();
	eeRecResetState();
	EXPECT_TRUE(ConsoleCapture::Lines().empty());

	// Even a run that returns at once clears eeRecWasReset, so the next reset is logged again and
	// the one after it is not.
	eeRecEnterCode = [] {};
	eeRecRunUntilExit();
	eeRecResetState();
	eeRecResetState();
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"EE/iR5900-32 Recompiler Reset"}));
	EXPECT_EQ(ConsoleCapture::ColorOf(L"EE/iR5900-32 Recompiler Reset"), static_cast<int>(ConsoleColor::BoldBlack));
	EXPECT_EQ(static_cast<int>(ConsoleColor::BoldBlack), 10);
	EXPECT_EQ(eeRecWasReset.load(), 1u);
}

TEST_F(EeRecProviderTest, TheResetEmptiesTheCacheTheMapAndTheProtection)
{
	ReserveAndReset();
	// Every piece of state is moved off its reset value first, so that the checks below cannot
	// pass by accident.
	eeRecBlockMap.AddBlock(0x1000, 0x1234);
	eeRecMaxAddress = 0x2000;
	ramProtectTable[5].mode = 1;
	eeRecWritePtr += 0x100;
	eeRecConstAddress(1, 2);
	*eeRecWritePtr = 0xCC;
	// Reading a slot commits a lookup block, as the write through eeRecWritePtr did for a code
	// page; both commits must be undone by the reset.
	EXPECT_EQ(*static_cast<volatile u32*>(eeRecSlotOf(0x00100000)), eeRecCompileStub);
	EXPECT_GT(eeRecCodeReserve->GetCommittedPageCount(), 0u);
	EXPECT_GT(eeRecLutReserve->GetCommittedPageCount(), 0u);
	eeRecWasReset = 0;

	eeRecResetState();
	EXPECT_EQ(eeRecBlockMap.Count(), 0u);
	EXPECT_EQ(eeRecBlockMap.LinkCount(), 0u);
	EXPECT_EQ(eeRecMaxAddress, 0u);
	EXPECT_EQ(ramProtectTable[5].mode, 0);
	EXPECT_EQ(eeRecWritePtr, eeRecCodeReserve->GetPtr());
	// The emitter has its own output pointer, which must return to the start of the cache together
	// with eeRecWritePtr.
	EXPECT_EQ(x86Emitter::EmitPtr, eeRecWritePtr);
	EXPECT_EQ(eeRecConstPoolFill, eeRecConstPool);
	EXPECT_EQ(eeRecLutReserve->GetCommittedPageCount(), 0u);
	EXPECT_EQ(eeRecCodeReserve->GetCommittedPageCount(), 0u);
}

TEST_F(EeRecProviderTest, AResetAskedForWhileRunningIsOnlyFlagged)
{
	ReserveAndReset();
	// This stands in for the generated code, so its body sees the state in the middle of a run:
	// executing set and the reset mark cleared.
	eeRecEnterCode = []
	{
		ConsoleCapture capture;
		EXPECT_EQ(eeRecExecuting, 1);
		EXPECT_EQ(eeRecWasReset.load(), 0u);
		eeRecResetState();
		EXPECT_EQ(eeRecResetPending.load(), 1u);
		EXPECT_TRUE(ConsoleCapture::Lines().empty());
		// Leaves the run by the exception that eeRecRunUntilExit catches.
		throw Exception::ExitCpuExecute();
	};
	eeRecRunUntilExit();
	EXPECT_EQ(eeRecExecuting, 0);
	// The request outlives the run; ending the run does not carry it out.
	EXPECT_EQ(eeRecResetPending.load(), 1u);

	// The reset, once carried out, clears the flag.
	eeRecResetState();
	EXPECT_EQ(eeRecResetPending.load(), 0u);
}

TEST_F(EeRecProviderTest, RunningCatchesOnlyTheExitAndAlwaysClearsTheExecutingFlag)
{
	ReserveAndReset();
	eeRecEnterCode = [] { throw Exception::ExitCpuExecute(); };
	EXPECT_NO_THROW(eeRecRunUntilExit());
	EXPECT_EQ(eeRecExecuting, 0);

	// Any exception other than the exit must reach the caller, but the executing flag has to be
	// cleared on the way out. Left set, it would make later resets be flagged instead of done.
	eeRecEnterCode = [] { throw Exception::OutOfMemory(L"plug-in"); };
	EXPECT_THROW(eeRecRunUntilExit(), Exception::OutOfMemory);
	EXPECT_EQ(eeRecExecuting, 0);

	eeRecEnterCode = [] {};
	EXPECT_NO_THROW(eeRecRunUntilExit());
	EXPECT_EQ(eeRecExecuting, 0);
}

TEST_F(EeRecProviderTest, TheExitCheckThrowsAfterAResetOrWhenTheCoreThreadStops)
{
	const EeCoreThreadHooks saved = eeCoreThreadHooks;
	// Static, because the hook's lambda captures nothing and still has to see the value of the
	// current case.
	static bool running;
	eeCoreThreadHooks.isRunning = [] { return running; };

	struct Case
	{
		u32 wasReset;
		bool running;
		bool throws;
	};
	// The check returns only when no reset has happened and the thread is running; either
	// condition alone is enough to throw.
	const Case cases[] = {{0, true, false}, {1, true, true}, {0, false, true}, {1, false, true}};
	for (const Case& c : cases)
	{
		eeRecWasReset = c.wasReset;
		running = c.running;
		bool threw = false;
		try
		{
			eeRecCheckExitRequest();
		}
		catch (Exception::ExitCpuExecute&)
		{
			threw = true;
		}
		EXPECT_EQ(threw, c.throws) << c.wasReset << c.running;
	}
	// The hooks are global, so they are put back for the tests that follow.
	eeCoreThreadHooks = saved;
}

TEST_F(EeRecProviderTest, SteppingChangesNothing)
{
	ReserveAndReset();
	cpuRegs.pc = 0x00100000;
	cpuRegs.cycle = 1234;
	EeRegisters before;
	// A byte copy of the whole register state, with pc and cycle set to known values, lets one
	// comparison catch a change anywhere in it.
	std::memcpy(&before, &cpuRegs, sizeof(before));
	u8* const writePtr = eeRecWritePtr;
	eeRecStep();
	EXPECT_EQ(std::memcmp(&before, &cpuRegs, sizeof(before)), 0);
	EXPECT_EQ(eeRecWritePtr, writePtr);
	EXPECT_EQ(eeRecBlockMap.Count(), 0u);
}

TEST_F(EeRecProviderTest, ThePoolReusesAnExactValueAndKeepsOneEntryPerSlot)
{
	ReserveAndReset();
	const u32* a = eeRecConstAddress(5, 0);
	EXPECT_EQ(a, eeRecConstPool);
	EXPECT_EQ(eeRecConstAddress(5, 0), a);
	EXPECT_EQ(a[0], 5u);
	EXPECT_EQ(a[1], 0u);

	// The index slot depends on the low word alone, so (5, 1) displaces (5, 0) there, though its
	// pool entry stays. Looking up (5, 0) again then appends a third entry.
	const u32* b = eeRecConstAddress(5, 1);
	EXPECT_NE(b, a);
	const u32* c = eeRecConstAddress(5, 0); // the slot now holds (5, 1): a new entry
	EXPECT_NE(c, a);
	EXPECT_NE(c, b);
	EXPECT_EQ(eeRecConstAddress(5, 0), c);
	// Same slot (5 + 509), other value; the older entries stay valid.
	const u32* d = eeRecConstAddress(514, 7);
	// Each miss appends two words: a is at 0, b at 2, c at 4 and this one at 6, so the next miss
	// lands at 8.
	EXPECT_EQ(d, eeRecConstPool + 6);
	EXPECT_EQ(eeRecConstAddress(5, 0), eeRecConstPool + 8); // (514, 7) took slot 5 from it
	EXPECT_EQ(a[0], 5u);
	EXPECT_EQ(b[1], 1u);
	EXPECT_EQ(reinterpret_cast<uptr>(a) % 8, 0u);
}

TEST_F(EeRecProviderTest, AFullPoolEndsTheRunAndAResetStartsItAgain)
{
	ReserveAndReset();
	// An entry is 8 bytes, a low and a high word. The loop's low words all differ, so each call
	// adds an entry and the pool is exactly full afterwards.
	const u32 entries = eeRecConstPoolSize / 8;
	for (u32 i = 0; i < entries; ++i)
		eeRecConstAddress(i, 0x80000000u);
	ConsoleCapture capture;
	// One value more finds no room; the exit exception ends the run so that a reset can follow.
	EXPECT_THROW(eeRecConstAddress(entries, 0), Exception::ExitCpuExecute);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"EErec const buffer filled; Resetting..."}));
	// A value still indexed is found without room.
	EXPECT_EQ(eeRecConstAddress(entries - 1, 0x80000000u), eeRecConstPool + 2 * (entries - 1));

	eeRecWasReset = 0;
	eeRecResetState();
	const u32* again = eeRecConstAddress(entries - 1, 0x80000000u);
	// Getting the first entry shows that the index was emptied too; a stale index would have
	// returned the old address near the pool's end.
	EXPECT_EQ(again, eeRecConstPool);
}

} // namespace
