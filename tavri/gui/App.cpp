#include "gui/App.h"

TavriApp* GetTavriApp()
{
	return dynamic_cast<TavriApp*>(wxTheApp);
}
