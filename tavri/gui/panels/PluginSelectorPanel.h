#pragma once

// The plug-in selector: one read-only choice per plug-in type out of the libraries of the plug-ins folder, each with
// a button that opens the library's own configuration, and the folder's picker. The libraries are identified on a
// worker thread, one after another, while a progress panel stands in for the choices; applying a changed choice
// replaces the loaded plug-ins.

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/dynlib.h>
#include <wx/filepicker.h>

#include "System/Plugins.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"
#include "Utilities/gui/GuiOdds.h"
#include "gui/AppEventListeners.h"
#include "gui/panels/BaseSelectorPanel.h"

class DirPickerPanel;
class wxButton;
class wxComboBox;
class wxGauge;
class wxStaticText;

// After each file: client data the enumeration thread, number the index of the file just done.
wxDECLARE_EVENT(tvEvt_EnumeratedNext, wxCommandEvent);
// After the last file: client data the enumeration thread.
wxDECLARE_EVENT(tvEvt_EnumerationFinished, wxCommandEvent);
// Places and shows the progress panel once the page has its size.
wxDECLARE_EVENT(tvEvt_ShowStatusBar, wxCommandEvent);

namespace Exception
{
// A loadable library without the three identification exports.
class NotEnumerablePlugin : public BadStream
{
	DEFINE_STREAM_EXCEPTION(NotEnumerablePlugin, BadStream)

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};
} // namespace Exception

// ---------------------------------------------------------------------------------------------------------------------
// What the probe of one file found.
// ---------------------------------------------------------------------------------------------------------------------
struct EnumeratedPluginInfo
{
	u32 PassedTest = 0; // type bits whose interface version matched
	u32 TypeMask = 0;   // 0 until the library was opened and identified
	wxString Name;
	std::array<wxString, PluginId_Count> Version; // per plug-in id, for the passed types only
};

// Opens one library and asks it what it is; the library stays open for the enumerator's life.
class PluginEnumerator
{
public:
	// Throws Exception::BadStream for a file that is no library, Exception::NotEnumerablePlugin for one without the
	// identification exports.
	explicit PluginEnumerator(const wxString& plugpath);

	wxString GetName() const;
	u32 GetTypeBits() const { return m_type; }
	// Whether the library's interface version for the type row matches the host's.
	bool CheckVersion(const PluginInfo& row) const;
	// "revision.build.further" of the type row's version word.
	wxString GetVersionString(const PluginInfo& row) const;

private:
	using GetLibTypeFn = u32(TV_CALLBACK*)();
	using GetLibNameFn = const char*(TV_CALLBACK*)();
	using GetLibVersion2Fn = u32(TV_CALLBACK*)(u32);

	wxString m_plugpath;
	wxDynamicLibrary m_plugin;
	GetLibTypeFn m_GetLibType = nullptr;
	GetLibNameFn m_GetLibName = nullptr;
	GetLibVersion2Fn m_GetLibVersion2 = nullptr;
	u32 m_type = 0;
};

class PluginSelectorPanel;

// Probes the selector's files on a worker thread, one record per file, and tells the panel after each and at the
// end. Destroying it cancels the thread and waits for it.
class PluginEnumThread : public Threading::tvThread
{
public:
	explicit PluginEnumThread(PluginSelectorPanel& master);
	~PluginEnumThread() override;

	// Probes one file into its record.
	void DoNextPlugin(int index);

	// The record of a file; the panel reads it only after the thread reported that file done.
	const EnumeratedPluginInfo& Result(int index) const { return m_Results[index]; }
	int ResultCount() const { return int(m_Results.size()); }

protected:
	void RunThreadBody() override;

	PluginSelectorPanel& m_master;
	Threading::BusyCursorScope m_hourglass;
	// One record per file of the panel's listing when the thread was made, in its order.
	std::vector<EnumeratedPluginInfo> m_Results;
};

