#pragma once

// The savestate code's host in the program: the core host's scopes and executor events, the main window's state
// menus, the configuration's savestates folder and backup switch, and the end of a savestate write told to the
// application, which may be waiting for it to exit.

#include "SaveStateCoreHost.h"

class AppSaveStateHost : public CoreSaveStateHost
{
public:
	void SaveStateMenusEnable(bool enable) override;
	void MenusDisableVmActions() override;
	void UnregisterPendingSave() override;

	wxString SavestatesFolder() const override;
	bool AppBackupSavestate() const override;
	bool HasLoadBackupMenuItem() const override;
	void SetLoadBackupMenuItem(bool enabled, const wxString& label) override;
};

// The application's host, installed with SetSaveStateHost while the application runs.
AppSaveStateHost& GetAppSaveStateHost();
