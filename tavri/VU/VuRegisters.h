#pragma once

// The state of the two vector units: one VuRegisterFile per unit and the on-chip memories they point at.
//
// Everything that runs a unit (the interpreter, the recompilers, COP2 macro mode), the VIF that feeds it and the
// EE handlers that peek at it work directly on these records; there is no accessor layer, so the layout below is
// part of the interface and is pinned by static_asserts. Generated code and the VU0 window rely on it: VU0's data
// accesses with bit 14 of the address set land in the first 1024 bytes of VU1's record (its VF and VI registers).
//
// Guest floats are kept as uint32_t bit patterns everywhere. On i386 a float returned by value travels through the
// x87 stack, which quiets signalling NaNs; a lane that no operation touched must come back bit for bit.

#include "Utilities/Types.h"

#include <bit>

// One 128-bit register: a VF register (lanes x, y, z, w are words 0-3), ACC, or a 16-byte VI slot whose value is
// the first word.
union alignas(16) VuVector
{
	u128 UQ;
	u64 UD[2];
	u32 UL[4];
	s32 SL[4];
	u16 US[8];
	s16 SS[8];
	u8 UC[16];
};
static_assert(sizeof(VuVector) == 16);

// VI indices of the special registers. 27-29 and 31 exist once, in VU0, for both units.
enum VuSpecialReg : u32
{
	REG_STATUS_FLAG = 16,
	REG_MAC_FLAG = 17,
	REG_CLIP_FLAG = 18,
	REG_R = 20,
	REG_I = 21,
	REG_Q = 22,
	REG_P = 23,
	REG_MICRO_PC = 26,
	REG_CMSAR0 = 27,
	REG_BREAK_RESET = 28,
	REG_VPU_STAT = 29,
	REG_CMSAR1 = 31,
};

// One FMAC pipeline entry. The three flags are the work copies taken at entry; retiring the slot publishes them.
struct VuFmacSlot
{
	u32 busy;
	u32 vfReg;    // VF register written, 0 for none
	u32 laneMask; // x 8, y 4, z 2, w 1
	u32 startCycle;
	u32 length;
	u32 macFlag;
	u32 statusFlag;
	u32 clipFlag;
};
static_assert(sizeof(VuFmacSlot) == 32);

struct VuFdivSlot
{
	u32 busy;
	u32 q; // float pattern taken from pendingQ
	u32 startCycle;
	u32 length;
	u32 statusFlag;
};
static_assert(sizeof(VuFdivSlot) == 20);

struct VuEfuSlot
{
	u32 busy;
	u32 p; // float pattern taken from pendingP
	u32 startCycle;
	u32 length;
};
static_assert(sizeof(VuEfuSlot) == 16);

// Integer-ALU results in flight. The interpreter does not model them; the pipeline-analysing recompiler keeps its
// own copy of the integer pipeline here, beside the other pipelines.
struct VuIaluSlot
{
	u32 busy;
	u32 viReg;
	u32 startCycle;
	u32 length;
};
static_assert(sizeof(VuIaluSlot) == 16);

struct alignas(16) VuRegisterFile
{
	VuVector VF[32];
	VuVector VI[32];
	VuVector ACC;
	VuVector pendingQ; // last FDIV result (UL[0]) on its way to VI[REG_Q]
	VuVector pendingP; // last EFU result (UL[0]) on its way to VI[REG_P]

	u32 cycle;           // VU cycles; wraps, compared only through unsigned differences
	u32 stateFlags;      // bit 1: VU0 fetched a pair with the M bit
	u32 code;            // the instruction word being decoded
	u32 branchCountdown; // 2 after a taken branch; the jump happens when it reaches 0
	u32 branchTarget;
	u32 macFlag; // work copies; the pipelines publish them into VI 16-18
	u32 statusFlag;
	u32 clipFlag;
	union
	{
		u8* dataMem;
		u8* dataMemory;
	};
	u8* microMem;
	u32 ebitCountdown; // 2 after a pair with the E bit; the program ends when it reaches 0

	VuFmacSlot fmacSlots[8];
	VuFdivSlot fdivSlot;
	VuEfuSlot efuSlot;
	VuIaluSlot ialuSlots[8];

	u32 vi(u32 index) const { return VI[index].UL[0]; }
	u16 vi16(u32 index) const { return VI[index].US[0]; }
};

