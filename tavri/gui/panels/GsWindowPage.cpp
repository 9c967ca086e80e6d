/*
 * Builds the page for the GS window's shape, size, zoom and switches, and checks the typed numbers
 * before they reach the configuration. PreviewConfig fills the controls from a configuration and
 * Apply writes them to g_Conf. Size fields go through ParseWindowDimension and the zoom through
 * its own TryFromString; a failure of either is thrown as the refusal that BadWindowSize builds.
 * Most settings live in GSWindow, while the two vsync options live in the GS options of VmSettings
 * and are the only controls here that presets grey out.
 */
#include "gui/panels/GsWindowPage.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "Utilities/Exceptions.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"

// Gives true and sets value only when the whole text is a number that fits an int; on failure
// value keeps what it had. "640" gives 640, "640x" fails because end stops at the x, and an empty
// text fails because nothing was read. Negative numbers and 0 pass here, so bounding is left to
// the caller.
bool ParseWindowDimension(const wxString& text, long& value)
{
	// The buffer needs a name of its own: begin and end point into it and must stay valid until
	// the checks are done.
	const wxScopedCharBuffer utf8 = text.utf8_str();
	const char* begin = utf8.data();
	char* end = nullptr;
	// strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
	// earlier call would make a good number fail.
	errno = 0;
	const long parsed = std::strtol(begin, &end, 10);
	// The int bounds matter where long is 64 bits wide: 3000000000 then parses without ERANGE but
	// does not fit an int. Where long is 32 bits, ERANGE catches it.
	if (end == begin || *end != '\0' || errno == ERANGE || parsed > INT_MAX || parsed < INT_MIN)
		return false;
	// strtol takes blanks and a sign without digits as nothing read: end == begin above.
	value = parsed;
	return true;
}

namespace
{
// Returns the refusal instead of throwing it, so the throw stays visible in Apply. The same
// message serves a bad width, height or zoom.
Exception::CannotApplySettings BadWindowSize(ApplicablePanelBase* page)
{
	Exception::CannotApplySettings refusal(page);
	refusal.SetDiagMsg(L"User submitted non-numeric window size parameters!");
	refusal.SetUserMsg(_("Invalid window dimensions specified: Size cannot contain non-numeric digits! >_<"));
	return refusal;
}

HelperCheckBox* AddBox(wxWindow* parent, wxSizer& sizer, const wxString& label, const wxString& tipKey = wxString(),
					   const wxString& tip = wxString())
{
	auto* box = new HelperCheckBox(parent, label);
	// Without a key no tooltip is set, and a tip passed along would be ignored.
	if (!tipKey.IsEmpty())
		box->SetToolTip(GetTranslatedText(tipKey, tip));
	sizer.Add(box, wxSizerFlags().Expand());
	return box;
}
} // namespace

