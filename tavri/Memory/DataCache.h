#pragma once

// Emulation of the EE's data cache: 64 sets of two ways with 64-byte lines. It is consulted only for
// pages that a TLB entry marks cacheable while `EnableEECache` is on (vtlb.h), and maintained by the
// CACHE instruction.
//
// A tag word holds the line's page in bits 12-31 (the page part of the translated address: the host
// address with bit 31 set, for direct pages), 0x20 valid, 0x40 dirty and 0x10 the replace toggle; the
// other low bits travel with the line when it is refilled. The victim of a miss is way (bit 4 of
// tag0 ^ tag1); a valid dirty victim is not written back: the access bypasses the cache and the line stays.

#include "Utilities/Types.h"

struct EeDataCacheSet
{
	u32 tag[2];
	u32 data[2][16];
};
static_assert(sizeof(EeDataCacheSet) == 136);

struct EeDataCache
{
	EeDataCacheSet sets[64];
};
static_assert(sizeof(EeDataCache) == 8704);

inline constexpr u32 DcacheValid = 0x20;
inline constexpr u32 DcacheDirty = 0x40;
inline constexpr u32 DcacheToggle = 0x10;

// The EE state's one cache; zeroed after a state is loaded.
extern EeDataCache eeDataCache;

// The set that holds A's line (filled on a miss), with its way; -1 when the line cannot be cached.
int dcacheFindLine(u32 addr, int& way);

u8 dcacheRead8(u32 addr);
u16 dcacheRead16(u32 addr);
u32 dcacheRead32(u32 addr);
u64 dcacheRead64(u32 addr);
void dcacheWrite8(u32 addr, u8 value);
void dcacheWrite16(u32 addr, u16 value);
void dcacheWrite32(u32 addr, u32 value);
void dcacheWrite64(u32 addr, u64 value);
void dcacheWrite128(u32 addr, const u128* value);

// The CACHE instruction at cpuRegs.code: index and hit operations on the tags and lines. It raises no
// guest exception and writes back only into EE RAM and the scratchpad.
void eeDataCacheInstruction();
