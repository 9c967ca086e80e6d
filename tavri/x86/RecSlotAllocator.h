#pragma once

// The register slot allocator of every code generator: which guest value each host XMM, MMX and x86
// register holds while a block is being generated.
//
// One table of eight slots per host register file; slot n always stands for host register n. A slot
// holds a guest value of some kind (an EE GPR, an FPU register, a VU VF register, a VI, ...), loaded
// from its home in the register files (SlotModeRead) and/or changed and not yet stored there
// (SlotModeWrite, "dirty"). Operations load and write back by the slot's kind; the generated code never
// consults the tables, so they exist only at compile time.
//
// Choosing a register: a free register round robin first, then one whose guest value the current
// analysis record calls dead, then (XMM, MMX) any guest GPR, then a temporary or the oldest slot. A
// slot marked "needed" (used by the instruction being compiled) is never taken; the compilers clear
// the marks between instructions (xmmSlotsClearNeeded and its kin), and a value written during an
// instruction then counts as loaded as well.
//
// Nothing keeps the XMM, MMX and x86 copies of one GPR in step by itself: the operations that take a
// GPR into one table write back and release its copies in the others, as each one says.
//
// EAX, ESP and EBP are never handed out; ESI holds the target of an indirect jump across its delay
// slot (the JumpTarget kind). All tables are compile-time globals of the compiling thread.

#include "x86/RecAllocator.h"

#include "emitter/ScopedTempXmm.h"
#include "emitter/x86types.h"

struct EeInstRecord;
struct VuRegisterFile;

// ---- slot modes ---------------------------------------------------------------------------------------
enum SlotMode : u8
{
	SlotModeRead = 0x01,     // holds the guest value
	SlotModeWrite = 0x02,    // holds a newer value than the home
	SlotModeReadHalf = 0x04, // load the low part only
	SlotModeVuXY = 0x08,     // VU: only lanes x, y are valid for write-back
	SlotModeVuXYZ = 0x10,    // VU: only lanes x, y, z are valid for write-back
	SlotMode8Bit = 0x80,     // x86 requests: a register with an 8-bit form (ECX, EDX, EBX)
};

// ---- XMM ----------------------------------------------------------------------------------------------
enum XmmSlotType : u8
{
	XmmTemp = 0,
	XmmVuVf = 1,
	XmmVuAcc = 2,
	XmmFpuReg = 3,
	XmmFpuAcc = 4,
	XmmGpr = 5, // an EE GPR (32 HI, 33 LO), all 128 bits
};

// The emitter's domain marks: which instruction forms (MOVD, PAND ... or MOVSS, ANDPS ...) suit a register.
enum XmmDomain : u32
{
	XmmDomainInt = 0,
	XmmDomainFloat = 1,
};

using x86Emitter::XmmSlot;

// ---- MMX ----------------------------------------------------------------------------------------------
// MMX ids: the low 64 bits of EE GPR 0-31, HI (32) and LO (33); the FPU ACC (34) and FPR 0-31 (64-95),
// 32 bits wide; a temporary (127). Any other id stands for COP0 register (id mod 32).
enum MmxId : s32
{
	MmxGprHi = 32,
	MmxGprLo = 33,
	MmxFpuAcc = 34,
	MmxFpr = 64,
	MmxTemp = 127,
};
inline bool mmxIsGprId(s32 id)
{
	return id >= 0 && id < 34;
}
inline bool mmxIsFpuId(s32 id)
{
	return id == MmxFpuAcc || (id >= 64 && id < 127);
}

// ---- x86 ----------------------------------------------------------------------------------------------
enum X86SlotType : u8
{
	X86Temp = 0,
	X86EeGpr = 1,       // bits 0-31 of an EE GPR
	X86VuVi = 2,        // VI of VU0 (0x82: of VU1); VI 0-15 are 16 bits wide
	X86VuQ = 5,         // VI[22]
	X86VuP = 6,         // VI[23]
	X86VuQField = 7,    // the pending Q after ACC
	X86VuPField = 8,    // the pending P after it
	X86IopGpr = 9,      // an IOP GPR (32 HI, 33 LO)
	X86JumpTarget = 10, // pendingJumpTarget
	X86JumpTargetVu = 12,
	X86Vu1 = 0x80, // with the VU kinds: VU1 instead of VU0
};
inline bool x86IsViType(u8 type)
{
	return (type & 0x7F) == X86VuVi;
}

struct X86Slot
{
	u8 inuse;
	u8 reg;
	u8 mode;
	u8 needed;
	u8 type;
	u16 age;
};

