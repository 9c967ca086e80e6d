#include "EE/R5900OpcodeImpl.h"

namespace R5900::Interpreter::OpcodeImpl
{
#define R5900_MMI_PENDING(name, cost)                                                                                  \
	void name()                                                                                                        \
	{                                                                                                                  \
		MMI_Unknown();                                                                                                 \
	}
R5900_MMI_LEAVES(R5900_MMI_PENDING)
} // namespace R5900::Interpreter::OpcodeImpl
