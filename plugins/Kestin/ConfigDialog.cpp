/*
 * Shows the settings of the input plug-in as a property sheet: a General page, and a page for each
 * pad that exists and is not unplugged. Edits go straight into g_settings and the binding lists of
 * the devices; Apply and OK save them, and ShowConfigSheet reloads the settings after the sheet
 * closes. The lists on the pages are paired with vectors of device pointers and indices, so a
 * change to devices or bindings must be followed by a refill. A new binding comes from detection:
 * a command button starts a timer, its ticks poll the devices, and the control found goes to
 * BindCommand. Detection, effect tests and device diagnostics share one hook list and the same
 * devices, so a running one is stopped before another begins.
 */
#include "ConfigDialog.h"

#include "DeviceList.h"
#include "DualShock3Devices.h"
#include "InputUpdate.h"
#include "Kestin.h"
#include "KestinUi.h"
#include "KeyQueue.h"
#include "PadState.h"
#include "Settings.h"
#include "SettingsFile.h"
#include "WindowHooks.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/propdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <memory>

namespace Kestin
{
namespace
{
// Special values of PadPage::detecting. Another value there is the number of the command waiting
// for a control, so these three must not collide with the commands on the buttons, 12 to 40.
constexpr int DetectIdle = 0, DetectIgnoreKey = 127, DetectTest = 255;
// Ids of the pad list's context menu. A swap item is MenuSwapBase plus the row of the other pad,
// so the list has to stay below 100 rows to keep clear of MenuClear.
constexpr int MenuSwapBase = 20000, MenuClear = 20100;

// Indexed by the stored pad type, and also the order of the type choice, whose selection index is
// written back as the type. Reordering the names would change what a stored number means.
const wchar_t* const TypeNames[] = {L"Unplugged", L"Dualshock 2", L"Guitar"};

// PS2 control names of the pad's table, by index from 12.
const wchar_t* const CommandNames[] = {
	L"Lock Buttons", L"Lock Input", L"Lock Direction", L"Mouse",  L"Select", L"L3",    L"R3",   L"Start",
	L"Up",           L"Right",      L"Down",           L"Left",   L"L2",     L"R2",    L"L1",   L"R1",
	L"Triangle",     L"Circle",     L"Cross",          L"Square", L"Up",     L"Right", L"Down", L"Left",
	L"Up",           L"Right",      L"Down",           L"Left",   L"Analog",
};
struct CommandButton
{
	// The same numbering as CommandNames; added to Id_CommandBase it gives the window id of the
	// button.
	int32_t command;
	const wchar_t* label;
};
// The guitar is bound through the ordinary pad's command numbers and merely shows other labels:
// Fret 1 is command 25, which a normal pad page calls R2, and Fret 2 is 29, Circle.
const CommandButton GuitarButtons[] = {
	{12, L"Lock Buttons"}, {13, L"Lock Input"},     {14, L"Lock Direction"}, {25, L"Fret 1"},
	{29, L"Fret 2"},       {28, L"Fret 3"},         {30, L"Fret 4"},         {31, L"Fret 5"},
	{19, L"Start"},        {16, L"Select/Tilt"},    {32, L"Whammy Bar Up"},  {34, L"Whammy Bar Down"},
	{20, L"Strum Bar Up"}, {22, L"Strum Bar Down"},
};

// The format must take exactly one int, and the result must fit 63 characters and the terminator.
std::wstring Format(const wchar_t* format, int a)
{
	wchar_t text[64];
	std::swprintf(text, 64, format, a);
	return text;
}

// Without a multitap the first slot goes by its port alone, "Pad 1"; otherwise a letter gives the
// slot, so port 1, slot 2 is "Pad 2C".
std::wstring PadName(int port, int slot)
{
	wchar_t text[16];
	if (slot == 0 && !g_settings.multitap[port])
		std::swprintf(text, 16, L"Pad %i", port + 1);
	else
		std::swprintf(text, 16, L"Pad %i%c", port + 1, static_cast<wchar_t>(L'A' + slot));
	return text;
}

bool PadExists(int port, int slot)
{
	return slot == 0 || g_settings.multitap[port];
}

// The X window of a toplevel wx window (GTK on X11), for the window layer's event filter.
uintptr_t XidOf(wxWindow* window)
{
	using GetWindowFn = void* (*)(void*);
	using GetXidFn = unsigned long (*)(void*);
	// Looked up once by name among the libraries already loaded, so nothing here links against GTK
	// or GDK directly. If either symbol is absent the function returns 0 instead of failing.
	static const auto getWindow = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
	static const auto getXid = reinterpret_cast<GetXidFn>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
	if (!getWindow || !getXid || !window)
		return 0;
	// A GTK widget has no GDK window until it is realized, so the result is 0 for a dialog that
	// has not been shown yet.
	void* gdk = getWindow(wxGetTopLevelParent(window)->GetHandle());
	return gdk ? getXid(gdk) : 0;
}

// The default behind g_chooseFile. On cancel it returns false and leaves *path as it was.
bool ChooseFileWithDialog(wxWindow* parent, const FileChoice& choice, std::wstring* path)
{
	wxFileDialog dialog(parent, choice.title, choice.folder, choice.name,
						L"Kestin Config Files (*.kestin)|*.kestin|All Files (*.*)|*.*",
						choice.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST));
	if (dialog.ShowModal() != wxID_OK)
		return false;
	*path = dialog.GetPath().ToStdWstring();
	return true;
}

class Sheet;
// Set after the Sheet constructor has returned and cleared before the sheet is destroyed. Code
// that can run while pages are built or torn down, such as PadPage::StopDetection's callers, must
// therefore cope with null.
Sheet* s_sheet = nullptr;

// A track bar with its edit, showing 16.16 magnitudes on the scale of the track bars.
struct TrackBar
{
	wxSlider* slider = nullptr;
	wxTextCtrl* text = nullptr;

	// Zero stands for "no value" and is drawn as a disabled bar at 1.000. The sign is dropped,
	// since a Flip box shows it: -0x8000 puts the slider at 0x100000 and the text at "0.500".
	void Show(int32_t x, bool enable)
	{
		const int32_t magnitude = x == 0 ? 0x10000 : std::abs(x);
		slider->SetValue(TrackBarPosition(magnitude));
		text->ChangeValue(TrackBarText(magnitude));
		slider->Enable(enable && x != 0);
		text->Enable(false);
	}
	// Gives a magnitude of at least 1; the caller adds the sign from its Flip box.
	int32_t Read() const { return TrackBarValue(slider->GetValue()); }
};

// The slider starts at 0x200000, the position of 1.000, where the linear lower half meets the
// logarithmic upper half. A page step of 8192 is 256 units of magnitude in the lower half.
TrackBar MakeTrackBar(wxWindow* parent, int sliderId, int textId)
{
	TrackBar bar;
	bar.slider = new wxSlider(parent, sliderId, 0x200000, 1, TrackBarMax, wxDefaultPosition, wxSize(160, -1));
	bar.slider->SetPageSize(8192);
	bar.slider->SetTickFreq(0x100000);
	bar.text = new wxTextCtrl(parent, textId, L"", wxDefaultPosition, wxSize(70, -1), wxTE_READONLY);
	return bar;
}

class PadPage;

// Options, pad list and device list. The option controls mirror g_settings: Fill copies the
// settings into them and OnSwitch copies them back, so a setting changed elsewhere needs a Fill to
// show.
class GeneralPage : public wxPanel
{
public:
	explicit GeneralPage(wxWindow* parent);
	void Fill();
	void FillDeviceList();
	void FillPadList();
	wxMenu* MakePadMenu();

private:
	// The pad behind a row of m_pads. Slots without a multitap get no row, so a row number cannot
	// be turned into port and slot by arithmetic.
	struct PadRow
	{
		int port, slot;
	};
	void OnSwitch(wxCommandEvent& event);
	void OnPadSelected();
	void OnPadType(wxCommandEvent&);
	void OnAutoAnalog(wxCommandEvent&);
	void OnPadMenu(int id);
	void OnLoad(wxCommandEvent&);
	void OnSave(wxCommandEvent&);
	void OnTestDevice(wxCommandEvent&);
	int SelectedPad() const;
	void SwapPads(const PadRow& a, const PadRow& b);
	void ClearPad(const PadRow& pad);

	wxListCtrl* m_pads;
	wxListCtrl* m_devices;
	wxChoice* m_type;
	wxCheckBox* m_autoAnalog;
	// Runs parallel to the rows of m_pads; FillPadList rebuilds both together.
	std::vector<PadRow> m_padRows;
	// Parallel to the rows of m_devices. The devices belong to g_devices, so these pointers must
	// be renewed with FillDeviceList after that list changes.
	std::vector<Device*> m_deviceRows;
};

// The bindings of one pad: a list, an editor for the selected rows, and the buttons that start a
// detection. The page lives until Sheet::RebuildPadPages replaces it, so its pointer must not be
// kept across a change of pad type or multitap.
class PadPage : public wxPanel
{
public:
	PadPage(wxWindow* parent, int port, int slot, int padType);
	~PadPage() override;
	void Fill();
	void StopDetection();
	void StartDetection(int32_t command);
	std::wstring CommandName(int32_t command) const;
	int port, slot, padType;
	// DetectIdle, DetectIgnoreKey, DetectTest or the command being bound. It is set before Info()
	// is called, because Info() derives the capture flag from it.
	int detecting = DetectIdle;

private:
	// What a list row stands for: an element of the device's bindings, or of its ffBindings when
	// forceFeedback is set.
	struct Row
	{
		Device* device;
		bool forceFeedback;
		// Position in the device's vector for this port and slot. Erasing an element shifts the
		// later ones, so rows are rebuilt with Fill afterwards.
		int index;
	};
	void UpdateEditor();
	void ShowBindingEditor(bool show);
	std::vector<long> SelectedRows() const;
	void OnCommandButton(wxCommandEvent& event);
	void OnTick(wxTimerEvent&);
	void OnDelete();
	void OnClearAll(wxCommandEvent&);
	void OnSensitivity();
	void OnDeadZone();
	void OnTurbo(wxCommandEvent&);
	void OnControlPart(wxCommandEvent&);
	void OnAddEffect(uint8_t motor);
	void OnEffectType(wxCommandEvent&);
	void OnAxis(int axis);
	void OnTestEffect(wxCommandEvent&);
	void SelectOnly(long row);
	ActivationInfo Info();
	// Points into a vector, so the result is good just until a binding is added or erased there.
	Binding* BindingOf(const Row& row) const { return &row.device->bindings[port][slot][row.index]; }
	ForceFeedbackBinding* EffectOf(const Row& row) const { return &row.device->ffBindings[port][slot][row.index]; }

