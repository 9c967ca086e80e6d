/*
 * Takes the guest memory blocks and the code caches through reserving, committing, resetting,
 * decommitting and releasing, using real address space of the test process. For the guest blocks,
 * global pointers such as eeMemory, vtlbVirtualMap and the VU memory pointers must appear and
 * vanish in step with those calls. The code cache tests write to reserved but uncommitted pages
 * and count what the page fault handler committed, so their fixture needs a fault source. Log
 * output is checked through console captures, and global settings and mapping calls that a test
 * replaces are put back.
 */
#include "System/HostVmMemory.h"

#include "Memory/vtlb.h"
#include "VU/VuRegisters.h"
#include "debug/Profiler.h"

#include "../../../common/HostMemory/HostMemoryTestSupport.h"
#include "ConsoleCapture.h"
#include "ScratchDir.h"
#include "TestBios.h"

#include "Config.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
uptr Addr(const void* p)
{
	return reinterpret_cast<uptr>(p);
}

// Developer output on for the test, as the program log's switch would have it, and a BIOS to load.
class HostVmTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_devel = DevelLogEnabled;
		DevelLogEnabled = true;
		// Saved before the assertion below, because TearDown also runs when SetUp fails and would
		// otherwise restore an empty name.
		m_bios = EmuConfig.BiosFilename;
		ASSERT_TRUE(TestBios::Write(m_dir.Path("bios.bin").string()));
		EmuConfig.BiosFilename = wxFileName(m_dir.WxPath("bios.bin"));
	}
	void TearDown() override
	{
		DevelLogEnabled = m_devel;
		EmuConfig.BiosFilename = m_bios;
	}

	bool m_devel = false;
	wxFileName m_bios;
	ScratchDir m_dir{"tavri-hostvm"};
};

struct BlockCase
{
	const char* name;
	uptr preferred;
	size_t reserved; // whole pages
	// A plain function pointer, which the captureless lambdas in the table convert to. It picks
	// the block out of whichever HostVmMemory the test has made.
	GuestMemoryBlock& (*block)(HostVmMemory&);
};

// The preferred ranges do not overlap: the EE block ends at 0x22884000, below 0x24000000, and the
// IOP block at 0x24211000, below 0x28000000.
const BlockCase Blocks[] = {
	{"EE Main Memory", 0x20000000, 0x2884000, [](HostVmMemory& m) -> GuestMemoryBlock& { return m.EeBlock(); }},
	{"IOP Main Memory (2mb)", 0x24000000, 0x211000, [](HostVmMemory& m) -> GuestMemoryBlock& { return m.IopBlock(); }},
	{"VU0/1 on-chip memory", 0x28000000, 0xA000, [](HostVmMemory& m) -> GuestMemoryBlock& { return m.VuBlock(); }},
};

TEST_F(HostVmTest, ReserveAllPlacesEveryBlockBelowTwoGigabytes)
{
	bool wasFree[3];
	// Has to be looked up before ReserveAll, as afterwards the blocks themselves occupy these
	// ranges.
	for (int i = 0; i < 3; ++i)
		wasFree[i] = !RangeIsMapped(Blocks[i].preferred, Blocks[i].reserved);

	ConsoleCapture capture;
	HostVmMemory vm;
	vm.ReserveAll();
	// Reserving also creates the page fault source, so it is there before anything is committed.
	ASSERT_NE(Source_PageFault, nullptr);

	for (int i = 0; i < 3; ++i)
	{
		const BlockCase& c = Blocks[i];
		GuestMemoryBlock& block = c.block(vm);
		const uptr base = Addr(block.GetPtr());
		EXPECT_EQ(block.GetName(), wxString::FromUTF8(c.name));
		EXPECT_TRUE(RangeIsMapped(base, c.reserved)) << c.name;
		// Added in 64 bits so that the sum cannot wrap where pointers have 32. The end is
		// exclusive and may therefore equal 0x80000000.
		EXPECT_LE(static_cast<u64>(base) + c.reserved, 0x80000000u) << c.name;
		// Under AddressSanitizer (whose shadow covers 0x20000000-0x3fffffff) or when something else
		// holds the range, the block moves, and the log says where it went.
		const wxString moved = wxString::Format(L"%s: host address 0x%08X is taken; reserved at 0x%08X", c.name,
												static_cast<u32>(c.preferred), static_cast<u32>(base));
		if (wasFree[i])
		{
			EXPECT_EQ(base, c.preferred) << c.name;
			EXPECT_FALSE(ConsoleCapture::Contains(wxString::FromUTF8(c.name) + L": host address"));
		}
		else
			EXPECT_TRUE(ConsoleCapture::Contains(moved)) << c.name;
	}
	EXPECT_TRUE(ConsoleCapture::Contains(L"Mapping host memory for virtual systems..."));
}

