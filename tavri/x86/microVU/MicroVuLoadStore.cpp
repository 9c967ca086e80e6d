// The load and store op emitters: LQ, SQ and their I/D forms, ILW, ISW and their R forms.
//
// VU1 addresses wrap in its 16 KB of data memory. VU0's wrap in its 4 KB, except that quadword addresses with bit 10
// set reach VU1's registers (VF0-VF31, then the VI slots): a window that, while VU1 runs on its worker thread, is
// only touched once the worker is idle. A VI0 base is a constant address and never reaches the window.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuLaneMoves.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"

#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"

using namespace x86Emitter;

void __fastcall __jitcallable microVuWaitMtvu()
{
	if (vuThreadInUse())
		vuMachine.workerWaitUntilIdle();
}

namespace
{
u32 Dest(const MicroVuState& mvu)
{
	return VuField::dest(mvu.code);
}

void AnalyseLoad(MicroVuState& mvu, bool updatesBase)
{
	const u32 ft = VuField::ft(mvu.code);
	const u32 is = VuField::is(mvu.code);
	microVuReadVi(mvu, is, false);
	microVuWriteVfLower(mvu, ft, Dest(mvu));
	if (ft == 0)
	{
		if (updatesBase && is != 0)
			mvu.pair().noWriteVf = 1;
		else
			mvu.pair().lowerNop = 1;
	}
	if (updatesBase)
		microVuWriteVi(mvu, is, 1);
}

void AnalyseStore(MicroVuState& mvu, bool updatesBase)
{
	const u32 it = VuField::it(mvu.code);
	microVuReadVfLower(mvu, VuField::fs(mvu.code), Dest(mvu), false);
	microVuReadVi(mvu, it, false);
	if (updatesBase)
		microVuWriteVi(mvu, it, 1);
}

void AnalyseIntegerLoad(MicroVuState& mvu)
{
	if (VuField::it(mvu.code) == 0)
		mvu.pair().lowerNop = 1;
	microVuReadVi(mvu, VuField::is(mvu.code), false);
	microVuWriteVi(mvu, VuField::it(mvu.code), 4);
}

void AnalyseIntegerStore(MicroVuState& mvu)
{
	microVuReadVi(mvu, VuField::is(mvu.code), false);
	microVuReadVi(mvu, VuField::it(mvu.code), true);
}

enum class BaseUpdate
{
	None,
	Increment, // the address is the old value
	Decrement, // the address is the new value
};

u8* DataMem(const MicroVuState& mvu)
{
	return mvuemit::Regs(mvu).dataMem;
}

// The quadword operand of a load or store from base VI register `base` plus `offset` quadwords, with the base's
// update. byteOffset is folded into the operand (ILW and ISW words).
IndirectOperand Address(MicroVuState& mvu, u32 base, s32 offset, BaseUpdate update, s32 byteOffset = 0)
{
	u8* const mem = DataMem(mvu);
	if (base == 0)
	{
		const u32 mask = mvu.index ? 0x3ff : 0xff;
		return ptr[mem + (static_cast<u32>(offset) & mask) * 16 + byteOffset];
	}
	switch (update)
	{
		case BaseUpdate::Increment:
			EmitMovExtendReg16Mem(false, eax, mvuemit::Vi16(mvu, base));
			EmitMovRegReg(ecx, eax);
			EmitGroup1RegImm(G1::ADD, ax, 1);
			break;
		case BaseUpdate::Decrement:
			EmitMovExtendReg16Mem(false, ecx, mvuemit::Vi16(mvu, base));
			EmitGroup1RegImm(G1::SUB, cx, 1);
			break;
		case BaseUpdate::None: EmitMovExtendReg16Mem(false, ecx, mvuemit::Vi16(mvu, base)); break;
	}
	if (update != BaseUpdate::None)
	{
		if (mvu.pair().backupVi)
		{
			EmitMovExtendReg16Mem(false, edx, mvuemit::Vi16(mvu, base));
			EmitMovMemReg(ptr32[&mvu.viBackupWord], edx);
		}
		EmitMovMemReg(mvuemit::Vi16(mvu, base), update == BaseUpdate::Increment ? ax : cx);
	}
	if (offset != 0)
		EmitGroup1RegImm(G1::ADD, ecx, offset);
	if (mvu.index)
	{
		EmitGroup1RegImm(G1::AND, ecx, 0x3ff);
		EmitGroup2Reg(G2::SHL, ecx, 4);
		return ptr[ecx + static_cast<const void*>(mem + byteOffset)];
	}
	EmitTestImm(ecx, 0x400);
	const PendingJump window = EmitJump(Cond::NE, 1);
	EmitGroup1RegImm(G1::AND, ecx, 0xff);
	const PendingJump join = EmitJump(Cond::Always, 4);
	window.SetTarget();
	if (vuThreadInUse())
	{
		mvuemit::SaveAllXmm(mvu);
		EmitPush(eax);
		EmitPush(ecx);
		EmitPush(edx);
		EmitCallRel32(reinterpret_cast<const void*>(&microVuWaitMtvu));
		EmitPop(edx);
		EmitPop(ecx);
		EmitPop(eax);
		mvuemit::RestoreAllXmm(mvu);
	}
	EmitGroup1RegImm(G1::AND, ecx, 0x3f);
	const sptr distance = reinterpret_cast<u8*>(&vuRegs[1]) - mem;
	EmitGroup1RegImm(G1::ADD, ecx, static_cast<s32>(distance >> 4));
	join.SetTarget();
	EmitGroup2Reg(G2::SHL, ecx, 4);
	return ptr[ecx + static_cast<const void*>(mem + byteOffset)];
}

void CompileLoad(MicroVuState& mvu, s32 offset, BaseUpdate update)
{
	const u32 is = VuField::is(mvu.code);
	if (mvu.pair().noWriteVf)
	{
		Address(mvu, is, offset, update); // only the base update
		return;
	}
	// The register first, as for the stores.
	MicroVuRegAlloc& ra = *mvu.regAlloc;
	const x86RegXMM ft = ra.allocReg(-1, static_cast<int>(VuField::ft(mvu.code)), static_cast<int>(Dest(mvu)));
	loadXmmLanes(Dest(mvu), ft, Address(mvu, is, offset, update));
	ra.clearNeeded(ft);
}

void CompileStore(MicroVuState& mvu, s32 offset, BaseUpdate update)
{
	MicroVuRegAlloc& ra = *mvu.regAlloc;
	// The register first: the allocator may emit stores of its own, which must not come between the address and
	// its use in ECX.
	const x86RegXMM fs = ra.allocReg(static_cast<int>(VuField::fs(mvu.code)), 0, static_cast<int>(Dest(mvu)), true);
	const IndirectOperand mem = Address(mvu, VuField::it(mvu.code), offset, update);
	storeXmmLanes(mem, Dest(mvu), fs);
	ra.clearNeeded(fs);
}

// The word of the lowest set lane of dest, in x, y, z, w order.
s32 FirstLaneByte(u32 dest)
{
	return (dest & 8) ? 0 : (dest & 4) ? 4 : (dest & 2) ? 8 : 12;
}

void CompileIntegerLoad(MicroVuState& mvu, s32 offset)
{
	const IndirectOperand mem = Address(mvu, VuField::is(mvu.code), offset, BaseUpdate::None, FirstLaneByte(Dest(mvu)));
	EmitMovExtendReg16Mem(false, eax, mem);
	mvuemit::StoreViResult(mvu, VuField::it(mvu.code));
}

// Each dest word gets the zero-extended VI value.
void CompileIntegerStore(MicroVuState& mvu, s32 offset)
{
	const IndirectOperand mem = Address(mvu, VuField::is(mvu.code), offset, BaseUpdate::None);
	mvuemit::LoadVi(mvu, eax, VuField::it(mvu.code));
	const u32 dest = Dest(mvu);
	for (u32 lane = 0; lane < 4; ++lane)
		if (dest & (8u >> lane))
			EmitMovMemReg(mem + static_cast<s32>(lane * 4), eax);
}

s32 Imm11(const MicroVuState& mvu)
{
	return VuField::imm11(mvu.code);
}
} // namespace