GsWindowPage::GsWindowPage(wxWindow* parent) : PresetApplicablePanelBase(parent)
{
	// The position in this list is what gets stored as GSWindow.AspectRatio, so reordering the
	// entries would change the meaning of saved settings.
	const wxString ratios[] = {_("Fit to Window/Screen"), _("Standard (4:3)"), _("Widescreen (16:9)")};
	m_combo_AspectRatio = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
										 std::size(ratios), ratios, wxCB_READONLY, wxDefaultValidator, L"comboBox");

	// The three number fields share this form. They start empty and get their text from
	// PreviewConfig.
	const auto field = [this]
	{
		auto* text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_RIGHT);
		// Six digits and 10 pixels of text, inside the toolkit's own frame of the field.
		text->SetMinSize(text->GetSizeFromTextSize(text->GetTextExtent(L"000000").GetWidth() + 10));
		return text;
	};
	m_text_WindowWidth = field();
	m_text_WindowHeight = field();
	m_text_Zoom = field();
	tvSetToolTip(m_text_Zoom,
				 GetTranslatedText(L"!ContextTip:Window:Zoom",
								   L"Zoom = 100: Fit the entire image to the window without any cropping.\nAbove/Below "
								   L"100: Zoom In/Out\n0: Automatic-Zoom-In untill the black-bars are gone (Aspect "
								   L"ratio is kept, some of the image goes out of screen).\n  NOTE: Some games draw "
								   L"their own black-bars, which will not be removed with '0'.\n\nKeyboard: CTRL + "
								   L"NUMPAD-PLUS: Zoom-In, CTRL + NUMPAD-MINUS: Zoom-Out, CTRL + NUMPAD-*: Toggle "
								   L"100/0"));

	auto* grid = new wxFlexGridSizer(2, 4, 4);
	grid->AddGrowableCol(1);
	grid->Add(new wxStaticText(this, wxID_ANY, _("Aspect Ratio:")), wxSizerFlags().Centre());
	grid->Add(m_combo_AspectRatio, wxSizerFlags().Expand());
	grid->Add(new wxStaticText(this, wxID_ANY, _("Custom Window Size:")), wxSizerFlags().Centre());
	auto* size = new wxBoxSizer(wxHORIZONTAL);
	size->Add(m_text_WindowWidth, wxSizerFlags().Centre());
	size->Add(new wxStaticText(this, wxID_ANY, L"x"), wxSizerFlags().Centre().Border(wxLEFT | wxRIGHT, 5));
	size->Add(m_text_WindowHeight, wxSizerFlags().Centre());
	grid->Add(size);
	grid->Add(new wxStaticText(this, wxID_ANY, _("Zoom:")), wxSizerFlags().Centre());
	grid->Add(m_text_Zoom);

	// Allocated on the heap though held by reference: once added to outer below, it belongs to
	// that sizer, which deletes it.
	wxSizer& boxes = *new wxBoxSizer(wxVERTICAL);
	m_check_SizeLock = AddBox(this, boxes, _("Disable window resize border"));
	m_check_HideMouse = AddBox(this, boxes, _("Always hide mouse cursor"), L"!ContextTip:Window:HideMouse",
							   L"Check this to force the mouse cursor invisible inside the GS window; useful if using "
							   L"the mouse as a primary control device for gaming.  By default the mouse auto-hides "
							   L"after 2 seconds of inactivity.");
	m_check_CloseGS = AddBox(this, boxes, _("Hide window when paused"), L"!ContextTip:Window:HideGS",
							 L"Completely closes the often large and bulky GS window when pressing ESC or pausing the "
							 L"emulator.");
	boxes.Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
			  wxSizerFlags().Expand().Border(wxTOP | wxBOTTOM, 4));
	m_check_Fullscreen = AddBox(this, boxes, _("Default to fullscreen mode on open"), L"!ContextTip:Window:Fullscreen",
								L"Enables automatic mode switch to fullscreen when starting or resuming emulation. You "
								L"can still toggle fullscreen display at any time using alt-enter.");
	m_check_DclickFullscreen = AddBox(this, boxes, _("Double-click toggles fullscreen mode"));
	boxes.Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, L"staticLine"),
			  wxSizerFlags().Expand().Border(wxTOP | wxBOTTOM, 4));
	m_check_VsyncEnable = AddBox(this, boxes, _("Wait for Vsync on refresh"), L"!ContextTip:Window:Vsync",
								 L"Vsync eliminates screen tearing but typically has a big performance hit. It usually "
								 L"only applies to fullscreen mode, and may not work with all GS plugins.");
	m_check_ManagedVsync = AddBox(
		this, boxes, _("Dynamically toggle Vsync depending on frame rate (read tooltip!)"),
		L"!ContextTip:Window:ManagedVsync",
		L"Enables Vsync when the framerate is exactly at full speed. Should it fall below that, Vsync gets "
		L"disabled to avoid further performance penalties. Note: This currently only works well with Torvex as "
		L"GS plugin and with it configured to use DX10/11 hardware rendering. Any other plugin or rendering mode "
		L"will either ignore it or produce a black frame that blinks whenever the mode switches. It also "
		L"requires Vsync to be enabled.");

	auto* outer = new wxBoxSizer(wxVERTICAL);
	outer->Add(grid, wxSizerFlags().Expand());
	outer->AddSpacer(6);
	outer->Add(&boxes, wxSizerFlags().Expand());
	GetSizer()->Add(outer, wxSizerFlags().Expand().Border(wxALL, 6));

	// Runs after the last control is created, since flags 0 writes to all of them.
	PreviewConfig(*g_Conf, 0);
}

