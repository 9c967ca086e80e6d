/*
 * Decides which host XMM, MMX or x86 register holds which guest register while a block is
 * compiled, and emits the loads, moves and stores this takes. All state sits in recSlots: each
 * slot names its guest value, with mode bits for "holds the value" and "newer than memory", a
 * needed mark and an age. The allocating functions reuse a slot that already holds the value, else
 * take a free one or evict one, storing a newer value first. Needed marks protect an instruction's
 * operands from eviction and must be cleared between instructions, or the registers run out.
 */
#include "x86/RecSlotAllocator.h"

#include "EE/R5900.h"
#include "IOP/R3000A.h"
#include "VU/VuRegisters.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecBlockCompiler.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "emitter/x86emitter.h"

using namespace x86Emitter;

// The memory home of the two jump target slot types: a target evicted from its register is stored
// here and fetched back by x86SlotStoreJumpTarget.
u32 pendingJumpTarget = 0;
// One instance serves every function below without a lock, so only one thread may compile with it
// at a time.
RecSlotAllocator recSlots;

namespace
{
constexpr int SlotCount = 8;
// A slot with this age is passed over when the XMM eviction looks for the oldest one.
constexpr u16 AgeNone = 0xFFFF;

XmmSlot* Xmm()
{
	return recSlots.xmmSlots;
}
MmxSlot* Mmx()
{
	return recSlots.mmxSlots;
}
X86Slot* X86()
{
	return recSlots.x86Slots;
}

// The usage byte of a GPR (HI 32, LO 33) in the current record; without one, every register is live.
u8 GprUse(s32 reg)
{
	// Anything outside 0 to 33 also counts as live, so the eviction pass that looks for dead XMM
	// values leaves it alone.
	if (!recSlots.record || reg < 0 || reg >= 34)
		return EeUseLive0 | EeUseLiveHi;
	return recSlots.record->gprUse[reg];
}

// Pins the slot against eviction until the needed marks are cleared and stamps it as the latest
// used. Where eviction goes by age, the smallest age goes first.
template <typename Slot>
void Touch(Slot& s, u16& counter)
{
	s.needed = 1;
	s.age = counter++;
}

// GPR r's 16 bytes; HI (32) and LO (33) follow GPR 31 in the register file.
u8* GprHome(s32 reg)
{
	return reinterpret_cast<u8*>(&cpuRegs) + reg * 16;
}

VuRegisterFile& CurrentVu()
{
	// With no VU selected this falls back to VU0, which makes the index below 0.
	return recSlots.currentVu ? *recSlots.currentVu : vuRegs[0];
}
u8 CurrentVuIndex()
{
	return static_cast<u8>(&CurrentVu() == &vuRegs[1]);
}

[[noreturn]] void NoXmmRegister()
{
	throw Exception::RuntimeError().SetDiagMsg(L"Recompiler: an instruction found no free XMM register.");
}

int TakeXmm()
{
	// Turns the -1 of a failed search into an exception, so callers can use the number without a
	// check.
	const int slot = _getFreeXMMreg();
	if (slot < 0)
		NoXmmRegister();
	return slot;
}

// ---- MMX and XMM forms the emitter takes as numbers here ----------------------------------------
void EmitMmxMovdLoad(int mm, const IndirectOperand& src)
{
	// The zero prefix gives the MMX encoding; the XMM forms of these same opcodes carry a 0x66
	// prefix.
	EmitSimdOpRegMem(SimdOp(0x00, 0x6E), x86RegMMX(mm), src);
}
void EmitMmxMovdStore(const IndirectOperand& dst, int mm)
{
	EmitSimdOpRegMem(SimdOp(0x00, 0x7E), x86RegMMX(mm), dst);
}
void EmitMmxPxor(int mm)
{
	EmitSimdOpRegReg(SimdOp(0x00, 0xEF), x86RegMMX(mm), x86RegMMX(mm));
}
void EmitXmmPxor(int xmm)
{
	EmitSimdOpRegReg(Simd::PXOR, x86RegXMM(xmm), x86RegXMM(xmm));
}

// ---- XMM homes and write-back ------------------------------------------------------------------------
void* XmmHome(const XmmSlot& s)
{
	// A temporary has no home and yields null, which the write-back takes as nothing to store.
	switch (s.type)
	{
		case XmmGpr: return GprHome(s.reg);
		case XmmFpuReg: return &fpuRegs.regs[s.reg];
		case XmmFpuAcc: return &fpuRegs.accumulator;
		case XmmVuVf: return &vuRegs[s.vu].VF[s.reg];
		case XmmVuAcc: return &vuRegs[s.vu].ACC;
		default: return nullptr;
	}
}

// Lane z of a partly valid VU register: through a free register, else by rotating the register itself.
void StoreVuZ(int slot, u8* home)
{
	for (int i = 0; i < SlotCount; ++i)
	{
		if (!Xmm()[i].inuse)
		{
			// MOVHLPS brings lanes z and w down to x and y, so z can be stored as a scalar. The
			// borrowed register is not marked in use, as it is done with after the store.
			EmitMovhlps(x86RegXMM(i), x86RegXMM(slot));
			EmitMovPairStore(Simd::MOVSS, ptr32[home + 8], x86RegXMM(i));
			return;
		}
	}
	// 0xC6 picks lanes 2, 1, 0, 3, which swaps x and z. Doing the same shuffle again after the
	// store restores the register.
	EmitShufps(x86RegXMM(slot), x86RegXMM(slot), 0xC6);
	EmitMovPairStore(Simd::MOVSS, ptr32[home + 8], x86RegXMM(slot));
	EmitShufps(x86RegXMM(slot), x86RegXMM(slot), 0xC6);
}

void XmmWriteBack(int slot)
{
	XmmSlot& s = Xmm()[slot];
	// The mode is left as it was; the caller clears the write mark or frees the slot, otherwise
	// the same value is stored again later.
	if (!s.inuse || !(s.mode & SlotModeWrite))
		return;
	u8* home = static_cast<u8*>(XmmHome(s));
	if (!home)
		return;
	const x86RegXMM reg(slot);
	switch (s.type)
	{
		case XmmGpr: EmitMovapsStore(Simd::MOVAPS, ptr128[home], reg); break;
		case XmmFpuReg:
		case XmmFpuAcc: EmitMovPairStore(Simd::MOVSS, ptr32[home], reg); break;
		case XmmVuVf:
		case XmmVuAcc:
			// A partly valid register must not be stored whole: MOVLPS writes x and y only, z
			// follows by itself if valid, and the lanes left out keep their values in memory.
			if (s.mode & SlotModeVuXYZ)
			{
				EmitMovPairStore(Simd::MOVLPS, ptr64[home], reg);
				StoreVuZ(slot, home);
			}
			else if (s.mode & SlotModeVuXY)
			{
				EmitMovPairStore(Simd::MOVLPS, ptr64[home], reg);
			}
			else
			{
				EmitMovapsStore(Simd::MOVAPS, ptr128[home], reg);
			}
			break;
		default: break;
	}
}

void XmmMarkClean(XmmSlot& s)
{
	// After a store the register and memory agree, so the slot counts as readable and a later read
	// needs no load.
	s.mode = (s.mode & ~(SlotModeWrite | SlotModeVuXY | SlotModeVuXYZ)) | SlotModeRead;
}

void XmmFill(int slot, u8 type, s32 reg, u8 mode, u8 vu, XmmDomain domain)
{
	// This is bookkeeping only and emits nothing; a caller that wants the value must emit the load
	// itself.
	XmmSlot& s = Xmm()[slot];
	s.inuse = 1;
	s.type = type;
	s.reg = reg;
	s.mode = mode;
	s.vu = vu;
	Touch(s, recSlots.xmmAgeCounter);
	XmmKindTable[slot] = domain;
}

// ---- MMX homes ---------------------------------------------------------------------------------------
bool MmxIsTemp(s32 id)
{
	return id < 0 || id == MmxTemp;
}

void* MmxHome(s32 id)
{
	if (MmxIsTemp(id))
		return nullptr;
	if (mmxIsGprId(id))
		return GprHome(id);
	if (id == MmxFpuAcc)
		return &fpuRegs.accumulator;
	if (id >= MmxFpr && id < MmxFpr + 32)
		return &fpuRegs.regs[id - MmxFpr];
	// Any id left over names a COP0 register by its remainder modulo 32.
	return &cpuRegs.cp0.r[id % 32];
}

void MmxLoad(int slot, s32 id, bool half)
{
	void* home = MmxHome(id);
	if (!home)
		return;
	// An FPU register is one 32-bit word in memory, so MOVQ would also pick up its neighbour. MOVD
	// clears the upper half of the MMX register.
	if (half || mmxIsFpuId(id))
		EmitMmxMovdLoad(slot, ptr32[home]);
	else
		EmitMovqLoad(x86RegMMX(slot), ptr64[home]);
}

void MmxWriteBack(int slot)
{
	MmxSlot& s = Mmx()[slot];
	if (!s.inuse || !(s.mode & SlotModeWrite))
		return;
	void* home = MmxHome(s.reg);
	if (!home)
		return;
	// The store has to be just as narrow for an FPU value, or it would overwrite the next word in
	// the register file.
	if (mmxIsFpuId(s.reg))
		EmitMmxMovdStore(ptr32[home], slot);
	else
		EmitMovqStore(ptr64[home], x86RegMMX(slot));
	// Notes that MMX code was emitted; MMX instructions share their registers with the x87 FPU.
	recSlots.mmxUsed = 1;
}

// ---- x86 homes ---------------------------------------------------------------------------------------
VuRegisterFile& VuOfType(u8 type)
{
	return vuRegs[(type & X86Vu1) ? 1 : 0];
}

bool X86IsVi16(u8 type, int reg)
{
	return x86IsViType(type) && reg < 16;
}

void X86Load(int slot, u8 type, int reg)
{
	void* home = x86SlotHomeAddress(reg, type);
	if (!home)
		return;
	// VI registers below 16 are read as 16 bits and widened, and X86Store writes only 16 bits
	// back, so the bytes beside them in memory stay untouched.
	if (X86IsVi16(type, reg))
		EmitMovExtendReg16Mem(false, x86Reg32(slot), ptr16[home]);
	else
		EmitMovRegMem(x86Reg32(slot), ptr32[home]);
}

void X86Store(int slot)
{
	X86Slot& s = X86()[slot];
	void* home = x86SlotHomeAddress(s.reg, s.type);
	if (!home)
		return;
	if (X86IsVi16(s.type, s.reg))
		EmitMovMemReg(ptr16[home], x86Reg16(slot));
	else
		EmitMovMemReg(ptr32[home], x86Reg32(slot));
}

bool X86Candidate(int slot, u8 mode)
{
	// Slots follow the x86 register numbers: EAX, ESP and EBP are never handed out, which leaves
	// ECX, EDX, EBX, ESI and EDI. In 32-bit code only registers 0 to 3 have a low byte, so an
	// 8-bit request can get just ECX, EDX or EBX.
	if (slot == 0 || slot == 4 || slot == 5)
		return false;
	return !(mode & SlotMode8Bit) || slot <= 3;
}
} // namespace

