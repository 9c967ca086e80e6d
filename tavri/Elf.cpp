/*
 * Loads a boot program into memory, judges whether a host file can be run, and finds the boot path
 * in a disc's SYSTEM.CNF. Both ElfImage constructors go through the same steps in a fixed order:
 * check the size, allocate, fill the buffer, then decode the headers from it. Failures up to that
 * point are thrown, while a bad header table is only logged and leaves its pointer null. The run
 * check works apart from ElfImage on its own bytes and answers with a sentence for the user. The
 * SYSTEM.CNF reader pulls lines from a source object and turns its stream exceptions into a result
 * of 0.
 */
#include "Elf.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/VirtualMemory.h"

#include "debug/TraceLog.h"

#include <wx/intl.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

u32 ComputeElfCrc(const u8* data, size_t size)
{
	u32 crc = 0;
	for (size_t i = 0; i + 4 <= size; i += 4)
	{
		// Copied out because `data` need not be aligned for a u32. For the nine bytes 01 00 00 00
		// 03 00 00 00 FF the words are 1 and 3, the result is 2 and FF is never read; fewer than
		// four bytes give 0.
		u32 word;
		std::memcpy(&word, data + i, 4);
		crc ^= word;
	}
	return crc;
}

ElfImage::ElfImage(const wxString& filename, s64 size)
	: m_data(L"ELF headers"), m_filename(filename), m_isFromDisc(false)
{
	// Must come before the allocation: it refuses zero, negative and oversized values, so the
	// narrowing to int below cannot change the size.
	CheckSize(filename, size);
	m_data.ExactAlloc(static_cast<int>(size));
	ReadFromFile();
	InitHeaders();
}

// `read` is used only during construction and is not kept, so whatever it captures need not
// outlive this call.
ElfImage::ElfImage(const wxString& filename, s64 size, const ElfDiscReader& read)
	: m_data(L"ELF headers"), m_filename(filename), m_isFromDisc(true)
{
	CheckSize(filename, size);
	m_data.ExactAlloc(static_cast<int>(size));
	ReadFromDisc(read);
	InitHeaders();
}

ElfImage::~ElfImage() = default;

// Returns quietly for 1 to MaxSize - 1 and throws otherwise; a file of exactly MaxSize is refused.
// The -1 that stands for a missing file ends in the second branch.
void ElfImage::CheckSize(const wxString& filename, s64 size)
{
	const wxChar* diag = nullptr;
	if (size >= MaxSize)
		diag = L"Illegal ELF file size over 2GB!";
	else if (size < 0)
		diag = L"ELF file does not exist!";
	else if (size == 0)
		diag = L"Unexpected end of ELF file.";
	else
		return;

	throw Exception::BadStream(filename).SetDiagMsg(diag).SetUserMsg(
		wxGetTranslation(L"Cannot load ELF binary image.  The file may be corrupt or incomplete.") + L"\n\n" +
		wxGetTranslation(L"If loading from an ISO image, this error may be caused by an unsupported ISO "
						 L"image type or a bug in Tavri ISO image support."));
}

u32 ElfImage::ComputeCrc() const
{
	return ComputeElfCrc(m_data.GetPtr(), m_data.GetSizeInBytes());
}

void ElfImage::ReadFromFile()
{
	std::FILE* f = std::fopen(m_filename.utf8_str(), "rb");
	if (!f)
		throw Exception::FileNotFound(m_filename);

	const size_t want = m_data.GetSizeInBytes();
	const size_t got = std::fread(m_data.GetPtr(), 1, want, f);
	// Closed before the length test so that the throw cannot leak the handle. A file longer than
	// the size given is simply cut there; a shorter one is an error.
	std::fclose(f);
	if (got < want)
		throw Exception::EndOfStream(m_filename);
}

void ElfImage::ReadFromDisc(const ElfDiscReader& read)
{
	const s64 want = m_data.GetSizeInBytes();
	// One call has to deliver everything: a short count is taken as the end of the file and is not
	// retried.
	if (read(m_data.GetPtr(), want) < want)
		throw Exception::EndOfStream(m_filename);
}

