/*
 * Builds the plug-in's three modal wx dialogs and carries what OK changes over to the settings
 * record. Each public Show function hands its Run function to the GUI thread. There the controls
 * are filled from the current settings, read back by id after OK, and turned into a value that a
 * small closure applies through Commit. Commit picks the thread: the caller's while GsIsOpen is
 * false, the GS worker's while it is true. The closures capture by value, because a posted one can
 * run after its dialog is gone.
 */
#include "VantorDialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <atomic>
#include <functional>

#include "GameHacks.h"
#include "HotKeys.h"
#include "Utilities/gui/PluginDialogs.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"

const char* const VantorOptionsTitle = "Vantor Options";
const char* const VantorAdvancedTitle = "Advanced Options";
const char* const VantorAboutTitle = "GSabout";
// Atomic because the GUI thread reads it to choose where a change runs, while the changes
// themselves may read it on the worker.
std::atomic<bool> GsIsOpen{false};

// The advanced dialog goes through this map twice, once to set the boxes and once to build the
// option word on OK. Ids 1054 and 1055 are also the numbers of the two lists in the options
// dialog, so a lookup by id must start from the right dialog.
const AdvancedControl AdvancedControlMap[27] = {
	{1042, 0x00000001}, {1055, 0x00000002}, {1044, 0x00000004}, {1058, 0x00000008}, {1049, 0x00000010},
	{1040, 0x00000020}, {1039, 0x00000040}, {1038, 0x00000080}, {1066, 0x00000100}, {1037, 0x00000200},
	{1060, 0x00000400}, {1061, 0x00000800}, {1035, 0x00001000}, {1033, 0x00002000}, {1047, 0x00004000},
	{1050, 0x00008000}, {1052, 0x00010000}, {1054, 0x00020000}, {1063, 0x00040000}, {1032, 0x00080000},
	{1031, 0x00100000}, {1046, 0x00200000}, {1057, 0x00800000}, {1056, 0x01000000}, {1064, 0x02000000},
	{1065, 0x04000000}, {1068, 0x10000000},
};

// Works on a copy of the opened settings and touches only interlace, bilinear, antiAlias and
// VTOptions; every other field comes back as it was opened.
PluginConfig ApplyOptionsChoice(const PluginConfig& opened, const OptionsChoice& choice)
{
	PluginConfig c = opened;
	// From 0 the box gives 1 when set and 0 when clear. From 1 or 2 a set box keeps the value and
	// a clear one gives 2, so opened at 1 and cleared ends at 2.
	if (opened.interlace == 0)
		c.interlace = choice.interlace ? 1 : 0;
	else if (!choice.interlace)
		c.interlace = 2;
	// A set box keeps a "forced" filter the dialog cannot show.
	c.bilinear = choice.bilinear ? (opened.bilinear != 0 ? opened.bilinear : 1) : 0;
	// With no selection (-1) the opened level stays; the test also keeps -1 from becoming 255 in
	// the u8.
	if (choice.antiAlias >= 0)
		c.antiAlias = static_cast<u8>(choice.antiAlias);
	// The word is built from nothing, so a flag that is not set below, such as VTOption_Loaded, is
	// not carried over from the opened settings.
	u32 options = 0;
	if (choice.captureAvi)
		options |= VTOption_CaptureAvi;
	if (choice.wideScreen)
		options |= VTOption_WideScreen;
	if (choice.snapshotBmp)
		options |= VTOption_SnapshotBmp;
	// The list position sits in bits 6 and 7: entry 2 gives 0x80, which RunOptionsDialog reads
	// back as (0x80 >> 6) & 3 = 2. Entry 0 and no selection both leave the bits 0.
	if (choice.windowSize > 0)
		options |= static_cast<u32>(choice.windowSize) << 6;
	c.VTOptions = options;
	return c;
}

