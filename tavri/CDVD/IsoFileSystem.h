#pragma once

// A small read-only ISO 9660 file system over any source of 2048-byte sectors.
//
// The volume descriptors from sector 16 on name the root directory (primary descriptor) and tell whether the disc
// also carries a Joliet tree (supplementary descriptor); names and directories are always read from the primary
// tree. Names are taken byte for byte, with their version suffix (";1"), and compared exactly.
//
// Everything here reads untrusted disc content, so every walk is bounded: the descriptor scan stops at the end of
// the disc, at a sector that cannot be read and after MaxVolumeDescriptors; a directory is never longer than the
// disc; a directory record must hold its fixed part and its name; a sector that cannot be read is an error, never
// a stale buffer read again.

#include "Utilities/Types.h"

#include <wx/string.h>

#include <string>
#include <vector>

// A provider of 2048-byte sectors.
class IsoSectorSource
{
public:
	// Sectors of the medium; 0 or less when the source does not know.
	virtual s32 GetSectorCount() = 0;
	// Reads one sector's 2048 bytes of user data; false when it cannot be read.
	virtual bool ReadSector(u8* dest, s32 lsn) = 0;
	virtual ~IsoSectorSource() = default;
};

struct IsoEntry
{
	enum : u8
	{
		Flag_Directory = 0x02,
	};

	s32 year = 0; // 1900 + the record's year byte
	u8 month = 0;
	u8 day = 0;
	u8 hour = 0;
	u8 minute = 0;
	u8 second = 0;
	u8 gmtOffset = 0; // in 15-minute steps, as recorded
	u32 lsn = 0;      // first sector of the extent
	u32 size = 0;     // bytes
	u8 flags = 0;
	wxString name;

	bool IsDirectory() const { return (flags & Flag_Directory) != 0; }
	bool IsFile() const { return !IsDirectory(); }
};

class IsoFolder
{
public:
	static constexpr u32 SectorSize = 2048;
	// The smallest directory record: its fixed part (33 bytes) and a one-byte name.
	static constexpr u32 MinRecordSize = 34;

	enum FileSystemType : s32
	{
		FS_ISO9660 = 1,
		FS_Joliet = 2,
	};

	// Loads the directory that `entry` describes.
	IsoFolder(IsoSectorSource& source, const IsoEntry& entry);
	virtual ~IsoFolder() = default;

	// Position of the entry with exactly this name; Exception::FileNotFound naming it when there is none.
	int IndexOf(const wxString& name) const;
	// The entry a path names ("\" and "/" separate folders, a volume part up to ':' plays no role). A path that
	// ends in a separator names its last folder. Exception::FileNotFound for a missing name or a file used as a
	// folder.
	IsoEntry FindEntry(const wxString& path) const;

	const std::vector<IsoEntry>& GetEntries() const { return m_entries; }
	IsoSectorSource& GetSource() const { return *m_source; }
	s32 GetType() const { return m_type; }
	wxString GetTypeName() const;

protected:
	explicit IsoFolder(IsoSectorSource& source);
	void Load(const IsoEntry& entry);

	IsoSectorSource* m_source;
	std::vector<IsoEntry> m_entries;
	s32 m_type = 0;
};

// The root directory of a disc, found through its volume descriptors.
class IsoFileSystem : public IsoFolder
{
public:
	// At most this many descriptors are examined before the scan gives up on a chain without terminator.
	static constexpr int MaxVolumeDescriptors = 64;

	// Exception::FileNotFound (stream "IsoFileSystem") when no primary volume descriptor is found.
	explicit IsoFileSystem(IsoSectorSource& source);
};

// Reads one file of the disc. A copy takes the position and the sector buffer with it and reads on by itself.
class IsoFileStream
{
public:
	IsoFileStream(IsoSectorSource& source, const IsoEntry& entry);
	IsoFileStream(const IsoFolder& folder, const wxString& path);

	// Opens a path through a file system built for the purpose.
	static IsoFileStream Open(IsoSectorSource& source, const wxString& path);

	// Up to `count` bytes; fewer at the end of the file, 0 for a count of 0 or less.
	s64 Read(void* dest, s64 count);
	// Moves on by up to `count` bytes.
	void Skip(s64 count);
	// The next byte; Exception::EndOfStream (empty message) at the end of the file.
	u8 ReadByte();
	// The next line as 8-bit text: a 0, "\n" or "\r" byte ends it and is not part of it ("\r\n" therefore ends a
	// line and then an empty one).
	std::string ReadLine();

	s64 Length() const { return m_size; }
	s64 Tell() const { return m_position; }
	bool IsEof() const { return m_position >= m_size; }
	void Rewind();
	const IsoEntry& GetEntry() const { return m_entry; }

private:
	void LoadSector(u32 lsn);
	void Advance();

	IsoSectorSource* m_source;
	IsoEntry m_entry;
	s64 m_position = 0;
	s64 m_size = 0;
	u32 m_sector = 0;
	u32 m_offset = 0;
	u8 m_buffer[IsoFolder::SectorSize] = {};
};
