/*
 * Mounts disc images from host files, reads single blocks in raw-sector form and writes block
 * dumps. Open and Probe share OpenPart and Detect, which tries layouts by setting the layout
 * members and reading block 16 through the same ReadBlock that serves callers later. Open then
 * counts the blocks and looks for further parts, while a dump relies on the index ReadIndex
 * builds. Writing goes Create, WriteHeader, WriteBlock, since the header fixes where the first
 * record starts. Open, Probe and Create begin with Close, so one object handles one image at a
 * time.
 */
#include "CDVD/IsoFile.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One candidate for m_blockSize, m_offset and m_blockOffset. Block n starts at n * blockSize +
// offset in the file and its bytes land at blockOffset in the caller's buffer: with {2352, -8, 0},
// block 16 starts at 16 * 2352 - 8 = 37624.
struct Layout
{
	u32 blockSize;
	s32 offset;
	s32 blockOffset;
};

// Tried in this order; the first whose block 16 holds a volume descriptor wins. The 307,200-byte prefix is the
// header some ripping tools put in front of the sectors, the -8 offset a raw image that lost its first 8 bytes.
constexpr Layout DetectOrder[] = {
	{2048, 0, 24},     {2336, 0, 16},     {2352, 0, 0},   {2448, 0, 0},  {2048, 307200, 24},
	{2352, 307200, 0}, {2448, 307200, 0}, {2048, -8, 24}, {2352, -8, 0}, {2448, -8, 0},
};

constexpr char DumpMagic[4] = {'B', 'D', 'V', '2'};

u8 ToBcd(u32 value)
{
	return static_cast<u8>(((value / 10) << 4) | (value % 10));
}

u32 ReadLe32(const u8* p)
{
	return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

void PutLe32(u8* p, u32 v)
{
	p[0] = u8(v);
	p[1] = u8(v >> 8);
	p[2] = u8(v >> 16);
	p[3] = u8(v >> 24);
}

wxString SystemMessage(int error)
{
	return wxString::FromUTF8(std::strerror(error));
}

// Throws the stream exception that the error number stands for, with the given diagnostic text.
[[noreturn]] void ThrowStreamError(const wxString& stream, int error, const wxString& diag)
{
	ScopedExcept ex(Exception::StreamErrorFromCode(stream, error));
	ex->SetDiagMsg(diag);
	ex->Rethrow();
	__builtin_unreachable(); // a virtual call does not carry the attribute
}
} // namespace

s32 isoFile::PlacementFor(u32 blockSize)
{
	switch (blockSize)
	{
		case 2048: return 24;
		case 2336: return 16;
		case 2352:
		case 2448: return 0;
		default: return -1;
	}
}

const wchar_t* isoFile::TypeName(u32 type)
{
	switch (type)
	{
		case Type_CD: return L"CD";
		case Type_DVD: return L"DVD";
		case Type_Audio: return L"Audio CD";
		case Type_DualLayerDVD: return L"DVD9 (dual-layer)";
		default: return L"illegal media";
	}
}

isoFile::isoFile() = default;

isoFile::~isoFile()
{
	Close();
}

void isoFile::Close()
{
	for (Part& part : m_parts)
	{
		if (part.fd >= 0)
			::close(part.fd);
		part = Part();
	}
	m_partCount = 0;
	m_dumpIndex.clear();
	m_dumpIndex.shrink_to_fit();
	m_dumpLookup.clear();
	m_dumpCount = 0;
	m_type = Type_None;
	m_flags = 0;
	m_offset = 0;
	m_blockOffset = 0;
	m_blockSize = 0;
	m_blocks = 0;
	if (m_output >= 0)
		::close(m_output);
	m_output = -1;
	m_outputEnd = 0;
}

