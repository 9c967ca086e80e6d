#include "x86/microVU/MicroVuFlags.h"

#include "x86/microVU/MicroVuBlockEnds.h"
#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuLaneMoves.h"
#include "x86/microVU/MicroVuOps.h"
#include "x86/microVU/MicroVuRegAlloc.h"

#include "Config.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

namespace
{
u32 Word(const MicroVuState& mvu, u32 index)
{
	u32 word;
	std::memcpy(&word, vuRegs[mvu.index].microMem + (index & mvu.progMask) * 4, 4);
	return word;
}

// The byte address a branch at lower word index `lower` jumps to.
u32 BranchTarget(const MicroVuState& mvu, u32 lower)
{
	return ((lower + 2 + 2 * VuField::imm11(Word(mvu, lower))) & mvu.progMask) * 4;
}

u8 ScanFrom(MicroVuState& mvu, u32 address)
{
	std::vector<u32> visited;
	mvu.curState().flags = 0;
	microVuFlagScan(mvu, address, 0, 0, visited);
	return mvu.curState().flags & 7;
}
} // namespace

int microVuVisibleInstance(const s32 table[4], s32 k)
{
	int best = -1;
	for (int i = 0; i < 4; ++i)
		if (table[i] <= k && (best < 0 || table[i] > table[best]))
			best = i;
	return best < 0 ? 0 : best;
}

void microVuFlagScan(MicroVuState& mvu, u32 a, int m, int c, std::vector<u32>& visited)
{
	if (std::find(visited.begin(), visited.end(), a) != visited.end())
		return;
	visited.push_back(a);
	const u32 savedPC = mvu.iPC;
	const u8 savedBranch = mvu.branch;
	const u32 savedCode = mvu.code;
	u8& flags = mvu.curState().flags;
	mvu.iPC = (a / 4) & mvu.progMask;
	mvu.branch = 0;
	int f = 0;
	u32 target = 0;
	// Cycles count only from the first status write on: a path without one, an end or a register jump would run
	// round micro memory for ever, so the scan stops after one whole round.
	for (u32 pairs = 0; m < 4 && pairs < mvu.microMemSize / 8; ++pairs)
	{
		flags &= 7;
		const u32 lower = mvu.iPC;
		mvu.iPC = (lower + 1) & mvu.progMask;
		const u32 upper = Word(mvu, mvu.iPC);
		mvu.code = upper;
		microVuUpperOp(mvu, PassFlagScan);
		c |= (flags >> 3) & 1;
		flags &= ~8;
		if (upper & (1u << 30))
			f = 1;
		if (!(upper & (1u << 31)))
		{
			mvu.iPC = lower;
			mvu.code = Word(mvu, lower);
			microVuLowerOp(mvu, PassFlagScan);
			mvu.iPC = (lower + 1) & mvu.progMask;
		}
		if (f == 3 || f == 4)
		{
			microVuFlagScan(mvu, target, m + c, c, visited);
			if (f == 3)
				break;
			f = 0;
		}
		if (f == 2 || f == 5)
		{
			if (f == 5 && !EmuConfig.Speedhacks.vuBlockHack && m + c < 4)
				flags |= 7;
			break;
		}
		if (f == 1)
			f = 2;
		if (mvu.branch)
		{
			f = mvu.branch > 8 ? 5 : mvu.branch < 3 ? 3 : 4;
			target = BranchTarget(mvu, lower);
			mvu.branch = 0;
		}
		mvu.iPC = (lower + 2) & mvu.progMask;
		if ((flags & 7) == 7)
			break;
		m += c;
	}
	flags &= 7;
	mvu.iPC = savedPC;
	mvu.branch = savedBranch;
	mvu.code = savedCode;
}

