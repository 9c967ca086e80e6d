// SuperVU's program lists with a stand-in block compiler: the quick lookup, retirement by micro-memory writes,
// revival by comparing bytes, the cap of the retired lists, the cache reset rule, and the code caches themselves
// (their places below 256 MB, the fallback, the failure and the guard).

#include "SuperVuTestSupport.h"

#include "x86/microVU/MicroVuCodeReserve.h"

#include "ConsoleCapture.h"
#include "FaultDeath.h"

#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
// These tests drive the program lists and code caches through superVuLookupProgram,
// superVuClearRange and superVuResetUnit, then read the unit's state directly. A lookup takes the
// program in the quick-lookup slot, else a retired one whose bytes match, else it compiles. A
// clear moves overlapped programs from the live list to the retired list of their start address.
// stub.calls gains one entry per compile, so its size tells a compile from a reuse. The
// reservation tests further down work on the caches alone, and the scratch tests ask for slots
// from inside a stubbed compile.
class SuperVuCacheTest : public svutest::SuperVuStubTest
{
};

TEST_F(SuperVuCacheTest, AHitCostsNoCompileAndAMissCompilesAtTheCachePosition)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		stub.calls.clear();
		// Read before the lookup, because the entry is measured against the position before the
		// compile. Rounding up to 16 moves it by at most 15 bytes: a position ending in 1 gives an
		// entry 15 bytes on, hence the bound of pos + 16.
		u8* const pos = superVuUnits[unit].codePos;
		u8* const entry = superVuLookupProgram(0x40, unit);
		ASSERT_EQ(stub.calls.size(), 1u);
		EXPECT_EQ(stub.calls[0].start, 0x40u);
		EXPECT_EQ(entry, stub.calls[0].entry);
		EXPECT_GE(entry, pos);
		EXPECT_LT(entry, pos + 16);
		EXPECT_EQ(reinterpret_cast<uptr>(entry) % 16, 0u);
		EXPECT_EQ(stub.calls[0].program->startPc, 0x40);
		EXPECT_EQ(superVuCurVu, unit);
		EXPECT_EQ(superVuCurRegs, &vuRegs[unit]);
		EXPECT_EQ(superVuLookupProgram(0x40, unit), entry);
		EXPECT_EQ(stub.calls.size(), 1u) << "the quick lookup answers";
		EXPECT_TRUE(Live(unit, stub.calls[0].program));
	}
}

TEST_F(SuperVuCacheTest, AWriteRetiresTheProgramsItOverlapsAndLeavesTheOthersLive)
{
	// Two blocks: [0x100, 0x110) and [0x200, 0x208).
	stub.blocks = {{0, 0x10}, {0x100, 8}};
	struct Case
	{
		u32 address;
		u32 size;
		bool retires;
	};
	// The blocks are tested one by one, so writes into the gap between them retire nothing. The
	// size is widened to 8 but the address is not aligned: 0x1F9 with size 1 covers [0x1F9, 0x201)
	// and touches 0x200, whereas aligning it down would give [0x1F8, 0x200) and miss.
	const Case cases[] = {
		{0x108, 8, true},  // the last pair of the first block
		{0x200, 1, true},  // the second block
		{0x110, 8, false}, // right after the first block
		{0xF8, 8, false},  // right before it
		{0x208, 0x100, false}, {0x0, 0x1000, true},
		{0x1F8, 1, false}, // widened to 8 bytes it still ends at the second block's start
		{0x1F9, 1, true},  // widened to 8 bytes it reaches into the second block
	};
	for (u32 unit : {0u, 1u})
	{
		for (const Case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "VU" << unit << " write " << std::hex << c.address << "+" << c.size);
			// Each case needs a fresh unit, since a program retired by the case before would be
			// revived instead of compiled and would upset the counts.
			superVuResetUnit(unit);
			stub.calls.clear();
			superVuLookupProgram(0x100, unit);
			// The same two blocks, now at 0x800 and 0x900. The narrow writes end at 0x308 at the
			// latest, so only the write of 0x1000 bytes from 0 reaches this program.
			superVuLookupProgram(0x800 % superVuMicroSize(unit), unit);
			ASSERT_EQ(stub.calls.size(), 2u);
			SuperVuProgram* const program = stub.calls[0].program;
			SuperVuProgram* const other = stub.calls[1].program;
			// The size comes before the address here, the reverse of their order in Case.
			superVuClearRange(c.size, c.address, unit);
			EXPECT_EQ(Live(unit, program), !c.retires);
			// The table has one slot per 8-byte instruction pair, so address 0x100 is slot 32.
			// Retiring has to empty the slot, or the next lookup would return the old code without
			// comparing bytes.
			EXPECT_EQ(superVuUnits[unit].quickLookup[0x100 / 8] == program, !c.retires);
			EXPECT_EQ(Retired(unit, 0x100).size(), c.retires ? 1u : 0u);
			if (c.retires)
			{
				EXPECT_EQ(Retired(unit, 0x100).front(), program);
			}
			if (c.address == 0)
			{
				EXPECT_FALSE(Live(unit, other)) << "a whole-memory write retires every program";
			}
		}
	}
}

