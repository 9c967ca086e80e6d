#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
	// Wide formatting of non-ASCII narrow text needs a UTF-8 locale (the program sets the same at start-up).
	std::setlocale(LC_CTYPE, "C.UTF-8");
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