	wxListCtrl* m_list;
	wxStaticBoxSizer* m_bindingBox;
	wxStaticBoxSizer* m_effectBox;
	wxTextCtrl* m_deviceText;
	wxTextCtrl* m_commandText;
	wxChoice* m_control;
	TrackBar m_sensitivity, m_deadZone;
	wxCheckBox* m_flip;
	wxCheckBox* m_turbo;
	wxChoice* m_effectType;
	// The editor has room for six axes; further axes of a device are not shown.
	wxCheckBox* m_axisBox[6];
	TrackBar m_axisBar[6];
	wxCheckBox* m_axisFlip[6];
	wxChoice* m_effectDevice;
	// Parallel to the entries of m_effectDevice, whose selection indexes it.
	std::vector<Device*> m_effectDevices;
	std::vector<Row> m_rows;
	// Filled while a single absolute axis is selected and empty otherwise, which makes
	// OnControlPart ignore the choice.
	std::vector<uint32_t> m_partUids; // the choices of 4098
	wxTimer m_timer;
	// True while code itself changes the list or the editor. The selection events this raises
	// would otherwise re-enter UpdateEditor halfway through a refill.
	bool m_updating = false;
};

// The dialog itself. It owns no settings; it keeps the pages in step with g_settings and g_devices
// and makes sure detection ends before something it depends on changes.
class Sheet : public wxPropertySheetDialog
{
public:
	explicit Sheet(wxWindow* parent)
	{
		// Has to precede Create, which builds the book control according to this style.
		SetSheetStyle(wxPROPSHEET_NOTEBOOK);
		Create(parent, wxID_ANY, wxString::FromUTF8(VersionText()) + L" Settings");
		CreateButtons(wxOK | wxCANCEL | wxAPPLY);
		general = new GeneralPage(GetBookCtrl());
		GetBookCtrl()->AddPage(general, L"General");
		RebuildPadPages();
		general->Fill();
		// Sizes the dialog to its pages, so the pad pages have to exist by now.
		LayoutDialog();
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(false); }, wxID_APPLY);
		// The event is not skipped, so wxWidgets' own OK handling does not close the sheet; Apply
		// closes it once the save has worked.
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(true); }, wxID_OK);
		Bind(
			wxEVT_BUTTON,
			[this](wxCommandEvent& event)
			{
				// Ends the detection, then Skip lets the dialog close itself as cancelled.
				StopAllDetection();
				event.Skip();
			},
			wxID_CANCEL);
		// Another window coming to the front ends a detection.
		Bind(wxEVT_ACTIVATE,
			 [this](wxActivateEvent& event)
			 {
				 if (!event.GetActive())
					 StopAllDetection();
				 event.Skip();
			 });
		GetBookCtrl()->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING,
							[this](wxBookCtrlEvent& event)
							{
								StopAllDetection();
								event.Skip();
							});
	}

	// Replaces the pad pages after a change of pad type, multitap or whole configuration. Page 0,
	// General, stays. PadPage pointers held from before are dead afterwards.
	void RebuildPadPages()
	{
		StopAllDetection();
		wxBookCtrlBase* book = GetBookCtrl();
		// Deleting page 1 moves the next one into its place, so the index stays the same until
		// General alone is left.
		while (book->GetPageCount() > 1)
			book->DeletePage(1);
		pads.clear();
		for (int port = 0; port < PortCount; ++port)
			for (int slot = 0; slot < SlotCount; ++slot)
			{
				const int type = g_settings.padType[port][slot];
				if (!PadExists(port, slot) || type == PadType_Unplugged)
					continue;
				// A type that is neither unplugged nor guitar gets the ordinary pad's page. That
				// covers an out-of-range value from the settings, which FillPadList turns into a
				// DualShock 2 later.
				auto* page = new PadPage(book, port, slot, type == PadType_Guitar ? PadType_Guitar : 1);
				book->AddPage(page, PadName(port, slot));
				pads.push_back(page);
			}
	}
	// Renews the lists that hold Device pointers or binding indices. It does not reread the option
	// boxes; GeneralPage::Fill does that.
	void FillAll()
	{
		general->FillDeviceList();
		general->FillPadList();
		for (PadPage* page : pads)
			page->Fill();
	}
	void StopAllDetection()
	{
		for (PadPage* page : pads)
			page->StopDetection();
	}
	// Detection ends first, so that the save does not happen while a detection has devices
	// switched off.
	void Apply(bool close)
	{
		StopAllDetection();
		if (SaveSettings(nullptr) != 0)
			return; // the message was shown; the sheet stays open
		if (close)
			EndModal(wxID_OK);
	}

	GeneralPage* general;
	// In page order. The book control owns the pages; these are plain references to them.
	std::vector<PadPage*> pads;
};

// ---- General page ---------------------------------------------------------------------------------------------

struct SwitchBox
{
	int id;
	const wchar_t* label;
	// A pointer to member, which lets Fill and OnSwitch handle the boxes in a loop:
	// g_settings.*value is the byte behind the box.
	uint8_t Settings::*value;
};
// One entry for each check box that maps to a single byte of Settings. The constructor, Fill and
// OnSwitch loop over the table, so a plain option needs just a line here with a free id. Fill also
// addresses 1112 and 1126 by number.
const SwitchBox Switches[] = {
	{1124, L"Always hide cursor", &Settings::forceHide},
	{1120, L"Start without mouse focus", &Settings::mouseUnfocus},
	{1122, L"Monitor when in background", &Settings::background},
	{1123, L"Allow binding multiple PS2 controls to one PC control", &Settings::multipleBinding},
	{1111, L"DirectInput", &Settings::directInputGames},
	{1110, L"XInput (Xbox 360 controllers only)", &Settings::xInput},
	{1112, L"DualShock 3 native mode (Requires libusb)", &Settings::dualShock3},
	{107, L"Safe fullscreen exit on escape", &Settings::escapeFullscreenHack},
	{1119, L"Disable screensaver", &Settings::disableScreenSaver},
	{1114, L"Enable logging", &Settings::logging},
	{1129, L"Save state # in title", &Settings::saveStateTitle},
	{1125, L"Guitar Hero 2 Hack", &Settings::guitarHero2},
	{1126, L"Local volume control", &Settings::vistaVolume},
};
// Indexed by port.
constexpr int MultitapIds[PortCount] = {1118, 1121};