// Where an indirect jump's target waits when its x86 register had to be given up.
extern u32 pendingJumpTarget;
// After an indirect jump's delay slot: stores the target to pc from ESI (releasing its slot; true), or from
// pendingJumpTarget where the slot's code took ESI (false).
bool x86SlotStoreJumpTarget(u32* pc);

// ---- the allocator ------------------------------------------------------------------------------------
class RecSlotAllocator final : public x86Emitter::XmmRegisterAllocator, public MmxRegisterAllocator
{
public:
	X86Slot x86Slots[8] = {};
	u16 x86AgeCounter = 0;
	u8 xmmRoundRobin = 0;
	u8 mmxRoundRobin = 0;
	u8 x86RoundRobin = 0;
	// MMX code was emitted: EMMS is due before the next host call or exit.
	u16 mmxUsed = 0;
	// The analysis record the eviction passes read; null reads as every register live.
	const EeInstRecord* record = nullptr;
	// The unit whose micro program is compiled (VF, ACC and VI homes); null means VU0.
	VuRegisterFile* currentVu = nullptr;

	bool xmmSlotAvailable() override;
	int _getFreeXMMreg() override;
	void xmmSlotFree(int slot) override;
	bool mmxSlotAvailable() override;
	int _getFreeMMXreg() override;
};

extern RecSlotAllocator recSlots;

// Installs the allocator and the EE's call flush in the seams of the memory-access emitters.
void recSlotsInstall();

// ---- resets -------------------------------------------------------------------------------------------
void xmmSlotsReset();
void mmxSlotsReset();
void x86SlotsReset();

// ---- XMM operations (slots 0-7, -1 for none) ----------------------------------------------------------
int _getFreeXMMreg();
bool xmmSlotAvailable();
// The allocating operations never return -1: an instruction needs at most seven registers, so a
// failure is an internal error (logged and thrown as Exception::RuntimeError).
int xmmSlotAllocTemp(int slot, XmmDomain domain);
int xmmGprSlotAlloc(int reg, u8 mode);
int xmmFprSlotAlloc(int slot, int reg, u8 mode);
int xmmFpuAccSlotAlloc(u8 mode);
int xmmSlotAllocVuVf(int slot, int reg, u8 mode);
int xmmSlotAllocVuAcc(int slot, u8 mode);
int xmmSlotFind(int reg, XmmSlotType type, u8 mode);
void xmmSlotFree(int slot);
void xmmGprSlotDelete(int reg, int how);
void xmmFprSlotDelete(int reg, int how);
void xmmVfSlotDelete(int reg, int how);
void xmmSlotsFreeAll();
void xmmSlotsFlush();
void xmmSlotsClearNeeded();
void xmmSlotMarkGprNeeded(int reg);
void xmmSlotMarkFprNeeded(int reg);
void xmmSlotMarkFpuAccNeeded();
void xmmSlotMarkVuAccNeeded();
void xmmSlotMarkVfNeeded(int reg);
int xmmSlotsCountDirty();
void xmmSlotStoreSignExtended(int slot, const void* address);
// The slot holding (type, reg), or -1; looks only.
int xmmSlotOf(int reg, XmmSlotType type);
// The guest value's home in the register files; null for a temporary.
void* xmmSlotHomeAddress(const XmmSlot& slot);

// ---- MMX operations -----------------------------------------------------------------------------------
int mmxSlotGetFree();
bool mmxSlotAvailable();
int mmxSlotAlloc(s32 id, u8 mode);
int mmxSlotFind(s32 id, u8 mode);
void mmxSlotFree(int slot);
void mmxSlotDelete(s32 id, int how);
void mmxSlotsFlush();
void mmxSlotsFreeAll();
void mmxSlotsClearNeeded();
void mmxSlotMarkNeeded(s32 id);
int mmxSlotsCountDirty();
void mmxSlotStoreSignExtended(int slot, int gpr);
void mmxMarkUsed();
int mmxSlotOf(s32 id);
void* mmxSlotHomeAddress(s32 id);

// ---- x86 operations -----------------------------------------------------------------------------------
int x86SlotGetFree(u8 mode);
int x86SlotAlloc(int slot, u8 type, int reg, u8 mode);
int x86SlotFind(int reg, u8 type, u8 mode);
void x86SlotFree(int slot);
void x86SlotDelete(u8 type, int reg, int how);
void x86SlotsFlushAll();
void x86SlotsClearNeeded();
void x86SlotMarkNeeded(int reg, u8 type);
void* x86SlotHomeAddress(int reg, u8 type);
int x86SlotOf(int reg, u8 type);
// In debug builds: fails when an x86 slot other than ESI's jump target holds a value (the loads and
// stores clobber EBX and EDI).
void x86SlotsAssertNoneLive();
