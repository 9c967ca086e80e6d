#include "GuiTestSupport.h"
#include "TavriTestApp.h"
#include "gui/StdioRedirect.h"

#include "Utilities/Console.h"

namespace
{
// A test that starts the program's logging (a log window, a log file) and leaves the process's streams captured
// would take the output of every later test, the test program's report too, into a log nobody reads.
// The same for the log file: a test that applied the settings (which opens the log file) and left it open would
// have the next test's start-up find a log already there, and its early lines go to that file.
class StreamsGivenBack : public testing::EmptyTestEventListener
{
	void OnTestStart(const testing::TestInfo&) override { m_logFileBefore = LogFile != nullptr; }
	void OnTestEnd(const testing::TestInfo&) override
	{
		TestApp().m_StdoutRedirHandle.reset();
		TestApp().m_StderrRedirHandle.reset();
		if (LogFile && !m_logFileBefore)
		{
			SetConsoleWriter(DebuggerConsoleWriter);
			LogFileClose();
		}
	}
	bool m_logFileBefore = false;
};
} // namespace

int main(int argc, char** argv)
{
	testing::UnitTest::GetInstance()->listeners().Append(new StreamsGivenBack());
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<TavriTestApp>(); });
}
