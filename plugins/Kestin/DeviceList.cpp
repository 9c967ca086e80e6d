#include "DeviceList.h"

#include "PadState.h"
#include "Settings.h"

namespace Kestin
{
namespace
{
bool s_loaded = false;
} // namespace

void LoadSettingsOnce()
{
	if (s_loaded)
		return;
	g_settings.SetDefaults();
	s_loaded = true;
}

void DestroyDeviceList()
{
	s_loaded = false;
}

void DeactivateAllDevices() {}

void UpdateDeviceFocus(bool)
{
	UpdatePadEnabledFlags();
}
} // namespace Kestin
