/*
 * Loads a PS2 BIOS image into the caller's ROM areas and works out its checksum, version, region
 * and description. LoadBiosImage checks the path, fills the main area, parses that copy with
 * LoadBiosVersion and then adds the optional extra ROMs. LoadBiosVersion walks the image's
 * directory, adding up file sizes to locate ROMVER; IsBiosFile runs the same walk on a file on
 * disk. Failures travel as BadStream exceptions, which IsBiosFile turns into false, LoadExtraRom
 * into a warning and LoadBiosImage into BiosLoadFailed.
 */
#include "BiosTools.h"

#include "Utilities/Console.h"
#include "Utilities/NamedStreams.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

u32 BiosChecksum = 0;
u32 BiosVersion = 0;
wxString BiosDescription;
wxString BiosRegion;

namespace
{
struct RomDirEntry
{
	char name[10];
	u16 extInfoSize;
	u32 fileSize;
};
// Records are read straight from the image, 10 + 2 + 4 bytes, so any padding would misplace the
// ones that follow.
static_assert(sizeof(RomDirEntry) == 16);

// The directory is searched for its first entry over at most 8 MB of records.
constexpr int MaxResetScanRecords = 0x80000;

// ROMVER is plain 8-bit text; any file offered as a BIOS reaches this, so a byte is taken as its Latin-1 code
// point rather than decoded through the locale (which rejects bytes >= 0x80).
wxUniChar Latin1Char(char c)
{
	// The step through u8 matters where char is signed: 0xE9 would otherwise be extended to a huge
	// code point.
	return wxUniChar(static_cast<unsigned int>(static_cast<u8>(c)));
}

wxString Latin1Text(const char* text, size_t length)
{
	wxString out;
	for (size_t i = 0; i < length; ++i)
		out << Latin1Char(text[i]);
	return out;
}

wxString RegionText(char letter)
{
	switch (letter)
	{
		case 'A': return L"USA";
		case 'C': return L"China";
		case 'E': return L"Europe";
		case 'H': return L"HK";
		case 'J': return L"Japan";
		case 'P': return L"Free";
		case 'T': return L"T10K";
		case 'X': return L"Test";
		// An unknown region letter is shown as it is, so the text is not empty.
		default: return wxString(Latin1Char(letter));
	}
}

wxString TypeText(char letter)
{
	switch (letter)
	{
		case 'C': return L"Console";
		case 'D': return L"Devel";
		default: return wxEmptyString;
	}
}

wxString NotBiosUserText()
{
	return wxGetTranslation(L"The selected BIOS file is not a valid PS2 BIOS.  Please re-configure.");
}

// ROMVER: "MMmmRTyyyyMMdd" (major, minor, region, type, year, month, day).
void DescribeRomVer(const char* romver, u32& version, wxString& description, wxString& region)
{
	// Example: "0170JC20030206" gives region "Japan", description "Japan   v01.70(06/02/2003)
	// Console" and version 0x0146, that is major 1 in the high part and minor 70 in the low byte.
	const std::string major(romver + 0, 2);
	const std::string minor(romver + 2, 2);
	region = RegionText(romver[4]);

	auto ch = [romver](int i) { return Latin1Char(romver[i]); };
	description = wxString::Format(L"%-7s v%s.%s(", region, Latin1Text(romver + 0, 2), Latin1Text(romver + 2, 2));
	description << ch(12) << ch(13) << L'/' << ch(10) << ch(11) << L'/' << ch(6) << ch(7) << ch(8) << ch(9) << L")  "
				<< TypeText(romver[5]);

	// Decimal digits: a leading zero is not an octal prefix here ("09" is nine).
	const u32 vmajor = static_cast<u32>(std::strtol(major.c_str(), nullptr, 10));
	const u32 vminor = static_cast<u32>(std::strtol(minor.c_str(), nullptr, 10));
	version = (vmajor << 8) | vminor;
}

// Returns -1 both for a missing file and for an unreadable size. An empty file gives 0, so callers
// test for <= 0.
s64 FileSizeOrMissing(const wxString& path)
{
	if (!wxFileName::FileExists(path))
		return -1;
	const wxULongLong size = wxFileName::GetSize(path);
	if (size == wxInvalidSize)
		return -1;
	return static_cast<s64>(size.GetValue());
}

wxString SiblingFilePath(const wxString& path, const wxString& name)
{
	wxFileName sibling(path);
	sibling.SetFullName(name);
	return sibling.GetFullPath();
}

// A host file opened for reading; failing to open it raises the stream exception of its errno.
std::unique_ptr<NamedStreamReader> OpenFileReader(const wxString& path)
{
	// Cleared so that the code used below cannot be left over from an earlier call.
	errno = 0;
	std::FILE* file = std::fopen(path.utf8_str(), "rb");
	if (!file)
	{
		std::unique_ptr<Exception::BadStream> ex(Exception::StreamErrorFromCode(path, errno));
		ex->Rethrow();
	}
	return std::make_unique<NamedStreamReader>(new wxFFileInputStream(file), path);
}

// Reads min(size, area) bytes of the file at `path` into the area.
void ReadFileInto(const wxString& path, s64 size, std::span<u8> area)
{
	// A file larger than the area is cut to fit; a smaller one leaves the rest of the area as it
	// was.
	const s64 count = std::min<s64>(size, area.size());
	OpenFileReader(path)->Read(area.data(), count);
}
} // namespace

