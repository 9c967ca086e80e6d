/*
 * Emits the x86 code that keeps the VU status, MAC and clip flags while a block is compiled: the
 * update after an FMAC result, the CLIP op, the lower ops that read or set flags, and the
 * write-back points between them. Flag values live in instances in memory, found through each
 * instruction record's slots or the current read and write pointers. Producers store to their
 * record's slot, readers load through `ReadAt`, and `superVuEmitFlagPoint` moves the read pointers
 * or emits copies between instances. The write pointers are only read here. Most emitters also use
 * eax as scratch without allocating it.
 */
#include "x86/superVU/SuperVuFlags.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuLanes.h"
#include "x86/superVU/SuperVuXmm.h"

#include "x86/RecSlotAllocator.h"

#include "Config.h"
#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"

#include <algorithm>

using namespace x86Emitter;

namespace
{
using Vec = SuperVuLaneConst::Vec;

alignas(16) constexpr Vec AbsMask = {{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}};
alignas(16) constexpr Vec PlusOne = {{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}};
alignas(16) constexpr Vec MinusOne = {{0xbf800000, 0xbf800000, 0xbf800000, 0xbf800000}};
// Where the flag update keeps a host XMM register it borrows.
alignas(16) u32 s_borrowed[4];

// A lane mask with x and w swapped, y and z swapped (the lanes of a register after SHUFPS 0x1B).
constexpr u8 Reversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

using SuperVuInfo::Fs;
using SuperVuInfo::Ft;
using SuperVuInfo::Temp;

u8 ViType()
{
	return static_cast<u8>(X86VuVi | (superVuCurVu ? X86Vu1 : 0));
}
u32* Vi(u32 reg)
{
	return &superVuCurRegs->VI[reg].UL[0];
}
// The address this pair reads the register from, which can be an earlier instance instead of the
// VI home. Flag readers must go through it, or they would see a value of the wrong age.
u32* ReadAt(u32 reg)
{
	return static_cast<u32*>(superVuViAddress(1, reg));
}

// The caller gives the register back with `x86SlotFree`.
int TempReg(bool eightBit = false)
{
	return x86SlotAlloc(-1, X86Temp, 0, static_cast<u8>(SlotModeWrite | (eightBit ? SlotMode8Bit : 0)));
}

// VI[it] taken for writing in a register with an 8-bit form; -1 for it 0.
int ViDest(u32 it, bool eightBit = false)
{
	if (it == 0)
		return -1;
	return x86SlotAlloc(-1, ViType(), static_cast<int>(it),
						static_cast<u8>(SlotModeWrite | (eightBit ? SlotMode8Bit : 0)));
}

// The immediate is split in the word: bit 21 becomes bit 11 and bits 0-10 stay. 0x00200003 gives
// 0x803.
u32 Imm12(u32 code)
{
	return ((code >> 10) & 0x800) | (code & 0x7ff);
}
u32 Imm24(u32 code)
{
	return code & 0xffffff;
}

// `x` is scratch for the clamp. When the result already sits in it there is no spare register, so
// the variant that works in place is taken.
void ClampResult(const x86RegXMM& r, const x86RegXMM& x, u32 mask)
{
	if (r != x)
		superVuClampTempTable[mask](r, x);
	else
		superVuClampRegTable[mask](r, r);
}
} // namespace

// Works on the bit pattern with integer compares. The first is signed, so negative floats count as
// small and pass: 0x7fc00000 becomes 0x7f7fffff. The second is unsigned, so positive floats pass:
// 0xffc00000 becomes 0xff7fffff. Infinities and NaNs both end as the largest finite value of their
// sign.
void superVuClampMemFloat(const u32* value)
{
	if (!EmuConfig.Cpu.Recompiler.vuOverflow)
		return;
	EmitGroup1MemImm(G1::CMP, ptr32[value], 0x7f800000);
	const PendingJump belowInf = EmitJump(Cond::L, 1);
	EmitMovMemImm(ptr32[value], 0x7f7fffff);
	belowInf.SetTarget();
	EmitGroup1MemImm(G1::CMP, ptr32[value], static_cast<s32>(0xff800000));
	const PendingJump aboveMinusInf = EmitJump(Cond::B, 1);
	EmitMovMemImm(ptr32[value], static_cast<s32>(0xff7fffff));
	aboveMinusInf.SetTarget();
}

