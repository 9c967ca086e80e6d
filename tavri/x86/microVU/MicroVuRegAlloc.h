#pragma once

// microVU's register allocator: VF registers, ACC and I cached in XMM0-XMM6 while a block is compiled.

#include "Utilities/Types.h"

class MicroVuRegAlloc
{
public:
	explicit MicroVuRegAlloc(u32 unit) : m_index(unit) {}

	u32 unit() const { return m_index; }

private:
	u32 m_index;
};
