#pragma once

// ELF executables as the machine boots them, and the disc's SYSTEM.CNF that names the boot file.
//
// An ElfImage holds the whole file in memory. The file comes from a disc image or from the host, so nothing
// in it is trusted: the 52-byte header is read from a zero-padded copy (a file shorter than the header reads
// as zeros past its end), and the program and section header tables are reachable only when they lie wholly
// inside the file. The game CRC is the XOR of every whole little-endian word of the file.

#include "Utilities/SafeArray.h"
#include "Utilities/Types.h"

#include <wx/string.h>

#include <functional>
#include <memory>

class wxInputStream;

struct ElfHeader
{
	u8 e_ident[16];
	u16 e_type;
	u16 e_machine;
	u32 e_version;
	u32 e_entry;
	u32 e_phoff;
	u32 e_shoff;
	u32 e_flags;
	u16 e_ehsize;
	u16 e_phentsize;
	u16 e_phnum;
	u16 e_shentsize;
	u16 e_shnum;
	u16 e_shstrndx;
};
static_assert(sizeof(ElfHeader) == 52);

struct ElfProgramHeader
{
	u32 p_type;
	u32 p_offset;
	u32 p_vaddr;
	u32 p_paddr;
	u32 p_filesz;
	u32 p_memsz;
	u32 p_flags;
	u32 p_align;
};
static_assert(sizeof(ElfProgramHeader) == 32);

struct ElfSectionHeader
{
	u32 sh_name;
	u32 sh_type;
	u32 sh_flags;
	u32 sh_addr;
	u32 sh_offset;
	u32 sh_size;
	u32 sh_link;
	u32 sh_info;
	u32 sh_addralign;
	u32 sh_entsize;
};
static_assert(sizeof(ElfSectionHeader) == 40);

// XOR of all whole 32-bit little-endian words; a trailing 1-3 bytes are ignored.
u32 ComputeElfCrc(const u8* data, size_t size);

// Why a host file cannot be run as the console's program, in one sentence for the user; empty when it can. It must
// be a 32-bit little-endian ELF file (the machine's own loader is the guest's, which would jump into whatever it
// was given), with its whole header, its program header table and the file part of every loadable segment inside
// the file. ElfRunProblem reads the file; ElfImageRunProblem judges bytes already read.
wxString ElfRunProblem(const wxString& path);
wxString ElfImageRunProblem(const u8* data, size_t size);

// Reads up to `count` bytes of an open disc file into `dest` and returns how many it read (fewer at its end).
using ElfDiscReader = std::function<s64(u8* dest, s64 count)>;

class ElfImage
{
public:
	// Largest image accepted: 256 MB (the message says 2GB, as it always has).
	static constexpr s64 MaxSize = 0x10000000;

	// A host file; `size` is the file's length, or -1 when the file does not exist.
	ElfImage(const wxString& filename, s64 size);
	// A file of the disc's ISO file system: `size` is the file's size there and `read` reads it from the start.
	ElfImage(const wxString& filename, s64 size, const ElfDiscReader& read);
	virtual ~ElfImage();

	ElfImage(const ElfImage&) = delete;
	ElfImage& operator=(const ElfImage&) = delete;

	static void CheckSize(const wxString& filename, s64 size);

	u32 ComputeCrc() const;

	const ElfHeader& GetHeader() const { return *m_header; }
	// Null when the file has no such table or when the table does not lie inside the file.
	const ElfProgramHeader* GetProgramHeaders() const { return m_proghead; }
	const ElfSectionHeader* GetSectionHeaders() const { return m_secthead; }
	const u8* GetData() const { return m_data.GetPtr(); }
	int GetSize() const { return m_data.GetSizeInBytes(); }
	const wxString& GetName() const { return m_filename; }
	bool IsFromDisc() const { return m_isFromDisc; }

protected:
	void ReadFromFile();
	void ReadFromDisc(const ElfDiscReader& read);
	void InitHeaders();
	void LogHeader() const;

	SafeArray<u8> m_data;
	const ElfProgramHeader* m_proghead = nullptr;
	const ElfSectionHeader* m_secthead = nullptr;
	wxString m_filename;
	bool m_isFromDisc = false;
	const ElfHeader* m_header = nullptr;

private:
	// The header as read from the file, zero-padded when the file is shorter than a header.
	ElfHeader m_headerCopy{};
};

// SYSTEM.CNF as the disc side (or a host folder) supplies it. Open() raises Exception::FileNotFound when the
// file does not exist and other Exception::BadStream errors when it cannot be read; so may ReadLine().
class SystemCnfSource
{
public:
	virtual ~SystemCnfSource() = default;
	virtual void Open() = 0;
	virtual s64 GetSize() = 0;
	// The next line converted from UTF-8, without its line end; false at the end of the file.
	virtual bool ReadLine(wxString& line) = 0;
};

// SYSTEM.CNF read from a host file (a folder booted as a disc, and tests).
class HostSystemCnfFile final : public SystemCnfSource
{
public:
	explicit HostSystemCnfFile(const wxString& path);
	~HostSystemCnfFile() override;

	void Open() override;
	s64 GetSize() override;
	bool ReadLine(wxString& line) override;

private:
	wxString m_path;
	std::unique_ptr<wxInputStream> m_stream;
};

// Returns 2 for a PS2 disc (BOOT2), 1 for a PlayStation disc (BOOT) and 0 when neither is named; bootPath is
// the deciding key's value. Never throws: problems are logged and give 0.
int ReadSystemCnfBootPath(SystemCnfSource& source, wxString& bootPath);
