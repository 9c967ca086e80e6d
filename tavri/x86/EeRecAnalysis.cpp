#include "x86/EeRecAnalysis.h"

#include "EE/R5900.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/RecSlotAllocator.h"

#include "Utilities/Exceptions.h"
#include "emitter/x86emitter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

using namespace x86Emitter;

EeInstRecord* eeRecCurrentRecord = nullptr;
u32 eeConstMask = 1;
u32 eeConstFlushed = 1;
alignas(16) u64 eeConstValues[32][2];

namespace
{
const EeInstRecord& Current()
{
	static EeInstRecord terminal = []
	{
		EeInstRecord r;
		eeInstRecordInit(r);
		return r;
	}();
	return eeRecCurrentRecord ? *eeRecCurrentRecord : terminal;
}

u32* GprWord(u32 reg, u32 word)
{
	return &cpuRegs.gpr[reg].UL[word];
}
} // namespace

// --------------------------------------------------------------------------------------
//  Records
// --------------------------------------------------------------------------------------
void eeInstRecordInit(EeInstRecord& record)
{
	std::memset(&record, 0, sizeof(record));
	std::memset(record.gprUse, EeUseLive0 | EeUseLiveHi, sizeof(record.gprUse));
	std::memset(record.fprUse, EeUseLive0, sizeof(record.fprUse));
}

bool eeGprLive(u32 reg)
{
	return Current().gprUse[reg] & (EeUseLive0 | EeUseLiveHi);
}
bool eeGprLive0(u32 reg)
{
	return Current().gprUse[reg] & EeUseLive0;
}
bool eeGprLiveHi(u32 reg)
{
	return Current().gprUse[reg] & EeUseLiveHi;
}
bool eeFprLive0(u32 reg)
{
	return Current().fprUse[reg] & EeUseLive0;
}
bool eeFprLastUse(u32 reg)
{
	return Current().fprUse[reg] & EeUseLastUse;
}

int eeInstRecordAddUse(EeInstRecord& record, u32 reg, bool isWrite)
{
	u8* kinds = isWrite ? record.writeKinds : record.readKinds;
	u8* regs = isWrite ? record.writeRegs : record.readRegs;
	const int count = isWrite ? 3 : 4;
	for (int i = 0; i < count; ++i)
	{
		if (kinds[i] == 0)
		{
			kinds[i] = EeUseKindGpr;
			regs[i] = static_cast<u8>(reg);
			return i;
		}
	}
	return -1;
}

int eeInstFindNextWrite(u32 reg, const EeInstRecord* first, int count, u8 kind)
{
	for (int d = 0; d < count; ++d)
		for (int i = 0; i < 3 && first[d].writeKinds[i]; ++i)
			if (first[d].writeKinds[i] == kind && first[d].writeRegs[i] == reg)
				return d + 1;
	return 0;
}

// --------------------------------------------------------------------------------------
//  Constants
// --------------------------------------------------------------------------------------
void eeConstSet(u32 reg, u64 value)
{
	eeConstMask |= 1u << reg;
	eeConstFlushed &= ~(1u << reg);
	eeConstValues[reg][0] = value;
}

void eeConstReset()
{
	eeConstMask = 1;
	eeConstFlushed = 1;
	eeConstValues[0][0] = eeConstValues[0][1] = 0;
}

void eeConstFlush(u32 reg)
{
	if (reg >= 32 || !((eeConstMask >> reg) & 1) || ((eeConstFlushed >> reg) & 1))
		return;
	EmitMovMemImm(ptr32[GprWord(reg, 0)], static_cast<s32>(eeConstLow(reg)));
	EmitMovMemImm(ptr32[GprWord(reg, 1)], static_cast<s32>(eeConstHigh(reg)));
	eeConstFlushed |= 1u << reg;
}

