#include <clocale>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/string.h>

// Test main for areas that use wx base classes needing an initialised library (configuration files,
// file names): pass NO_MAIN and add this file with SOURCES.
namespace
{
// A wx assertion is a fault of the code under test: it fails the running test instead of prompting on stderr.
void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
	ADD_FAILURE() << "wx assertion failed: " << file.utf8_string() << ":" << line << " in " << func.utf8_string()
				  << ": " << cond.utf8_string() << " " << msg.utf8_string();
}
} // namespace

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	wxSetAssertHandler(FailOnWxAssert);
	wxInitializer initializer;
	if (!initializer.IsOk())
		return 1;
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
