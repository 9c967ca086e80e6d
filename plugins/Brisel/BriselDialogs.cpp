/*
 * Builds the options and about windows and turns a confirmed options window into new settings.
 * ShowConfigureDialog and ShowAboutBox hand their work to the GUI thread; there RunOptionsDialog
 * copies the settings, fills the controls from the copy and waits in ShowModal. OK gathers the
 * controls into an OptionsChoice, ApplyOptionsChoice merges that with the copy, and the result
 * goes to the global settings, SetGameCrc and the ini, in that order; Cancel skips this step.
 * Controls are found again by id, so the ids, the name tables and the option bits have to stay in
 * step.
 */
#include "BriselDialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "BriselDevice.h"
#include "BriselSettings.h"
#include "Utilities/gui/PluginDialogs.h"

const char* const BriselOptionsTitle = "Brisel Options";
const char* const BriselAboutTitle = "About Brisel";

// Each row ties a checkbox id to one bit of the advanced options, and the label repeats that bit
// by hand, so the two must change together. The ids leave out 1034, 1045 and 1048, which
// BriselControl gives to other controls. A bit without a row, such as 0x00000100, cannot be chosen
// here and is dropped when OK rebuilds the word from the boxes.
const GameOptionBox GameOptionBoxes[25] = {
	{1042, 0x00000001, "Tex Target checking - 00000001", "lego racers"},
	{1055, 0x00000002, "Auto Reset Targs - 00000002",
	 "shadow hearts, samurai warriors (use when game is slow and toggling AA fixes it)"},
	{1044, 0x00000004, "Interlace 2X - 00000004", "fixes 2x bigger screen (gradius3)"},
	{1058, 0x00000008, "Tex Alpha Hack - 00000008", "nightmare before christmas"},
	{1049, 0x00000010, "No target resolves - 00000010",
	 "Stops all resolving of targets (try this first for really slow games)"},
	{1040, 0x00000020, "Exact color testing - 00000020", "fixes overbright or shadow/black artifacts (crash n burn)"},
	{1039, 0x00000040, "No color clamping - 00000040", "Speeds games up but might be too bright or too dim"},
	{1038, 0x00000080, "FFX hack - 00000080", "shows missing geometry"},
	{1037, 0x00000200, "Disable depth updates - 00000200", ""},
	{1060, 0x00000400, "Resolve Hack #1 - 00000400", "speeds some games (kingdom hearts)"},
	{1061, 0x00000800, "Resolve Hack #2 - 00000800", "shadow hearts, urbz"},
	{1035, 0x00001000, "No target CLUT - 00001000", "(use on RE4, or foggy scenes)"},
	{1033, 0x00002000, "Disable stencil buffer - 00002000", "usually safe to do for simple scenes"},
	{1047, 0x00004000, "No Vertical Stripes - 00004000", "try when there's a lot of garbage on screen"},
	{1050, 0x00008000, "No depth resolve - 00008000", "might give z buffer artifacts"},
	{1052, 0x00010000, "full 16 bit resolution - 00010000", "use when half the screen is missing, etc"},
	{1054, 0x00020000, "Resolve Hack #3 - 00020000", "neopets"},
	{1063, 0x00040000, "Fast Update - 00040000", "speeds some games (okami)"},
	{1041, 0x00080000, "Disable alpha testing - 00080000", ""},
	{1036, 0x00100000, "Disable Multiple RTs - 00100000", ""},
	{1046, 0x00200000, "32 bit render targets - 00200000", ""},
	{1056, 0x01000000, "Specular Highlights - 01000000", "Makes xenosaga graphics faster by removing highlights"},
	{1064, 0x02000000, "Partial Targets - 02000000", "Reduces artifacts and speeds up some games (mgs3)"},
	{1065, 0x04000000, "Partial Depth - 04000000", "Tries to save the depth target as much as possible (mgs3)"},
	{1057, 0x08000000, "Relaxed Depth - 08000000", "Might show hidden sprites (xenosaga text)"},
};

