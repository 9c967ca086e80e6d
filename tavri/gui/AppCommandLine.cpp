// The command line: one optional disc image, switches and options that last for this run only. The toolkit's
// parser reads it during start-up; its usage text becomes a dialog of its own through the application's message
// output.

#include "gui/AppCommandLine.h"
#include "gui/App.h"
#include "gui/BootEvent.h"

#include "System/Plugins.h"

#include "Utilities/Console.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "Utilities/gui/TextWrap.h"
#include "Utilities/gui/wxGuiTools.h"

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{
// Builds the help text's list of gamefixes in the order of GameFixNames, so the usage dialog
// follows the table without a second list to maintain. Three entries A, B and C give "A,B,C",
// which is also a form the "gamefixes" option accepts.
wxString GamefixNamesList()
{
	wxString names;
	for (int i = 0; i < GamefixId_COUNT; ++i)
	{
		// The comma goes before every name but the first, so the list neither starts nor ends with
		// one.
		if (i)
			names += L",";
		names += GameFixNames[i];
	}
	return names;
}

// The dialog of a plug-in override that names no file: OK keeps the configured plug-in, Cancel ends start-up.
bool AskAboutBadPluginOverride(const wxString& shortName, const wxString& file)
{
	// No parent window is given: this runs while the command line is still being parsed, during
	// start-up.
	wxDialogWithHelpers dialog(nullptr, wxString::Format(_("Plugin Override Error - %s"), wxTheApp->GetAppName()));
	wxSizer& sizer = *dialog.GetSizer();
	const int gap = dialog.GetCharHeight();
	sizer.Add(dialog.MakeHeading(wxString::Format(
		_("%s Plugin Override Error!  The following file does not exist or is not a valid %s plugin:\n\n"), shortName,
		shortName)));
	sizer.AddSpacer(gap);
	sizer.Add(dialog.MakeWrappedText(file), wxSizerFlags().Expand());
	sizer.AddSpacer(gap);
	sizer.Add(dialog.MakeHeading(wxString::Format(
		_("Press OK to use the default configured plugin, or Cancel to close %s."), wxTheApp->GetAppName())));
	// Only Cancel gives false; ParseOverrides passes that on, and start-up ends.
	return ModalButtonDialogRun(dialog, MessageButtons().OKCancel()) != wxID_CANCEL;
}
} // namespace

