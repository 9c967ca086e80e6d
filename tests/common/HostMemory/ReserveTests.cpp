/*
 * Checks how address ranges are reserved, committed, resized and released, mostly with the real
 * system calls and with FakeMmap in front where a call has to be counted or to fail. Reserving
 * only takes address space; Commit opens the pages through the protect call, and the reserve keeps
 * count of them. RangeIsMapped then confirms from the process map what the reserve reports. The
 * page counts expected here rest on 4096-byte pages, so 64 KB is 16.
 */
#include "HostMemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr uptr _64kb = 0x10000;
constexpr uptr _1mb = 0x100000;

uptr Addr(const void* p)
{
	return reinterpret_cast<uptr>(p);
}

TEST(PageAccessMode, ToTextNamesEveryCombination)
{
	struct Case
	{
		bool r, w, x;
		const char* text;
	};
	const Case cases[] = {
		{false, false, false, "NoAccess"}, {true, false, false, "ReadOnly"},    {false, true, false, "WriteOnly"},
		{false, false, true, "ExecOnly"},  {true, true, false, "ReadWrite"},    {true, false, true, "ReadExec"},
		{false, true, true, "WriteExec"},  {true, true, true, "ReadWriteExec"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(PageAccessMode(c.r, c.w, c.x).ToText(), wxString(c.text)) << c.text;
}

TEST(PageAccessMode, HostProtectionNeedsRead)
{
	EXPECT_EQ(PageAccessMode::NoAccess().ToHostProtection(), PROT_NONE);
	EXPECT_EQ(PageAccessMode::ReadOnly().ToHostProtection(), PROT_READ);
	EXPECT_EQ(PageAccessMode::ReadWrite().ToHostProtection(), PROT_READ | PROT_WRITE);
	EXPECT_EQ(PageAccessMode::ReadExec().ToHostProtection(), PROT_READ | PROT_EXEC);
	EXPECT_EQ(PageAccessMode::ReadWriteExec().ToHostProtection(), PROT_READ | PROT_WRITE | PROT_EXEC);
	// Without read access the other two flags are ignored, so execute-only and write-only both
	// become PROT_NONE.
	EXPECT_EQ(PageAccessMode(false, false, true).ToHostProtection(), PROT_NONE);
	EXPECT_EQ(PageAccessMode(false, true, false).ToHostProtection(), PROT_NONE);
}

TEST(HostMemoryReserve, ReservesAtThePreferredBaseAndKeepsIt)
{
	constexpr uptr base = 0x20000000;
	if (RangeIsMapped(base, _1mb))
		GTEST_SKIP() << "0x20000000 is in use in this process (sanitizer shadow?)";

	HostMemoryReserve reserve(L"Preferred", _1mb);
	EXPECT_EQ(Addr(reserve.ReserveDefault(base)), base);
	EXPECT_EQ(reserve.GetReserveSizeInPages(), _1mb / HostPageSize);
	EXPECT_TRUE(RangeIsMapped(base, _1mb));

	// A second call changes nothing, whatever it asks for.
	FakeMmap fake;
	// The fake is installed only after the first reservation, so its counts cover this call alone.
	// The request for 4 MB elsewhere still returns the old base and keeps 256 pages.
	EXPECT_EQ(Addr(reserve.Reserve(4 * _1mb, 0x30000000, 0)), base);
	EXPECT_EQ(reserve.GetReserveSizeInPages(), _1mb / HostPageSize);
	EXPECT_EQ(fake.TotalCalls(), 0);
}

TEST(HostMemoryReserve, TakenPreferredRangeFallsBackBelowTheBound)
{
	constexpr uptr base = 0x48000000;
	TakenRange taken(base, _1mb);
	ASSERT_TRUE(taken.IsOk());

	HostMemoryReserve reserve(L"Displaced", _1mb);
	void* p = reserve.ReserveDefault(base, 0x80000000);
	ASSERT_NE(p, nullptr);
	EXPECT_NE(Addr(p), base);
	// Added in 64 bits so that an end beyond 4 GB could not wrap round and pass.
	EXPECT_LE(static_cast<u64>(Addr(p)) + _1mb, 0x80000000ull);
}

TEST(HostMemoryReserve, BoundedSearchStepsOverARangeTakenMeanwhile)
{
	// The gap the search picks first is reported taken, as if another thread got there first.
	FakeMmap fake;
	// The fake answers an exact request for this address with EEXIST; the reserve has to go on to
	// another gap instead of giving up.
	fake.taken_address = 0x00400000;
	HostMemoryReserve reserve(L"Raced", _64kb);
	void* p = reserve.ReserveDefault(0, 0x80000000);
	ASSERT_NE(p, nullptr);
	EXPECT_NE(Addr(p), fake.taken_address);
	EXPECT_LE(static_cast<u64>(Addr(p)) + _64kb, 0x80000000ull);
}

TEST(HostMemoryReserve, BoundThatNothingFitsBelowGivesNull)
{
	// 64 MB is 0x04000000, already more than the bound of 0x01000000, so no gap can fit however
	// empty the process is.
	HostMemoryReserve below(L"TooLow", 64 * _1mb);
	EXPECT_EQ(below.ReserveDefault(0, 0x01000000), nullptr);
	EXPECT_EQ(below.GetPtr(), nullptr);

	HostMemoryReserve preferred(L"TooLowPreferred", 64 * _1mb);
	// The preferred address lies below the bound, but the range would end at 0x04800000.
	EXPECT_EQ(preferred.ReserveDefault(0x00800000, 0x01000000), nullptr);
}

TEST(HostMemoryReserve, BoundIsCheckedWithoutThirtyTwoBitWrap)
{
	// A range at 0xFFFF0000 of 128 KB ends at 0x1'0001'0000, which a 32-bit sum would read as 0x10000.
	FakeMmap fake;
	// The fake grants this address without mapping anything and also swallows its release, so the
	// case runs whether or not the address is free.
	fake.phantom_address = 0xFFFF0000;
	HostMemoryReserve reserve(L"Wrapping", 2 * _64kb);
	void* p = reserve.ReserveDefault(0xFFFF0000, 0x80000000);
	ASSERT_NE(p, nullptr);
	EXPECT_NE(Addr(p), 0xFFFF0000u);
	EXPECT_LE(static_cast<u64>(Addr(p)) + 2 * _64kb, 0x80000000ull);
}

TEST(HostMemoryReserve, SizeZeroWithoutDefaultReservesNothing)
{
	FakeMmap fake;
	HostMemoryReserve reserve(L"Empty", 0);
	EXPECT_EQ(reserve.Reserve(0), nullptr);
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 0u);
	EXPECT_EQ(fake.map_calls, 0);
}

TEST(HostMemoryReserve, SizeIsRoundedUpToPages)
{
	HostMemoryReserve reserve(L"Odd", 0);
	ASSERT_NE(reserve.Reserve(5000), nullptr);
	// 5000 bytes need a second page of 4096, which gives 8192 bytes.
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 2u);
	EXPECT_EQ(reserve.GetReserveSizeInBytes(), 8192u);
}

