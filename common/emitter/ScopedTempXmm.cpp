/*
 * Lends generated code a scratch XMM register, from an allocator if one can supply it, otherwise
 * xmm0 with its contents spilled to memory. Save and reload are emitted wherever the constructor
 * and destructor run, so the C++ scope must enclose exactly the code using the register.
 * m_allocator records which path to undo.
 */
#include "emitter/ScopedTempXmm.h"

#include "emitter/x86emitter.h"

namespace x86Emitter
{

alignas(16) u8 XmmSaveArea[XmmSlotCount][16];

namespace
{
thread_local XmmRegisterAllocator* s_allocator = nullptr;
}

void SetXmmAllocator(XmmRegisterAllocator* allocator)
{
	s_allocator = allocator;
}
XmmRegisterAllocator* GetXmmAllocator()
{
	return s_allocator;
}

ScopedTempXmm::ScopedTempXmm() : ScopedTempXmm(s_allocator) {}

ScopedTempXmm::ScopedTempXmm(XmmRegisterAllocator* allocator) : x86RegXMM(0)
{
	if (allocator != nullptr && allocator->xmmSlotAvailable())
	{
		const int slot = allocator->_getFreeXMMreg();
		// An index outside the slot table falls through to borrowing xmm0.
		if (slot >= 0 && slot < XmmSlotCount)
		{
			XmmSlot& s = allocator->xmmSlots[slot];
			s.inuse = 1;
			s.type = 0;
			s.needed = 1;
			s.age = allocator->xmmAgeCounter++;
			XmmKindTable[slot] = 0;
			Id = slot;
			m_allocator = allocator;
			return;
		}
	}
	EmitMovapsStore(Simd::MOVAPS, IndirectOperand128(&XmmSaveArea[0]), xmm0);
}

ScopedTempXmm::~ScopedTempXmm()
{
	if (m_allocator != nullptr)
		m_allocator->xmmSlotFree(Id);
	else
		EmitMovapsLoad(Simd::MOVAPS, xmm0, IndirectOperand128(&XmmSaveArea[0]));
}

} // namespace x86Emitter