GeneralPage::GeneralPage(wxWindow* parent) : wxPanel(parent, 102)
{
	auto* top = new wxBoxSizer(wxHORIZONTAL);
	auto* left = new wxBoxSizer(wxVERTICAL);
	auto* keyboard = new wxStaticBoxSizer(wxVERTICAL, this, L"Keyboard API");
	const wchar_t* const keyboardModes[] = {L"DirectInput", L"Windows messaging (Recommended)",
											L"Raw input (XP and later only)"};
	// Keyboard modes count from 1, hence the extra 1 in the id. wxRB_GROUP on the first button
	// opens a group of its own, which keeps this choice independent of the mouse buttons below.
	for (int i = 0; i < 3; ++i)
		keyboard->Add(new wxRadioButton(keyboard->GetStaticBox(), Id_KeyboardModeBase + 1 + i, keyboardModes[i],
										wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0));
	auto* mouse = new wxStaticBoxSizer(wxVERTICAL, this, L"Mouse API");
	const wchar_t* const mouseModes[] = {L"Disable", L"DirectInput", L"Windows messaging (Recommended)",
										 L"Raw input (XP and later only)"};
	// Mouse modes count from 0, which is "Disable", so the id is the base plus the mode itself.
	for (int i = 0; i < 4; ++i)
		mouse->Add(new wxRadioButton(mouse->GetStaticBox(), Id_MouseModeBase + i, mouseModes[i], wxDefaultPosition,
									 wxDefaultSize, i == 0 ? wxRB_GROUP : 0));
	left->Add(keyboard, 0, wxEXPAND | wxALL, 4);
	left->Add(mouse, 0, wxEXPAND | wxALL, 4);
	auto* options = new wxStaticBoxSizer(wxVERTICAL, this, L"Options");
	for (const SwitchBox& entry : Switches)
		options->Add(new wxCheckBox(options->GetStaticBox(), entry.id, entry.label));
	// These two are bits of the one field closeHacks and exclude each other, so they are handled
	// apart from the Switches table.
	options->Add(new wxCheckBox(options->GetStaticBox(), Id_CloseHackEscape, L"Send escape on window close"));
	options->Add(new wxCheckBox(options->GetStaticBox(), Id_CloseHackExit, L"Exit emulator on window close"));
	left->Add(options, 0, wxEXPAND | wxALL, 4);
	top->Add(left, 0, wxEXPAND);

	auto* right = new wxBoxSizer(wxVERTICAL);
	auto* padBox = new wxStaticBoxSizer(wxVERTICAL, this, L"Pads");
	padBox->Add(new wxCheckBox(padBox->GetStaticBox(), MultitapIds[0], L"Port 1 Multitap"));
	padBox->Add(new wxCheckBox(padBox->GetStaticBox(), MultitapIds[1], L"Port 2 Multitap"));
	m_pads = new wxListCtrl(padBox->GetStaticBox(), Id_PadList, wxDefaultPosition, wxSize(250, 130),
							wxLC_REPORT | wxLC_SINGLE_SEL);
	m_pads->AppendColumn(L"Pad", wxLIST_FORMAT_LEFT, 50);
	m_pads->AppendColumn(L"Type", wxLIST_FORMAT_LEFT, 120);
	m_pads->AppendColumn(L"Bindings", wxLIST_FORMAT_LEFT, 70);
	padBox->Add(m_pads, 1, wxEXPAND);
	m_type = new wxChoice(padBox->GetStaticBox(), Id_PadType);
	for (const wchar_t* name : TypeNames)
		m_type->Append(name);
	padBox->Add(m_type, 0, wxEXPAND | wxTOP, 4);
	m_autoAnalog = new wxCheckBox(padBox->GetStaticBox(), Id_AutoAnalog, L"Use analog mode if possible - PS1 only");
	padBox->Add(m_autoAnalog);
	right->Add(padBox, 1, wxEXPAND | wxALL, 4);
	auto* deviceBox = new wxStaticBoxSizer(wxVERTICAL, this, L"Device Diagnostics");
	m_devices = new wxListCtrl(deviceBox->GetStaticBox(), Id_DeviceList, wxDefaultPosition, wxSize(250, 130),
							   wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
	m_devices->AppendColumn(L"Device", wxLIST_FORMAT_LEFT, 230);
	deviceBox->Add(m_devices, 1, wxEXPAND);
	auto* deviceButtons = new wxBoxSizer(wxHORIZONTAL);
	deviceButtons->Add(new wxButton(deviceBox->GetStaticBox(), Id_TestDevice, L"Test Device"));
	deviceButtons->Add(new wxButton(deviceBox->GetStaticBox(), Id_Refresh, L"Refresh"));
	deviceBox->Add(deviceButtons);
	right->Add(deviceBox, 1, wxEXPAND | wxALL, 4);
	auto* files = new wxBoxSizer(wxHORIZONTAL);
	files->Add(new wxButton(this, Id_LoadBindings, L"Load Bindings"));
	files->Add(new wxButton(this, Id_SaveBindings, L"Save Bindings"));
	right->Add(files, 0, wxALL, 4);
	top->Add(right, 1, wxEXPAND);
	SetSizer(top);

	// Command events travel up from the static boxes to the page, so one handler serves the option
	// boxes and both radio groups.
	Bind(wxEVT_CHECKBOX, &GeneralPage::OnSwitch, this);
	Bind(wxEVT_RADIOBUTTON, &GeneralPage::OnSwitch, this);
	m_autoAnalog->Bind(wxEVT_CHECKBOX, &GeneralPage::OnAutoAnalog, this);
	m_type->Bind(wxEVT_CHOICE, &GeneralPage::OnPadType, this);
	// Moving the selection can raise a deselect and a select; listening to both also catches the
	// case where no row is left selected.
	m_pads->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { OnPadSelected(); });
	m_pads->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { OnPadSelected(); });
	m_pads->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK,
				 [this](wxListEvent&)
				 {
					 // MakePadMenu hands over ownership, and returns null when no pad is selected.
					 std::unique_ptr<wxMenu> menu(MakePadMenu());
					 if (!menu)
						 return;
					 const int id = g_popupMenu(this, *menu);
					 if (id != wxID_NONE)
						 OnPadMenu(id);
				 });
	Bind(wxEVT_BUTTON, &GeneralPage::OnLoad, this, Id_LoadBindings);
	Bind(wxEVT_BUTTON, &GeneralPage::OnSave, this, Id_SaveBindings);
	Bind(wxEVT_BUTTON, &GeneralPage::OnTestDevice, this, Id_TestDevice);
	m_devices->Bind(wxEVT_LIST_ITEM_ACTIVATED,
					[this](wxListEvent&)
					{
						// OnTestDevice ignores its event, so an empty one is enough to make a
						// double click act like the Test Device button.
						wxCommandEvent e;
						OnTestDevice(e);
					});
	Bind(
		wxEVT_BUTTON,
		[](wxCommandEvent&)
		{
			// The rows hold Device pointers, so the lists are refilled right after the device list
			// is renewed.
			RefreshEnabledDevices(true);
			if (s_sheet)
				s_sheet->FillAll();
		},
		Id_Refresh);
}

// Brings the page in line with g_settings, correcting values the controls cannot show. SetValue
// raises no event here, so filling does not run OnSwitch.
void GeneralPage::Fill()
{
	if (!DualShock3Available())
	{
		// The setting is cleared as well as the box disabled; OnSwitch reads the box even when it
		// is disabled and would otherwise keep a stored 1.
		g_settings.dualShock3 = 0;
		FindWindow(1112)->Disable();
	}
	for (const SwitchBox& entry : Switches)
		wxDynamicCast(FindWindow(entry.id), wxCheckBox)->SetValue(g_settings.*entry.value != 0);
	for (int port = 0; port < PortCount; ++port)
		wxDynamicCast(FindWindow(MultitapIds[port]), wxCheckBox)->SetValue(g_settings.multitap[port] != 0);
	wxDynamicCast(FindWindow(Id_CloseHackEscape), wxCheckBox)
		->SetValue((g_settings.closeHacks & CloseHack_SendEscape) != 0);
	wxDynamicCast(FindWindow(Id_CloseHackExit), wxCheckBox)->SetValue((g_settings.closeHacks & CloseHack_Exit) != 0);
	FindWindow(1126)->Enable(g_settings.osVersion >= 6);
	// The mode is added to an id base below, so it has to be in range first: a keyboard mode of 7
	// would make FindWindow look for something that is not one of the three buttons.
	if (g_settings.keyboardMode < 1 || g_settings.keyboardMode > 3)
		g_settings.keyboardMode = Api_WindowMessages;
	if (g_settings.mouseMode < 0 || g_settings.mouseMode > 3)
		g_settings.mouseMode = 0;
	wxDynamicCast(FindWindow(Id_KeyboardModeBase + g_settings.keyboardMode), wxRadioButton)->SetValue(true);
	wxDynamicCast(FindWindow(Id_MouseModeBase + g_settings.mouseMode), wxRadioButton)->SetValue(true);
	const bool raw = g_rawInputAvailable();
	FindWindow(Id_KeyboardModeBase + 3)->Enable(raw);
	FindWindow(Id_MouseModeBase + 3)->Enable(raw);
	FillDeviceList();
	FillPadList();
}

// Lists the enabled devices except the one whose api is Api_IgnoreKeys, which PadPage uses for
// binding ignored keys.
void GeneralPage::FillDeviceList()
{
	m_devices->DeleteAllItems();
	m_deviceRows.clear();
	for (auto& device : g_devices)
		if (device->enabled && device->api != Api_IgnoreKeys)
		{
			m_devices->InsertItem(m_devices->GetItemCount(), device->displayName);
			m_deviceRows.push_back(device.get());
		}
}

void GeneralPage::FillPadList()
{
	// The selection is remembered by row number, since DeleteAllItems drops it. If a multitap was
	// switched off meanwhile and that row is gone, nothing is selected.
	const int selected = SelectedPad();
	m_pads->DeleteAllItems();
	m_padRows.clear();
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			if (!PadExists(port, slot))
				continue;
			// A reference, so that the correction of a bad type is stored in g_settings and does
			// not just affect the text. TypeNames has three entries, and the type indexes it
			// below.
			int& type = g_settings.padType[port][slot];
			if (type < 0 || type > 2)
				type = PadType_DualShock2;
			// Counts controls and effects of enabled devices, the same ones the pad page lists.
			// Two controls and one effect show as 3.
			int count = 0;
			for (auto& device : g_devices)
				if (device->enabled)
					count +=
						static_cast<int>(device->bindings[port][slot].size() + device->ffBindings[port][slot].size());
			const long row = m_pads->InsertItem(m_pads->GetItemCount(), PadName(port, slot));
			m_pads->SetItem(row, 1, TypeNames[type]);
			m_pads->SetItem(row, 2, Format(L"%i", count));
			m_padRows.push_back({port, slot});
		}
	if (selected >= 0 && selected < m_pads->GetItemCount())
		m_pads->SetItemState(selected, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
	// Called directly because an empty selection raises no event, and the type and analog controls
	// must then be disabled.
	OnPadSelected();
}

