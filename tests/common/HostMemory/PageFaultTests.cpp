/*
 * Tests how a page fault travels through the listeners registered with Source_PageFault, and how
 * block-committing reserves use it to commit memory on first access. Listeners join the source
 * when constructed and leave when destroyed, so the source has to exist before a test builds one.
 * Some tests pass an address straight to PageFaultExceptionFilter or OnPageFaultEvent and touch no
 * memory there; others cause a real fault, in a child process if it is expected to be fatal.
 */
#include "HostMemoryTestSupport.h"

#include "ConsoleCapture.h"
#include "FaultDeath.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <sys/wait.h>

namespace
{
constexpr uptr _64kb = 0x10000;

uptr Addr(const void* p)
{
	return reinterpret_cast<uptr>(p);
}

// Source_PageFault is global, so it is created before the test body and deleted after it.
// Listeners that are locals of the body are already gone by TearDown and leave a source that still
// exists.
class PageFaultTest : public testing::Test
{
protected:
	void SetUp() override { PageFaultSource_Create(); }
	void TearDown() override { PageFaultSource_Delete(); }
};

// Claims faults inside [start, end) and counts its calls.
class CountingListener : public PageFaultListener
{
public:
	CountingListener(uptr start, uptr end, bool claim = true) : m_start(start), m_end(end), m_claim(claim) {}
	int calls = 0;

protected:
	void OnPageFaultEvent(const PageFaultRecord& info, bool& handled) override
	{
		++calls;
		// The range is half open: with 0x1000 to 0x2000, address 0x2000 is not claimed. A declined
		// fault leaves handled as it came in, rather than clearing it.
		if (m_claim && info.addr >= m_start && info.addr < m_end)
			handled = true;
	}

private:
	uptr m_start, m_end;
	bool m_claim;
};

class ThrowingListener : public PageFaultListener
{
public:
	int calls = 0;

protected:
	void OnPageFaultEvent(const PageFaultRecord&, bool& handled) override
	{
		++calls;
		// Set before the throw, so the tests show that a claim is dropped when its listener then
		// fails.
		handled = true;
		throw Exception::RuntimeError().SetDiagMsg(L"listener failure");
	}
};

TEST_F(PageFaultTest, FirstClaimingListenerWins)
{
	CountingListener first(0x1000, 0x2000);
	CountingListener second(0x1000, 0x2000);
	EXPECT_TRUE(PageFaultExceptionFilter(0x1800));
	EXPECT_EQ(first.calls, 1);
	EXPECT_EQ(second.calls, 0);

	// An address the first does not claim goes on to the second.
	CountingListener third(0x3000, 0x4000);
	EXPECT_TRUE(PageFaultExceptionFilter(0x3800));
	EXPECT_EQ(first.calls, 2);
	EXPECT_EQ(second.calls, 1);
	EXPECT_EQ(third.calls, 1);

	EXPECT_FALSE(PageFaultExceptionFilter(0x9000));
}

TEST_F(PageFaultTest, ListenersLeaveTheSourceWithTheirLifetime)
{
	const size_t before = Source_PageFault->GetListenerCount();
	{
		CountingListener listener(0x1000, 0x2000);
		EXPECT_EQ(Source_PageFault->GetListenerCount(), before + 1);
		EXPECT_TRUE(PageFaultExceptionFilter(0x1000));
	}
	EXPECT_EQ(Source_PageFault->GetListenerCount(), before);
	EXPECT_FALSE(PageFaultExceptionFilter(0x1000));
}

TEST(PageFaultSource, ListenerOutlivingTheSourceIsHarmless)
{
	PageFaultSource_Create();
	// On the heap so that it can outlive the source; its destructor must then cope with
	// Source_PageFault being null.
	auto* listener = new CountingListener(0x1000, 0x2000);
	PageFaultSource_Delete();
	EXPECT_EQ(Source_PageFault, nullptr);
	EXPECT_FALSE(PageFaultExceptionFilter(0x1000));
	delete listener;
}

TEST_F(PageFaultTest, ThrowingListenerLeavesTheFaultUnhandledAndTheLockFree)
{
	ThrowingListener thrower;
	CountingListener after(0x1000, 0x2000);
	// The listener had already claimed the fault, yet the exception makes the result false and
	// keeps the next listener from being asked.
	EXPECT_FALSE(PageFaultExceptionFilter(0x1000));
	EXPECT_EQ(thrower.calls, 1);
	EXPECT_EQ(after.calls, 0);

	// A second fault gets through: the page-fault mutex was released on the way out.
	EXPECT_FALSE(PageFaultExceptionFilter(0x1000));
	EXPECT_EQ(thrower.calls, 2);
}

struct AssertLog
{
	static inline int count = 0;
	static inline wxString message;
	static inline std::string function;
	static bool Handler(const AssertOrigin& origin, const wchar_t* msg)
	{
		++count;
		message = msg ? msg : L"";
		function = origin.function ? origin.function : "";
		return false;
	}
};

TEST_F(PageFaultTest, DispatchEventIsAnAssertion)
{
	CountingListener listener(0x1000, 0x2000);
	const tvAssertHandlerFn previous = tvAssertHandler;
	tvAssertHandler = &AssertLog::Handler;
	AssertLog::count = 0;
	PageFaultRecord record;
	record.addr = 0x1000;
	listener.DispatchEvent(record);
	tvAssertHandler = previous;

	EXPECT_EQ(AssertLog::count, 1);
	EXPECT_EQ(AssertLog::message, wxString(L"Don't call me, damnit.  Use DispatchException instead."));
	EXPECT_EQ(AssertLog::function, "IEventListener_PageFault::DispatchEvent");
	EXPECT_EQ(listener.calls, 0);
}

TEST_F(PageFaultTest, ReserveClaimsOnlyItsOwnPages)
{
	BlockCommitReserve reserve(L"Claims", 4 * _64kb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);

	struct Case
	{
		sptr offset;
		bool claimed;
	};
	const Case cases[] = {
		{-1, false}, // just below the base: the page index wraps, not -1
		{-static_cast<sptr>(HostPageSize), false},
		{0, true},
		{static_cast<sptr>(4 * _64kb - 1), true},
		{static_cast<sptr>(4 * _64kb), false}, // just past the end
	};
	for (const Case& c : cases)
	{
		bool handled = false;
		PageFaultRecord record;
		record.addr = Addr(base) + c.offset;
		reserve.OnPageFaultEvent(record, handled);
		EXPECT_EQ(handled, c.claimed) << c.offset;
	}
	// The two accepted faults are offset 0 and offset 0x3FFFF, and each commits a whole block of
	// 16 pages: 2 * 16 = 32.
	EXPECT_EQ(reserve.GetCommittedPageCount(), 32u); // blocks 0 and 3
}

TEST_F(PageFaultTest, UnreservedListenerClaimsNothing)
{
	BlockCommitReserve reserve(L"Nothing reserved", 4 * _64kb);
	bool handled = false;
	PageFaultRecord record;
	// 0x1000 lies within the 256 KB size counted from address zero, so treating the null base as a
	// real one would claim it as page 1.
	record.addr = 0x1000;
	reserve.OnPageFaultEvent(record, handled);
	EXPECT_FALSE(handled);
}

TEST_F(PageFaultTest, StaleDispatchCopyIsRefreshed)
{
	CountingListener early(0x1000, 0x2000);
	// This dispatch happens with only early registered. A listener list kept from it would miss
	// late, and the second fault at 0x5000 would go unhandled.
	EXPECT_FALSE(PageFaultExceptionFilter(0x5000));
	CountingListener late(0x5000, 0x6000);
	EXPECT_TRUE(PageFaultExceptionFilter(0x5000));
	EXPECT_EQ(late.calls, 1);
}

using PageFaultDeathTest = PageFaultTest;

// An unclaimed fault goes back to the previous handler (FaultDeath.h says how the process then dies).
TEST_F(PageFaultDeathTest, WriteToLockedReserveReportsAndCrashes)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The first write commits block 0, and after LockWrites the same block can still be read but
	// no longer written. The signal fences keep the compiler from moving the writes past them.
	// Without a fault the child would print survived and exit with 0.
	EXPECT_EXIT(
		{
			InstallStderrConsole();
			BlockCommitReserve reserve(L"Locked reserve", 4 * _64kb);
			reserve.ChangeBlockSize(_64kb);
			u8* base = static_cast<u8*>(reserve.ReserveDefault());
			base[0] = 1; // commits block 0
			std::atomic_signal_fence(std::memory_order_seq_cst);
			reserve.LockWrites();
			std::fprintf(stderr, "locked, block 0 reads %d\n", base[0]);
			base[16] = 2;
			std::atomic_signal_fence(std::memory_order_seq_cst);
			std::fprintf(stderr, "survived\n");
			std::exit(0);
		},
		DiedOfTheFault,
		"locked, block 0 reads 1\n.*Memory Protection Fault @ 0x[0-9A-F]{8} \\(Locked reserve\\)\nModification of this "
		"reserve "
		"has been disabled \\(m_allow_writes == false\\)\\.");
}

