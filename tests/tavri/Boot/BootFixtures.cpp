/*
 * Builds the byte images that the boot tests feed in: ELF headers followed by filler, and BIOS
 * ROMs whose directory matches their files. A SyntheticRom only collects file entries at first;
 * Build then writes the directory from the final list and lays the contents out. FillTo belongs
 * after the last Add, because every further file enlarges the directory and the total.
 */
#include "BootFixtures.h"

#include <algorithm>
#include <cstring>

namespace BootTest
{
// Little-endian; a write past the end grows the vector with zeros.
void Put16(std::vector<u8>& bytes, size_t offset, u16 value)
{
	if (bytes.size() < offset + 2)
		bytes.resize(offset + 2);
	bytes[offset] = value & 0xff;
	bytes[offset + 1] = value >> 8;
}

void Put32(std::vector<u8>& bytes, size_t offset, u32 value)
{
	Put16(bytes, offset, value & 0xffff);
	Put16(bytes, offset + 2, value >> 16);
}

std::vector<u8> MakeElf(const ElfHeaderFields& f, size_t extra)
{
	std::vector<u8> elf(52 + extra, 0);
	const u8 ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
	std::memcpy(elf.data(), ident, sizeof(ident));
	Put16(elf, 16, f.type);
	Put16(elf, 18, f.machine);
	Put32(elf, 20, f.version);
	Put32(elf, 24, f.entry);
	Put32(elf, 28, f.phoff);
	Put32(elf, 32, f.shoff);
	Put32(elf, 36, f.flags);
	Put16(elf, 40, f.ehsize);
	Put16(elf, 42, f.phentsize);
	Put16(elf, 44, f.phnum);
	Put16(elf, 46, f.shentsize);
	Put16(elf, 48, f.shnum);
	Put16(elf, 50, f.shstrndx);
	// Filler that depends on the position: byte 52 is 364 & 0xff = 0x6c.
	for (size_t i = 52; i < elf.size(); ++i)
		elf[i] = static_cast<u8>(i * 7);
	return elf;
}

// --------------------------------------------------------------------------------------------

static u32 RoundUp16(u32 size)
{
	// 0x24 becomes 0x30; multiples of 16, zero included, stay as they are.
	return (size + 15) & ~15u;
}

SyntheticRom::SyntheticRom(const std::string& romver, u32 resetSize)
{
	std::vector<u8> code;
	for (u32 word :
		 {0x3c1d8020u, 0x27bdfff0u, 0x0ff00000u, 0x00000000u, 0x1000ffffu, 0x00000000u, 0x3c080000u, 0x25080000u,
		  0x01000008u, 0x00000000u, 0x3c1a8000u, 0x275a0000u, 0x03400008u, 0x00000000u, 0x00000000u, 0x00000000u})
	{
		const size_t at = code.size();
		Put32(code, at, word);
	}
	// RESET goes first, since the directory begins where it ends.
	Add("RESET", code, resetSize);
	Add("ROMDIR", {}); // content written by Build()
	Add("EXTINFO", std::vector<u8>(0x24, 0x5a));
	if (!romver.empty())
	{
		std::vector<u8> text(romver.begin(), romver.end());
		text.push_back('\n');
		Add("ROMVER", text);
	}
}

SyntheticRom& SyntheticRom::Add(const std::string& name, const std::vector<u8>& content, u32 size)
{
	// A size below the content's is raised to it, so Build cannot copy beyond a file's slot.
	m_files.push_back({name, content, std::max<u32>(size, content.size())});
	return *this;
}

SyntheticRom& SyntheticRom::FillTo(u32 total)
{
	Add("FILLER", {0xde, 0xad, 0xbe, 0xef});
	// The new entry counts as 16 bytes; without them this is its offset, 224 with the four default
	// files.
	const u32 used = DescribedSize() - 16;
	if (total > used)
		m_files.back().size = total - used;
	return *this;
}

SyntheticRom& SyntheticRom::TerminatorSize(u32 size)
{
	m_terminatorSize = size;
	return *this;
}

u32 SyntheticRom::DescribedSize() const
{
	// ROMDIR has no stored size: four files and the terminator make 80 bytes.
	u32 total = 0;
	for (const RomFileSpec& file : m_files)
		total += RoundUp16(file.name == "ROMDIR" ? (m_files.size() + 1) * 16 : file.size);
	return total;
}

std::vector<u8> SyntheticRom::Build(size_t imageSize) const
{
	std::vector<u8> directory;
	for (const RomFileSpec& file : m_files)
	{
		const size_t at = directory.size();
		directory.resize(at + 16, 0);
		// Nine characters at most keep a closing zero in the 10-byte name field.
		std::memcpy(directory.data() + at, file.name.data(), std::min<size_t>(file.name.size(), 9));
		const u32 size = file.name == "ROMDIR" ? (m_files.size() + 1) * 16 : file.size;
		Put16(directory, at + 10, file.name == "EXTINFO" ? 0 : 4);
		Put32(directory, at + 12, size);
	}
	directory.resize(directory.size() + 16, 0);
	// The terminator has an empty name; only its size can be set.
	Put32(directory, directory.size() - 4, m_terminatorSize);

	std::vector<u8> image(DescribedSize(), 0);
	size_t offset = 0;
	for (const RomFileSpec& file : m_files)
	{
		const std::vector<u8>& content = file.name == "ROMDIR" ? directory : file.content;
		std::copy(content.begin(), content.end(), image.begin() + offset);
		offset += RoundUp16(file.name == "ROMDIR" ? directory.size() : file.size);
	}
	if (imageSize != 0)
		image.resize(imageSize, 0);
	return image;
}

} // namespace BootTest
