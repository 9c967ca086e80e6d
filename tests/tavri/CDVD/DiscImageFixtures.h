#pragma once

// Disc images for the CDVD tests: ISO 9660 images made by genisoimage from a folder of files, and a small
// converter that lays their 2048-byte blocks out the way other ripping tools store them (raw 2352-byte Mode 2
// sectors, with sub-channel data, behind a header, or with the first bytes lost).

#include "ScratchDir.h"

#include "Utilities/Types.h"

#include <wx/string.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const wxString& text, std::ostream* os)
{
	*os << '"' << text.utf8_string() << '"';
}

namespace DiscTest
{
using Bytes = std::vector<u8>;

struct FileSpec
{
	std::string path; // relative, '/' separated
	Bytes content;
};

// Runs genisoimage over a folder holding the files and returns the image; `options` are extra arguments
// ("-J", "-V NAME", ...). Fails the test when the tool fails.
Bytes MakeIso(const ScratchDir& scratch, const std::vector<FileSpec>& files, const std::string& options = "");
// The same with another mastering tool ("xorriso -as mkisofs").
Bytes MakeIsoWith(const std::string& tool, const ScratchDir& scratch, const std::vector<FileSpec>& files,
				  const std::string& options = "");

// Text as bytes.
Bytes FromText(const std::string& text);
// `size` bytes of a pattern that differs from block to block.
Bytes Pattern(size_t size, u32 seed);

// How the blocks of a 2048-byte image are stored.
struct RawLayout
{
	u32 blockSize; // 2048, 2336, 2352 or 2448
	s32 offset;    // bytes in front of block 0: 0, 307200, or -8 (the first 8 bytes are missing)
};

// The image's blocks in that layout. Raw sectors get the sync pattern, a BCD header with mode 2, a Form 1
// subheader and zero EDC/ECC; 2448-byte blocks add 96 bytes of sub-channel filler.
Bytes ConvertLayout(const Bytes& iso2048, const RawLayout& layout);

// The raw sector (2352 bytes, sync and header included) of one 2048-byte block.
Bytes RawSector(const u8* user, u32 lsn);

// The 2048 bytes of block `lsn` of a 2048-byte image.
Bytes Block(const Bytes& iso2048, u32 lsn);

// A sparse image file of `blocks` 2048-byte blocks holding `head` from block 0 and each extra block at its number.
wxString WriteSparseImage(const ScratchDir& scratch, const std::string& name, u32 blocks, const Bytes& head,
						  const std::vector<std::pair<u32, Bytes>>& extra = {});

// An image whose root directory spans several sectors, which makes it a DVD; `files` are added to the filler.
Bytes MakeDvdIso(const ScratchDir& scratch, std::vector<FileSpec> files, const std::string& options = "");

u32 Get32(const Bytes& bytes, size_t offset);
void Put32(Bytes& bytes, size_t offset, u32 value);
void Put16(Bytes& bytes, size_t offset, u16 value);

} // namespace DiscTest
