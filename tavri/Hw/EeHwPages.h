#pragma once

// The vtlb routines of the EE hardware register window 0x10000000-0x1000FFFF: one set of ten per 4 KB
// page, with the page fixed at compile time. They route every width onto the page's word rules
// (eeHwWordRead / eeHwWordWrite): 8- and 16-bit accesses read and merge whole words, 64- and 128-bit
// accesses use the low word, except on the IPU page (64-bit registers) and the FIFO pages.

#include "Memory/vtlb.h"

#include <wx/string.h>

// The word rules of a page: the 32-bit read and write of an aligned register.
template <u32 Page>
u32 eeHwWordRead(u32 address);
template <u32 Page>
void eeHwWordWrite(u32 address, u32 value);

// Every page but the FIFO pages 0x4-0x7 has its own pair.
#define TAVRI_EE_HW_WORD_RULES(page)                                                                                   \
	template <>                                                                                                        \
	u32 eeHwWordRead<page>(u32 address);                                                                               \
	template <>                                                                                                        \
	void eeHwWordWrite<page>(u32 address, u32 value);
TAVRI_EE_HW_WORD_RULES(0x0)
TAVRI_EE_HW_WORD_RULES(0x1)
TAVRI_EE_HW_WORD_RULES(0x2)
TAVRI_EE_HW_WORD_RULES(0x3)
TAVRI_EE_HW_WORD_RULES(0x8)
TAVRI_EE_HW_WORD_RULES(0x9)
TAVRI_EE_HW_WORD_RULES(0xA)
TAVRI_EE_HW_WORD_RULES(0xB)
TAVRI_EE_HW_WORD_RULES(0xC)
TAVRI_EE_HW_WORD_RULES(0xD)
TAVRI_EE_HW_WORD_RULES(0xE)
TAVRI_EE_HW_WORD_RULES(0xF)
#undef TAVRI_EE_HW_WORD_RULES

// The routines of page 0x0-0xF. Page 0xF's 16- and 32-bit reads are the plain ones, or with
// `intcStatSpin` the ones that watch the EE's INTC_STAT wait loops.
VtlbRoutineSet eeHwPageRoutines(u32 page, bool intcStatSpin = false);

// Page 0xF's word read while `IntcStat` is on: a read of INTC_STAT first brings the EE to its next event.
u32 eeHwReadIntcStatSpin(u32 address);

// The byte rule of SIO_TXFIFO (the EE serial console).
void eeHwSioWriteByte(u8 value);

// The register's name (exact names first, then the name of its region); null above 0x1000F5FF and
// outside the window.
const char* eeHwRegisterName(u32 address);

// Resets the whole register window and the units behind it (every VM reset).
void eeHwReset();

// The EE hardware's state outside its register window, for savestates (the "EE-Hardware" section): the DMA
// channels started while the DMAC was off or suspended, which start once it runs; the RDRAM initialisation reads
// answered; the serial console's unfinished line.
struct EeHwHiddenState
{
	u32 queuedChannels;
	u32 rdramInitCount;
	u32 sioLineCount;
	u32 sioLineAfterCr;
	char sioLine[1024];
};
static_assert(sizeof(EeHwHiddenState) == 1040);
EeHwHiddenState eeHwSaveHiddenState();
// Refuses (Exception::BadStream) a record whose queue names no channel or whose line overruns its buffer.
void eeHwLoadHiddenState(const EeHwHiddenState& state);

// One line of the emulated EE console, written raw in the console's colour (cyan).
void eeConsoleWriteLine(const wxString& text);