void eeConstFlushAll()
{
	const u32 pending = eeConstMask & ~eeConstFlushed & ~1u;
	if (!pending)
		return;
	u32 stored[32] = {}; // bit w: word w of the register is stored

	auto word = [](u32 reg, u32 w) { return w ? eeConstHigh(reg) : eeConstLow(reg); };

	// Zero words from a cleared EAX, then all-ones words from a complemented one.
	bool cleared = false;
	int zeros = 0;
	for (u32 reg = 1; reg < 32; ++reg)
	{
		if (!((pending >> reg) & 1))
			continue;
		for (u32 w = 0; w < 2; ++w)
		{
			if (word(reg, w) != 0)
				continue;
			if (!cleared)
			{
				EmitGroup1RegReg(G1::XOR, eax, eax);
				cleared = true;
			}
			EmitMovMemReg(ptr32[GprWord(reg, w)], eax);
			stored[reg] |= 1u << w;
			++zeros;
		}
	}
	u8* const onesStart = EmitPtr;
	int ones = 0;
	u32 onesReg = 0, onesWord = 0;
	for (u32 reg = 1; reg < 32; ++reg)
	{
		if (!((pending >> reg) & 1))
			continue;
		for (u32 w = 0; w < 2; ++w)
		{
			if (word(reg, w) != 0xFFFFFFFFu)
				continue;
			if (ones == 0)
			{
				if (!cleared)
					EmitGroup1RegReg(G1::XOR, eax, eax);
				EmitGroup3Reg(G3::NOT, eax);
			}
			EmitMovMemReg(ptr32[GprWord(reg, w)], eax);
			stored[reg] |= 1u << w;
			onesReg = reg;
			onesWord = w;
			++ones;
		}
	}
	// A lone all-ones word is cheaper as an immediate.
	if (ones == 1 && zeros == 0)
	{
		EmitPtr = onesStart;
		stored[onesReg] &= ~(1u << onesWord);
	}

	for (u32 reg = 1; reg < 32 && eeConstFlushed != eeConstMask; ++reg)
	{
		if (!((pending >> reg) & 1))
			continue;
		for (u32 w = 0; w < 2; ++w)
			if (!((stored[reg] >> w) & 1))
				EmitMovMemImm(ptr32[GprWord(reg, w)], static_cast<s32>(word(reg, w)));
		eeConstFlushed |= 1u << reg;
	}
}

void eeConstClear(u32 reg)
{
	if (reg < 32)
		eeConstMask &= ~(1u << reg);
}

void eeRecFlushGpr(u32 reg)
{
	if (reg == 0)
		return;
	if (eeConstIs(reg))
	{
		eeConstFlush(reg);
		return;
	}
	xmmGprSlotDelete(static_cast<int>(reg), 1);
	mmxSlotDelete(static_cast<s32>(reg), 1);
}

void eeRecDeleteGpr(bool flush, u32 reg)
{
	if (flush)
		eeConstFlush(reg);
	eeConstClear(reg);
	xmmGprSlotDelete(static_cast<int>(reg), flush ? 0 : 2);
	mmxSlotDelete(static_cast<s32>(reg), flush ? 0 : 2);
}

// --------------------------------------------------------------------------------------
//  Low-word moves
// --------------------------------------------------------------------------------------
namespace
{
struct EaxNote
{
	u32 reg = 0; // 0: none (r0 is never stored)
	const u8* at = nullptr;
	u32 op = 0;
};
EaxNote s_eaxNote;
struct HiLoNote
{
	bool lo = false, hi = false; // EAX holds LO's low word, ECX HI's
	bool upper = false;          // of bits 64-127
	const u8* at = nullptr;
	u32 op = 0;
};
HiLoNote s_hiLoNote;
u32 s_opSerial = 0;
// Lower words not stored yet: a copy holds the value, the register file an older one (eeRecLowerLazy).
u32 s_lowerLazy = 0;
u32 s_lazyOp[32] = {}; // the op that made each
u32 s_lowerDefer = 0;  // the result the op being compiled leaves unstored, for RecentPut
} // namespace

