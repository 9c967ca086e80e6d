#pragma once

// SuperVU's code emission: a whole analysed program is emitted block by block, depth first from its entry block,
// and the blocks are then linked by patching the jumps each block end left open.
//
// Every block starts with no guest value in a host register: VF values stay in XMM registers across the pairs of
// a block and VI values in x86 registers, and both go home at every block end. A block ends by adding its cycles
// to the run's count, then either ends the program (busy bit and the VIF's wait-for-VU bit cleared, VI[26] set,
// the exit stub) or jumps on: directly to a child (a 32-bit displacement filled in at link time), through a
// register holding a child's code address (conditional branches), or through the program lookup (JR and JALR).
//
// The op recompilers are reached through opcode tables as the hardware decodes: the lower op by bits 25-31 (with
// a 64-entry table by bits 0-5 behind entry 0x40, and four 32-entry tables by bits 6-10 behind 0x3c-0x3f), the
// upper op by bits 0-5 (four 32-entry tables behind 0x3c-0x3f). A position whose op SuperVU does not compile yet
// holds `superVuRecInterpreted`: a program that uses one is handed to the interpreter whole.

#include "x86/superVU/SuperVuAnalysis.h"

struct VuRegisterFile;
struct SuperVuProgram;

using SuperVuOp = void (*)(VuRegisterFile& vu, u32 info);

// Block-end kinds (`superVuBlockEnd`), ORed in by the branch recompilers.
namespace SuperVuEnd
{
inline constexpr u32 None = 0;
inline constexpr u32 Conditional = 0x1;
inline constexpr u32 Branch = 0x3; // B or BAL
inline constexpr u32 Jalr = 0x4;
inline constexpr u32 Jr = 0x10;
inline constexpr u32 BranchJr = 0x13;
} // namespace SuperVuEnd

// Compile-time state, valid while one block is emitted.
extern SuperVuBlock* superVuCurBlock;
extern SuperVuInstruction* superVuCurInstr;
extern u32 superVuPc; // the address of the pair being emitted plus 8
extern u32 superVuBlockEnd;
extern u32 superVuChildIndex;
extern int superVuBranchReg; // x86 register holding a child's code address; 0 none, -1 given up to its home
extern u32* superVuStatusRead;
extern u32* superVuMacRead;
extern u32* superVuClipRead;
extern u32* superVuStatusWrite;
extern u32* superVuMacWrite;
extern u32* superVuClipWrite;
extern const u32* superVuIAddr; // where the upper op reads I: VI[21] or the lower word of an earlier I-bit pair
extern int superVuQDirect;
extern bool superVuSliceAtEnd; // a VU0 B or BAL to its own block start: the time-slice check before the end jump
extern u32 superVuOpInfo;
// Run time: the value a VI register had before the pair ahead of a branch wrote it (the branch reads that one).
extern u32 superVuDelayedViSlot;
// Run time: scratch of the VU0 time-slice check.
extern u32 superVuSavedEax;

// XGKICK: the host register holding the packet's byte address (-1 none) and the records left before the kick.
extern int superVuXgkickReg;
extern u32 superVuXgkickCountdown;
// Programs compiled and programs handed to the interpreter, per unit, since the process started.
extern u32 superVuProgramsCompiled[2];
extern u32 superVuProgramsInterpreted[2];

// The op tables.
extern SuperVuOp superVuLowerTable[128];
extern SuperVuOp superVuLowerGroup[64];
extern SuperVuOp superVuLowerSub[4][32];
extern SuperVuOp superVuUpperTable[64];
extern SuperVuOp superVuUpperSub[4][32];

// The recompiler a word reaches through the tables (the dispatchers followed).
SuperVuOp superVuLowerOp(u32 word);
SuperVuOp superVuUpperOp(u32 word);

// An undefined opcode: the Console warning "Unknown SVU micromode opcode called", no code.
void superVuUnknownOp(VuRegisterFile& vu, u32 info);
// A position whose op is not compiled yet; never called in compiled code (the program is interpreted instead).
void superVuRecInterpreted(VuRegisterFile& vu, u32 info);
// Whether every pair of the analysed program has recompilers for its ops.
bool superVuProgramCompilable(const std::vector<std::unique_ptr<SuperVuBlock>>& blocks);

// The host address an op uses for VI or special register `reg`: mode 0 where this pair writes it, 1 where it
// reads it, 2 the latest instance written in the block.
void* superVuViAddress(int mode, u32 reg);

// VU0 only: leaves through the exit stub once the run's cycles reached VU0's budget; `stackBytes` (0 or 8) are
// popped first. Emits nothing for VU1.
void superVuVu0TimeCheck(int stackBytes);

// What the link step did, by the kind of each child's `childJumps` entry.
struct SuperVuLinkCounts
{
	u32 relative = 0;     // 32-bit displacements patched
	u32 absolute = 0;     // 32-bit code addresses written
	u32 none = 0;         // -1: the child is reached through the lookup
	u32 endsAppended = 0; // 0 for a child that ends the program: a program end appended
};

// The link step of the latest program compiled.
extern SuperVuLinkCounts superVuLastLinks;

// The block of the program being emitted that covers `address` (null when none does).
SuperVuBlock* superVuBlockAt(u32 address);

// Emits every block of the program from `entry` (the blocks' visited marks cleared) and links them.
SuperVuLinkCounts superVuEmitProgram(SuperVuAnalysis& analysis, SuperVuBlock& entry);
void superVuEmitBlock(SuperVuBlock& block);
void superVuEmitPair(SuperVuInstruction& record);
// Writes back and frees every dirty XMM register (a block end).
void superVuFlushXmm();

// XGKICK (VU1; nothing on VU0, which has no path to the GIF): the packet address is taken now, the transfer
// emitted a few records later (two, or with the XgKickHack game fix as many as four, never past the block), at
// once in the block's last pair; a new XGKICK emits a pending one first.
void superVuScheduleXgkick(VuRegisterFile& vu, u32 info);
// Emits the pending transfer: every register goes home, then the call of the transfer routine.
void superVuEmitXgkick();
// The transfer routine compiled code calls: the GS packet at byte address `address` of VU1 data memory to GIF path 1.
void __fastcall __jitcallable superVuXgkickCallback(u32 address);

// The code that hands a whole run to the interpreter, for a program SuperVU cannot compile.
void superVuEmitInterpretedProgram(u32 vu, SuperVuProgram& program);
