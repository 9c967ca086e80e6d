#include "VU/VuInterpreter.h"

#include "VU/VuFloatScope.h"
#include "VU/VuMachineLink.h"
#include "VU/VuOpcodes.h"
#include "VU/VuPipeline.h"

#include "Utilities/Console.h"

namespace
{
constexpr u32 ClipBit = 1u << REG_CLIP_FLAG;
constexpr u32 QBit = 1u << REG_Q;
constexpr u32 PBit = 1u << REG_P;

// D and T: status bits in VPU-STAT and the unit's interrupt when FBRST enables them; the program goes on.
template <int U>
__ri void vuControlStops(u32 upper)
{
	const u32 shift = U ? 8 : 0;
	const u32 fbrst = VU0.VI[REG_BREAK_RESET].UL[0];
	if ((upper & VuUpperBit::D) && (fbrst & (0x4u << shift)))
	{
		VU0.VI[REG_VPU_STAT].UL[0] |= 0x2u << shift;
		vuMachine.raiseIntc(U ? 7 : 6);
	}
	if ((upper & VuUpperBit::T) && (fbrst & (0x8u << shift)))
	{
		VU0.VI[REG_VPU_STAT].UL[0] |= 0x4u << shift;
		vuMachine.raiseIntc(U ? 7 : 6);
	}
}

__fi void vuStallOnReads(VuRegisterFile& vu, const VuRegUsage& r)
{
	if (r.vfRead0)
		vuStallFmacRead(vu, r.vfRead0, r.vfRead0Mask);
	if (r.vfRead1)
		vuStallFmacRead(vu, r.vfRead1, r.vfRead1Mask);
}

template <int U>
__ri void vuEndProgram(VuRegisterFile& vu)
{
	vuFlushPipelines(vu);
	VU0.VI[REG_VPU_STAT].UL[0] &= U ? ~0x100u : ~0x1u;
	vuVifStat(U) &= ~VifStatVew;
}

template <int U>
__fi void vuInterpStep()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 pc = vu.VI[REG_MICRO_PC].UL[0];
	vu.VI[REG_MICRO_PC].UL[0] = pc + 8;
	const u32* pair = reinterpret_cast<const u32*>(vu.microMem + pc);
	const u32 lower = pair[0];
	const u32 upper = pair[1];

	if (upper & VuUpperBit::E)
		vu.ebitCountdown = 2;
	if (U == 0 && (upper & VuUpperBit::M))
		vu.stateFlags |= 0x2;
	if (upper & (VuUpperBit::D | VuUpperBit::T))
		vuControlStops<U>(upper);

	VuRegUsage up{};
	VuRegUsage low{};
	vu.code = upper;
	vuUsageUpper(U, upper, &up);
	if (up.pipe == VuPipe::Fmac)
		vuStallOnReads(vu, up);

	const bool immediate = (upper & VuUpperBit::I) != 0;
	if (immediate)
	{
		// The upper op still sees the previous I.
		vu.code = upper;
		vuExecUpper(U, upper);
		vu.VI[REG_I].UL[0] = lower;
	}
	else
	{
		vu.code = lower;
		vuUsageLower(U, lower, &low);
		switch (low.pipe)
		{
			case VuPipe::Fmac: vuStallOnReads(vu, low); break;
			// A divide or EFU op waits for an FMAC result it reads like any other reader, then for its unit.
			case VuPipe::Fdiv:
				vuStallOnReads(vu, low);
				vuFdivWait(vu);
				break;
			case VuPipe::Efu:
				vuStallOnReads(vu, low);
				vuEfuWait(vu);
				break;
			default: break;
		}

		// Both halves issue in the same cycle: the lower op must see the registers from before the upper op.
		bool discard = false;
		u32 savedVf = 0;
		VuVector vfBefore;
		bool savedClip = false;
		VuVector clipBefore;
		if (up.vfWrite != 0)
		{
			if (low.vfWrite == up.vfWrite)
				discard = true;
			if (low.vfRead0 == up.vfWrite || low.vfRead1 == up.vfWrite)
			{
				savedVf = up.vfWrite;
				vfBefore = vu.VF[savedVf];
			}
		}
		if (up.viRead & ClipBit)
		{
			if (low.viWrite & ClipBit)
			{
				Console.Warning("%s", VuClipConflictWarning);
				discard = true;
			}
			if (low.viRead & ClipBit)
			{
				savedClip = true;
				clipBefore = vu.VI[REG_CLIP_FLAG];
			}
		}

		vu.code = upper;
		vuExecUpper(U, upper);

		if (!discard)
		{
			VuVector vfAfter, clipAfter;
			if (savedVf)
			{
				vfAfter = vu.VF[savedVf];
				vu.VF[savedVf] = vfBefore;
			}
			if (savedClip)
			{
				clipAfter = vu.VI[REG_CLIP_FLAG];
				vu.VI[REG_CLIP_FLAG] = clipBefore;
			}
			vu.code = lower;
			vuExecLower(U, lower);
			if (savedVf)
				vu.VF[savedVf] = vfAfter;
			if (savedClip)
				vu.VI[REG_CLIP_FLAG] = clipAfter;
		}
	}