void microVuBranchFlagScan(MicroVuState& mvu)
{
	// iPC is the branch pair's upper word.
	const u32 lower = (mvu.iPC - 1) & mvu.progMask;
	const u8 kind = mvu.branch;
	if (kind == 9 || kind == 10)
	{
		mvu.curState().flags = 7;
		return;
	}
	const u32 target = BranchTarget(mvu, lower);
	if (kind == 1 || kind == 2)
	{
		mvu.curState().flags = ScanFrom(mvu, target);
		return;
	}
	const u8 taken = ScanFrom(mvu, target);
	const u8 notTaken = ScanFrom(mvu, ((lower + 4) & mvu.progMask) * 4);
	mvu.curState().flags = (taken | notTaken) & 7;
}

namespace
{
PairInfo& NthPair(MicroVuState& mvu, u32 n)
{
	return mvu.pairInfo[((mvu.startPC / 2) + n) & (mvu.progMask / 2)];
}

// FSSET keeps only the Z and S bits of the status it starts from and replaces the sticky ones, so the status
// updates before it matter only through the last one's Z and S.
void FssetOptimisation(MicroVuState& mvu, u32 j, u32 pairs, u32 t)
{
	if ((mvu.curState().flags & 1) && t >= pairs - j)
		return;
	PairInfo& fsset = NthPair(mvu, j);
	s32 back = static_cast<s32>(j) - 1;
	if (!fsset.doStatus)
	{
		for (; back >= 0; --back)
		{
			PairInfo& p = NthPair(mvu, static_cast<u32>(back));
			if (p.doNonSticky)
				return;
			if (p.doStatus)
			{
				p.doNonSticky = 1;
				--back;
				break;
			}
		}
	}
	else
		fsset.doNonSticky = 1;
	for (; back >= 0; --back)
	{
		PairInfo& p = NthPair(mvu, static_cast<u32>(back));
		if (p.doNonSticky)
			break;
		p.doStatus = 0;
	}
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::Green, "microVU%d: FSSET Optimization", static_cast<int>(mvu.index));
}
} // namespace

void microVuAssignFlagInstances(MicroVuState& mvu, MicroBlockPlan& plan)
{
	const u32 pairs = plan.pairs;
	const u8 flags = mvu.curState().flags;

	// Backward marking: the last status writes before the block's end produce what the successors read. The walk
	// goes on past the last four pairs until a status write at least four pairs back: that write is what a
	// successor sees when nothing in between updates the status.
	u32 t = pairs + 1;
	for (u32 i = 1; i <= pairs; ++i)
	{
		PairInfo& p = NthPair(mvu, pairs - i);
		if (!p.doStatus)
			continue;
		if (flags & 2)
			p.doMac = 1;
		if (flags & 1)
			p.doNonSticky = 1;
		if (i > 3)
		{
			t = i;
			break;
		}
	}

	MicroFlagVisibility& v = plan.visibility;
	for (int i = 0; i < 4; ++i)
		v.status[i] = v.mac[i] = v.clip[i] = i;
	int ws = 0, wm = 0, wc = 0;
	const PipelineState& start = mvu.curBlock->pState;
	if (!(start.flags & 1))
	{
		ws = (start.flagInst >> 2) & 3;
		std::fill(std::begin(v.status), std::end(v.status), -1);
		v.status[(ws - 1) & 3] = 0;
	}
	if (!(start.flags & 2))
		std::fill(std::begin(v.mac), std::end(v.mac), -1);
	if (!(start.flags & 4))
	{
		wc = (start.flagInst >> 6) & 3;
		std::fill(std::begin(v.clip), std::end(v.clip), -1);
		v.clip[(wc - 1) & 3] = 0;
	}

	s32 k = 0;
	for (u32 j = 0; j < pairs; ++j)
	{
		PairInfo& p = NthPair(mvu, j);
		if (p.doStatusSet)
			FssetOptimisation(mvu, j, pairs, t);
		k += p.stall;
		p.statusRead = static_cast<u8>(microVuVisibleInstance(v.status, k));
		p.macRead = static_cast<u8>(microVuVisibleInstance(v.mac, k));
		p.clipRead = static_cast<u8>(microVuVisibleInstance(v.clip, k));
		p.statusWrite = static_cast<u8>(ws);
		p.macWrite = static_cast<u8>(wm);
		p.clipWrite = static_cast<u8>(wc);
		p.statusPrev = static_cast<u8>((ws - 1) & 3);
		p.macPrev = static_cast<u8>((wm - 1) & 3);
		p.clipPrev = static_cast<u8>((wc - 1) & 3);
		if (mvu.flagHack && !p.doNonSticky)
			p.doStatus = 0;
		if (p.doStatus || p.doStatusSet || p.doDivFlag)
		{
			v.status[ws] = k + 4;
			ws = (ws + 1) & 3;
		}
		if (p.doMac)
		{
			v.mac[wm] = k + 4;
			wm = (wm + 1) & 3;
		}
		if (p.doClip)
		{
			v.clip[wc] = k + 4;
			wc = (wc + 1) & 3;
		}
		++k;
	}
	v.k = k;
	PipelineState& s = mvu.curState();
	s.flagInst |= static_cast<u8>(((s.flags & 1) ? 0 : ws << 2) | ((s.flags & 4) ? 0 : wc << 6));
}

