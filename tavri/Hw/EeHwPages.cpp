/*
 * Turns guest accesses of each width to a 4 KB hardware page into calls of that page's 32-bit read
 * and write rules. Narrow reads shift their part out of a word, and narrow writes merge into the
 * current word unless the register clears or toggles the bits it is given. Wide accesses use the
 * low word, while the IPU page takes 64 bits. eeHwPageRoutines collects the routines for a page as
 * a table of function pointers, taking the FIFO pages' table from elsewhere and replacing its byte
 * read.
 */
#include "Hw/EeHwPages.h"

#include "Hw/DataPathRegs.h"
#include "Hw/EeHwRegs.h"
#include "Hw/FifoPorts.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>

namespace
{
constexpr u32 DMAC_STAT_ALIAS = 0x1000e100;
constexpr u32 SIO_TXFIFO = 0x1000f180;

// The registers whose 8- and 16-bit writes go straight to the word rule (they clear or toggle bits the
// value names), instead of reading and merging the word first.
bool IsDirectSubwordTarget(u32 word)
{
	return word == DMAC_STAT || word == DMAC_STAT_ALIAS || word == INTC_STAT || word == INTC_MASK;
}

// ---- reads ----
__jitcallable u8 __fastcall eeHwRead8(u32 addr)
{
	// Shared by all pages, hence the fixed page 0xF: for an address outside that page its rule
	// falls through to the stored image word. The shift picks the byte, so offset 3 gives bits
	// 24-31.
	return static_cast<u8>(eeHwWordRead<0xF>(addr & ~3u) >> (8 * (addr & 3)));
}

template <u32 Page>
__jitcallable u16 __fastcall eeHwRead16(u32 addr)
{
	return static_cast<u16>(eeHwWordRead<Page>(addr & ~3u) >> (8 * (addr & 2)));
}

template <u32 Page>
__jitcallable u32 __fastcall eeHwRead32(u32 addr)
{
	return eeHwWordRead<Page>(addr);
}

__jitcallable u16 __fastcall eeHwRead16IntcStatSpin(u32 addr)
{
	return static_cast<u16>(eeHwReadIntcStatSpin(addr & ~3u) >> (8 * (addr & 2)));
}

__jitcallable u32 __fastcall eeHwRead32IntcStatSpin(u32 addr)
{
	return eeHwReadIntcStatSpin(addr);
}

template <u32 Page>
__jitcallable void __fastcall eeHwRead64(u32 addr, u64* result)
{
	if constexpr (Page == 2)
		ipuReadRegister64(addr, result);
	else
		*result = eeHwWordRead<Page>(addr);
}

template <u32 Page>
__jitcallable void __fastcall eeHwRead128(u32 addr, u128* result)
{
	if constexpr (Page == 2)
	{
		u64 low;
		ipuReadRegister64(addr, &low);
		*result = u128::From64(low, 0);
	}
	else
		*result = u128::From64(eeHwWordRead<Page>(addr), 0);
}

// ---- writes ----
template <u32 Page, typename T>
void SubwordWrite(u32 addr, T value)
{
	constexpr u32 bits = sizeof(T) * 8;
	const u32 word = addr & ~3u;
	// The mask on addr gives the lane inside the word: offsets 0-3 for a byte, 0 or 2 for a
	// halfword. A 16-bit write at offset 2 has shift 16 and replaces the upper half only.
	const u32 shift = 8 * (addr & (4 - sizeof(T)));
	if (IsDirectSubwordTarget(word))
	{
		if (DevelLogEnabled)
			DevConsole.Warning("%ubit write mem = %x value %x", bits, addr, static_cast<u32>(value));
		// The bits outside the written lane go in as zero and so change nothing. With INTC_STAT at
		// 0x0105, a byte write of 0x01 clears bit 0 and leaves 0x0104; merging would pass 0x0101
		// and clear bit 8 as well.
		eeHwWordWrite<Page>(word, static_cast<u32>(value) << (8 * (addr & 3)));
		return;
	}
	constexpr u32 mask = (1u << bits) - 1;
	const u32 merged = (eeHwWordRead<Page>(word) & ~(mask << shift)) | (static_cast<u32>(value) << shift);
	eeHwWordWrite<Page>(word, merged);
}

template <u32 Page>
__jitcallable void __fastcall eeHwWrite8(u32 addr, u8 value)
{
	// A byte sent on through SubwordWrite would become a word write, and the word rule of
	// SIO_TXFIFO prints four characters.
	if (Page == 0xF && addr == SIO_TXFIFO)
	{
		eeHwSioWriteByte(value);
		return;
	}
	SubwordWrite<Page>(addr, value);
}

template <u32 Page>
__jitcallable void __fastcall eeHwWrite16(u32 addr, u16 value)
{
	SubwordWrite<Page>(addr, value);
}

template <u32 Page>
__jitcallable void __fastcall eeHwWrite32(u32 addr, u32 value)
{
	eeHwWordWrite<Page>(addr, value);
}

// The IPU's 64-bit registers: IPU_CMD takes the command from the low word; anything else stores both
// words as they are.
void IpuWrite64(u32 addr, u64 value)
{
	if ((addr & 0xfff) == 0)
	{
		ipuWriteCommand(static_cast<u32>(value));
		return;
	}
	// The low 16 bits of the address index the register image, rounded down to 8 bytes so that
	// both words land in one register.
	std::memcpy(&eeHwRegs[addr & 0xfff8], &value, 8);
}

template <u32 Page>
__jitcallable void __fastcall eeHwWrite64(u32 addr, const u64* value)
{
	if constexpr (Page == 2)
		IpuWrite64(addr, *value);
	else
		eeHwWordWrite<Page>(addr, static_cast<u32>(*value));
}

template <u32 Page>
__jitcallable void __fastcall eeHwWrite128(u32 addr, const u128* value)
{
	if constexpr (Page == 2)
		IpuWrite64(addr, value->lo);
	else
		eeHwWordWrite<Page>(addr, value->_u32[0]);
}

template <u32 Page>
VtlbRoutineSet PageRoutines()
{
	// The order is fixed by VtlbRoutineSet: reads from 8 to 128 bits, then writes from 8 to 128
	// bits.
	return {&eeHwRead8,        &eeHwRead16<Page>,  &eeHwRead32<Page>,  &eeHwRead64<Page>,  &eeHwRead128<Page>,
			&eeHwWrite8<Page>, &eeHwWrite16<Page>, &eeHwWrite32<Page>, &eeHwWrite64<Page>, &eeHwWrite128<Page>};
}
} // namespace

