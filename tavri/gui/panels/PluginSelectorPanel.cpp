/*
 * Lists the plug-in libraries of a folder, probes them on a worker thread and lets the user
 * choose, configure and apply one for each plug-in type. ValidateEnumerationStatus stores the
 * sorted listing in m_FileList, and DoRefresh then starts the thread, which fills one record per
 * file and posts an event with the file's index. OnProgress turns a finished record into combo box
 * entries; OnEnumComplete drops the thread and shows the boxes. The index into m_FileList ties
 * records, events and entries together, so the listing must not change under a running thread or
 * filled boxes. Apply writes the choices to g_Conf and runs the apply dialog only when a plug-in
 * path changed.
 */
#include "gui/panels/PluginSelectorPanel.h"

#include <dlfcn.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "System/SysCorePlugins.h"
#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"
#include "Utilities/gui/wxAppWithHelpers.h"
#include "gui/AppFolders.h"
#include "gui/GuiCorePlugins.h"
#include "gui/dialogs/ApplyPluginsDialog.h"
#include "gui/panels/DirPickerPanel.h"

wxDEFINE_EVENT(tvEvt_EnumeratedNext, wxCommandEvent);
wxDEFINE_EVENT(tvEvt_EnumerationFinished, wxCommandEvent);
wxDEFINE_EVENT(tvEvt_ShowStatusBar, wxCommandEvent);

wxString Exception::NotEnumerablePlugin::GetDiagnosticMessage() const
{
	wxString retval = L"File is not a Tavri plugin\n";
	_formatDiagMsg(retval);
	return retval;
}

wxString Exception::NotEnumerablePlugin::GetUserMessage() const
{
	return GetDiagnosticMessage();
}