TEST_F(HostVmTest, ATakenPreferredRangeMovesTheBlockAndSaysWhere)
{
	TakenRange taken(EeMemoryBlock::PreferredBase, 0x2884000);
	// It does not matter who holds the range. The test is skipped only if it could not be claimed
	// here and is not mapped by anything else either.
	if (!taken.IsOk() && !RangeIsMapped(EeMemoryBlock::PreferredBase, 0x2884000))
		GTEST_SKIP() << "could not occupy the EE block's range";

	ConsoleCapture capture;
	EeMemoryBlock block;
	block.Reserve(EeMemoryBlock::PreferredBase);
	const uptr base = Addr(block.GetPtr());
	EXPECT_NE(base, EeMemoryBlock::PreferredBase);
	EXPECT_LE(static_cast<u64>(base) + 0x2884000, 0x80000000u);
	// The message gives both start and end of the new place, the end being the base plus the
	// block's 0x2884000 bytes.
	EXPECT_TRUE(ConsoleCapture::Contains(
		wxString::Format(L"EE Main Memory: host address 0x20000000 is taken; reserved at 0x%08X -> 0x%08X instead.",
						 static_cast<u32>(base), static_cast<u32>(base + 0x2884000))));
}

// A host that offers nothing below 2 GB: the block must fail rather than land above it, where the
// sign bit of its addresses would read as a handler page.
TEST_F(HostVmTest, NoPlaceBelowTwoGigabytesIsAClearFailure)
{
	struct HighOnly
	{
		static void* Map(void* addr, size_t len, int prot, int flags)
		{
			// Answers each fixed request below 2 GB as if the range were occupied, with the error
			// the system gives for that. Other requests reach the real call, so memory above the
			// limit is still on offer and must be turned down by the block.
			if ((flags & MAP_FIXED_NOREPLACE) && reinterpret_cast<uptr>(addr) < 0x80000000u)
			{
				errno = EEXIST;
				return MAP_FAILED;
			}
			return HostSys::DefaultMmapCalls().map(addr, len, prot, flags);
		}
	};
	// Starts from the default table and swaps only the map call. The table is global, so the
	// previous one is kept and put back below.
	HostSys::MmapCalls calls = HostSys::DefaultMmapCalls();
	calls.map = &HighOnly::Map;
	const HostSys::MmapCalls previous = HostSys::SetMmapCalls(calls);

	IopMemoryBlock block;
	try
	{
		block.Reserve(IopMemoryBlock::PreferredBase);
		// Does not return from the test as FAIL would, so the mapping calls are still restored.
		ADD_FAILURE() << "reserved at " << block.GetPtr();
	}
	catch (Exception::OutOfMemory& ex)
	{
		EXPECT_EQ(ex.GetDiagnosticMessage(),
				  L"Out of memory while allocating 'IOP Main Memory (2mb)':\nVtlb memory could not be reserved.");
		EXPECT_TRUE(ex.GetUserMessage().Contains(L"Your system is too low on virtual resources for Tavri to run."));
	}
	HostSys::SetMmapCalls(previous);
	// A failed reservation must leave the block as if it had never been tried.
	EXPECT_FALSE(block.IsReserved());
}