void isoFile::OpenPart(Part& part, const wxString& path)
{
	const int fd = ::open(path.utf8_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
	{
		const int error = errno;
		ThrowStreamError(
			path, error,
			wxString::Format(L"Unable to open the file for %ls: %ls", L"reading", SystemMessage(error).wc_str()));
	}
	struct stat st;
	const bool statted = ::fstat(fd, &st) == 0;
	if (!statted || !S_ISREG(st.st_mode))
	{
		// errno is taken before close, which may overwrite it. A successful fstat leaves no error
		// number, so one is chosen to fit the file type.
		const int error = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
		::close(fd);
		ThrowStreamError(
			path, error,
			wxString::Format(L"Unable to open the file for %ls: %ls", L"reading", SystemMessage(error).wc_str()));
	}
	part.fd = fd;
	part.length = st.st_size;
}

void isoFile::Open(const wxString& name)
{
	Close();
	m_name = name;
	OpenPart(m_parts[0], name);
	m_partCount = 1;
	m_parts[0].first = 0;

	if (!Detect(true))
	{
		const wxString diag = L"ISO mounting failed: Tavri is unable to identify the ISO image type.";
		const wxString user = wxGetTranslation(L"Unrecognized ISO image file format");
		Close();
		m_name = name;
		throw Exception::BadStream(name).SetDiagMsg(diag).SetUserMsg(user);
	}

	if (!IsBlockDump())
	{
		// A partial block at the end is not counted: 5,000,000 bytes in 2048-byte blocks give
		// 2441. Detect lets no plain image below 32768 bytes through, so even 2448-byte blocks
		// give at least 13 and last cannot wrap below zero.
		m_blocks = static_cast<u32>(std::min<s64>(m_parts[0].length / m_blockSize, 0xffffffffu));
		m_parts[0].last = m_blocks - 1;
		FindParts();
		if (m_partCount > 1)
			Console.WriteLine(ConsoleColor::Blue, L"isoFile: multi-part ISO detected.  %u parts found.", m_partCount);
	}
	Report();
}

// Neither counts blocks nor looks for parts: after a plain image m_blocks still holds the 16 that
// Detect set for its test. The first file stays open until the next Close.
bool isoFile::Probe(const wxString& name)
{
	Close();
	m_name = name;
	OpenPart(m_parts[0], name);
	m_partCount = 1;
	m_parts[0].first = 0;
	return Detect(false);
}

// Returns false only for a plain file below MinImageSize, a dump with an unusable header or, when
// the index is read, a dump without a volume descriptor in block 16. Other files are accepted, as
// audio if nothing else fits.
bool isoFile::Detect(bool readIndex)
{
	m_type = Type_None;
	u8 magic[4] = {};
	const Part& first = m_parts[0];
	ReadExact(first, 0, magic, std::min<s64>(first.length, 4));

	if (std::memcmp(magic, DumpMagic, 4) == 0)
	{
		m_flags = Flag_BlockDump;
		u8 header[DumpHeaderSize - 4] = {};
		if (first.length >= DumpHeaderSize)
			ReadExact(first, 4, header, sizeof(header));
		m_blockSize = ReadLe32(header);
		m_blocks = ReadLe32(header + 4);
		m_blockOffset = static_cast<s32>(ReadLe32(header + 8));
		m_offset = 0;

		// A dump's header is read from a file like any image: only the layouts the reader knows are taken, so
		// no block can land outside the caller's buffer.
		if (first.length < DumpHeaderSize || PlacementFor(m_blockSize) < 0 ||
			PlacementFor(m_blockSize) != m_blockOffset)
		{
			Console.Error(L"isoFile: block dump '%ls' has an unusable header (block size %u, block offset %d).",
						  m_name.wc_str(), m_blockSize, m_blockOffset);
			m_blockSize = 0;
			m_blockOffset = 0;
			m_blocks = 0;
			return false;
		}
		if (!readIndex)
			return true;
		ReadIndex();
		return TestBlock16();
	}

	if (first.length < MinImageSize)
		return false;

	// A layout that puts block 16 past the end of a small file is simply not this file's layout.
	m_blocks = 16;
	// A wrong layout may place block 16 past the end of a small file, and the flag keeps such
	// tries from logging a warning each. It is cleared after a match as well as after the loop,
	// since later short reads must be reported.
	m_quietShortReads = true;
	for (const Layout& layout : DetectOrder)
	{
		m_blockSize = layout.blockSize;
		m_offset = layout.offset;
		m_blockOffset = layout.blockOffset;
		if (TestBlock16())
		{
			m_quietShortReads = false;
			return true;
		}
	}
	m_quietShortReads = false;

	m_offset = 0;
	m_blockSize = 2448;
	m_blockOffset = 0;
	m_type = Type_Audio;
	return true;
}

// Expects the layout members to be set. User data starts at 24 in the buffer, so the descriptor's
// type byte is at 24 and its identifier at 25. The root directory record sits at 156 in the
// descriptor with its length field 10 bytes in, hence 24 + 156 + 10 = 190.
bool isoFile::TestBlock16()
{
	u8 buffer[RawBlockSize] = {};
	ReadBlock(buffer, 16);
	if (std::memcmp(buffer + 25, "CD001", 5) != 0)
		return false;
	// The low half of the root directory's data length: 2048 on CD images, larger on DVD images.
	const u16 rootLength = u16(buffer[190] | (buffer[191] << 8));
	m_type = rootLength == 2048 ? Type_CD : Type_DVD;
	return true;
}

void isoFile::ReadIndex()
{
	const Part& first = m_parts[0];
	// A record is a 4-byte block number plus the block, 2052 bytes for 2048-byte blocks. The
	// division below drops an incomplete record at the end. Detect has already checked that the
	// file holds the header and that the block size is a known one.
	const s64 stride = s64(m_blockSize) + 4;
	const s64 count = (first.length - DumpHeaderSize) / stride;
	m_dumpIndex.clear();
	m_dumpLookup.clear();
	m_dumpIndex.reserve(static_cast<size_t>(count));
	for (s64 i = 0; i < count; ++i)
	{
		u8 lsn[4];
		ReadExact(first, DumpHeaderSize + i * stride, lsn, 4);
		const u32 block = ReadLe32(lsn);
		// emplace keeps the first entry, so if a block number occurs twice, reads use the earlier
		// record.
		m_dumpLookup.emplace(block, static_cast<u32>(i));
		m_dumpIndex.push_back(block);
	}
	m_dumpCount = static_cast<s32>(count);
}

// Builds the names of further parts from the extension's first letter, in lower case, and a
// two-digit number: game.iso leads to game.i00, game.i01 and so on, while game.i00 starts at
// game.i01 so that the first file is not mounted twice. The first number without a file ends the
// search.
void isoFile::FindParts()
{
	const wxFileName first(m_name);
	const wxString ext = first.GetExt();
	if (ext.IsEmpty())
		return;

	const wxChar letter = wxTolower(ext[0]);
	const u32 start = (ext.length() == 3 && ext.EndsWith(L"00")) ? 1 : 0;

	bool announced = false;
	for (u32 k = start; k < MaxParts && m_partCount < MaxParts; ++k)
	{
		wxFileName candidate(first);
		candidate.SetExt(wxString::Format(L"%lc%02u", letter, k));
		const wxString path = candidate.GetFullPath();
		if (!wxFileName::FileExists(path))
			break;

		Part& part = m_parts[m_partCount];
		OpenPart(part, path);
		const u32 partBlocks = static_cast<u32>(std::min<s64>(part.length / m_blockSize, 0xffffffffu - m_blocks));
		part.first = m_blocks;
		part.last = m_blocks + partBlocks - 1;
		m_blocks += partBlocks;
		++m_partCount;

		if (DevelLogEnabled)
		{
			if (!announced)
				DevConsole.WriteLine(ConsoleColor::Blue, L"isoFile: multi-part %ls detected...",
									 candidate.GetFullName().wc_str());
			announced = true;
			DevConsole.WriteLine(ConsoleColor::Blue, L"\tblocks %u - %u in: %ls", part.first, part.last, path.wc_str());
		}
	}
}

void isoFile::Report() const
{
	Console.WriteLine(ConsoleColor::BoldBlue, L"isoFile open ok: %ls", m_name.wc_str());
	const ConsoleSink indented = Console.Indented(1);
	indented.WriteLine(L"Image type  = %ls", TypeName(m_type));
	indented.WriteLine(L"Fileparts   = %u", m_partCount);
	if (DevelLogEnabled)
	{
		const ConsoleSink dev = DevConsole.Indented(1);
		dev.WriteLine(L"blocks      = %u", m_blocks);
		dev.WriteLine(L"offset      = %d", m_offset);
		dev.WriteLine(L"blocksize   = %u", m_blockSize);
		dev.WriteLine(L"blockoffset = %d", m_blockOffset);
	}
}

void isoFile::ReadExact(const Part& part, s64 position, u8* dest, u32 count)
{
	// Bytes before the start of the file (a raw image that lost its first bytes) read as zeros.
	if (position < 0)
	{
		// At position -8 with a count of 2352, 8 bytes are zeroed and the other 2344 come from the
		// start of the file.
		const u32 skip = static_cast<u32>(std::min<s64>(-position, count));
		std::memset(dest, 0, skip);
		dest += skip;
		count -= skip;
		position = 0;
	}

	u32 done = 0;
	while (done < count)
	{
		const ssize_t got = ::pread(part.fd, dest + done, count - done, position + done);
		if (got < 0)
		{
			if (errno == EINTR)
				continue;
			const int error = errno;
			if (error == 0)
				throw Exception::BadStream(m_name).SetDiagMsg(L"Cannot read from file (bad file handle?)");
			ThrowStreamError(m_name, error, L"cannot read from file: " + SystemMessage(error));
		}
		if (got == 0)
			break;
		done += static_cast<u32>(got);
	}
	if (done < count)
	{
		if (!m_quietShortReads)
			Console.Warning(L"ISO read problem (Bad game rip?)");
		// What the file did not hold reads as zeros, never as an earlier block's bytes.
		std::memset(dest + done, 0, count - done);
	}
}

void isoFile::ReadBlock(u8* dest, u32 lsn)
{
	// m_blocks itself passes this test, which is what lets Detect read block 16 with m_blocks set
	// to 16.
	if (lsn > m_blocks)
	{
		Console.Error(L"isoFile error: Block index is past the end of file! (%u > %u).", lsn, m_blocks);
		return;
	}

	if (IsBlockDump())
	{
		std::memset(dest, 0, m_blockOffset);
		const auto found = m_dumpLookup.find(lsn);
		if (found == m_dumpLookup.end())
		{
			Console.WriteLine(L"Block %u not found in dump", lsn);
			return;
		}
		// Steps over the file header and the record's own block number: record 2 of a dump with
		// 2048-byte blocks has its data at 16 + 4 + 2 * 2052 = 4124.
		const s64 position = DumpHeaderSize + 4 + s64(found->second) * (s64(m_blockSize) + 4);
		ReadExact(m_parts[0], position, dest + m_blockOffset, m_blockSize);
	}
	else
	{
		u32 index = 0;
		while (index + 1 < m_partCount && m_parts[index].last < lsn)
			++index;
		const Part& part = m_parts[index];
		std::memset(dest, 0, m_blockOffset);
		const s64 position = s64(lsn - part.first) * m_blockSize + m_offset;
		ReadExact(part, position, dest + m_blockOffset, m_blockSize);
	}

	if (m_type == Type_CD)
	{
		// CD addresses count from 150 frames before block 0, with 75 frames to a second and 4500
		// to a minute. Block 16 gives n = 166: minute 0, second 2, frame 16, stored as 00 02 16.
		// This replaces the header bytes a raw image supplied. During detection it is skipped, as
		// m_type is still Type_None.
		const u32 n = lsn + 150;
		dest[12] = ToBcd(n / 4500);
		dest[13] = ToBcd((n / 75) % 60);
		dest[14] = ToBcd(n % 75);
		dest[15] = 2;
	}
}

void isoFile::Create(const wxString& name)
{
	Close();
	m_name = name;
	m_flags = Flag_BlockDump;
	m_offset = 0;
	m_blockOffset = 24;
	m_blockSize = 2048;

	const int fd = ::open(name.utf8_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
	{
		const int error = errno;
		ThrowStreamError(
			name, error,
			wxString::Format(L"Unable to open the file for %ls: %ls", L"writing", SystemMessage(error).wc_str()));
	}
	m_output = fd;
	// WriteHeader must follow before the first WriteBlock: it moves m_outputEnd past the header,
	// and a record written earlier would land at 0, where the header goes.
	m_outputEnd = 0;
	Console.WriteLine(L"isoFile create ok: %ls ", name.wc_str());
}

void isoFile::WriteHeader(u32 blockSize, u32 blocks)
{
	if (PlacementFor(blockSize) < 0)
		throw Exception::BadStream(m_name).SetDiagMsg(
			wxString::Format(L"A block dump cannot store blocks of %u bytes.", blockSize));
	m_blockSize = blockSize;
	m_blocks = blocks;
	m_blockOffset = PlacementFor(blockSize);
	Console.WriteLine(L"blockoffset = %d", m_blockOffset);
	Console.WriteLine(L"blocksize   = %u", m_blockSize);
	Console.WriteLine(L"blocks\t     = %u", m_blocks);

	u8 header[DumpHeaderSize];
	std::memcpy(header, DumpMagic, 4);
	PutLe32(header + 4, m_blockSize);
	PutLe32(header + 8, m_blocks);
	PutLe32(header + 12, static_cast<u32>(m_blockOffset));
	WriteExact(0, header, sizeof(header));
	m_outputEnd = DumpHeaderSize;
}

void isoFile::WriteBlock(const u8* data, u32 lsn)
{
	if (m_output < 0)
		return;
	const u32 size = m_blockSize;
	if (IsBlockDump())
	{
		// The value stored is the record's index, which is the count before push_back. emplace
		// fails for a number already present, so a repeated block is dropped without writing.
		if (!m_dumpLookup.emplace(lsn, static_cast<u32>(m_dumpIndex.size())).second)
			return;
		m_dumpIndex.push_back(lsn);
		m_dumpCount = static_cast<s32>(m_dumpIndex.size());
		u8 number[4];
		PutLe32(number, lsn);
		WriteExact(m_outputEnd, number, 4);
		WriteExact(m_outputEnd + 4, data + m_blockOffset, size);
		m_outputEnd += 4 + size;
	}
	else
	{
		WriteExact(s64(lsn) * m_blockSize + m_offset, data + m_blockOffset, size);
	}
}

void isoFile::WriteExact(s64 position, const void* src, u32 count)
{
	u32 done = 0;
	while (done < count)
	{
		const ssize_t put = ::pwrite(m_output, static_cast<const u8*>(src) + done, count - done, position + done);
		if (put < 0 && errno == EINTR)
			continue;
		// Zero bytes written counts as a failure too, since retrying could loop forever. errno
		// says nothing in that case, so the exception carries no system message.
		if (put <= 0)
		{
			const int error = put < 0 ? errno : 0;
			if (error == 0)
				throw Exception::BadStream(m_name).SetDiagMsg(
					wxString::Format(L"An error occurred while writing %u bytes to file", count));
			ThrowStreamError(m_name, error,
							 wxString::Format(L"An error occurred while writing %u bytes to file: %ls", count,
											  SystemMessage(error).wc_str()));
		}
		done += static_cast<u32>(put);
	}
}