namespace
{
// Shared by all panels of the process; while it is empty, Apply runs the real dialog.
PluginSelectorPanel::ApplyPluginsRunner s_applyPluginsRunner;

wxString ApplyFailedNotice()
{
	// The name fills both %s of the text, so a translation has to keep two of them. Without an
	// application object a fixed name stands in.
	const wxString name = wxTheApp ? wxTheApp->GetAppName() : wxString(L"Tavri");
	return wxString::Format(
		GetTranslatedText(L"!Notice:PluginSelector:ApplyFailed",
						  L"All plugins must have valid selections for %s to run.  If you are unable to make a valid "
						  L"selection due to missing plugins or an incomplete install of %s, then press Cancel to "
						  L"close the Configuration panel."),
		name, name);
}

// The rows of the seven plug-in types, in table order.
template <typename Fn>
void ForEachPluginType(Fn&& fn)
{
	// The table ends with a row whose shortname is null; a row added behind it would never be
	// visited.
	for (const PluginInfo* row = PluginTypeInfo; row->shortname; ++row)
		fn(*row);
}

// A library opened for its configuration. It is never unmapped: a dialog of the library may leave toolkit types,
// signal handlers or idle callbacks behind that point into its code.
class ConfigureLibrary
{
public:
	// RTLD_NOW makes a library with unresolved functions fail here instead of in the middle of its
	// dialog, and RTLD_LOCAL keeps its symbols from satisfying those of other libraries. A library
	// that is already mapped is not loaded a second time: the handle refers to the same instance
	// and its state.
	explicit ConfigureLibrary(const wxString& path)
		: m_handle(dlopen(path.utf8_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
	{
	}
	~ConfigureLibrary()
	{
		// Gives back the reference only; RTLD_NODELETE keeps the code mapped after the last one is
		// gone.
		if (m_handle)
			dlclose(m_handle);
	}
	// A copy would close the same handle twice.
	ConfigureLibrary(const ConfigureLibrary&) = delete;
	ConfigureLibrary& operator=(const ConfigureLibrary&) = delete;

	bool IsOpen() const { return m_handle != nullptr; }
	// Looks up the type's prefix joined with the function's name; null when the library doesn't
	// export it. Check IsOpen first: dlsym takes a null handle as a search through the whole
	// program on common platforms, and could find a function of something else.
	void* Symbol(const char* prefix, const char* name) const
	{
		return dlsym(m_handle, (std::string(prefix) + name).c_str());
	}

private:
	void* m_handle;
};
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
//  PluginEnumerator
// ---------------------------------------------------------------------------------------------------------------------
PluginEnumerator::PluginEnumerator(const wxString& plugpath) : m_plugpath(plugpath)
{
	// The probe says itself what went wrong; the toolkit's own complaint would reach the user as a dialog.
	wxLogNull noisy;
	if (!m_plugin.Load(m_plugpath))
		throw Exception::BadStream(m_plugpath).SetDiagMsg(L"File is not a valid dynamic library.");

	m_GetLibType = reinterpret_cast<GetLibTypeFn>(m_plugin.GetSymbol(L"KOVAgetLibType"));
	m_GetLibName = reinterpret_cast<GetLibNameFn>(m_plugin.GetSymbol(L"KOVAgetLibName"));
	m_GetLibVersion2 = reinterpret_cast<GetLibVersion2Fn>(m_plugin.GetSymbol(L"KOVAgetLibVersion2"));
	// All three functions are needed before any is called: the type bits choose the rows, and the
	// version function serves both the check and the displayed text.
	if (!m_GetLibType || !m_GetLibName || !m_GetLibVersion2)
		throw Exception::NotEnumerablePlugin(m_plugpath);
	m_type = m_GetLibType();
}

wxString PluginEnumerator::GetName() const
{
	const char* name = m_GetLibName();
	// A null name becomes an empty string; so does one that is not valid UTF-8.
	return name ? wxString::FromUTF8(name) : wxString();
}

bool PluginEnumerator::CheckVersion(const PluginInfo& row) const
{
	// Only bits 16-23 count for compatibility, and they must match the table exactly: 0x03050201
	// gives 5, which passes for a row whose version is 5 and fails for 4 or 6. The row's type bit
	// is passed along, so a library of several types can answer differently for each.
	const u32 version = (m_GetLibVersion2(row.typebit) >> 16) & 0xff;
	if (version == u32(row.version))
		return true;
	Console.Warning(L"%ls Plugin %ls:  Version %x != %x", wxString::FromUTF8(row.shortname).wc_str(),
					m_plugpath.wc_str(), version, u32(row.version));
	return false;
}

wxString PluginEnumerator::GetVersionString(const PluginInfo& row) const
{
	const u32 version = m_GetLibVersion2(row.typebit);
	// The displayed parts come from the other three bytes, in the order bits 8-15, 0-7, 24-31:
	// 0x03050201 reads "2.1.3". The compatibility byte is left out.
	return wxString::Format(L"%d.%d.%d", int((version >> 8) & 0xff), int(version & 0xff), int((version >> 24) & 0xff));
}

// ---------------------------------------------------------------------------------------------------------------------
//  PluginEnumThread
// ---------------------------------------------------------------------------------------------------------------------
PluginEnumThread::PluginEnumThread(PluginSelectorPanel& master)
	: m_master(master), m_hourglass(Cursor_KindaBusy), m_Results(master.FileList() ? master.FileList()->GetCount() : 0)
{
}

// Runs on the thread that owns the panel.
PluginEnumThread::~PluginEnumThread()
{
	// The body reads this object's records and the panel: it must be over before either goes.
	Cancel();
}

// Runs on the worker. It touches no control: the result goes into the record of this index, and
// the event tells the panel that the record is complete.
void PluginEnumThread::DoNextPlugin(int index)
{
	// The records were sized once in the constructor, so this reference stays valid and no other
	// record moves while the panel reads one.
	EnumeratedPluginInfo& result = m_Results[index];
	result.TypeMask = 0;
	try
	{
		PluginEnumerator penum((*m_master.FileList())[index]);
		result.Name = penum.GetName();
		ForEachPluginType(
			[&](const PluginInfo& row)
			{
				// Set for every row, whether the library has that type or not: a nonzero mask
				// means that the probe got this far. Which types can be offered is told by
				// PassedTest alone.
				result.TypeMask |= row.typebit;
				if (!(penum.GetTypeBits() & row.typebit) || !penum.CheckVersion(row))
					return;
				// One library can pass for several types, and then appears in several boxes, each
				// with the version it gave for that type.
				result.PassedTest |= row.typebit;
				result.Version[row.id] = penum.GetVersionString(row);
			});
	}
	catch (Exception::BadStream& ex)
	{
		// Starts the record afresh, so that a name or marks stored before the exception don't
		// survive it.
		result = EnumeratedPluginInfo();
		Console.Warning(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}

	// Posted for a failed file as well, or the gauge would fall behind. The record is written
	// before the event is queued, and the panel reads it only on receiving the event. The thread's
	// address serves as a tag by which the panel tells this probe's events from those of an
	// earlier one.
	wxCommandEvent yay(tvEvt_EnumeratedNext);
	yay.SetClientData(this);
	yay.SetInt(index);
	m_master.GetEventHandler()->AddPendingEvent(yay);
}

void PluginEnumThread::RunThreadBody()
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(L"Plugin Enumeration Thread started...");

	// The panel shows before the first library is opened.
	if (wxAppWithHelpers* app = GetAppWithHelpers())
		app->Ping();
	Sleep(2);

	// Bounded by the listing and by the records, since each index is used in both.
	for (int curidx = 0;
		 m_master.FileList() && curidx < int(m_master.FileList()->GetCount()) && curidx < int(m_Results.size());
		 ++curidx)
	{
		DoNextPlugin(curidx);
		Sleep(5);
	}

	// Queued behind the last progress event, so every result has been handled when the panel drops
	// this thread and its records.
	wxCommandEvent done(tvEvt_EnumerationFinished);
	done.SetClientData(this);
	m_master.GetEventHandler()->AddPendingEvent(done);

	if (DevelLogEnabled)
		DevConsole.WriteLine(L"Plugin Enumeration Thread complete!");
}

// ---------------------------------------------------------------------------------------------------------------------
//  StatusPanel
// ---------------------------------------------------------------------------------------------------------------------
PluginSelectorPanel::StatusPanel::StatusPanel(wxWindow* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
	m_gauge = new wxGauge(this, wxID_ANY, 10);
	m_label = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
							   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);

	wxStaticText* heading = new wxStaticText(this, wxID_ANY, _("Enumerating available plugins..."));
	heading->SetFont(heading->GetFont().Bold());
	tvSetToolTip(m_gauge, _("I'm givin' her all she's got, Captain!"));

	GetSizer()->Add(heading, wxSizerFlags().Centre().Border(wxALL, 4));
	GetSizer()->Add(m_gauge, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 32));
	GetSizer()->Add(m_label, wxSizerFlags().Expand().Border(wxALL, 4));
	Fit();
}

void PluginSelectorPanel::StatusPanel::SetGaugeLength(int len)
{
	m_gauge->SetRange(len);
}

void PluginSelectorPanel::StatusPanel::AdvanceProgress(const wxString& msg)
{
	m_label->SetLabel(msg);
	++m_progress;
	// The range is shorter than the number of files, so the count passes it near the end; the bar
	// then stays full.
	m_gauge->SetValue(std::min(m_progress, m_gauge->GetRange()));
}

void PluginSelectorPanel::StatusPanel::Reset()
{
	m_gauge->SetValue(0);
	m_progress = 0;
	m_label->SetLabel(wxEmptyString);
}

// ---------------------------------------------------------------------------------------------------------------------
//  ComboBoxPanel
// ---------------------------------------------------------------------------------------------------------------------
PluginSelectorPanel::ComboBoxPanel::ComboBoxPanel(PluginSelectorPanel* parent) : wxPanelWithHelpers(parent, wxVERTICAL)
{
	auto* grid = new wxFlexGridSizer(3, 4, 12);
	grid->AddGrowableCol(1);
	ForEachPluginType(
		[&](const PluginInfo& row)
		{
			// Controls are stored by the type's id, not by the row's place in the table; every
			// later lookup uses the id as well.
			m_combobox[row.id] = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
												nullptr, wxCB_READONLY);
			m_configbutton[row.id] = new wxButton(this, ConfigureButtonId, _("Configure..."));
			// All the configure buttons share one window id, so a single handler serves them; the
			// type's id stored here tells it which one was clicked.
			m_configbutton[row.id]->SetClientData(reinterpret_cast<void*>(uptr(row.id)));
			grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(row.shortname)),
					  wxSizerFlags().Right().Centre());
			grid->Add(m_combobox[row.id], wxSizerFlags().Expand());
			grid->Add(m_configbutton[row.id]);
		});

	m_FolderPicker =
		new DirPickerPanel(this, FolderId_Plugins, _("Plugins Search Path:"), _("Select a folder with Tavri plugins"));
	m_FolderPicker->SetStaticDesc(_("Click the Browse button to select a different folder for Tavri plugins."));

	GetSizer()->Add(grid, wxSizerFlags().Expand().Border(wxALL, 5));
	GetSizer()->AddSpacer(10);
	GetSizer()->Add(m_FolderPicker, wxSizerFlags().Expand());
	Reset();
}