// Builds MAC with the zero bits in 0-3 and the sign bits in 4-7, x highest in each group, for the
// dest lanes only. A result of (-2, 0, 3, 0) with all lanes written gives zero bits 0x5 and sign
// bits 0x80, so MAC is 0x85 and status gains 0x82 and 0x41.
void superVuUpdateFlags(VuRegisterFile& vu, const x86RegXMM& r, u32 info)
{
	const u32 mask = VuField::dest(vu.code);
	const x86RegXMM x = Temp(info);
	const auto& rec = EmuConfig.Cpu.Recompiler;
	if (!(info & SuperVuInfo::WritesFlags))
	{
		// With no flags to compute, the clamp is the only work left, and it runs only with both
		// overflow options on.
		if (rec.vuExtraOverflow && rec.vuOverflow)
			ClampResult(r, x, mask);
		return;
	}

	SuperVuInstruction* const self = superVuCurInstr;
	u32* macAt = self ? self->macSlot : nullptr;
	if (!macAt)
	{
		Console.WriteLine("VU ALLOCATION WARNING: Using Mac Flag Previous Address!");
		macAt = superVuMacWrite;
	}
	u32* const statusAt = self && self->statusSlot ? self->statusSlot : superVuStatusWrite;
	// The status before this op, needed because its sticky bits carry over into the new instance.
	const u32* const prev = superVuStatusWrite;

	const int m = TempReg();
	const int f = TempReg();
	const x86Reg32 rm(m), rf(f);

	// Y: a register to compare in. The temporary serves unless the result is in it.
	enum class Restore
	{
		Shuffle,
		Load,
		Free
	} restore = Restore::Shuffle;
	x86RegXMM y = x;
	if (r == x)
	{
		const int extra = superVuExtraTempXmm(info);
		if (extra >= 0)
		{
			y = x86RegXMM(extra);
			restore = Restore::Free;
		}
		else
		{
			// Register 0 or 1, whichever is not the result. It may hold a live value, so it is
			// saved here and reloaded at the end.
			y = x86RegXMM(r.Id == 0 ? 1 : 0);
			EmitMovapsStore(Simd::MOVAPS, ptr128[s_borrowed], y);
			restore = Restore::Load;
		}
	}

	// Reversed lanes put x in bit 3 of MOVMSKPS and w in bit 0, the order of the MAC and dest bits.
	EmitShufps(r, r, 0x1b);
	EmitMovRegMem(rf, ptr32[prev]);
	// Bits 0-3 describe the latest result alone and start clear; bits 4-11, the sticky ones among
	// them, are kept.
	EmitGroup1RegImm(G1::AND, rf, 0xff0);
	if (rec.vuOverflow)
		superVuClampTempTable[Reversed[mask]](r, y);
	// y becomes zero, then all ones in each lane equal to zero. Negative zero compares equal too,
	// so it counts as a zero lane.
	EmitSimdOpRegReg(Simd::XORPS, y, y);
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::EQ, y, r);
	EmitMovmskps(eax, y);
	// Zero lanes are blanked before the sign bits are taken, so negative zero does not set a sign
	// flag.
	EmitSimdOpRegReg(Simd::ANDNPS, y, r);
	EmitMovmskps(rm, y);

	// The AND drops lanes outside dest and sets the host flags for the jump. When the jump is
	// taken rm is already 0, so skipping the shift loses nothing.
	EmitGroup1RegImm(G1::AND, rm, static_cast<s32>(mask));
	const PendingJump noSign = EmitJump(Cond::E, 1);
	// Bit 1 is the sign flag and bit 7 its sticky copy; 0x41 below does the same for zero with
	// bits 0 and 6.
	EmitGroup1RegImm(G1::OR, rf, 0x82);
	EmitGroup2Reg(G2::SHL, rm, 4);
	const bool oneLane = mask == 8 || mask == 4 || mask == 2 || mask == 1;
	PendingJump done;
	if (oneLane)
		done = EmitJump(Cond::Always, 1); // a negative lane is not zero
	noSign.SetTarget();
	EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(mask));
	const PendingJump noZero = EmitJump(Cond::E, 1);
	EmitGroup1RegImm(G1::OR, rf, 0x41);
	EmitGroup1RegReg(G1::OR, rm, eax);
	noZero.SetTarget();
	if (oneLane)
		done.SetTarget();

	// Only a result outside the temporary is turned back to x, y, z, w order. One that sits in the
	// temporary stays reversed and cannot be used as a normal vector afterwards.
	switch (restore)
	{
		case Restore::Shuffle: EmitShufps(r, r, 0x1b); break;
		case Restore::Load: EmitMovapsLoad(Simd::MOVAPS, y, ptr128[s_borrowed]); break;
		case Restore::Free: xmmSlotFree(y.Id); break;
	}
	EmitMovMemReg(ptr32[macAt], rm);
	EmitMovMemReg(ptr32[statusAt], rf);
	x86SlotFree(m);
	x86SlotFree(f);
}