wxString ElfImageRunProblem(const u8* data, size_t size)
{
	static const u8 magic[4] = {0x7F, 'E', 'L', 'F'};
	// The size test comes first, so an empty buffer is never dereferenced. Testing the magic
	// before the header length means a short text file is reported as no ELF file rather than as
	// an incomplete one.
	if (size < sizeof(magic) || std::memcmp(data, magic, sizeof(magic)) != 0)
		return _("It is not an ELF file.");
	if (size < sizeof(ElfHeader))
		return _("It is shorter than an ELF header: the file is incomplete.");
	ElfHeader h;
	std::memcpy(&h, data, sizeof(h));
	// e_ident[4]: 1 is 32-bit; e_ident[5]: 1 is little-endian.
	if (h.e_ident[4] != 1 || h.e_ident[5] != 1)
		return _("It is not a 32-bit little-endian ELF file, as the console's programs are.");
	if (h.e_phnum == 0)
		return _("It has no program headers, so there is nothing to load.");
	// An entry size below 32 is raised to 32, since that many bytes are copied per entry. The sums
	// are 64-bit because 32-bit ones could wrap: offset 0xFFFFFFF0 plus 0x20 would become 0x10 and
	// pass.
	const u64 stride = std::max<u64>(h.e_phentsize, sizeof(ElfProgramHeader));
	if (u64(h.e_phoff) + u64(h.e_phnum) * stride > size)
		return _("Its program header table lies past the end of the file: the file is incomplete.");
	for (u32 i = 0; i < h.e_phnum; ++i)
	{
		ElfProgramHeader ph;
		// The table check above keeps this copy inside the data, and copying lets the table sit at
		// any alignment, which InitHeaders does not accept.
		std::memcpy(&ph, data + h.e_phoff + i * stride, sizeof(ph));
		// PT_LOAD; one of no file bytes reads nothing, wherever it says.
		if (ph.p_type == 1 && ph.p_filesz != 0 && u64(ph.p_offset) + ph.p_filesz > size)
			return wxString::Format(_("Its segment %u ends past the end of the file: the file is incomplete."), i);
	}
	return wxString();
}

wxString ElfRunProblem(const wxString& path)
{
	std::FILE* f = std::fopen(path.utf8_str(), "rb");
	if (!f)
		return wxString::Format(_("It cannot be opened: %s."), wxString::FromUTF8(std::strerror(errno)));
	std::vector<u8> bytes;
	u8 chunk[65536];
	size_t got;
	// The size limit bounds memory use for a huge file: once the vector reaches MaxSize, the next
	// chunk is read but dropped and the loop ends. The test after the loop then refuses the file.
	while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0 && bytes.size() < size_t(ElfImage::MaxSize))
		bytes.insert(bytes.end(), chunk, chunk + got);
	// Has to be asked before fclose, after which the stream may no longer be used. Without it a
	// read error would look like a normal end of file.
	const bool failed = std::ferror(f) != 0;
	std::fclose(f);
	if (failed)
		return _("It cannot be read.");
	if (bytes.size() >= size_t(ElfImage::MaxSize))
		return _("It is larger than the 256 MB an ELF file may have.");
	return ElfImageRunProblem(bytes.data(), bytes.size());
}

// True when `count` entries of `entsize` bytes (at least `natural`, the size the tables are read with)
// starting at `offset` lie inside an image of `size` bytes.
static bool TableInsideImage(u32 offset, u32 count, u32 entsize, u32 natural, s64 size)
{
	// The larger size counts because typed pointers step by `natural` whatever the file claims.
	// With offset 52, three entries and natural 32, an entsize of 0 needs 52 + 96 = 148 bytes and
	// an entsize of 40 needs 172.
	const s64 stride = entsize > natural ? entsize : natural;
	return static_cast<s64>(offset) + static_cast<s64>(count) * stride <= size;
}

static bool TableAligned(const u8* table, size_t alignment)
{
	// Tests the address in memory, so the result depends on the buffer's start as well as on the
	// table's file offset.
	return reinterpret_cast<uptr>(table) % alignment == 0;
}

