#include <clocale>

#include <gtest/gtest.h>
#include <wx/init.h>

// Test main for areas that use wx base classes needing an initialised library (configuration files,
// file names): pass NO_MAIN and add this file with SOURCES.
int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	wxInitializer initializer;
	if (!initializer.IsOk())
		return 1;
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