// Shifts the previous clip value left by 6 and puts the six new judgements below it, so 24 bits
// hold the last four CLIPs. With fs (5, -3, 0) and w 2, +x and -y are set, which is 0x09; a
// previous value of 0x01 gives 0x49.
void superVuRecCLIP(VuRegisterFile& vu, u32 info)
{
	SuperVuInstruction* const self = superVuCurInstr;
	u32* const clipAt = self ? self->clipSlot : nullptr;
	if (!clipAt)
	{
		Console.WriteLine("skipping vu clip");
		return;
	}
	const u32* const prev = superVuClipWrite;
	// The value from before this CLIP is brought to the VI home if it lives in another instance.
	if (prev != Vi(REG_CLIP_FLAG))
	{
		EmitMovRegMem(eax, ptr32[prev]);
		EmitMovMemReg(ptr32[Vi(REG_CLIP_FLAG)], eax);
	}
	const int a = TempReg(true);
	const int b = TempReg(true);
	const x86Reg32 ra(a), rb(b);
	const x86RegXMM s = Fs(info), t = Ft(info), x = Temp(info);
	const x86RegXMM t1((info >> 16) & 0xf), t2((info >> 20) & 0xf);
	// The slots are released early, but both registers serve as scratch to the end of the
	// function. Nothing that allocates an XMM register may be added below.
	xmmSlotFree(t1.Id);
	xmmSlotFree(t2.Id);

	// X = |w| and t1 = -|w| in every lane (VF0's w is 1.0).
	if (VuField::ft(vu.code) == 0)
	{
		EmitMovapsLoad(Simd::MOVAPS, x, ptr128[&PlusOne]);
		EmitMovapsLoad(Simd::MOVAPS, t1, ptr128[&MinusOne]);
	}
	else
	{
		EmitSimdOpRegRegImm8(Simd::PSHUFD, x, t, 0xff);
		EmitSimdOpRegMem(Simd::ANDPS, x, ptr128[&AbsMask]);
		EmitMovapsRegReg(Simd::MOVAPS, t1, x);
		EmitSimdOpRegMem(Simd::ORPS, t1, ptr128[&SuperVuLaneConst::Sign]);
	}
	EmitMovRegMem(eax, ptr32[prev]);
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::NLE, t1, s); // fs < -|w| (and NaN)
	EmitSimdCompare(Simd::CMP.PS, SimdCmp::LT, x, s);   // fs > |w|
	EmitGroup2Reg(G2::SHL, eax, 6);
	// x is copied before the first interleave overwrites it, as the high half is needed for z.
	EmitMovapsRegReg(Simd::MOVAPS, t2, x);
	EmitSimdOpRegReg(Simd::UNPCKLPS, x, t1);
	EmitSimdOpRegReg(Simd::UNPCKHPS, t2, t1);
	EmitMovmskps(ra, x);  // +x -x +y -y
	EmitMovmskps(rb, t2); // +z -z (+w -w)
	// Only z is kept from this half; the w pair is w compared with its own magnitude and has no
	// clip bits.
	EmitGroup1RegImm(G1::AND, rb, 3);
	EmitGroup2Reg(G2::SHL, rb, 4);
	EmitGroup1RegReg(G1::OR, eax, rb);
	EmitGroup1RegImm(G1::AND, ra, 0xf);
	EmitGroup1RegReg(G1::OR, eax, ra);
	EmitGroup1RegImm(G1::AND, eax, 0xffffff);
	EmitMovMemReg(ptr32[clipAt], eax);
	x86SlotFree(a);
	x86SlotFree(b);
}