wxDirName PluginSelectorPanel::ComboBoxPanel::GetPluginsPath() const
{
	return m_FolderPicker->GetPath();
}

// Leaves each box empty and its button disabled. The entries hold indices into the listing, so
// they have to go before a new listing is shown.
void PluginSelectorPanel::ComboBoxPanel::Reset()
{
	ForEachPluginType(
		[&](const PluginInfo& row)
		{
			m_combobox[row.id]->Clear();
			m_combobox[row.id]->SetSelection(wxNOT_FOUND);
			m_configbutton[row.id]->Enable(false);
		});
}

// ---------------------------------------------------------------------------------------------------------------------
//  PluginSelectorPanel
// ---------------------------------------------------------------------------------------------------------------------
void PluginSelectorPanel::SetApplyPluginsRunner(ApplyPluginsRunner runner)
{
	s_applyPluginsRunner = std::move(runner);
}

PluginSelectorPanel::PluginSelectorPanel(wxWindow* parent) : BaseSelectorPanel(parent)
{
	// Both children exist before any handler is bound, because the handlers use them without a
	// check.
	m_StatusPanel = new StatusPanel(this);
	m_ComponentBoxes = new ComboBoxPanel(this);
	GetSizer()->Add(m_ComponentBoxes, wxSizerFlags(1).Expand());
	m_StatusPanel->Hide();
	m_ComponentBoxes->Hide();

	Bind(tvEvt_EnumeratedNext, &PluginSelectorPanel::OnProgress, this);
	Bind(tvEvt_EnumerationFinished, &PluginSelectorPanel::OnEnumComplete, this);
	Bind(tvEvt_ShowStatusBar, &PluginSelectorPanel::OnShowStatusBar, this);
	Bind(wxEVT_COMBOBOX, &PluginSelectorPanel::OnPluginSelected, this);
	Bind(wxEVT_BUTTON, &PluginSelectorPanel::OnConfigure_Clicked, this, ConfigureButtonId);
}

