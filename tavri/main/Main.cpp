// The program's entry: the plug-in manager and the core thread of the GUI, then the toolkit's start-up with the
// application object.

#include "gui/App.h"
#include "gui/AppCoreThread.h"
#include "gui/AppUserMode.h"
#include "gui/GuiCorePlugins.h"
#include "gui/dialogs/FirstTimeWizard.h"

#include <cstdio>

#include <wx/app.h>

wxIMPLEMENT_APP_NO_MAIN(TavriApp);

int main(int argc, char** argv)
{
	// The console's capture of standard output reads it line by line; this works only before anything is printed.
	std::setvbuf(stdout, nullptr, _IOLBF, 0);

	static GuiCorePlugins plugins;
	static AppCoreThread coreThread;
	SetCorePlugins(&plugins);
	UseAsProgramCoreThread(coreThread);
	FirstTimeWizardRunner = FirstTimeWizard::Run;

	return wxEntry(argc, argv);
}