TEST_F(HostVmTest, CommitAllTwiceLogsOnlyTheFirstTime)
{
	HostVmMemory vm;
	vm.ReserveAll();
	{
		ConsoleCapture capture;
		vm.CommitAll();
		EXPECT_EQ(ConsoleCapture::ColorOf(L"Allocating host memory for virtual systems..."),
				  static_cast<int>(ConsoleColor::BoldBlue));
	}
	EXPECT_NE(vtlbVirtualMap, nullptr);
	EXPECT_NE(eeMemory, nullptr);
	EXPECT_NE(iopMemory, nullptr);
	// Kept to show that the second commit leaves the existing map in place instead of building
	// another.
	s32* const map = vtlbVirtualMap;
	{
		ConsoleCapture capture;
		vm.CommitAll();
		EXPECT_TRUE(ConsoleCapture::Lines().empty());
	}
	EXPECT_EQ(vtlbVirtualMap, map);
}

TEST_F(HostVmTest, DeveloperStepsStayOutOfTheLogWhileDeveloperOutputIsOff)
{
	DevelLogEnabled = false;
	ConsoleCapture capture;
	HostVmMemory vm;
	vm.ReserveAll();
	// Nothing was committed before, yet DecommitAll below has something to log, so the reset does
	// the commit itself.
	vm.ResetAll();
	EXPECT_FALSE(ConsoleCapture::Contains(L"Mapping"));
	EXPECT_FALSE(ConsoleCapture::Contains(L"Allocating"));
	EXPECT_FALSE(ConsoleCapture::Contains(L"Resetting"));
	vm.DecommitAll();
	// Unlike the three steps above, decommitting is logged even with developer output off.
	EXPECT_EQ(ConsoleCapture::ColorOf(L"Decommitting host memory for virtual systems..."),
			  static_cast<int>(ConsoleColor::Blue));
}

TEST_F(HostVmTest, DecommitAllBeforeAnyCommitLogsNothing)
{
	HostVmMemory vm;
	vm.ReserveAll();
	ConsoleCapture capture;
	vm.DecommitAll();
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
}

TEST_F(HostVmTest, DecommitGivesTheMemoryBackAndTheNextCommitReadsZero)
{
	HostVmMemory vm;
	vm.ReserveAll();
	vm.CommitAll();
	// Nonzero marks in several memories, so that any page keeping its old content would show after
	// the next commit.
	eeMemory->Main[0x1234] = 0xAB;
	eeMemory->ROM[0] = 0xCD;
	iopMemory->Main[0x100] = 0xEF;
	VU1.dataMem[0x3ff0] = 0x77;

	{
		ConsoleCapture capture;
		vm.DecommitAll();
		EXPECT_EQ(ConsoleCapture::ColorOf(L"Decommitting host memory for virtual systems..."),
				  static_cast<int>(ConsoleColor::Blue));
	}
	EXPECT_EQ(vtlbVirtualMap, nullptr);
	EXPECT_EQ(eeMemory, nullptr);
	EXPECT_EQ(iopMemory, nullptr);
	EXPECT_EQ(iopEeWindow, nullptr);
	// Decommitting gives up the pages but not the address range: the pointers go null while the
	// block stays reserved, ready for another commit.
	EXPECT_FALSE(vm.EeBlock().IsCommitted());
	EXPECT_TRUE(vm.EeBlock().IsReserved());

	vm.CommitAll();
	EXPECT_EQ(eeMemory->Main[0x1234], 0);
	EXPECT_EQ(eeMemory->ROM[0], 0);
	EXPECT_EQ(iopMemory->Main[0x100], 0);
	EXPECT_EQ(iopEeWindow[0x100], 0);
	EXPECT_EQ(VU1.dataMem[0x3ff0], 0);
}