TEST(HostMemoryReserve, ReleaseGivesTheRangeBack)
{
	HostMemoryReserve reserve(L"Released", _1mb);
	const uptr base = Addr(reserve.ReserveDefault(0, 0x80000000));
	ASSERT_NE(base, 0u);
	reserve.Release();
	EXPECT_EQ(reserve.GetPtr(), nullptr);
	EXPECT_FALSE(RangeIsMapped(base, _1mb));
}

TEST(HostMemoryReserve, CommitWithoutRangeFails)
{
	HostMemoryReserve reserve(L"Unreserved", _1mb);
	EXPECT_FALSE(reserve.Commit());
}

TEST(HostMemoryReserve, ResetDropsContents)
{
	struct RwReserve : HostMemoryReserve
	{
		RwReserve() : HostMemoryReserve(L"RwReserve", 2 * _64kb) { m_prot_mode = PageAccessMode::ReadWrite(); }
	} mem;
	ASSERT_NE(mem.ReserveDefault(), nullptr);
	ASSERT_TRUE(mem.Commit());
	EXPECT_EQ(mem.GetCommittedPageCount(), 32u);
	EXPECT_TRUE(mem.Commit()); // already committed: nothing to do

	std::memset(mem.GetPtr(), 0xA5, 2 * _64kb);
	mem.Reset();
	EXPECT_EQ(mem.GetCommittedPageCount(), 0u);
	ASSERT_TRUE(mem.Commit());
	const u8* bytes = static_cast<const u8*>(mem.GetPtr());
	// The stride is shorter than a page, so each of the 32 pages is sampled at least four times.
	// It ends at 130607, which is why the last byte, 131071, is checked on its own.
	for (uptr i = 0; i < 2 * _64kb; i += 997)
		ASSERT_EQ(bytes[i], 0) << i;
	EXPECT_EQ(bytes[2 * _64kb - 1], 0);
}