// ---- the lower flag instructions --------------------------------------------------------------------------------
void superVuRecFSAND(VuRegisterFile& vu, u32)
{
	const int r = ViDest(VuField::it(vu.code));
	if (r < 0)
		return;
	EmitMovRegMem(x86Reg32(r), ptr32[ReadAt(REG_STATUS_FLAG)]);
	EmitGroup1RegImm(G1::AND, x86Reg32(r), static_cast<s32>(Imm12(vu.code)));
}

void superVuRecFSOR(VuRegisterFile& vu, u32)
{
	const int r = ViDest(VuField::it(vu.code));
	if (r < 0)
		return;
	// Loaded zero-extended from 16 bits, because an OR, unlike the AND of FSAND, would not clear
	// the upper half.
	EmitMovExtendReg16Mem(false, x86Reg32(r), ptr16[ReadAt(REG_STATUS_FLAG)]);
	EmitGroup1RegImm(G1::OR, x86Reg32(r), static_cast<s32>(Imm12(vu.code)));
}

void superVuRecFSEQ(VuRegisterFile& vu, u32)
{
	const int r = ViDest(VuField::it(vu.code), true);
	if (r < 0)
		return;
	EmitMovExtendReg16Mem(false, eax, ptr16[ReadAt(REG_STATUS_FLAG)]);
	// The register is cleared before the compare, since XOR changes the host flags and SETcc
	// writes only the low byte.
	EmitGroup1RegReg(G1::XOR, x86Reg32(r), x86Reg32(r));
	EmitGroup1RegImm(G1::CMP, ax, static_cast<s32>(Imm12(vu.code)));
	EmitSetccReg(Cond::E, x86Reg8(r));
}

void superVuRecFSSET(VuRegisterFile& vu, u32)
{
	SuperVuInstruction* const self = superVuCurInstr;
	u32* const at = self && self->statusSlot ? self->statusSlot : superVuStatusWrite;
	EmitMovRegMem(eax, ptr32[superVuStatusWrite]);
	// The six low bits come from the current status and bits 6-11 from the immediate, so sticky
	// bits missing from the immediate are cleared.
	EmitGroup1RegImm(G1::AND, eax, 0x3f);
	if (const u32 sticky = Imm12(vu.code) & 0xfc0)
		EmitGroup1RegImm(G1::OR, eax, static_cast<s32>(sticky));
	EmitMovMemReg(ptr32[at], eax);
}

namespace
{
// Rt := VI[is] (from the register holding it, else zero-extended from its home).
void CopyVi(u32 is, const x86Reg32& rt)
{
	const int rs = is ? x86SlotOf(static_cast<int>(is), ViType()) : -1;
	if (rs >= 0)
	{
		if (rs != rt.Id)
			EmitMovRegReg32(rt, x86Reg32(rs));
	}
	else if (is == 0)
		EmitGroup1RegReg(G1::XOR, rt, rt);
	else
		EmitMovExtendReg16Mem(false, rt, ptr16[Vi(is)]);
}
} // namespace