// --------------------------------------------------------------------------------------
//  The allocator object: the seams of the emitter and the memory-access code
// --------------------------------------------------------------------------------------
bool RecSlotAllocator::xmmSlotAvailable()
{
	// The leading :: picks the free function; without it the member would call itself without end.
	return ::xmmSlotAvailable();
}
int RecSlotAllocator::_getFreeXMMreg()
{
	return ::_getFreeXMMreg();
}
void RecSlotAllocator::xmmSlotFree(int slot)
{
	::xmmSlotFree(slot);
}
bool RecSlotAllocator::mmxSlotAvailable()
{
	return ::mmxSlotAvailable();
}
int RecSlotAllocator::_getFreeMMXreg()
{
	return ::mmxSlotGetFree();
}

void recSlotsInstall()
{
	SetXmmAllocator(&recSlots);
	// This pointer is kept per thread, so the call has to be made on the thread that compiles,
	// while the flush hook set next serves every thread.
	SetMmxAllocator(&recSlots);
	recFlushForCallHandler = eeRecFlushForCall;
}

// --------------------------------------------------------------------------------------
//  Resets
// --------------------------------------------------------------------------------------
void xmmSlotsReset()
{
	// Nothing is emitted here: a value that is newer than memory is forgotten, so it must be
	// flushed beforehand if it is still wanted.
	for (XmmSlot& s : recSlots.xmmSlots)
		s = XmmSlot{};
	recSlots.xmmAgeCounter = 0;
	recSlots.xmmRoundRobin = 0;
}

