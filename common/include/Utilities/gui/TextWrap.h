#pragma once

// Word wrapping of display text to a pixel width, with the line-breaking rules of Chinese, Japanese
// and Korean text. The measuring of a line is a parameter, so the rules run without a display.

#include <functional>

#include <wx/string.h>

class wxWindow;

// Collects the wrapped lines. Subclasses may direct the lines elsewhere.
class TextFormatterBase
{
public:
	bool m_PendingLineBreak = false;
	int m_LineCount = 0;
	wxString m_Indent;
	wxString m_Result;

	explicit TextFormatterBase(const wxString& indent = wxString()) : m_Indent(indent) {}
	virtual ~TextFormatterBase() = default;

	virtual void Append(const wxString& line) { m_Result += line; }
	virtual void NewLine() { m_Result += L'\n'; }

	const wxString& GetResult() const { return m_Result; }
};

// Returns the pixel width of one line of text.
using TextMeasureFn = std::function<int(const wxString&)>;

bool IsCjkChar(wxUniChar c);
bool IsCjkNoLineStart(wxUniChar c); // may not begin a line
bool IsCjkNoLineEnd(wxUniChar c);   // may not end a line

// Breaks the text into lines no wider than width (as measured) and writes them to the formatter.
// A line is cut only before a break point: a space (dropped at the cut), a comma or a slash (which begin
// the next line), or a CJK character the tables allow. A negative width never cuts; a line with no usable
// break point is never cut, and every cut line keeps at least one character.
void WrapText(const wxString& text, TextFormatterBase& out, const TextMeasureFn& measure, int width);

// Measures with the window's font.
void WrapText(const wxString& text, TextFormatterBase& out, const wxWindow& window, int width);

// Convenience: the wrapped text as a string.
wxString WrapTextToString(const wxString& text, const TextMeasureFn& measure, int width);
wxString WrapTextToString(const wxString& text, const wxWindow& window, int width);