void superVuRecFMAND(VuRegisterFile& vu, u32)
{
	const u32 it = VuField::it(vu.code), is = VuField::is(vu.code);
	if (it == 0)
		return;
	// The source is marked needed before the destination is allocated, so that the allocation does
	// not take its register. With `is` equal to `it`, one register is both read and written.
	x86SlotMarkNeeded(static_cast<int>(is), ViType());
	const int rt =
		is == it ? x86SlotAlloc(-1, ViType(), static_cast<int>(it), SlotModeRead | SlotModeWrite) : ViDest(it);
	if (is != it)
		CopyVi(is, x86Reg32(rt));
	EmitAluRegMem(G1::AND, x86Reg16(rt), ptr16[ReadAt(REG_MAC_FLAG)]);
}

void superVuRecFMOR(VuRegisterFile& vu, u32)
{
	const u32 it = VuField::it(vu.code), is = VuField::is(vu.code);
	if (it == 0)
		return;
	const u16* const mac = reinterpret_cast<const u16*>(ReadAt(REG_MAC_FLAG));
	if (is == 0)
	{
		const int rt = ViDest(it);
		EmitMovExtendReg16Mem(false, x86Reg32(rt), ptr16[mac]);
		return;
	}
	if (is == it)
	{
		const int rt = x86SlotAlloc(-1, ViType(), static_cast<int>(it), SlotModeRead | SlotModeWrite);
		EmitAluRegMem(G1::OR, x86Reg16(rt), ptr16[mac]);
		return;
	}
	x86SlotMarkNeeded(static_cast<int>(is), ViType());
	// Looked up, not allocated: a source that is in no register is ORed straight from its home.
	const int rs = x86SlotOf(static_cast<int>(is), ViType());
	const int rt = ViDest(it);
	EmitMovExtendReg16Mem(false, x86Reg32(rt), ptr16[mac]);
	if (rs >= 0)
		EmitGroup1RegReg(G1::OR, x86Reg16(rt), x86Reg16(rs));
	else
		EmitAluRegMem(G1::OR, x86Reg16(rt), ptr16[Vi(is)]);
}

void superVuRecFMEQ(VuRegisterFile& vu, u32)
{
	const u32 it = VuField::it(vu.code), is = VuField::is(vu.code);
	if (it == 0)
		return;
	const u16* const mac = reinterpret_cast<const u16*>(ReadAt(REG_MAC_FLAG));
	if (is == it)
	{
		const int rt = x86SlotAlloc(-1, ViType(), static_cast<int>(it), SlotModeRead | SlotModeWrite);
		EmitAluRegMem(G1::CMP, x86Reg16(rt), ptr16[mac]);
		// rt is an input of the compare and cannot be cleared first, so the result goes through al
		// and is widened.
		EmitSetccReg(Cond::E, al);
		EmitMovExtendRegReg8(false, x86Reg32(rt), al);
		return;
	}
	x86SlotMarkNeeded(static_cast<int>(is), ViType());
	const int rs = is ? x86SlotAlloc(-1, ViType(), static_cast<int>(is), SlotModeRead) : -1;
	const int rt = ViDest(it, true);
	EmitGroup1RegReg(G1::XOR, x86Reg32(rt), x86Reg32(rt));
	if (rs >= 0)
		EmitAluRegMem(G1::CMP, x86Reg16(rs), ptr16[mac]);
	else
		EmitGroup1MemImm(G1::CMP, ptr16[mac], 0);
	EmitSetccReg(Cond::E, x86Reg8(rt));
}

void superVuRecFCAND(VuRegisterFile& vu, u32)
{
	const int r = ViDest(1, true);
	EmitMovRegMem(eax, ptr32[ReadAt(REG_CLIP_FLAG)]);
	// This AND must come last before SETcc: its zero flag is the answer, 1 when any selected clip
	// bit is set.
	EmitGroup1RegReg(G1::XOR, x86Reg32(r), x86Reg32(r));
	EmitGroup1RegImm(G1::AND, eax, static_cast<s32>(Imm24(vu.code)));
	EmitSetccReg(Cond::NE, x86Reg8(r));
}

