#include "Utilities/gui/DialogPositions.h"

namespace
{
const wxChar* const GroupName = L"DialogPositions";

bool ParsePair(const wxString& text, long& a, long& b)
{
	wxString first = text.BeforeFirst(L',');
	wxString second = text.AfterFirst(L',');
	return text.Find(L',') != wxNOT_FOUND && first.Trim(true).Trim(false).ToLong(&a) &&
		   second.Trim(true).Trim(false).ToLong(&b);
}
} // namespace

DialogPositionReader::DialogPositionReader(wxConfigBase& cfg) : m_cfg(cfg), m_wasRecording(cfg.IsRecordingDefaults())
{
	m_cfg.SetRecordDefaults(false);
	m_cfg.SetPath(GroupName);
}

DialogPositionReader::~DialogPositionReader()
{
	m_cfg.SetPath(L"..");
	m_cfg.SetRecordDefaults(m_wasRecording);
}

bool DialogPositionReader::HasPosition(const wxString& key) const
{
	return m_cfg.HasEntry(key) || m_cfg.HasGroup(key);
}

wxPoint DialogPositionReader::ReadPoint(const wxString& key, const wxPoint& def)
{
	long x, y;
	if (ParsePair(m_cfg.Read(key, wxString()), x, y))
		return wxPoint(x, y);
	return def;
}

wxSize DialogPositionReader::ReadSize(const wxString& key, const wxSize& def)
{
	long w, h;
	if (ParsePair(m_cfg.Read(key, wxString()), w, h))
		return wxSize(w, h);
	return def;
}

DialogPositionWriter::DialogPositionWriter(wxConfigBase& cfg) : m_cfg(cfg)
{
	m_cfg.SetPath(GroupName);
}

DialogPositionWriter::~DialogPositionWriter()
{
	m_cfg.SetPath(L"..");
	m_cfg.Flush();
}

void DialogPositionWriter::WritePoint(const wxString& key, const wxPoint& value)
{
	m_cfg.Write(key, wxString::Format(L"%d,%d", value.x, value.y));
}

void DialogPositionWriter::WriteSize(const wxString& key, const wxSize& value)
{
	m_cfg.Write(key, wxString::Format(L"%d,%d", value.GetWidth(), value.GetHeight()));
}