wxSize PluginSelectorPanel::DoGetBestSize() const
{
	// The choices are hidden until the first probe ends: the page asks for their room from the start, so that the
	// dialog around it is laid out for them.
	wxSize best = BaseSelectorPanel::DoGetBestSize();
	best.IncTo(m_ComponentBoxes->GetBestSize());
	return best;
}

PluginSelectorPanel::~PluginSelectorPanel()
{
	// The order matters: the flag first, so handlers that still run return early; then the thread,
	// which reads the listing; the listing last.
	m_tearingDown = true;
	m_EnumeratorThread.reset();
	m_FileList.reset();
}

// Maps the selected entry back to its file through the index stored as the entry's client data.
// The result is empty when nothing is selected, when there is no listing, or when the index lies
// beyond it.
wxString PluginSelectorPanel::SelectedFile(int pid) const
{
	const wxComboBox& combo = m_ComponentBoxes->GetCombo(pid);
	const int sel = combo.GetSelection();
	if (sel == wxNOT_FOUND || !m_FileList)
		return wxString();
	const size_t index = reinterpret_cast<uptr>(combo.GetClientData(sel));
	return index < m_FileList->GetCount() ? (*m_FileList)[index] : wxString();
}

void PluginSelectorPanel::EnableForwardButton(bool enable)
{
	// In a wizard this finds the Next button two levels up; where there is no such button, nothing
	// happens.
	if (wxWindow* grandparent = GetGrandParent())
		if (wxWindow* forward = grandparent->FindWindow(wxID_FORWARD))
			forward->Enable(enable);
}

