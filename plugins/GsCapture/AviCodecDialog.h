#pragma once

// The codec choice of a capture: a dialog on the host's GUI thread, asked when a capture starts, unless a
// compressor is configured.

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

// The compressor code of a configured compressor name, as the capture's options take it: "DIB" uncompressed
// frames, "CVID", "IV32", "MSVC" and "IV50" the code of the old system compressors, any other name (or none) 0:
// the user is asked.
inline constexpr u32 AviCompressorUncompressed = 0x20414141, AviCompressorSystem = 0x41414141;
u32 AviCompressorCode(const char* name);

// The codec of a new capture. A configured compressor (a plug-in's setting; none or empty when there is none)
// answers at once: "DIB" uncompressed; an old system compressor, which no encoder here is, none (the stream cannot
// be made, as after a cancel). Otherwise the user is asked on the GUI thread (waited for from another thread);
// none when the user cancels. Without a running GUI nobody can be asked: FFV1.
std::optional<AviCodec> ChooseAviCodec(const char* configured = nullptr);