void mmxSlotsReset()
{
	for (MmxSlot& s : recSlots.mmxSlots)
		s = MmxSlot{};
	recSlots.mmxAgeCounter = 0;
	recSlots.mmxRoundRobin = 0;
}

void x86SlotsReset()
{
	for (X86Slot& s : recSlots.x86Slots)
		s = X86Slot{};
	recSlots.x86AgeCounter = 0;
	recSlots.x86RoundRobin = 0;
}

// --------------------------------------------------------------------------------------
//  XMM
// --------------------------------------------------------------------------------------
int _getFreeXMMreg()
{
	XmmSlot* slots = Xmm();
	for (int i = 0; i < SlotCount; ++i)
	{
		// The search starts after the slot handed out last, which spreads the use: with the
		// counter at 6 it tries 6, 7, 0 and so on, and if 7 is free the next search starts at 0.
		// The slot is not marked in use here; that is up to the caller.
		const int s = (recSlots.xmmRoundRobin + i) % SlotCount;
		if (!slots[s].inuse)
		{
			recSlots.xmmRoundRobin = static_cast<u8>((s + 1) % SlotCount);
			return s;
		}
	}
	// A guest GPR whose value is dead, then any GPR not marked as wanted in XMM.
	for (int s = 0; s < SlotCount; ++s)
	{
		if (!slots[s].needed && slots[s].type == XmmGpr && !(GprUse(slots[s].reg) & (EeUseLive0 | EeUseLiveHi)))
		{
			// Even a value counted as dead is stored if it is newer than memory, because
			// xmmSlotFree looks only at the mode.
			xmmSlotFree(s);
			return s;
		}
	}
	for (int s = 0; s < SlotCount; ++s)
	{
		if (!slots[s].needed && slots[s].type == XmmGpr && !(GprUse(slots[s].reg) & EeUseXmmWanted))
		{
			xmmSlotFree(s);
			return s;
		}
	}
	int oldest = -1;
	for (int s = 0; s < SlotCount; ++s)
	{
		if (slots[s].needed)
			continue;
		// A temporary has nothing to store and is taken at once, even if an older guest value was
		// seen before it.
		if (slots[s].type == XmmTemp)
		{
			xmmSlotFree(s);
			return s;
		}
		if (slots[s].age < AgeNone && (oldest < 0 || slots[s].age < slots[oldest].age))
			oldest = s;
	}
	if (oldest >= 0)
	{
		xmmSlotFree(oldest);
		return oldest;
	}
	// Reached when the marks on the slots leave nothing to evict; TakeXmm turns the -1 into an
	// exception.
	Console.Error("*Tavri*: XMM Reg Allocation Error in _getFreeXMMreg()!");
	return -1;
}

bool xmmSlotAvailable()
{
	for (const XmmSlot& s : recSlots.xmmSlots)
	{
		if (!s.inuse)
			return true;
		// This is stricter than the real search: temporaries and FPU or VU values do not count as
		// spare, although _getFreeXMMreg would evict them when pressed.
		if (s.needed || s.type != XmmGpr)
			continue;
		const u8 use = GprUse(s.reg);
		if (!(use & (EeUseLive0 | EeUseLiveHi)) || !(use & EeUseUsed))
			return true;
	}
	return false;
}

int xmmSlotAllocTemp(int slot, XmmDomain domain)
{
	if (slot < 0)
		slot = TakeXmm();
	else
		xmmSlotFree(slot);
	// Mode 0 means the slot is never stored while it stays a temporary. A slot the caller names is
	// emptied first, even if it was marked as needed.
	XmmFill(slot, XmmTemp, 0, 0, 0, domain);
	return slot;
}

int xmmSlotOf(int reg, XmmSlotType type)
{
	const bool vu = type == XmmVuVf || type == XmmVuAcc;
	for (int i = 0; i < SlotCount; ++i)
	{
		const XmmSlot& s = Xmm()[i];
		// Both VUs number their registers alike, so a VU value matches only if it belongs to the
		// current VU.
		if (s.inuse && s.type == type && s.reg == reg && (!vu || s.vu == CurrentVuIndex()))
			return i;
	}
	return -1;
}

void* xmmSlotHomeAddress(const XmmSlot& slot)
{
	return XmmHome(slot);
}

