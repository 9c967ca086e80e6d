#pragma once

// The console's firmware, read from the ROM image file the user dumped.
//
// A BIOS image is a small ROM file system: its directory ("ROMDIR") is an array of 16-byte entries
// (10-byte name, u16 size of the extended information, u32 file size) that begins with the entry "RESET",
// whose file starts at offset 0 of the image. Each following file starts where the previous one ends, every
// size rounded up to 16 bytes; an entry with an empty name ends the directory. The file "ROMVER" starts with
// 14 ASCII characters: major and minor version (2 digits each), region letter, type letter, build date as
// year, month, day (4, 2, 2 digits).
//
// At every reset of the EE memory the configured image is read into the 4 MB ROM area and the optional
// module files "rom1", "rom2" and "erom" beside it into their areas. The areas belong to the EE memory
// block; the loader only writes through the spans it is handed.

#include "Utilities/Exceptions.h"
#include "Utilities/Types.h"

#include <wx/string.h>

#include <span>

class NamedStreamReader;

namespace Exception
{
// Any failure to load the configured BIOS image; carries the stream name and texts of its cause.
class BiosLoadFailed : public BadStream
{
	DEFINE_STREAM_EXCEPTION(BiosLoadFailed, BadStream)
};
} // namespace Exception

// Where an image and its modules are loaded: the ROM areas of the EE memory block.
struct BiosRomAreas
{
	static constexpr u32 RomSize = 0x400000;
	static constexpr u32 Rom1Size = 0x40000;
	static constexpr u32 Rom2Size = 0x80000;
	static constexpr u32 EromSize = 0x1c0000;

	std::span<u8> Rom;
	std::span<u8> Rom1;
	std::span<u8> Rom2;
	std::span<u8> Erom;
};

// State of the BIOS read at the last EE memory reset.
extern u32 BiosChecksum;         // XOR of every 32-bit word of the 4 MB ROM area
extern u32 BiosVersion;          // (major << 8) | minor
extern wxString BiosDescription; // e.g. "Europe  v01.60(14/06/2004)  Console"; empty until a BIOS was read
extern wxString BiosRegion;      // region text of the running BIOS, e.g. "Europe"

// Reads the ROM directory of an image; throws Exception::BadStream when the stream holds no BIOS.
void LoadBiosVersion(NamedStreamReader& stream, u32& version, wxString& description, wxString& region);

// True when the file can be opened and holds a BIOS; never throws for bad files.
bool IsBiosFile(const wxString& path, wxString& description);

// Reads the BIOS image at `biosPath` and its modules into the (zeroed) areas and fills the globals above.
// Every failure leaves as Exception::BiosLoadFailed.
void LoadBiosImage(const BiosRomAreas& areas, const wxString& biosPath);

// Loads the module `name` found beside the BIOS ("<bios>.<name>", else a file `name` in its folder) into
// `area`, at most area.size() bytes. A missing or unreadable module is only logged.
void LoadExtraRom(const wxString& biosPath, const wxString& name, std::span<u8> area);

// XOR of every whole 32-bit little-endian word of the block.
u32 ComputeBiosChecksum(std::span<const u8> rom);
