#pragma once

// The GUI's side of the savestate code: its menus, the configuration's savestates folder and backup switch, and the
// count of saves still being written, which the exit waits for.

#include "SaveStateCoreHost.h"

class AppSaveStateHost : public CoreSaveStateHost
{
public:
	void SaveStateMenusEnable(bool enable) override;
	void MenusDisableVmActions() override;

	wxString SavestatesFolder() const override;
	bool AppBackupSavestate() const override;
	bool HasLoadBackupMenuItem() const override;
	void SetLoadBackupMenuItem(bool enabled, const wxString& label) override;
};

// The application's host, installed with SetSaveStateHost while the application runs.
AppSaveStateHost& GetAppSaveStateHost();
