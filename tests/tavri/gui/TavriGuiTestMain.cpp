#include "GuiTestSupport.h"
#include "gui/App.h"

int main(int argc, char** argv)
{
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<TavriApp>(); });
}