// --------------------------------------------------------------------------------------
//  Handing the instances over to the next block
// --------------------------------------------------------------------------------------
void microVuNormalizeFlagInstances(MicroVuState& mvu, const MicroFlagVisibility& visibility)
{
	using namespace x86Emitter;
	mvu.regAlloc->flushAll();
	const u8 flags = mvu.curState().flags;
	auto order = [&](const s32 table[4], int i) { return microVuVisibleInstance(table, visibility.k + i); };
	if (flags & 1)
	{
		// Instance register i takes what was visible i cycles after the block's end. All sources are read before
		// any register is written: three of them through EAX, ECX and EDX.
		int o[4];
		for (int i = 0; i < 4; ++i)
			o[i] = order(visibility.status, i);
		if (!(o[0] == 0 && o[1] == 1 && o[2] == 2 && o[3] == 3))
		{
			const x86Reg32 temps[3] = {eax, ecx, edx};
			for (int i = 0; i < 3; ++i)
				EmitMovRegReg(temps[i], mvuemit::StatusReg(o[i]));
			mvuemit::MovReg(mvuemit::StatusReg(3), mvuemit::StatusReg(o[3]));
			for (int i = 0; i < 3; ++i)
				EmitMovRegReg(mvuemit::StatusReg(i), temps[i]);
		}
	}
	auto shuffle = [&](const s32 table[4], const x86RegXMM& reg, u32* instances)
	{
		u8 selector = 0;
		for (int i = 0; i < 4; ++i)
			selector |= static_cast<u8>(order(table, i) << (2 * i));
		EmitMovapsLoad(Simd::MOVAPS, reg, ptr128[instances]);
		EmitShufps(reg, reg, selector);
		EmitMovapsStore(Simd::MOVAPS, ptr128[instances], reg);
	};
	if (flags & 2)
		shuffle(visibility.mac, xmm0, mvu.macFlag);
	if (flags & 4)
		shuffle(visibility.clip, xmm1, mvu.clipFlag);
	if (mvu.pInstance || mvu.qInstance)
		EmitSimdOpRegRegImm8(Simd::PSHUFD, xmm7, xmm7,
							 static_cast<u8>((mvu.qInstance ? 1 : 4) | (mvu.pInstance ? 0xb0 : 0xe0)));
}

u32 microVuStatusToArch(u32 expanded)
{
	u32 arch = (expanded & 0x3cf0000) >> 14;
	if (expanded & 0xf00)
		arch |= 0x1;
	if (expanded & 0xf000)
		arch |= 0x2;
	if (expanded & 0xf)
		arch |= 0x40;
	if (expanded & 0xf0)
		arch |= 0x80;
	return arch;
}