// Lists the folder again and returns true when the listing is the same as before, or when a probe
// is still running.
bool PluginSelectorPanel::ValidateEnumerationStatus()
{
	// The running probe reads the listing: it stays as it is until the probe is over.
	if (m_EnumeratorThread)
		return true;

	auto pluginlist = std::make_unique<wxArrayString>();
	const int pluggers = EnumeratePluginFiles(m_ComponentBoxes->GetPluginsPath(), pluginlist.get());
	// The folder's own order is arbitrary; the choices are listed by file name.
	pluginlist->Sort();
	// Compared before the old listing is replaced below. Both are sorted, so equal means the same
	// files whatever order the folder gave.
	const bool validated = m_FileList && *m_FileList == *pluginlist;

	if (pluggers == 0)
	{
		// An empty folder is kept as a null listing, which the other methods take as "nothing to
		// choose from".
		m_FileList.reset();
		return validated;
	}
	m_FileList = std::move(pluginlist);
	// About an eighth is taken off, so the bar fills before the last files are probed: 16 files
	// give 15 - 2 = 13. A single file would give 0, hence the minimum of 1.
	m_StatusPanel->SetGaugeLength(std::max(1, (pluggers - 1) - pluggers / 8));
	return validated;
}

void PluginSelectorPanel::DoRefresh()
{
	m_ComponentBoxes->Reset();
	if (!m_FileList)
	{
		// With nothing to probe, the end is handled directly. This event has no client data, which
		// lets it past the check for the end of an older probe.
		wxCommandEvent done(tvEvt_EnumerationFinished);
		OnEnumComplete(done);
		return;
	}

	m_ComponentBoxes->Hide();
	EnableForwardButton(false);
	// Queued before the thread starts, so the status panel shows ahead of the first progress
	// event.
	GetEventHandler()->AddPendingEvent(wxCommandEvent(tvEvt_ShowStatusBar));

	// The constructor sizes the records from m_FileList, so the listing must be in place by now.
	// Assigning the new thread destroys a previous one, and the member is set before the start so
	// that the first event already matches it.
	auto thread = std::make_unique<PluginEnumThread>(*this);
	m_EnumeratorThread = std::move(thread);
	m_EnumeratorThread->Start();
}

void PluginSelectorPanel::OnShowStatusBar(wxCommandEvent& evt)
{
	(void)evt;
	// The probe may have ended by the time this queued event arrives; showing the status then
	// would cover the choices.
	if (!m_EnumeratorThread)
		return;
	m_StatusPanel->SetSize(m_ComponentBoxes->GetSize().GetWidth() - 8, wxDefaultCoord, wxDefaultCoord, wxDefaultCoord,
						   wxSIZE_USE_EXISTING);
	m_StatusPanel->CentreOnParent();
	m_StatusPanel->Show();
}

void PluginSelectorPanel::OnProgress(wxCommandEvent& evt)
{
	// Drops events still queued from a probe that has been replaced or ended: their indices belong
	// to another run.
	if (!m_FileList || !m_EnumeratorThread || evt.GetClientData() != m_EnumeratorThread.get())
		return;

	const int evtidx = evt.GetInt();
	const int count = int(m_FileList->GetCount());
	if (evtidx < 0 || evtidx >= count || evtidx >= m_EnumeratorThread->ResultCount())
		return;
	// The event reports a finished file, so the label names the one being probed next; after the
	// last there is none to name.
	m_StatusPanel->AdvanceProgress(evtidx < count - 1 ? (*m_FileList)[evtidx + 1] : _("Completing tasks..."));

	const EnumeratedPluginInfo& result = m_EnumeratorThread->Result(evtidx);
	const wxString& path = (*m_FileList)[evtidx];
	if (!result.TypeMask)
	{
		Console.Warning(L"Some kinda plugin failure: %ls", path.wc_str());
		return;
	}

	ForEachPluginType(
		[&](const PluginInfo& row)
		{
			if (!(result.TypeMask & result.PassedTest & row.typebit))
				return;
			wxComboBox& combo = m_ComponentBoxes->GetCombo(row.id);
			// The entry carries the file's index, not its position in the box. If files 0 and 2
			// pass for a type, its entries 0 and 1 hold 0 and 2, and SelectedFile relies on that.
			const int sel =
				combo.Append(wxString::Format(L"%ls %ls [%ls]", result.Name.wc_str(), result.Version[row.id].wc_str(),
											  wxFileName(path).GetFullName().wc_str()),
							 reinterpret_cast<void*>(uptr(evtidx)));
			// Preselects the library in use. Its button is enabled even with the plug-ins loaded,
			// since configuring the loaded library is allowed.
			if (g_Conf && IsConfiguredPluginFile(*g_Conf, row.id, path))
			{
				combo.SetSelection(sel);
				m_ComponentBoxes->GetConfigButton(row.id).Enable();
			}
		});
}