struct OomHookLog
{
	static inline int calls = 0;
	static inline uptr last_size = 0;
	static void Hook(uptr size)
	{
		++calls;
		last_size = size;
	}
};

TEST(MmapCommit, OutOfMemoryCallsTheHookAndRetriesOnce)
{
	struct Case
	{
		// How many protect calls fail in a row. With 2, the first call fails, the hook runs, the
		// retry fails as well and the result is false.
		int failures;
		int err;
		bool hook;
		bool result;
		int hook_calls;
		int protect_calls;
	};
	const Case cases[] = {
		{0, ENOMEM, true, true, 0, 1},   // no failure: no hook
		{1, ENOMEM, true, true, 1, 2},   // the retry succeeds
		{2, ENOMEM, true, false, 1, 2},  // the retry fails too: only one retry
		{1, EAGAIN, true, true, 1, 2},   // the other out-of-memory answer
		{1, ENOMEM, false, false, 0, 1}, // without a hook no retry
		{1, EACCES, true, false, 0, 1},  // not a lack of memory
	};
	HostMemoryReserve reserve(L"Commit", _64kb);
	ASSERT_NE(reserve.ReserveDefault(), nullptr);

	for (const Case& c : cases)
	{
		// A new fake for each case starts its counters at zero. The hook log is static and has to
		// be cleared by hand.
		FakeMmap fake;
		fake.protect_failures = c.failures;
		fake.protect_errno = c.err;
		OomHookLog::calls = 0;
		OomHookLog::last_size = 0;
		tvOutOfMemoryHook = c.hook ? &OomHookLog::Hook : nullptr;

		EXPECT_EQ(MmapCommit(reserve.GetPtr(), 12288, PageAccessMode::ReadWrite()), c.result)
			<< c.failures << " " << c.err;
		EXPECT_EQ(OomHookLog::calls, c.hook_calls);
		EXPECT_EQ(fake.protect_calls, c.protect_calls);
		EXPECT_EQ(OomHookLog::last_size, c.hook_calls ? 12288u : 0u);
		// Returns the pages to the uncommitted state for the next case. It stands after the count
		// checks because the fake is still active here.
		HostSys::MmapDecommit(reserve.GetPtr(), _64kb);
	}
	// The hook is global; left set, it would change how later tests handle a failed commit.
	tvOutOfMemoryHook = nullptr;
}

TEST(HostMemoryReserve, FailedCommitIsNotRecordedAsCommitted)
{
	HostMemoryReserve reserve(L"Refused", _64kb);
	ASSERT_NE(reserve.ReserveDefault(), nullptr);
	{
		// The inner scope ends the fake, so the second Commit below reaches the real calls. EACCES
		// is not treated as a lack of memory, so there is no retry that could succeed.
		FakeMmap fake;
		fake.protect_failures = 1;
		fake.protect_errno = EACCES;
		EXPECT_FALSE(reserve.Commit());
	}
	EXPECT_EQ(reserve.GetCommittedPageCount(), 0u);
	EXPECT_TRUE(reserve.Commit());
	EXPECT_EQ(reserve.GetCommittedPageCount(), 16u);
}

// Adds only the read-write access mode to a plain reserve; the tests still have to reserve and
// commit themselves.
class CommittedReserve : public HostMemoryReserve
{
public:
	explicit CommittedReserve(size_t size) : HostMemoryReserve(L"Resizable", size)
	{
		m_prot_mode = PageAccessMode::ReadWrite();
	}
};

TEST(HostMemoryResize, GrowsInPlace)
{
	CommittedReserve reserve(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault(0, 0x80000000));
	ASSERT_NE(base, nullptr);
	// Growth in place needs the addresses directly behind the reserve, so another mapping there
	// makes the test pointless.
	if (RangeIsMapped(Addr(base) + _64kb, _64kb))
		GTEST_SKIP() << "the range behind the reserve is in use";

	ASSERT_TRUE(reserve.Resize(2 * _64kb));
	EXPECT_EQ(reserve.GetPtr(), base);
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 32u);
	ASSERT_TRUE(reserve.Commit());
	base[2 * _64kb - 1] = 7;
	EXPECT_EQ(base[2 * _64kb - 1], 7);

	reserve.Release();
	// Both halves must be gone: Release has to use the grown size, not the 64 KB given to the
	// constructor.
	EXPECT_FALSE(RangeIsMapped(Addr(base), 2 * _64kb));
}

