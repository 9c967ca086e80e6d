/*
 * Settles which codec a capture uses, from a configured compressor name or by asking the user.
 * ChooseAviCodec first turns the name into a code; only code 0 leads to the modal dialog, which
 * runs on the GUI thread and hands its result back through a captured local.
 */
#include "AviCodecDialog.h"

#include <cstring>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Utilities/gui/PluginDialogs.h"

AviCodecDialog::AviCodecDialog(wxWindow* parent, const std::vector<AviCodecInfo>& codecs)
	: wxDialog(parent, wxID_ANY, L"Video Compression"), m_codecs(codecs)
{
	auto* column = new wxBoxSizer(wxVERTICAL);
	column->Add(new wxStaticText(this, wxID_ANY, L"Compressor:"), wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP));
	m_list = new wxListBox(this, wxID_ANY);
	for (const AviCodecInfo& codec : m_codecs)
	{
		// Rows are appended in the order of m_codecs, and Selected relies on it: a row number is
		// also the index of its codec.
		m_list->Append(wxString::FromUTF8(codec.label));
		if (codec.codec == AviCodec::Ffv1)
			m_list->SetSelection(m_list->GetCount() - 1);
	}
	// Without FFV1 among the codecs the first one is selected, so OK still has something to take.
	if (m_list->GetSelection() == wxNOT_FOUND && !m_codecs.empty())
		m_list->SetSelection(0);
	// Every codec in sight without scrolling.
	m_list->SetMinSize(
		wxSize(m_list->GetCharWidth() * 36, m_list->GetCharHeight() * 2 * (static_cast<int>(m_codecs.size()) + 1)));
	column->Add(m_list, wxSizerFlags(1).Expand().Border());
	column->Add(CreateButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Expand().Border());
	SetSizerAndFit(column);
	// A double click on a codec takes it.
	m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { EndModal(wxID_OK); });
}

std::optional<AviCodec> AviCodecDialog::Selected() const
{
	const int row = m_list->GetSelection();
	if (row == wxNOT_FOUND || row >= static_cast<int>(m_codecs.size()))
		return std::nullopt;
	return m_codecs[row].codec;
}

// Names are compared exactly: "dib" in lower case gives 0, as an empty name does.
u32 AviCompressorCode(const char* name)
{
	if (!name)
		return 0;
	if (std::strcmp(name, "DIB") == 0)
		return AviCompressorUncompressed;
	for (const char* system : {"CVID", "IV32", "MSVC", "IV50"})
		if (std::strcmp(name, system) == 0)
			return AviCompressorSystem;
	return 0;
}

std::optional<AviCodec> ChooseAviCodec(const char* configured)
{
	switch (AviCompressorCode(configured))
	{
		case AviCompressorUncompressed: return AviCodec::Uncompressed;
		case AviCompressorSystem: return std::nullopt;
		default: break;
	}
	// Stays FFV1 if the lambda is not run. The lambda writes to this local by reference, so it
	// must have finished before the function returns.
	std::optional<AviCodec> chosen = AviCodec::Ffv1;
	RunOnPluginGuiThread(
		[&]
		{
			AviCodecDialog dialog(PluginDialogOwner(), UsableAviCodecs());
			dialog.CentreOnParent();
			chosen = dialog.ShowModal() == wxID_OK ? dialog.Selected() : std::nullopt;
		});
	return chosen;
}
