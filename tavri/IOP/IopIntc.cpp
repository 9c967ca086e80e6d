/*
 * Latches a source's request bit, then has the interrupt line retested.
 */
#include "IOP/IopIntc.h"

#include "IOP/IopHw.h"
#include "IOP/R3000A.h"

void iopIntcRaise(u32 source)
{
	iopHw32(iopIregAddress) |= 1u << (source & 31);
	iopTestInterrupt();
}