// Returns -1 when no row is selected.
int GeneralPage::SelectedPad() const
{
	return static_cast<int>(m_pads->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

// Shows the type and analog mode of the selected pad and locks both controls without one. The
// analog box also stays locked once g_hostIdentified is set.
void GeneralPage::OnPadSelected()
{
	const int row = SelectedPad();
	m_type->Enable(row >= 0);
	m_autoAnalog->Enable(row >= 0 && !g_hostIdentified);
	if (row < 0)
		return;
	const PadRow& pad = m_padRows[row];
	m_type->SetSelection(g_settings.padType[pad.port][pad.slot]);
	m_autoAnalog->SetValue(g_settings.autoAnalog[pad.port][pad.slot] != 0);
}

void GeneralPage::OnPadType(wxCommandEvent&)
{
	const int row = SelectedPad();
	if (row < 0 || m_type->GetSelection() < 0)
		return;
	// The choice lists the types in the order of their numbers, so its index is the type.
	g_settings.padType[m_padRows[row].port][m_padRows[row].slot] = m_type->GetSelection();
	// The type decides whether a pad has a page and which buttons it carries, so the pages are
	// rebuilt before being filled.
	s_sheet->RebuildPadPages();
	s_sheet->FillAll();
}

void GeneralPage::OnAutoAnalog(wxCommandEvent&)
{
	const int row = SelectedPad();
	if (row >= 0)
		g_settings.autoAnalog[m_padRows[row].port][m_padRows[row].slot] = m_autoAnalog->GetValue() ? 1 : 0;
}

// Reads back the whole page whichever control changed. Rebuilding the pages and refreshing the
// devices come after g_settings is complete, since both work from it.
void GeneralPage::OnSwitch(wxCommandEvent& event)
{
	if (event.GetEventObject() == m_autoAnalog)
		return;
	auto* escape = wxDynamicCast(FindWindow(Id_CloseHackEscape), wxCheckBox);
	auto* exit = wxDynamicCast(FindWindow(Id_CloseHackExit), wxCheckBox);
	// The two close options exclude each other: ticking one clears the other, so closeHacks ends
	// up with at most one of the two bits. Both may be off.
	if (event.GetId() == Id_CloseHackEscape && escape->GetValue())
		exit->SetValue(false);
	if (event.GetId() == Id_CloseHackExit && exit->GetValue())
		escape->SetValue(false);
	// Kept from before the loop, so that the volume is set to 100 just when the local control goes
	// from on to off, not on each click while it is off.
	const uint8_t oldVolumeControl = g_settings.vistaVolume;
	for (const SwitchBox& entry : Switches)
		g_settings.*entry.value = wxDynamicCast(FindWindow(entry.id), wxCheckBox)->GetValue() ? 1 : 0;
	bool multitapChanged = false;
	for (int port = 0; port < PortCount; ++port)
	{
		const uint8_t on = wxDynamicCast(FindWindow(MultitapIds[port]), wxCheckBox)->GetValue() ? 1 : 0;
		multitapChanged = multitapChanged || on != g_settings.multitap[port];
		g_settings.multitap[port] = on;
	}
	g_settings.closeHacks =
		static_cast<uint8_t>((escape->GetValue() ? CloseHack_SendEscape : 0) | (exit->GetValue() ? CloseHack_Exit : 0));
	for (int mode = 1; mode <= 3; ++mode)
		if (wxDynamicCast(FindWindow(Id_KeyboardModeBase + mode), wxRadioButton)->GetValue())
			g_settings.keyboardMode = mode;
	for (int mode = 0; mode <= 3; ++mode)
		if (wxDynamicCast(FindWindow(Id_MouseModeBase + mode), wxRadioButton)->GetValue())
			g_settings.mouseMode = mode;
	if (oldVolumeControl && !g_settings.vistaVolume)
		SetVolume(100);
	// A multitap adds or removes slots 1 and up, and pages exist for present pads alone.
	if (multitapChanged)
		s_sheet->RebuildPadPages();
	RefreshEnabledDevices(false);
	s_sheet->FillAll();
}

// Offers a swap with each other listed pad and a clear of the selected one. With Pad 1 in row 0
// selected and Pad 2 in row 1, the swap item has id 20001. The caller owns the menu; null means no
// selection.
wxMenu* GeneralPage::MakePadMenu()
{
	const int row = SelectedPad();
	if (row < 0)
		return nullptr;
	auto* menu = new wxMenu;
	for (size_t other = 0; other < m_padRows.size(); ++other)
		if (static_cast<int>(other) != row)
			menu->Append(MenuSwapBase + static_cast<int>(other),
						 L"Swap with " + PadName(m_padRows[other].port, m_padRows[other].slot));
	menu->AppendSeparator();
	menu->Append(MenuClear, L"Clear " + PadName(m_padRows[row].port, m_padRows[row].slot) + L" Bindings");
	return menu;
}

// Works on the rows the menu was made from: m_padRows is not refilled until the swap or clear is
// done, so the id still names the right pad.
void GeneralPage::OnPadMenu(int id)
{
	const int row = SelectedPad();
	if (row < 0)
		return;
	if (id == MenuClear)
		ClearPad(m_padRows[row]);
	else if (id >= MenuSwapBase && id < MenuSwapBase + static_cast<int>(m_padRows.size()))
		SwapPads(m_padRows[row], m_padRows[id - MenuSwapBase]);
	else
		return;
	s_sheet->RebuildPadPages();
	s_sheet->FillAll();
}

// Exchanges type, analog mode and bindings, also for devices that are disabled at the moment, so
// their bindings follow the pad. The references point into m_padRows, which must not be refilled
// meanwhile.
void GeneralPage::SwapPads(const PadRow& a, const PadRow& b)
{
	std::swap(g_settings.padType[a.port][a.slot], g_settings.padType[b.port][b.slot]);
	std::swap(g_settings.autoAnalog[a.port][a.slot], g_settings.autoAnalog[b.port][b.slot]);
	for (auto& device : g_devices)
	{
		std::swap(device->bindings[a.port][a.slot], device->bindings[b.port][b.slot]);
		std::swap(device->ffBindings[a.port][a.slot], device->ffBindings[b.port][b.slot]);
	}
}

// Empties the pad for disabled devices too, unlike PadPage::OnClearAll, which reaches just the
// devices with rows. Type and analog mode stay.
void GeneralPage::ClearPad(const PadRow& pad)
{
	for (auto& device : g_devices)
	{
		device->bindings[pad.port][pad.slot].clear();
		device->ffBindings[pad.port][pad.slot].clear();
	}
}

// Replaces the configuration in memory by that of a chosen file; on cancel nothing changes.
// Detection ends first, since loading replaces the bindings it would add to, and the pages are
// rebuilt because pad types may differ.
void GeneralPage::OnLoad(wxCommandEvent&)
{
	std::wstring path;
	const FileChoice choice = {false, L"Load Kestin Configuration", g_settings.lastConfigPath,
							   g_settings.lastConfigName};
	if (!g_chooseFile(this, choice, &path))
		return;
	s_sheet->StopAllDetection();
	LoadSettings(true, wxString(path).utf8_str());
	s_sheet->RebuildPadPages();
	Fill();
	s_sheet->FillAll();
}

void GeneralPage::OnSave(wxCommandEvent&)
{
	std::wstring path;
	const FileChoice choice = {true, L"Save Kestin Configuration", g_settings.lastConfigPath,
							   g_settings.lastConfigName};
	if (g_chooseFile(this, choice, &path))
		SaveSettings(wxString(path).utf8_str());
}

// ---- Device diagnostics ---------------------------------------------------------------------------------------

class Diagnostics : public wxDialog
{
public:
	Diagnostics(wxWindow* parent, Device* device)
		: wxDialog(parent, 109, device->displayName), m_device(device), m_timer(this)
	{
		m_list = new wxListCtrl(this, Id_DiagnosticsList, wxDefaultPosition, wxSize(260, 300), wxLC_REPORT);
		m_list->AppendColumn(L"Control", wxLIST_FORMAT_LEFT, 151);
		m_list->AppendColumn(L"Value", wxLIST_FORMAT_LEFT, 90);
		// Row i shows virtualControls[i]; Tick relies on this when it writes values by index.
		for (size_t i = 0; i < device->virtualControls.size(); ++i)
		{
			m_list->InsertItem(static_cast<long>(i), device->GetVirtualControlName(static_cast<int32_t>(i)));
			m_list->SetItem(static_cast<long>(i), 1, L"?");
		}
		auto* sizer = new wxBoxSizer(wxVERTICAL);
		sizer->Add(m_list, 1, wxEXPAND | wxALL, 6);
		sizer->Add(CreateButtonSizer(wxOK), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 6);
		SetSizerAndFit(sizer);
		Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
		m_timer.Start(200);
	}
	// The timer stops first so that no further tick can read the devices and activate them again
	// after they are deactivated.
	~Diagnostics() override
	{
		m_timer.Stop();
		DeactivateAllDevices();
		WindowHooks::ListC().Release();
	}

private:
	void Tick()
	{
		// Attached here and not in the constructor because the dialog has an X window once it is
		// shown; before that XidOf gives 0.
		WindowHooks::ListC().Attach(XidOf(this));
		// Old values mean something if the device was already active before this read. On the
		// first active tick all rows are written, which replaces the question marks.
		const bool wasActive = m_device->active;
		ActivationInfo info;
		info.window = XidOf(this);
		info.hooks = &WindowHooks::ListC();
		ReadAllDevices(info);
		if (!m_device->active)
		{
			for (long i = 0; i < m_list->GetItemCount(); ++i)
				m_list->SetItem(i, 1, L"?");
			return;
		}
		for (size_t i = 0; i < m_device->virtualValues.size(); ++i)
		{
			const int32_t value = m_device->virtualValues[i];
			// An unchanged value is skipped, so a tick rewrites just the rows that moved.
			if (wasActive && value == m_device->oldVirtualValues[i])
				continue;
			m_list->SetItem(static_cast<long>(i), 1, DiagnosticsText(m_device->virtualControls[i].uid, value));
		}
		m_device->PostRead();
	}

	// Not owned. The dialog runs modally inside OnTestDevice, which refreshes the devices after
	// the dialog is gone.
	Device* m_device;
	wxListCtrl* m_list;
	wxTimer m_timer;
};

// Runs the diagnostics with the chosen device alone: the others are disabled first, so that
// ReadAllDevices in the dialog's ticks does not read them. RefreshEnabledDevices brings them back
// afterwards.
void GeneralPage::OnTestDevice(wxCommandEvent&)
{
	const long row = m_devices->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
	if (row < 0 || static_cast<size_t>(row) >= m_deviceRows.size())
		return;
	s_sheet->StopAllDetection();
	Device* chosen = m_deviceRows[row];
	for (auto& device : g_devices)
		if (device.get() != chosen)
			DisableDevice(device.get());
	{
		// The enclosing block makes the dialog's destructor stop its timer and release the hooks
		// before the key queue is cleared and the other devices return.
		Diagnostics dialog(this, chosen);
		dialog.ShowModal();
	}
	ClearKeyQueue();
	RefreshEnabledDevices(false);
	s_sheet->FillAll();
}

// ---- Pad pages ------------------------------------------------------------------------------------------------

PadPage::PadPage(wxWindow* parent, int port_, int slot_, int padType_)
	: wxPanel(parent, padType_ == PadType_Guitar ? 106 : 105), port(port_), slot(slot_), padType(padType_),
	  m_timer(this)
{
	auto* top = new wxBoxSizer(wxHORIZONTAL);
	auto* left = new wxBoxSizer(wxVERTICAL);
	// Without wxLC_SINGLE_SEL several rows can be selected; the editor then shows combined values
	// and changes them together.
	m_list = new wxListCtrl(this, Id_BindingList, wxDefaultPosition, wxSize(280, 220), wxLC_REPORT);
	m_list->AppendColumn(L"Device", wxLIST_FORMAT_LEFT, 101);
	m_list->AppendColumn(L"PC Control", wxLIST_FORMAT_LEFT, 70);
	m_list->AppendColumn(L"PS2 Control", wxLIST_FORMAT_LEFT, 84);
	left->Add(m_list, 1, wxEXPAND | wxALL, 4);
	auto* listButtons = new wxBoxSizer(wxHORIZONTAL);
	listButtons->Add(new wxButton(this, Id_DeleteSelected, L"Delete Selected"));
	listButtons->Add(new wxButton(this, Id_ClearAll, L"Clear All"));
	auto* ignore = new wxButton(this, Id_IgnoreKey, L"Ignore Key");
	// Ignored keys are stored under port 0, slot 0, so this page alone can list them.
	ignore->Enable(port == 0 && slot == 0);
	listButtons->Add(ignore);
	left->Add(listButtons, 0, wxALL, 4);

	// The binding editor and, in its place, the force-feedback editor.
	m_bindingBox = new wxStaticBoxSizer(wxVERTICAL, this, L"Configure Binding");
	m_bindingBox->GetStaticBox()->SetId(Id_BindingGroup);
	wxWindow* box = m_bindingBox->GetStaticBox();
	m_deviceText = new wxTextCtrl(box, Id_BindingDevice, L"", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
	m_commandText = new wxTextCtrl(box, Id_BindingCommand, L"", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
	m_control = new wxChoice(box, Id_BindingControl);
	m_sensitivity = MakeTrackBar(box, Id_Sensitivity, Id_SensitivityText);
	m_flip = new wxCheckBox(box, Id_Flip, L"Flip");
	// The third state shows a selection in which some bindings have turbo and others do not.
	m_turbo = new wxCheckBox(box, Id_Turbo, L"Turbo", wxDefaultPosition, wxDefaultSize,
							 wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
	m_deadZone = MakeTrackBar(box, Id_DeadZone, Id_DeadZoneText);
	m_bindingBox->Add(m_deviceText, 0, wxEXPAND);
	m_bindingBox->Add(m_control, 0, wxEXPAND);
	m_bindingBox->Add(m_commandText, 0, wxEXPAND);
	auto* sensitivityRow = new wxBoxSizer(wxHORIZONTAL);
	sensitivityRow->Add(new wxStaticText(box, wxID_ANY, L"Sensitivity:"), 0, wxALIGN_CENTER_VERTICAL);
	sensitivityRow->Add(m_sensitivity.slider);
	sensitivityRow->Add(m_sensitivity.text);
	sensitivityRow->Add(m_flip, 0, wxALIGN_CENTER_VERTICAL);
	m_bindingBox->Add(sensitivityRow);
	auto* deadZoneRow = new wxBoxSizer(wxHORIZONTAL);
	deadZoneRow->Add(new wxStaticText(box, wxID_ANY, L"Dead Zone:"), 0, wxALIGN_CENTER_VERTICAL);
	deadZoneRow->Add(m_deadZone.slider);
	deadZoneRow->Add(m_deadZone.text);
	deadZoneRow->Add(m_turbo, 0, wxALIGN_CENTER_VERTICAL);
	m_bindingBox->Add(deadZoneRow);
	left->Add(m_bindingBox, 0, wxEXPAND | wxALL, 4);

	m_effectBox = new wxStaticBoxSizer(wxVERTICAL, this, L"");
	m_effectBox->GetStaticBox()->SetId(Id_EffectGroup);
	wxWindow* effectBox = m_effectBox->GetStaticBox();
	m_effectType = new wxChoice(effectBox, Id_EffectType);
	m_effectBox->Add(m_effectType, 0, wxEXPAND);
	for (int axis = 0; axis < 6; ++axis)
	{
		auto* row = new wxBoxSizer(wxHORIZONTAL);
		// The controls of an axis have ids 16 apart from those of the next: the box of the third
		// axis is Id_AxisBox + 32.
		m_axisBox[axis] = new wxCheckBox(effectBox, Id_AxisBox + 16 * axis, Format(L"Axis %i", axis + 1));
		m_axisBar[axis] = MakeTrackBar(effectBox, Id_AxisSlider + 16 * axis, Id_AxisText + 16 * axis);
		m_axisFlip[axis] = new wxCheckBox(effectBox, Id_AxisFlip + 16 * axis, L"Flip");
		row->Add(m_axisBox[axis], 0, wxALIGN_CENTER_VERTICAL);
		row->Add(m_axisBar[axis].slider);
		row->Add(m_axisBar[axis].text);
		row->Add(m_axisFlip[axis], 0, wxALIGN_CENTER_VERTICAL);
		m_effectBox->Add(row);
		// The axis number is captured by value, as the loop variable is gone when the event
		// arrives. Box, flip and slider all end in OnAxis, which reads the three together.
		m_axisBox[axis]->Bind(wxEVT_CHECKBOX, [this, axis](wxCommandEvent&) { OnAxis(axis); });
		m_axisFlip[axis]->Bind(wxEVT_CHECKBOX, [this, axis](wxCommandEvent&) { OnAxis(axis); });
		m_axisBar[axis].slider->Bind(wxEVT_SLIDER, [this, axis](wxCommandEvent&) { OnAxis(axis); });
	}
	auto* effectButtons = new wxBoxSizer(wxHORIZONTAL);
	effectButtons->Add(new wxButton(effectBox, Id_TestEffect, L"Test"));
	effectButtons->Add(new wxButton(effectBox, Id_BackToControls, L"Back to Controls"));
	m_effectBox->Add(effectButtons);
	left->Add(m_effectBox, 0, wxEXPAND | wxALL, 4);
	top->Add(left, 1, wxEXPAND);

	auto* right = new wxBoxSizer(wxVERTICAL);
	auto* buttons = new wxGridSizer(4, 2, 2);
	if (padType == PadType_Guitar)
		for (const CommandButton& button : GuitarButtons)
			buttons->Add(new wxButton(this, Id_CommandBase + button.command, button.label));
	else
		for (int32_t command = Cmd_LockButtons; command <= Cmd_Analog; ++command)
		{
			std::wstring label = CommandNames[command - Cmd_LockButtons];
			// The table names stick directions just "Up" or "Left", like the direction buttons, so
			// the stick is put in front: command 32 becomes "L-Stick Up" and 36 "R-Stick Up".
			if (command >= Cmd_LStickUp && command < Cmd_Analog)
				label = (command < Cmd_RStickUp ? L"L-Stick " : L"R-Stick ") + label;
			buttons->Add(new wxButton(this, Id_CommandBase + command, label));
		}
	right->Add(buttons, 0, wxALL, 4);
	auto* add = new wxStaticBoxSizer(wxVERTICAL, this, L"Add Force Feedback Effect");
	m_effectDevice = new wxChoice(add->GetStaticBox(), Id_EffectDevice);
	add->Add(m_effectDevice, 0, wxEXPAND);
	auto* motors = new wxBoxSizer(wxHORIZONTAL);
	motors->Add(new wxButton(add->GetStaticBox(), Id_BigMotor, L"Big Motor"));
	motors->Add(new wxButton(add->GetStaticBox(), Id_SmallMotor, L"Small Motor"));
	add->Add(motors);
	right->Add(add, 0, wxEXPAND | wxALL, 4);
	top->Add(right, 0, wxEXPAND);
	SetSizer(top);

	// Bound for the full range on a guitar page as well; ids without a button there simply raise
	// no event.
	for (int32_t command = Cmd_LockButtons; command <= Cmd_Analog; ++command)
		Bind(wxEVT_BUTTON, &PadPage::OnCommandButton, this, Id_CommandBase + command);
	Bind(wxEVT_BUTTON, &PadPage::OnCommandButton, this, Id_IgnoreKey);
	Bind(
		wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, Id_DeleteSelected);
	Bind(wxEVT_BUTTON, &PadPage::OnClearAll, this, Id_ClearAll);
	// Deselecting the rows brings the binding editor back, since the effect editor needs a
	// selected effect.
	Bind(
		wxEVT_BUTTON, [this](wxCommandEvent&) { SelectOnly(-1); }, Id_BackToControls);
	Bind(wxEVT_BUTTON, &PadPage::OnTestEffect, this, Id_TestEffect);
	Bind(
		wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddEffect(0); }, Id_BigMotor);
	Bind(
		wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddEffect(1); }, Id_SmallMotor);
	m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateEditor(); });
	m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateEditor(); });
	m_list->Bind(wxEVT_LIST_KEY_DOWN,
				 [this](wxListEvent& event)
				 {
					 if (event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_BACK)
						 OnDelete();
				 });
	m_sensitivity.slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnSensitivity(); });
	m_flip->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSensitivity(); });
	m_deadZone.slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnDeadZone(); });
	m_turbo->Bind(wxEVT_CHECKBOX, &PadPage::OnTurbo, this);
	m_control->Bind(wxEVT_CHOICE, &PadPage::OnControlPart, this);
	m_effectType->Bind(wxEVT_CHOICE, &PadPage::OnEffectType, this);
	Bind(wxEVT_TIMER, &PadPage::OnTick, this);
	// A key pressed on the page itself (not one being detected) ends the detection.
	Bind(wxEVT_KEY_DOWN,
		 [this](wxKeyEvent& event)
		 {
			 StopDetection();
			 event.Skip();
		 });
	Fill();
}