// ---- upper words left for later ------------------------------------------------------------------------
// A 32-bit result's upper word is the sign of its lower one. Within a block the ops of a short list (32-bit
// arithmetic and shifts, logic on sign-extended values, 8 to 32-bit loads and stores through a register base)
// leave it unstored: the register is pending, its upper word in memory stale, its value the sign extension of
// its lower word in memory. The pending upper words are stored before any other op, before a branch, at the
// block's end and on the handler side of an access (where an exception may leave the block).
namespace
{
enum class Kind : u8
{
	Other,   // anything else: may read or write anything, call out, raise an exception or end the block
	Arith32, // ADD(U), SUB(U), ADDI(U), LUI and the 32-bit shifts: read only low words, a sign-extended result
	Logic,   // AND, OR, XOR, NOR, SLT(U) and their immediate forms: read upper words unless sign-extended
	Access,  // LB, LBU, LH, LHU, LW, SB, SH, SW: low words of the base and the stored value
	Branch,  // BEQ, BNE and their likely forms: compare, then the delay slot follows
};
struct Look
{
	Kind kind;
	u32 reads; // bit per GPR, r0 left out
	u32 write; // the GPR written, 0 for none
};

Look LookAt(u32 code)
{
	const u32 op = code >> 26, rs = eeOpRs(code), rt = eeOpRt(code), rd = eeOpRd(code);
	const u32 both = ((1u << rs) | (1u << rt)) & ~1u, source = (1u << rs) & ~1u;
	if (code == 0)
		return {Kind::Arith32, 0, 0};
	if (op == 0)
	{
		switch (eeOpFunct(code))
		{
			case 0x00:
			case 0x02:
			case 0x03: return {Kind::Arith32, (1u << rt) & ~1u, rd};
			case 0x04:
			case 0x06:
			case 0x07:
			case 0x20:
			case 0x21:
			case 0x22:
			case 0x23: return {Kind::Arith32, both, rd};
			case 0x24:
			case 0x25:
			case 0x26:
			case 0x27:
			case 0x2A:
			case 0x2B: return {Kind::Logic, both, rd};
			default: return {Kind::Other, 0, 0};
		}
	}
	switch (op)
	{
		case 4:
		case 5:
		case 20:
		case 21: return {Kind::Branch, both, 0};
		case 8:
		case 9: return {Kind::Arith32, source, rt};
		case 10:
		case 11:
		case 12:
		case 13:
		case 14: return {Kind::Logic, source, rt};
		case 15: return {Kind::Arith32, 0, rt};
		case 32:
		case 33:
		case 35:
		case 36:
		case 37: return {Kind::Access, source, rt};
		case 40:
		case 41:
		case 43: return {Kind::Access, both, 0};
		default: return {Kind::Other, 0, 0};
	}
}

// The GPRs whose upper word in memory is stale.
u32 s_upperPending = 0;
// The op being compiled leaves its result's upper word pending (eeRecUpperDeferred).
bool s_upperDefer = false;
// A self-loop's body compiled with its registers pending from the start (eeRecUpperCarry): the loop branch
// and its delay slot leave them so, and its exits store them.
bool s_upperCarry = false;

// EAX is free. Where the compile state is the code's (between ops, not on a handler side after the block), the
// lower word may come from EAX or a copy in ESI or EDI instead of memory.
void StoreUpperFromLow(u32 reg, bool fromCopies)
{
	const int host = fromCopies ? eeRecRecentFind(reg) : -1;
	if (fromCopies && eeRecEaxHolds(reg))
		; // EAX already holds it
	else if (host >= 0)
		EmitMovRegReg(eax, x86Reg32(host));
	else
		EmitMovRegMem(eax, ptr32[GprWord(reg, 0)]);
	EmitGroup2Reg(G2::SAR, eax, 31);
	EmitMovMemReg(ptr32[GprWord(reg, 1)], eax);
}

// Whether the op may run with the pending upper words as they are: it reads no upper word of a pending
// register from memory, and its result is sign-extended.
bool LeavesPending(u32 code, const Look& l)
{
	const u32 pendingRead = l.reads & s_upperPending;
	switch (l.kind)
	{
		case Kind::Arith32: return true;
		case Kind::Access:
			// A constant base may call a handler in line, with no handler side to store them.
			return !eeConstIs(eeOpRs(code));
		case Kind::Logic:
		{
			// Unless it reads a pending register or writes one, the op may combine upper words from memory.
			if (!pendingRead && !((s_upperPending >> l.write) & 1))
				return true;
			const u32 op = code >> 26, rs = eeOpRs(code), rt = eeOpRt(code);
			// The forms that copy an upper word as it is in memory.
			if (pendingRead && op == 0 && rs == rt)
				return false;
			if (pendingRead && (op == 13 || op == 14) && eeOpImmU(code) == 0 && rt != rs)
				return false;
			// Sign-extended sources (all of them, constants too) are worked in their low words alone, into a
			// sign-extended result; with any other partner the upper words are combined as they are in memory.
			return eeRecSextKnown(rs) && (op != 0 || eeRecSextKnown(rt));
		}
		case Kind::Branch:
		{
			// The loop's own branch, comparing sign-extended values by their low words.
			if (!s_upperCarry)
				return false;
			const u32 target = eeRecPc + static_cast<u32>(eeOpImmS(code) * 4);
			return target == eeRecLoopStart && eeRecSextKnown(eeOpRs(code)) && eeRecSextKnown(eeOpRt(code));
		}
		default: return false;
	}
}
} // namespace

u32 eeRecLoopEntryRegs(u32 startPc, u32 endPc)
{
	u32 written = 0, wanted = 0;
	for (u32 pc = startPc; pc < endPc; pc += 4)
	{
		const Look l = LookAt(eeRecFetch(pc));
		if (l.kind == Kind::Other)
			return 0;
		if (l.kind == Kind::Logic || l.kind == Kind::Branch)
			wanted |= l.reads & ~written;
		if (l.write)
			written |= 1u << l.write;
	}
	// A few at most: each costs a test at the block's entry.
	u32 regs = 0;
	for (int k = 0; k < 4 && wanted; ++k)
	{
		regs |= wanted & (0u - wanted);
		wanted &= wanted - 1;
	}
	return regs;
}

u32 eeRecLoopCarriedRegs(u32 startPc, u32 endPc)
{
	u32 read = 0, written = 0, order[32], count = 0;
	for (u32 pc = startPc; pc < endPc; pc += 4)
	{
		const Look l = LookAt(eeRecFetch(pc));
		for (u32 r = 1; r < 32; ++r)
			if (((l.reads & ~written & ~read) >> r) & 1)
				order[count++] = r;
		read |= l.reads & ~written;
		if (l.write)
			written |= 1u << l.write;
	}
	// The first ones (one per copy register) in the order they are read that the loop also writes: each round's
	// result comes back round in its register.
	u32 regs = 0;
	for (u32 i = 0, taken = 0; i < count && taken < static_cast<u32>(EeRecRecentHosts); ++i)
	{
		if ((written >> order[i]) & 1)
		{
			regs |= 1u << order[i];
			++taken;
		}
	}
	return regs;
}

