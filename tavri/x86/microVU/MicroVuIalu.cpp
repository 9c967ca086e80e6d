// The integer ALU op emitters: IADD, ISUB, IAND, IOR, IADDI, IADDIU, ISUBIU, and XTOP/XITOP, which read the VIF's
// TOP and ITOP. Compiled code works on the VI slots directly: 16-bit arithmetic in AX, and a 16-bit store, so the
// upper half of a slot keeps what it held.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuOps.h"

#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"

using namespace x86Emitter;

namespace
{
// A destination of VI0 compiles to nothing, but the reads still stall.
void AnalyseIalu(MicroVuState& mvu, u32 dest, int sources, u32 s0, u32 s1)
{
	if (dest == 0)
		mvu.pair().lowerNop = 1;
	if (sources > 0)
		microVuReadVi(mvu, s0, false);
	if (sources > 1)
		microVuReadVi(mvu, s1, true);
	microVuWriteVi(mvu, dest, 1);
}

enum class Op
{
	Add,
	Sub,
	And,
	Or,
};

void emitThreeOperand(MicroVuState& mvu, int pass, Op op)
{
	const u32 id = VuField::id(mvu.code), is = VuField::is(mvu.code), it = VuField::it(mvu.code);
	if (pass == PassAnalyse)
	{
		AnalyseIalu(mvu, id, 2, is, it);
		return;
	}
	if (pass != PassCompile)
		return;
	if (op == Op::Sub && it == is)
		EmitGroup1RegReg(G1::XOR, eax, eax); // x - x, whatever x is
	else
	{
		mvuemit::LoadVi(mvu, eax, is);
		if (it == is)
		{
			if (op == Op::Add)
				EmitGroup1RegReg(G1::ADD, ax, ax);
		}
		else
		{
			mvuemit::LoadVi(mvu, ecx, it);
			switch (op)
			{
				case Op::Add: EmitGroup1RegReg(G1::ADD, ax, cx); break;
				case Op::Sub: EmitGroup1RegReg(G1::SUB, ax, cx); break;
				case Op::And: EmitGroup1RegReg(G1::AND, eax, ecx); break;
				case Op::Or: EmitGroup1RegReg(G1::OR, eax, ecx); break;
			}
		}
	}
	mvuemit::StoreViResult(mvu, id);
}

// IADDI adds the signed 5-bit immediate, IADDIU and ISUBIU the unsigned 15-bit one.
void emitImmediate(MicroVuState& mvu, int pass, bool subtract, s32 imm)
{
	const u32 is = VuField::is(mvu.code), it = VuField::it(mvu.code);
	if (pass == PassAnalyse)
	{
		AnalyseIalu(mvu, it, 1, is, 0);
		return;
	}
	if (pass != PassCompile)
		return;
	mvuemit::LoadVi(mvu, eax, is);
	if (imm != 0)
		EmitGroup1RegImm(subtract ? G1::SUB : G1::ADD, ax, imm);
	mvuemit::StoreViResult(mvu, it);
}

void emitVifRead(MicroVuState& mvu, int pass, bool itop)
{
	const u32 it = VuField::it(mvu.code);
	if (pass == PassAnalyse)
	{
		AnalyseIalu(mvu, it, 0, 0, 0);
		return;
	}
	if (pass != PassCompile)
		return;
	// VU1 on the worker thread reads the worker's copy of VIF1's registers.
	const bool worker = mvu.index == 1 && vuThreadInUse();
	const u32* source;
	if (itop)
		source = worker ? vuMachine.workerVif1Itop : vuMachine.vifItop[mvu.index];
	else
		source = worker ? vuMachine.workerVif1Top : mvu.index ? vuMachine.vif1Top : vuMachine.vif0Top;
	EmitMovExtendReg16Mem(false, eax, ptr16[source]);
	if (itop)
		EmitGroup1RegImm(G1::AND, eax, mvu.index ? 0x3ff : 0xff);
	mvuemit::StoreViResult(mvu, it);
}

} // namespace

void mVU_IADD(MicroVuState& mvu, int pass)
{
	emitThreeOperand(mvu, pass, Op::Add);
}
void mVU_ISUB(MicroVuState& mvu, int pass)
{
	emitThreeOperand(mvu, pass, Op::Sub);
}
void mVU_IAND(MicroVuState& mvu, int pass)
{
	emitThreeOperand(mvu, pass, Op::And);
}
void mVU_IOR(MicroVuState& mvu, int pass)
{
	emitThreeOperand(mvu, pass, Op::Or);
}
void mVU_IADDI(MicroVuState& mvu, int pass)
{
	emitImmediate(mvu, pass, false, VuField::imm5(mvu.code));
}
void mVU_IADDIU(MicroVuState& mvu, int pass)
{
	emitImmediate(mvu, pass, false, static_cast<s32>(VuField::imm15(mvu.code)));
}
void mVU_ISUBIU(MicroVuState& mvu, int pass)
{
	emitImmediate(mvu, pass, true, static_cast<s32>(VuField::imm15(mvu.code)));
}
void mVU_XTOP(MicroVuState& mvu, int pass)
{
	emitVifRead(mvu, pass, false);
}
void mVU_XITOP(MicroVuState& mvu, int pass)
{
	emitVifRead(mvu, pass, true);
}