	// Every FMAC-kind op enters the pipeline, also one that writes only ACC or a flag, and a discarded lower op.
	if (up.pipe == VuPipe::Fmac)
		vuFmacEnter(vu, up.vfWrite, up.vfWrite ? up.vfWriteMask : 0);
	switch (low.pipe)
	{
		case VuPipe::Fmac: vuFmacEnter(vu, low.vfWrite, low.vfWrite ? low.vfWriteMask : 0); break;
		case VuPipe::Fdiv:
			if (low.viWrite & QBit)
				vuFdivEnter(vu, low.cycles);
			break;
		case VuPipe::Efu:
			if (low.viWrite & PBit)
				vuEfuEnter(vu, low.cycles);
			break;
		default: break;
	}

	vuRetireDue(vu);

	if (vu.branchCountdown != 0 && --vu.branchCountdown == 0)
		vu.VI[REG_MICRO_PC].UL[0] = vu.branchTarget;
	if (vu.ebitCountdown != 0 && --vu.ebitCountdown == 0)
		vuEndProgram<U>(vu);
}

template <int U>
__fi void vuRunPair()
{
	VuRegisterFile& vu = vuRegs[U];
	// Pairs are 8 bytes: a start address inside one (CMSAR1 takes any byte address) fetches that pair.
	vu.VI[REG_MICRO_PC].UL[0] &= U ? 0x3FF8 : 0xFF8;
	vuInterpStep<U>();
	vu.cycle += 1;
}
} // namespace

void vuInterpStepVU0()
{
	vuInterpStep<0>();
}
void vuInterpStepVU1()
{
	vuInterpStep<1>();
}

template <int Unit>
IntVuProvider<Unit>::~IntVuProvider()
{
	if (Unit == 1)
		vuMachine.workerWaitUntilIdle();
}

template <int Unit>
void IntVuProvider<Unit>::Close()
{
	if (Unit == 1)
		vuMachine.workerWaitUntilIdle();
	CpuProvider::Close();
}

template <int Unit>
void IntVuProvider<Unit>::Reset()
{
	if (Unit == 1)
		vuMachine.workerWaitUntilIdle();
}

template <int Unit>
void IntVuProvider<Unit>::Execute(s32 pairs)
{
	if (pairs <= 0)
		return;
	constexpr u32 busyBit = Unit ? 0x100 : 0x1;
	VuRegisterFile& vu = vuRegs[Unit];
	VuFloatScope scope;
	for (;;)
	{
		if (!(VU0.VI[REG_VPU_STAT].UL[0] & busyBit))
		{
			if (vu.branchCountdown != 0 || vu.ebitCountdown != 0)
				vuRunPair<Unit>();
			return;
		}
		vuRunPair<Unit>();
		if (--pairs <= 0)
			return;
	}
}

template <int Unit>
void IntVuProvider<Unit>::Step()
{
	VuFloatScope scope;
	vuRunPair<Unit>();
}

template class IntVuProvider<0>;
template class IntVuProvider<1>;

VuCpuProvider* MakeIntVU0Provider()
{
	return new IntVU0Provider();
}
VuCpuProvider* MakeIntVU1Provider()
{
	return new IntVU1Provider();
}
