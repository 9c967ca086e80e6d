/*
 * Tests how EventSource keeps its listeners and calls them, above all when the list changes or a
 * listener throws in the middle of a dispatch. Listeners write to one shared vector, so a single
 * comparison shows who was called, with which event and in what order. Their optional callback
 * runs inside the dispatch and lets a test add, remove, destroy, throw or dispatch again from
 * there. A dispatch works on a snapshot of the list, which changes to the list mark as out of
 * date.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ConsoleCapture.h"
#include "Utilities/EventSource.h"

namespace
{
// A listener that records what it saw in a shared log and may run a step of the test while it is called.
struct Listener : IEventDispatcher<int>
{
	Listener(std::vector<int>& log, int id) : log(log), id(id) {}
	void DispatchEvent(const int& evt) override
	{
		// Listener 2 hearing event 7 logs 207. The entry is written before the callback, so a
		// listener that throws still appears in the log.
		log.push_back(id * 100 + evt);
		if (onCall)
			onCall(evt);
	}
	std::vector<int>& log;
	int id;
	std::function<void(int)> onCall;
};

using Source = EventSource<Listener>;

TEST(EventSource, DispatchWithoutListenersDoesNothingAndKeepsTheEmptySnapshot)
{
	Source source;
	EXPECT_FALSE(source.IsSnapshotValid());
	source.Dispatch(1);
	// Even an empty list gets a snapshot, so validity does not depend on having listeners.
	EXPECT_TRUE(source.IsSnapshotValid());
	EXPECT_EQ(source.Count(), 0u);
}

TEST(EventSource, CallsListenersInRegistrationOrder)
{
	std::vector<int> log;
	Source source;
	Listener a(log, 1), b(log, 2), c(log, 3);
	source.Add(b);
	source.Add(a);
	source.Add(c);
	source.Dispatch(7);
	EXPECT_EQ(log, (std::vector<int>{207, 107, 307}));
}

TEST(EventSource, EveryAddAndRemoveInvalidatesTheSnapshotAndOnlyTheFirstDispatchRebuildsIt)
{
	std::vector<int> log;
	Source source;
	Listener a(log, 1), stranger(log, 9);
	source.Add(a);
	EXPECT_FALSE(source.IsSnapshotValid());
	source.Dispatch(1);
	EXPECT_TRUE(source.IsSnapshotValid());

	// Removing a listener that is not there changes nothing but the snapshot's validity.
	source.Remove(stranger);
	EXPECT_FALSE(source.IsSnapshotValid());
	EXPECT_EQ(source.Count(), 1u);
	source.Dispatch(2);
	EXPECT_EQ(log, (std::vector<int>{101, 102}));

	// AddFast returns the position that RemoveAt takes. The list ends up as it was, yet the
	// snapshot must still count as out of date.
	source.RemoveAt(source.AddFast(stranger));
	EXPECT_FALSE(source.IsSnapshotValid());
	EXPECT_EQ(source.Count(), 1u);
}

TEST(EventSource, DuplicatesAreCalledTwiceAndRemoveDropsEveryEntry)
{
	std::vector<int> log;
	Source source;
	Listener a(log, 1), b(log, 2);
	source.AddFast(a);
	source.Add(b);
	auto second = source.AddFast(a);
	source.Dispatch(1);
	EXPECT_EQ(log, (std::vector<int>{101, 201, 101}));

	// Removes just the later entry of a. The one before b stays, hence 102 before 202; dropping
	// the earlier entry would have swapped them.
	source.RemoveAt(second);
	log.clear();
	source.Dispatch(2);
	EXPECT_EQ(log, (std::vector<int>{102, 202}));

	source.AddFast(a);
	// Remove works by listener and not by position, so both entries of a go and only b answers.
	source.Remove(a);
	log.clear();
	source.Dispatch(3);
	EXPECT_EQ(log, (std::vector<int>{203}));
}

TEST(EventSource, ThrowingListenersAreLoggedOnceAndTheRestStillRun)
{
	struct Case
	{
		std::function<void()> raise;
		const wchar_t* line;
	};
	// The "%s" in the first message must come out unchanged, which shows that the text is not used
	// as a format string.
	const Case cases[] = {
		{[] { throw Exception::RuntimeError().SetDiagMsg(L"listener %s broke"); },
		 L"Ignoring runtime error thrown from event listener: listener %s broke"},
		{[] { throw Exception::CannotApplySettings().SetDiagMsg(L"not runtime"); },
		 L"Ignoring non-runtime BaseException thrown from event listener: not runtime"},
	};
	for (const Case& c : cases)
	{
		ConsoleCapture capture;
		std::vector<int> log;
		Source source;
		Listener a(log, 1), b(log, 2);
		a.onCall = [&](int) { c.raise(); };
		source.Add(a);
		source.Add(b);
		source.Dispatch(5);
		// The second listener still runs although the first one threw.
		EXPECT_EQ(log, (std::vector<int>{105, 205}));
		EXPECT_EQ(ConsoleCapture::LinesWith("thrown from event listener").size(), 1u);
		EXPECT_TRUE(capture.Contains(c.line)) << wxString(c.line);
	}
}

TEST(EventSource, ExceptionsOutsideTheFamilyLeaveTheDispatch)
{
	std::vector<int> log;
	Source source;
	Listener a(log, 1), b(log, 2);
	a.onCall = [](int) { throw std::logic_error("not ours"); };
	source.Add(a);
	source.Add(b);
	EXPECT_THROW(source.Dispatch(1), std::logic_error);
	// Only exceptions derived from BaseException are swallowed; this one ends the dispatch before
	// b is called.
	EXPECT_EQ(log, (std::vector<int>{101}));
}

TEST(EventSource, AListenerAddedDuringADispatchIsCalledFromTheNextOne)
{
	std::vector<int> log;
	Source source;
	Listener a(log, 1), late(log, 2);
	a.onCall = [&](int evt)
	{
		// Limited to the first event, or the second dispatch would add the listener again.
		if (evt == 1)
			source.Add(late);
	};
	source.Add(a);
	source.Dispatch(1);
	EXPECT_EQ(log, (std::vector<int>{101}));
	source.Dispatch(2);
	EXPECT_EQ(log, (std::vector<int>{101, 102, 202}));
}

TEST(EventSource, AListenerRemovedOrDestroyedDuringADispatchIsNotCalledAfterwards)
{
	std::vector<int> log;
	Source source;
	Listener first(log, 1), removed(log, 2), last(log, 4);
	auto doomed = std::make_unique<Listener>(log, 3);
	first.onCall = [&](int)
	{
		source.Remove(removed);
		// A binding's destructor removes it; the object is gone before the dispatch reaches its entry.
		source.Remove(*doomed);
		// From here the entry refers to freed memory, so the running dispatch must find out that
		// it was removed without touching the object.
		doomed.reset();
	};
	source.Add(first);
	source.Add(removed);
	source.Add(*doomed);
	source.Add(last);
	source.Dispatch(1);
	// Listeners 2 and 3 are skipped, while 4, which stands after them, is still reached.
	EXPECT_EQ(log, (std::vector<int>{101, 401}));
}

TEST(EventSource, NestedDispatchesEachWalkTheirOwnList)
{
	std::vector<int> log;
	Source source;
	Listener a(log, 1), b(log, 2), c(log, 3), added(log, 4);
	a.onCall = [&](int evt)
	{
		// Event 2 comes from the nested dispatch; returning here stops the recursion after one
		// level.
		if (evt != 1)
			return;
		// Changes the list and dispatches again while the outer dispatch is still walking its copy.
		source.Remove(b);
		source.Add(added);
		source.Dispatch(2);
	};
	source.Add(a);
	source.Add(b);
	source.Add(c);
	source.Dispatch(1);
	// Inner: a, c, added. Outer goes on after a: b was removed, c still runs, added is not in its list.
	EXPECT_EQ(log, (std::vector<int>{101, 102, 302, 402, 301}));
}
} // namespace