u32 eeRecLoopWrittenRegs(u32 startPc, u32 endPc)
{
	u32 written = 0;
	for (u32 pc = startPc; pc < endPc; pc += 4)
		written |= 1u << LookAt(eeRecFetch(pc)).write;
	return written & ~1u;
}

void eeRecLookAheadReset()
{
	s_lowerLazy = 0;
	s_lowerDefer = 0;
	s_upperPending = 0;
	s_upperDefer = false;
	s_upperCarry = false;
}

void eeRecUpperCarry(u32 regs)
{
	s_upperPending = regs & ~1u;
	s_upperCarry = true;
}

bool eeRecUpperCarrying()
{
	return s_upperCarry;
}

void eeRecUpperSetPending(u32 regs)
{
	s_upperPending = regs;
}

void eeRecUpperBeforeOp(u32 code, bool compiled)
{
	s_upperDefer = false;
	if (!eeRecCurrentBlock || (eeRecInDelaySlot && !s_upperCarry) || !compiled)
	{
		eeRecUpperStorePending();
		return;
	}
	const Look l = LookAt(code);
	if (!LeavesPending(code, l))
	{
		eeRecUpperStorePending();
		return;
	}
	s_upperDefer = true;
}

void eeRecUpperAfterOp(u32 code)
{
	if (!s_upperDefer)
		return;
	s_upperDefer = false;
	// A result kept as a constant is stored whole when the constants are.
	const u32 d = LookAt(code).write;
	if (d && eeConstIs(d))
		s_upperPending &= ~(1u << d);
}

bool eeRecUpperDeferred(u32 reg)
{
	if (!s_upperDefer || reg == 0 || reg >= 32)
		return false;
	s_upperPending |= 1u << reg;
	return true;
}

u32 eeRecUpperPending()
{
	return s_upperPending;
}

void eeRecUpperStore(u32 regs)
{
	for (u32 reg = 1; reg < 32; ++reg)
		if ((regs >> reg) & 1)
			StoreUpperFromLow(reg, false);
}

void eeRecUpperStorePending()
{
	if (!s_upperPending)
		return;
	// The one EAX holds first, while it still does.
	const u32 inEax = s_eaxNote.reg < 32 && eeRecEaxHolds(s_eaxNote.reg) ? s_eaxNote.reg : 0;
	if ((s_upperPending >> inEax) & 1 && inEax)
		StoreUpperFromLow(inEax, true);
	for (u32 reg = 1; reg < 32; ++reg)
		if (reg != inEax && ((s_upperPending >> reg) & 1))
			StoreUpperFromLow(reg, true);
	s_upperPending = 0;
	eeRecForgetEax();
}