void GsWindowPage::PreviewConfig(const AppConfiguration& conf, int flags)
{
	// The whole value is compared, not a single bit: 0, as passed by the constructor and
	// OnSettingsApplied, loads every control, and so does anything else but 1.
	if (flags != 1)
	{
		const GsWindowSettings& gs = conf.GSWindow;
		m_check_CloseGS->SetValue(gs.CloseOnEsc);
		m_check_Fullscreen->SetValue(gs.DefaultToFullscreen);
		m_check_HideMouse->SetValue(gs.AlwaysHideMouse);
		m_check_SizeLock->SetValue(gs.DisableResizeBorders);
		m_check_DclickFullscreen->SetValue(gs.IsToggleFullscreenOnDoubleClick);
		m_combo_AspectRatio->SetSelection(gs.AspectRatio);
		// ChangeValue fills the three text fields without sending text events.
		m_text_Zoom->ChangeValue(gs.Zoom.ToString());
		m_text_WindowWidth->ChangeValue(wxString::Format(L"%d", gs.WindowSize.GetWidth()));
		m_text_WindowHeight->ChangeValue(wxString::Format(L"%d", gs.WindowSize.GetHeight()));
	}
	m_check_VsyncEnable->SetValue(conf.VmSettings.GS.VsyncEnable);
	m_check_ManagedVsync->SetValue(conf.VmSettings.GS.ManagedVsync);
	// Presets decide only whether these two boxes can be used; the window controls above stay open
	// to the user.
	m_check_VsyncEnable->Enable(!conf.EnablePresets);
	m_check_ManagedVsync->Enable(!conf.EnablePresets);
}

void GsWindowPage::OnSettingsApplied()
{
	PreviewConfig(*g_Conf, 0);
}

void GsWindowPage::Apply()
{
	GsWindowSettings& gs = g_Conf->GSWindow;
	gs.CloseOnEsc = m_check_CloseGS->GetValue();
	gs.DefaultToFullscreen = m_check_Fullscreen->GetValue();
	gs.AlwaysHideMouse = m_check_HideMouse->GetValue();
	gs.DisableResizeBorders = m_check_SizeLock->GetValue();
	// Stores the list position directly, the counterpart of SetSelection in PreviewConfig.
	gs.AspectRatio = m_combo_AspectRatio->GetSelection();
	// A zoom that does not parse is refused as a bad size is, rather than escaping the dialog.
	if (!gs.Zoom.TryFromString(m_text_Zoom->GetValue()))
		throw BadWindowSize(this);
	g_Conf->VmSettings.GS.VsyncEnable = m_check_VsyncEnable->GetValue();
	g_Conf->VmSettings.GS.ManagedVsync = m_check_ManagedVsync->GetValue();
	gs.IsToggleFullscreenOnDoubleClick = m_check_DclickFullscreen->GetValue();

	// Both numbers go into locals first, so a good width next to a bad height does not change
	// WindowSize. The height is not parsed at all when the width has failed.
	long width = 0, height = 0;
	if (!ParseWindowDimension(m_text_WindowWidth->GetValue(), width) ||
		!ParseWindowDimension(m_text_WindowHeight->GetValue(), height))
		throw BadWindowSize(this);
	// The casts lose nothing, because ParseWindowDimension has already turned away values outside
	// the int range.
	gs.WindowSize = wxSize(static_cast<int>(width), static_cast<int>(height));
	// The file's bounds hold for what the page applies too: a size of 0 or of a million reaches no window.
	gs.FitToScreen();
}
