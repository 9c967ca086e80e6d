/*
 * Starts wxWidgets in a UTF-8 locale, then runs the GoogleTest tests.
 */
#include <clocale>

#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	wxInitializer wx;
	if (!wx.IsOk())
		return 2;
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