// Only while a block is compiled: an op emitted on its own (a test's, a helper's) neither makes nor uses a
// note, since its emit position may repeat one of an earlier emission.
// ---- recent results ---------------------------------------------------------------------------------
namespace
{
// EBX too: an access's fast path leaves it alone, and its way through a handler keeps it.
constexpr int RecentHost[EeRecRecentHosts] = {6 /* ESI */, 7 /* EDI */, 3 /* EBX */};
EeRecRecentState s_recent = {};
EeRecRecentState s_loopEntry = {}; // the copies a self-loop's body starts from
bool s_recentOn = false;           // the op being compiled keeps the copies

bool HostFree(int i)
{
	return !recSlots.x86Slots[RecentHost[i]].inuse;
}

// How many ops after the one being compiled the block reads reg's copy next (round the loop's back edge too);
// a large number when it writes reg first, or never reads it.
constexpr u32 Never = 64;
// From the op after next on: the value of one op's result is the next op's in EAX.
u32 NextRead(u32 reg, u32 from = 0)
{
	if (eeRecInDelaySlot || !reg)
		return Never;
	u32 pc = eeRecPc;
	for (u32 n = 0; n < 32; ++n, pc += 4)
	{
		if (pc >= eeRecEndPc)
		{
			if (!eeRecLoopBody || eeRecLoopStart == 0xFFFFFFFF)
				return Never;
			pc = eeRecLoopStart;
		}
		const Look l = LookAt(eeRecFetch(pc));
		if (l.kind == Kind::Other)
			return Never;
		if ((l.reads >> reg) & 1 && n >= from)
			return n;
		if (l.write == reg)
			return Never;
	}
	return Never;
}

// The host of reg's copy, whatever the op being compiled may use; -1 for none.
int HostOf(u32 reg)
{
	for (int i = 0; i < EeRecRecentHosts; ++i)
		if (reg && s_recent.reg[i] == reg)
			return i;
	return -1;
}

// Stores the lower words of these registers that are still unstored, from their copies.
void StoreLazy(u32 regs)
{
	regs &= s_lowerLazy;
	for (u32 r = 1; r < 32; ++r)
	{
		if (!((regs >> r) & 1))
			continue;
		if (const int h = HostOf(r); h >= 0)
			EmitMovMemReg(ptr32[GprWord(r, 0)], x86Reg32(RecentHost[h]));
		s_lowerLazy &= ~(1u << r);
	}
}

void RecentPut(u32 reg)
{
	constexpr int N = EeRecRecentHosts;
	// A copy of the old value goes; so does its store if it was still to come (the new value replaces it).
	s_lowerLazy &= ~(1u << reg);
	for (int i = 0; i < N; ++i)
		if (s_recent.reg[i] == reg)
			s_recent.reg[i] = 0;
	const bool lazy = s_lowerDefer == reg;
	// Without a copy, a result whose store was left for later is stored now.
	const auto noCopy = [&]
	{
		if (lazy)
			EmitMovMemReg(ptr32[GprWord(reg, 0)], eax);
	};
	// An empty host first, in turn from the one after the last taken.
	int i = -1;
	for (int k = 0; k < N && i < 0; ++k)
		if (const int h = (s_recent.next + k) % N; !s_recent.reg[h] && HostFree(h))
			i = h;
	if (i < 0)
	{
		// The value read again last gives way: one of the copies, or the new one, which then has none.
		u32 last = 0;
		for (int k = 0; k < N; ++k)
		{
			const int h = (s_recent.next + k) % N;
			if (!HostFree(h))
				continue;
			if (const u32 next = NextRead(s_recent.reg[h]); i < 0 || next > last)
			{
				i = h;
				last = next;
			}
		}
		if (i < 0 || (!lazy && NextRead(reg, 1) > last))
		{
			noCopy();
			return;
		}
	}
	// The copy that gives way is stored first if its store was still to come.
	StoreLazy(1u << s_recent.reg[i]);
	EmitMovRegReg(x86Reg32(RecentHost[i]), eax);
	s_recent.reg[i] = reg;
	s_recent.op[i] = s_opSerial;
	s_recent.next = static_cast<u8>((i + 1) % N);
	if (lazy)
	{
		s_lowerLazy |= 1u << reg;
		s_lazyOp[reg] = s_opSerial;
	}
}

// The GPR an op of the list writes.
u32 DestinationOf(u32 code)
{
	const u32 op = code >> 26;
	if (op == 3) // JAL
		return 31;
	// The SPECIAL ops and the pipeline-1 multiplies and HI/LO moves (MMI) of the list write rd.
	if (op == 0 || op == 0x1C)
		return eeOpRd(code);
	if ((op >= 8 && op <= 15) || (op >= 32 && op <= 39))
		return eeOpRt(code);
	return 0;
}
} // namespace

void eeRecRecentClear()
{
	StoreLazy(s_lowerLazy);
	s_recent = {};
}

u32 eeRecRecentBeforeOp(void (*emit)())
{
	const bool kept = emit && eeRecCurrentBlock && eeRecOpKeepsRecent(emit);
	if (!kept)
		eeRecRecentClear();
	const u32 token = (s_opSerial << 2) | (s_recentOn ? 2u : 0u) | (kept ? 1u : 0u);
	s_recentOn = kept;
	return token;
}

void eeRecRecentAfterOp(u32 token, u32 code)
{
	if (!(token & 1))
	{
		eeRecRecentClear();
	}
	else if (const u32 d = DestinationOf(code))
	{
		// A copy made before this op holds the old value.
		for (int i = 0; i < EeRecRecentHosts; ++i)
			if (s_recent.reg[i] == d && s_recent.op[i] < (token >> 2))
				s_recent.reg[i] = 0;
		if (s_recent.sextOp[d] < (token >> 2))
			s_recent.sext &= ~(1u << d);
		// The op wrote d: an older value's store that was still to come is not wanted any more.
		if (((s_lowerLazy >> d) & 1) && s_lazyOp[d] < (token >> 2))
			s_lowerLazy &= ~(1u << d);
	}
	s_recentOn = (token & 2) != 0;
}

int eeRecRecentFind(u32 reg)
{
	if (!s_recentOn || reg == 0)
		return -1;
	for (int i = 0; i < EeRecRecentHosts; ++i)
		if (s_recent.reg[i] == reg && HostFree(i))
			return RecentHost[i];
	return -1;
}

void eeRecRecentForgetHost(int host)
{
	for (int i = 0; i < EeRecRecentHosts; ++i)
	{
		if (RecentHost[i] != host || !s_recent.reg[i])
			continue;
		StoreLazy(1u << s_recent.reg[i]);
		s_recent.reg[i] = 0;
	}
}

