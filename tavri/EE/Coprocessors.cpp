// The leaves of the opcode table whose work belongs to other units: the data cache (CACHE) and VU0 in
// macro mode (COP2, LQC2, SQC2).

#include "EE/R5900OpcodeImpl.h"
#include "Memory/DataCache.h"

namespace R5900::Interpreter::OpcodeImpl
{
void CACHE()
{
	eeDataCacheInstruction();
}

// VU0's macro mode takes these over; until then a COP2 word does nothing, like an undefined one.
void COP2() {}
void LQC2() {}
void SQC2() {}
} // namespace R5900::Interpreter::OpcodeImpl