TEST_F(SuperVuCacheTest, TheSameProgramAgainIsRevivedByComparingBytesAndCompilesNothing)
{
	const u32 unit = 1;
	Poke(unit, 0, 0x11111111);
	u8* const first = superVuLookupProgram(0, unit);
	SuperVuProgram* const program = stub.calls[0].program;

	// Another program is uploaded and run.
	Poke(unit, 0, 0x22222222);
	// This takes the first program out of the quick lookup, so the next lookup must compare bytes.
	// The word has changed, so nothing matches and a second program is compiled.
	superVuClearRange(8, 0, unit);
	u8* const second = superVuLookupProgram(0, unit);
	ASSERT_EQ(stub.calls.size(), 2u);
	EXPECT_NE(second, first);

	// The first one again.
	Poke(unit, 0, 0x11111111);
	superVuClearRange(8, 0, unit);
	EXPECT_EQ(superVuLookupProgram(0, unit), first);
	EXPECT_EQ(stub.calls.size(), 2u) << "revived, not compiled";
	EXPECT_TRUE(Live(unit, program));
	EXPECT_EQ(superVuUnits[unit].liveList.back(), program) << "a revived program goes to the end of the live list";
	// The last clear retired the second program and the revival took the first off the list, which
	// leaves one entry.
	ASSERT_EQ(Retired(unit, 0).size(), 1u);
	EXPECT_EQ(Retired(unit, 0).front(), stub.calls[1].program);
}

TEST_F(SuperVuCacheTest, TheThirtyFirstRetiredProgramOfAnAddressFreesTheOldest)
{
	const u32 unit = 0;
	// Every round writes a new word, so no retired program matches and each lookup compiles. Round
	// i retires the program of round i - 1 and round 0 retires nothing: 32 rounds retire calls[0]
	// to calls[30], and calls[31] stays live.
	for (u32 i = 0; i < 32; ++i)
	{
		Poke(unit, 0x20, 0x1000 + i);
		superVuClearRange(8, 0x20, unit);
		superVuLookupProgram(0x20, unit);
	}
	ASSERT_EQ(stub.calls.size(), 32u);
	// 31 of them were retired; the oldest was freed.
	const auto& retired = Retired(unit, 0x20);
	ASSERT_EQ(retired.size(), 30u);
	EXPECT_EQ(retired.front(), stub.calls[1].program);
	EXPECT_EQ(retired.back(), stub.calls[30].program);

	// Retiring the live one frees the next oldest; the third program is still known, the first has to be compiled
	// again.
	Poke(unit, 0x20, 0x1002);
	// This retires calls[31] and pushes out calls[1], so the list now starts at calls[2]. That one
	// was compiled from 0x1002 and is revived.
	superVuClearRange(8, 0x20, unit);
	superVuLookupProgram(0x20, unit);
	EXPECT_EQ(stub.calls.size(), 32u);
	Poke(unit, 0x20, 0x1000);
	// The revival left 29 retired programs, so this clear brings the list back to 30 and frees
	// none. The word 0x1000 belonged to calls[0], which was freed in the loop, so the lookup
	// compiles.
	superVuClearRange(8, 0x20, unit);
	superVuLookupProgram(0x20, unit);
	EXPECT_EQ(stub.calls.size(), 33u);
}

