#include "GuiTestSupport.h"
#include "TavriTestApp.h"

int main(int argc, char** argv)
{
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<TavriTestApp>(); });
}
