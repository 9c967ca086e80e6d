#pragma once

// Ostrel's image layer: one record per open image file (read or written), the detection of its kind, block size
// and placement, and the reading of one block into a raw-sector buffer.
//
// Every read fills a buffer laid out like a 2352-byte CD sector: bytes 0-11 sync, 12-15 header (BCD minute,
// second, frame, mode), 16-23 subheader, user data from byte 24. A block's `blocksize` stored bytes go to
// `blockofs`: 2048-byte images store the user data (24), 2336-byte images subheader and data (16), 2352- and
// 2448-byte raw images whole sectors (0). A buffer therefore needs blockofs + blocksize bytes, at most 2448.
//
// Log lines go to standard output with printf, which the host captures into its program log.

#include "IsoFileIo.h"

#include <cstdint>

// Image kinds, a bit set; 0 is a plain image.
enum IsoImageKind : int32_t
{
	IMG_ZLIB_INDEXED = 1,  // ".Z": one zlib stream per 2352-byte sector, index of {offset, size}
	IMG_ZLIB_BLOCKS = 2,   // "Z V2": one zlib stream per block, index of sizes
	IMG_BLOCK_DUMP = 4,    // "BDV2": records of {block number, stored bytes}
	IMG_MULTI_PART = 8,    // up to eight files ending I00..I07
	IMG_BZIP2_CHUNKS = 16, // bzip2 streams of 16 blocks, index of sizes
};

enum IsoImageType : int32_t
{
	ISOTYPE_ILLEGAL = 0, // not known yet
	ISOTYPE_CD = 1,
	ISOTYPE_DVD = 2,
	ISOTYPE_AUDIO = 3, // no volume descriptor found
};

constexpr int IsoRawBufferSize = 2448;
constexpr int IsoMaxPathLength = 255;
constexpr int IsoMaxParts = 8;
constexpr int IsoChunkBlocks = 16;
// Where the sectors of a mode-1 raw image go in the buffer: its user data begins at byte 16 of a sector, 8 bytes
// before where the buffer's layout has it.
constexpr int IsoMode1Shift = 8;

// One entry of a compressed image's in-memory index: where a block's (or chunk's) stream lies in the data file.
struct IsoIndexEntry
{
	uint32_t offset;
	uint32_t size;
};

struct IsoPart
{
	uint32_t firstBlock;
	uint32_t lastBlock;
	IsoFileHandle file;
};

struct IsoImage
{
	char name[IsoMaxPathLength + 1];
	int32_t type;
	int32_t kind;
	int32_t offset;   // signed byte offset of block 0 in the file (0, 307200 or -8)
	int32_t blockofs; // where a block's stored bytes begin in the raw-sector buffer
	int32_t blocksize;
	int32_t blocks;
	IsoFileHandle file;
	IsoFileHandle indexFile; // the index being written
	IsoIndexEntry* index;    // per block (".Z", "Z V2") or per chunk (bzip2)
	int32_t indexEntries;
	uint32_t* dumpBlocks; // block numbers of a dump's records, in file order
	int32_t dumpCount;
	IsoPart parts[IsoMaxParts];
	int32_t chunkNumber; // the bzip2 chunk held in chunkBuffer, -1 for none
	uint8_t* chunkBuffer;
};

// Opening, detection and reading.
IsoImage* isoOpen(const char* path);
int isoDetect(IsoImage* image);
int isoCheckCD001(IsoImage* image);
// A block as the machine gets it: on a CD image bytes 12-15 of the sector are made from the block number (mode 2).
int isoReadBlock(uint32_t block, IsoImage* image, uint8_t* buffer);
// A block as it is stored in the image, which conversions copy.
int isoReadBlockStored(uint32_t block, IsoImage* image, uint8_t* buffer);
// Why the last isoOpen refused its file, for the user, when the log line alone would not say it (empty otherwise).
const char* isoOpenFailure();
int isoReadBlockRaw(uint32_t block, IsoImage* image, uint8_t* buffer);
int isoReadBlockMulti(uint32_t block, IsoImage* image, uint8_t* buffer);
void isoClose(IsoImage* image);

// A fresh record with no files open (blocks 0, chunkNumber -1), or null when the path is too long.
IsoImage* isoAllocate(const char* path);

// The compressed kinds and block dumps: index loaders (called by isoDetect after the header was read) and readers.
int isoLoadIndexZ(IsoImage* image);
int isoLoadIndexZ2(IsoImage* image);
int isoLoadIndexBZ2(IsoImage* image);
int isoLoadDumpIndex(IsoImage* image);
int isoReadBlockZ(uint32_t block, IsoImage* image, uint8_t* buffer);
int isoReadBlockZ2(uint32_t block, IsoImage* image, uint8_t* buffer);
int _isoReadBlockBZ2(uint32_t block, IsoImage* image, uint8_t* buffer);
int isoReadBlockDump(uint32_t block, IsoImage* image, uint8_t* buffer);

// Writing: a record for a new image of the given kind (0 plain, IMG_ZLIB_BLOCKS, IMG_BZIP2_CHUNKS, IMG_BLOCK_DUMP),
// its header, and its blocks from raw-sector buffers. Compressed kinds take their blocks in order from 0.
IsoImage* isoCreate(const char* path, int32_t kind);
int isoWriteHeader(IsoImage* image, int32_t blockofs, int32_t blocksize, int32_t blocks);
int isoWriteBlock(uint32_t block, const uint8_t* buffer, IsoImage* image);
int isoWriteBlockRaw(uint32_t block, const uint8_t* buffer, IsoImage* image);
int isoWriteBlockZ2(uint32_t block, const uint8_t* buffer, IsoImage* image);
int isoWriteBlockBZ2(uint32_t block, const uint8_t* buffer, IsoImage* image);
int isoWriteBlockDump(uint32_t block, const uint8_t* buffer, IsoImage* image);

// The 4-byte magics at the start of the headed kinds.
extern const char IsoMagicDump[4];  // "BDV2"
extern const char IsoMagicZlib[4];  // "Z V2"
extern const char IsoMagicBzip2[4]; // "BZV2"

// The block sizes and placements the reader knows; a header that names anything else is refused.
bool isoKnownLayout(int32_t blocksize, int32_t blockofs);

// n = lsn + 150 as BCD minute, second and frame.
void lsnToMsfBcd(uint32_t lsn, uint8_t* out);
void lsnToMsf(uint32_t lsn, uint8_t* minute, uint8_t* second, uint8_t* frame);