namespace
{
// Settings made on the GUI thread reach the worker's record whole: at once while the plug-in is closed, else at
// the next vsync, which runs the worker's mailbox.
void Commit(std::function<void()> change)
{
	if (GsIsOpen)
		PostToGsWorker(std::move(change));
	else
		change();
}

// A modal dialog whose buttons 1 and 2 end it with their number.
class VantorDialog : public wxDialog
{
public:
	VantorDialog(wxWindow* parent, const char* title) : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title))
	{
		// Esc and the close box act as a click on this button, so a dialog built without Cancel
		// has to name another id.
		SetEscapeId(VantorId_Cancel);
		SetAffirmativeId(VantorId_Ok);
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(VantorId_Ok); }, VantorId_Ok);
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(VantorId_Cancel); }, VantorId_Cancel);
	}
	// The buttons are children of the dialog, but the row belongs to nobody until the caller adds
	// it to a sizer.
	wxSizer* Buttons(bool cancel)
	{
		auto* row = new wxBoxSizer(wxHORIZONTAL);
		row->AddStretchSpacer();
		row->Add(new wxButton(this, VantorId_Ok, L"OK"), 0, wxALL, 4);
		if (cancel)
			row->Add(new wxButton(this, VantorId_Cancel, L"Cancel"), 0, wxALL, 4);
		return row;
	}
};

// The hex number in the text is for the reader only. The bit a box stands for is found through its
// id in AdvancedControlMap, so a change to one has to be made in the other.
struct AdvancedBox
{
	int id;
	const char* text;
};
// The advanced dialog's boxes in their order; 35527 and 1069 are in no map.
const AdvancedBox AdvancedBoxes[] = {
	{1042, "Tex Target checking - 00000001, Lego racers"},
	{1055, "Auto Reset Targs - 00000002, Use when game is slow and toggling AA fixes it (SH, samurai warriors)"},
	{1044, "Interlace 2X - 00000004, Fixes 2x bigger screen (Gradius 3)"},
	{1049, "No target resolves - 00000010, Stops target resolving(try this first for very slow games). (Dark Cloud 1)"},
	{1040, "Exact color testing - 00000020, Fixes overbright or shadow/black artifacts (crash n burn)"},
	{1039, "No color clamping - 00000040, Speeds games up but might be too bright or too dim"},
	{1066, "Alpha Fail hack - 00000100, Remove vertical stripes, coloring artefacts. (Sonic Unleashed, Shadow the "
		   "Hedgehog, Ghost in the Shell)"},
	{1037, "Disable depth updates - 00000200"},
	{1060, "Resolve Hack #1 - 00000400, Speeds some games (Kingdom Hearts)"},
	{1061, "Resolve Hack #2 - 00000800, Shadow Hearts, Urbz, (Destroys FFX)"},
	{1035, "No target CLUT - 00001000, Use on RE4, or foggy scenes."},
	{1033, "Disable stencil buffer - 00002000, Usually safe to do for simple scenes. Harvest Moon"},
	{1050, "No depth resolve - 00008000, Might give z buffer artifacts"},
	{1052, "Full 16 bit resolution - 00010000, Use when half the screen is missing, etc"},
	{1054, "Resolve Hack #3 - 00020000, Neopets"},
	{35527, "Fast Update - 00040000, Speeds some games - (Okami, Sonic Unleashed)"},
	{1032, "Disable alpha testing - 00080000"},
	{1031, "Enable Multiple RTS - 00100000"},
	{1056, "Specular Highlights - 01000000, Makes xenosaga and Okage graphics faster by removing highlights."},
	{1064, "Partial Targets - 02000000, Reduces artifacts and speeds up some games (mgs3)"},
	{1065, "Partial Depth - 04000000, Tries to save the depth target as much as possible (mgs3)"},
	{1068, "Gust fix - 10000000, Makes gust games cleaner and faster."},
	{1069, "No logarithmic-Z - 20000000, Decreases number of Z artefacts"},
};

