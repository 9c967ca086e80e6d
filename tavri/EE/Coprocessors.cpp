// The leaves of the opcode table whose work belongs to other units: the data cache (CACHE) and VU0 in
// macro mode (COP2, LQC2, SQC2).

#include "EE/Interpreter.h"
#include "EE/R5900OpcodeImpl.h"
#include "Memory/DataCache.h"
#include "VU/VuMacro.h"

namespace R5900::Interpreter::OpcodeImpl
{
void CACHE()
{
	eeDataCacheInstruction();
}

void COP2()
{
	cop2Execute();
}

void LQC2()
{
	::LQC2();
}

void SQC2()
{
	::SQC2();
}
} // namespace R5900::Interpreter::OpcodeImpl

// A taken BC2 branch completes like the COP0 and COP1 condition branches: delay slot, target, and the
// fold and event test while the interpreter is the active engine.
static const bool eeMacroBranchBound = []
{
	vuMacroDoBranch = eeInterpDoCopBranch;
	return true;
}();