void mVU_LQ(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseLoad(mvu, false);
	else if (pass == PassCompile)
		CompileLoad(mvu, Imm11(mvu), BaseUpdate::None);
}
void mVU_LQI(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseLoad(mvu, true);
	else if (pass == PassCompile)
		CompileLoad(mvu, 0, BaseUpdate::Increment);
}
void mVU_LQD(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseLoad(mvu, true);
	else if (pass == PassCompile)
		CompileLoad(mvu, 0, BaseUpdate::Decrement);
}
void mVU_SQ(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseStore(mvu, false);
	else if (pass == PassCompile)
		CompileStore(mvu, Imm11(mvu), BaseUpdate::None);
}
void mVU_SQI(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseStore(mvu, true);
	else if (pass == PassCompile)
		CompileStore(mvu, 0, BaseUpdate::Increment);
}
void mVU_SQD(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseStore(mvu, true);
	else if (pass == PassCompile)
		CompileStore(mvu, 0, BaseUpdate::Decrement);
}
void mVU_ILW(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerLoad(mvu);
	else if (pass == PassCompile)
		CompileIntegerLoad(mvu, Imm11(mvu));
}
void mVU_ILWR(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerLoad(mvu);
	else if (pass == PassCompile)
		CompileIntegerLoad(mvu, 0);
}
void mVU_ISW(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerStore(mvu);
	else if (pass == PassCompile)
		CompileIntegerStore(mvu, Imm11(mvu));
}
void mVU_ISWR(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseIntegerStore(mvu);
	else if (pass == PassCompile)
		CompileIntegerStore(mvu, 0);
}
