#pragma once

// EE address translation.
//
// Every EE guest access goes through the virtual map: one signed 32-bit entry per 4 KB page of the 4 GB
// EE virtual space. For a direct page the entry is (host address of the page - V), for a handler page
// (B | id | 0x80000000) - V, where V is the page's virtual address, B the page-aligned address the handler
// is given and id the handler id. An access at A computes T = A + entry: bit 31 of T clear means T is the
// host address of the byte; set means a handler page, whose id is the low byte of the entry (V is page
// aligned), and the handler receives T - id - 0x80000000. A direct access therefore costs one table load,
// one addition and one sign test, all host memory mapped direct must lie below 2 GB, and bit 31 of B is
// lost (handlers of kernel-half or high physical pages see the address with bit 31 cleared).
//
// The physical map has one entry per 4 KB page of the 512 MB physical space: the host address of a direct
// page, or id | 0x80000000. The EE memory map fills it; TLB writes and the kernel-segment set-up copy it
// into the virtual map.
//
// Handlers are registered in sets of ten routines (8 to 128 bits, read and write) and get ids in
// registration order; every reset discards them. Generated code (vtlbCodegen.h) indexes the routine table
// and the maps directly, so their layout is binding. Routines are reached from generated code with the
// address in ecx and the value or buffer pointer in edx, on a 4-byte aligned stack: every routine is
// __fastcall and __jitcallable, and preserves ebx.

#include "Utilities/Types.h"

inline constexpr u32 VtlbPageShift = 12;
inline constexpr u32 VtlbPageSize = 1u << VtlbPageShift;
inline constexpr u32 VtlbVirtualPages = 0x100000;
inline constexpr u32 VtlbPhysicalPages = 0x20000; // 512 MB
inline constexpr u32 VtlbHandlerCount = 128;
inline constexpr u32 VtlbHandlerBit = 0x80000000u;

using vtlbHandlerId = s32;

// Handler routines.
typedef u8 __fastcall vtlbMemR8FP(u32 addr);
typedef u16 __fastcall vtlbMemR16FP(u32 addr);
typedef u32 __fastcall vtlbMemR32FP(u32 addr);
typedef void __fastcall vtlbMemR64FP(u32 addr, u64* result);
typedef void __fastcall vtlbMemR128FP(u32 addr, u128* result);
typedef void __fastcall vtlbMemW8FP(u32 addr, u8 value);
typedef void __fastcall vtlbMemW16FP(u32 addr, u16 value);
typedef void __fastcall vtlbMemW32FP(u32 addr, u32 value);
typedef void __fastcall vtlbMemW64FP(u32 addr, const u64* value);
typedef void __fastcall vtlbMemW128FP(u32 addr, const u128* value);

// Width index of the routine table: 0-4 for 8, 16, 32, 64, 128 bits.
enum VtlbWidth : u32
{
	VtlbWidth8 = 0,
	VtlbWidth16,
	VtlbWidth32,
	VtlbWidth64,
	VtlbWidth128,
	VtlbWidthCount
};

// The routine table: cell (width w, direction d: 0 read, 1 write, id) is entry (w * 2 + d) * 128 + id.
alignas(16) extern void* vtlbHandlerTable[VtlbWidthCount * 2 * VtlbHandlerCount];

__fi void* vtlbHandlerCell(u32 width, u32 write, vtlbHandlerId id)
{
	return vtlbHandlerTable[(width * 2 + write) * VtlbHandlerCount + id];
}

// The virtual map; null while the host memory of the virtual systems is not committed.
extern s32* vtlbVirtualMap;
alignas(16) extern u32 vtlbPhysicalMap[VtlbPhysicalPages];

// The linear view: the EE virtual addresses below vtlbLinearLimit (at most 32 MB, from 0) are direct and lie
// at vtlbLinearBase() + address on the host, with nothing in between remapped (the RAM's identity view at
// kuseg, unless the TLB changes it). Recompiled code accesses them without the table look-up, after one
// compare with the limit, so every change of the virtual map keeps the limit true at once.
extern u32 vtlbLinearLimit;
inline constexpr u32 VtlbLinearMaxSize = 0x02000000;
// The host address the view is measured against (the EE RAM), or null for none; the limit follows.
void vtlbSetLinearBase(const void* base);
const void* vtlbLinearBase();

// Allocates the virtual map (nothing when it exists); throws Exception::OutOfMemory.
void vtlbAllocTranslationTable();
void vtlbFreeTranslationTable();