// Ends a detection still running, so that neither the shared hooks nor disabled devices are left
// behind. An idle page returns at once.
PadPage::~PadPage()
{
	StopDetection();
}

// The PS2 control's name as the list shows it, taken from this page's own button where there is
// one, so command 25 reads "R2" on a pad and "Fret 1" on a guitar. Unknown commands give an empty
// text.
std::wstring PadPage::CommandName(int32_t command) const
{
	if (command == Cmd_IgnoreKey)
		return L"Ignore Key";
	// Has to come before the stick test below, which would name commands 32 and 34 after the left
	// stick.
	if (padType == PadType_Guitar && (command == Cmd_LStickUp || command == 34))
		return command == Cmd_LStickUp ? L"Whammy Bar Up" : L"Whammy Bar Down";
	if (command >= Cmd_LStickUp && command < Cmd_Analog)
		return std::wstring(command < Cmd_RStickUp ? L"L" : L"R") + L"-Stick " +
			   CommandNames[command - Cmd_LockButtons];
	// Guards the table index used at the end.
	if (command < Cmd_LockButtons || command > Cmd_Analog)
		return L"";
	if (wxWindow* button = FindWindow(Id_CommandBase + command))
	{
		const std::wstring label = button->GetLabel().ToStdWstring();
		return label.size() >= 1 && label.size() <= 18 ? label : L"";
	}
	// Reached for commands without a button on this page, such as 21 on a guitar, which gives
	// "Right".
	return CommandNames[command - Cmd_LockButtons];
}

