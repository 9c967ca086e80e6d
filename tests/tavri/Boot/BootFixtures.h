#pragma once

// Builders for the files the machine boots from: ELF images, SYSTEM.CNF texts and synthetic BIOS ROM images
// (no real firmware is ever used). The scratch folder and the console capture come from the shared test support.

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include "Utilities/Types.h"

#include <wx/string.h>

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

} // namespace BootTest
