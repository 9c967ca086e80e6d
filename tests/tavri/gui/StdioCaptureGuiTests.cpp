/*
 * Checks that a message GTK prints to standard error ends up in the console writer. The test
 * installs a recording sink, redirects stderr through a pipe, provokes a GTK assertion and then
 * looks for its text in the shared string, which the mutex guards.
 */
#include <dlfcn.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/StdioRedirect.h"

namespace
{
std::mutex s_lock;
std::string s_captured;

// The toolkit writes its own warnings to standard error; with the capture on, they arrive as captured text.
TEST(StdioCaptureGui, ToolkitWarningsReachTheConsole)
{
	using ShowFn = void (*)(void*);
	// Looked up at run time among the libraries already loaded, so no GTK header is needed here.
	const auto gtkWidgetShow = reinterpret_cast<ShowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_show"));
	ASSERT_NE(gtkWidgetShow, nullptr);
	static const ConsoleSink recorder = {
		[](const wxString&) {},
		[](const wxString&) {},
		[](ConsoleColor) {},
		[](const wxString& t)
		{
			std::lock_guard<std::mutex> lock(s_lock);
			s_captured += t.utf8_str();
		},
		[] {},
		[](const wxString&) {},
		0,
	};
	SetConsoleWriter(recorder);
	{
		auto capture = NewStdioPipeRedirect(stderr);
		ASSERT_TRUE(capture);
		gtkWidgetShow(nullptr); // GTK: "assertion 'GTK_IS_WIDGET (widget)' failed"
		// The text arrives asynchronously, so poll up to 200 times 10 ms, about two seconds.
		for (int i = 0; i < 200; ++i)
		{
			{
				std::lock_guard<std::mutex> lock(s_lock);
				if (s_captured.find("GTK_IS_WIDGET") != std::string::npos)
					break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}
	SetConsoleWriter(DebuggerConsoleWriter);
	EXPECT_NE(s_captured.find("gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed"), std::string::npos)
		<< s_captured;
}
} // namespace