// --------------------------------------------------------------------------------------------------------------------
// The parser's declarations and results
// --------------------------------------------------------------------------------------------------------------------
void TavriApp::OnInitCmdLine(wxCmdLineParser& parser)
{
	// Declares what OnCmdLineParsed and ParseOverrides look up later. The names there are repeated
	// as plain strings, so a renamed option must be changed in both places or its lookup no longer
	// matches. The toolkit's own version of this method is not called, so its standard options are
	// not added.
	parser.SetLogo(CommandLineLogo());
	parser.AddParam(_("IsoFile"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);

	// The help flag makes the parser show the usage text and stop, without reaching
	// OnCmdLineParsed.
	parser.AddSwitch(L"h", L"help", _("displays this list of command line options"), wxCMD_LINE_OPTION_HELP);
	parser.AddSwitch(wxEmptyString, L"console", _("forces the program log/console to be visible"));
	parser.AddSwitch(wxEmptyString, L"fullscreen", _("use fullscreen GS mode"));
	parser.AddSwitch(wxEmptyString, L"windowed", _("use windowed GS mode"));
	parser.AddSwitch(wxEmptyString, L"nogui", _("disables display of the gui while running games"));
	parser.AddOption(wxEmptyString, L"elf", _("executes an ELF image"), wxCMD_LINE_VAL_STRING);
	parser.AddSwitch(wxEmptyString, L"nodisc", _("boots an empty dvd tray; use to enter the PS2 system menu"));
	parser.AddSwitch(wxEmptyString, L"usecd", _("boots from the CDVD plugin (overrides IsoFile parameter)"));
	parser.AddSwitch(wxEmptyString, L"nohacks", _("disables all speedhacks"));
	parser.AddOption(wxEmptyString, L"gamefixes",
					 _("use the specified comma or pipe-delimited list of gamefixes.") + L" " + GamefixNamesList(),
					 wxCMD_LINE_VAL_STRING);
	parser.AddSwitch(wxEmptyString, L"fullboot", _("disables fast booting"));
	parser.AddOption(wxEmptyString, L"cfgpath", _("changes the configuration file path"), wxCMD_LINE_VAL_STRING);
	parser.AddOption(wxEmptyString, L"cfg", _("specifies the Tavri configuration file to use"), wxCMD_LINE_VAL_STRING);
	parser.AddSwitch(wxEmptyString, L"forcewiz",
					 wxString::Format(_("forces %s to start the First-time Wizard"), GetAppName()));
	parser.AddSwitch(wxEmptyString, L"portable", _("enables portable mode operation (requires admin/root access)"));

	// The table ends at the entry whose short name is null. Each plug-in gets an option named
	// after it in lower case, so a short name "GS" would be given as "--gs"; ParseOverrides must
	// lower the name in the same way to find it.
	for (const PluginInfo* pi = PluginTable; pi->shortname; ++pi)
	{
		const wxString shortName = wxString::FromUTF8(pi->shortname);
		parser.AddOption(wxEmptyString, shortName.Lower(),
						 wxString::Format(_("specify the file to use as the %s plugin"), shortName),
						 wxCMD_LINE_VAL_STRING);
	}

	// Only the dash introduces an option. On Windows the parser would otherwise accept a slash
	// too, and a path starting with one would be read as a switch instead of as the disc image.
	parser.SetSwitchChars(L"-");
}

// Turns the parsed line into the Startup and Overrides fields. A false result ends start-up, which
// happens here only when the user cancels at a bad plug-in override.
bool TavriApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
	// The log is opened before the overrides are read, so that their warnings have a visible place
	// to appear.
	if (parser.Found(L"console"))
	{
		Startup.ForceConsole = true;
		OpenProgramLog();
	}

	UseGUI = !parser.Found(L"nogui");

	if (!ParseOverrides(parser))
		return false;

	Startup.NoFastBoot = parser.Found(L"fullboot");
	Startup.ForceWizard = parser.Found(L"forcewiz");
	Startup.PortableMode = parser.Found(L"portable");

	if (parser.GetParamCount() >= 1)
	{
		// An image given alone boots that image: the disc source follows the parameter unless "usecd" says
		// otherwise.
		Startup.IsoFile = parser.GetParam(0);
		Startup.SysAutoRunSource = CDVDsrc_Iso;
		Startup.SysAutoRun = true;
	}

	// Checked after the image parameter because it must win: with both "game.iso" and "--usecd",
	// IsoFile keeps the name but the source becomes the plug-in.
	if (parser.Found(L"usecd"))
	{
		Startup.SysAutoRunSource = CDVDsrc_Plugin;
		Startup.SysAutoRun = true;
	}

	return true;
}

// Fills Overrides, leaving the stored configuration alone. An option given with an empty value
// counts as not given. Returns false only when the user cancels; a bad plug-in file answered with
// OK is skipped and the remaining plug-ins are still read.
bool TavriApp::ParseOverrides(wxCmdLineParser& parser)
{
	wxString dest;

	if (parser.Found(L"cfgpath", &dest) && !dest.IsEmpty())
	{
		Console.Warning(L"Config path override: %ls", dest.wc_str());
		Overrides.SettingsFolder = wxDirName(dest);
	}

	// One string serves all the options, so it is emptied before each lookup and no earlier value
	// can be taken for this one.
	dest.clear();
	if (parser.Found(L"cfg", &dest) && !dest.IsEmpty())
	{
		Console.Warning(L"Config file override: %ls", dest.wc_str());
		Overrides.VmSettingsFile = wxFileName(dest);
	}

	Overrides.DisableSpeedhacks = parser.Found(L"nohacks");

	dest.clear();
	if (parser.Found(L"gamefixes", &dest) && !dest.IsEmpty())
	{
		// The flag is needed besides the list: it tells AppCoreThread::TakeSettings to use this
		// set in place of the configured gamefixes.
		Overrides.ApplyCustomGamefixes = true;
		Overrides.Gamefixes.FromList(dest);
	}

	// With neither switch the window mode stays untouched. With both, windowed wins because it is
	// tested last.
	if (parser.Found(L"fullscreen"))
		Overrides.GsWindowMode = GsWinMode_Fullscreen;
	if (parser.Found(L"windowed"))
		Overrides.GsWindowMode = GsWinMode_Windowed;

	for (const PluginInfo* pi = PluginTable; pi->shortname; ++pi)
	{
		const wxString shortName = wxString::FromUTF8(pi->shortname);
		dest.clear();
		if (!parser.Found(shortName.Lower(), &dest) || dest.IsEmpty())
			continue;

		// wxFileName::FileExists is false for a folder.
		if (wxFileName::FileExists(dest))
		{
			Console.Warning(L"%ls override: %ls", shortName.wc_str(), dest.wc_str());
			Overrides.Filenames.Plugin(pi->id) = wxFileName(dest);
			continue;
		}
		if (!AskAboutBadPluginOverride(shortName, dest))
			return false;
	}
	return true;
}