static_assert(offsetof(VuRegisterFile, VF) == 0);
static_assert(offsetof(VuRegisterFile, VI) == 512);
static_assert(offsetof(VuRegisterFile, ACC) == 1024);
static_assert(offsetof(VuRegisterFile, pendingQ) == 1040);
static_assert(offsetof(VuRegisterFile, pendingP) == 1056);
static_assert(offsetof(VuRegisterFile, cycle) == 1072);
static_assert(offsetof(VuRegisterFile, stateFlags) == 1076);
static_assert(offsetof(VuRegisterFile, code) == 1080);
static_assert(offsetof(VuRegisterFile, branchCountdown) == 1084);
static_assert(offsetof(VuRegisterFile, branchTarget) == 1088);
static_assert(offsetof(VuRegisterFile, macFlag) == 1092);
static_assert(offsetof(VuRegisterFile, statusFlag) == 1096);
static_assert(offsetof(VuRegisterFile, clipFlag) == 1100);
static_assert(offsetof(VuRegisterFile, dataMem) == 1104);
static_assert(offsetof(VuRegisterFile, microMem) == 1108);
static_assert(offsetof(VuRegisterFile, ebitCountdown) == 1112);
static_assert(offsetof(VuRegisterFile, fmacSlots) == 1116);
static_assert(offsetof(VuRegisterFile, fdivSlot) == 1372);
static_assert(offsetof(VuRegisterFile, efuSlot) == 1392);
static_assert(offsetof(VuRegisterFile, ialuSlots) == 1408);
static_assert(sizeof(VuRegisterFile) == 1536);

// The two units, indexed by unit number (VIF and the recompilers index them; everything else names them).
extern VuRegisterFile vuRegs[2];
inline constexpr VuRegisterFile& VU0 = vuRegs[0];
inline constexpr VuRegisterFile& VU1 = vuRegs[1];

// The on-chip memory block "VU0/1 on-chip memory": one reserve of 40960 bytes, read and write, that holds both
// units' micro (program) and data memories at fixed offsets.
namespace VuMemory
{
inline constexpr u32 BlockSize = 0xA000;
inline constexpr u32 Vu0MicroOffset = 0x0000;
inline constexpr u32 Vu0DataOffset = 0x1000;
inline constexpr u32 Vu1MicroOffset = 0x2000;
inline constexpr u32 Vu1DataOffset = 0x6000;
inline constexpr u32 Vu0MicroSize = 0x1000;
inline constexpr u32 Vu0DataSize = 0x1000;
inline constexpr u32 Vu1MicroSize = 0x4000;
inline constexpr u32 Vu1DataSize = 0x4000;
// VU0 data addresses with this bit set reach VU1's registers: the first 1024 bytes of VU1's record.
inline constexpr u32 Vu0WindowBit = 0x4000;
inline constexpr u32 WindowSize = 0x400;
} // namespace VuMemory

// Points the four memory pointers of VU0 and VU1 into the block at `base` (offsets above); null clears them.
// The owner of the reserve calls it after placing the block and when releasing it.
void vuSetMemoryBase(u8* base);

// Power-on values of the registers, run by the reset of the VU memory block after it zero-filled the memories:
// ACC, all VF and all VI of both units become zero, then VF0 = (0, 0, 0, 1.0). Nothing else of the records changes
// (cycle, the pipelines, the work copies, the pending Q/P, the countdowns, stateFlags and code keep their values).
void vuResetRegisterFiles();

// The operand rule of every VU float op: exponent 0 reads as the zero of its sign (denormals are flushed),
// exponent 255 as the largest finite value of its sign, for infinities and NaNs alike; anything else unchanged.
// The bit form keeps the pattern exact; the float form is for the arithmetic itself and is always inlined, so the
// value never crosses a function return.
__fi u32 vuFloatBitsFromBits(u32 bits)
{
	const u32 exponent = bits & 0x7f800000;
	if (exponent == 0)
		return bits & 0x80000000;
	if (exponent == 0x7f800000)
		return (bits & 0x80000000) | 0x7f7fffff;
	return bits;
}

__fi float vuFloatFromBits(u32 bits)
{
	return std::bit_cast<float>(vuFloatBitsFromBits(bits));
}