TEST(HostMemoryResize, BlockedGrowthFails)
{
	CommittedReserve reserve(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault(0, 0x80000000));
	ASSERT_NE(base, nullptr);
	TakenRange neighbour(Addr(base) + _64kb, _64kb);
	ASSERT_TRUE(neighbour.IsOk());

	EXPECT_FALSE(reserve.Resize(2 * _64kb));
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 16u);
	EXPECT_EQ(reserve.GetPtr(), base);
}

TEST(HostMemoryResize, SamePageCountMakesNoSystemCall)
{
	CommittedReserve reserve(_64kb);
	ASSERT_NE(reserve.ReserveDefault(), nullptr);
	FakeMmap fake;
	// 65436 bytes still round up to 16 pages, so there is nothing to change.
	EXPECT_TRUE(reserve.Resize(_64kb - 100));
	EXPECT_EQ(fake.TotalCalls(), 0);
}

TEST(HostMemoryResize, ShrinkBelowTheCommittedPartIsRefused)
{
	CommittedReserve reserve(_64kb);
	ASSERT_NE(reserve.ReserveDefault(), nullptr);
	ASSERT_TRUE(reserve.Commit());
	// 32 KB is 8 pages, but 16 are committed; Resize refuses rather than dropping committed pages,
	// and the size stays.
	EXPECT_FALSE(reserve.Resize(_64kb / 2));
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 16u);
}

TEST(HostMemoryResize, ShrinkGivesTheTailBack)
{
	CommittedReserve reserve(2 * _64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);
	ASSERT_TRUE(reserve.Resize(_64kb));
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 16u);
	EXPECT_TRUE(RangeIsMapped(Addr(base), _64kb));
	EXPECT_FALSE(RangeIsMapped(Addr(base) + _64kb, _64kb));
}

TEST(MemzeroAligned16, ClearsExactlyTheBuffer)
{
	for (size_t size : {16u, 48u, 128u, 144u, 1040u}) // every size below the buffer, so the next byte shows an overrun
	{
		alignas(16) u8 buffer[1024 + 64];
		std::memset(buffer, 0xFF, sizeof(buffer));
		memzero_aligned16(size, buffer);
		for (size_t i = 0; i < size; ++i)
			ASSERT_EQ(buffer[i], 0) << size << " @ " << i;
		EXPECT_EQ(buffer[size], 0xFF) << size;
	}
}
} // namespace

#include "Utilities/Console.h"

namespace
{
// Collects what the reserves write while the developer log is on.
class DevLogCapture
{
public:
	// The console buffer is shared and keeps earlier text, so its length at the start marks where
	// this capture begins.
	DevLogCapture() : m_start(GetConsoleBufferText().length())
	{
		DevelLogEnabled = true;
		SetConsoleWriter(BufferedConsoleWriter);
	}
	~DevLogCapture()
	{
		// Sets fixed values rather than what was active before, so captures must not be nested.
		DevelLogEnabled = false;
		SetConsoleWriter(DebuggerConsoleWriter);
	}
	wxString Text() const { return GetConsoleBufferText().Mid(m_start); }

private:
	size_t m_start;
};

TEST(HostMemoryReserve, DeveloperLogNamesTheRanges)
{
	constexpr uptr base = 0x48000000;
	TakenRange taken(base, 0x10000);
	ASSERT_TRUE(taken.IsOk());

	DevLogCapture log;
	HostMemoryReserve reserve(L"Logged", 0x10000);
	const uptr placed = reinterpret_cast<uptr>(reserve.ReserveDefault(base, 0x80000000));
	ASSERT_NE(placed, 0u);
	const wxString text = log.Text();
	EXPECT_TRUE(text.Contains(
		L"Logged: host memory @ 0x48000000 -> 0x48010000 is unavailable; attempting to map elsewhere...\n"))
		<< text;
	EXPECT_TRUE(text.Contains(wxString::Format(L"%-32s @ 0x%08X -> 0x%08X [64kb]\n", "Logged", static_cast<u32>(placed),
											   static_cast<u32>(placed + 0x10000))))
		<< text;
}

TEST(HostMemoryReserve, DeveloperLogIsQuietWhenOff)
{
	const size_t before = GetConsoleBufferText().length();
	// The buffered writer is active but DevelLogEnabled is left alone, so a line logged regardless
	// of the flag would lengthen the buffer.
	SetConsoleWriter(BufferedConsoleWriter);
	HostMemoryReserve reserve(L"Quiet", 0x10000);
	ASSERT_NE(reserve.ReserveDefault(), nullptr);
	SetConsoleWriter(DebuggerConsoleWriter);
	EXPECT_EQ(GetConsoleBufferText().length(), before);
}
} // namespace
