/*
 * Loads the settings even when no GUI is available to show the sheet.
 */
#include "Configure.h"

#include "ConfigDialog.h"
#include "KestinUi.h"

#include "DeviceList.h"
#include "Kestin.h"

namespace Kestin
{
void Configure()
{
	if (g_openCount != 0)
		return;
	LoadSettingsOnce();
	if (GuiAvailable())
		ShowConfigSheet();
}
} // namespace Kestin
