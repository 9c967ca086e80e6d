#include "x86/EeRecAnalysis.h"

#include "EE/R5900.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/RecSlotAllocator.h"

#include "Utilities/Exceptions.h"
#include "emitter/x86emitter.h"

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
u32 s_opSerial = 0;
} // namespace

// Only while a block is compiled: an op emitted on its own (a test's, a helper's) neither makes nor uses a
// note, since its emit position may repeat one of an earlier emission.
// ---- recent results ---------------------------------------------------------------------------------
namespace
{
constexpr int RecentHost[2] = {6 /* ESI */, 7 /* EDI */};
EeRecRecentState s_recent = {};
bool s_recentOn = false; // the op being compiled keeps the copies

bool HostFree(int i)
{
	return !recSlots.x86Slots[RecentHost[i]].inuse;
}

void RecentPut(u32 reg)
{
	for (int i = 0; i < 2; ++i)
		if (s_recent.reg[i] == reg)
			s_recent.reg[i] = 0;
	int i = s_recent.next;
	if (s_recent.reg[i ^ 1] == 0 && s_recent.reg[i] != 0)
		i ^= 1;
	if (!HostFree(i))
		i ^= 1;
	if (!HostFree(i))
		return;
	EmitMovRegReg(x86Reg32(RecentHost[i]), eax);
	s_recent.reg[i] = reg;
	s_recent.op[i] = s_opSerial;
	s_recent.next = static_cast<u8>(i ^ 1);
}

// The GPR an op of the list writes.
u32 DestinationOf(u32 code)
{
	const u32 op = code >> 26;
	if (op == 0)
		return eeOpRd(code);
	if ((op >= 8 && op <= 15) || (op >= 32 && op <= 39))
		return eeOpRt(code);
	return 0;
}
} // namespace

void eeRecRecentClear()
{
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
		for (int i = 0; i < 2; ++i)
			if (s_recent.reg[i] == d && s_recent.op[i] < (token >> 2))
				s_recent.reg[i] = 0;
		if (s_recent.sextOp[d] < (token >> 2))
			s_recent.sext &= ~(1u << d);
	}
	s_recentOn = (token & 2) != 0;
}

int eeRecRecentFind(u32 reg)
{
	if (!s_recentOn || reg == 0)
		return -1;
	for (int i = 0; i < 2; ++i)
		if (s_recent.reg[i] == reg && HostFree(i))
			return RecentHost[i];
	return -1;
}

void eeRecEaxOpGprLow(G1 op, u32 reg)
{
	if (const int host = eeRecRecentFind(reg); host >= 0)
		EmitGroup1RegReg(op, eax, x86Reg32(host));
	else
		EmitAluRegMem(op, eax, ptr32[GprWord(reg, 0)]);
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
	eeRecStoreEaxSignExtended(reg, skipLow);
	eeRecMarkSext(reg);
	eeRecNoteEaxHolds(reg);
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
