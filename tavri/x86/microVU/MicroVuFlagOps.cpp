// The lower flag op emitters: the status reads FSEQ, FSAND, FSOR and FSSET, the MAC reads FMEQ, FMAND, FMOR, and
// the clip ops FCEQ, FCAND, FCOR, FCGET and FCSET.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuFlags.h"
#include "x86/microVU/MicroVuOps.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

using namespace x86Emitter;

namespace
{
enum FlagBit : u8
{
	StatusBit = 1,
	MacBit = 2,
	ClipBit = 4,
};

// A reader of a flag sees the value written four cycles before it: the newest earlier pair of the block that
// updates the status and lies at least four cycles back must compute what the reader needs.
void MarkWriterFor(MicroVuState& mvu, bool mac)
{
	u32 cycles = mvu.pair().stall;
	for (u32 n = 1; n <= mvu.count; ++n)
	{
		PairInfo& p = mvu.pairInfo[microVuPairBefore(mvu, n)];
		if (n + cycles >= 4 && p.doStatus)
		{
			if (mac)
				p.doMac = 1;
			else
				p.doNonSticky = 1;
			break;
		}
		cycles += p.stall;
	}
}

// The block's start state was expected to say that this flag is read: fewer than four pairs of the block can have
// produced it.
void CheckStartState(MicroVuState& mvu, FlagBit bit, char which)
{
	if (mvu.count < 4 && !(mvu.curBlock->pState.flags & bit) && DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: pState's %cFlag Info was expected to be set [%04x]",
							 static_cast<int>(mvu.index), which, (mvu.iPC / 2) * 8);
}

void ReportRead(MicroVuState& mvu, FlagBit bit)
{
	mvu.curState().flags |= bit;
}

void AnalyseStatusRead(MicroVuState& mvu)
{
	PairInfo& pi = mvu.pair();
	pi.readsFlags = 1;
	const u32 it = VuField::it(mvu.code);
	if (it == 0)
	{
		pi.lowerNop = 1;
		return;
	}
	microVuWriteVi(mvu, it, 1);
	mvu.flagHack = 0;
	pi.lowerFirst = 1;
	MarkWriterFor(mvu, false);
	CheckStartState(mvu, StatusBit, 's');
}

enum class StatusRead
{
	Eq,
	And,
	Or,
};

void LogFlagChecks(const char* op, u32 imm)
{
	if (!DevelLogEnabled)
		return;
	if (imm & 0xc30) // I, D, IS, DS
		DevConsole.WriteLine(ConsoleColor::Green, "%s: Checking I/D/IS/DS Flags", op);
	if (imm & 0x30c) // U, O, US, OS
		DevConsole.WriteLine(ConsoleColor::Green, "%s: Checking U/O/US/OS Flags", op);
}

void CompileStatusRead(MicroVuState& mvu, StatusRead kind)
{
	const u32 it = VuField::it(mvu.code);
	if (it == 0)
		return;
	const u32 imm = VuField::imm12(mvu.code);
	const x86Reg32 status = mvuemit::StatusReg(mvu.pair().statusRead);
	if (kind == StatusRead::Eq)
	{
		LogFlagChecks("mVU_FSEQ", imm);
		// Any lane bit of Z, S, ZS or SS makes all four set, so that the expanded immediate compares.
		EmitMovRegReg(eax, status);
		for (u32 mask : {0xf00u, 0xf000u, 0xfu, 0xf0u})
		{
			EmitTestImm(eax, static_cast<s32>(mask));
			const PendingJump none = EmitJump(Cond::E, 1);
			EmitGroup1RegImm(G1::OR, eax, static_cast<s32>(mask));
			none.SetTarget();
		}
		EmitGroup1RegImm(G1::XOR, eax, static_cast<s32>(microVuStatusFromArch(imm)));
		EmitGroup1RegImm(G1::SUB, eax, 1);
		EmitGroup2Reg(G2::SHR, eax, 31);
	}
	else
	{
		if (kind == StatusRead::And)
			LogFlagChecks("mVU_FSAND", imm);
		// The architectural value of the instance.
		EmitGroup1RegReg(G1::XOR, eax, eax);
		EmitMovRegReg(ecx, status);
		const std::pair<u32, u32> lanes[] = {{0xf00, 0x1}, {0xf000, 0x2}, {0xf, 0x40}, {0xf0, 0x80}};
		for (const auto& [mask, bit] : lanes)
		{
			EmitTestImm(ecx, static_cast<s32>(mask));
			const PendingJump none = EmitJump(Cond::E, 1);
			EmitGroup1RegImm(G1::OR, eax, static_cast<s32>(bit));
			none.SetTarget();
		}
		EmitGroup1RegImm(G1::AND, ecx, static_cast<s32>(0xffff0000));
		EmitGroup2Reg(G2::SHR, ecx, 14);
		EmitGroup1RegReg(G1::OR, eax, ecx);
		EmitGroup1RegImm(kind == StatusRead::And ? G1::AND : G1::OR, eax, static_cast<s32>(imm));
	}
	mvuemit::StoreViResult(mvu, it);
}

void emitStatusRead(MicroVuState& mvu, int pass, StatusRead kind)
{
	if (pass == PassAnalyse)
		AnalyseStatusRead(mvu);
	else if (pass == PassCompile)
		CompileStatusRead(mvu, kind);
	else if (pass == PassFlagScan)
		ReportRead(mvu, StatusBit);
}

void AnalyseMacRead(MicroVuState& mvu)
{
	PairInfo& pi = mvu.pair();
	pi.readsFlags = 1;
	microVuReadVi(mvu, VuField::is(mvu.code), false);
	const u32 it = VuField::it(mvu.code);
	if (it == 0)
	{
		pi.lowerNop = 1;
		return;
	}
	microVuWriteVi(mvu, it, 1);
	pi.lowerFirst = 1;
	MarkWriterFor(mvu, true);
	CheckStartState(mvu, MacBit, 'm');
}

// FMEQ compares, FMAND and FMOR combine the low 16 bits of the MAC with VI[is].
void CompileMacRead(MicroVuState& mvu, G1 op)
{
	const u32 it = VuField::it(mvu.code);
	if (it == 0)
		return;
	EmitMovExtendReg16Mem(false, eax, microVuMacFlag(mvu, mvu.pair().macRead));
	mvuemit::LoadVi(mvu, ecx, VuField::is(mvu.code));
	EmitGroup1RegReg(op, eax, ecx);
	if (op == G1::XOR)
	{
		EmitGroup1RegImm(G1::SUB, eax, 1);
		EmitGroup2Reg(G2::SHR, eax, 31);
	}
	mvuemit::StoreViResult(mvu, it);
}

void emitMacRead(MicroVuState& mvu, int pass, G1 op)
{
	if (pass == PassAnalyse)
		AnalyseMacRead(mvu);
	else if (pass == PassCompile)
		CompileMacRead(mvu, op);
	else if (pass == PassFlagScan)
		ReportRead(mvu, MacBit);
}

void AnalyseClipRead(MicroVuState& mvu, u32 dest)
{
	PairInfo& pi = mvu.pair();
	pi.readsFlags = 1;
	pi.lowerFirst = 1;
	CheckStartState(mvu, ClipBit, 'c');
	microVuWriteVi(mvu, dest, 1);
}

enum class ClipRead
{
	Eq,
	And,
	Or,
	Get,
};

// FCEQ, FCAND and FCOR give 0 or 1 in VI1; FCGET the newest two judgements in VI[it].
void CompileClipRead(MicroVuState& mvu, ClipRead kind)
{
	const s32 imm = static_cast<s32>(VuField::imm24(mvu.code));
	EmitMovRegMem(eax, microVuClipFlag(mvu, mvu.pair().clipRead));
	u32 dest = 1;
	switch (kind)
	{
		case ClipRead::Eq:
			EmitGroup1RegImm(G1::XOR, eax, imm);
			EmitGroup1RegImm(G1::SUB, eax, 1);
			EmitGroup2Reg(G2::SHR, eax, 31);
			break;
		case ClipRead::And: // 1 when any tested bit is set
			EmitGroup1RegImm(G1::AND, eax, imm);
			EmitGroup1RegImm(G1::ADD, eax, 0xffffff);
			EmitGroup2Reg(G2::SHR, eax, 24);
			break;
		case ClipRead::Or: // 1 when all 24 bits are set
			EmitGroup1RegImm(G1::OR, eax, imm);
			EmitGroup1RegImm(G1::ADD, eax, 1);
			EmitGroup2Reg(G2::SHR, eax, 24);
			break;
		case ClipRead::Get:
			dest = VuField::it(mvu.code);
			EmitGroup1RegImm(G1::AND, eax, 0xfff);
			if (dest == 0)
				return;
			break;
	}
	mvuemit::StoreViResult(mvu, dest);
}

void emitClipRead(MicroVuState& mvu, int pass, ClipRead kind)
{
	const bool toVi1 = kind != ClipRead::Get;
	if (pass == PassAnalyse)
		AnalyseClipRead(mvu, toVi1 ? 1 : VuField::it(mvu.code));
	else if (pass == PassCompile)
		CompileClipRead(mvu, kind);
	else if (pass == PassFlagScan)
		ReportRead(mvu, ClipBit);
}
} // namespace

