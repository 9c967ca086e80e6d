#pragma once

// GUI-side services: busy cursors, tool tips, translated long texts, fonts and program names.

#include <functional>

#include <wx/font.h>
#include <wx/string.h>

class wxWindow;

// Cursor kinds, in order of strength: a scope never weakens the cursor of the scope it nests in.
enum BusyCursorType
{
	Cursor_NotBusy = 0,
	Cursor_KindaBusy,  // arrow with hourglass
	Cursor_ReallyBusy, // hourglass
};

void SetBusyCursor(int kind);

// The process-wide stack of open busy-cursor scopes (GUI thread only).
void BusyCursorPush(int kind);
void BusyCursorPop();
int BusyCursorTop(); // Cursor_NotBusy when empty
size_t BusyCursorDepth();
void SetBusyCursorDefault(int kind); // the kind shown when no scope is open
int GetBusyCursorDefault();

// Replaces the cursor setter (tests observe the stack through it); an empty function restores the real one.
void SetBusyCursorHook(std::function<void(int)> hook);

namespace Threading
{
class BusyCursorScope
{
public:
	explicit BusyCursorScope(int kind = Cursor_ReallyBusy);
	~BusyCursorScope();
	BusyCursorScope(const BusyCursorScope&) = delete;
	BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};
} // namespace Threading

// Tool tips wrap at min(600, 0.75 x screen width) pixels.
int ToolTipWrapWidth(int screenWidth);
wxString WrapForToolTip(const wxWindow* window, const wxString& text);
void tvSetToolTip(wxWindow* window, const wxString& text);

// Long texts are looked up by a key that begins with "!", so an untranslated key is never shown.
wxString GetTranslatedText(const wxString& key, const wxString& fallback);

wxFont ConsoleFont(int pointSize = 8, wxFontWeight weight = wxFONTWEIGHT_NORMAL);

wxString GetAppName();
// The format with the application's name as its one argument ("About %s").
wxString FormatWideString(const wxString& format);