void PluginSelectorPanel::OnEnumComplete(wxCommandEvent& evt)
{
	// The end of a probe that was replaced by a newer one must not end the newer one.
	if (evt.GetClientData() && evt.GetClientData() != m_EnumeratorThread.get())
		return;
	m_EnumeratorThread.reset();

	const bool allLoaded = GetCorePlugins().AllLoaded();
	ForEachPluginType(
		[&](const PluginInfo& row)
		{
			wxComboBox& combo = m_ComponentBoxes->GetCombo(row.id);
			// A box with a selection already shows the configured library. An empty box stays
			// without one, and Apply refuses it.
			if (combo.GetCount() == 0 || combo.GetSelection() != wxNOT_FOUND)
				return;
			// The configured library was not found, so the first entry by file name is taken.
			// While all plug-ins are loaded, the library in use is a different one, and the button
			// stays disabled.
			combo.SetSelection(0);
			m_ComponentBoxes->GetConfigButton(row.id).Enable(!allLoaded);
		});

	m_ComponentBoxes->Show();
	m_StatusPanel->Hide();
	m_StatusPanel->Reset();
	Layout();
	EnableForwardButton(true);
}

void PluginSelectorPanel::OnPluginSelected(wxCommandEvent& evt)
{
	if (IsBeingTornDown() || m_ComponentBoxes->IsBeingDeleted())
		return;
	int pid = -1;
	ForEachPluginType(
		[&](const PluginInfo& row)
		{
			if (evt.GetEventObject() == &m_ComponentBoxes->GetCombo(row.id))
				pid = row.id;
		});
	// An event from some other combo box is passed on to the parent windows.
	if (pid < 0)
	{
		evt.Skip();
		return;
	}

	const bool configured = g_Conf && IsConfiguredPluginFile(*g_Conf, pid, SelectedFile(pid));
	// With all plug-ins loaded only the configured library can be configured; otherwise any
	// selected one can.
	m_ComponentBoxes->GetConfigButton(pid).Enable(!GetCorePlugins().AllLoaded() || configured);
	// Another library than the configured one is a change of the page.
	if (!configured)
		evt.Skip();
}

void PluginSelectorPanel::OnPluginsChanged(PluginEventType evt)
{
	if (evt != CorePlugins_Loaded && evt != CorePlugins_Unloaded)
		return;
	if (IsBeingTornDown() || !m_ComponentBoxes)
		return;
	ForEachPluginType(
		[&](const PluginInfo& row)
		{
			if (m_ComponentBoxes->GetCombo(row.id).GetSelection() == wxNOT_FOUND)
				return;
			const bool enable = m_FileList && !m_FileList->IsEmpty() && g_Conf &&
								IsConfiguredPluginFile(*g_Conf, row.id, SelectedFile(row.id));
			m_ComponentBoxes->GetConfigButton(row.id).Enable(enable);
		});
}