TEST_F(PageFaultTest, UnlockWritesRestoresWriting)
{
	BlockCommitReserve reserve(L"Unlocked reserve", 4 * _64kb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);
	base[0] = 1;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	reserve.LockWrites();
	EXPECT_FALSE(reserve.AllowsWrites());
	EXPECT_EQ(base[0], 1);
	reserve.UnlockWrites();
	base[1] = 2;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	EXPECT_EQ(base[0], 1);
	EXPECT_EQ(base[1], 2);
}

TEST_F(PageFaultDeathTest, UnclaimedFaultStillCrashes)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// PROT_NONE pages at a fixed address make the write fault, and the unrelated reserve is a
	// listener that does not own them. The hole 1 line shows that the mapping was really placed
	// there.
	EXPECT_EXIT(
		{
			BlockCommitReserve unrelated(L"Unrelated", 4 * _64kb);
			unrelated.ReserveDefault();
			TakenRange hole(0x4C000000, _64kb);
			std::fprintf(stderr, "hole %d\n", hole.IsOk() ? 1 : 0);
			*reinterpret_cast<volatile u8*>(0x4C000000) = 1;
			std::atomic_signal_fence(std::memory_order_seq_cst);
			std::fprintf(stderr, "survived\n");
			std::exit(0);
		},
		DiedOfTheFault, "hole 1\n");
}

TEST_F(PageFaultDeathTest, ThrowingListenerFaultCrashes)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The listener sets handled before it throws, but the write must not be retried as if the page
	// had been made accessible; the exception is logged and the fault stays fatal.
	EXPECT_EXIT(
		{
			InstallStderrConsole();
			ThrowingListener thrower;
			TakenRange hole(0x4C000000, _64kb);
			*reinterpret_cast<volatile u8*>(0x4C000000) = 1;
			std::atomic_signal_fence(std::memory_order_seq_cst);
			std::exit(0);
		},
		DiedOfTheFault, "Unhandled BaseException in PageFaultSource::Dispatch \\(ignored!\\):\nlistener failure");
}
} // namespace