void mVU_FSEQ(MicroVuState& mvu, int pass)
{
	emitStatusRead(mvu, pass, StatusRead::Eq);
}
void mVU_FSAND(MicroVuState& mvu, int pass)
{
	emitStatusRead(mvu, pass, StatusRead::And);
}
void mVU_FSOR(MicroVuState& mvu, int pass)
{
	emitStatusRead(mvu, pass, StatusRead::Or);
}

// FSSET writes the sticky bits and keeps the others; the instance starts from the previous one unless the pair's
// upper op or divide flags have started it already.
void mVU_FSSET(MicroVuState& mvu, int pass)
{
	PairInfo& pi = mvu.pair();
	if (pass == PassAnalyse)
	{
		pi.doStatusSet = 1;
		pi.readsFlags = 1;
		return;
	}
	if (pass != PassCompile)
		return;
	const x86Reg32 s = mvuemit::StatusReg(pi.statusWrite);
	if (!pi.doStatus && !pi.doDivFlag)
		mvuemit::MovReg(s, mvuemit::StatusReg(pi.statusPrev));
	EmitGroup1RegImm(G1::AND, s, 0xfff00);
	const u32 sticky = microVuStatusFromArch(VuField::imm12(mvu.code) & 0xfc0);
	if (sticky)
		EmitGroup1RegImm(G1::OR, s, static_cast<s32>(sticky));
}

void mVU_FMEQ(MicroVuState& mvu, int pass)
{
	emitMacRead(mvu, pass, G1::XOR);
}
void mVU_FMAND(MicroVuState& mvu, int pass)
{
	emitMacRead(mvu, pass, G1::AND);
}
void mVU_FMOR(MicroVuState& mvu, int pass)
{
	emitMacRead(mvu, pass, G1::OR);
}

void mVU_FCEQ(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, ClipRead::Eq);
}
void mVU_FCAND(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, ClipRead::And);
}
void mVU_FCOR(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, ClipRead::Or);
}
void mVU_FCGET(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, ClipRead::Get);
}

void mVU_FCSET(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		mvu.pair().doClip = 1;
	else if (pass == PassCompile)
	{
		EmitMovRegImm(eax, static_cast<s32>(VuField::imm24(mvu.code)));
		EmitMovMemReg(microVuClipFlag(mvu, mvu.pair().clipWrite), eax);
	}
}