void superVuRecFCEQ(VuRegisterFile& vu, u32)
{
	const int r = ViDest(1, true);
	EmitMovRegMem(eax, ptr32[ReadAt(REG_CLIP_FLAG)]);
	EmitGroup1RegImm(G1::AND, eax, 0xffffff);
	EmitGroup1RegReg(G1::XOR, x86Reg32(r), x86Reg32(r));
	EmitGroup1RegImm(G1::CMP, eax, static_cast<s32>(Imm24(vu.code)));
	EmitSetccReg(Cond::E, x86Reg8(r));
}

void superVuRecFCOR(VuRegisterFile& vu, u32)
{
	// All 24 bits set after the OR: adding 1 carries into bit 24.
	const x86Reg32 r(ViDest(1));
	// A clip value ORed to 0xffffff becomes 0x1000000 and shifts down to 1; any smaller value
	// leaves 0.
	EmitMovRegMem(r, ptr32[ReadAt(REG_CLIP_FLAG)]);
	EmitGroup1RegImm(G1::OR, r, static_cast<s32>(Imm24(vu.code)));
	EmitGroup1RegImm(G1::AND, r, 0xffffff);
	EmitGroup1RegImm(G1::ADD, r, 1);
	EmitGroup2Reg(G2::SHR, r, 24);
}

void superVuRecFCSET(VuRegisterFile& vu, u32)
{
	SuperVuInstruction* const self = superVuCurInstr;
	u32* const at = self && self->clipSlot ? self->clipSlot : superVuClipWrite;
	// Replaces the whole 24-bit history, so the previous clip value is not read.
	EmitMovMemImm(ptr32[at], static_cast<s32>(Imm24(vu.code)));
}

void superVuRecFCGET(VuRegisterFile& vu, u32)
{
	const int r = ViDest(VuField::it(vu.code));
	if (r < 0)
		return;
	EmitMovRegMem(x86Reg32(r), ptr32[ReadAt(REG_CLIP_FLAG)]);
	// The low 12 bits are the two latest CLIPs.
	EmitGroup1RegImm(G1::AND, x86Reg32(r), 0xfff);
}

// ---- write-back points -----------------------------------------------------------------------------------------
namespace
{
// The producer of a write-back point and the block it lies in.
struct Producer
{
	SuperVuInstruction* record = nullptr;
	SuperVuBlock* block = nullptr;
	bool here = false; // in the current block, before the point
};

// Searches the current block first, but only ahead of the point, and keeps the last match. A
// producer later in the same block, as in a loop, is found by the second search and treated like
// one from another block. A null record means none was found.
Producer FindProducer(const SuperVuInstruction& point)
{
	Producer p;
	for (SuperVuInstruction& r : superVuCurBlock->instructions)
	{
		if (&r == &point)
			break;
		if (!r.isInserted() && r.pc == point.flagSourcePc)
		{
			p = {&r, superVuCurBlock, true};
		}
	}
	if (p.record)
		return p;
	SuperVuBlock* const b = superVuBlockAt(static_cast<u32>(point.flagSourcePc));
	if (!b)
		return p;
	for (SuperVuInstruction& r : b->instructions)
		if (!r.isInserted() && r.pc == point.flagSourcePc)
			return {&r, b, false};
	return p;
}

bool IsParent(const SuperVuBlock* b)
{
	const auto& parents = superVuCurBlock->parents;
	return std::find(parents.begin(), parents.end(), b) != parents.end();
}

// Can return null; callers test for it.
u32* NewSlot(const SuperVuInstruction& producer)
{
	return superVuScratchSlot(superVuCurVu, static_cast<u32>(producer.pc));
}

// The copy of a parent's instance, only when that parent is the block that ran last.
void CopyFromParent(const SuperVuBlock& parent, u32* instance, u32* readAt, bool clearInstance)
{
	// The check is made at run time, since a block can be entered from several parents. From
	// another parent, the read location keeps what it holds.
	EmitGroup1MemImm(G1::CMP, ptr32[&superVuPrevBlockStart], parent.startPc);
	const PendingJump other = EmitJump(Cond::NE, 1);
	// The value is loaded before the clear and stored after it, so it survives even when both
	// addresses are the same.
	EmitMovRegMem(eax, ptr32[instance]);
	if (clearInstance)
		EmitMovMemImm(ptr32[instance], 0);
	EmitMovMemReg(ptr32[readAt], eax);
	other.SetTarget();
}
} // namespace