TEST_F(HostVmTest, ResetAllZeroesTheMemoriesAndPowersUpTheVuRegisters)
{
	HostVmMemory vm;
	vm.ReserveAll();
	vm.CommitAll();
	eeMemory->Scratch[5] = 1;
	iopMemory->Sif[0xff] = 2;
	VU0.microMem[0] = 3;
	// Cleared so that the check below proves the reset writes it. The expected 0x3f800000 is 1.0
	// as a float, the constant w of VF0, so a reset that merely zeroed the registers would fail.
	VU0.VF[0].UL[3] = 0;
	VU1.VI[5].UL[0] = 9;

	ConsoleCapture capture;
	vm.ResetAll();
	EXPECT_TRUE(ConsoleCapture::Contains(L"Resetting host memory for virtual systems..."));
	EXPECT_EQ(eeMemory->Scratch[5], 0);
	EXPECT_EQ(iopMemory->Sif[0xff], 0);
	EXPECT_EQ(VU0.microMem[0], 0);
	EXPECT_EQ(VU0.VF[0].UL[3], 0x3f800000u);
	EXPECT_EQ(VU1.VI[5].UL[0], 0u);
}

TEST_F(HostVmTest, VuMemoryPointersFollowTheReserve)
{
	{
		HostVmMemory vm;
		vm.ReserveAll();
		u8* const base = vm.VuBlock().GetPtr();
		ASSERT_NE(base, nullptr);
		// The four memories lie one after another: VU0 has 0x1000 bytes each for code and data,
		// VU1 0x4000 each. 0x6000 + 0x4000 gives the 0xA000 bytes of the whole block.
		EXPECT_EQ(VU0.microMem, base);
		EXPECT_EQ(VU0.dataMem, base + 0x1000);
		EXPECT_EQ(VU1.microMem, base + 0x2000);
		EXPECT_EQ(VU1.dataMem, base + 0x6000);
	}
	// The object has gone out of scope, and its destruction must clear the globals, or they would
	// point into unmapped memory.
	EXPECT_EQ(VU0.microMem, nullptr);
	EXPECT_EQ(VU0.dataMem, nullptr);
	EXPECT_EQ(VU1.microMem, nullptr);
	EXPECT_EQ(VU1.dataMem, nullptr);
}

TEST_F(HostVmTest, ReleaseAllLogsAndDeletesThePageFaultSource)
{
	// Held by pointer so that the test can destroy it midway and tell releasing apart from
	// destruction.
	auto vm = std::make_unique<HostVmMemory>();
	vm->ReserveAll();
	vm->CommitAll();
	// Remembered as a number, since the range is still examined after the object is gone.
	const uptr eeBase = Addr(vm->EeBlock().GetPtr());
	{
		ConsoleCapture capture;
		vm->ReleaseAll();
		EXPECT_EQ(ConsoleCapture::ColorOf(L"Releasing host memory maps for virtual systems..."),
				  static_cast<int>(ConsoleColor::Blue));
	}
	EXPECT_EQ(Source_PageFault, nullptr);
	EXPECT_EQ(vtlbVirtualMap, nullptr);
	// The ranges stay reserved until the memory objects go.
	EXPECT_TRUE(RangeIsMapped(eeBase, 0x2884000));
	vm.reset();
	EXPECT_FALSE(RangeIsMapped(eeBase, 0x2884000));
}

// --------------------------------------------------------------------------------------
//  CodeCacheReserve
// --------------------------------------------------------------------------------------
class CodeCacheTest : public ::testing::Test
{
protected:
	// The caches commit their pages from the fault handler, so the source must exist before one is
	// touched. The caches are locals of the test bodies and are gone before TearDown deletes it.
	void SetUp() override { PageFaultSource_Create(); }
	void TearDown() override { PageFaultSource_Delete(); }
};

constexpr size_t _1mb = 0x100000;