void ElfImage::InitHeaders()
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(L"Initializing Elf: %d bytes", m_data.GetSizeInBytes());

	const s64 size = m_data.GetSizeInBytes();
	// Copies no more than the file holds; m_headerCopy was zeroed before the constructor body ran,
	// so the remaining fields stay 0 and a cut-off table count reads as no table.
	std::memcpy(&m_headerCopy, m_data.GetPtr(), std::min<s64>(size, sizeof(m_headerCopy)));
	m_header = &m_headerCopy;
	const ElfHeader& h = *m_header;

	// The tables are handed out as typed pointers into the image, so they must also sit on a 4-byte boundary:
	// every real toolchain aligns them, and a table that is not is treated like one outside the file.
	if (h.e_phnum != 0)
	{
		if (!TableInsideImage(h.e_phoff, h.e_phnum, h.e_phentsize, sizeof(ElfProgramHeader), size))
			Console.Error(L"(ELF) Program header table lies outside the file; ignored.");
		else if (!TableAligned(m_data.GetPtr() + h.e_phoff, alignof(ElfProgramHeader)))
			Console.Error(L"(ELF) Program header table is not aligned to 4 bytes; ignored.");
		else
			m_proghead = reinterpret_cast<const ElfProgramHeader*>(m_data.GetPtr() + h.e_phoff);
	}
	if (h.e_shnum != 0)
	{
		if (!TableInsideImage(h.e_shoff, h.e_shnum, h.e_shentsize, sizeof(ElfSectionHeader), size))
			Console.Error(L"(ELF) Section header table lies outside the file; ignored.");
		else if (!TableAligned(m_data.GetPtr() + h.e_shoff, alignof(ElfSectionHeader)))
			Console.Error(L"(ELF) Section header table is not aligned to 4 bytes; ignored.");
		else
			m_secthead = reinterpret_cast<const ElfSectionHeader*>(m_data.GetPtr() + h.e_shoff);
	}

	// Only reported: the pointer stays set, and indexing it still steps by the struct's size, not
	// by e_shentsize.
	if (m_secthead && h.e_shentsize != sizeof(ElfSectionHeader))
		Console.Error(L"(ELF) Size of section headers is not standard");
	if (m_proghead && h.e_phentsize != sizeof(ElfProgramHeader))
		Console.Error(L"(ELF) Size of program headers is not standard");

	LogHeader();
}

void ElfImage::LogHeader() const
{
	const ConsoleLogSource& log = SysConsole.ELF;
	if (!log.IsActive())
		return;

	const ElfHeader& h = *m_header;

	switch (h.e_type)
	{
		case 0: log.Write(L"type:      %ls", L"no file type"); break;
		case 1: log.Write(L"type:      %ls", L"relocatable"); break;
		case 2: log.Write(L"type:      %ls", L"executable"); break;
		default: log.Write(L"type:      unknown = %x", h.e_type); break;
	}

	// Stays null for a number not listed here, and the raw value is then logged instead.
	const wxChar* machine = nullptr;
	switch (h.e_machine)
	{
		case 1: machine = L"AT&T WE 32100"; break;
		case 2: machine = L"SPARC"; break;
		case 3: machine = L"Intel 80386"; break;
		case 4: machine = L"Motorola 68000"; break;
		case 5: machine = L"Motorola 88000"; break;
		case 7: machine = L"Intel 80860"; break;
		case 8: machine = L"mips_rs3000"; break;
	}
	if (machine)
		log.Write(L"machine:  %ls", machine);
	else
		log.Write(L"machine:  unknown = %x", h.e_machine);

	log.Write(L"version:   %d", h.e_version);
	log.Write(L"entry:\t    %08x", h.e_entry);
	log.Write(L"flags:     %08x", h.e_flags);
	log.Write(L"eh size:   %08x", h.e_ehsize);
	log.Write(L"ph off:    %08x", h.e_phoff);
	log.Write(L"ph entsiz: %08x", h.e_phentsize);
	log.Write(L"ph num:    %08x", h.e_phnum);
	log.Write(L"sh off:    %08x", h.e_shoff);
	log.Write(L"sh entsiz: %08x", h.e_shentsize);
	log.Write(L"sh num:    %08x", h.e_shnum);
	log.Write(L"sh strndx: %08x", h.e_shstrndx);
	log.Write(L"");
}

