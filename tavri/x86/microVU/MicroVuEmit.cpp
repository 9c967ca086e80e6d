/*
 * Emits the stores and reloads that compiled code performs around VI writes and calls.
 */
#include "x86/microVU/MicroVuEmit.h"

using namespace x86Emitter;

namespace mvuemit
{
void StoreViResult(MicroVuState& mvu, u32 n)
{
	// The old value has to be read before the store below overwrites it; EDX is clobbered, AX
	// keeps the result.
	if (mvu.pair().backupVi)
	{
		EmitMovExtendReg16Mem(false, edx, Vi16(mvu, n));
		EmitMovMemReg(ptr32[&mvu.viBackupWord], edx);
	}
	if (n != 0)
		EmitMovMemReg(Vi16(mvu, n), ax);
}

void SaveXmm7(MicroVuState& mvu)
{
	EmitMovapsStore(Simd::MOVAPS, ptr128[mvu.xmmSave[7]], xmm7);
}

void RestoreXmm7(MicroVuState& mvu)
{
	EmitMovapsLoad(Simd::MOVAPS, xmm7, ptr128[mvu.xmmSave[7]]);
}

void SaveAllXmm(MicroVuState& mvu)
{
	// Slot 7 is also SaveXmm7's, so a nested SaveXmm7 would overwrite it.
	for (int i = 0; i < 8; ++i)
		EmitMovapsStore(Simd::MOVAPS, ptr128[mvu.xmmSave[i]], x86RegXMM(i));
}

void RestoreAllXmm(MicroVuState& mvu)
{
	for (int i = 0; i < 8; ++i)
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(i), ptr128[mvu.xmmSave[i]]);
}
} // namespace mvuemit