// Makes the flags read after this point those of its producer. A producer earlier in this block
// needs no code, only a new read pointer; one in another block needs a copy at run time or,
// without a known producer, the VI home.
void superVuEmitFlagPoint(SuperVuInstruction& x)
{
	using namespace SuperVuRecord;
	if (!(x.typeFlags & FlagPoints))
		return;
	// Status and MAC are only forwarded when the block reads them; clip is handled either way.
	const bool readsFlags = (superVuCurBlock->type & SuperVuBlockType::ReadsFlags) != 0;
	const Producer p = FindProducer(x);

	if (p.here)
	{
		if (x.typeFlags & ClipPoint)
		{
			if (p.record->clipSlot)
				superVuClipRead = p.record->clipSlot;
			else
				Console.WriteLine("super ClipRead allocation error!");
		}
		if (readsFlags && (x.typeFlags & (StatusPoint | MacPoint)))
		{
			if (p.record->statusSlot)
				superVuStatusRead = p.record->statusSlot;
			else
				Console.WriteLine("super StatusRead allocation error!");
			if (p.record->macSlot)
				superVuMacRead = p.record->macSlot;
		}
		return;
	}

	const bool parent = p.record && IsParent(p.block);
	if (x.typeFlags & ClipPoint)
	{
		if (EmuConfig.Gamefixes.VuClipFlagHack || !p.record)
			superVuClipRead = Vi(REG_CLIP_FLAG);
		else if (parent)
		{
			// The slot is recorded in the producer's record, which is where the CLIP emitter looks
			// for its store address. Producer and reader thus agree on the instance.
			if (!p.record->clipSlot)
				p.record->clipSlot = NewSlot(*p.record);
			if (p.record->clipSlot)
				CopyFromParent(*p.block, p.record->clipSlot, superVuClipRead, false);
		}
	}

	if (readsFlags)
	{
		// One path for status and MAC: the member pointer picks the record's slot, and `readAt` is
		// a reference, so the global read pointer itself is changed.
		const auto point = [&](u16 kind, u32* SuperVuInstruction::*slot, u32*& readAt, u32 reg)
		{
			if (!(x.typeFlags & kind))
				return;
			if (!p.record)
			{
				readAt = Vi(reg);
				return;
			}
			u32*& instance = p.record->*slot;
			if (!instance)
				instance = NewSlot(*p.record);
			if (!instance)
				return;
			if (parent)
			{
				// The value is copied to where the pointer already points, so the pointer stays as
				// it is and holds for entry from other parents too.
				CopyFromParent(*p.block, instance, readAt, true);
				return;
			}
			// A producer that is not a direct parent cannot be checked against the last block, so
			// its value is moved unconditionally. It needs a slot of its own because the instance
			// is cleared right after.
			u32* const copy = NewSlot(*p.record);
			if (!copy)
				return;
			EmitMovRegMem(eax, ptr32[instance]);
			EmitMovMemReg(ptr32[copy], eax);
			EmitMovMemImm(ptr32[instance], 0);
			readAt = copy;
		};
		point(StatusPoint, &SuperVuInstruction::statusSlot, superVuStatusRead, REG_STATUS_FLAG);
		point(MacPoint, &SuperVuInstruction::macSlot, superVuMacRead, REG_MAC_FLAG);
	}
	else if (p.record)
	{
		// Instances of another block are spent once their point is passed (never the registers themselves).
		if (p.record->statusSlot && p.record->statusSlot != Vi(REG_STATUS_FLAG))
			EmitMovMemImm(ptr32[p.record->statusSlot], 0);
		if (p.record->macSlot && p.record->macSlot != Vi(REG_MAC_FLAG))
			EmitMovMemImm(ptr32[p.record->macSlot], 0);
	}
}