u32 microVuStatusFromArch(u32 arch)
{
	return ((arch & 0x1) ? 0xf00 : 0) | ((arch & 0x2) ? 0xf000 : 0) | ((arch & 0x40) ? 0xf : 0) |
		   ((arch & 0x80) ? 0xf0 : 0) | ((arch & 0xf3c) << 14);
}

void emitFlagUpdate(MicroVuState& mvu, const x86Emitter::x86RegXMM& reg, const x86Emitter::x86RegXMM& tempA,
					const x86Emitter::x86RegXMM& tempB)
{
	using namespace x86Emitter;
	const PairInfo& pi = mvu.pair();
	if (!pi.doStatus && !pi.doMac)
		return;
	const u32 dest = VuField::dest(mvu.code);
	const bool single = isSingleLane(dest);
	MicroVuRegAlloc& ra = *mvu.regAlloc;
	const bool ownA = tempA.IsEmpty();
	const x86RegXMM a = ownA ? ra.allocTemp() : tempA;
	bool ownB = false;
	x86RegXMM m = reg;
	if (pi.doMac && !single)
	{
		// Lanes reversed, so that MOVMSKPS puts x in bit 3 as the MAC flag has it.
		ownB = tempB.IsEmpty();
		m = ownB ? ra.allocTemp() : tempB;
		EmitSimdOpRegRegImm8(Simd::PSHUFD, m, reg, 0x1b);
	}
	const x86Reg32 s = mvuemit::StatusReg(pi.statusWrite);
	if (pi.doStatus)
	{
		mvuemit::MovReg(s, mvuemit::StatusReg(pi.statusPrev));
		if (pi.doNonSticky)
			EmitGroup1RegImm(G1::AND, s, static_cast<s32>(0xfffc00ff));
	}
	EmitMovmskps(eax, m);
	EmitSimdOpRegReg(Simd::XORPS, a, a);
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::EQ, a, m);
	EmitMovmskps(ecx, a);
	// A single-lane value sits in lane x (bit 0); its MAC bits go to its own lane.
	const u32 lane = single ? (dest == 8 ? 3 : dest == 4 ? 2 : dest == 2 ? 1 : 0) : 0;
	const u32 laneMask = single ? 1 : pi.doMac ? dest : reverseLaneMask(dest);
	EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(laneMask));
	EmitGroup2Reg(G2::SHL, eax, static_cast<u8>(4 + lane));
	EmitGroup1RegImm(G1::AND, ecx, static_cast<s32>(laneMask));
	if (single && pi.doMac && lane != 0)
		EmitGroup2Reg(G2::SHL, ecx, static_cast<u8>(lane));
	EmitGroup1RegReg(G1::OR, eax, ecx);
	if (pi.doMac)
		EmitMovMemReg(microVuMacFlag(mvu, pi.macWrite), eax);
	if (pi.doStatus)
	{
		EmitGroup1RegReg(G1::OR, s, eax); // the sticky ZS and SS bits
		if (pi.doNonSticky)
		{
			EmitGroup2Reg(G2::SHL, eax, 8);
			EmitGroup1RegReg(G1::OR, s, eax);
		}
	}
	if (ownA)
		ra.clearNeeded(a);
	if (ownB)
		ra.clearNeeded(m);
}

x86Emitter::IndirectOperand32 microVuMacFlag(MicroVuState& mvu, u8 instance)
{
	if (instance >= 4)
		return mvuemit::Vi(mvu, REG_MAC_FLAG);
	return x86Emitter::ptr32[&mvu.macFlag[instance]];
}

x86Emitter::IndirectOperand32 microVuClipFlag(MicroVuState& mvu, u8 instance)
{
	if (instance >= 4)
		return mvuemit::Vi(mvu, REG_CLIP_FLAG);
	return x86Emitter::ptr32[&mvu.clipFlag[instance]];
}
