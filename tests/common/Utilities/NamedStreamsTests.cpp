/*
 * Tests line reading, text writing and the named stream wrappers, mostly on memory streams.
 * Helpers collect the lines or bytes a function produces so that tables can compare them. The
 * error tests use streams that fail on purpose, a full device and a folder, and check the
 * exception's class, stream name and message. Two of them cover the same system errors with
 * wxWidgets logging off and then on, since logging between the failure and the report could change
 * errno.
 */
#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <gtest/gtest.h>

namespace
{
// Relies on ReadLine returning false once nothing is left, so a final line end adds no empty line:
// "a\n" gives one line and empty input gives none.
std::vector<wxString> ReadAllLines(const std::string& bytes)
{
	wxMemoryInputStream input(bytes.data(), bytes.size());
	std::vector<wxString> lines;
	wxString line;
	while (ReadLine(input, line))
		lines.push_back(line);
	return lines;
}

std::string Written(void (*writer)(wxOutputStream&, const wxString&), const wxString& text)
{
	wxMemoryOutputStream output;
	writer(output, text);
	// The string is sized first because CopyTo fills an existing buffer and does not grow it.
	std::string bytes(output.GetSize(), '\0');
	output.CopyTo(bytes.data(), bytes.size());
	return bytes;
}

// Streams that fail without the C library saying why.
class FailingInput : public wxInputStream
{
protected:
	size_t OnSysRead(void*, size_t) override
	{
		m_lasterror = wxSTREAM_READ_ERROR;
		return 0;
	}
};

class FailingOutput : public wxOutputStream
{
protected:
	size_t OnSysWrite(const void*, size_t) override
	{
		m_lasterror = wxSTREAM_WRITE_ERROR;
		return 0;
	}
};

// Catches the base class and then compares exact types, so a wrong subclass is reported with its
// name instead of escaping. The diagnostic is the stored message, without the path line.
template <typename Ex, typename F>
void ExpectStreamError(F body, const wxString& name, const wxString& diag)
{
	try
	{
		body();
		ADD_FAILURE() << "no exception";
	}
	catch (Exception::BadStream& ex)
	{
		EXPECT_EQ(typeid(ex), typeid(Ex)) << typeid(ex).name();
		EXPECT_EQ(ex.m_stream_path, name);
		EXPECT_EQ(ex.DiagMsg(), diag);
	}
}
} // namespace

TEST(ReadLine, LineEndsTable)
{
	// In "x\r\ry" the first return ends "x". The second is not a line feed, so it is put back and
	// ends an empty line before "y". Bytes that are not valid UTF-8 are read as Latin-1, as with
	// the lone \xe9.
	const struct
	{
		std::string bytes;
		std::vector<const wchar_t*> lines;
	} cases[] = {
		{"x\r\ry", {L"x", L"", L"y"}},
		{"a\nb\r\nc\rd", {L"a", L"b", L"c", L"d"}},
		{"a\n", {L"a"}},
		{"a\r", {L"a"}},
		{"a\r\n", {L"a"}},
		{"\n\n", {L"", L""}},
		{"", {}},
		{"\r\n\r\n", {L"", L""}},
		{"caf\xc3\xa9\nplain", {L"caf\u00e9", L"plain"}},
		{"bad \xe9 utf8", {L"bad \u00e9 utf8"}},
		// An overlong backslash stays three Latin-1 characters: no separator appears that the bytes did not hold.
		{"cdrom0:\xe0\x81\x9cSLUS.ELF", {L"cdrom0:\u00e0\u0081\u009cSLUS.ELF"}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.bytes);
		const std::vector<wxString> lines = ReadAllLines(c.bytes);
		ASSERT_EQ(lines.size(), c.lines.size());
		for (size_t i = 0; i < lines.size(); ++i)
			EXPECT_EQ(lines[i], c.lines[i]) << "line " << i;
	}
}

TEST(ReadLine, NulIsPartOfTheLine)
{
	// After a carriage return the next byte is put back unless it is a line feed, a NUL included.
	const std::vector<wxString> lines = ReadAllLines(std::string("a\0b\nc\r\0d", 8));
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], wxString(L"a\0b", 3));
	EXPECT_EQ(lines[1], L"c");
	EXPECT_EQ(lines[2], wxString(L"\0d", 2));
}

TEST(WriteText, LineEndsAndUtf8)
{
	EXPECT_EQ(Written(WriteLine, L"caf\u00e9"), "caf\xc3\xa9\n");
	EXPECT_EQ(Written(WriteLine, L""), "\n");
	EXPECT_EQ(Written(WriteText, L"a\r\nb\rc\nd"), "a\nb\nc\nd");
	// Only the second return pairs with the line feed, so three characters become two line ends.
	EXPECT_EQ(Written(WriteText, L"\r\r\n"), "\n\n");
	EXPECT_EQ(Written(WriteText, L""), "");
}

