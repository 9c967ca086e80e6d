#include "Hw/EeHwPages.h"
#include "Hw/EeHwRegs.h"

// The word rules of the counter pages (0x0-0x1), the DMA channel and controller pages (0x8-0xE) and
// page 0xF.

template <>
u32 eeHwWordRead<0x0>(u32 addr)
{
	return eeHw32(addr & ~3u) & 0xffff;
}
template <>
u32 eeHwWordRead<0x1>(u32 addr)
{
	return eeHw32(addr & ~3u) & 0xffff;
}

#define TAVRI_PLAIN_PAGE(page)                                                                                         \
	template <>                                                                                                        \
	u32 eeHwWordRead<page>(u32 addr)                                                                                   \
	{                                                                                                                  \
		return eeHw32(addr & ~3u);                                                                                     \
	}
TAVRI_PLAIN_PAGE(0x8)
TAVRI_PLAIN_PAGE(0x9)
TAVRI_PLAIN_PAGE(0xA)
TAVRI_PLAIN_PAGE(0xB)
TAVRI_PLAIN_PAGE(0xC)
TAVRI_PLAIN_PAGE(0xD)
TAVRI_PLAIN_PAGE(0xE)
TAVRI_PLAIN_PAGE(0xF)
#undef TAVRI_PLAIN_PAGE

#define TAVRI_PLAIN_WRITE(page)                                                                                        \
	template <>                                                                                                        \
	void eeHwWordWrite<page>(u32 addr, u32 value)                                                                      \
	{                                                                                                                  \
		eeHw32(addr & ~3u) = value;                                                                                    \
	}
TAVRI_PLAIN_WRITE(0x0)
TAVRI_PLAIN_WRITE(0x1)
TAVRI_PLAIN_WRITE(0x8)
TAVRI_PLAIN_WRITE(0x9)
TAVRI_PLAIN_WRITE(0xA)
TAVRI_PLAIN_WRITE(0xB)
TAVRI_PLAIN_WRITE(0xC)
TAVRI_PLAIN_WRITE(0xD)
TAVRI_PLAIN_WRITE(0xE)
TAVRI_PLAIN_WRITE(0xF)
#undef TAVRI_PLAIN_WRITE

u32 eeHwReadIntcStatSpin(u32 addr)
{
	return eeHwWordRead<0xF>(addr);
}

void eeHwSioWriteByte(u8 value)
{
	eeHw8(0x1000f180) = value;
}
