// XGKICK: VU1 sends a GS packet from its data memory to GIF path 1. The instruction only records the address; the
// transfer is a call emitted where the kick's countdown ends (the block compiler counts it down), so a kick is seen
// by the GIF one cycle after its instruction (three with the XgKickHack game fix).

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"
#include "x86/microVU/MicroVuXgkickCall.h"

#include "Config.h"
#include "VU/VuXgkick.h"

using namespace x86Emitter;

void __fastcall __jitcallable microVuXgkick(u32 addr)
{
	vuKickPath1(addr, VU1.dataMem);
}

void microVuEmitXgkickCall(MicroVuState& mvu)
{
	mvu.regAlloc->flushAll();
	mvuemit::SaveXmm7(mvu);
	EmitMovRegMem(ecx, ptr32[&mvu.xgkickAddr]);
	EmitCallRel32(reinterpret_cast<const void*>(&microVuXgkick));
	mvuemit::RestoreXmm7(mvu);
}

// VU0 has no path to the GIF: its XGKICK does nothing.
void mVU_XGKICK(MicroVuState& mvu, int pass)
{
	if (mvu.index == 0)
		return;
	const u32 is = VuField::is(mvu.code);
	if (pass == PassAnalyse)
	{
		microVuReadVi(mvu, is, false);
		mvu.pairScratch.xgkickLat = EmuConfig.Gamefixes.XgKickHack ? 3 : 1;
		microVuStallOn(mvu, mvu.curState().xgkick);
		return;
	}
	if (pass != PassCompile)
		return;
	PairInfo& pi = mvu.pair();
	if (pi.doXgkick)
	{
		// The previous kick is due at this pair: it goes before the new address replaces its own.
		microVuEmitXgkickCall(mvu);
		pi.doXgkick = 0;
	}
	mvuemit::LoadVi(mvu, eax, is);
	EmitMovMemReg(ptr32[&mvu.xgkickAddr], eax);
}
