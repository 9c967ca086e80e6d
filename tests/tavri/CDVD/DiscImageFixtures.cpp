/*
 * Builds disc images for the tests and re-wraps or patches them. Files go into a fresh folder, an
 * external mastering tool turns that folder into an image of 2048-byte blocks, and the image comes
 * back as bytes. ConvertLayout can then wrap its blocks as raw sectors, while the little-endian
 * helpers read or overwrite single fields. WriteSparseImage puts chosen blocks into a file that
 * can be far larger than its data.
 */
#include "DiscImageFixtures.h"
#include "FileText.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace DiscTest
{
namespace
{
// Packs two decimal digits into one byte, for v below 100: 59 gives (5 << 4) | 9 = 0x59.
u8 Bcd(u32 v)
{
	return u8(((v / 10) << 4) | (v % 10));
}

} // namespace

Bytes FromText(const std::string& text)
{
	return Bytes(text.begin(), text.end());
}

Bytes Pattern(size_t size, u32 seed)
{
	Bytes bytes(size);
	u32 x = seed * 2654435761u + 1;
	for (size_t i = 0; i < size; ++i)
	{
		x = x * 1103515245u + 12345u;
		// The low bits of this generator repeat quickly, so the byte comes from bits 16 to 23. The
		// same seed gives the same bytes, which lets a test rebuild the expected content.
		bytes[i] = u8(x >> 16);
	}
	return bytes;
}

Bytes MakeIso(const ScratchDir& scratch, const std::vector<FileSpec>& files, const std::string& options)
{
	return MakeIsoWith("genisoimage", scratch, files, options);
}

Bytes MakeIsoWith(const std::string& tool, const ScratchDir& scratch, const std::vector<FileSpec>& files,
				  const std::string& options)
{
	// A new folder for each call keeps the files of an earlier image out of this one.
	static int serial = 0;
	const std::string tree = "tree" + std::to_string(++serial);
	std::filesystem::create_directories(scratch.Path(tree));
	for (const FileSpec& file : files)
	{
		const std::filesystem::path path = scratch.Path(tree) / file.path;
		std::filesystem::create_directories(path.parent_path());
		scratch.Write((std::filesystem::path(tree) / file.path).string(), file.content);
	}
	const std::filesystem::path image = scratch.Path(tree + ".iso");
	const std::string command =
		tool + " -quiet " + options + " -o '" + image.string() + "' '" + scratch.Path(tree).string() + "' 2>&1";
	EXPECT_EQ(std::system(command.c_str()), 0) << command;
	Bytes bytes = ReadFileBytes(image);
	// 34816 is 17 * 2048: the 16 sectors of the system area and the first volume descriptor.
	EXPECT_GE(bytes.size(), 34816u) << "genisoimage made no image";
	return bytes;
}

Bytes RawSector(const u8* user, u32 lsn)
{
	Bytes sector(2352, 0);
	for (int i = 1; i <= 10; ++i)
		sector[i] = 0xff;
	// Block 0 lies two seconds (150 sectors) into the disc's time: lsn 16 gives n = 166, stored as
	// 00:02:16.
	const u32 n = lsn + 150;
	sector[12] = Bcd(n / 4500);
	sector[13] = Bcd((n / 75) % 60);
	sector[14] = Bcd(n % 75);
	sector[15] = 2;
	sector[18] = sector[22] = 0x08; // Form 1 data
	std::copy(user, user + 2048, sector.begin() + 24);
	return sector;
}

Bytes Block(const Bytes& iso2048, u32 lsn)
{
	return Bytes(iso2048.begin() + size_t(lsn) * 2048, iso2048.begin() + size_t(lsn + 1) * 2048);
}

Bytes ConvertLayout(const Bytes& iso2048, const RawLayout& layout)
{
	const u32 blocks = u32(iso2048.size() / 2048);
	Bytes out;
	out.reserve(size_t(blocks) * layout.blockSize + 307200);
	if (layout.offset > 0)
		out.resize(size_t(layout.offset), 0xA5);
	for (u32 lsn = 0; lsn < blocks; ++lsn)
	{
		const u8* user = iso2048.data() + size_t(lsn) * 2048;
		if (layout.blockSize == 2048)
		{
			out.insert(out.end(), user, user + 2048);
			continue;
		}
		const Bytes raw = RawSector(user, lsn);
		if (layout.blockSize == 2336)
			out.insert(out.end(), raw.begin() + 16, raw.end());
		else
			out.insert(out.end(), raw.begin(), raw.end());
		if (layout.blockSize == 2448)
			for (int i = 0; i < 96; ++i)
				out.push_back(u8(0x40 + (i & 0x3f)));
	}
	// Cut only after the blocks are laid out: with -8 and 2352-byte blocks, block 1 then starts at
	// 2344.
	if (layout.offset < 0)
		out.erase(out.begin(), out.begin() + (-layout.offset));
	return out;
}

wxString WriteSparseImage(const ScratchDir& scratch, const std::string& name, u32 blocks, const Bytes& head,
						  const std::vector<std::pair<u32, Bytes>>& extra)
{
	const std::string path = scratch.Path(name).string();
	const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	EXPECT_GE(fd, 0) << path;
	// Sets the full size first; blocks not written below stay holes that read as zero.
	EXPECT_EQ(::ftruncate(fd, off_t(blocks) * 2048), 0);
	EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
	for (const auto& [lsn, bytes] : extra)
		EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(lsn) * 2048), ssize_t(bytes.size()));
	::close(fd);
	return scratch.WxPath(name);
}

Bytes MakeDvdIso(const ScratchDir& scratch, std::vector<FileSpec> files, const std::string& options)
{
	// An empty file's record takes 44 bytes (33 fixed, the name with ";1", padding), so 90 of them
	// need 3960 bytes, more than one sector.
	for (int i = 0; i < 90; ++i)
		files.push_back({"PAD" + std::to_string(i) + ".DAT", {}});
	return MakeIso(scratch, files, options);
}

u32 Get32(const Bytes& bytes, size_t offset)
{
	return u32(bytes[offset]) | (u32(bytes[offset + 1]) << 8) | (u32(bytes[offset + 2]) << 16) |
		   (u32(bytes[offset + 3]) << 24);
}

void Put32(Bytes& bytes, size_t offset, u32 value)
{
	for (int i = 0; i < 4; ++i)
		bytes[offset + i] = u8(value >> (8 * i));
}

void Put16(Bytes& bytes, size_t offset, u16 value)
{
	bytes[offset] = u8(value);
	bytes[offset + 1] = u8(value >> 8);
}

} // namespace DiscTest