TEST_F(SuperVuCacheTest, ACompileNearTheGuardResetsBothUnits)
{
	// The lines a unit reset writes to the developer log would otherwise join the captured ones
	// and break the exact comparison.
	DevelLogGuard devel(false);
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		struct Case
		{
			s32 fromLimit;
			bool resets;
		};
		// Offsets in bytes from the last position that needs a reset: a position equal to the
		// limit already resets, one byte below it still compiles in place.
		for (const Case c : {Case{-1, false}, Case{0, true}, Case{16, true}})
		{
			for (u32 u : {0u, 1u})
				superVuResetUnit(u);
			// Both units hold a program beforehand, so that a reset caused by one can be seen in
			// the other. Without a reset the compiling unit ends with two live programs and the
			// other with one; with it, with one and none.
			superVuLookupProgram(0x10, 0);
			superVuLookupProgram(0x10, 1);
			stub.calls.clear();
			ConsoleCapture capture;
			u8* const limit = superVuGuardStart(unit) - SuperVuCache::ResetMargin;
			// Moving the position by hand stands for a nearly full cache without compiling
			// megabytes of code.
			superVuUnits[unit].codePos = limit + c.fromLimit;
			superVuLookupProgram(0x18, unit);
			ASSERT_EQ(stub.calls.size(), 1u);
			const std::vector<std::string> reset = {"SuperVU" + std::to_string(unit) + ": Recompiler cache reset..."};
			EXPECT_EQ(ConsoleCapture::Lines(), c.resets ? reset : std::vector<std::string>{});
			// The unit compiled for keeps only the new program; the other is empty after a reset.
			EXPECT_EQ(superVuUnits[unit].liveList.size(), c.resets ? 1u : 2u);
			EXPECT_EQ(superVuUnits[1 - unit].liveList.size(), c.resets ? 0u : 1u);
			EXPECT_EQ(superVuUnits[1 - unit].quickLookup[0x10 / 8] == nullptr, c.resets);
			if (c.resets)
			{
				// The reset comes before the compile, so the new program lands at the very start
				// of the emptied cache.
				EXPECT_EQ(stub.calls[0].entry, superVuUnits[unit].codeReserve->GetPtr());
				EXPECT_EQ(superVuUnits[1 - unit].codePos, superVuUnits[1 - unit].codeReserve->GetPtr());
			}
		}
	}
}

TEST_F(SuperVuCacheTest, AResetDuringARunEndsTheRunAtTheAddressLookedUp)
{
	const u32 unit = 1;
	superVuUnits[unit].codePos = superVuGuardStart(unit) - SuperVuCache::ResetMargin;
	superVuRunCycles = 12; // called from running code
	// Cleared first, so that the 0x328 found below can only have come from the lookup.
	vuRegs[unit].VI[REG_MICRO_PC].UL[0] = 0;
	ConsoleCapture capture;
	// The reset discards the code that is running, so nothing is compiled for it to continue in.
	// The lookup returns the exit stub and leaves the wanted address in the micro PC.
	EXPECT_EQ(superVuLookupProgram(0x328, unit), superVuExitStub());
	EXPECT_TRUE(stub.calls.empty());
	EXPECT_EQ(vuRegs[unit].VI[REG_MICRO_PC].UL[0], 0x328u);
	EXPECT_EQ(superVuUnits[unit].quickLookup[0x328 / 8], nullptr);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"SuperVU1: Recompiler cache reset..."}));
	// The next lookup, at the next run, compiles.
	superVuRunCycles = 0;
	superVuLookupProgram(0x328, unit);
	EXPECT_EQ(stub.calls.size(), 1u);
}

TEST_F(SuperVuCacheTest, AResetDropsEveryProgramAndEmptiesTheCache)
{
	DevelLogGuard devel;
	superVuLookupProgram(0, 0);
	superVuClearRange(8, 0, 0);
	// The changed word keeps the next lookup from reviving the program just retired, so the unit
	// holds one live and one retired program when it is reset.
	Poke(0, 0, 1);
	superVuLookupProgram(0, 0);
	ASSERT_EQ(Retired(0, 0).size(), 1u);
	ConsoleCapture capture;
	superVuResetUnit(0);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"SuperVU0: Resetting function and block lists.",
																 "SuperVU0: Resetting recompiler cache."}));
	EXPECT_TRUE(superVuUnits[0].liveList.empty());
	EXPECT_TRUE(Retired(0, 0).empty());
	EXPECT_EQ(superVuUnits[0].quickLookup[0], nullptr);
	EXPECT_EQ(superVuUnits[0].codePos, superVuUnits[0].codeReserve->GetPtr());
}

// --------------------------------------------------------------------------------------
//  The code caches
// --------------------------------------------------------------------------------------
class SuperVuReserveTest : public testing::Test
{
protected:
	void SetUp() override { PageFaultSource_Create(); }
	void TearDown() override
	{
		// Both units are released whichever of them the test reserved, so a release has to accept
		// a unit without a reserve.
		superVuRelease(0);
		superVuRelease(1);
	}
};

