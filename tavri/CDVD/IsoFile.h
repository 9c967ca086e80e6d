#pragma once

// Disc images as host files.
//
// An isoFile mounts an image that may be split over up to eight files, works out how its blocks are stored
// (block size, byte offset of block 0 in the first file, and where a block's bytes belong in a raw CD sector),
// tells CD from DVD by the primary volume descriptor, and reads one block at a time into a caller's buffer in
// raw-sector layout: 12 sync bytes, 4 header bytes (BCD minute/second/frame and the mode), 8 subheader bytes,
// then the 2048 bytes of user data. An image of 2048-byte blocks stores only the user data (placed at 24),
// one of 2336-byte blocks subheader and data (placed at 16), one of 2352- or 2448-byte blocks whole raw
// sectors (placed at 0; the 96 extra bytes are sub-channel data). Callers' buffers hold RawBlockSize bytes.
//
// The same class writes block dumps ("BDV2"): a 16-byte header (magic, block size, blocks on the disc, the
// offset at which a stored block belongs in a raw sector) followed by records {u32 block number, block bytes}
// in the order the blocks were first read, each block once. Dumps read back like any other image, so a dump
// is only accepted with one of the block layouts above.

#include "Utilities/Types.h"

#include <wx/string.h>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class isoFile
{
public:
	// The largest stored block, and the size of every buffer a block is read into.
	static constexpr u32 RawBlockSize = 2448;
	static constexpr u32 MaxParts = 8;
	static constexpr u32 DumpHeaderSize = 16;
	// Files below this size hold no volume descriptor and are never images.
	static constexpr s64 MinImageSize = 32768;

	enum ImageType : u32
	{
		Type_None = 0,
		Type_CD = 1,
		Type_DVD = 2,
		Type_Audio = 3,
		Type_DualLayerDVD = 4, // named in the reports; detection never assigns it
	};

	enum ImageFlags : u32
	{
		Flag_BlockDump = 4,
	};

	// Where the bytes of a stored block belong in a raw sector for a block size the reader knows; -1 for
	// any other block size.
	static s32 PlacementFor(u32 blockSize);

	isoFile();
	~isoFile();

	isoFile(const isoFile&) = delete;
	isoFile& operator=(const isoFile&) = delete;

	// Mounts an image (all its parts) for reading and reports it. Throws the stream exceptions of the
	// utility library when a file cannot be opened or read, and Exception::BadStream when the content is no
	// image this reader knows.
	void Open(const wxString& name);
	// Opens only the first file and tells whether it is an image (the dump index is not read). Throws when
	// the file cannot be opened or read.
	bool Probe(const wxString& name);
	// Closes every part and the dump being written and forgets the layout.
	void Close();

	// Finds the layout of the first file; see the class comment. Assumes the first part is open.
	bool Detect(bool readIndex);

	// Block `lsn` into dest (RawBlockSize bytes) in raw-sector layout. An out-of-range block logs an error and
	// leaves dest untouched; a block missing from a dump leaves only the bytes before the block's place zeroed.
	void ReadBlock(u8* dest, u32 lsn);

	// Starts a block dump in a new (truncated) file.
	void Create(const wxString& name);
	// Writes the dump header. The stored blocks are taken from raw-sector buffers at the offset where a block
	// of this size belongs, and the header names that offset so that the dump reads back.
	void WriteHeader(u32 blockSize, u32 blocks);
	// Stores block `lsn` from the raw-sector buffer `data` (RawBlockSize bytes). A dump stores each block once;
	// a plain image is written in place.
	void WriteBlock(const u8* data, u32 lsn);

	bool IsOpen() const { return m_partCount > 0; }
	bool IsWriting() const { return m_output >= 0; }
	bool IsBlockDump() const { return (m_flags & Flag_BlockDump) != 0; }

	const wxString& GetName() const { return m_name; }
	u32 GetType() const { return m_type; }
	u32 GetFlags() const { return m_flags; }
	s32 GetOffset() const { return m_offset; }
	s32 GetBlockOffset() const { return m_blockOffset; }
	u32 GetBlockSize() const { return m_blockSize; }
	u32 GetBlockCount() const { return m_blocks; }
	u32 GetPartCount() const { return m_partCount; }
	u32 GetPartFirst(u32 part) const { return m_parts[part].first; }
	u32 GetPartLast(u32 part) const { return m_parts[part].last; }
	s32 GetDumpCount() const { return m_dumpCount; }

	// "CD", "DVD", "Audio CD", "DVD9 (dual-layer)", else "illegal media".
	static const wchar_t* TypeName(u32 type);

private:
	struct Part
	{
		u32 first = 0;
		u32 last = 0;
		int fd = -1;
		s64 length = 0;
	};

	void OpenPart(Part& part, const wxString& path);
	void FindParts();
	void ReadIndex();
	bool TestBlock16();
	void Report() const;
	// Reads `count` bytes at `position` of a part; a short read warns and keeps what arrived.
	void ReadExact(const Part& part, s64 position, u8* dest, u32 count);
	void WriteExact(s64 position, const void* src, u32 count);

	wxString m_name;
	u32 m_partCount = 0;
	std::array<Part, MaxParts> m_parts;
	u32 m_type = Type_None;
	u32 m_flags = 0;
	s32 m_offset = 0;
	s32 m_blockOffset = 0;
	u32 m_blockSize = 0;
	u32 m_blocks = 0;

	// Reading a dump: the block number of each record in file order, and the first record of each block.
	// Writing a dump: the blocks already written.
	std::vector<u32> m_dumpIndex;
	std::unordered_map<u32, u32> m_dumpLookup;
	s32 m_dumpCount = 0;

	bool m_quietShortReads = false;

	int m_output = -1;
	s64 m_outputEnd = 0;
};