// Rebuilds the list and the device choice from g_devices. Rows run device by device, controls
// before effects, in vector order; OnDelete depends on that. The selection is lost, so callers
// that want a row selected do it afterwards.
void PadPage::Fill()
{
	m_updating = true;
	m_list->DeleteAllItems();
	m_rows.clear();
	for (auto& device : g_devices)
	{
		if (!device->enabled)
			continue;
		for (size_t i = 0; i < device->bindings[port][slot].size(); ++i)
		{
			const Binding& binding = device->bindings[port][slot][i];
			const long row = m_list->InsertItem(m_list->GetItemCount(), device->displayName);
			m_list->SetItem(row, 1, device->GetVirtualControlName(binding.controlIndex));
			m_list->SetItem(row, 2, CommandName(binding.command));
			m_rows.push_back({device.get(), false, static_cast<int>(i)});
		}
		for (size_t i = 0; i < device->ffBindings[port][slot].size(); ++i)
		{
			const ForceFeedbackBinding& binding = device->ffBindings[port][slot][i];
			const long row = m_list->InsertItem(m_list->GetItemCount(), device->displayName);
			m_list->SetItem(row, 1, device->effectTypes[binding.effectIndex].displayName);
			m_list->SetItem(row, 2, binding.motor ? L"Small Motor" : L"Big Motor");
			m_rows.push_back({device.get(), true, static_cast<int>(i)});
		}
	}
	m_effectDevice->Clear();
	m_effectDevices.clear();
	// An effect needs a type and an axis to act on, so devices lacking either are not offered.
	// OnAddEffect relies on this when it takes effectTypes[0].
	for (auto& device : g_devices)
		if (device->enabled && !device->effectTypes.empty() && !device->ffAxes.empty())
		{
			m_effectDevice->Append(device->displayName);
			m_effectDevices.push_back(device.get());
		}
	if (!m_effectDevices.empty())
		m_effectDevice->SetSelection(0);
	FindWindow(Id_BigMotor)->Enable(!m_effectDevices.empty());
	FindWindow(Id_SmallMotor)->Enable(!m_effectDevices.empty());
	m_updating = false;
	UpdateEditor();
}

// Returns the selected rows in ascending order. Rows not yet in m_rows are left out, because Fill
// inserts a list item before it adds the matching entry.
std::vector<long> PadPage::SelectedRows() const
{
	std::vector<long> rows;
	for (long row = -1; (row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) >= 0;)
		if (static_cast<size_t>(row) < m_rows.size())
			rows.push_back(row);
	return rows;
}

