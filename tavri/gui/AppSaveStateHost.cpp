#include "gui/AppSaveStateHost.h"

#include "gui/App.h"

void AppSaveStateHost::UnregisterPendingSave()
{
	CoreSaveStateHost::UnregisterPendingSave();
	if (TavriApp* app = GetTavriApp())
		app->ClearPendingSave();
}