TEST(NamedStreams, ReadAndWriteThroughMemory)
{
	wxMemoryOutputStream* out = new wxMemoryOutputStream;
	NamedStreamWriter writer(out, L"mem.out");
	EXPECT_TRUE(writer.IsOk());
	EXPECT_EQ(writer.GetStreamName(), L"mem.out");
	const u32 value = 0x11223344;
	writer.Write(value);
	writer.Write("abc", 3);
	// Four bytes for the u32 and three for the text.
	EXPECT_EQ(writer.Tell(), 7);
	EXPECT_EQ(writer.Length(), 7);

	std::string bytes(7, '\0');
	// Done before Close, because the writer gives up its stream there.
	out->CopyTo(bytes.data(), bytes.size());
	writer.Close();
	EXPECT_FALSE(writer.IsOk());
	EXPECT_EQ(writer.Length(), 0);

	NamedStreamReader reader(new wxMemoryInputStream(bytes.data(), bytes.size()), L"mem.in");
	EXPECT_EQ(reader.Length(), 7);
	u32 back = 0;
	reader.Read(back);
	EXPECT_EQ(back, value);
	char text[8];
	reader.Read(text, 3);
	EXPECT_EQ(std::string(text, 3), "abc");
	EXPECT_EQ(reader.Seek(1), 1);
	EXPECT_EQ(reader.Tell(), 1);

	// After Seek(1) six of the seven bytes are left, so asking for seven runs past the end.
	ExpectStreamError<Exception::EndOfStream>([&] { reader.Read(text, 7); }, L"mem.in", L"");
}

TEST(NamedStreams, ErrorTexts)
{
	wxLogNull quiet; // the file streams also log their failures through wx

	NamedStreamReader failingRead(new FailingInput, L"in.bin");
	char buf[8];
	ExpectStreamError<Exception::BadStream>([&] { failingRead.Read(buf, 8); }, L"in.bin",
											L"Cannot read from file (bad file handle?)");

	NamedStreamWriter failingWrite(new FailingOutput, L"out.bin");
	ExpectStreamError<Exception::BadStream>([&] { failingWrite.Write(buf, 8); }, L"out.bin",
											L"Cannot write to file/stream.");

	// A full device: the C library reports ENOSPC, mapped through the errno table.
	NamedStreamWriter full(new wxFileOutputStream(L"/dev/full"), L"/dev/full");
	// Confirms that opening worked, so the error below comes from the write.
	ASSERT_TRUE(static_cast<wxFileOutputStream*>(full.GetWxOutputStream())->IsOk());
	ExpectStreamError<Exception::BadStream>([&] { full.Write(buf, 8); }, L"/dev/full",
											L"Cannot write to file: General file/stream error [errno: 28]");

	// Reading a folder: EISDIR.
	const wxString folder = wxString::FromUTF8(std::filesystem::temp_directory_path().c_str());
	NamedStreamReader dir(new wxFileInputStream(folder), folder);
	ExpectStreamError<Exception::BadStream>([&] { dir.Read(buf, 8); }, folder,
											L"cannot read from file: General file/stream error [errno: 21]");
}

namespace
{
// A log target that drops what it gets; logging itself stays on, as it is in the program.
class DroppingLog : public wxLog
{
protected:
	void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};
} // namespace

TEST(NamedStreams, ErrorNumbersSurviveTheToolkitsOwnLogging)
{
	// The previous target is kept because SetActiveTarget passes its ownership to the caller.
	wxLog* previous = wxLog::SetActiveTarget(new DroppingLog);
	// Turned on explicitly, since with logging off the effect under test could not occur.
	const bool wasEnabled = wxLog::EnableLogging(true);

	char buf[8] = {};
	NamedStreamWriter full(new wxFileOutputStream(L"/dev/full"), L"/dev/full");
	ExpectStreamError<Exception::BadStream>([&] { full.Write(buf, 8); }, L"/dev/full",
											L"Cannot write to file: General file/stream error [errno: 28]");

	const wxString folder = wxString::FromUTF8(std::filesystem::temp_directory_path().c_str());
	NamedStreamReader dir(new wxFileInputStream(folder), folder);
	ExpectStreamError<Exception::BadStream>([&] { dir.Read(buf, 8); }, folder,
											L"cannot read from file: General file/stream error [errno: 21]");

	wxLog::EnableLogging(wasEnabled);
	// Puts the old target back and deletes the DroppingLog that the call returns.
	delete wxLog::SetActiveTarget(previous);
}
