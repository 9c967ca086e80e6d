#include "EE/R5900OpcodeImpl.h"

namespace R5900::Interpreter::OpcodeImpl
{
#define R5900_FPU_PENDING(name, cost)                                                                                  \
	void name()                                                                                                        \
	{                                                                                                                  \
		COP1_Unknown();                                                                                                \
	}
R5900_FPU_LEAVES(R5900_FPU_PENDING)
} // namespace R5900::Interpreter::OpcodeImpl