TEST_F(SuperVuReserveTest, TheCachesTakeTheirPreferredPlacesBelow256Mb)
{
	DevelLogGuard devel;
	ConsoleCapture capture;
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		superVuReserveCache(unit);
		superVuResetUnit(unit);
		const CodeCacheReserve* reserve = superVuUnits[unit].codeReserve;
		ASSERT_NE(reserve, nullptr);
		const uptr base = reinterpret_cast<uptr>(reserve->GetPtr());
		EXPECT_EQ(base, unit ? SuperVuCache::Vu1Base : SuperVuCache::Vu0Base);
		EXPECT_EQ(reserve->GetReserveSizeInBytes(), 0x800000u);
		EXPECT_EQ(reserve->GetName(), wxString::Format(L"SuperVU%u Recompiler Cache", unit));
		EXPECT_EQ(reserve->GetProfilerName(), wxString::Format(L"sVU%urec", unit));
		// The guard is the last 64 KB of the 8 MB, which leaves 0x7F0000 bytes in front of it.
		EXPECT_EQ(superVuGuardStart(unit), static_cast<u8*>(reserve->GetPtr()) + 0x800000 - 0x10000);
		EXPECT_TRUE(ConsoleCapture::AllText().Contains(wxString::Format(L"@ 0x%08X", static_cast<u32>(base))));
		EXPECT_EQ(superVuUnits[unit].codePos, reserve->GetPtr());
		superVuReserveCache(unit);
		EXPECT_EQ(superVuUnits[unit].codeReserve, reserve) << "a second reserve keeps the first";
	}
}

TEST_F(SuperVuReserveTest, ATakenPlaceFallsBackToAHoleBelow256Mb)
{
	// PROT_NONE is enough, since the mapping only has to occupy the addresses. MAP_FIXED_NOREPLACE
	// makes the kernel refuse a range already in use instead of silently replacing what is there.
	void* const taken = mmap(reinterpret_cast<void*>(SuperVuCache::Vu0Base), SuperVuCache::ReserveBytes, PROT_NONE,
							 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
	ASSERT_EQ(taken, reinterpret_cast<void*>(SuperVuCache::Vu0Base));
	superVuReserveCache(0);
	// Unmapped before the checks, so that a failing assertion does not leave the place taken for
	// later tests.
	munmap(taken, SuperVuCache::ReserveBytes);
	ASSERT_NE(superVuUnits[0].codeReserve, nullptr);
	const uptr base = reinterpret_cast<uptr>(superVuUnits[0].codeReserve->GetPtr());
	EXPECT_NE(base, SuperVuCache::Vu0Base);
	EXPECT_NE(base, 0u);
	EXPECT_LE(base + SuperVuCache::ReserveBytes, SuperVuCache::UpperBound);
}

// The host refuses every reservation below 256 MB.
void* RefuseLowMaps(void* addr, size_t len, int prot, int flags)
{
	// A null address lets the kernel choose the place, so it is refused as well; requests at or
	// above the bound go through to the host.
	if (!addr || reinterpret_cast<uptr>(addr) < SuperVuCache::UpperBound)
	{
		errno = ENOMEM;
		return MAP_FAILED;
	}
	return HostSys::DefaultMmapCalls().map(addr, len, prot, flags);
}

TEST_F(SuperVuReserveTest, NoHoleIsAMapConflictWithTheSuperVuTexts)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		HostSys::MmapCalls calls = HostSys::DefaultMmapCalls();
		calls.map = &RefuseLowMaps;
		const HostSys::MmapCalls saved = HostSys::SetMmapCalls(calls);
		// The checks on the texts sit in the handler and would be skipped if nothing were thrown,
		// so the throw itself is recorded and checked.
		bool thrown = false;
		try
		{
			superVuReserveCache(unit);
		}
		catch (const Exception::VirtualMemoryMapConflict& ex)
		{
			thrown = true;
			EXPECT_EQ(ex.GetDiagnosticMessage(),
					  wxString::Format(L"Virtual memory map failed while reserving 'SuperVU%u Recompiler Cache':\n"
									   L"SuperVU failed to allocate virtual memory below 256MB.",
									   unit));
			EXPECT_TRUE(ex.GetUserMessage().Contains(
				L"Out of Memory (sorta): The SuperVU recompiler was unable to reserve the specific memory ranges "
				L"required, and will not be available for use.  This is not a critical error, since the sVU rec is "
				L"obsolete, and you should use microVU instead anyway. :)"))
				<< ex.GetUserMessage();
		}
		HostSys::SetMmapCalls(saved);
		EXPECT_TRUE(thrown);
		EXPECT_EQ(superVuUnits[unit].codeReserve, nullptr) << "the unit keeps no reserve";
	}
}