int xmmGprSlotAlloc(int reg, u8 mode)
{
	const int existing = xmmSlotOf(reg, XmmGpr);
	if (existing >= 0)
	{
		XmmSlot& s = Xmm()[existing];
		if (mmxSlotOf(reg) >= 0)
			mmxSlotFind(reg, mode);
		XmmKindTable[existing] = XmmDomainInt;
		// The slot was taken only for writing so far, so its register need not hold the guest
		// value yet; it is loaded on the first read.
		if (!(s.mode & SlotModeRead) && (mode & SlotModeRead))
		{
			if (reg == 0)
			{
				EmitXmmPxor(existing);
			}
			else
			{
				// A known constant may not have reached memory yet, so it is stored before the
				// load reads it.
				eeConstFlush(static_cast<u32>(reg));
				EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(existing), ptr128[GprHome(reg)]);
			}
			s.mode |= SlotModeRead;
		}
		if ((mode & SlotModeWrite) && reg < 32)
			eeConstClear(static_cast<u32>(reg));
		s.mode |= mode;
		Touch(s, recSlots.xmmAgeCounter);
		return existing;
	}

	if ((mode & SlotModeWrite) && reg < 32)
		eeConstClear(static_cast<u32>(reg));
	const int slot = TakeXmm();
	XmmFill(slot, XmmGpr, reg, mode, 0, XmmDomainInt);

	if (!(mode & SlotModeRead))
	{
		// A pure write needs no load. The MMX copy is given up now, so that it cannot be stored
		// over the new value later.
		const int mm = mmxSlotOf(reg);
		if (mm >= 0)
			mmxSlotFree(mm);
		return slot;
	}
	if (reg == 0)
	{
		EmitXmmPxor(slot);
		return slot;
	}
	eeConstFlush(static_cast<u32>(reg));
	const int mm = mmxSlotOf(reg);
	if (mm >= 0)
	{
		// The low half from the MMX copy, the high half from the register file.
		EmitMovq2dq(x86RegXMM(slot), x86RegMMX(mm));
		// PUNPCKHQDQ joins the high halves of its two operands, so the MMX value is first copied
		// into the high half. The result has the MMX value low and the upper 8 bytes from memory
		// high.
		EmitSimdOpRegReg(Simd::PUNPCKLQDQ, x86RegXMM(slot), x86RegXMM(slot));
		EmitSimdOpRegMem(Simd::PUNPCKHQDQ, x86RegXMM(slot), ptr128[GprHome(reg)]);
		// The XMM slot is marked as newer than memory only if it will be written. For a plain read
		// the MMX value would otherwise be lost, so it is stored here.
		if ((Mmx()[mm].mode & SlotModeWrite) && !(mode & SlotModeWrite))
			EmitMovqStore(ptr64[GprHome(reg)], x86RegMMX(mm));
		Mmx()[mm].inuse = 0;
		Mmx()[mm].mode = 0;
		recSlots.mmxUsed = 1;
	}
	else
	{
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(slot), ptr128[GprHome(reg)]);
	}
	return slot;
}

namespace
{
int FpuSlotAlloc(int slot, XmmSlotType type, int reg, u8 mode)
{
	// If the value is already held, that slot is returned whatever slot was asked for, so callers
	// must use the result and not their argument.
	const int existing = xmmSlotOf(reg, type);
	if (existing >= 0)
	{
		XmmSlot& s = Xmm()[existing];
		if (!(s.mode & SlotModeRead) && (mode & SlotModeRead))
			EmitMovPairLoad(Simd::MOVSS, x86RegXMM(existing), ptr32[XmmHome(s)]);
		XmmKindTable[existing] = XmmDomainFloat;
		s.mode |= mode;
		Touch(s, recSlots.xmmAgeCounter);
		return existing;
	}
	// A slot named by the caller is taken over without storing what it held, so it must be empty
	// already.
	if (slot < 0)
		slot = TakeXmm();
	XmmFill(slot, type, reg, mode, 0, XmmDomainFloat);
	if (mode & SlotModeRead)
		EmitMovPairLoad(Simd::MOVSS, x86RegXMM(slot), ptr32[XmmHome(Xmm()[slot])]);
	return slot;
}

int VuSlotAlloc(int slot, XmmSlotType type, int reg, u8 mode)
{
	const u8 vu = CurrentVuIndex();
	int source = -1;
	for (int i = 0; i < SlotCount; ++i)
	{
		XmmSlot& s = Xmm()[i];
		if (!s.inuse || s.type != type || s.reg != reg || s.vu != vu)
			continue;
		if (slot < 0 || slot == i)
		{
			if (!(s.mode & SlotModeRead) && (mode & SlotModeRead))
				EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(i), ptr128[XmmHome(s)]);
			XmmKindTable[i] = XmmDomainFloat;
			s.mode |= mode;
			Touch(s, recSlots.xmmAgeCounter);
			return i;
		}
		// Held elsewhere: its value moves to the requested register.
		if (s.mode & SlotModeRead)
			source = i;
		// The duty to store moves along with the value: the old slot is dropped without a store,
		// and the new one inherits the write mark.
		mode |= s.mode & SlotModeWrite;
		s.inuse = 0;
		s.mode = 0;
	}
	if (slot < 0)
		slot = TakeXmm();
	else
		xmmSlotFree(slot);
	XmmFill(slot, type, reg, mode, vu, XmmDomainFloat);
	if (mode & SlotModeRead)
	{
		if (source < 0)
			EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(slot), ptr128[XmmHome(Xmm()[slot])]);
		else
			EmitMovapsRegReg(Simd::MOVAPS, x86RegXMM(slot), x86RegXMM(source));
	}
	return slot;
}
} // namespace

int xmmFprSlotAlloc(int slot, int reg, u8 mode)
{
	return FpuSlotAlloc(slot, XmmFpuReg, reg, mode);
}

int xmmFpuAccSlotAlloc(u8 mode)
{
	return FpuSlotAlloc(-1, XmmFpuAcc, 0, mode);
}

int xmmSlotAllocVuVf(int slot, int reg, u8 mode)
{
	return VuSlotAlloc(slot, XmmVuVf, reg, mode);
}

int xmmSlotAllocVuAcc(int slot, u8 mode)
{
	return VuSlotAlloc(slot, XmmVuAcc, 0, mode);
}

int xmmSlotFind(int reg, XmmSlotType type, u8 mode)
{
	const int slot = xmmSlotOf(reg, type);
	// This never allocates: -1 tells the caller that the value is only in memory or in another
	// kind of register.
	if (slot < 0)
		return -1;
	XmmSlot& s = Xmm()[slot];
	if (!(s.mode & SlotModeRead))
	{
		void* home = XmmHome(s);
		const x86RegXMM r(slot);
		if (home && (mode & SlotModeRead))
		{
			// The FPU homes are single words: a 128-bit load there would be misaligned.
			if (type == XmmFpuReg || type == XmmFpuAcc)
				EmitMovPairLoad(Simd::MOVSS, r, ptr32[home]);
			else
				EmitMovapsLoad(Simd::MOVAPS, r, ptr128[home]);
		}
		else if (home && (mode & SlotModeReadHalf))
		{
			// Both forms load the low 64 bits; the choice keeps the load in the integer or float
			// domain the register is used in.
			if (XmmKindTable[slot] == XmmDomainInt)
				EmitMovqLoad(r, ptr64[home]);
			else
				EmitMovPairLoad(Simd::MOVLPS, r, ptr64[home]);
		}
	}
	// A half read is not recorded as holding the value, so a later full read still loads all of
	// it.
	s.mode |= mode & ~SlotModeReadHalf;
	Touch(s, recSlots.xmmAgeCounter);
	return slot;
}

