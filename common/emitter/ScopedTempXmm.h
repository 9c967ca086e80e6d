#pragma once

// A temporary XMM register for the length of a scope: a free register from the recompilers' allocator when
// there is one, otherwise xmm0. A borrowed xmm0 is saved by the generated code where the scope starts and
// reloaded where it ends, so code inside the scope sees the temporary, not xmm0's own value. The save area
// is one process-wide block: generated code that borrows xmm0 must not run on two threads at once.

#include "emitter/RegisterAllocator.h"
#include "emitter/x86types.h"

namespace x86Emitter
{

// What each XMM register holds, as the recompilers' allocator records it (per thread, beside the emit
// pointer). The emitter only writes 0 into an entry it borrows.
inline thread_local u32 XmmKindTable[XmmSlotCount] __attribute__((tls_model("initial-exec"))) = {};

// Sixteen bytes per XMM register, where a borrowed register's contents are kept.
alignas(16) extern u8 XmmSaveArea[XmmSlotCount][16];

// The allocator that ScopedTempXmm asks by default on this thread (null: none, always borrow xmm0).
void SetXmmAllocator(XmmRegisterAllocator* allocator);
XmmRegisterAllocator* GetXmmAllocator();

class ScopedTempXmm : public x86RegXMM
{
public:
	ScopedTempXmm();
	explicit ScopedTempXmm(XmmRegisterAllocator* allocator);
	~ScopedTempXmm();

	ScopedTempXmm(const ScopedTempXmm&) = delete;
	ScopedTempXmm& operator=(const ScopedTempXmm&) = delete;

	bool FromAllocator() const { return m_allocator != nullptr; }

private:
	XmmRegisterAllocator* m_allocator = nullptr;
};

} // namespace x86Emitter
