/*
 * Small GUI helpers: a stack of busy cursors, wrapped tool tips, translated text, the console font
 * and the application's name. Nested busy scopes push and pop levels on a shared stack, and the
 * cursor changes only when the level in effect does. Pushes and pops have to be paired, which
 * BusyCursorScope does by its lifetime.
 */
#include "Utilities/gui/GuiOdds.h"

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/fontenum.h>
#include <wx/intl.h>
#include <wx/window.h>

#include "Utilities/FastFormat.h"
#include "Utilities/gui/TextWrap.h"
#include "Utilities/gui/wxGuiTools.h"

// ---------------------------------------------------------------------------------------------
// Busy cursors
// ---------------------------------------------------------------------------------------------
namespace
{
// Holds the level in effect at each depth, not the level asked for, so a pop can simply show what
// lies beneath.
std::vector<int> s_cursorStack;
int s_cursorDefault = Cursor_NotBusy;
std::function<void(int)> s_cursorHook;

void RealSetBusyCursor(int kind)
{
	// Created on first use, when the GUI is running, and kept for later calls.
	static wxCursor* arrowWait = nullptr;
	static wxCursor* wait = nullptr;
	switch (kind)
	{
		case Cursor_NotBusy: wxSetCursor(wxNullCursor); break;
		case Cursor_KindaBusy:
			if (!arrowWait)
				arrowWait = new wxCursor(wxCURSOR_ARROWWAIT);
			wxSetCursor(*arrowWait);
			break;
		case Cursor_ReallyBusy:
			if (!wait)
				wait = new wxCursor(wxCURSOR_WAIT);
			wxSetCursor(*wait);
			break;
		default: break;
	}
}
} // namespace

void SetBusyCursor(int kind)
{
	if (s_cursorHook)
		s_cursorHook(kind);
	else
		RealSetBusyCursor(kind);
}

// A set hook replaces the real cursor change; an empty function brings it back.
void SetBusyCursorHook(std::function<void(int)> hook)
{
	s_cursorHook = std::move(hook);
}

// A nested request can raise the level but not lower it: pushing Cursor_KindaBusy over
// Cursor_ReallyBusy stores the latter again and leaves the cursor alone. This relies on the kinds
// being numbered by rising busyness.
void BusyCursorPush(int kind)
{
	const int top = BusyCursorTop();
	const int effective = std::max(top, kind);
	if (kind > top)
		SetBusyCursor(kind);
	s_cursorStack.push_back(effective);
}

void BusyCursorPop()
{
	if (!wxTheApp || s_cursorStack.empty())
		return;
	const int popped = s_cursorStack.back();
	s_cursorStack.pop_back();
	// The outermost pop shows the default kind, which need not be Cursor_NotBusy.
	if (s_cursorStack.empty())
		SetBusyCursor(s_cursorDefault);
	else if (s_cursorStack.back() != popped)
		SetBusyCursor(s_cursorStack.back());
}

int BusyCursorTop()
{
	return s_cursorStack.empty() ? Cursor_NotBusy : s_cursorStack.back();
}

size_t BusyCursorDepth()
{
	return s_cursorStack.size();
}

void SetBusyCursorDefault(int kind)
{
	s_cursorDefault = kind;
}

int GetBusyCursorDefault()
{
	return s_cursorDefault;
}

Threading::BusyCursorScope::BusyCursorScope(int kind)
{
	BusyCursorPush(kind);
}

Threading::BusyCursorScope::~BusyCursorScope()
{
	BusyCursorPop();
}

// ---------------------------------------------------------------------------------------------
// Tool tips
// ---------------------------------------------------------------------------------------------
int ToolTipWrapWidth(int screenWidth)
{
	// Three quarters of the screen, but at most 600 pixels: 640 gives 480, while 1920 would give
	// 1440 and is held to 600.
	return std::min(600, static_cast<int>(0.75 * screenWidth));
}

wxString WrapForToolTip(const wxWindow* window, const wxString& text)
{
	if (!window)
		return text;
	return WrapTextToString(text, *window, ToolTipWrapWidth(ScreenArea().GetWidth()));
}

void tvSetToolTip(wxWindow* window, const wxString& text)
{
	if (window)
		window->SetToolTip(WrapForToolTip(window, text));
}

// ---------------------------------------------------------------------------------------------
// Text, fonts, names
// ---------------------------------------------------------------------------------------------
wxString GetTranslatedText(const wxString& key, const wxString& fallback)
{
	wxLocale* locale = wxGetLocale();
	if (locale && wxLocale::GetLanguageInfo(locale->GetLanguage()))
	{
		const int lang = locale->GetLanguage();
		if (lang != wxLANGUAGE_ENGLISH && lang != wxLANGUAGE_ENGLISH_US)
		{
			const wxString translated = locale->GetString(key);
			// wxLocale returns the key itself when it has no translation, so an unchanged key
			// leads to the fallback.
			if (translated != key)
				return translated;
		}
	}
	return fallback;
}

wxFont ConsoleFont(int pointSize, wxFontWeight weight)
{
	// A font that names a face the system lacks keeps the name but draws some proportional face: without
	// "Lucida Console", ask for the fixed-pitch family instead.
	static const bool haveLucida = wxFontEnumerator::IsValidFacename(L"Lucida Console");
	if (haveLucida)
		return wxFont(pointSize, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, weight, false, L"Lucida Console");
	return wxFont(pointSize, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, weight, false);
}

wxString GetAppName()
{
	return wxTheApp ? wxTheApp->GetAppName() : wxString();
}

// Puts the application's name in place of a "%s" in format.
wxString FormatWideString(const wxString& format)
{
	// The formatting buffers read a "%s" argument as UTF-8.
	FastFormatWide text;
	// The UTF-8 buffer is a temporary that lives until the end of this statement, so the pointer
	// must be used up within it.
	text.Write(format.wc_str(), static_cast<const char*>(GetAppName().utf8_str()));
	return text.GetString();
}
