/*
 * Runs ReadSystemCnfBootPath over SYSTEM.CNF texts and checks its result code, the path it leaves
 * and what it logs, colours included. The result is 2 when a BOOT2 line decides, 1 for a BOOT line
 * and 0 when no boot file is found. A table drives the cases held in memory; separate tests take
 * an empty source, a missing host file, a read error and a file on disk. The console capture has
 * to exist before the call.
 */
#include "BootFixtures.h"
#include "Elf.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

using namespace BootTest;

namespace
{
// SYSTEM.CNF held in memory; can fail on open or after some lines like a damaged disc.
class MemorySystemCnf final : public SystemCnfSource
{
public:
	// The default of -1 cannot match m_next, which starts at 0 and only grows, so such a source
	// reads to its end. With 1, the first line is handed out and the second read throws.
	MemorySystemCnf(std::vector<wxString> lines, int failAfter = -1) : m_lines(std::move(lines)), m_failAfter(failAfter)
	{
	}

	void Open() override {}
	// Counts UTF-8 bytes plus one per line for its end, so "VMODE = NTSC" counts 13; no lines give
	// 0.
	s64 GetSize() override
	{
		s64 size = 0;
		for (const wxString& line : m_lines)
			size += line.utf8_str().length() + 1;
		return size;
	}
	bool ReadLine(wxString& line) override
	{
		// Tested before the end of the list, so a failAfter equal to the number of lines throws
		// instead of reporting the end.
		if (m_next == m_failAfter)
			throw Exception::BadStream(L"SYSTEM.CNF;1").SetDiagMsg(L"Sector read error");
		if (m_next >= (int)m_lines.size())
			return false;
		line = m_lines[m_next++];
		return true;
	}

private:
	std::vector<wxString> m_lines;
	int m_failAfter;
	int m_next = 0;
};
} // namespace

struct SystemCnfCase
{
	const char* what;
	std::vector<wxString> lines;
	int result;
	const wchar_t* path;
	std::vector<const wchar_t*> logged; // fragments that must appear, in order of the lines
	bool malformedWarning;
};

void PrintTo(const SystemCnfCase& c, std::ostream* os)
{
	*os << c.what;
}

class SystemCnf : public testing::TestWithParam<SystemCnfCase>
{
};

TEST_P(SystemCnf, FindsTheBootFile)
{
	const SystemCnfCase& c = GetParam();
	MemorySystemCnf source(c.lines);
	ConsoleCapture capture;
	// Must survive when there is no boot line and be replaced when there is one.
	wxString path = L"unchanged";
	EXPECT_EQ(ReadSystemCnfBootPath(source, path), c.result) << c.what;
	EXPECT_EQ(path, c.path) << c.what;
	for (const wchar_t* fragment : c.logged)
		EXPECT_TRUE(capture.Contains(fragment)) << c.what << ": " << wxString(fragment) << "\n" << capture.AllText();
	EXPECT_EQ(capture.Contains(L"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:"), c.malformedWarning)
		<< c.what;
	EXPECT_EQ(capture.Contains(L"(GetElfName) Disc image is *not* a Playstation or PS2 game!"), c.result == 0)
		<< c.what;
	if (c.result != 0)
	{
		EXPECT_EQ(capture.ColorOf(L"(SYSTEM.CNF) Detected"), (int)ConsoleColor::BoldBlue) << c.what;
	}
	// Asks the capture, not the case, because the table has no field for whether a region line is
	// expected.
	if (capture.Contains(L"Disc region type"))
	{
		EXPECT_EQ(capture.ColorOf(L"Disc region type"), (int)ConsoleColor::Blue) << c.what;
	}
	if (c.malformedWarning)
	{
		EXPECT_EQ(capture.ColorOf(L"Unusual or malformed"), (int)ConsoleColor::BoldOrange) << c.what;
	}
}

