/*
 * Wraps wx streams so that a short or failed transfer becomes an exception carrying the stream's
 * name, and adds text helpers that work on bare wx streams. Each wrapper owns the stream passed to
 * its constructor until Close or destruction; after Close, reads and writes throw while Tell and
 * Seek return wxInvalidOffset.
 */
#include "Utilities/NamedStreams.h"

#include <cerrno>
#include <string>

#include <wx/log.h>

#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

wxFileOffset NamedStream::Length() const
{
	const wxStreamBase* stream = GetWxStreamBase();
	return stream ? stream->GetLength() : 0;
}

// --------------------------------------------------------------------------------------------
NamedStreamWriter::NamedStreamWriter(wxOutputStream* stream, const wxString& name)
	: NamedStream(name), m_outstream(stream)
{
}

NamedStreamWriter::~NamedStreamWriter() = default;

void NamedStreamWriter::Close()
{
	m_outstream.reset();
}

wxFileOffset NamedStreamWriter::Tell() const
{
	return m_outstream ? m_outstream->TellO() : wxInvalidOffset;
}

wxFileOffset NamedStreamWriter::Seek(wxFileOffset ofs, wxSeekMode mode)
{
	return m_outstream ? m_outstream->SeekO(ofs, mode) : wxInvalidOffset;
}

void NamedStreamWriter::Write(const void* src, size_t size)
{
	if (!m_outstream)
		throw Exception::BadStream(m_name).SetDiagMsg(L"Cannot write to file/stream.");

	int error;
	{
		// The exception below reports a failure; wx's own log line for it would also reset errno.
		wxLogNull quiet;
		// Cleared first and copied right after the write, so error does not carry an older failure
		// or a change made while the log block ends.
		errno = 0;
		m_outstream->Write(src, size);
		error = errno;
	}
	// A short write counts as failure even when the stream reports no error.
	if (m_outstream->GetLastError() == wxSTREAM_NO_ERROR && m_outstream->LastWrite() == size)
		return;

	if (error != 0)
	{
		std::unique_ptr<Exception::BadStream> ex(Exception::StreamErrorFromCode(m_name, error));
		ex->DiagMsg() = L"Cannot write to file: " + ex->DiagMsg();
		// A plain throw of *ex would cut a derived exception down to BadStream.
		ex->Rethrow();
	}
	throw Exception::BadStream(m_name).SetDiagMsg(L"Cannot write to file/stream.");
}

// --------------------------------------------------------------------------------------------
NamedStreamReader::NamedStreamReader(wxInputStream* stream, const wxString& name)
	: NamedStream(name), m_instream(stream)
{
}

NamedStreamReader::~NamedStreamReader() = default;

void NamedStreamReader::Close()
{
	m_instream.reset();
}

wxFileOffset NamedStreamReader::Tell() const
{
	return m_instream ? m_instream->TellI() : wxInvalidOffset;
}

wxFileOffset NamedStreamReader::Seek(wxFileOffset ofs, wxSeekMode mode)
{
	return m_instream ? m_instream->SeekI(ofs, mode) : wxInvalidOffset;
}

void NamedStreamReader::Read(void* dest, size_t size)
{
	if (!m_instream)
		throw Exception::BadStream(m_name).SetDiagMsg(L"Cannot read from file (bad file handle?)");

	int error;
	{
		wxLogNull quiet; // as in Write
		errno = 0;
		m_instream->Read(dest, size);
		error = errno;
	}
	const wxStreamError state = m_instream->GetLastError();
	// End of file alone is no failure, since it may be reported although all bytes arrived. The
	// byte count below decides: asking for 16 with 10 left throws EndOfStream.
	if (state != wxSTREAM_NO_ERROR && state != wxSTREAM_EOF)
	{
		if (error != 0)
		{
			std::unique_ptr<Exception::BadStream> ex(Exception::StreamErrorFromCode(m_name, error));
			ex->DiagMsg() = L"cannot read from file: " + ex->DiagMsg();
			ex->Rethrow();
		}
		throw Exception::BadStream(m_name).SetDiagMsg(L"Cannot read from file (bad file handle?)");
	}
	if (m_instream->LastRead() < size)
		throw Exception::EndOfStream(m_name);
}

// --------------------------------------------------------------------------------------------
namespace
{
void WriteUtf8(wxOutputStream& output, const wxString& text)
{
	if (text.IsEmpty())
		return;
	const wxScopedCharBuffer utf8 = text.utf8_str();
	output.Write(utf8.data(), utf8.length());
}
} // namespace

void WriteLine(wxOutputStream& output, const wxString& text)
{
	WriteUtf8(output, text);
	output.PutC('\n');
}

void WriteText(wxOutputStream& output, const wxString& text)
{
	wxString copy(text);
	// The pair goes first; replacing lone returns first would turn one CR LF into two line feeds.
	copy.Replace(L"\r\n", L"\n");
	copy.Replace(L"\r", L"\n");
	WriteUtf8(output, copy);
}

bool ReadLine(wxInputStream& input, wxString& dest)
{
	dest.clear();
	std::string bytes;
	bool highBit = false;

	int c = input.GetC();
	// False only when nothing is left. A last line without a line end still returns true, and so
	// does an empty line, with dest empty.
	if (c == wxEOF)
		return false;

	while (c != wxEOF)
	{
		if (c == '\n')
			break;
		if (c == '\r')
		{
			const int next = input.GetC();
			// CR LF is taken as one line end; after a lone CR the byte read ahead belongs to the
			// next line and goes back.
			if (next != wxEOF && next != '\n')
			{
				const char back = static_cast<char>(next);
				input.Ungetch(&back, 1);
			}
			break;
		}
		bytes += static_cast<char>(c);
		highBit |= (c & 0x80) != 0;
		c = input.GetC();
	}

	// Pure ASCII decodes the same as Latin-1 and as UTF-8, so the plain conversion serves unless a
	// byte of 0x80 or above was seen.
	if (highBit)
		dest = fromUTF8(bytes.data(), bytes.size());
	else
		dest = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
	return true;
}
