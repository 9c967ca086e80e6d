#pragma once

// What the command-line parser prints: its usage text becomes the "Commandline Options" dialog, anything else a
// message box. Start-up installs it as the toolkit's message output before the command line is parsed.

#include <wx/msgout.h>
#include <wx/string.h>

class TavriMessageOutput : public wxMessageOutput
{
public:
	void Output(const wxString& text) override;
};

// The usage dialog: the heading (the usage line up to the bracketed disc-image parameter) above a fixed-pitch text
// box with the options, wrapped to 600 pixels (GUI thread).
void ShowCommandLineUsage(const wxString& heading, const wxString& options);