// Its OK commits by itself, so when it was opened from the options dialog, a later Cancel there
// does not take the change back.
void RunAdvancedDialog(wxWindow* parent)
{
	VantorDialog dialog(parent, VantorAdvancedTitle);
	auto* top = new wxBoxSizer(wxVERTICAL);
	auto* group = new wxStaticBoxSizer(wxVERTICAL, &dialog, L"Advanced Options");
	group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, L"Each option is presented with a unique ID in hex."),
			   0, wxALL, 2);
	group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY,
								L"Note, setting options here means that they will be ADDED to whatever options are "
								L"set automatically."),
			   0, wxALL, 2);
	const u32 shown = GameOptions();
	for (const AdvancedBox& box : AdvancedBoxes)
	{
		// wx ids end at 32766: the one box numbered above that goes by its number as its name.
		const bool named = box.id > 32766;
		auto* check = new wxCheckBox(group->GetStaticBox(), named ? wxID_ANY : box.id, wxString::FromUTF8(box.text));
		check->SetName(wxString::Format(L"%d", box.id));
		for (const AdvancedControl& control : AdvancedControlMap)
			if (control.id == box.id)
				check->SetValue((shown & control.bit) != 0);
		group->Add(check, 0, wxALL, 1);
	}
	top->Add(group, 1, wxEXPAND | wxALL, 6);
	top->Add(dialog.Buttons(true), 0, wxEXPAND | wxALL, 4);
	dialog.SetSizerAndFit(top);
	dialog.CentreOnParent();
	if (dialog.ShowModal() != VantorId_Ok)
		return;
	u32 options = 0;
	// The search starts at this dialog, so the options dialog's controls with the same ids are not
	// found. Map entries without a box, such as 1058, give null and their bits stay 0.
	for (const AdvancedControl& control : AdvancedControlMap)
		if (auto* check = wxDynamicCast(dialog.FindWindow(control.id), wxCheckBox); check && check->GetValue())
			options |= control.bit;
	Commit(
		[options]
		{
			// Stored first, so that SetGameCrc, run again with the CRC already in force, and the
			// ini write both come after the new value.
			config.advancedOptions = options;
			SetGameCrc(GameCrc);
			WriteIniSettings();
		});
}

