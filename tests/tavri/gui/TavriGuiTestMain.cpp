#include "GuiTestSupport.h"
#include "TavriTestApp.h"
#include "gui/StdioRedirect.h"

namespace
{
// A test that starts the program's logging (a log window, a log file) and leaves the process's streams captured
// would take the output of every later test, the test program's report too, into a log nobody reads.
class StreamsGivenBack : public testing::EmptyTestEventListener
{
	void OnTestEnd(const testing::TestInfo&) override
	{
		TestApp().m_StdoutRedirHandle.reset();
		TestApp().m_StderrRedirHandle.reset();
	}
};
} // namespace

int main(int argc, char** argv)
{
	testing::UnitTest::GetInstance()->listeners().Append(new StreamsGivenBack());
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<TavriTestApp>(); });
}