// Discards every handler and mapping: ids 0-4 are the defaults again, the physical map is all id 4 and
// the virtual map all unmapped. Builds the generated dispatch stubs the first time.
void vtlbReset();

// The next free id (registration order); refuses with Exception::RuntimeError when all 128 are taken.
vtlbHandlerId vtlbNewHandlerId();
// Takes a new id and stores the ten routines; a null routine becomes the null routine of id 4.
vtlbHandlerId vtlbRegisterHandler(vtlbMemR8FP* r8, vtlbMemR16FP* r16, vtlbMemR32FP* r32, vtlbMemR64FP* r64,
								  vtlbMemR128FP* r128, vtlbMemW8FP* w8, vtlbMemW16FP* w16, vtlbMemW32FP* w32,
								  vtlbMemW64FP* w64, vtlbMemW128FP* w128);
// Stores ten routines into an existing id, with the same null rule.
void vtlbReassignHandler(vtlbHandlerId id, vtlbMemR8FP* r8, vtlbMemR16FP* r16, vtlbMemR32FP* r32, vtlbMemR64FP* r64,
						 vtlbMemR128FP* r128, vtlbMemW8FP* w8, vtlbMemW16FP* w16, vtlbMemW32FP* w32, vtlbMemW64FP* w64,
						 vtlbMemW128FP* w128);

// The ten routines of one handler id, as one record.
struct VtlbRoutineSet
{
	vtlbMemR8FP* r8;
	vtlbMemR16FP* r16;
	vtlbMemR32FP* r32;
	vtlbMemR64FP* r64;
	vtlbMemR128FP* r128;
	vtlbMemW8FP* w8;
	vtlbMemW16FP* w16;
	vtlbMemW32FP* w32;
	vtlbMemW64FP* w64;
	vtlbMemW128FP* w128;
};

inline vtlbHandlerId vtlbRegisterHandler(const VtlbRoutineSet& s)
{
	return vtlbRegisterHandler(s.r8, s.r16, s.r32, s.r64, s.r128, s.w8, s.w16, s.w32, s.w64, s.w128);
}
inline void vtlbReassignHandler(vtlbHandlerId id, const VtlbRoutineSet& s)
{
	vtlbReassignHandler(id, s.r8, s.r16, s.r32, s.r64, s.r128, s.w8, s.w16, s.w32, s.w64, s.w128);
}

// Mapping. Sizes are multiples of 4 KB and addresses page aligned.
void vtlbMapHandler(vtlbHandlerId id, u32 physStart, u32 size);
// Direct pages onto host memory; with a block size smaller than the size the host block repeats.
void vtlbMapBlock(void* hostBase, u32 physStart, u32 size, u32 blockSize = 0);
void vtlbMapVirtual(u32 physStart, u32 virtStart, u32 size);
// Exactly 16 KB (four pages) of virtual space straight onto a host buffer (the scratchpad's TLB entry).
void vtlbMapVirtualBuffer(u32 virtStart, void* hostBuffer);
void vtlbUnmapVirtual(u32 virtStart, u32 size);
void vtlbMapPage(u32 physAddr, u32 virtAddr);
void vtlbUnmapPage(u32 virtAddr);
// kseg0 and kseg1: physical 0 onto 0x80000000 and 0xa0000000, 512 MB each.
void vtlbMapKernelSegments();

// Accesses at an EE virtual address (core thread only). vtlbRead32 is also the interpreter's fetch.
u8 vtlbRead8(u32 addr);
u16 vtlbRead16(u32 addr);
u32 vtlbRead32(u32 addr);
void vtlbRead64(u32 addr, u64* result);
void vtlbRead128(u32 addr, u128* result);
void vtlbWrite8(u32 addr, u8 value);
void vtlbWrite16(u32 addr, u16 value);
void vtlbWrite32(u32 addr, u32 value);
void vtlbWrite64(u32 addr, const u64* value);
void vtlbWrite128(u32 addr, const u128* value);

// True when a TLB entry (1 to 47) marks A's page cacheable and COP0 Config enables the data cache.
bool vtlbIsCachedPage(u32 addr);

// Whether direct pages go through the data cache emulation: only with `EnableEECache` on and the EE not
// running recompiled. ApplyCpuProviders sets it whenever it chooses the engines.
void vtlbUpdateCacheMode(bool eeRecompiled);
extern bool vtlbDataCacheActive;

// Calls of the unmapped-virtual defaults (ids 0 and 1) since the program started; only the first 50
// are logged.
u32 vtlbUnmappedVirtualCalls();