// Selects one row, or none for -1. The flag holds back an editor update for each row touched; a
// single one follows at the end.
void PadPage::SelectOnly(long only)
{
	m_updating = true;
	for (long row = 0; row < m_list->GetItemCount(); ++row)
		m_list->SetItemState(row, row == only ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
	if (only >= 0)
		m_list->EnsureVisible(only);
	m_updating = false;
	UpdateEditor();
}

// Both editors sit in the same column and one is hidden at a time; Layout closes the gap the
// hidden one leaves.
void PadPage::ShowBindingEditor(bool show)
{
	m_bindingBox->GetStaticBox()->Show(show);
	m_bindingBox->ShowItems(show);
	m_effectBox->GetStaticBox()->Show(!show);
	m_effectBox->ShowItems(!show);
	Layout();
}

// Shows what is selected. One effect alone gets the effect editor; controls get the binding editor
// with averaged values; a mix, or several effects, shows "N/A"; an empty selection shows blanks.
// It also runs after edits, so it must not write to the bindings.
void PadPage::UpdateEditor()
{
	if (m_updating)
		return;
	m_updating = true;
	std::vector<Row> bindings, effects;
	for (long row : SelectedRows())
		(m_rows[row].forceFeedback ? effects : bindings).push_back(m_rows[row]);

	if (effects.size() == 1 && bindings.empty())
	{
		ShowBindingEditor(false);
		const Row& row = effects[0];
		Device& device = *row.device;
		ForceFeedbackBinding& binding = *EffectOf(row);
		m_effectBox->GetStaticBox()->SetLabel(device.displayName + L" / " +
											  (binding.motor ? L"Small Motor" : L"Big Motor"));
		m_effectType->Clear();
		for (const ForceFeedbackEffectType& type : device.effectTypes)
			m_effectType->Append(type.displayName);
		m_effectType->SetSelection(binding.effectIndex);
		m_effectType->Enable(device.effectTypes.size() > 1);
		for (int axis = 0; axis < 6; ++axis)
		{
			const bool exists = static_cast<size_t>(axis) < device.ffAxes.size();
			m_axisBox[axis]->Show(exists);
			m_axisBar[axis].slider->Show(exists);
			m_axisBar[axis].text->Show(exists);
			m_axisFlip[axis]->Show(exists);
			if (!exists)
				continue;
			std::wstring label = Format(L"Axis %i", axis + 1);
			// A name of 100 characters or more is left out and the label stays at the axis number.
			if (device.ffAxes[axis].name.size() < 100)
				label += L": " + device.ffAxes[axis].name;
			m_axisBox[axis]->SetLabel(label);
			// axisForces may be shorter than the device's list of axes; a missing force counts as
			// 0. Zero means the axis is off, and a negative force is shown as a magnitude with
			// Flip ticked.
			const int32_t force = axis < static_cast<int>(binding.axisForces.size()) ? binding.axisForces[axis] : 0;
			m_axisBox[axis]->SetValue(force != 0);
			m_axisFlip[axis]->SetValue(force < 0);
			m_axisFlip[axis]->Enable(force != 0);
			m_axisBar[axis].Show(force, true);
		}
		Layout();
		m_updating = false;
		return;
	}

	ShowBindingEditor(true);
	m_control->Clear();
	m_partUids.clear();
	const bool notApplicable = (!bindings.empty() && !effects.empty()) || effects.size() > 1;
	if (notApplicable || bindings.empty())
	{
		m_deviceText->ChangeValue(notApplicable ? L"N/A" : L"");
		m_commandText->ChangeValue(notApplicable ? L"N/A" : L"");
		m_control->Append(notApplicable ? L"N/A" : L"");
		m_control->SetSelection(0);
		m_control->Disable();
		m_sensitivity.Show(0, false);
		m_deadZone.Show(0, false);
		m_flip->SetValue(false);
		m_flip->Disable();
		m_turbo->Set3StateValue(wxCHK_UNCHECKED);
		m_turbo->Disable();
		m_updating = false;
		return;
	}

	// Summed in 64 bits, since a long selection of large sensitivities could exceed 32.
	int64_t sensitivity = 0, deadZone = 0;
	int deadZones = 0, turbos = 0;
	bool flipAllowed = bindings.size() == 1;
	std::vector<std::wstring> devices, controls, commands;
	for (const Row& row : bindings)
	{
		const Binding& binding = *BindingOf(row);
		const uint32_t uid = row.device->virtualControls[binding.controlIndex].uid;
		sensitivity += std::abs(binding.sensitivity);
		// Buttons are left out of the dead zone average; a selection of buttons alone disables the
		// bar.
		if (!(Uid::Type(uid) & (Control_PushButton | Control_ToggleButton)))
		{
			deadZone += binding.deadZone;
			++deadZones;
		}
		turbos += binding.turbo ? 1 : 0;
		// Flip is offered for a single binding, and not for an ignored key or a relative axis.
		if (binding.command == Cmd_IgnoreKey || (Uid::Type(uid) & Control_RelativeAxis))
			flipAllowed = false;
		devices.push_back(row.device->displayName);
		controls.push_back(row.device->GetVirtualControlName(binding.controlIndex));
		commands.push_back(CommandName(binding.command));
	}
	// The mean of the magnitudes: bindings of 0x10000 and -0x8000 give 0xC000, shown as "0.750".
	// The sign comes back just for a single binding, where Flip can show it.
	sensitivity /= static_cast<int64_t>(bindings.size());
	const Binding& first = *BindingOf(bindings[0]);
	if (bindings.size() == 1 && first.sensitivity < 0)
		sensitivity = -sensitivity;
	m_sensitivity.Show(static_cast<int32_t>(sensitivity), true);
	m_flip->SetValue(sensitivity < 0);
	m_flip->Enable(flipAllowed);
	m_deadZone.Show(deadZones ? static_cast<int32_t>(deadZone / deadZones) : 0, deadZones > 0);
	m_turbo->Enable(true);
	m_turbo->Set3StateValue(turbos == 0                                   ? wxCHK_UNCHECKED
							: turbos == static_cast<int>(bindings.size()) ? wxCHK_CHECKED
																		  : wxCHK_UNDETERMINED);
	// Devices must match in full or show "*". Commands may share a beginning of at least 5
	// characters: "L-Stick Up" and "L-Stick Down" show "L-Stick ".
	m_deviceText->ChangeValue(CommonText(devices, 0));
	m_commandText->ChangeValue(CommonText(commands, 5));
	const uint32_t uid = bindings[0].device->virtualControls[first.controlIndex].uid;
	if (bindings.size() == 1 && (Uid::Type(uid) & Control_AbsoluteAxis))
	{
		Device& device = *bindings[0].device;
		// Negative when the virtual control has no physical one behind it; the virtual control's
		// name serves then.
		const int32_t physical = device.virtualControls[first.controlIndex].physical;
		const std::wstring name = physical >= 0 ? device.GetPhysicalControlName(physical) : controls[0];
		const uint32_t base = uid & 0xFFFFFF;
		// The low 24 bits say which control it is and the top byte which part of it. The order
		// here must match the three entries appended below, as OnControlPart uses the choice's
		// index.
		m_partUids = {base | 0x2000000u, base | 0x1000000u, base | Uid::WholeAxis};
		m_control->Append(name + L" -");
		m_control->Append(name + L" +");
		m_control->Append(name);
		for (size_t i = 0; i < m_partUids.size(); ++i)
			if (m_partUids[i] == uid)
				m_control->SetSelection(static_cast<int>(i));
		m_control->Enable();
	}
	else
	{
		m_control->Append(CommonText(controls, 0));
		m_control->SetSelection(0);
		m_control->Disable();
	}
	m_updating = false;
}

// Stores the slider's magnitude in the selected controls. A single binding takes its sign from
// Flip; with several, each keeps its own, so 1.0 and -0.5 moved to 2.0 become 2.0 and -2.0.
void PadPage::OnSensitivity()
{
	if (m_updating)
		return;
	const int32_t value = m_sensitivity.Read();
	std::vector<long> rows = SelectedRows();
	const bool several = rows.size() > 1;
	for (long row : rows)
		if (!m_rows[row].forceFeedback)
		{
			Binding& binding = *BindingOf(m_rows[row]);
			const bool negative = several ? binding.sensitivity < 0 : m_flip->GetValue();
			binding.sensitivity = negative ? -value : value;
		}
	m_sensitivity.text->ChangeValue(TrackBarText(value));
}

void PadPage::OnDeadZone()
{
	if (m_updating)
		return;
	const int32_t value = m_deadZone.Read();
	// A dead zone of 0 means the binding has none, and it stays that way when others in the
	// selection change.
	for (long row : SelectedRows())
		if (!m_rows[row].forceFeedback && BindingOf(m_rows[row])->deadZone != 0)
			BindingOf(m_rows[row])->deadZone = value;
	m_deadZone.text->ChangeValue(TrackBarText(value));
}

void PadPage::OnTurbo(wxCommandEvent&)
{
	const bool on = m_turbo->Get3StateValue() != wxCHK_UNCHECKED;
	if (m_turbo->Get3StateValue() == wxCHK_UNDETERMINED)
		m_turbo->Set3StateValue(wxCHK_CHECKED);
	for (long row : SelectedRows())
		if (!m_rows[row].forceFeedback)
			BindingOf(m_rows[row])->turbo = on ? 1 : 0;
}

// Moves a binding to another part of the same axis, say from the whole axis to its positive half.
// The part belongs to the control's uid, so the old binding is erased and a new one made with the
// same settings.
void PadPage::OnControlPart(wxCommandEvent&)
{
	const std::vector<long> rows = SelectedRows();
	const int choice = m_control->GetSelection();
	if (rows.size() != 1 || m_rows[rows[0]].forceFeedback || choice < 0 ||
		static_cast<size_t>(choice) >= m_partUids.size())
		return;
	Device* device = m_rows[rows[0]].device;
	// A copy, since the erase below destroys the original.
	const Binding old = *BindingOf(m_rows[rows[0]]);
	device->bindings[port][slot].erase(device->bindings[port][slot].begin() + m_rows[rows[0]].index);
	const int at =
		BindCommand(device, m_partUids[choice], port, slot, old.command, old.sensitivity, old.deadZone, old.turbo);
	// The new binding need not be in the old one's row, so after the refill it is found again by
	// device and by the index BindCommand returned.
	Fill();
	for (size_t row = 0; row < m_rows.size(); ++row)
		if (m_rows[row].device == device && !m_rows[row].forceFeedback && m_rows[row].index == at)
			SelectOnly(static_cast<long>(row));
}

void PadPage::OnDelete()
{
	const std::vector<long> rows = SelectedRows();
	// From the last row up, so that the indices of the rows still to go stay right.
	for (auto it = rows.rbegin(); it != rows.rend(); ++it)
	{
		const Row& row = m_rows[*it];
		if (row.forceFeedback)
			row.device->ffBindings[port][slot].erase(row.device->ffBindings[port][slot].begin() + row.index);
		else
			row.device->bindings[port][slot].erase(row.device->bindings[port][slot].begin() + row.index);
	}
	Fill();
	// The pad list on the General page shows the number of bindings.
	if (s_sheet)
		s_sheet->general->FillPadList();
}

// Clears the vectors of the devices that have rows here. A device with several rows is cleared
// repeatedly, which changes nothing; a disabled device has no rows and keeps its bindings.
void PadPage::OnClearAll(wxCommandEvent&)
{
	for (const Row& row : m_rows)
	{
		row.device->bindings[port][slot].clear();
		row.device->ffBindings[port][slot].clear();
	}
	Fill();
	if (s_sheet)
		s_sheet->general->FillPadList();
}

// Built anew from the current state; capture is set just while waiting for a key to ignore.
ActivationInfo PadPage::Info()
{
	ActivationInfo info;
	info.capture = detecting == DetectIgnoreKey;
	info.window = XidOf(this);
	info.hooks = &WindowHooks::ListC();
	return info;
}

// Begins waiting for the control to bind to a command. Detection on the other pages ends first,
// because the hook list and the active devices are shared.
void PadPage::StartDetection(int32_t command)
{
	if (s_sheet)
		s_sheet->StopAllDetection();
	else
		StopDetection();
	detecting = command;
	// To ignore a key, the Api_IgnoreKeys device alone stays enabled, so what is detected comes
	// from it. StopDetection brings the others back.
	if (command == DetectIgnoreKey)
		for (auto& device : g_devices)
			if (device->api != Api_IgnoreKeys)
				DisableDevice(device.get());
	WindowHooks::ListC().Attach(XidOf(this));
	WindowHooks::ListC().AddHook(1, [](const XEvent&) { return WindowHooks::Continue; });
	const ActivationInfo info = Info();
	// Two complete reads 80 ms apart come before the polling, so that detection starts from values
	// already read and not from the devices' state just after activation.
	ReadAllDevices(info);
	PostReadAllDevices();
	wxMilliSleep(80);
	ReadAllDevices(info);
	PostReadAllDevices();
	m_timer.Start(30);
}

// Ends a detection or an effect test and may be called at any time; when neither runs it returns
// at once, which keeps it from releasing hooks or deactivating devices for others.
void PadPage::StopDetection()
{
	if (detecting == DetectIdle && !m_timer.IsRunning())
		return;
	// Remembered because detecting is reset before the decision below. Ignoring a key and testing
	// an effect disabled devices that must return; an ordinary detection disabled none.
	const int was = detecting;
	m_timer.Stop();
	detecting = DetectIdle;
	DeactivateAllDevices();
	ClearKeyQueue();
	WindowHooks::ListC().Release();
	if (was == DetectIgnoreKey || was == DetectTest)
		RefreshEnabledDevices(false);
}

void PadPage::OnCommandButton(wxCommandEvent& event)
{
	StartDetection(event.GetId() == Id_IgnoreKey ? DetectIgnoreKey : event.GetId() - Id_CommandBase);
}

// Polls every 30 ms during a detection. When a control is found, the detection ends, the control
// is bound and its row selected; until then the timer keeps running.
void PadPage::OnTick(wxTimerEvent&)
{
	// In a test the timer is the one-shot that OnTestEffect started, so this tick marks the end of
	// the effect.
	if (detecting == DetectIdle || detecting == DetectTest)
	{
		StopDetection();
		return;
	}
	// Delivers waiting window events to the hooks before the devices are polled.
	WindowHooks::Pump();
	DetectedControl found;
	if (!DetectControl(Info(), &found))
		return;
	// Taken before StopDetection, which sets detecting back to idle.
	const int command = detecting;
	StopDetection();
	int at = -1;
	int bindPort = port, bindSlot = slot;
	if (command == DetectIgnoreKey)
	{
		if (found.device->api != Api_IgnoreKeys)
			return;
		bindPort = bindSlot = 0;
		// 0x10000 is a sensitivity of 1.000; the binding starts without dead zone or turbo.
		at = BindCommand(found.device, found.uid, 0, 0, Cmd_IgnoreKey, 0x10000, 0, 0);
	}
	else if (command <= 47)
		at = BindCommand(found.device, found.uid, port, slot, command, 0x10000, 0, 0);
	if (s_sheet)
		s_sheet->FillAll();
	else
		Fill();
	// An ignored key goes to the first pad, so on another page there is no row to select.
	if (bindPort != port || bindSlot != slot)
		return;
	for (size_t row = 0; row < m_rows.size(); ++row)
		if (m_rows[row].device == found.device && !m_rows[row].forceFeedback && m_rows[row].index == at)
			SelectOnly(static_cast<long>(row));
}

// Adds an effect for the big motor (0) or the small one (1) on the chosen device, gives it
// starting forces that suit the device's API, and selects its row for editing.
void PadPage::OnAddEffect(uint8_t motor)
{
	const int choice = m_effectDevice->GetSelection();
	if (choice < 0 || static_cast<size_t>(choice) >= m_effectDevices.size())
		return;
	Device* device = m_effectDevices[choice];
	// The device's first effect type is the default; for DirectInput a fixed effect for each motor
	// replaces it.
	std::wstring effect = device->effectTypes[0].settingsName;
	if (device->api == Api_DirectInput)
		effect = motor ? L"13541C22-8E33-11D0-9AD0-00A0C9A06E35" : L"13541C20-8E33-11D0-9AD0-00A0C9A06E35";
	int at = -1;
	ForceFeedbackBinding* binding = BindForceFeedback(device, effect, port, slot, motor, &at);
	if (!binding)
		return;
	std::vector<int32_t>& forces = binding->axisForces;
	// With these two APIs the axis index is the motor number, so the small motor sets forces[1] to
	// full and leaves forces[0] alone.
	if ((device->api == Api_XInput || device->api == Api_DualShock3) && forces.size() == 2)
		forces[motor] = 0x10000;
	else if (device->api == Api_DirectInput)
	{
		for (size_t axis = 0; axis < device->ffAxes.size(); ++axis)
		{
			// The instance number sits in bits 8 to 23 of the axis id: 0x102 gives 1.
			const int32_t instance = (device->ffAxes[axis].id >> 8) & 0xFFFF;
			// The evdev back-end numbers its two axes 0 and 1 itself.
			const int32_t which = device->ffAxes[axis].id < 2 ? device->ffAxes[axis].id : instance;
			// The motor's own axis gets the full 0x10000 and the other a force of 1. That is next
			// to nothing, yet not 0, so the editor still shows the axis as ticked.
			if (which == 0)
				forces[axis] = motor ? 1 : 0x10000;
			else if (which == 1)
				forces[axis] = motor ? 0x10000 : 1;
		}
	}
	else
		for (size_t axis = 0; axis < forces.size() && axis < 2; ++axis)
			forces[axis] = 0x10000;
	Fill();
	if (s_sheet)
		s_sheet->general->FillPadList();
	for (size_t row = 0; row < m_rows.size(); ++row)
		if (m_rows[row].device == device && m_rows[row].forceFeedback && m_rows[row].index == at)
			SelectOnly(static_cast<long>(row));
}

void PadPage::OnEffectType(wxCommandEvent&)
{
	const std::vector<long> rows = SelectedRows();
	if (rows.size() != 1 || !m_rows[rows[0]].forceFeedback || m_effectType->GetSelection() < 0)
		return;
	// Just the one cell is rewritten instead of a refill, so the row stays selected.
	const Row row = m_rows[rows[0]];
	EffectOf(row)->effectIndex = m_effectType->GetSelection();
	m_list->SetItem(rows[0], 1, row.device->effectTypes[EffectOf(row)->effectIndex].displayName);
}

// Writes one axis back from its box, slider and Flip. Unticking stores 0, which forgets the old
// strength: the bar returns to 1.000, so ticking again gives 0x10000.
void PadPage::OnAxis(int axis)
{
	if (m_updating)
		return;
	const std::vector<long> rows = SelectedRows();
	if (rows.size() != 1 || !m_rows[rows[0]].forceFeedback)
		return;
	ForceFeedbackBinding& binding = *EffectOf(m_rows[rows[0]]);
	if (static_cast<size_t>(axis) >= binding.axisForces.size())
		return;
	int32_t force = 0;
	if (m_axisBox[axis]->GetValue())
	{
		force = m_axisBar[axis].Read();
		if (m_axisFlip[axis]->GetValue())
			force = -force;
	}
	binding.axisForces[axis] = force;
	// The slider and Flip are enabled or locked according to the new force.
	UpdateEditor();
}

// Plays the selected effect for about three seconds on its own device, with the others disabled.
// It counts as a detection state, so leaving the page or closing the sheet ends it through
// StopDetection.
void PadPage::OnTestEffect(wxCommandEvent&)
{
	const std::vector<long> rows = SelectedRows();
	if (detecting != DetectIdle || rows.size() != 1 || !m_rows[rows[0]].forceFeedback)
		return;
	const Row row = m_rows[rows[0]];
	detecting = DetectTest;
	WindowHooks::ListC().Attach(XidOf(this));
	for (auto& device : g_devices)
		if (device.get() != row.device)
			DisableDevice(device.get());
	const ActivationInfo info = Info();
	ReadAllDevices(info);
	// The read above activates the device; if that did not work, no effect is started, and the
	// timer below still cleans up.
	if (row.device->active)
		row.device->TestEffect(*EffectOf(row), 255);
	wxMilliSleep(200);
	ReadAllDevices(info);
	// One shot; OnTick then finds DetectTest and stops.
	m_timer.StartOnce(3000);
}
} // namespace

