#include "Configure.h"

#include "DeviceList.h"
#include "Kestin.h"

namespace Kestin
{
void Configure()
{
	if (g_openCount != 0)
		return;
	LoadSettingsOnce();
}
} // namespace Kestin
