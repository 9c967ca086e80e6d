// A GUI-thread wait begun inside another wait's yield lets the toolkit in no more, yet the thread it waits for may
// be waiting for the GUI thread itself: the executor or core thread making a synchronous call there (the boot's
// settings save, the folder sends of the plug-ins' steps, the resume's GS window). Such a wait still runs those calls,
// and nothing else.

#include "GuiTestSupport.h"

#include "gui/App.h"

#include "System/Executor.h"

#include "Utilities/Threading.h"
#include "Utilities/gui/wxAppWithHelpers.h"

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace
{
constexpr int Bound = 20000;

// What one run records.
struct CallRecord
{
	std::atomic<bool> otherRan{false}; // the event the executor posted before its call, without waiting
	std::atomic<bool> called{false};
	bool otherRanBeforeCall = true;
	unsigned long calledOn = 0;
	bool nested = false;
	bool waited = false;
};
CallRecord* g_run = nullptr;

void RecordTheCall()
{
	g_run->otherRanBeforeCall = g_run->otherRan.load();
	g_run->calledOn = (unsigned long)pthread_self();
	g_run->called = true;
}

enum class Call
{
	Function,  // ProcessFunctionSync
	Method,    // InvokeOnMainThreadSync
	AppMethod, // TavriApp::InvokeAppMethodSync (the core thread's resume opening the GS window)
};

const char* CallName(Call call)
{
	switch (call)
	{
		case Call::Function: return "ProcessFunctionSync";
		case Call::Method: return "InvokeOnMainThreadSync";
		case Call::AppMethod: return "InvokeAppMethodSync";
	}
	return "unknown";
}

// The executor's side: an event for the GUI thread it does not wait for, then the synchronous call.
void CallTheGuiThread(Call call)
{
	wxAppWithHelpers* app = GetAppWithHelpers();
	CallRecord* run = g_run;
	app->CallAfter([run] { run->otherRan = true; });
	switch (call)
	{
		case Call::Function: app->ProcessFunctionSync([] { RecordTheCall(); }); break;
		case Call::Method: app->InvokeOnMainThreadSync(RecordTheCall); break;
		case Call::AppMethod: GetTavriApp()->InvokeAppMethodSync(&TavriApp::OpenGsWindow); break;
	}
}

// Runs `inner` on the GUI thread from inside the yield of a first-level wait, and returns once it has run.
void InsideAYield(const std::function<void()>& inner)
{
	Threading::Semaphore ran;
	GetAppWithHelpers()->CallAfter(
		[&]
		{
			inner();
			ran.Post();
		});
	ran.Wait();
}

// How the GUI thread waits for the executor, nested.
enum class Wait
{
	Semaphore, // a timed semaphore wait (a reply the executor posts)
	Mutex,     // a timed lock of a mutex the executor holds
	ThreadEnd, // the executor's end (a timed Block after its queue was shut down)
};

std::string WaitName(Wait wait)
{
	switch (wait)
	{
		case Wait::Semaphore: return "Semaphore";
		case Wait::Mutex: return "Mutex";
		case Wait::ThreadEnd: return "ThreadEnd";
	}
	return "Unknown";
}

void PrintTo(Wait wait, std::ostream* out)
{
	*out << WaitName(wait);
}

class NestedGuiWait : public testing::TestWithParam<Wait>
{
protected:
	void SetUp() override
	{
		m_savedOpener = GetTavriApp()->GsWindowOpener;
		GetTavriApp()->GsWindowOpener = RecordTheCall;
	}
	void TearDown() override { GetTavriApp()->GsWindowOpener = m_savedOpener; }

	std::function<void()> m_savedOpener;
};

TEST_P(NestedGuiWait, RunsTheExecutorsSynchronousCallAndNoOtherEvent)
{
	const Wait wait = GetParam();
	for (const Call call : {Call::Function, Call::Method, Call::AppMethod})
	{
		SCOPED_TRACE(CallName(call));
		CallRecord run;
		g_run = &run;
		auto executor = std::make_unique<ExecQueueThread>();
		executor->Start();
		Threading::Semaphore finished;
		Threading::Mutex held;
		Threading::Semaphore holding;
		Threading::Semaphore go; // the nested wait is about to begin: the executor's events queue after it
		// Critical: it also runs to its end after the queue was shut down.
		executor->PostEvent(SysExecEvent_MethodVoid(
								[&, call, wait]
								{
									if (wait == Wait::Mutex)
									{
										held.AcquireWithoutYield();
										holding.Post();
									}
									go.WaitWithoutYield();
									CallTheGuiThread(call);
									if (wait == Wait::Mutex)
										held.Release();
									finished.Post();
								},
								L"CallsTheGuiThread")
								.Critical());
		if (wait == Wait::Mutex)
			holding.WaitWithoutYield();

		InsideAYield(
			[&]
			{
				run.nested = Threading::IsYieldingToGui();
				if (wait == Wait::ThreadEnd)
					executor->Queue()->ShutdownQueue();
				go.Post();
				switch (wait)
				{
					case Wait::Semaphore: run.waited = finished.TimedWait(Bound); break;
					case Wait::Mutex:
						run.waited = held.TimedAcquire(Bound);
						if (run.waited)
							held.Release();
						break;
					case Wait::ThreadEnd: run.waited = executor->Block(Bound); break;
				}
			});
		EXPECT_TRUE(run.nested) << "the wait ran inside another's yield";
		EXPECT_TRUE(run.waited) << "the nested wait ended with the executor's step";
		EXPECT_TRUE(run.called.load());
		EXPECT_EQ(run.calledOn, (unsigned long)pthread_self()) << "the call ran on the GUI thread";
		EXPECT_FALSE(run.otherRanBeforeCall) << "the nested wait let in only the call";

		// A failed run leaves the executor in its call until the loop serves it.
		EXPECT_TRUE(PumpUntil([&] { return run.called.load() && run.otherRan.load(); }, Bound));
		executor->ShutdownQueue();
		g_run = nullptr;
	}
}

INSTANTIATE_TEST_SUITE_P(Waits, NestedGuiWait, testing::Values(Wait::Semaphore, Wait::Mutex, Wait::ThreadEnd),
						 [](const testing::TestParamInfo<Wait>& info) { return WaitName(info.param); });
} // namespace
