#pragma once

// VIF UNPACK: packed vectors from the DMA stream into VU data memory.
//
// One UNPACK is decoded by its setup pass (vifBeginUnpack) and carried out by its data pass (nVifRunUnpack) once
// all its words are there; words that arrive over several transfers wait in the VIF's partial buffer. A complete
// unpack normally runs as one routine compiled for its exact parameters (x86/newVif.h); only when the destination
// would wrap past the end of VU memory do the loops here run, vector by vector, through per-vector routines: the
// generated MODE 0 routines (x86/VifUnpackSSE.h) or the C++ routines of this file for MODE 1-3. The C++ routines
// also exist for MODE 0: they are the reference every other path must agree with.
//
// A vector at write-cycle counter c takes its lane rules from MASK row min(c, 3): field 0 data (after MODE), 1 ROW
// of the lane, 2 COL of the row, 3 no write. MODE 1 (and 3) adds ROW, MODE 2 accumulates into ROW; V4-5 ignores
// MODE.

#include "VIF/Vif.h"

#include "Utilities/Types.h"

// Bytes of source data per written vector, by format (vn << 2 | vl); 0 marks the formats that do not exist.
inline constexpr u8 UnpackFormatSize[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

inline constexpr bool vifFormatIsValid(u32 format)
{
	return UnpackFormatSize[format & 15] != 0;
}

// The description of one UNPACK that the routine cache is keyed by. The first 12 bytes are the key proper; the
// last four hold the compiled routine.
struct alignas(16) UnpackBlockKey
{
	u8 num;      // NUM (0 stands for 256)
	u8 upkType;  // USN << 5 | m << 4 | format
	u8 mode;     // MODE
	u8 cl;       // CYCLE.CL
	u32 mask;    // MASK when m is set or the cycle fills, else 0
	u8 wl;       // CYCLE.WL
	u8 pad[3];   // zero
	u8* routine; // the compiled routine
};
static_assert(sizeof(UnpackBlockKey) == 16);

// Scratch tables of the generated MODE 0 routines with the mask bit, filled from MASK, ROW and COL right before a
// masked interpreted unpack: value = (value & keep[row]) | (old & protect[row]) | fill[row]. Each VIF has its own.
struct alignas(16) VifMaskTables
{
	u32 keep[4][4];    // UnpackMaskKeep: all ones where the field is 0
	u32 protect[4][4]; // UnpackMaskProtect: all ones where the field is 3
	u32 fill[4][4];    // UnpackMaskFill: ROW of the lane for field 1, COL of the row for field 2
};
static_assert(sizeof(VifMaskTables) == 192);

struct nVifStruct;

// What one unpack works on: the VIF's state and registers (the VU1 worker's copies when it runs the unpack), its
// routine cache and partial buffer, and the VU data memory it writes.
struct VifUnpackUnit
{
	int idx;
	VifState* vif;
	VifRegisters* regs;
	nVifStruct* nv;
	u8* vuMem;
	u32 vuMemSize; // 4096 (VU0) or 16384 (VU1)
};

// The core thread's view of VIF idx.
VifUnpackUnit vifUnpackUnit(int idx);

// The setup pass of UNPACK: CODE and cmd hold the VIFcode.
void vifBeginUnpack(int idx);
// The data pass: takes up to the words due from the current transfer (packetSize words at data); returns the
// words taken.
u32 nVifRunUnpack(int idx, const u32* data);
// The data pass of a VIF1 unpack that the VU1 worker runs on its copies of the state and registers; the data are
// complete.
void nVifRunUnpackWorker(VifState& vif, VifRegisters& regs, const u8* data);

// The VU1 worker's hand-over of a complete VIF1 unpack (state, registers, the data and their size in bytes). Null
// until the worker is wired; VIF1 then unpacks on the core thread.
using VifWorkerUnpackFn = void (*)(const VifState& vif, const VifRegisters& regs, const u8* data, u32 size);
extern VifWorkerUnpackFn vif1QueueWorkerUnpack;

// How a complete unpack is carried out. Normal picks the compiled routine when the destination span fits and the
// loops otherwise; the others force one path (the differential tests and benchmarks compare them).
enum class VifUnpackPath
{
	Normal,
	Compiled,  // the compiled routine, also for a span that wraps (the caller makes sure it fits)
	Loops,     // UnpackLoopTable: generated routines for MODE 0, C++ routines for MODE 1-3
	Reference, // C++ routines for every MODE
};
// Writes every vector of the current unpack from src (NUM, CYCLE, MODE, MASK, target and cycle counter as the setup
// and the data pass leave them).
void vifUnpackExecute(const VifUnpackUnit& unit, const u8* src, VifUnpackPath path = VifUnpackPath::Normal);

// Vectors from the first one written to the last one, for NUM n (0 as 256) under the current CYCLE.
u32 vifUnpackSpanVectors(const VifRegisters& regs, u32 n);

// Fills the unit's mask tables from MASK, ROW and COL.
void vifBuildMaskTables(const VifUnpackUnit& unit);

// Fills key from the registers and state of the unpack in progress (the routine address is left null).
void vifBuildUnpackKey(const VifUnpackUnit& unit, UnpackBlockKey& key);

// The per-vector C++ routine of MODE (3 as 1), USN, mask bit and format (CMD & 0x1F); null for formats 3, 7, 11.
using UnpackRoutineFn = void (*)(const VifUnpackUnit& unit, u32* dest, const u8* src);
UnpackRoutineFn vifUnpackRoutine(u32 mode, bool usn, u32 cmdLow5);
