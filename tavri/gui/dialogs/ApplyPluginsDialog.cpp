#include "gui/dialogs/ApplyPluginsDialog.h"

#include <memory>
#include <span>

#include <wx/intl.h>
#include <wx/sizer.h>

#include "SaveState.h"
#include "System/CoreThreadScopes.h"
#include "System/Executor.h"
#include "System/SysCorePlugins.h"
#include "System/SysCoreThread.h"
#include "Utilities/Exceptions.h"
#include "Utilities/SafeArray.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/wxAppWithHelpers.h"
#include "gui/GuiCorePlugins.h"
#include "gui/panels/ApplicablePanels.h"

wxIMPLEMENT_DYNAMIC_CLASS(ApplyPluginsDialog, WaitForTaskDialog);

namespace
{
// Asks on the GUI thread whether the machine's state may be put at risk; a no refuses the settings silently.
class ApplyOverValidStateEvent : public tvActionEvent
{
public:
	explicit ApplyOverValidStateEvent(ApplyPluginsDialog* owner = nullptr) : m_owner(owner) {}
	ApplyOverValidStateEvent(const ApplyOverValidStateEvent&) = default;
	wxEvent* Clone() const override { return new ApplyOverValidStateEvent(*this); }

protected:
	void InvokeEvent() override
	{
		wxDialogWithHelpers dialog(m_owner, _("Shutdown PS2 virtual machine?"));
		dialog.GetSizer()->Add(
			dialog.MakeWrappedText(GetTranslatedText(
				L"!Notice:PluginSelector:ConfirmShutdown",
				L"Warning!  Changing plugins requires a complete shutdown and reset of the PS2 virtual machine. Tavri "
				L"will attempt to save and restore the state, but if the newly selected plugins are incompatible the "
				L"recovery may fail, and current progress will be lost.\n\nAre you sure you want to apply settings "
				L"now?")),
			wxSizerFlags().Expand().Border(wxALL, 8));
		if (ConfirmationDialogShow(dialog, MessageButtons().OKCancel(), L"PluginSelector.ConfirmShutdown") ==
			wxID_CANCEL)
			throw Exception::CannotApplySettings(m_owner ? m_owner->GetApplicablePanel() : nullptr)
				.MakeSilent()
				.SetDiagMsg(L"Cannot apply settings: canceled by user because plugins changed while the emulation "
							L"state was active.");
	}

	ApplyPluginsDialog* m_owner;
};

// The change itself, on the executor: the machine paused (and its state kept when there is one), then closed while
// the libraries are swapped; the state goes back into the machine before both scopes end.
class SysExecEvent_ApplyPlugins : public SysExecEvent
{
public:
	SysExecEvent_ApplyPlugins(ApplyPluginsDialog* dialog, SyncReplyState* sync) : SysExecEvent(sync), m_dialog(dialog)
	{
	}
	SysExecEvent_ApplyPlugins(const SysExecEvent_ApplyPlugins&) = default;
	SysExecEvent_ApplyPlugins* Clone() const override { return new SysExecEvent_ApplyPlugins(*this); }
	wxString GetEventName() const override { return L"PluginSelectorPanel::ApplyPlugins"; }

protected:
	void InvokeEvent() override
	{
		CoreThreadPauseScope paused;
		std::unique_ptr<SafeArray<u8>> buffer;
		if (GetCoreThread().HasActiveMachine())
		{
			paused.PermitResume();
			ApplyOverValidStateEvent confirm(m_dialog);
			if (wxAppWithHelpers* app = GetAppWithHelpers())
				app->ProcessAction(confirm);
			paused.ForbidResume();

			buffer = std::make_unique<SafeArray<u8>>(L"StateBuffer_ApplyNewPlugins");
			StateSaver saver(*buffer);
			saver.FreezeAll();
		}

		CoreThreadCloseScope closed;
		SysCorePlugins& plugins = GetCorePlugins();
		wxString before[PluginId_Count];
		for (s32 id = 0; id < PluginId_Count; ++id)
			before[id] = plugins.GetFilename(id);
		if (plugins.Shutdown())
			NotifyPluginStatus(CorePlugins_Shutdown);
		plugins.Unload();
		NotifyPluginStatus(CorePlugins_Unloaded);
		LoadPluginsNow();

		bool allInitialized = true;
		for (s32 id = 0; id < PluginId_Count; ++id)
			allInitialized &= plugins.IsInitialized(id);
		if (!allInitialized)
		{
			SendLogFolderToPlugins();
			plugins.SendLogFolder();
			SendSettingsFolderToPlugins();
			plugins.SendSettingsFolder();
			if (plugins.Init())
				NotifyPluginStatus(CorePlugins_Init);
		}

		if (buffer)
		{
			// A block goes back only to the library that wrote it: a new library of a type starts afresh rather
			// than refusing a block of another format, which would leave the state half loaded.
			plugins.SetReplacedPlugins(plugins.ReplacedSince(before));
			struct ClearReplaced
			{
				SysCorePlugins& plugins;
				~ClearReplaced() { plugins.SetReplacedPlugins(0); }
			} clearReplaced{plugins};
			GetCoreThread().LoadStateCopy(std::span<const u8>(buffer->GetPtr(), size_t(buffer->GetSizeInBytes())));
		}

		PostCompletion();
		closed.PermitResume();
		paused.PermitResume();
	}

	void CleanupEvent() override
	{
		PostCompletion();
		SysExecEvent::CleanupEvent();
	}

	// Tells the dialog once that the work is over; it then waits for the reply and closes.
	void PostCompletion()
	{
		if (!m_dialog)
			return;
		wxCommandEvent done(EvtType_TaskComplete);
		m_dialog->GetEventHandler()->AddPendingEvent(done);
		m_dialog = nullptr;
	}

	ApplyPluginsDialog* m_dialog;
};
} // namespace

ApplyPluginsDialog::ApplyPluginsDialog(ApplicablePanelBase* panel)
	: WaitForTaskDialog(_("Applying settings...")), m_panel(panel)
{
	if (ExecQueueThread* executor = GetSysExecutorThread())
		executor->PostEvent(new SysExecEvent_ApplyPlugins(this, &m_sync));
}

int RunApplyPluginsDialog(ApplicablePanelBase& panel)
{
	// Without a working executor (none, shutting down, or not started yet) nothing would end the wait: the new
	// choices then take effect at the next load.
	ExecQueueThread* executor = GetSysExecutorThread();
	if (!executor || !executor->IsQueueActive() || !executor->IsRunning())
		return wxID_OK;
	ApplyPluginsDialog dialog(&panel);
	return dialog.ShowModal();
}