void eeRecEaxOpGprLow(G1 op, u32 reg)
{
	if (const int host = eeRecRecentFind(reg); host >= 0)
		EmitGroup1RegReg(op, eax, x86Reg32(host));
	else
		EmitAluRegMem(op, eax, ptr32[GprWord(reg, 0)]);
}

void eeRecRecentEnterLoop(u32 regs)
{
	for (int i = 0; i < EeRecRecentHosts; ++i)
	{
		s_recent.reg[i] = 0;
		if (!regs || !HostFree(i))
			continue;
		const u32 reg = static_cast<u32>(std::countr_zero(regs));
		regs &= regs - 1;
		EmitMovRegMem(x86Reg32(RecentHost[i]), ptr32[GprWord(reg, 0)]);
		s_recent.reg[i] = reg;
		s_recent.op[i] = s_opSerial;
	}
	s_recent.next = 0;
	s_loopEntry = s_recent;
}

void eeRecRecentEndRound()
{
	StoreLazy(s_lowerLazy);
	constexpr int N = EeRecRecentHosts, InEax = N;
	const EeRecRecentState& entry = s_loopEntry;
	// Where each value is now: in its own host register, in another one, or (stored by every op that wrote it)
	// in the register file (-1).
	int now[N];
	bool pending[N];
	for (int i = 0; i < N; ++i)
	{
		now[i] = -1;
		for (int h = 0; h < N; ++h)
			if (entry.reg[i] && s_recentOn && s_recent.reg[h] == entry.reg[i] && HostFree(h))
				now[i] = h;
		pending[i] = entry.reg[i] && now[i] != i;
	}
	const auto source = [&](int i) { return now[i] == InEax ? eax : x86Reg32(RecentHost[now[i]]); };
	for (int left = N; left > 0; --left)
	{
		// A move whose host holds no value another move still needs; when only rounds of moves are left (each
		// host the source of the next), one source goes to EAX first (EAX is free at the back edge).
		int i = -1;
		for (int k = 0; k < N && i < 0; ++k)
		{
			if (!pending[k])
				continue;
			bool needed = false;
			for (int j = 0; j < N; ++j)
				needed |= pending[j] && j != k && now[j] == k;
			if (!needed)
				i = k;
		}
		if (i < 0)
		{
			for (int k = 0; k < N && i < 0; ++k)
				if (pending[k])
					i = k;
			if (i < 0)
				break;
			EmitMovRegReg(eax, x86Reg32(RecentHost[i]));
			for (int j = 0; j < N; ++j)
				if (pending[j] && now[j] == i)
					now[j] = InEax;
		}
		const x86Reg32 to(RecentHost[i]);
		if (now[i] >= 0)
			EmitMovRegReg(to, source(i));
		else
			EmitMovRegMem(to, ptr32[GprWord(entry.reg[i], 0)]);
		pending[i] = false;
	}
	// What follows on the way out (the stores of the upper words left pending) reads the register file.
	for (int i = 0; i < N; ++i)
		s_recent.reg[i] = 0;
	s_eaxNote = {};
}

bool eeRecSextKnown(u32 reg)
{
	if (reg == 0)
		return true;
	if (reg >= 32)
		return false;
	if (eeConstIs(reg))
	{
		const u64 v = eeConstValues[reg][0];
		return v == static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
	}
	return s_recentOn && ((s_recent.sext >> reg) & 1);
}

void eeRecMarkSext(u32 reg)
{
	if (!s_recentOn || reg == 0 || reg >= 32)
		return;
	s_recent.sext |= 1u << reg;
	s_recent.sextOp[reg] = s_opSerial;
}

void eeRecAssumeSext(u32 regs)
{
	regs &= ~1u;
	s_recent.sext |= regs;
	for (u32 r = 1; r < 32; ++r)
		if ((regs >> r) & 1)
			s_recent.sextOp[r] = s_opSerial;
}

bool eeRecAllSextKnown(u32 regs)
{
	for (u32 r = 1; r < 32; ++r)
		if (((regs >> r) & 1) && !eeRecSextKnown(r))
			return false;
	return true;
}

EeRecRecentState eeRecRecentSave()
{
	return s_recent;
}

void eeRecRecentRestore(const EeRecRecentState& state)
{
	s_recent = state;
}

void eeRecNoteEaxHolds(u32 reg)
{
	if (!eeRecCurrentBlock)
	{
		s_eaxNote = {};
		return;
	}
	if (s_recentOn)
		RecentPut(reg);
	s_eaxNote = EaxNote{reg, EmitPtr, s_opSerial};
}

bool eeRecEaxHolds(u32 reg)
{
	const EaxNote& n = s_eaxNote;
	return eeRecCurrentBlock && reg != 0 && n.reg == reg && n.at == EmitPtr &&
		   (n.op == s_opSerial || n.op + 1 == s_opSerial);
}