void RunOptionsDialog()
{
	// The record as the worker has it; a plug-in never opened has loaded nothing yet.
	PluginConfig opened = config;
	if (!(opened.VTOptions & VTOption_Loaded))
	{
		// While the plug-in is open the record is in use by the worker, so the ini file is not
		// read over it; the copy taken above is shown as it is.
		if (GsIsOpen)
			opened.VTOptions |= VTOption_Loaded;
		else
		{
			ReadIniSettings();
			opened = config;
		}
	}
	VantorDialog dialog(PluginDialogOwner(), VantorOptionsTitle);
	auto* top = new wxBoxSizer(wxVERTICAL);
	// A state of 2 or more shows as undetermined. The user can click away from that state but not
	// back to it, since the style only lets the program set it.
	const auto box = [&](int id, const wchar_t* text, u32 state)
	{
		auto* check = new wxCheckBox(&dialog, id, text, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE);
		check->Set3StateValue(state == 0 ? wxCHK_UNCHECKED : state == 1 ? wxCHK_CHECKED : wxCHK_UNDETERMINED);
		top->Add(check, 0, wxALL, 3);
		return check;
	};
	box(VantorId_Logging, L"Logging (For Debugging)", 0);
	box(VantorId_Interlace, L"Interlace Enable (toggle with F5). There are 2 modes + interlace off", opened.interlace);
	box(VantorId_Bilinear, L"Bilinear Filtering (Shift+F5). Best quality is on, turn off for speed.", opened.bilinear);
	box(VantorId_CaptureAvi, L"Capture Avi (brisel.avi) (F12)", (opened.VTOptions & VTOption_CaptureAvi) ? 1 : 0);
	box(VantorId_SnapshotBmp, L"Save Snapshots as BMP(default is JPG)",
		(opened.VTOptions & VTOption_SnapshotBmp) ? 1 : 0);
	box(VantorId_WideScreen, L"Wide Screen", (opened.VTOptions & VTOption_WideScreen) ? 1 : 0);
	// The position of an entry is the value stored, so entries must not be reordered. The window
	// size has two bits, and a fifth entry would spill into bit 8 (4 << 6 = 0x100).
	const auto list = [&](int id, const wchar_t* label, std::initializer_list<const wchar_t*> entries, int selected)
	{
		auto* row = new wxBoxSizer(wxHORIZONTAL);
		row->Add(new wxStaticText(&dialog, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
		auto* choice = new wxChoice(&dialog, id);
		for (const wchar_t* entry : entries)
			choice->Append(entry);
		choice->SetSelection(selected);
		row->Add(choice, 1, wxALL, 3);
		top->Add(row, 0, wxEXPAND);
	};
	list(VantorId_AntiAliasing, L"Anti-aliasing", {L"None", L"x2", L"x4", L"x8", L"x16"}, opened.antiAlias);
	list(VantorId_WindowSize, L"Default Window Size", {L"640 x 480", L"800 x 600", L"1024 x 768", L"1280 x 960"},
		 static_cast<int>((opened.VTOptions >> 6) & 3));
	auto* advanced = new wxButton(&dialog, VantorId_Advanced, L"Advanced...");
	advanced->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { RunAdvancedDialog(&dialog); });
	top->Add(advanced, 0, wxALL, 3);
	top->Add(dialog.Buttons(true), 0, wxEXPAND | wxALL, 4);
	dialog.SetSizerAndFit(top);
	dialog.CentreOnParent();
	if (dialog.ShowModal() == VantorId_Ok)
	{
		// Undetermined counts as set, so a box showing mode 2 and left alone reads as true and
		// ApplyOptionsChoice keeps the 2. The cast is not tested for null: ids passed here must
		// belong to check boxes made above.
		const auto checked = [&](int id)
		{ return wxDynamicCast(dialog.FindWindow(id), wxCheckBox)->Get3StateValue() != wxCHK_UNCHECKED; };
		const auto selected = [&](int id) { return wxDynamicCast(dialog.FindWindow(id), wxChoice)->GetSelection(); };
		// Filled by position, so the order must follow the members of OptionsChoice; two swapped
		// bools would still compile.
		const OptionsChoice choice = {checked(VantorId_Interlace),   checked(VantorId_Bilinear),
									  checked(VantorId_CaptureAvi),  checked(VantorId_WideScreen),
									  checked(VantorId_SnapshotBmp), selected(VantorId_AntiAliasing),
									  selected(VantorId_WindowSize)};
		const PluginConfig chosen = ApplyOptionsChoice(opened, choice);
		Commit(
			[chosen]
			{
				// Compared before the assignments below overwrite the old level in config.
				const bool antiAliasChanged = chosen.antiAlias != config.antiAlias;
				// The fields are copied one by one because chosen stems from the record as it was
				// when the dialog opened. The advanced dialog may have changed
				// config.advancedOptions since, and copying the whole record would set that back.
				config.interlace = chosen.interlace;
				config.bilinear = chosen.bilinear;
				config.VTOptions = chosen.VTOptions;
				config.antiAlias = chosen.antiAlias;
				// The targets of the old level are written back before the new one takes them over.
				if (antiAliasChanged && GsIsOpen)
					SetAntiAliasing(chosen.antiAlias);
				WriteIniSettings();
			});
	}
	// The reduced shaders have no bilinear programs.
	Commit(
		[]
		{
			// Runs after Cancel as well as OK, as a change of its own with no ini write after it.
			if (ShaderFlags == ShaderFlag_Reduced)
				config.bilinear = 0;
		});
}

void RunAboutDialog()
{
	VantorDialog dialog(PluginDialogOwner(), VantorAboutTitle);
	auto* top = new wxBoxSizer(wxVERTICAL);
	top->Add(new wxStaticText(&dialog, wxID_ANY,
							  L"Vantor RX 0.3.0\nThe OpenGL GS plug-in of Tavri.\nBy the Tavri developers."),
			 0, wxALL, 8);
	top->Add(new wxStaticText(&dialog, VantorId_AboutStatic, L"Static"), 0, wxALL, 8);
	top->Add(dialog.Buttons(false), 0, wxEXPAND | wxALL, 4);
	// This dialog has no Cancel button, so Esc and the close box are pointed at OK; with the
	// constructor's setting they would find no button to press.
	dialog.SetEscapeId(VantorId_Ok);
	dialog.SetSizerAndFit(top);
	dialog.CentreOnParent();
	dialog.ShowModal();
}
} // namespace

void ShowOptionsDialog()
{
	RunOnPluginGuiThread(RunOptionsDialog);
}

void ShowAdvancedDialog()
{
	// The owner window is looked up inside the closure, and so on the GUI thread. Opened this way
	// the dialog belongs to that window, not to the options dialog.
	RunOnPluginGuiThread([] { RunAdvancedDialog(PluginDialogOwner()); });
}

void ShowAboutDialog()
{
	RunOnPluginGuiThread(RunAboutDialog);
}
