// The lower flag op emitters: the status reads FSEQ, FSAND, FSOR and FSSET, the MAC reads FMEQ, FMAND, FMOR, and
// the clip ops FCEQ, FCAND, FCOR, FCGET and FCSET.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuOps.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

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
	const u32 it = MicroField::it(mvu.code);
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

void emitStatusRead(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseStatusRead(mvu);
	else if (pass == PassFlagScan)
		ReportRead(mvu, StatusBit);
}

void AnalyseMacRead(MicroVuState& mvu)
{
	PairInfo& pi = mvu.pair();
	pi.readsFlags = 1;
	microVuReadVi(mvu, MicroField::is(mvu.code), false);
	const u32 it = MicroField::it(mvu.code);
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

void emitMacRead(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseMacRead(mvu);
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

void emitClipRead(MicroVuState& mvu, int pass, bool toVi1)
{
	if (pass == PassAnalyse)
		AnalyseClipRead(mvu, toVi1 ? 1 : MicroField::it(mvu.code));
	else if (pass == PassFlagScan)
		ReportRead(mvu, ClipBit);
}
} // namespace

void mVU_FSEQ(MicroVuState& mvu, int pass)
{
	emitStatusRead(mvu, pass);
}
void mVU_FSAND(MicroVuState& mvu, int pass)
{
	emitStatusRead(mvu, pass);
}
void mVU_FSOR(MicroVuState& mvu, int pass)
{
	emitStatusRead(mvu, pass);
}

void mVU_FSSET(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	PairInfo& pi = mvu.pair();
	pi.doStatusSet = 1;
	pi.readsFlags = 1;
}

void mVU_FMEQ(MicroVuState& mvu, int pass)
{
	emitMacRead(mvu, pass);
}
void mVU_FMAND(MicroVuState& mvu, int pass)
{
	emitMacRead(mvu, pass);
}
void mVU_FMOR(MicroVuState& mvu, int pass)
{
	emitMacRead(mvu, pass);
}

void mVU_FCEQ(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, true);
}
void mVU_FCAND(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, true);
}
void mVU_FCOR(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, true);
}
void mVU_FCGET(MicroVuState& mvu, int pass)
{
	emitClipRead(mvu, pass, false);
}

void mVU_FCSET(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		mvu.pair().doClip = 1;
}
