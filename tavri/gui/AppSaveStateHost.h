#pragma once

// The savestate code's host in the program: the core host's scopes and executor events, and the end of a
// savestate write told to the application, which may be waiting for it to exit.

#include "SaveStateCoreHost.h"

class AppSaveStateHost : public CoreSaveStateHost
{
public:
	void UnregisterPendingSave() override;
};