// The usage text goes through the message output, so it appears as the usage dialog. Returning
// false then ends start-up.
bool TavriApp::OnCmdLineError(wxCmdLineParser& parser)
{
	parser.Usage();
	return false;
}

// --------------------------------------------------------------------------------------------------------------------
// The message output
// --------------------------------------------------------------------------------------------------------------------
void TavriMessageOutput::Output(const wxString& text)
{
	// The toolkit prints an optional parameter in square brackets. The name is translated here
	// exactly as in OnInitCmdLine, so the marker is found in every language; if the two strings
	// differed, the usage text would land in the plain message box.
	const wxString marker = L"[" + _("IsoFile") + L"]";
	const int found = text.Find(marker);
	if (found == wxNOT_FOUND)
	{
		MsgboxShow(_("Tavri Message"), text, MessageButtons().OK());
		return;
	}
	// The heading keeps the marker and the options start right after it. In "Usage: x [IsoFile]"
	// the marker is found at 9 and is 9 long, so the first 18 characters are the heading.
	ShowCommandLineUsage(text.Left(found + marker.length()), text.Mid(found + marker.length()));
}

void ShowCommandLineUsage(const wxString& heading, const wxString& options)
{
	wxDialogWithHelpers dialog(nullptr, wxString::Format(_("%s Commandline Options"), wxTheApp->GetAppName()));
	dialog.SetMinSize(wxSize(640, wxDefaultCoord));
	wxSizer& sizer = *dialog.GetSizer();
	// Wrapped here to the box's width, so that the dialog is laid out around its real height.
	auto* title = new wxStaticText(&dialog, wxID_ANY, WrapTextToString(heading, dialog, 600), wxDefaultPosition,
								   wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
	sizer.Add(title, wxSizerFlags().Centre().Border(wxLEFT | wxRIGHT | wxTOP, 12));

	// A fixed-pitch face keeps the option names and their help texts in columns.
	auto* text = new wxTextCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
								wxTE_READONLY | wxTE_MULTILINE | wxTE_RICH2 | wxHSCROLL, wxDefaultValidator, L"text");
	const wxFont font = ConsoleFont(9);
	// The font is set before the height is measured and the text wrapped, since both depend on it.
	// The default style carries the same font to text written later.
	text->SetFont(font);
	text->SetDefaultStyle(wxTextAttr(wxNullColour, wxNullColour, font));
	// Room for 18 lines with one spare pixel each: a character height of 14 gives (14 + 1) * 18 =
	// 270 pixels.
	text->SetMinSize(wxSize(wxDefaultCoord, (text->GetCharHeight() + 1) * 18));
	sizer.Add(text, wxSizerFlags(1).Expand().Border(wxALL, 12));

	TextFormatterBase wrapped(wxString(L' ', 18));
	wxString body = options;
	// Each pass drops one leading line break, so the box does not open with blank lines; the work
	// is all in the condition.
	while (body.StartsWith(L"\n", &body))
	{
	}
	WrapText(body, wrapped, *text, 600);
	text->WriteText(wrapped.GetResult());
	// Writing leaves the caret at the end of the text; moving it back shows the list from its top.
	text->SetInsertionPoint(0);
	text->ShowPosition(0);

	ModalButtonDialogRun(dialog, MessageButtons().Close());
}
