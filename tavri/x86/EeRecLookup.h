#pragma once

// Finding compiled EE code by guest address: two tables of one entry per 64 KB guest page.
//
// eeRecLut[a >> 16] + a is the address of the 32-bit block slot of guest word a (u32 arithmetic, so an
// entry may wrap): the slots of RAM, ROM and ROM1 lie in the LUT reserve at the word's physical offset
// inside its area, and every mirror of an area leads to the same slots. eePhysLut[a >> 16] + a is the
// physical address of a mapped page.
//
// Pages that are neither RAM, ROM nor ROM1 (the scratchpad, hardware, unmapped space) have no slots of
// their own. Their entries all lead into one shared read-only 64 KB area filled with the compile stub,
// so the dispatcher's jump through such a slot reaches the compile stub instead of reading near
// address 0; the block compiler recognises the page by eeRecPageHasSlots and refuses it.
//
// Slots are committed 16 KB (4,096 slots) at a time on first touch, often by generated code reading
// one; the commit hook fills a new block with the compile stub before the read is retried.

#include "Utilities/Types.h"
#include "Utilities/VirtualMemory.h"

inline constexpr u32 eeRecLutPages = 0x10000;
inline constexpr size_t eeRecLutSize = 0x2440000;
inline constexpr u32 eeRecRomSlotOffset = 0x2000000;
inline constexpr u32 eeRecRom1SlotOffset = 0x2400000;
inline constexpr u32 eeRecNoSlotAreaSize = 0x10000;

alignas(16) extern u32 eeRecLut[eeRecLutPages];
alignas(16) extern u32 eePhysLut[eeRecLutPages];

// The three slot areas (null while the LUT reserve does not exist) and the no-slot area.
extern uptr eeRecRamSlots;
extern uptr eeRecRomSlots;
extern uptr eeRecRom1Slots;
extern uptr eeRecNoSlotBase;

// What an empty slot holds: the compile stub, and the stub for a word inside a compiled block (which
// compiles a new block there just the same). The dispatcher page sets them; null until then.
extern uptr eeRecCompileStub;
extern uptr eeRecInBlockStub;
// Sets both and refills the no-slot area; slots already committed keep what they hold.
void eeRecSetStubs(uptr compileStub, uptr inBlockStub);

// The LUT reserve: its commit hook fills each new block of slots with the compile stub.
class EeRecLutReserve final : public BlockCommitReserve
{
public:
	EeRecLutReserve();

protected:
	void BlockCommitted(uptr blockAddress) override;
};
extern EeRecLutReserve* eeRecLutReserve;

// Rebuilds both tables from the slot bases (every page first unmapped, then the areas' mirrors).
void eeRecBuildLookupTables();
// Makes the no-slot area (once per process) and fills it with the compile stub.
void eeRecPrepareNoSlotArea();
// Makes a 64 KB no-slot area at base when it is 0 (a failure names the area) and fills it with the stub,
// read-only; both recompilers keep one.
void recPrepareNoSlotArea(uptr& base, uptr stub, const wchar_t* name);

inline u32* eeRecSlotOf(u32 address)
{
	return reinterpret_cast<u32*>(static_cast<uptr>(eeRecLut[address >> 16] + address));
}
inline u32 eeRecPhysicalOf(u32 address)
{
	return address + eePhysLut[address >> 16];
}
// False for a page outside RAM, ROM and ROM1: its slots are the shared no-slot area.
inline bool eeRecPageHasSlots(u32 address)
{
	return eeRecLut[address >> 16] + (address & 0xFFFF0000u) != static_cast<u32>(eeRecNoSlotBase);
}