// Replaceable, so that the load and save buttons can run without a real dialog. True means *path
// holds the chosen file; on false the callers do nothing.
std::function<bool(wxWindow* parent, const FileChoice& choice, std::wstring* path)> g_chooseFile = ChooseFileWithDialog;
// Replaceable like g_chooseFile. Returns the id of the chosen item, or wxID_NONE when the menu is
// dismissed.
std::function<int(wxWindow* window, wxMenu& menu)> g_popupMenu = [](wxWindow* window, wxMenu& menu)
{ return window->GetPopupMenuSelectionFromUser(menu); };

int32_t TrackBarPosition(int32_t x)
{
	x = std::max(std::abs(x), 1);
	if (x <= 0x10000)
		return x * 32;
	const double ratio = (std::log(static_cast<double>(x)) - std::log(65536.0)) /
						 (std::log(static_cast<double>(0x800000)) - std::log(65536.0));
	const double position = std::floor(ratio * 0x200000 + 0x200000 + 0.5);
	return static_cast<int32_t>(std::min(position, static_cast<double>(TrackBarMax)));
}

// The inverse of TrackBarPosition. The lower half rounds to the nearest unit, so position 50 gives
// 2; the upper half goes back through the exponential, so 0x300000, halfway up, gives 741455,
// about 11.314.
int32_t TrackBarValue(int32_t position)
{
	int32_t value;
	if (position <= 0x200000)
		value = (position + 16) / 32;
	else
	{
		const double exponent = std::log(65536.0) + (std::log(static_cast<double>(0x800000)) - std::log(65536.0)) *
														(position - 0x200000) / 2097152.0;
		value = static_cast<int32_t>(std::min(std::floor(std::exp(exponent) + 0.5), static_cast<double>(0x800000)));
	}
	// Zero would mean "off" for a force and "none" for a dead zone, so the lowest positions give 1
	// instead.
	return value == 0 ? 1 : value;
}

std::wstring TrackBarText(int32_t x)
{
	// In 64 bits, as 0x800000 times 1000 does not fit 32. The rest is cut off, not rounded:
	// 0x18000 gives "1.500" and 1 gives "0.000".
	const int64_t thousandths = int64_t{std::abs(x)} * 1000 / 65536;
	wchar_t text[32];
	std::swprintf(text, 32, L"%i.%03i", static_cast<int>(thousandths / 1000), static_cast<int>(thousandths % 1000));
	return text;
}

// A control with a WholePov bit in its uid shows its raw number; others are 16.16 values shown
// with three decimals and a sign, so -0x8000 reads "-0.500".
std::wstring DiagnosticsText(uint32_t uid, int32_t value)
{
	wchar_t text[40];
	if (uid & Uid::WholePov)
		std::swprintf(text, 40, L"%i", value);
	else
	{
		// Adding half of 65536 rounds to the nearest thousandth: a value of 33 gives 0.001, where
		// cutting off would give 0.000.
		const int64_t thousandths = (std::llabs(int64_t{value}) * 1000 + 32768) / 65536;
		std::swprintf(text, 40, L"%ls%i.%03i", value < 0 ? L"-" : L"", static_cast<int>(thousandths / 1000),
					  static_cast<int>(thousandths % 1000));
	}
	return text;
}

// The text that stands for several: the text itself if they are equal, otherwise their common
// beginning if minPrefix is not 0 and it is long enough, otherwise "*". An empty list gives an
// empty text.
std::wstring CommonText(const std::vector<std::wstring>& texts, size_t minPrefix)
{
	if (texts.empty())
		return L"";
	size_t common = texts[0].size();
	bool same = true;
	for (const std::wstring& text : texts)
	{
		same = same && text == texts[0];
		size_t i = 0;
		while (i < common && i < text.size() && text[i] == texts[0][i])
			++i;
		// Can only shrink from text to text, so at the end it is the length of the beginning they
		// all share.
		common = i;
	}
	// Checked before the prefix, so that equal texts shorter than minPrefix, such as "L3", are
	// still shown in full.
	if (same)
		return texts[0];
	if (minPrefix && common >= minPrefix)
		return texts[0].substr(0, common);
	return L"*";
}

// Runs the sheet modally from loading the settings to dropping unsaved changes. A firstPage beyond
// the last page leaves the sheet on the page it opens with.
void ShowConfigSheet(size_t firstPage)
{
	LoadSettingsOnce();
	// The pages list enabled devices while they are being constructed, so the devices have to be
	// current before the sheet is made.
	RefreshEnabledDevices(false);
	{
		// The block destroys the sheet before the settings are loaded again, so no page is left
		// holding pointers or indices into bindings that loading replaces.
		Sheet sheet(DialogOwner());
		s_sheet = &sheet;
		if (firstPage < sheet.GetBookCtrl()->GetPageCount())
			sheet.GetBookCtrl()->SetSelection(firstPage);
		sheet.CentreOnParent();
		sheet.ShowModal();
		sheet.StopAllDetection();
		s_sheet = nullptr;
	}
	DeactivateAllDevices();
	// What was not applied is dropped.
	LoadSettings(true, nullptr);
}

// Null while no sheet is open.
wxPropertySheetDialog* ConfigSheet()
{
	return s_sheet;
}

// For a change of devices while the sheet is open; without a sheet it does nothing. Detection ends
// before the refresh, as it works on the present devices, and the lists are refilled last because
// their rows hold Device pointers.
void ConfigDevicesChanged()
{
	if (!s_sheet)
		return;
	s_sheet->StopAllDetection();
	RefreshEnabledDevices(true);
	s_sheet->FillAll();
}
} // namespace Kestin
