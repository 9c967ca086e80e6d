/*
 * Reads and writes dialog points and sizes under one config group, with a reader and a writer that
 * last for one access session.
 */
#include "Utilities/gui/DialogPositions.h"

#include "Utilities/gui/Geometry.h"

namespace
{
const wxChar* const GroupName = L"DialogPositions";

bool TurnOffRecording(wxConfigBase& cfg)
{
	const bool was = cfg.IsRecordingDefaults();
	cfg.SetRecordDefaults(false);
	return was;
}
} // namespace

// Recording is off while the reader lives; otherwise wxConfig would store the default of each
// missing key. The destructor restores the earlier setting.
DialogPositionReader::DialogPositionReader(wxConfigBase& cfg)
	: m_cfg(cfg), m_wasRecording(TurnOffRecording(cfg)), m_ini(cfg), m_group(m_ini, GroupName)
{
}

DialogPositionReader::~DialogPositionReader()
{
	m_cfg.SetRecordDefaults(m_wasRecording);
}

bool DialogPositionReader::HasPosition(const wxString& key) const
{
	return m_cfg.HasEntry(key) || m_cfg.HasGroup(key);
}

wxPoint DialogPositionReader::ReadPoint(const wxString& key, const wxPoint& def)
{
	wxPoint value;
	m_ini.Entry(key, value, def);
	return value;
}

wxSize DialogPositionReader::ReadSize(const wxString& key, const wxSize& def)
{
	wxSize value;
	m_ini.Entry(key, value, def);
	return value;
}

DialogPositionWriter::DialogPositionWriter(wxConfigBase& cfg) : m_ini(cfg), m_group(m_ini, GroupName) {}

void DialogPositionWriter::WritePoint(const wxString& key, wxPoint value)
{
	// Entry takes a value and a default; the value serves as both.
	m_ini.Entry(key, value, value);
}

void DialogPositionWriter::WriteSize(const wxString& key, wxSize value)
{
	m_ini.Entry(key, value, value);
}
