/*
 * Runs the core's savestate host with its events on a live executor thread, while no emulated
 * machine was ever booted. Tests post work, then drain the queue before looking at results,
 * because the work runs on another thread. Start-up puts this host in place of the recording one.
 */
#include "SaveStateFixture.h"

#include "SaveStateCoreHost.h"

#include "System/Executor.h"

#include <filesystem>
#include <thread>

using namespace sstest;

namespace
{
// The savestate events on a running executor, with the core thread never started (no machine to stop).
class CoreHostTest : public SaveStateTest
{
protected:
	void SetUp() override
	{
		SaveStateTest::SetUp();
		SetSaveStateHost(&m_coreHost);
		SetSysExecutorThread(&m_executor);
		m_executor.Start();
	}
	// The queue is shut down first, so no event is still using the host when the base class takes
	// it away.
	void TearDown() override
	{
		m_executor.ShutdownQueue();
		SetSysExecutorThread(nullptr);
		SaveStateTest::TearDown();
	}
	// Everything posted before has run once this returns.
	void Drain()
	{
		// An empty task goes to the end of the same queue, so its return shows that the earlier
		// events are done.
		EXPECT_TRUE(m_executor.ProcessMethodSelf([] {}));
	}

	CoreSaveStateHost m_coreHost;
	ExecQueueThread m_executor{new tvEvtQueue()};
};
} // namespace

TEST_F(CoreHostTest, EventsRunOnTheExecutorInOrder)
{
	std::vector<std::thread::id> ran;
	std::vector<std::string> order;
	m_coreHost.PostEvent(L"first", [&] { ran.push_back(std::this_thread::get_id()), order.push_back("first"); });
	m_coreHost.PostEvent(L"second", [&] { order.push_back("second"); });
	Drain();
	EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
	ASSERT_EQ(ran.size(), 1u);
	EXPECT_NE(ran[0], std::this_thread::get_id());

	// Stopping a machine that does not run is no stop at all.
	m_coreHost.PostEvent(L"stop",
						 [&]
						 {
							 m_coreHost.StopMachine(true);
							 m_coreHost.ResumeMachine();
							 m_coreHost.StopMachine(false);
							 m_coreHost.ResumeMachine();
							 order.push_back("stopped and resumed");
						 });
	Drain();
	EXPECT_EQ(order.back(), "stopped and resumed");
}

TEST_F(CoreHostTest, SaveOfAMachineNeverBootedWritesNothing)
{
	EXPECT_FALSE(m_coreHost.HasActiveMachine());
	const std::filesystem::path path = m_scratch.Path("none.tvs");
	SaveStateToFile(wxString::FromUTF8(path.string()));
	// The save itself is an event; without this the wait for compression could pass before it had
	// begun.
	Drain();
	SaveStateWaitForCompression();
	EXPECT_FALSE(std::filesystem::exists(path));
	EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
	const std::vector<std::string> lines = ConsoleCapture::Lines();
	bool refused = false;
	for (const std::string& line : lines)
		refused |= line.find("Cannot freeze/download an invalid VM state!") != std::string::npos;
	EXPECT_TRUE(refused) << ::testing::PrintToString(lines);
	EXPECT_EQ(m_coreHost.PendingSaves(), 0);
}
