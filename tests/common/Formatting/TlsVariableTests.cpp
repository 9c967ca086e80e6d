/*
 * Checks how a per-thread variable builds, hands out and destroys its instances, on the thread
 * that declares it and on workers. Probe counts constructions and destructions in two atomics that
 * the fixture zeroes before each test, so they read as exact totals once the workers are joined.
 * The failure tests make an allocation, a constructor or the key creation fail: the first two
 * reach the caller as exceptions, the last as a recorded assertion and a null pointer.
 */
#include "Utilities/TlsVariable.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Assertions.h"

namespace
{
std::atomic<int> s_built{0};
std::atomic<int> s_destroyed{0};

struct Probe
{
	Probe() { ++s_built; }
	~Probe() { ++s_destroyed; }
	int value = 7;
};

// Throws from its first construction only.
std::atomic<bool> s_failNextBuild{false};
struct FragileProbe
{
	FragileProbe()
	{
		// exchange clears the flag while reading it, so arming it once makes one construction
		// throw and the next succeed.
		if (s_failNextBuild.exchange(false))
			throw std::runtime_error("construction failed");
	}
};

class TlsVariableTest : public testing::Test
{
protected:
	void SetUp() override
	{
		s_built = 0;
		s_destroyed = 0;
	}
};
} // namespace

TEST_F(TlsVariableTest, EachThreadGetsItsOwnInstanceDestroyedAtThreadExit)
{
	Threading::BaseTlsVariable<Probe> var;
	ASSERT_TRUE(var.HasKey());

	Probe* mine = var.GetPtr();
	ASSERT_NE(mine, nullptr);
	EXPECT_EQ(var.GetPtr(), mine);
	EXPECT_EQ(var->value, 7);
	EXPECT_EQ(reinterpret_cast<uptr>(mine) % 16, 0u);

	Probe* theirs = nullptr;
	Probe* theirsAgain = nullptr;
	std::thread worker(
		[&]
		{
			theirs = var.GetPtr();
			theirsAgain = var.GetPtr();
			theirs->value = 99;
		});
	worker.join();

	// The worker's instance is already destroyed, so its pointer may be compared but not
	// dereferenced.
	EXPECT_NE(theirs, mine);
	EXPECT_EQ(theirs, theirsAgain);
	EXPECT_EQ(s_built, 2);
	EXPECT_EQ(s_destroyed, 1); // the worker's, by the key's destructor at its exit
	// The worker wrote 99 into its own instance; 7 here shows that nothing is shared.
	EXPECT_EQ(mine->value, 7);
}

TEST_F(TlsVariableTest, ThreadsThatNeverAskBuildNothing)
{
	Threading::BaseTlsVariable<Probe> var;
	std::vector<std::thread> workers;
	for (int i = 0; i < 4; ++i)
		workers.emplace_back(
			[&var, i]
			{
				if (i % 2 == 0)
					var.GetPtr();
			});
	for (std::thread& t : workers)
		t.join();
	// Of i = 0 to 3 only 0 and 2 call GetPtr, hence two instances.
	EXPECT_EQ(s_built, 2);
	EXPECT_EQ(s_destroyed, 2);
}

TEST_F(TlsVariableTest, KillKeyDestroysTheCallersInstanceAndForgetsTheKey)
{
	{
		Threading::BaseTlsVariable<Probe> var;
		var.GetPtr();
		var.KillKey();
		EXPECT_FALSE(var.HasKey());
		EXPECT_EQ(s_destroyed, 1);
		var.KillKey(); // no key: nothing
		EXPECT_EQ(var.GetPtr(), nullptr);
	}
	EXPECT_EQ(s_destroyed, 1); // the destructor found no key left

	{
		Threading::BaseTlsVariable<Probe> var;
		var.GetPtr();
	}
	// The count carries on from the first block: 1 there plus 1 here.
	EXPECT_EQ(s_destroyed, 2); // the destroying thread's instance goes with the variable
}

TEST_F(TlsVariableTest, FailedInstanceAllocationThrowsOutOfMemory)
{
	Threading::BaseTlsVariable<Probe> var;
	{
		HeapTesting::ScopedAllocFailure failNow;
		try
		{
			var.GetPtr();
			ADD_FAILURE() << "no exception";
		}
		catch (const Exception::OutOfMemory& ex)
		{
			EXPECT_EQ(ex.m_alloc_label, L"thread local storage variable instance");
		}
	}
	EXPECT_EQ(s_built, 0);
	EXPECT_NE(var.GetPtr(), nullptr); // the next request succeeds
}

TEST_F(TlsVariableTest, FailedConstructionLeavesNoInstanceBehind)
{
	Threading::BaseTlsVariable<FragileProbe> var;
	std::thread worker(
		[&]
		{
			s_failNextBuild = true;
			EXPECT_THROW(var.GetPtr(), std::runtime_error);
			// A second request builds a fresh instance; the thread's exit destroys only that one.
			EXPECT_NE(var.GetPtr(), nullptr);
		});
	worker.join();
}

namespace
{
std::vector<std::pair<std::string, std::wstring>> s_asserts;

bool RecordAssert(const AssertOrigin& origin, const wchar_t* msg)
{
	// A std::string or std::wstring cannot be built from a null pointer, so a missing text is
	// stored as an empty one.
	s_asserts.emplace_back(origin.function ? origin.function : "", msg ? msg : L"");
	return false;
}
} // namespace

TEST_F(TlsVariableTest, KeyCreationFailureIsAnAssertionNotAThrow)
{
	// Use up the process's keys so that the next creation fails.
	std::vector<pthread_key_t> hog;
	pthread_key_t key;
	while (pthread_key_create(&key, nullptr) == 0)
		hog.push_back(key);

	const tvAssertHandlerFn previous = tvAssertHandler;
	tvAssertHandler = RecordAssert;
	s_asserts.clear();
	{
		Threading::BaseTlsVariable<Probe> var;
		EXPECT_FALSE(var.HasKey());
		EXPECT_EQ(var.GetPtr(), nullptr);
	}
	// Handler and keys are put back before the ASSERT below, because a failed ASSERT returns from
	// the test and would skip later cleanup.
	tvAssertHandler = previous;
	for (pthread_key_t k : hog)
		pthread_key_delete(k);

	ASSERT_EQ(s_asserts.size(), 1u);
	EXPECT_EQ(s_asserts[0].first, "Threading::BaseTlsVariable<class {anonymous}::Probe>::CreateKey");
	EXPECT_EQ(s_asserts[0].second, L"Thread Local Storage Error: key creation failed.  This will most likely lead to "
								   L"a rapid application crash.");
	EXPECT_EQ(s_built, 0);
}
