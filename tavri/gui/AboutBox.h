#pragma once

// The about box: the program's name and purpose, its credits, the links to its website and its source, and a
// picture. It edits nothing and does not block its caller.

#include "Utilities/gui/wxGuiTools.h"

class wxStaticBitmap;

// The project's addresses (its site and its source repository).
inline constexpr const wchar_t* TavriWebsiteUrl = L"https://tavri.example/";
inline constexpr const wchar_t* TavriSourceUrl = L"https://tavri.example/source/";

class AboutBoxDialog : public wxDialogWithHelpers
{
public:
	explicit AboutBoxDialog(wxWindow* parent = nullptr);

	wxString GetDialogName() const override { return L"AboutBox"; }

	wxStaticBitmap* Picture() const { return m_bitmap_logo; }

protected:
	wxStaticBitmap* m_bitmap_logo = nullptr;
};

// The about picture as compiled in: 380 x 180.
struct EmbeddedPicture;
const EmbeddedPicture& AboutPicture();
