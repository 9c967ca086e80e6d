// Test main for the GUI library: runs every test on the GUI thread inside the wx main loop,
// so that posted events, timers and nested loops behave as in the program.
#include <clocale>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

#include "GuiTestSupport.h"

namespace
{
void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
	ADD_FAILURE() << "wx assertion failed: " << file.utf8_str() << ":" << line << " in " << func.utf8_str() << ": "
				  << cond.utf8_str() << " " << msg.utf8_str();
}
} // namespace

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	testing::InitGoogleTest(&argc, argv);
	// Test discovery runs at build time, without a display.
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();

	wxSetAssertHandler(FailOnWxAssert);
	return RunGuiTests(argc, argv);
}
