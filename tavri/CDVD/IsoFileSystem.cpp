/*
 * Reads directories and files of an ISO 9660 disc through an IsoSectorSource. IsoFileSystem scans
 * the volume descriptors, keeps the primary root record and has IsoFolder::Load turn that
 * directory into entries; FindEntry then loads one folder after another along a path. Load itself
 * reads through IsoFileStream, so directories and files share the same sector buffering and error
 * handling. Folders and streams keep only a pointer to the source, which must outlive them.
 */
#include "CDVD/IsoFileSystem.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
u32 Le32(const u8* p)
{
	return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

wxString ByteText(const u8* bytes, size_t count)
{
	wxString text;
	for (size_t i = 0; i < count; ++i)
		text += wxChar(bytes[i]); // byte for byte, never through the locale
	return text;
}

[[noreturn]] void ThrowDamaged(const wxString& what, u32 lsn)
{
	throw Exception::BadStream(L"IsoFileSystem")
		.SetDiagMsg(wxString::Format(L"(IsoFS) %ls (directory at block 0x%x).", what.wc_str(), lsn))
		.SetUserMsg(wxString::Format(L"The disc's file system is damaged: %ls.", what.wc_str()));
}

// One directory record of `length` bytes (the length byte included). False when its name does not fit.
bool DecodeRecord(const u8* record, u32 length, IsoEntry& entry)
{
	// Read before length is checked, so the caller's buffer must hold at least 33 bytes whatever
	// length says. A 7-byte name such as "A.TXT;1" needs a record of 33 + 7 = 40 bytes or more.
	const u32 nameLength = record[32];
	if (length < IsoFolder::MinRecordSize || 33 + nameLength > length)
		return false;

	entry.lsn = Le32(record + 2);
	entry.size = Le32(record + 10);
	entry.year = 1900 + record[18];
	entry.month = record[19];
	entry.day = record[20];
	entry.hour = record[21];
	entry.minute = record[22];
	entry.second = record[23];
	entry.gmtOffset = record[24];
	entry.flags = record[25];
	if (nameLength == 1 && record[33] == 0)
		entry.name = L".";
	else if (nameLength == 1 && record[33] == 1)
		entry.name = L"..";
	else
		entry.name = ByteText(record + 33, nameLength);
	return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// IsoFolder

IsoFolder::IsoFolder(IsoSectorSource& source) : m_source(&source) {}

IsoFolder::IsoFolder(IsoSectorSource& source, const IsoEntry& entry) : m_source(&source)
{
	Load(entry);
}

wxString IsoFolder::GetTypeName() const
{
	switch (m_type)
	{
		case FS_ISO9660: return L"ISO9660";
		case FS_Joliet: return L"Joliet";
		default: return wxString::Format(L"Unrecognized Code (0x%x)", m_type);
	}
}

void IsoFolder::Load(const IsoEntry& directory)
{
	m_entries.clear();

	// A directory is never larger than the disc it sits on.
	IsoEntry bounded = directory;
	const s32 sectors = m_source->GetSectorCount();
	if (sectors > 0)
		bounded.size = u32(std::min<s64>(bounded.size, s64(sectors) * SectorSize));

	IsoFileStream stream(*m_source, bounded);
	s64 remaining = bounded.size;
	u8 record[256];
	while (remaining >= 4)
	{
		const u8 length = stream.ReadByte();
		if (length == 0)
		{
			// Records never cross a sector: the rest of this sector is zero fill.
			const s64 skip = std::min<s64>((SectorSize - stream.Tell() % SectorSize) % SectorSize, remaining - 1);
			// The zero byte itself counts as well. Found at offset 2000, it leaves Tell() at 2001,
			// so 47 more bytes are skipped and 48 taken off. As the last byte of a sector it
			// leaves nothing to skip, which the outer modulo turns into 0 instead of 2048.
			remaining -= skip + 1;
			stream.Skip(skip);
			continue;
		}
		if (length < MinRecordSize || length > remaining)
			ThrowDamaged(wxString::Format(L"directory record of %u bytes", length), directory.lsn);

		remaining -= length;
		// The length byte has already left the stream; putting it back keeps the offsets in
		// DecodeRecord counted from the start of the record.
		record[0] = length;
		if (stream.Read(record + 1, length - 1) != length - 1)
			ThrowDamaged(L"directory record past the end of the directory", directory.lsn);

		IsoEntry entry;
		if (!DecodeRecord(record, length, entry))
			ThrowDamaged(wxString::Format(L"name of %u bytes in a record of %u bytes", record[32], length),
						 directory.lsn);
		m_entries.push_back(std::move(entry));
	}
}

int IsoFolder::IndexOf(const wxString& name) const
{
	for (size_t i = 0; i < m_entries.size(); ++i)
		if (m_entries[i].name == name)
			return int(i);
	throw Exception::FileNotFound(name);
}

IsoEntry IsoFolder::FindEntry(const wxString& path) const
{
	wxString rest = path;
	const int colon = rest.Find(L':');
	if (colon != wxNOT_FOUND)
		rest = rest.Mid(colon + 1);

	std::vector<wxString> folders;
	wxString current;
	for (const wxUniChar c : rest)
	{
		if (c == L'\\' || c == L'/')
		{
			// Empty pieces are dropped, so leading or doubled separators change nothing:
			// cdrom0:\DIR\A.TXT;1 gives the folder DIR and the file name A.TXT;1.
			if (!current.IsEmpty())
				folders.push_back(current);
			current.clear();
		}
		else
			current += c;
	}
	const wxString fileName = current;

	std::optional<IsoFolder> loaded;
	const IsoFolder* folder = this;
	std::optional<IsoEntry> lastFolder;
	for (const wxString& name : folders)
	{
		const IsoEntry& entry = folder->m_entries[folder->IndexOf(name)];
		if (!entry.IsDirectory())
			throw Exception::FileNotFound(path);
		// Copied first because entry may live in the folder that loaded holds, and emplace
		// destroys that folder before it builds the next one.
		lastFolder = entry;
		loaded.emplace(*m_source, *lastFolder);
		folder = &*loaded;
	}

	if (!fileName.IsEmpty())
		return folder->m_entries[folder->IndexOf(fileName)];
	// Reached for a path without names, such as "/": there is no entry for the starting folder
	// itself to return.
	if (!lastFolder)
		throw Exception::FileNotFound(path);
	return *lastFolder;
}

// ---------------------------------------------------------------------------------------------------------------
// IsoFileSystem

IsoFileSystem::IsoFileSystem(IsoSectorSource& source) : IsoFolder(source)
{
	m_type = FS_ISO9660;
	std::optional<IsoEntry> root;
	const s32 sectors = source.GetSectorCount();
	u8 sector[SectorSize];

	bool terminated = false;
	int lsn = 16;
	for (int examined = 0; examined < MaxVolumeDescriptors && !terminated; ++examined, ++lsn)
	{
		if (sectors > 0 && lsn >= sectors)
			break;
		if (!source.ReadSector(sector, lsn))
		{
			Console.Error(L"(IsoFS) Cannot read the volume descriptor at block 0x%x.", lsn);
			break;
		}
		if (std::memcmp(sector + 1, "CD001", 5) != 0)
		{
			Console.Error(L"(IsoFS) Invalid partition descriptor encountered at block 0x%x: '%ls'", lsn,
						  ByteText(sector + 1, 8).wc_str());
			break;
		}

		switch (sector[0])
		{
			case 0:
				if (DevelLogEnabled)
					DevConsole.WriteLine(L"(IsoFS) Block 0x%x: Boot partition info.", lsn);
				break;

			case 1:
			{
				if (DevelLogEnabled)
					DevConsole.WriteLine(L"(IsoFS) Block 0x%x: Primary partition info.", lsn);
				IsoEntry entry;
				if (!DecodeRecord(sector + 156, sector[156], entry) || !entry.IsDirectory())
					ThrowDamaged(L"root directory record", lsn);
				// The root is only remembered here and loaded after the scan, so if several
				// primary descriptors appear, the last one counts.
				root = entry;
				break;
			}

			case 2:
				if (DevelLogEnabled)
					DevConsole.WriteLine(L"(IsoFS) Block 0x%x: Extended partition info.", lsn);
				// Only the reported type changes; root stays that of the primary descriptor.
				m_type = FS_Joliet;
				break;

			case 0xff: terminated = true; break;

			default:
				Console.Error(L"(IsoFS) Unknown partition type ID=%d, encountered at block 0x%x", sector[0], lsn);
				break;
		}
	}
	if (!terminated && root)
		Console.Warning(L"(IsoFS) The volume descriptors end without a terminator (block 0x%x).", lsn);

	if (!root)
		throw Exception::FileNotFound(L"IsoFileSystem")
			.SetDiagMsg(L"IsoFS could not find the root directory on the ISO image.");

	if (DevelLogEnabled)
		DevConsole.WriteLine(L"(IsoFS) Filesystem is %ls", GetTypeName().wc_str());
	Load(*root);
}

// ---------------------------------------------------------------------------------------------------------------
// IsoFileStream

IsoFileStream::IsoFileStream(IsoSectorSource& source, const IsoEntry& entry) : m_source(&source), m_entry(entry)
{
	Rewind();
}

IsoFileStream::IsoFileStream(const IsoFolder& folder, const wxString& path)
	: IsoFileStream(folder.GetSource(), folder.FindEntry(path))
{
}

IsoFileStream IsoFileStream::Open(IsoSectorSource& source, const wxString& path)
{
	// The file system can go at the end of this call, since the stream copies the entry and keeps
	// only the source pointer.
	const IsoFileSystem fileSystem(source);
	return IsoFileStream(fileSystem, path);
}

void IsoFileStream::Rewind()
{
	m_sector = m_entry.lsn;
	m_position = 0;
	m_offset = 0;
	m_size = m_entry.size;
	if (m_size != 0)
		LoadSector(m_sector);
}

void IsoFileStream::LoadSector(u32 lsn)
{
	if (lsn > 0x7fffffffu || !m_source->ReadSector(m_buffer, s32(lsn)))
		throw Exception::BadStream(m_entry.name)
			.SetDiagMsg(wxString::Format(L"(IsoFS) Cannot read block 0x%x of the disc.", lsn))
			.SetUserMsg(L"A sector of the disc cannot be read.");
}

// Loads the next sector only when Read wants another byte. After the last byte of a sector
// m_offset rests at 2048, so a file that ends exactly there never touches the sector behind it.
void IsoFileStream::Advance()
{
	if (m_offset < IsoFolder::SectorSize)
		return;
	LoadSector(++m_sector);
	m_offset -= IsoFolder::SectorSize;
}

s64 IsoFileStream::Read(void* dest, s64 count)
{
	u8* out = static_cast<u8*>(dest);
	s64 total = 0;
	while (count > 0 && m_position < m_size)
	{
		Advance();
		// The smallest of what is asked, what the sector still holds and what the file still
		// holds: from position 2000, a read of 3000 bytes in a long file takes 48, 2048 and 904.
		const s64 take = std::min<s64>({count, s64(IsoFolder::SectorSize - m_offset), m_size - m_position});
		std::memcpy(out + total, m_buffer + m_offset, size_t(take));
		m_offset += u32(take);
		m_position += take;
		total += take;
		count -= take;
	}
	return total;
}

u8 IsoFileStream::ReadByte()
{
	if (IsEof())
		throw Exception::EndOfStream(m_entry.name);
	u8 value;
	Read(&value, 1);
	return value;
}

// Reads the bytes into a scratch buffer instead of just moving the position, so each further
// sector on the way is loaded and an unreadable one throws.
void IsoFileStream::Skip(s64 count)
{
	u8 scratch[IsoFolder::SectorSize];
	while (count > 0)
	{
		const s64 got = Read(scratch, std::min<s64>(count, sizeof(scratch)));
		if (got <= 0)
			break;
		count -= got;
	}
}

std::string IsoFileStream::ReadLine()
{
	std::string line;
	line.reserve(512);
	// At the end of the file the result is empty, just like a blank line; a caller has to check
	// IsEof first to tell them apart.
	while (!IsEof())
	{
		const u8 c = ReadByte();
		if (c == 0 || c == '\n' || c == '\r')
			break;
		line += char(c);
	}
	return line;
}
