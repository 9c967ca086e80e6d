#pragma once

// Recording stand-ins for what the IOP's units call outside the IOP: the EE's INTC, the Shift-JIS
// conversion, and (through --wrap) SIO's byte port, so the register decode can be watched.

#include "Utilities/Types.h"

#include <vector>

namespace IopTestFakes
{
extern std::vector<u32> intcRaises; // the EE INTC sources raised

// While set, SIO's byte port is replaced: writes are recorded, reads answer from `sioAnswers`.
// While `watchSio` is set, writes are recorded and still reach SIO.
extern bool recordSio;
extern bool watchSio;
struct SioWrite
{
	u8 value;
	u32 fromSio2Dma;
	u16 ctrl; // SIO's control word when the byte came
};
extern std::vector<SioWrite> sioWrites;
extern std::vector<u8> sioAnswers;

void Reset();
} // namespace IopTestFakes