void xmmSlotFree(int slot)
{
	if (slot < 0 || slot >= SlotCount)
		return;
	// The store has to come before the marks are cleared, since XmmWriteBack reads them to decide
	// whether and how much to store.
	XmmWriteBack(slot);
	XmmSlot& s = Xmm()[slot];
	s.mode &= ~(SlotModeWrite | SlotModeVuXY | SlotModeVuXYZ);
	s.inuse = 0;
}

void xmmGprSlotDelete(int reg, int how)
{
	const int slot = xmmSlotOf(reg, XmmGpr);
	if (slot < 0)
		return;
	// The how argument means the same in the delete functions: 0 stores and frees, 1 stores and
	// keeps the register readable, and other values drop it without a store, except for GPRs here.
	if (how == 1)
	{
		XmmWriteBack(slot);
		XmmMarkClean(Xmm()[slot]);
		return;
	}
	xmmSlotFree(slot); // how 0 and 2 alike: a GPR's newer value is never dropped
}

void xmmFprSlotDelete(int reg, int how)
{
	const int slot = xmmSlotOf(reg, XmmFpuReg);
	if (slot < 0)
		return;
	switch (how)
	{
		case 0: xmmSlotFree(slot); break;
		case 1:
			XmmWriteBack(slot);
			XmmMarkClean(Xmm()[slot]);
			break;
		default:
			Xmm()[slot].inuse = 0;
			Xmm()[slot].mode = 0;
			break;
	}
}

void xmmVfSlotDelete(int reg, int how)
{
	for (int slot = 0; slot < SlotCount; ++slot)
	{
		XmmSlot& s = Xmm()[slot];
		// Only registers of VU0 are looked at; the same number held for VU1 stays where it is.
		if (!s.inuse || s.type != XmmVuVf || s.reg != reg || s.vu != 0)
			continue;
		switch (how)
		{
			case 0: xmmSlotFree(slot); break;
			case 1:
				XmmWriteBack(slot);
				XmmMarkClean(s);
				break;
			default:
				s.inuse = 0;
				s.mode = 0;
				break;
		}
		return;
	}
}

void xmmSlotsFreeAll()
{
	for (int slot = 0; slot < SlotCount; ++slot)
		if (Xmm()[slot].inuse)
			xmmSlotFree(slot);
}

void xmmSlotsFlush()
{
	for (int slot = 0; slot < SlotCount; ++slot)
	{
		if (!Xmm()[slot].inuse)
			continue;
		// Values stay in their registers after the store, so code that follows can go on reading
		// them without loads.
		XmmWriteBack(slot);
		XmmMarkClean(Xmm()[slot]);
	}
}

void xmmSlotsClearNeeded()
{
	for (XmmSlot& s : recSlots.xmmSlots)
	{
		if (!s.needed)
			continue;
		// Once the instruction is done, a register it wrote holds the guest value. Without this
		// mark the next read would load the old value from memory over it.
		if (s.inuse && (s.mode & SlotModeWrite))
			s.mode |= SlotModeRead;
		s.needed = 0;
	}
}

namespace
{
void MarkFirst(XmmSlotType type, int reg, bool anyVu)
{
	for (XmmSlot& s : recSlots.xmmSlots)
	{
		if (s.inuse && s.type == type && s.reg == reg)
		{
			Touch(s, recSlots.xmmAgeCounter);
			// With anyVu set, the same VF number held for both VUs is marked in both slots;
			// otherwise the first match ends the search.
			if (!anyVu)
				return;
		}
	}
}
} // namespace

void xmmSlotMarkGprNeeded(int reg)
{
	MarkFirst(XmmGpr, reg, false);
}
void xmmSlotMarkFprNeeded(int reg)
{
	MarkFirst(XmmFpuReg, reg, false);
}
void xmmSlotMarkFpuAccNeeded()
{
	MarkFirst(XmmFpuAcc, 0, false);
}
void xmmSlotMarkVuAccNeeded()
{
	MarkFirst(XmmVuAcc, 0, false);
}
void xmmSlotMarkVfNeeded(int reg)
{
	MarkFirst(XmmVuVf, reg, true);
}

int xmmSlotsCountDirty()
{
	int n = 0;
	for (const XmmSlot& s : recSlots.xmmSlots)
		n += s.inuse && (s.mode & SlotModeWrite);
	return n;
}

void xmmSlotStoreSignExtended(int slot, const void* address)
{
	const u8* const addr = static_cast<const u8*>(address);
	if (xmmSlotAvailable())
	{
		const int copy = _getFreeXMMreg();
		if (copy >= 0)
		{
			EmitMovapsRegReg(Simd::MOVAPS, x86RegXMM(copy), x86RegXMM(slot));
			// Shifting right by 31 fills each lane with its sign: 0x80000005 becomes 0xFFFFFFFF
			// and 0x7FFFFFFF becomes 0. The untouched copy supplies the low word.
			SimdShiftImm(Simd::PSRAD, x86RegXMM(slot), 31);
			EmitMovdStore(ptr32[addr], x86RegXMM(copy));
			EmitMovdStore(ptr32[addr + 4], x86RegXMM(slot));
			// The copy carries on as the slot; the shifted register is free.
			Xmm()[copy] = Xmm()[slot];
			// The guest value now lives in another register than before, so a caller must look it
			// up again instead of using the old slot number.
			XmmKindTable[copy] = XmmKindTable[slot];
			Xmm()[slot].inuse = 0;
			Xmm()[slot].mode = 0;
			Xmm()[slot].needed = 0;
			return;
		}
	}
	EmitMovdStore(ptr32[addr], x86RegXMM(slot));
	EmitMovdStore(ptr32[addr + 4], x86RegXMM(slot));
	// With no spare register the low word is stored twice and the upper one is shifted in memory,
	// which leaves the XMM register and its slot unchanged.
	EmitGroup2Mem(G2::SAR, ptr32[addr + 4], 31);
}

