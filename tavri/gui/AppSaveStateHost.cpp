/*
 * Answers the savestate code from the application's state. Enabling the state menus and
 * relabelling the backup item go through OnGuiThread, while the folder and backup queries read
 * g_Conf and fall back to the core host as long as it is null.
 */
#include "gui/AppSaveStateHost.h"

#include <wx/app.h>

#include "Utilities/Threading.h"
#include "gui/App.h"
#include "gui/AppOptions.h"
#include "gui/MainWindow.h"

namespace
{
// Menus belong to the GUI thread: a call from elsewhere goes there and returns at once.
template <typename Fn>
void OnGuiThread(Fn fn)
{
	// A posted fn runs after the caller has returned, so the lambdas must capture by value, as
	// those below do.
	if (!Threading::GuiAppExists() || Threading::IsGuiThread())
		fn();
	else if (wxTheApp)
		wxTheApp->CallAfter(fn);
}
} // namespace

void AppSaveStateHost::SaveStateMenusEnable(bool enable)
{
	// The leading :: picks the free function; the bare name would find this member instead.
	OnGuiThread([enable] { ::SaveStateMenusEnable(enable); });
}

void AppSaveStateHost::MenusDisableVmActions()
{
	::MenusDisableVmActions();
}

void AppSaveStateHost::UnregisterPendingSave()
{
	CoreSaveStateHost::UnregisterPendingSave();
	if (TavriApp* app = GetTavriApp())
		app->ClearPendingSave();
}

wxString AppSaveStateHost::SavestatesFolder() const
{
	return g_Conf ? g_Conf->Folders.Savestates.ToString() : CoreSaveStateHost::SavestatesFolder();
}

bool AppSaveStateHost::AppBackupSavestate() const
{
	return g_Conf ? g_Conf->VmSettings.BackupSavestate : CoreSaveStateHost::AppBackupSavestate();
}

bool AppSaveStateHost::HasLoadBackupMenuItem() const
{
	return g_LoadBackupMenuItem != nullptr;
}

void AppSaveStateHost::SetLoadBackupMenuItem(bool enabled, const wxString& label)
{
	OnGuiThread(
		[enabled, label]
		{
			// Tested when the call runs, which may be well after it was posted.
			if (g_LoadBackupMenuItem)
			{
				g_LoadBackupMenuItem->Enable(enabled);
				g_LoadBackupMenuItem->SetItemLabel(label);
			}
		});
}

AppSaveStateHost& GetAppSaveStateHost()
{
	static AppSaveStateHost host;
	return host;
}