TEST_F(SuperVuReserveTest, AWriteIntoTheGuardFaults)
{
	// The threadsafe style starts the test program anew for the child, which then runs this test
	// from its set-up instead of continuing from a fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The write 16 bytes below the guard must succeed, or the expected text is never printed; the
	// write to the guard's last byte must end the child. The signal fences keep the compiler from
	// moving either write past the print that follows it.
	EXPECT_EXIT(
		{
			alarm(10); // a fault that is claimed but never mended would repeat for ever
			superVuReserveCache(0);
			u8* const guard = superVuGuardStart(0);
			guard[-16] = 0x90;
			std::atomic_signal_fence(std::memory_order_seq_cst);
			std::fprintf(stderr, "below the guard\n");
			guard[SuperVuCache::GuardBytes - 1] = 0x90;
			std::atomic_signal_fence(std::memory_order_seq_cst);
			std::fprintf(stderr, "survived\n");
			std::exit(0);
		},
		DiedOfTheFault, "below the guard\n");
}
} // namespace

namespace
{
class SuperVuScratchTest : public svutest::SuperVuStubTest
{
};

TEST_F(SuperVuScratchTest, SlotsAreHandedOutZeroedUntilTheAreaIsFullWhichIsReportedOncePerProgram)
{
	SuperVuUnit& unit = superVuUnits[1];
	unit.scratchSlots = 3; // a small area
	std::vector<u32*> slots;
	stub.body = [&]
	{
		// The addresses are 0x40, 0x48, 0x50, 0x58 and 0x60. With three slots the request at 0x58
		// is the first refused, which is the address reported; the one at 0x60 also gets null but
		// adds no line.
		for (int i = 0; i < 5; ++i)
			slots.push_back(superVuScratchSlot(1, 0x40 + 8 * i));
	};
	u32* const area = reinterpret_cast<u32*>(unit.scratch.get());
	// Nonzero filler makes the zeroing visible, and the word after the third slot shows whether
	// anything is written past the area.
	area[0] = area[1] = area[2] = 0xdeadbeef;
	area[3] = 0x5a5a5a5a;
	ConsoleCapture capture;
	superVuLookupProgram(0, 1);
	ASSERT_EQ(slots.size(), 5u);
	EXPECT_EQ(slots[0], area);
	EXPECT_EQ(slots[1], area + 1);
	EXPECT_EQ(slots[2], area + 2);
	EXPECT_EQ(slots[3], nullptr);
	EXPECT_EQ(slots[4], nullptr);
	EXPECT_EQ(area[0], 0u);
	EXPECT_EQ(area[2], 0u);
	EXPECT_EQ(area[3], 0x5a5a5a5au) << "nothing past the area";
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"SuperVU1: flag scratch area full [0058]"}));

	// The next program starts from the area's beginning and may report again.
	slots.clear();
	superVuLookupProgram(0x100, 1);
	EXPECT_EQ(slots[0], area);
	// The body asks for five slots again and overflows again. The capture still holds the first
	// program's line, so two in all means one per program.
	EXPECT_EQ(ConsoleCapture::LinesWith("scratch area full").size(), 2u);
	// Undoes the small area set at the start. A slot is one u32, so the count is the byte size
	// divided by 4.
	unit.scratchSlots = SuperVuCache::ScratchBytes / 4;
}

TEST_F(SuperVuScratchTest, TheWholeAreaHolds4096Slots)
{
	SuperVuUnit& unit = superVuUnits[0];
	u32* last = nullptr;
	int handed = 0;
	stub.body = [&]
	{
		// The null that ends the loop is also the request that causes the single report.
		while (u32* slot = superVuScratchSlot(0, 0))
		{
			last = slot;
			++handed;
		}
	};
	ConsoleCapture capture;
	superVuLookupProgram(0, 0);
	EXPECT_EQ(handed, 4096);
	// Slots are handed out in ascending order, so the 4096th is at index 4095.
	EXPECT_EQ(last, reinterpret_cast<u32*>(unit.scratch.get()) + 4095);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"SuperVU0: flag scratch area full [0000]"}));
}
} // namespace