// --------------------------------------------------------------------------------------
//  MMX
// --------------------------------------------------------------------------------------
int mmxSlotOf(s32 id)
{
	for (int i = 0; i < SlotCount; ++i)
		if (Mmx()[i].inuse && Mmx()[i].reg == id)
			return i;
	return -1;
}

void* mmxSlotHomeAddress(s32 id)
{
	return MmxHome(id);
}

int mmxSlotGetFree()
{
	// The order is an empty slot, a GPR that is dead or not used, any other GPR, then a temporary
	// or the oldest remaining value. Slots marked as needed are never taken.
	MmxSlot* slots = Mmx();
	for (int i = 0; i < SlotCount; ++i)
	{
		const int s = (recSlots.mmxRoundRobin + i) % SlotCount;
		if (!slots[s].inuse)
		{
			recSlots.mmxRoundRobin = static_cast<u8>((s + 1) % SlotCount);
			return s;
		}
	}
	int chosen = -1;
	for (int s = 0; s < SlotCount && chosen < 0; ++s)
	{
		if (slots[s].needed || !mmxIsGprId(slots[s].reg))
			continue;
		const u8 use = GprUse(slots[s].reg);
		if (!(use & EeUseLive0) || !(use & EeUseUsed))
			chosen = s;
	}
	for (int s = 0; s < SlotCount && chosen < 0; ++s)
		if (!slots[s].needed && mmxIsGprId(slots[s].reg))
			chosen = s;
	if (chosen < 0)
	{
		for (int s = 0; s < SlotCount; ++s)
		{
			if (slots[s].needed)
				continue;
			if (MmxIsTemp(slots[s].reg))
			{
				chosen = s;
				break;
			}
			if (chosen < 0 || slots[s].age < slots[chosen].age)
				chosen = s;
		}
	}
	// Freeing stores a newer value, so giving up a live GPR loses nothing. If every slot is
	// needed, -1 goes back to the caller and no exception is thrown.
	if (chosen >= 0)
		mmxSlotFree(chosen);
	return chosen;
}

bool mmxSlotAvailable()
{
	for (const MmxSlot& s : recSlots.mmxSlots)
	{
		if (!s.inuse)
			return true;
		if (s.needed || !mmxIsGprId(s.reg))
			continue;
		const u8 use = GprUse(s.reg);
		if (!(use & EeUseLive0) || !(use & EeUseUsed))
			return true;
	}
	return false;
}

int mmxSlotAlloc(s32 id, u8 mode)
{
	if (!MmxIsTemp(id))
	{
		const int existing = mmxSlotOf(id);
		if (existing >= 0)
		{
			MmxSlot& s = Mmx()[existing];
			// Mode 0 loads nothing; it only refreshes the age and needed mark of an XMM copy.
			if (mmxIsGprId(id))
				xmmSlotFind(id, XmmGpr, 0);
			s.needed = 1;
			if (!(s.mode & SlotModeRead) && (mode & SlotModeRead))
			{
				recSlots.mmxUsed = 1;
				if (id == 0)
				{
					EmitMmxPxor(existing);
				}
				else
				{
					if (mmxIsGprId(id))
						eeConstFlush(static_cast<u32>(id));
					MmxLoad(existing, id, mode & SlotModeReadHalf);
				}
			}
			s.age = recSlots.mmxAgeCounter++;
			s.mode |= mode;
			return existing;
		}
	}

	const int slot = mmxSlotGetFree();
	if (slot < 0)
		return -1;
	MmxSlot& s = Mmx()[slot];
	s.inuse = 1;
	s.type = 0;
	s.reg = id;
	// A slot filled by a half read is not marked readable, so a later full read loads the whole 64
	// bits.
	s.mode = mode & ~SlotModeReadHalf;
	Touch(s, recSlots.mmxAgeCounter);
	recSlots.mmxUsed = 1;
	// GPR 0 reads as zero, so it is made in the register without touching memory.
	if (id == 0)
	{
		EmitMmxPxor(slot);
		return slot;
	}
	if (mmxIsGprId(id))
	{
		const int xmm = xmmSlotOf(id, XmmGpr);
		if (xmm >= 0)
		{
			// The GPR moves over from XMM: its upper half goes home, its lower half across.
			EmitMovPairStore(Simd::MOVHPS, ptr64[GprHome(id) + 8], x86RegXMM(xmm));
			if (mode & SlotModeRead)
				EmitMovdq2q(x86RegMMX(slot), x86RegXMM(xmm));
			// The low half was not stored, so if the XMM copy was newer than memory, the MMX slot
			// takes over the duty to write it.
			if (Xmm()[xmm].mode & SlotModeWrite)
				s.mode |= SlotModeWrite;
			Xmm()[xmm].inuse = 0;
			Xmm()[xmm].mode = 0;
			return slot;
		}
	}
	// A half read alone is enough to load here, and MmxLoad then fetches only 32 bits.
	if (mode & (SlotModeRead | SlotModeReadHalf))
	{
		if (mmxIsGprId(id))
			eeConstFlush(static_cast<u32>(id));
		MmxLoad(slot, id, mode & SlotModeReadHalf);
	}
	return slot;
}

int mmxSlotFind(s32 id, u8 mode)
{
	const int slot = mmxSlotOf(id);
	// Like xmmSlotFind this only reports or refreshes an existing slot and never takes a new one.
	if (slot < 0)
		return -1;
	MmxSlot& s = Mmx()[slot];
	if (!(s.mode & SlotModeRead) && (mode & SlotModeRead))
	{
		if (id == 0)
		{
			EmitMmxPxor(slot);
		}
		else
		{
			if (mmxIsGprId(id))
				eeConstFlush(static_cast<u32>(id));
			MmxLoad(slot, id, mode & SlotModeReadHalf);
		}
		recSlots.mmxUsed = 1;
	}
	s.mode |= mode;
	Touch(s, recSlots.mmxAgeCounter);
	return slot;
}

void mmxSlotFree(int slot)
{
	if (slot < 0 || slot >= SlotCount)
		return;
	MmxWriteBack(slot);
	Mmx()[slot].mode &= ~SlotModeWrite;
	Mmx()[slot].inuse = 0;
}

