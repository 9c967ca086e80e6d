#pragma once

// The codec choice of a capture: a dialog on the host's GUI thread, asked when a capture starts.

#include <optional>
#include <vector>

#include <wx/dialog.h>

#include "AviWriter.h"

class wxListBox;

// The usable encoders in a list, FFV1 selected; OK takes the selected one.
class AviCodecDialog : public wxDialog
{
public:
	AviCodecDialog(wxWindow* parent, const std::vector<AviCodecInfo>& codecs);

	wxListBox* GetList() const { return m_list; }
	// The selected codec; none when nothing is selected.
	std::optional<AviCodec> Selected() const;

private:
	std::vector<AviCodecInfo> m_codecs;
	wxListBox* m_list = nullptr;
};

// Asks for the codec of a new capture on the GUI thread (waiting for it from another thread); none when the user
// cancels. Without a running GUI nobody can be asked: FFV1.
std::optional<AviCodec> ChooseAviCodec();
