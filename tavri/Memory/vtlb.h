#pragma once

// EE address translation.
//
// Every EE guest access goes through the virtual map: one signed 32-bit entry per 4 KB page of the 4 GB
// EE virtual space. For a direct page the entry is (host address of the page - V), for a handler page
// (B | id | 0x80000000) - V, where V is the page's virtual address, B the address the handler is given
// and id the handler id. An access at A computes T = A + entry; bit 31 of T clear means T is the host
// address of the byte, set means a handler page, whose id is the low byte of the entry. A direct access
// therefore costs one table load, one addition and one sign test, and all host memory mapped direct must
// lie below 2 GB.

#include "Utilities/Types.h"

inline constexpr u32 VtlbPageShift = 12;
inline constexpr u32 VtlbPageSize = 1u << VtlbPageShift;
inline constexpr u32 VtlbVirtualPages = 0x100000;

// Null while the host memory of the virtual systems is not committed.
extern s32* vtlbVirtualMap;

// Allocates the virtual map (nothing when it exists); throws Exception::OutOfMemory.
void vtlbAllocTranslationTable();
void vtlbFreeTranslationTable();