void mmxSlotDelete(s32 id, int how)
{
	const int slot = mmxSlotOf(id);
	if (slot < 0)
		return;
	switch (how)
	{
		case 0: mmxSlotFree(slot); break;
		case 1:
			MmxWriteBack(slot);
			Mmx()[slot].mode = (Mmx()[slot].mode & ~SlotModeWrite) | SlotModeRead;
			break;
		default:
			// The value is dropped without a store, which is right only when it is about to be
			// replaced or is no longer wanted.
			Mmx()[slot].inuse = 0;
			Mmx()[slot].mode = 0;
			break;
	}
}

void mmxSlotsFlush()
{
	for (int slot = 0; slot < SlotCount; ++slot)
	{
		MmxSlot& s = Mmx()[slot];
		if (!s.inuse || !(s.mode & SlotModeWrite))
			continue;
		MmxWriteBack(slot);
		s.mode = (s.mode & ~SlotModeWrite) | SlotModeRead;
	}
}

void mmxSlotsFreeAll()
{
	for (int slot = 0; slot < SlotCount; ++slot)
		if (Mmx()[slot].inuse)
			mmxSlotFree(slot);
}

void mmxSlotsClearNeeded()
{
	for (MmxSlot& s : recSlots.mmxSlots)
	{
		if (!s.needed)
			continue;
		// As with XMM, a written register must count as readable from here on, or the next read
		// would reload the old value.
		if (s.inuse && (s.mode & SlotModeWrite))
			s.mode |= SlotModeRead;
		s.needed = 0;
	}
}

void mmxSlotMarkNeeded(s32 id)
{
	for (MmxSlot& s : recSlots.mmxSlots)
		if (s.inuse && s.reg == id)
			Touch(s, recSlots.mmxAgeCounter);
}

int mmxSlotsCountDirty()
{
	int n = 0;
	for (const MmxSlot& s : recSlots.mmxSlots)
		n += s.inuse && (s.mode & SlotModeWrite);
	return n;
}

void mmxSlotStoreSignExtended(int slot, int gpr)
{
	u8* const home = GprHome(gpr);
	EmitMmxMovdStore(ptr32[home], slot);
	// The low word is stored before this, since the shift replaces it with its sign: 0xFFFFFFFE
	// gives 0xFFFFFFFF for the upper word. The register no longer holds the guest value
	// afterwards, so the slot is dropped. Bytes 8 to 15 of the GPR are not touched.
	SimdShiftImm(Simd::PSRAD, x86RegMMX(slot), 31);
	EmitMmxMovdStore(ptr32[home + 4], slot);
	Mmx()[slot].inuse = 0;
	Mmx()[slot].mode = 0;
	recSlots.mmxUsed = 1;
}

void mmxMarkUsed()
{
	recSlots.mmxUsed = 1;
}

// --------------------------------------------------------------------------------------
//  x86
// --------------------------------------------------------------------------------------
void* x86SlotHomeAddress(int reg, u8 type)
{
	// The mask removes the bit that tells VU1 from VU0; VuOfType reads it from the full type. The
	// register number does not matter for Q, P and the jump targets, which have one home each.
	switch (type & 0x7F)
	{
		case X86EeGpr: return &cpuRegs.gpr[reg].UL[0];
		case X86VuVi: return &VuOfType(type).VI[reg];
		case X86VuQ: return &VuOfType(type).VI[REG_Q];
		case X86VuP: return &VuOfType(type).VI[REG_P];
		case X86VuQField: return &VuOfType(type).pendingQ;
		case X86VuPField: return &VuOfType(type).pendingP;
		case X86IopGpr: return &psxRegs.gpr[reg];
		case X86JumpTarget:
		case X86JumpTargetVu: return &pendingJumpTarget;
		default: return nullptr;
	}
}

int x86SlotOf(int reg, u8 type)
{
	// The type is compared with its VU bit, so VI 3 of VU0 and VI 3 of VU1 are different values.
	for (int i = 0; i < SlotCount; ++i)
		if (X86()[i].inuse && X86()[i].type == type && X86()[i].reg == reg)
			return i;
	return -1;
}

int x86SlotGetFree(u8 mode)
{
	X86Slot* slots = X86();
	for (int i = 0; i < SlotCount; ++i)
	{
		const int s = (recSlots.x86RoundRobin + i) % SlotCount;
		if (X86Candidate(s, mode) && !slots[s].inuse)
		{
			recSlots.x86RoundRobin = static_cast<u8>((s + 1) % SlotCount);
			return s;
		}
	}
	int chosen = -1;
	for (int s = 1; s < SlotCount; ++s)
	{
		// Unlike the XMM and MMX searches, this one has no preference for dead GPRs: a temporary
		// goes first, then the smallest age.
		if (!X86Candidate(s, mode) || slots[s].needed)
			continue;
		if (slots[s].type == X86Temp)
		{
			chosen = s;
			break;
		}
		if (chosen < 0 || slots[s].age < slots[chosen].age)
			chosen = s;
	}
	if (chosen >= 0)
		x86SlotFree(chosen);
	return chosen;
}