void eeRecForgetEax()
{
	s_eaxNote = {};
	s_hiLoNote = {};
}

void eeRecNoteHiLoHeld(bool upper, bool lo, bool hi)
{
	s_hiLoNote = {};
	if (eeRecCurrentBlock)
		s_hiLoNote = HiLoNote{lo, hi, upper, EmitPtr, s_opSerial};
}

int eeRecHiLoHolder(u32 reg, bool upper)
{
	const HiLoNote& n = s_hiLoNote;
	if (!eeRecCurrentBlock || n.upper != upper || n.at != EmitPtr || (n.op != s_opSerial && n.op + 1 != s_opSerial))
		return -1;
	if (reg == 33 && n.lo)
		return eax.Id;
	if (reg == 32 && n.hi)
		return ecx.Id;
	return -1;
}

void eeRecEaxNextOp()
{
	++s_opSerial;
}

void eeRecLoadLowToEax(u32 reg)
{
	if (eeRecEaxHolds(reg))
		return;
	if (const int host = eeRecRecentFind(reg); host >= 0)
		EmitMovRegReg(eax, x86Reg32(host));
	else
		EmitMovRegMem(eax, ptr32[GprWord(reg, 0)]);
}

void eeRecStoreEaxResult(u32 reg, bool skipLow)
{
	// The register file's lower word is the one to keep only when it is stored.
	if (skipLow && ((s_lowerLazy >> reg) & 1))
		skipLow = false;
	const bool lazy = !skipLow && eeRecLowerMayWait(reg);
	if (eeRecUpperDeferred(reg))
	{
		if (!skipLow && !lazy)
			EmitMovMemReg(ptr32[GprWord(reg, 0)], eax);
	}
	else
	{
		eeRecStoreEaxSignExtended(reg, skipLow || lazy);
	}
	eeRecMarkSext(reg);
	eeRecNoteLazyResult(reg, lazy);
}

void eeRecNoteLazyResult(u32 reg, bool lazy)
{
	s_lowerDefer = lazy ? reg : 0;
	eeRecNoteEaxHolds(reg);
	s_lowerDefer = 0;
}

void eeRecLoadGprToX86(u32 reg, int x86)
{
	const x86Reg32 to(x86);
	if (reg == 0)
	{
		EmitGroup1RegReg(G1::XOR, to, to);
		return;
	}
	if (eeConstIs(reg))
	{
		EmitMovRegImm(to, static_cast<s32>(eeConstLow(reg)));
		return;
	}
	const int xmm = xmmSlotOf(static_cast<int>(reg), XmmGpr);
	if (xmm >= 0 && (recSlots.xmmSlots[xmm].mode & SlotModeWrite))
	{
		EmitMovdFromXmm(to, x86RegXMM(xmm));
		return;
	}
	const int mm = mmxSlotOf(static_cast<s32>(reg));
	if (mm >= 0 && (recSlots.mmxSlots[mm].mode & SlotModeWrite))
	{
		EmitSimdOpRegReg(SimdOp(0x00, 0x7E), x86RegMMX(mm), x86RegMMX(x86));
		recSlots.mmxUsed = 1;
		return;
	}
	if (eeRecEaxHolds(reg))
	{
		EmitMovRegReg(to, eax);
		return;
	}
	if (const int host = eeRecRecentFind(reg); host >= 0)
	{
		EmitMovRegReg(to, x86Reg32(host));
		return;
	}
	EmitMovRegMem(to, ptr32[GprWord(reg, 0)]);
}

void eeRecStoreGprTo(u32 reg, const IndirectOperand& dst)
{
	const IndirectOperand32 to(dst);
	if (eeConstIs(reg))
	{
		EmitMovMemImm(to, static_cast<s32>(eeConstLow(reg)));
		return;
	}
	const int xmm = xmmSlotOf(static_cast<int>(reg), XmmGpr);
	if (xmm >= 0)
	{
		if (XmmKindTable[xmm] == XmmDomainInt)
			EmitMovdStore(to, x86RegXMM(xmm));
		else
			EmitMovPairStore(Simd::MOVSS, to, x86RegXMM(xmm));
		return;
	}
	const int mm = mmxSlotOf(static_cast<s32>(reg));
	if (mm >= 0)
	{
		EmitSimdOpRegMem(SimdOp(0x00, 0x7E), x86RegMMX(mm), to);
		recSlots.mmxUsed = 1;
		return;
	}
	EmitMovRegMem(eax, ptr32[GprWord(reg, 0)]);
	EmitMovMemReg(to, eax);
}

void eeRecStoreEaxSignExtended(u32 reg, bool skipLow)
{
	EmitByte(0x99); // CDQ
	if (!skipLow)
		EmitMovMemReg(ptr32[GprWord(reg, 0)], eax);
	EmitMovMemReg(ptr32[GprWord(reg, 1)], edx);
}

