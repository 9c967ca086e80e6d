#pragma once

// Builders for the files the machine boots from: ELF images, SYSTEM.CNF texts and synthetic BIOS ROM images
// (no real firmware is ever used), plus a scratch folder and a console writer that records what was logged.

#include "Utilities/Console.h"
#include "Utilities/Types.h"

#include <wx/string.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// Readable wxString values in test failures.
inline void PrintTo(const wxString& text, std::ostream* os)
{
	*os << '"' << text.utf8_string() << '"';
}

namespace BootTest
{
// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir
{
public:
	ScratchDir();
	~ScratchDir();
	ScratchDir(const ScratchDir&) = delete;
	ScratchDir& operator=(const ScratchDir&) = delete;

	std::filesystem::path Path(const std::string& name) const { return m_path / name; }
	wxString WxPath(const std::string& name) const { return wxString::FromUTF8(Path(name).string()); }

	wxString Write(const std::string& name, const std::vector<u8>& bytes) const;
	wxString Write(const std::string& name, const std::string& text) const;
	// A sparse file of `size` bytes holding `head` at its start and `tail` at its end.
	wxString WriteSparse(const std::string& name, s64 size, const std::vector<u8>& head,
						 const std::vector<u8>& tail) const;

private:
	std::filesystem::path m_path;
};

// ELF32 little-endian header fields; everything else zero.
struct ElfHeaderFields
{
	u16 type = 2;
	u16 machine = 8;
	u32 version = 1;
	u32 entry = 0x00100000;
	u32 phoff = 0;
	u32 shoff = 0;
	u32 flags = 0x20921101;
	u16 ehsize = 52;
	u16 phentsize = 32;
	u16 phnum = 0;
	u16 shentsize = 40;
	u16 shnum = 0;
	u16 shstrndx = 0;
};

// A 52-byte header followed by `extra` bytes of filler.
std::vector<u8> MakeElf(const ElfHeaderFields& fields, size_t extra = 0);
void Put16(std::vector<u8>& bytes, size_t offset, u16 value);
void Put32(std::vector<u8>& bytes, size_t offset, u32 value);

// A synthetic BIOS image. The files are laid out one after another from offset 0, each size rounded up
// to 16; the directory (file "ROMDIR") is written from the list itself, right after the RESET file.
struct RomFileSpec
{
	std::string name;
	std::vector<u8> content;
	u32 size = 0; // size written in the directory; at least the content's size
};

class SyntheticRom
{
public:
	// RESET (some code words, `resetSize` bytes in the directory), ROMDIR, EXTINFO and, unless romver is
	// empty, a ROMVER with that text.
	explicit SyntheticRom(const std::string& romver = "0160EC20040614", u32 resetSize = 0);

	SyntheticRom& Add(const std::string& name, const std::vector<u8>& content, u32 size = 0);
	// Adds a last file so that the directory describes `total` bytes.
	SyntheticRom& FillTo(u32 total);
	SyntheticRom& TerminatorSize(u32 size);

	// The image cut or zero-padded to `imageSize` bytes (0: exactly what the directory describes).
	std::vector<u8> Build(size_t imageSize = 0) const;
	u32 DescribedSize() const;

private:
	std::vector<RomFileSpec> m_files;
	u32 m_terminatorSize = 0;
};

// Installs a console writer that records every line (with the calling thread's colour) and title;
// the previous writer is put back on destruction.
class ConsoleCapture
{
public:
	struct Line
	{
		wxString text;
		int color;
	};

	ConsoleCapture();
	~ConsoleCapture();

	const std::vector<Line>& Lines() const;
	const std::vector<wxString>& Titles() const;
	wxString AllText() const;
	bool Contains(const wxString& fragment) const;
	// The colour of the first line that contains `fragment`, or -2 when there is none.
	int ColorOf(const wxString& fragment) const;
	void Clear();
};
} // namespace BootTest