int x86SlotAlloc(int slot, u8 type, int reg, u8 mode)
{
	const bool eightBit = mode & SlotMode8Bit;
	int source = -1;

	if (type != X86Temp && eightBit)
	{
		// ESI and EDI have no low byte register, so a value held there has to move for 8-bit use.
		// A read keeps it as the source of a copy, while a pure write simply drops it.
		for (int i = 4; i < SlotCount; ++i)
		{
			X86Slot& s = X86()[i];
			if (!s.inuse || s.type != type || s.reg != reg)
				continue;
			if (mode & SlotModeRead)
			{
				source = i;
				mode |= s.mode & SlotModeWrite;
				s.inuse = 0;
			}
			else if (mode & SlotModeWrite)
			{
				s.inuse = 0;
				s.mode = 0;
			}
		}
	}

	if (type != X86Temp)
	{
		for (int i = 1; i < SlotCount; ++i)
		{
			X86Slot& s = X86()[i];
			if (!X86Candidate(i, mode) || !s.inuse || s.type != type || s.reg != reg)
				continue;
			if (slot < 0 || slot == i)
			{
				if (!(s.mode & SlotModeRead) && (mode & SlotModeRead))
				{
					if ((type & 0x7F) == X86EeGpr)
						eeConstFlush(static_cast<u32>(reg));
					X86Load(i, type, reg);
					s.mode |= SlotModeRead;
				}
				// Only the low six mode bits are kept in the slot; the higher ones are requests
				// for this call.
				s.mode |= mode & 0x3F;
				s.needed = 1;
				return i;
			}
			if (s.mode & SlotModeRead)
				source = i;
			// The write mark goes to the requested register, so the value is still stored later
			// although this slot is dropped without a store.
			mode |= s.mode & SlotModeWrite;
			s.inuse = 0;
		}
	}

	if (slot < 0)
	{
		slot = x86SlotGetFree(mode);
		if (slot < 0)
			return -1;
	}
	else
	{
		// Whatever the requested register held is stored first, because the code below overwrites
		// it.
		x86SlotFree(slot);
	}
	X86Slot& t = X86()[slot];
	t.inuse = 1;
	t.type = type;
	t.reg = static_cast<u8>(reg);
	t.mode = mode & 0x3F;
	t.needed = 1;

	if (!(mode & SlotModeRead))
		return slot;
	if (source >= 0)
	{
		// The source slot is already marked free, but its register still holds the value, as only
		// stores to memory were emitted since.
		EmitMovRegReg32(x86Reg32(slot), x86Reg32(source));
		return slot;
	}
	const u8 kind = type & 0x7F;
	if ((kind == X86EeGpr || kind == X86VuVi) && reg == 0)
	{
		// XOR changes the CPU flags, so this allocation must not come between a compare and the
		// jump that uses it.
		EmitGroup1RegReg(G1::XOR, x86Reg32(slot), x86Reg32(slot));
		return slot;
	}
	if (kind == X86EeGpr)
	{
		eeConstFlush(static_cast<u32>(reg));
		// The MMX and XMM copies are stored but kept until the load is emitted, so the value is
		// current in memory as well as in those registers. They are freed only afterwards, which
		// leaves the x86 register as the one holder.
		mmxSlotDelete(reg, 1);
		xmmGprSlotDelete(reg, 1);
		eeRecLoadGprToX86(static_cast<u32>(reg), slot);
		mmxSlotDelete(reg, 0);
		xmmGprSlotDelete(reg, 0);
		return slot;
	}
	X86Load(slot, type, reg);
	return slot;
}

int x86SlotFind(int reg, u8 type, u8 mode)
{
	const int slot = x86SlotOf(reg, type);
	if (slot < 0)
		return -1;
	X86Slot& s = X86()[slot];
	if (!(s.mode & SlotModeRead) && (mode & SlotModeRead))
	{
		X86Load(slot, type, reg);
		s.mode |= SlotModeRead;
	}
	s.mode |= mode & 0x3F;
	Touch(s, recSlots.x86AgeCounter);
	return slot;
}

void x86SlotFree(int slot)
{
	if (slot < 0 || slot >= SlotCount)
		return;
	X86Slot& s = X86()[slot];
	if (s.inuse && (s.mode & SlotModeWrite))
	{
		s.mode &= ~SlotModeWrite;
		// X86Store does not look at the mode, so the write mark can be cleared before it.
		X86Store(slot);
	}
	s.inuse = 0;
}

void x86SlotDelete(u8 type, int reg, int how)
{
	for (int slot = 0; slot < SlotCount; ++slot)
	{
		X86Slot& s = X86()[slot];
		if (!s.inuse || s.type != type || s.reg != reg)
			continue;
		switch (how)
		{
			case 0: x86SlotFree(slot); break;
			case 1:
				if (s.mode & SlotModeWrite)
					X86Store(slot);
				s.mode = (s.mode & ~SlotModeWrite) | SlotModeRead;
				// Storing and keeping stops at the first match, while freeing and dropping go on
				// through all slots.
				return;
			default:
				s.inuse = 0;
				s.mode = 0;
				break;
		}
	}
}

void x86SlotsFlushAll()
{
	for (int slot = 0; slot < SlotCount; ++slot)
		if (X86()[slot].inuse)
			x86SlotFree(slot);
}

void x86SlotsClearNeeded()
{
	for (X86Slot& s : recSlots.x86Slots)
	{
		if (!s.needed)
			continue;
		// The written value is complete once the instruction ends; without the read mark
		// x86SlotFind would load the old one over it.
		if (s.inuse && (s.mode & SlotModeWrite))
			s.mode |= SlotModeRead;
		s.needed = 0;
	}
}

void x86SlotMarkNeeded(int reg, u8 type)
{
	for (X86Slot& s : recSlots.x86Slots)
		if (s.inuse && s.type == type && s.reg == reg)
			Touch(s, recSlots.x86AgeCounter);
}

void x86SlotsAssertNoneLive()
{
#ifndef NDEBUG
	for (int slot = 0; slot < SlotCount; ++slot)
	{
		const X86Slot& s = X86()[slot];
		// Slot 6 is ESI, which may carry a jump target; any other value still in a register here
		// fails the check. Release builds have no check at all.
		tvAssertMsg(!s.inuse || (slot == 6 && (s.type == X86JumpTarget || s.type == X86JumpTargetVu)),
					"An x86 register holds a guest value across a memory access.");
	}
#endif
}

bool x86SlotStoreJumpTarget(u32* pc)
{
	using namespace x86Emitter;
	X86Slot& esiSlot = recSlots.x86Slots[esi.Id];
	// While the target is still in ESI it goes straight to pc, and the slot is emptied without a
	// store to its own home.
	if (esiSlot.inuse && esiSlot.type == X86JumpTarget)
	{
		EmitMovMemReg(ptr32[pc], esi);
		esiSlot.inuse = 0;
		esiSlot.mode = 0;
		return true;
	}
	// Otherwise the target was put into its memory home. EAX can carry it because the allocator
	// never hands that register out, but its old content is lost.
	EmitMovRegMem(eax, ptr32[&pendingJumpTarget]);
	EmitMovMemReg(ptr32[pc], eax);
	return false;
}