// Starts from the opened settings, so a field that no control covers keeps its value. An opened
// interlace of 0 takes the box's state as it is. From 1 or 2, an unchecked box gives 2 and the
// other states keep the opened value: opened 1 and unchecked becomes 2, opened 1 and still checked
// stays 1.
BriselSettings ApplyOptionsChoice(const BriselSettings& opened, const OptionsChoice& choice)
{
	BriselSettings s = opened;
	if (opened.interlace == 0)
		s.interlace = choice.interlace;
	else if (choice.interlace == 0)
		s.interlace = 2;
	// A checked box keeps a forced filter the box cannot show.
	s.bilinear = choice.bilinear ? (opened.bilinear != 0 ? opened.bilinear : 1) : 0;
	s.antialiasing = choice.antialiasing >= 0 ? choice.antialiasing : 0;
	// The word is built up from 0 and not from the opened options, so unchecking a box clears its
	// bit, and a flag that has no box here is not carried over.
	u32 options = 0;
	if (choice.captureAvi)
		options |= Option_Recording;
	if (choice.wireframe)
		options |= Option_Wireframe;
	if (choice.fullscreen)
		options |= Option_FullScreen;
	if (choice.snapshotBmp)
		options |= Option_SnapshotBmp;
	// The size index sits from bit 4 upwards: 1280 x 720 is index 5 and gives 0x50. Index 0 and
	// the -1 of no choice both leave the field at 0, which is 640 x 480.
	if (choice.sizeIndex > 0)
		options |= static_cast<u32>(choice.sizeIndex) << 4;
	s.options = options;
	s.advancedOptions = choice.advancedOptions;
	return s;
}

