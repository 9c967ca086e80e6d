#pragma once

// Position memory of dialogs: the group "DialogPositions" of the global configuration.

#include <wx/config.h>
#include <wx/gdicmn.h>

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
};

class DialogPositionWriter
{
public:
	explicit DialogPositionWriter(wxConfigBase& cfg);
	~DialogPositionWriter();

	void WritePoint(const wxString& key, const wxPoint& value);
	void WriteSize(const wxString& key, const wxSize& value);

private:
	wxConfigBase& m_cfg;
};