// XORs the 32-bit words together: words 1 and 3 give 2. One to three bytes left at the end are
// ignored, and an empty span gives 0. memcpy avoids any demand on alignment.
u32 ComputeBiosChecksum(std::span<const u8> rom)
{
	u32 sum = 0;
	for (size_t i = 0; i + 4 <= rom.size(); i += 4)
	{
		u32 word;
		std::memcpy(&word, rom.data() + i, 4);
		sum ^= word;
	}
	return sum;
}

void LoadBiosVersion(NamedStreamReader& stream, u32& version, wxString& description, wxString& region)
{
	const s64 length = stream.Length();
	RomDirEntry entry;

	bool found = false;
	// Steps in whole 16-byte records from the stream's current position, and stops before a record
	// that would run past the end.
	for (int i = 0; i < MaxResetScanRecords && stream.Tell() + (s64)sizeof(entry) <= length; ++i)
	{
		stream.Read(entry);
		if (std::memcmp(entry.name, "RESET", 5) == 0)
		{
			found = true;
			break;
		}
	}
	if (!found)
	{
		throw Exception::BadStream(stream.GetStreamName())
			.SetDiagMsg(L"BIOS version check failed: 'RESET' tag could not be found.")
			.SetUserMsg(NotBiosUserText());
	}

	u32 foundVersion = 0;
	wxString foundDescription, foundRegion;
	// RESET is taken as the file at offset 0, with the others following in directory order, so the
	// running total of sizes is the offset of the current entry's file.
	s64 fileOffset = 0;
	// A record with an empty name ends the directory.
	while (entry.name[0] != 0)
	{
		// Bounded by the field size, because a ten-character name leaves no room for a terminator.
		if (std::strncmp(entry.name, "ROMVER", sizeof(entry.name)) == 0)
		{
			char romver[14];
			if (fileOffset + (s64)sizeof(romver) > length)
			{
				throw Exception::EndOfStream(stream.GetStreamName())
					.SetDiagMsg(L"BIOS version check failed: 'ROMVER' lies beyond the end of the image.")
					.SetUserMsg(NotBiosUserText());
			}

			// The file data lies elsewhere in the image, so the directory position is saved and
			// restored, or the next record would be read from the wrong place.
			const wxFileOffset resume = stream.Tell();
			stream.Seek(fileOffset);
			stream.Read(romver);
			stream.Seek(resume);

			DescribeRomVer(romver, foundVersion, foundDescription, foundRegion);
			Console.WriteLine(L"Bios Found: %ls", foundDescription.wc_str());
		}
		// Files start on 16-byte boundaries: a size of 0x2701 advances the offset by 0x2710. The
		// sum is 64-bit, so large sizes in a bad image do not wrap.
		fileOffset += (static_cast<s64>(entry.fileSize) + 0xf) & ~static_cast<s64>(0xf);
		stream.Read(entry);
	}

	// Still empty only if the walk met no ROMVER entry.
	if (foundDescription.IsEmpty())
	{
		throw Exception::BadStream(stream.GetStreamName())
			.SetDiagMsg(L"BIOS version check failed: 'ROMDIR' tag could not be found.")
			.SetUserMsg(NotBiosUserText());
	}

	// An incomplete dump shows how much of the image is present.
	const s64 expected = fileOffset + (entry.fileSize % 0x10) - 0x10;
	// With 3 MB present of 4 MB expected, " 75%" is appended.
	if (length < expected)
		foundDescription += wxString::Format(L" %d%%", static_cast<int>(length * 100 / expected));

	// The results are handed over only now, so an exception above leaves the caller's variables
	// unchanged.
	version = foundVersion;
	description = foundDescription;
	region = foundRegion;
}

