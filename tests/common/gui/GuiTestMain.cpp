/*
 * Hands the command line to RunGuiTests and returns its result as the exit code.
 */
#include "GuiTestSupport.h"
#include "Utilities/gui/wxAppWithHelpers.h"

int main(int argc, char** argv)
{
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxAppWithHelpers>(); });
}
