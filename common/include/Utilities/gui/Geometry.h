#pragma once

// Points, sizes and rectangles as the settings files store them: "x,y", "w,h", "x,y,w,h". IniText and IniParse
// let an IniAccess keep them (IniAccess::Entry finds them by their argument types).

#include <wx/gdicmn.h>
#include <wx/string.h>

// Every field -1 (wxDefaultCoord).
extern const wxRect wxDefaultRect;

wxString ToString(const wxPoint& src, const wxString& separator = L",");
wxString ToString(const wxSize& src, const wxString& separator = L",");
wxString ToString(const wxRect& src, const wxString& separator = L",");

// The first two tokens (split at any separator character) as whole signed decimal integers. On failure the result
// is false and dest is unchanged.
bool TryParse(wxPoint& dest, const wxString& src, const wxString& separators = L",");
bool TryParse(wxSize& dest, const wxString& src, const wxString& separators = L",");
// Position then size; on failure dest receives defval.
bool TryParse(wxRect& dest, const wxString& src, const wxRect& defval = wxDefaultRect,
			  const wxString& separators = L",");

// The settings form: comma-separated integers; text that does not parse gives the default.
wxString IniText(const wxPoint& value);
wxString IniText(const wxSize& value);
wxString IniText(const wxRect& value);
void IniParse(wxPoint& value, const wxString& text, const wxPoint& defvalue);
void IniParse(wxSize& value, const wxString& text, const wxSize& defvalue);
void IniParse(wxRect& value, const wxString& text, const wxRect& defvalue);