bool IsBiosFile(const wxString& path, wxString& description)
{
	try
	{
		u32 version;
		wxString region;
		// Opening and parsing both happen inside the try, so an unreadable file counts as no BIOS
		// too. On failure description keeps its old text.
		LoadBiosVersion(*OpenFileReader(path), version, description, region);
		return true;
	}
	catch (Exception::BadStream&)
	{
	}
	return false;
}

void LoadExtraRom(const wxString& biosPath, const wxString& name, std::span<u8> area)
{
	// For "bios.bin" and "rom1" this tries "bios.bin.rom1" first, then "rom1" in the same folder.
	// An empty file counts as missing.
	wxString path = biosPath + L"." + name;
	s64 size = FileSizeOrMissing(path);
	if (size <= 0)
	{
		path = SiblingFilePath(biosPath, name);
		size = FileSizeOrMissing(path);
		if (size <= 0)
		{
			Console.WriteLine(ConsoleColor::Gray, L"BIOS %ls module not found, skipping...", name.wc_str());
			return;
		}
	}

	try
	{
		ReadFileInto(path, size, area);
	}
	catch (Exception::BadStream& ex)
	{
		// The extra ROMs are optional, so a failed read is only reported and the load goes on.
		Console.Warning(L"BIOS Warning: %ls could not be read (permission denied?)", name.wc_str());
		Console.Indented(1).WriteLine(L"Details: %ls", ex.GetDiagnosticMessage().wc_str());
		Console.Indented(1).WriteLine(L"File size: %llu", static_cast<unsigned long long>(size));
	}
}

void LoadBiosImage(const BiosRomAreas& areas, const wxString& biosPath)
{
	try
	{
		const wxFileName file(biosPath);
		if (biosPath.IsEmpty() || !file.IsOk() || file.GetFullName().IsEmpty() || wxDir::Exists(biosPath))
		{
			throw Exception::FileNotFound(biosPath)
				.SetDiagMsg(L"BIOS has not been configured, or the configuration has been corrupted.")
				.SetUserMsg(wxGetTranslation(L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, or "
											 L"the configuration has been corrupted.  Please re-configure."));
		}

		const s64 size = FileSizeOrMissing(biosPath);
		if (size <= 0)
		{
			throw Exception::FileNotFound(biosPath)
				.SetDiagMsg(L"Configured BIOS file does not exist, or has a file size of zero.")
				.SetUserMsg(wxGetTranslation(L"The configured BIOS file does not exist.  Please re-configure."));
		}

		// Cleared before reading, so a failed load does not leave the previous image's checksum
		// and region behind.
		BiosChecksum = 0;
		BiosRegion.Clear();
		ReadFileInto(biosPath, size, areas.Rom);

		// Covers the whole Rom area, not just the bytes read from the file.
		BiosChecksum = ComputeBiosChecksum(areas.Rom);

		// The version is read from the loaded copy, so it describes what will run. The stream
		// works on areas.Rom directly, which must stay valid while rom is in use.
		NamedStreamReader rom(new wxMemoryInputStream(areas.Rom.data(), areas.Rom.size()), biosPath);
		LoadBiosVersion(rom, BiosVersion, BiosDescription, BiosRegion);

		Console.SetTitle(
			wxString::Format(L"Running BIOS (%s v%u.%u)", BiosRegion, BiosVersion >> 8, BiosVersion & 0xff));

		LoadExtraRom(biosPath, L"rom1", areas.Rom1);
		LoadExtraRom(biosPath, L"rom2", areas.Rom2);
		LoadExtraRom(biosPath, L"erom", areas.Erom);
	}
	catch (Exception::BadStream& ex)
	{
		// Repackaged as one exception type for the caller, with the path and both messages carried
		// over.
		Exception::BiosLoadFailed failed(ex.m_stream_path);
		failed.SetDiagMsg(ex.DiagMsg());
		failed.SetUserMsg(ex.UserMsg());
		throw failed;
	}
}