// --------------------------------------------------------------------------------------------
//  SYSTEM.CNF
// --------------------------------------------------------------------------------------------

HostSystemCnfFile::HostSystemCnfFile(const wxString& path) : m_path(path) {}

// Defined here because the header only forward-declares wxInputStream, and unique_ptr needs the
// complete type to delete it.
HostSystemCnfFile::~HostSystemCnfFile() = default;

void HostSystemCnfFile::Open()
{
	// Cleared so that an error code left by an earlier call cannot be reported as the reason for
	// this failure.
	errno = 0;
	std::FILE* file = std::fopen(m_path.utf8_str(), "rb");
	if (!file)
	{
		std::unique_ptr<Exception::BadStream> ex(Exception::StreamErrorFromCode(m_path, errno));
		ex->Rethrow();
	}
	m_stream = std::make_unique<wxFFileInputStream>(file);
}

s64 HostSystemCnfFile::GetSize()
{
	// Before Open this gives 0, the same as an empty file.
	return m_stream ? m_stream->GetLength() : 0;
}

bool HostSystemCnfFile::ReadLine(wxString& line)
{
	if (!m_stream)
		return false;
	// The :: is needed: inside this class the plain name finds the member function, which hides
	// the free one.
	if (!::ReadLine(*m_stream, line))
		return false;
	// End of file is no error here, since the last line may lack a line end and still has to be
	// returned.
	if (m_stream->GetLastError() != wxSTREAM_NO_ERROR && m_stream->GetLastError() != wxSTREAM_EOF)
		throw Exception::BadStream(m_path).SetDiagMsg(L"Cannot read from file (bad file handle?)");
	return true;
}

// The last BOOT or BOOT2 line decides: BOOT2 followed by BOOT gives 1 and BOOT's value. Callers
// must look at the result before using bootPath, because a read error after a match returns 0 with
// bootPath already overwritten, and without a match it keeps its old content.
int ReadSystemCnfBootPath(SystemCnfSource& source, wxString& bootPath)
{
	int result = 0;
	try
	{
		source.Open();
		// An empty file returns here, before the "not a game" error below can be logged.
		if (source.GetSize() == 0)
			return 0;

		wxString line;
		while (source.ReadLine(line))
		{
			const KeyValueLine kv(line);
			if (kv.Key.IsEmpty() && kv.Value.IsEmpty())
				continue;
			if (kv.Value.IsEmpty())
			{
				Console.Warning(L"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:");
				Console.Indented(1).WriteLine(L"%ls", line.wc_str());
				continue;
			}

			// Keys are compared whole and without regard to case, so "boot2" matches here and
			// never falls into the BOOT branch.
			if (kv.Key.IsSameAs(L"BOOT2", false))
			{
				bootPath = kv.Value;
				Console.WriteLine(ConsoleColor::BoldBlue, L"(SYSTEM.CNF) Detected PS2 Disc = %ls", bootPath.wc_str());
				result = 2;
			}
			else if (kv.Key.IsSameAs(L"BOOT", false))
			{
				bootPath = kv.Value;
				Console.WriteLine(ConsoleColor::BoldBlue, L"(SYSTEM.CNF) Detected PSX/PSone Disc = %ls",
								  bootPath.wc_str());
				result = 1;
			}
			else if (kv.Key.IsSameAs(L"VMODE", false))
				Console.WriteLine(ConsoleColor::Blue, L"(SYSTEM.CNF) Disc region type = %ls", kv.Value.wc_str());
			else if (kv.Key.IsSameAs(L"VER", false))
				Console.WriteLine(ConsoleColor::Blue, L"(SYSTEM.CNF) Software version = %ls", kv.Value.wc_str());
		}

		if (result == 0)
			Console.Error(L"(GetElfName) Disc image is *not* a Playstation or PS2 game!");
	}
	catch (Exception::FileNotFound&)
	{
		// A missing SYSTEM.CNF gives 0 without a message, while other stream errors log their
		// diagnostic text below.
		return 0;
	}
	catch (Exception::BadStream& ex)
	{
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
		return 0;
	}
	return result;
}