// Two cases hold the same pair of lines in opposite order to show that position decides, not the
// key: BOOT last gives 1, BOOT2 last gives 2. In the last case the value is split off at the first
// equals sign.
INSTANTIATE_TEST_SUITE_P(
	Lines, SystemCnf,
	testing::Values(
		SystemCnfCase{"PS2 disc",
					  {L"BOOT2 = cdrom0:\\SLUS_209.46;1", L"VER = 1.00", L"VMODE = NTSC"},
					  2,
					  L"cdrom0:\\SLUS_209.46;1",
					  {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\SLUS_209.46;1",
					   L"(SYSTEM.CNF) Software version = 1.00", L"(SYSTEM.CNF) Disc region type = NTSC"},
					  false},
		SystemCnfCase{"PlayStation disc",
					  {L"BOOT=cdrom:\\SCUS_944.55;1", L"TCB = 4", L"EVENT = 10"},
					  1,
					  L"cdrom:\\SCUS_944.55;1",
					  {L"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\SCUS_944.55;1"},
					  false},
		SystemCnfCase{"key case does not matter", {L"boot2 = cdrom0:\\X.ELF;1"}, 2, L"cdrom0:\\X.ELF;1", {}, false},
		SystemCnfCase{"the later of BOOT2 and BOOT decides",
					  {L"BOOT2 = cdrom0:\\PS2.ELF;1", L"BOOT = cdrom:\\PS1.EXE;1"},
					  1,
					  L"cdrom:\\PS1.EXE;1",
					  {},
					  false},
		SystemCnfCase{"and the other way round",
					  {L"BOOT = cdrom:\\PS1.EXE;1", L"BOOT2 = cdrom0:\\PS2.ELF;1"},
					  2,
					  L"cdrom0:\\PS2.ELF;1",
					  {},
					  false},
		SystemCnfCase{"comments are skipped",
					  {L";BOOT2 = cdrom0:\\OLD.ELF;1", L"-- BOOT = x", L"// BOOT2 = y", L"BOOT2 = cdrom0:\\NEW.ELF;1"},
					  2,
					  L"cdrom0:\\NEW.ELF;1",
					  {},
					  false},
		SystemCnfCase{"a commented boot line alone is not a game",
					  {L";BOOT2 = cdrom0:\\OLD.ELF;1", L"VMODE = PAL"},
					  0,
					  L"unchanged",
					  {L"(SYSTEM.CNF) Disc region type = PAL"},
					  false},
		SystemCnfCase{"empty values are warned about and skipped",
					  {L"BOOT2 =", L"", L"   ", L"VMODE", L"BOOT2 = cdrom0:\\A.ELF;1"},
					  2,
					  L"cdrom0:\\A.ELF;1",
					  {L"\tBOOT2 =", L"\tVMODE"},
					  true},
		SystemCnfCase{"no boot line", {L"VER = 1.10", L"VMODE = NTSC"}, 0, L"unchanged", {}, false},
		SystemCnfCase{"a value keeps further equals signs",
					  {L"BOOT2 = cdrom0:\\A=B.ELF;1"},
					  2,
					  L"cdrom0:\\A=B.ELF;1",
					  {},
					  false}));

// Differs from a file with lines but no boot entry, which also gives 0 but logs that the disc is
// not a game.
TEST(SystemCnfFile, EmptyFileGivesNothingAndSaysNothing)
{
	MemorySystemCnf source({});
	ConsoleCapture capture;
	wxString path;
	EXPECT_EQ(ReadSystemCnfBootPath(source, path), 0);
	EXPECT_TRUE(capture.ColoredLines().empty()) << capture.AllText();
}

TEST(SystemCnfFile, MissingFileGivesNothingAndSaysNothing)
{
	ScratchDir dir;
	HostSystemCnfFile source(dir.WxPath("SYSTEM.CNF"));
	ConsoleCapture capture;
	wxString path;
	EXPECT_EQ(ReadSystemCnfBootPath(source, path), 0);
	EXPECT_TRUE(path.IsEmpty());
	EXPECT_TRUE(capture.ColoredLines().empty()) << capture.AllText();
}

TEST(SystemCnfFile, ReadErrorIsLoggedAndGivesNothing)
{
	// The boot line is read before the second read fails, yet the result must be 0.
	MemorySystemCnf source({L"BOOT2 = cdrom0:\\A.ELF;1", L"VMODE = NTSC"}, 1);
	ConsoleCapture capture;
	wxString path;
	EXPECT_EQ(ReadSystemCnfBootPath(source, path), 0);
	EXPECT_EQ(capture.ColorOf(L"Sector read error"), (int)ConsoleColor::BoldRed) << capture.AllText();
}

TEST(SystemCnfFile, HostFileIsReadLineByLine)
{
	ScratchDir dir;
	// The bytes C3 A9 are one UTF-8 character and the lines end in CRLF; the path expected below
	// has the character decoded and no carriage return.
	const wxString file = dir.Write("SYSTEM.CNF", std::string("BOOT2 = cdrom0:\\SLES_\xc3\xa9.01;1\r\nVER = 1.00\r\n"
															  "VMODE = PAL\r\n"));
	HostSystemCnfFile source(file);
	ConsoleCapture capture;
	wxString path;
	EXPECT_EQ(ReadSystemCnfBootPath(source, path), 2);
	EXPECT_EQ(path, wxString::FromUTF8("cdrom0:\\SLES_\xc3\xa9.01;1"));
	EXPECT_TRUE(capture.Contains(L"(SYSTEM.CNF) Disc region type = PAL")) << capture.AllText();
}
