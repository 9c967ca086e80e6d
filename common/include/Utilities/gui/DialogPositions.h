#pragma once

// Position memory of dialogs: the group "DialogPositions" of the global configuration, read and
// written through the ini accessors.

#include <wx/config.h>
#include <wx/gdicmn.h>

#include "Utilities/IniInterface.h"

// Reads with the configuration's recording of defaults off, so that reading writes nothing.
class DialogPositionReader
{
public:
	explicit DialogPositionReader(wxConfigBase& cfg);
	~DialogPositionReader();

	bool HasPosition(const wxString& key) const;
	wxPoint ReadPoint(const wxString& key, const wxPoint& def);
	wxSize ReadSize(const wxString& key, const wxSize& def);

private:
	wxConfigBase& m_cfg;
	bool m_wasRecording;
	IniReader m_ini;
	IniGroupScope m_group;
};

class DialogPositionWriter
{
public:
	explicit DialogPositionWriter(wxConfigBase& cfg);

	void WritePoint(const wxString& key, wxPoint value);
	void WriteSize(const wxString& key, wxSize value);

private:
	IniWriter m_ini;
	IniGroupScope m_group;
};