TEST_F(CodeCacheTest, TheFirstTouchCommitsTheDefaultSizeAndLaterTouchesOneBlock)
{
	CodeCacheReserve cache(L"Test code cache", 64 * _1mb);
	EXPECT_EQ(cache.GetBlockSizeInBytes(), 128u * 1024);
	EXPECT_EQ(cache.GetProtectionMode(), PageAccessMode::ReadWriteExec());
	// Reserves 2 MB more than the default size, which leaves a tail that the first commit does not
	// cover.
	u8* const base = static_cast<u8*>(cache.Reserve(66 * _1mb));
	ASSERT_NE(base, nullptr);
	EXPECT_EQ(cache.GetCommittedPageCount(), 0u);

	// This write faults, and the handler commits the default 64 MB at once: 512 blocks of 128 KB
	// with 32 pages of 4 KB each, 16384 pages in all.
	base[100] = 0xC3;
	// Keeps the compiler from moving the write past the count, as it cannot see that the write
	// changes it. A signal fence is enough because the handler runs on this same thread.
	std::atomic_signal_fence(std::memory_order_seq_cst);
	EXPECT_EQ(cache.GetCommittedPageCount(), 512u * 32); // 512 blocks of 128 KB
	EXPECT_EQ(base[64 * _1mb - 1], 0);

	// Lies beyond the first 64 MB, so it faults again and adds a single block, making 513.
	base[65 * _1mb + 5] = 1;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	EXPECT_EQ(cache.GetCommittedPageCount(), 513u * 32);
	EXPECT_EQ(base[65 * _1mb + 5], 1);
}

TEST_F(CodeCacheTest, ACacheWithoutADefaultSizeCommitsOneBlockAtATime)
{
	CodeCacheReserve cache(L"Small code cache");
	u8* const base = static_cast<u8*>(cache.Reserve(_1mb));
	ASSERT_NE(base, nullptr);
	// The first byte of the fourth block. Blocks two and three must stay uncommitted, which the
	// count of two blocks below confirms.
	base[3 * 128 * 1024] = 1;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	// The whole first step (one block from the start) and the touched block.
	EXPECT_EQ(cache.GetCommittedPageCount(), 2u * 32);
}

TEST_F(CodeCacheTest, TheProfilerKnowsTheRangeWhileItIsReserved)
{
	struct Case
	{
		bool nameFirst;
	};
	// Registration needs both a name and a reserved range, so both orders are tried: whichever
	// comes second must trigger it.
	for (const Case c : {Case{true}, Case{false}})
	{
		// The cache lives only inside this lambda. Its destructor has run by the time the address
		// is looked up again, and the range must then be unknown to the profiler.
		const uptr inside = [&]
		{
			CodeCacheReserve cache(L"Profiled cache", _1mb);
			if (c.nameFirst)
				cache.SetProfilerName("EErec");
			EXPECT_FALSE(cache.IsRegisteredWithProfiler());
			void* base = cache.Reserve();
			EXPECT_NE(base, nullptr);
			if (!c.nameFirst)
			{
				EXPECT_FALSE(cache.IsRegisteredWithProfiler());
				cache.SetProfilerName(L"EErec");
			}
			EXPECT_TRUE(cache.IsRegisteredWithProfiler());
			EXPECT_EQ(cache.GetProfilerName(), L"EErec");
			EXPECT_TRUE(ProfilerLookup(Addr(base)));
			EXPECT_TRUE(ProfilerLookup(Addr(base) + _1mb - 1));
			// The registered range excludes its end: the last byte is found, the one after it is
			// not.
			EXPECT_FALSE(ProfilerLookup(Addr(base) + _1mb));
			return Addr(base);
		}();
		EXPECT_FALSE(ProfilerLookup(inside)) << c.nameFirst;
	}
}

TEST_F(CodeCacheTest, AnUnplacedCacheReportsTheRecompilerFailure)
{
	CodeCacheReserve cache(L"R5900-32 Recompiled Code Cache", _1mb);
	try
	{
		// Throws because the cache has no memory yet. The same call after a successful Reserve
		// returns quietly, so the outcome depends on the state of the reservation.
		cache.ReportRecompilerReserveFailure();
		FAIL() << "no exception";
	}
	catch (Exception::OutOfMemory& ex)
	{
		EXPECT_EQ(ex.GetDiagnosticMessage(), L"Out of memory while allocating 'R5900-32 Recompiled Code Cache':\n"
											 L"Recompiled code cache could not be mapped.");
		EXPECT_TRUE(ex.GetUserMessage().Contains(L"You can also try reducing the default cache sizes for all Tavri "
												 L"recompilers, found under Host Settings."));
	}
	ASSERT_NE(cache.Reserve(), nullptr);
	EXPECT_NO_THROW(cache.ReportRecompilerReserveFailure());
}
} // namespace