void PluginSelectorPanel::OnConfigure_Clicked(wxCommandEvent& evt)
{
	if (IsBeingTornDown())
		return;
	auto* button = dynamic_cast<wxButton*>(evt.GetEventObject());
	if (!button)
		return;
	// The id was stored as client data when the button was made; the range is checked before it
	// serves as an index.
	const int pid = int(reinterpret_cast<uptr>(button->GetClientData()));
	if (pid < 0 || pid >= PluginId_Count)
		return;
	const wxString filename = SelectedFile(pid);
	if (filename.IsEmpty())
		return;

	const bool allLoaded = GetCorePlugins().AllLoaded();
	// Checked again here, since the plug-ins may have been loaded after the button was enabled.
	if (allLoaded && !IsConfiguredPluginFile(*g_Conf, pid, filename))
	{
		Console.Warning("(PluginSelector) Plugin name mismatch, configuration request ignored.");
		return;
	}

	const char* shortname = PluginInfoOf(pid).shortname;
	// Declared before the guards below, so the handle is closed after they have all been undone.
	ConfigureLibrary library(filename);
	if (!library.IsOpen())
		return;
	using ConfigureFn = void(TV_CALLBACK*)();
	using SetFolderFn = void(TV_CALLBACK*)(const char*);
	auto configure = reinterpret_cast<ConfigureFn>(library.Symbol(shortname, "configure"));
	if (!configure)
		return;

	// Every exit from here, an exception of the library's dialog too, gives the windows, the log and the plug-in
	// back in reverse order.
	wxWindowDisabler disabler;
	wxLogNull noisy;
	ScopedSinglePluginSuspend suspend(pid);
	// The folders are handed over only when not all plug-ins are loaded. Both functions are
	// optional, and they have to run before the dialog opens. The converted path is a temporary
	// that lives until the call returns.
	if (!allLoaded)
	{
		if (auto setSettingsDir = reinterpret_cast<SetFolderFn>(library.Symbol(shortname, "setSettingsDir")))
			setSettingsDir(SettingsFolderPath().ToString().utf8_str());
		if (auto setLogDir = reinterpret_cast<SetFolderFn>(library.Symbol(shortname, "setLogDir")))
			setLogDir(LogsFolderPath().ToString().utf8_str());
	}
	configure();
}

void PluginSelectorPanel::OnSettingsApplied()
{
	m_ComponentBoxes->GetDirPicker().Reset();
}

void PluginSelectorPanel::Apply()
{
	if (!m_FileList)
		return;

	// A copy of the configuration before any change, for the comparison further down.
	const AppConfiguration curconf(*g_Conf);
	ForEachPluginType(
		[&](const PluginInfo& row)
		{
			const wxString shortname = wxString::FromUTF8(row.shortname);
			if (m_ComponentBoxes->GetCombo(row.id).GetSelection() == wxNOT_FOUND)
				throw Exception::CannotApplySettings(this)
					.SetDiagMsg(wxString::Format(
						L"PluginSelectorPanel: Invalid or missing selection for the %ls plugin.", shortname.wc_str()))
					.SetUserMsg(wxString::Format(_("Please select a valid plugin for the %s."), shortname) + L"\n\n" +
								ApplyFailedNotice());
			g_Conf->BaseFilenames.Plugin(row.id) = wxFileName(SelectedFile(row.id));
		});

	// Before the comparison, so that the new paths are worked out with the folders as applied.
	ApplyFolderSettings(g_Conf->Folders);

	bool changed = false;
	ForEachPluginType(
		[&](const PluginInfo& row)
		{ changed |= wxFileName(PluginFilePath(curconf, row.id)) != wxFileName(PluginFilePath(*g_Conf, row.id)); });
	if (!changed)
		return;

	try
	{
		// A cancelled dialog becomes a silent refusal to apply; a plug-in that fails to load
		// becomes one that tells the user which type failed and why.
		const int result = s_applyPluginsRunner ? s_applyPluginsRunner(*this) : RunApplyPluginsDialog(*this);
		if (result == wxID_CANCEL)
			throw Exception::CannotApplySettings(this).MakeSilent().SetDiagMsg(L"User canceled plugin load process.");
	}
	catch (Exception::PluginError& ex)
	{
		throw Exception::CannotApplySettings(this)
			.SetDiagMsg(ex.GetDiagnosticMessage())
			.SetUserMsg(wxString::Format(_("The selected %s plugin failed to load.\n\nReason: %s\n\n"),
										 wxString::FromUTF8(PluginInfoOf(ex.PluginId).shortname), ex.GetUserMessage()) +
						ApplyFailedNotice());
	}
}
