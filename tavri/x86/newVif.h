#pragma once

// The VIF unpack recompiler: one cache of compiled unpack routines per VIF.
//
// Every distinct UNPACK (format, USN, mask bit, NUM, MODE, CYCLE and, when it matters, MASK) is compiled once into
// straight-line SSE code that writes all its vectors; only ROW and COL are read at run time. The routines live in a
// reserve of host code memory per VIF and are found through a hash of 16384 buckets indexed by the low 14 bits of
// the key's first word (NUM, USN, mask bit and format), each bucket a growing array of keys compared on their first
// 12 bytes. Routines are never dropped one by one: when the code memory nears its end the whole cache of that VIF
// is emptied and compiling starts again from the reserve's start.
//
// Calling convention of a compiled routine: ECX = the first destination vector in VU data memory, EDX = the
// source data; it may change ECX, EDX and XMM0-XMM7. ROW and COL are read from (and, for MODE 2, ROW written back
// to) the VifState the routine was compiled for; a cache compiled for one VifState is emptied before it serves
// another (the VU1 worker works on its own copy of VIF1's state).

#include "VIF/VifUnpack.h"

#include <memory>

class CodeCacheReserve;

using nVifBlockFn = void(__attribute__((fastcall)) *)(u8* dest, const u8* src);

class HashBucket
{
public:
	static constexpr u32 BucketCount = 0x4000;

	struct Bucket
	{
		s32 count;
		UnpackBlockKey* entries; // 16-byte aligned
	};

	HashBucket();
	~HashBucket();
	HashBucket(const HashBucket&) = delete;
	HashBucket& operator=(const HashBucket&) = delete;

	static u32 Index(const UnpackBlockKey& key);
	// The first entry whose key matches, or null.
	const UnpackBlockKey* Find(const UnpackBlockKey& key) const;
	// Appends a copy of key to its bucket; throws Exception::OutOfMemory when the bucket cannot grow.
	void Add(const UnpackBlockKey& key);
	// Frees every bucket's array.
	void Clear();

	const Bucket& At(u32 index) const { return m_buckets[index]; }
	u32 TotalEntries() const;

private:
	Bucket m_buckets[BucketCount];
};

struct nVifStruct
{
	UnpackBlockKey key = {};
	// The partial-transfer buffer: 4096 bytes of data (the largest unpack) and room behind them for the reads
	// that run past the data (V3's fourth element, 16-byte loads of shorter vectors).
	alignas(16) u8 buffer[4096 + 16] = {};
	s32 buffered = 0; // bytes held in buffer
	s32 cacheSizeMb = 8;
	// Owned, but deliberately not a static-lifetime object: the reserve unregisters from the profiler when it is
	// destroyed, so it goes with nVifRelease and never in the exit-time destruction of globals.
	CodeCacheReserve* reserve = nullptr;
	u8* writePos = nullptr;
	std::unique_ptr<HashBucket> blocks;
	s32 vifIndex = 0; // set by the VIF reset and the reserve

	// The VifState whose ROW and COL the cached routines address, and the mask tables of this VIF's masked
	// interpreted unpacks.
	const VifState* compiledFor = nullptr;
	VifMaskTables masks = {};
};

extern nVifStruct nVif[2];

// Reserves VIF idx's code cache ("VIF%u Unpack Recompiler Cache", cacheSizeMb MB, preferably at 0x36000000 or
// 0x38000000); throws Exception::OutOfMemory when the host has no room for it.
void nVifReserve(int idx);
// Gives back VIF idx's code cache and its routine index.
void nVifRelease(int idx);
// Drops every compiled unpack routine of VIF idx.
void nVifReset(int idx);

// The routine for unit.nv->key (filled but for the routine), compiled first when the key is new.
nVifBlockFn nVifGetRoutine(const VifUnpackUnit& unit);
