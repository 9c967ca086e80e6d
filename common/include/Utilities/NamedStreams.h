#pragma once

// Byte streams that carry a name for their error messages, and line-oriented UTF-8 text over plain streams.
//
// Read and Write throw the stream exceptions of Utilities/Exceptions.h: the errno class when the C library
// reported one, a plain BadStream otherwise, and EndOfStream for a short read.

#include <memory>

#include <wx/stream.h>
#include <wx/string.h>

class NamedStream
{
protected:
	wxString m_name;

public:
	explicit NamedStream(const wxString& name = wxEmptyString) : m_name(name) {}
	virtual ~NamedStream() = default;

	NamedStream(const NamedStream&) = delete;
	NamedStream& operator=(const NamedStream&) = delete;

	virtual wxStreamBase* GetWxStreamBase() const = 0;
	// Releases and deletes the wrapped stream.
	virtual void Close() = 0;
	virtual wxFileOffset Tell() const = 0;
	virtual wxFileOffset Seek(wxFileOffset ofs, wxSeekMode mode = wxFromStart) = 0;
	// The wrapped stream's length, or 0 without one.
	virtual wxFileOffset Length() const;

	bool IsOk() const { return GetWxStreamBase() != nullptr; }
	const wxString& GetStreamName() const { return m_name; }
	void SetStreamName(const wxString& name) { m_name = name; }
};

class NamedStreamWriter : public NamedStream
{
protected:
	std::unique_ptr<wxOutputStream> m_outstream;

public:
	// Takes ownership of stream (which may be null).
	NamedStreamWriter(wxOutputStream* stream, const wxString& name);
	~NamedStreamWriter() override;

	wxStreamBase* GetWxStreamBase() const override { return m_outstream.get(); }
	void Close() override;
	wxFileOffset Tell() const override;
	wxFileOffset Seek(wxFileOffset ofs, wxSeekMode mode = wxFromStart) override;

	virtual void Write(const void* src, size_t size);

	template <typename T>
	void Write(const T& data)
	{
		Write(&data, sizeof(data));
	}

	wxOutputStream* GetWxOutputStream() const { return m_outstream.get(); }
};

class NamedStreamReader : public NamedStream
{
protected:
	std::unique_ptr<wxInputStream> m_instream;

public:
	// Takes ownership of stream (which may be null).
	NamedStreamReader(wxInputStream* stream, const wxString& name);
	~NamedStreamReader() override;

	wxStreamBase* GetWxStreamBase() const override { return m_instream.get(); }
	void Close() override;
	wxFileOffset Tell() const override;
	wxFileOffset Seek(wxFileOffset ofs, wxSeekMode mode = wxFromStart) override;

	virtual void Read(void* dest, size_t size);

	template <typename T>
	void Read(T& dest)
	{
		Read(&dest, sizeof(dest));
	}

	wxInputStream* GetWxInputStream() const { return m_instream.get(); }
};

// --------------------------------------------------------------------------------------------
// Writes the text as UTF-8 followed by one "\n".
void WriteLine(wxOutputStream& output, const wxString& text);

// Writes the text as UTF-8 with "\r\n" and lone "\r" turned into "\n".
void WriteText(wxOutputStream& output, const wxString& text);

// Reads one line ended by "\n", "\r\n", "\r" or the end of the stream; the line end is not part of it. A line with
// any byte of 0x80 or above is decoded as UTF-8, any other byte for byte. A NUL byte is part of the line.
// Returns false when the stream was already at its end (dest is then empty).
// Reading goes byte by byte: give it a buffered stream (wxBufferedInputStream) over a file.
bool ReadLine(wxInputStream& input, wxString& dest);
