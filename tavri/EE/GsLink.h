#pragma once

// The GS side of the EE's video timing: the CSR and IMR words of the GS register block, the region
// flag, and the GS worker's vsync hand-over and mode change. The GS unit and its worker thread point
// these at themselves; while a field is null the timing runs without that part (tests, tools).

#include "Utilities/Types.h"

struct EeGsLink
{
	u32* csr = nullptr;       // low word of CSR: HSINT (bit 2), VSINT (bit 3), FIELD (bit 13)
	const u32* imr = nullptr; // low word of IMR: HSMSK (bit 10), VSMSK (bit 11)
	u32* regionPal = nullptr; // 1 selects PAL timing
	// Hands the field to the GS worker (MtgsThread::QueueVsync); may block while the worker is behind.
	void (*queueVsync)() = nullptr;
	// The GS ring's mode-change packet (command 8) with the frame rate and the low word of the field's ticks.
	void (*modeChanged)(u32 framerate, u32 frameTicks) = nullptr;
};
extern EeGsLink eeGsLink;