// ---- the IPU and GIF/VIF pages ----
template <>
u32 eeHwWordRead<2>(u32 addr)
{
	return ipuReadRegister(addr);
}

template <>
void eeHwWordWrite<2>(u32 addr, u32 value)
{
	switch (addr & 0xfff)
	{
		case 0x000: ipuWriteCommand(value); break;
		case 0x010: ipuWriteControl(value); break;
		default: eeHw32(addr & ~3u) = value; break;
	}
}

template <>
u32 eeHwWordRead<3>(u32 addr)
{
	return gifVifReadRegister(addr);
}

template <>
void eeHwWordWrite<3>(u32 addr, u32 value)
{
	gifVifWriteRegister(addr, value);
}

VtlbRoutineSet eeHwPageRoutines(u32 page, bool intcStatSpin)
{
	switch (page)
	{
		case 0x0: return PageRoutines<0x0>();
		case 0x1: return PageRoutines<0x1>();
		case 0x2: return PageRoutines<0x2>();
		case 0x3: return PageRoutines<0x3>();
		// The FIFO pages have no word rules, so PageRoutines cannot be used for them.
		case 0x4:
		case 0x5:
		case 0x6:
		case 0x7:
		{
			// 8-bit reads never touch a port: like every page's, they return the image byte.
			VtlbRoutineSet routines = eeHwFifoPageRoutines(page);
			routines.r8 = &eeHwRead8;
			return routines;
		}
		case 0x8: return PageRoutines<0x8>();
		case 0x9: return PageRoutines<0x9>();
		case 0xA: return PageRoutines<0xA>();
		case 0xB: return PageRoutines<0xB>();
		case 0xC: return PageRoutines<0xC>();
		case 0xD: return PageRoutines<0xD>();
		case 0xE: return PageRoutines<0xE>();
		default:
		{
			VtlbRoutineSet routines = PageRoutines<0xF>();
			if (intcStatSpin)
			{
				// Only these two widths are swapped; the other reads of the page stay plain and
				// never move the EE's cycle count.
				routines.r16 = &eeHwRead16IntcStatSpin;
				routines.r32 = &eeHwRead32IntcStatSpin;
			}
			return routines;
		}
	}
}
