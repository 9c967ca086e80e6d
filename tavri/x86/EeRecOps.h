#pragma once

// The EE recompiler's op emitters, by family, and how the block compiler finds the one of a word.
//
// An op emitter takes no arguments: it decodes cpuRegs.code (which the block compiler stored), and
// either folds its result into the constant state or emits code at the emit pointer. eeRecPc is the
// address just past the instruction (the delay slot for a branch or jump).
//
// Each family of ops keeps its table in its own file, named by the opcode table's mnemonics; the one
// list in EeRecOpTable.cpp collects the families. A leaf of the opcode table that no family names is
// compiled as a call of its interpreter routine (eeRecCallInterpreterOp): correct for every op,
// branches included (the interpreter's branch routines run their own delay slot), but it ends the
// block. To add a family: fill its table in its own file (the list already names every planned
// family), and the tests in tests/recompiler list which leaves are still on the fallback.

#include "EE/R5900.h"

#include "Utilities/Types.h"

#include "emitter/x86types.h"

#include <span>

struct R5900OpcodeRecord;

// GPR r's 16 bytes in the register file (HI 32 and LO 33 follow GPR 31), and word w (0-3) of them.
inline u8* eeRecGprHome(u32 reg)
{
	return reinterpret_cast<u8*>(&cpuRegs) + reg * 16;
}
inline x86Emitter::IndirectOperand32 eeRecGprWord(u32 reg, int w)
{
	return x86Emitter::ptr32[eeRecGprHome(reg) + 4 * w];
}

struct EeRecOpEntry
{
	const char* mnemonic; // as in the opcode table ("ADDIU", "ADD_S", "PADDW" ...)
	void (*emit)();
};

// The families. Each returns its table (empty while the family is not built yet).
std::span<const EeRecOpEntry> eeRecJumpOps();      // J, JAL, JR, JALR
std::span<const EeRecOpEntry> eeRecSystemOps();    // BREAK, SYSCALL, traps, SA moves, CACHE/PREF/SYNC
std::span<const EeRecOpEntry> eeRecAluOps();       // register and immediate ALU ops
std::span<const EeRecOpEntry> eeRecBranchOps();    // conditional branches
std::span<const EeRecOpEntry> eeRecShiftOps();     // shifts
std::span<const EeRecOpEntry> eeRecMoveOps();      // HI/LO moves, MOVZ/MOVN, LUI
std::span<const EeRecOpEntry> eeRecMultDivOps();   // MULT, MADD and DIV families
std::span<const EeRecOpEntry> eeRecCop0Ops();      // COP0 moves, BC0, EI/DI/ERET, TLB
std::span<const EeRecOpEntry> eeRecLoadStoreOps(); // loads, stores, COP1/COP2 transfers
std::span<const EeRecOpEntry> eeRecFpuOps();       // COP1
std::span<const EeRecOpEntry> eeRecMmiOps();       // MMI
std::span<const EeRecOpEntry> eeRecCop2Ops();      // COP2 macro mode (the VU recompiler's)

// The emitter of a leaf: the family's, else the record's own (the fillers log), else null, which
// means the interpreter fallback.
void (*eeRecOpEmitter(const R5900OpcodeRecord& record))();

// The leaves that no family names, in table order (they run through the interpreter).
std::span<const R5900OpcodeRecord* const> eeRecFallbackRecords();

// FPU: the multiply hack's host routine (the patterns of fs in ECX and ft in EDX): the product it
// replaces, or 0 to let the multiplication run.
__jitcallable u32 __fastcall fpuMulHackValue(u32 fs, u32 ft);
// Whether the FPU helpers can have a temporary XMM register: a slot free or holding nothing the
// instruction needs (eeRecFpuXmmTempAvailable), unless a test takes every register away.
bool eeRecFpuXmmTempAvailable();
extern bool (*eeRecFpuTempAvailable)();
// Tests: whether the flag tests of the divisions and roots and the compares' integer path can have an
// x86 temporary, and the template's placement word as the FPU emitters see it (a test takes operands
// out of their registers to reach the paths that read them from memory).
extern bool (*eeRecFpuX86TempAvailable)();
extern u32 (*eeRecFpuInfoFilter)(u32 info);

// QFSRV's 32-byte window (rt, then rs) when its sources are not neighbours in the register file.
alignas(16) extern u8 eeRecQfsrvScratch[32];

// Tests: an emitter that replaces a family's for one mnemonic (null gives it back).
void eeRecSetOpOverride(const char* mnemonic, void (*emit)());