// ---------------------------------------------------------------------------------------------------------------------
// The selector page.
// ---------------------------------------------------------------------------------------------------------------------
class PluginSelectorPanel : public BaseSelectorPanel
{
public:
	// The progress shown while the libraries are probed.
	class StatusPanel : public wxPanelWithHelpers
	{
	public:
		explicit StatusPanel(wxWindow* parent);

		void SetGaugeLength(int len);
		void AdvanceProgress(const wxString& msg);
		void Reset();

		int GetProgress() const { return m_progress; }
		wxGauge& Gauge() const { return *m_gauge; }
		wxStaticText& Label() const { return *m_label; }

	private:
		wxGauge* m_gauge = nullptr;
		wxStaticText* m_label = nullptr;
		int m_progress = 0;
	};

	// The seven choices with their Configure buttons, and the plug-ins folder.
	class ComboBoxPanel : public wxPanelWithHelpers
	{
	public:
		explicit ComboBoxPanel(PluginSelectorPanel* parent);

		wxComboBox& GetCombo(int pid) const { return *m_combobox[pid]; }
		wxButton& GetConfigButton(int pid) const { return *m_configbutton[pid]; }
		wxDirName GetPluginsPath() const;
		DirPickerPanel& GetDirPicker() const { return *m_FolderPicker; }
		void Reset();

	private:
		std::array<wxComboBox*, PluginId_Count> m_combobox{};
		std::array<wxButton*, PluginId_Count> m_configbutton{};
		DirPickerPanel* m_FolderPicker = nullptr;
	};

	// The command id every Configure button shares; each carries its plug-in id as client data.
	static constexpr int ConfigureButtonId = 5210;

	explicit PluginSelectorPanel(wxWindow* parent);
	~PluginSelectorPanel() override;

	void Apply() override;
	void OnSettingsApplied() override;

	// For the enumeration thread: the files of the last listing.
	const wxArrayString* FileList() const { return m_FileList.get(); }
	PluginEnumThread* EnumThread() const { return m_EnumeratorThread.get(); }
	StatusPanel& GetStatusPanel() const { return *m_StatusPanel; }
	ComboBoxPanel& GetComboBoxPanel() const { return *m_ComponentBoxes; }

	// Runs the plug-in change once the new choices are stored; returns wxID_CANCEL when the user backed out. It may
	// throw Exception::PluginError for a library that does not load. Null: the program's own, the wait dialog of
	// ApplyPluginsDialog.h; tests put a recorder in its place.
	using ApplyPluginsRunner = std::function<int(PluginSelectorPanel&)>;
	static void SetApplyPluginsRunner(ApplyPluginsRunner runner);

protected:
	void DoRefresh() override;
	bool ValidateEnumerationStatus() override;
	wxSize DoGetBestSize() const override;

	virtual void OnProgress(wxCommandEvent& evt);
	virtual void OnEnumComplete(wxCommandEvent& evt);

	void OnShowStatusBar(wxCommandEvent& evt);
	void OnPluginSelected(wxCommandEvent& evt);
	void OnConfigure_Clicked(wxCommandEvent& evt);
	void OnPluginsChanged(PluginEventType evt);
	// The wizard's Forward button, when the page is one of its pages.
	void EnableForwardButton(bool enable);
	// The file of the combo box's selected item; empty without a selection.
	wxString SelectedFile(int pid) const;
	bool IsBeingTornDown() const { return m_tearingDown || IsBeingDeleted(); }

	class PluginListener : public PluginEventListenerBinding
	{
	public:
		explicit PluginListener(PluginSelectorPanel& owner) : m_owner(owner) {}
		void DispatchEvent(const PluginEventType& evt) override { m_owner.OnPluginsChanged(evt); }

	private:
		PluginSelectorPanel& m_owner;
	};

	StatusPanel* m_StatusPanel = nullptr;
	ComboBoxPanel* m_ComponentBoxes = nullptr;
	std::unique_ptr<wxArrayString> m_FileList;
	std::unique_ptr<PluginEnumThread> m_EnumeratorThread;
	PluginListener m_pluginListener{*this};
	bool m_tearingDown = false;
};