void recEnsureInstRecords(EeInstRecord*& records, u32& capacity, u32 count, const wchar_t* name)
{
	if (capacity >= count)
		return;
	const u32 grownCapacity = count + 9;
	auto* grown = static_cast<EeInstRecord*>(std::malloc(grownCapacity * sizeof(EeInstRecord)));
	if (!grown)
		throw Exception::OutOfMemory(name);
	std::free(records);
	records = grown;
	capacity = grownCapacity;
}

// ---- lower words left for later ---------------------------------------------------------------------------
namespace
{
bool Traps(u32 code)
{
	const u32 op = code >> 26, funct = code & 0x3F;
	return op == 8 || (op == 0 && (funct == 0x20 || funct == 0x22));
}

// Whether the op's code takes reg's lower word from EAX or a copy, never from the register file. For an op
// still to come (now false) the forms alone; for the op being compiled also what is known of its operands.
bool ReadsThroughCopies(u32 code, u32 reg, bool now)
{
	const u32 op = code >> 26, rs = eeOpRs(code), rt = eeOpRt(code), rd = eeOpRd(code);
	if (op == 0)
	{
		switch (code & 0x3F)
		{
			case 0x00: // SLL, SRL, SRA and the variable forms: the value and the amount through EAX or a copy
			case 0x02:
			case 0x03:
			case 0x04:
			case 0x06:
			case 0x07:
			case 0x21: // ADDU, SUBU
			case 0x23: return true;
			case 0x24: // AND, OR, XOR, NOR: the low word through EAX, unless one source is itself or a constant
			case 0x25: // changed in place in memory
			case 0x26:
			case 0x27:
				if (rs == rt)
					return false;
				return !now || !(rd == reg && (eeConstIs(rs) || eeConstIs(rt)));
			case 0x2A: // SLT, SLTU: low words alone for sign-extended operands
			case 0x2B: return !now || (eeRecSextKnown(rs) && eeRecSextKnown(rt));
			default: return false;
		}
	}
	switch (op)
	{
		case 9: return true; // ADDIU
		case 10:             // SLTI, SLTIU
		case 11: return !now || eeRecSextKnown(rs);
		case 12: // ANDI, ORI, XORI: not in place, and not with 0 (which copies the word from memory)
		case 13:
		case 14: return rt != rs && eeOpImmU(code) != 0;
		case 32: // the accesses through a register base: base and stored value through EAX or a copy
		case 33:
		case 35:
		case 36:
		case 37:
		case 40:
		case 41:
		case 43: return !now || !eeConstIs(rs);
		default: return false;
	}
}
} // namespace

bool eeRecLowerMayWait(u32 reg)
{
	if (!eeRecCurrentBlock || !s_recentOn || eeRecInDelaySlot || reg == 0 || reg >= 32)
		return false;
	// A later op of the straight line overwrites the register before anything could see the register file.
	u32 pc = eeRecPc;
	for (u32 n = 0; n < 8 && pc < eeRecEndPc; ++n, pc += 4)
	{
		const u32 code = eeRecFetch(pc);
		const Look l = LookAt(code);
		if (l.kind == Kind::Other || l.kind == Kind::Branch || Traps(code))
			return false;
		if (((l.reads >> reg) & 1) && !ReadsThroughCopies(code, reg, false))
			return false;
		if (l.write == reg)
			return true;
	}
	return false;
}

void eeRecLowerBeforeOp(u32 code, bool keeper)
{
	if (!s_lowerLazy)
		return;
	const Look l = LookAt(code);
	if (!keeper || eeRecInDelaySlot || l.kind == Kind::Other || l.kind == Kind::Branch || Traps(code) ||
		(l.kind == Kind::Access && eeConstIs(eeOpRs(code))))
	{
		StoreLazy(s_lowerLazy);
		return;
	}
	for (u32 r = 1; r < 32; ++r)
		if (((l.reads & s_lowerLazy) >> r) & 1 && !ReadsThroughCopies(code, r, true))
			StoreLazy(1u << r);
}

void eeRecLowerStoreLazy()
{
	StoreLazy(s_lowerLazy);
}

EeRecLazyLowers eeRecLowerLazy()
{
	EeRecLazyLowers lazy = {};
	for (u32 r = 1; r < 32 && lazy.count < EeRecRecentHosts; ++r)
	{
		if (!((s_lowerLazy >> r) & 1))
			continue;
		if (const int h = HostOf(r); h >= 0)
		{
			lazy.reg[lazy.count] = static_cast<u8>(r);
			lazy.host[lazy.count++] = static_cast<u8>(RecentHost[h]);
		}
	}
	return lazy;
}

void eeRecLowerStore(const EeRecLazyLowers& lazy)
{
	for (u32 i = 0; i < lazy.count; ++i)
		EmitMovMemReg(ptr32[GprWord(lazy.reg[i], 0)], x86Reg32(lazy.host[i]));
}