namespace
{
// The index in this table is the number stored in the options, and the button's id is
// BriselId_Size640 plus that index, so a reordering would change what saved settings mean.
const char* const SizeNames[7] = {"640 x 480", "800 x 600",  "1024 x 768", "1280 x 960",
								  "960 x 540", "1280 x 720", "1920 x 1080"};
const char* const AaNames[5] = {"None", "2X", "4X", "8X", "16X"};

// The dialog lives on the stack while its controls are made with new, because a wx window deletes
// its children and its sizer when it is destroyed.
void RunOptionsDialog()
{
	// If the ini has not been read yet, the boxes would show the start-up values, and OK would
	// write those over the user's file.
	if (!(settings.options & Option_Loaded))
		ReadIniSettings();
	const BriselSettings opened = settings;

	wxDialog dialog(PluginDialogOwner(), wxID_ANY, wxString::FromUTF8(BriselOptionsTitle));
	dialog.SetEscapeId(BriselId_Cancel);
	auto* top = new wxBoxSizer(wxVERTICAL);
	auto* columns = new wxBoxSizer(wxHORIZONTAL);
	auto* left = new wxBoxSizer(wxVERTICAL);
	const auto box = [&](wxWindow* parent, wxSizer* sizer, int id, const char* text, bool checked)
	{
		auto* check = new wxCheckBox(parent, id, wxString::FromUTF8(text));
		check->SetValue(checked);
		sizer->Add(check, 0, wxALL, 2);
		return check;
	};
	// The third state stands for interlace 2. With wxCHK_3STATE alone only code could set it; the
	// second flag lets a click reach it.
	auto* interlace = new wxCheckBox(&dialog, BriselId_Interlace, L"Interlace Enable (toggle with F5)",
									 wxDefaultPosition, wxDefaultSize, wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
	interlace->Set3StateValue(opened.interlace == 0   ? wxCHK_UNCHECKED
							  : opened.interlace == 1 ? wxCHK_CHECKED
													  : wxCHK_UNDETERMINED);
	left->Add(interlace, 0, wxALL, 2);
	box(&dialog, left, BriselId_Bilinear, "Bilinear Filtering (Shift+F5)", opened.bilinear != 0);

	auto* aa = new wxStaticBoxSizer(wxVERTICAL, &dialog, L"Anti-aliasing for sharper graphics");
	for (int i = 0; i < 5; ++i)
	{
		// wxRB_GROUP on the first button opens a new group that the following ones join, which
		// keeps the antialiasing and size buttons from switching each other off. The offset from
		// BriselId_Aa0 is the setting itself.
		auto* radio = new wxRadioButton(aa->GetStaticBox(), BriselId_Aa0 + i, wxString::FromUTF8(AaNames[i]),
										wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
		radio->SetValue(opened.antialiasing == i);
		aa->Add(radio, 0, wxALL, 1);
	}
	aa->Add(new wxStaticText(aa->GetStaticBox(), wxID_ANY, L"shortcuts: F6 - next, Shift+F6 - prev"), 0, wxALL, 2);
	left->Add(aa, 0, wxEXPAND | wxALL, 2);

	box(&dialog, left, BriselId_Wireframe, "Wireframe rendering (F7)", opened.options & Option_Wireframe);
	box(&dialog, left, BriselId_CaptureAvi, "Capture Avi (brisel.avi) (F12)", opened.options & Option_Recording);
	box(&dialog, left, BriselId_Fullscreen, "Fullscreen (Alt+Enter)", opened.options & Option_FullScreen);
	box(&dialog, left, BriselId_SnapshotBmp, "Save Snapshots as BMPs (default is JPG)",
		opened.options & Option_SnapshotBmp);
	left->Add(new wxStaticText(&dialog, wxID_ANY, L"Show Frames Per Second (Shift+F7)"), 0, wxALL, 2);
	auto* wide = new wxBoxSizer(wxHORIZONTAL);
	wide->Add(new wxStaticText(&dialog, wxID_ANY, L"Widescreen:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
	// Neither set nor read: the widescreen picture is Shift+F9's.
	wide->Add(new wxCheckBox(&dialog, BriselId_Widescreen, L"16:9 widescreen (Shift+F9)"), 0, wxALL, 2);
	left->Add(wide);

	auto* sizes = new wxStaticBoxSizer(wxVERTICAL, &dialog, L"Default Window Size (no speed impact)");
	const u32 sizeIndex = (opened.options & Option_WindowSizeMask) >> 4;
	for (int i = 0; i < 7; ++i)
	{
		auto* radio = new wxRadioButton(sizes->GetStaticBox(), BriselId_Size640 + i, wxString::FromUTF8(SizeNames[i]),
										wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
		radio->SetValue(static_cast<u32>(i) == sizeIndex);
		sizes->Add(radio, 0, wxALL, 1);
	}
	left->Add(sizes, 0, wxEXPAND | wxALL, 2);
	columns->Add(left, 0, wxALL, 4);

	auto* advanced = new wxStaticBoxSizer(wxVERTICAL, &dialog, L"Advanced Options");
	wxWindow* group = advanced->GetStaticBox();
	const auto text = [&](const wchar_t* words)
	{
		auto* label = new wxStaticText(group, wxID_ANY, words);
		// A static text does not break long lines by itself, so without Wrap these paragraphs
		// would stretch the dialog. FromDIP scales the 520 to the monitor's DPI.
		label->Wrap(group->FromDIP(520));
		advanced->Add(label, 0, wxALL, 2);
	};
	text(L"Important options are listed first. Note, setting option here means that they will be ADDED to whatever "
		 L"options are set in each pnach file.");
	// Two columns of boxes; each box's hint is its tool tip.
	auto* grid = new wxFlexGridSizer(2, 1, 12);
	for (const GameOptionBox& option : GameOptionBoxes)
	{
		wxCheckBox* check = box(group, grid, option.id, option.label, (opened.advancedOptions & option.bit) != 0);
		if (*option.hint)
			check->SetToolTip(wxString::FromUTF8(option.hint));
	}
	advanced->Add(grid, 0, wxALL, 2);
	text(L"Each option is presented with a unique ID in hex. In order to preserve options across games, go into the "
		 L"game's patch (.pnach) file and type\nbrisel=IDS\nwhere IDS is the OR all of the values in hex for every "
		 L"option you want enabled.");
	auto* orRow = new wxBoxSizer(wxHORIZONTAL);
	auto* defaults = new wxButton(group, BriselId_Defaults, L"Use Defaults (recommended)");
	auto* compute = new wxButton(group, BriselId_ComputeOr, L"Compute OR of IDS");
	auto* orText = new wxTextCtrl(group, BriselId_OrOfIds, wxEmptyString);
	orRow->Add(defaults, 0, wxALL, 2);
	orRow->Add(compute, 0, wxALL, 2);
	orRow->Add(orText, 1, wxALL, 2);
	advanced->Add(orRow, 0, wxEXPAND);
	columns->Add(advanced, 1, wxEXPAND | wxALL, 4);
	top->Add(columns, 1, wxEXPAND);

	auto* buttons = new wxBoxSizer(wxHORIZONTAL);
	buttons->AddStretchSpacer();
	auto* ok = new wxButton(&dialog, BriselId_Ok, L"OK");
	auto* cancel = new wxButton(&dialog, BriselId_Cancel, L"Cancel");
	buttons->Add(ok, 0, wxALL, 4);
	buttons->Add(cancel, 0, wxALL, 4);
	top->Add(buttons, 0, wxEXPAND | wxALL, 4);

	// Shared by the OR button and by OK. FindWindow searches at any depth, so the boxes are found
	// although their parent is the static box.
	const auto checkedBoxes = [&dialog]
	{
		u32 bits = 0;
		for (const GameOptionBox& option : GameOptionBoxes)
			if (auto* check = wxDynamicCast(dialog.FindWindow(option.id), wxCheckBox); check && check->GetValue())
				bits |= option.bit;
		return bits;
	};
	defaults->Bind(wxEVT_BUTTON,
				   [&dialog](wxCommandEvent&)
				   {
					   for (const GameOptionBox& option : GameOptionBoxes)
						   if (auto* check = wxDynamicCast(dialog.FindWindow(option.id), wxCheckBox))
							   check->SetValue(false);
				   });
	// The captured references stay valid because the button can only be pressed while ShowModal
	// holds this function open. Boxes 00000001 and 00000010 give 00000011; the field only shows
	// the result, and OK does not read it.
	compute->Bind(wxEVT_BUTTON,
				  [&, orText](wxCommandEvent&) { orText->ChangeValue(wxString::Format(L"%.8x", checkedBoxes())); });
	// These ids are not wxID_OK and wxID_CANCEL, which wx handles by itself, so each button has to
	// call EndModal with the value ShowModal is to return.
	ok->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(BriselId_Ok); });
	cancel->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(BriselId_Cancel); });

	dialog.SetSizerAndFit(top);
	dialog.CentreOnParent();
	if (dialog.ShowModal() == BriselId_Ok)
	{
		const auto checked = [&dialog](int id) { return wxDynamicCast(dialog.FindWindow(id), wxCheckBox)->GetValue(); };
		const auto radio = [&dialog](int first, int count)
		{
			for (int i = 0; i < count; ++i)
				if (wxDynamicCast(dialog.FindWindow(first + i), wxRadioButton)->GetValue())
					return i;
			return -1;
		};
		OptionsChoice choice{};
		const wxCheckBoxState state = interlace->Get3StateValue();
		choice.interlace = state == wxCHK_UNCHECKED ? 0 : state == wxCHK_CHECKED ? 1 : 2;
		choice.bilinear = checked(BriselId_Bilinear);
		choice.antialiasing = radio(BriselId_Aa0, 5);
		choice.wireframe = checked(BriselId_Wireframe);
		choice.captureAvi = checked(BriselId_CaptureAvi);
		choice.fullscreen = checked(BriselId_Fullscreen);
		choice.snapshotBmp = checked(BriselId_SnapshotBmp);
		choice.sizeIndex = radio(BriselId_Size640, 7);
		choice.advancedOptions = checkedBoxes();
		settings = ApplyOptionsChoice(opened, choice);
		SetGameCrc(lastCrc, static_cast<s32>(settings.advancedOptions));
		// Written before the profile check below, so on a ps_2_0 device the file keeps the filter
		// the user chose although the running setting becomes 0. That check also runs after
		// Cancel.
		WriteIniSettings();
	}
	// The ps_2_0 programs have no bilinear forms.
	if (psLevel == 0)
		settings.bilinear = 0;
}

void RunAboutDialog()
{
	wxDialog dialog(PluginDialogOwner(), wxID_ANY, wxString::FromUTF8(BriselAboutTitle));
	dialog.SetEscapeId(BriselId_Ok);
	auto* top = new wxBoxSizer(wxVERTICAL);
	top->Add(new wxStaticText(&dialog, BriselId_AboutText,
							  L"Brisel 0.97.1\nThe Direct3D 9 GS plug-in of Tavri.\nBy the Tavri developers."),
			 0, wxALL, 10);
	auto* ok = new wxButton(&dialog, BriselId_Ok, L"OK");
	ok->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(BriselId_Ok); });
	top->Add(ok, 0, wxALIGN_CENTER | wxALL, 6);
	dialog.SetSizerAndFit(top);
	dialog.CentreOnParent();
	dialog.ShowModal();
}
} // namespace

void ShowConfigureDialog()
{
	// wx windows belong to the GUI thread, while a call into the plug-in can come from another
	// one.
	RunOnPluginGuiThread(RunOptionsDialog);
}

void ShowAboutBox()
{
	RunOnPluginGuiThread(RunAboutDialog);
}
