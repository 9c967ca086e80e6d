#pragma once

// The EE: the console's R5900 core and the state every EE engine shares.
//
// The register file is a stored format. The savestate section "cpuRegs" carries its 984 bytes raw,
// the R5900 memory exceptions copy it whole, and the recompilers address its fields by offset, so the
// layout below is fixed to the byte; the static_asserts keep it so. Beside it live the FPU register
// file and the 48 TLB entries, which reset and the savestate treat together with it.
//
// Time is counted in EE cycles in `cycle` (wrapping modulo 2^32; every comparison is made on signed
// differences). The interpreter counts instruction costs in eighths of a cycle in eeCycleAccumulator
// and folds them into `cycle` only at taken branches.

#include "System/ExecutionMarks.h"
#include "Utilities/Types.h"

#include <cstddef>

// One 128-bit general register seen as lanes, lane 0 the least significant. Not 16-byte aligned as a
// type: that would pad the register file past its stored size of 984 bytes (the global is aligned).
union EeGpr
{
	u64 UD[2];
	s64 SD[2];
	u32 UL[4];
	s32 SL[4];
	u16 US[8];
	s16 SS[8];
	u8 UC[16];
	s8 SC[16];
};
static_assert(sizeof(EeGpr) == 16 && alignof(EeGpr) <= 8);

// COP0 register numbers.
enum EeCop0Register : u32
{
	cop0Index = 0,
	cop0Random = 1,
	cop0EntryLo0 = 2,
	cop0EntryLo1 = 3,
	cop0Context = 4,
	cop0PageMask = 5,
	cop0Wired = 6,
	cop0BadVAddr = 8,
	cop0Count = 9,
	cop0EntryHi = 10,
	cop0Compare = 11,
	cop0Status = 12,
	cop0Cause = 13,
	cop0Epc = 14,
	cop0PRid = 15,
	cop0Config = 16,
	cop0BadPAddr = 23,
	cop0Debug = 24, // the breakpoint registers (not emulated)
	cop0Perf = 25,  // the performance counters, selected by the instruction's low bits
	cop0TagLo = 28,
	cop0TagHi = 29,
	cop0ErrorEpc = 30,
};

union EeCop0Registers
{
	u32 r[32];
	struct
	{
		u32 Index, Random, EntryLo0, EntryLo1, Context, PageMask, Wired, Reserved7, BadVAddr, Count, EntryHi, Compare,
			Status, Cause, EPC, PRid, Config, Reserved17[6], BadPAddr, Debug, Perf, Reserved26[2], TagLo, TagHi,
			ErrorEPC, Reserved31;
	} n;
};
static_assert(sizeof(EeCop0Registers) == 128);
static_assert(offsetof(EeCop0Registers, n.Status) == cop0Status * 4);
static_assert(offsetof(EeCop0Registers, n.Config) == cop0Config * 4);
static_assert(offsetof(EeCop0Registers, n.BadPAddr) == cop0BadPAddr * 4);
static_assert(offsetof(EeCop0Registers, n.TagLo) == cop0TagLo * 4);
static_assert(offsetof(EeCop0Registers, n.ErrorEPC) == cop0ErrorEpc * 4);

// Bits of COP0 Status.
constexpr u32 eeStatusIE = 1u << 0;   // interrupts enabled
constexpr u32 eeStatusEXL = 1u << 1;  // exception level
constexpr u32 eeStatusERL = 1u << 2;  // error level (set at reset)
constexpr u32 eeStatusKSU = 3u << 3;  // 0 kernel mode
constexpr u32 eeStatusIM2 = 1u << 10; // INT0: the interrupt controller (INTC)
constexpr u32 eeStatusIM3 = 1u << 11; // INT1: the DMA controller (DMAC)
constexpr u32 eeStatusIM7 = 1u << 15; // the COP0 timer
constexpr u32 eeStatusEIE = 1u << 16; // master interrupt enable
constexpr u32 eeStatusEDI = 1u << 17; // EI and DI allowed outside kernel mode
constexpr u32 eeStatusBEV = 1u << 22; // exception vectors in ROM

struct EeRegisters
{
	EeGpr gpr[32];       // r0 stays zero: every write to it is skipped
	EeGpr hi;            // low 64 bits: MULT/DIV; high 64 bits: the pipeline-1 forms (HI1)
	EeGpr lo;            // the same for LO
	EeCop0Registers cp0; // COP0 by register number
	u32 sa;              // shift amount in bytes (0-15) for QFSRV
	u32 reserved676;
	u32 pc;   // address of the next instruction to fetch
	u32 code; // the instruction word being executed (or compiled, or disassembled)
	u32 pccr; // performance-counter control
	u32 pcr0; // performance counter 0
	u32 pcr1; // performance counter 1
	u32 reserved700;
	s32 eCycle[32]; // delay of each scheduled event source, in EE cycles
	u32 sCycle[32]; // EE cycle at which each source was scheduled
	u32 cycle;      // the EE cycle counter
	u32 interrupt;  // bit n set: event source n is scheduled
	u32 branch;     // 1 while a taken branch's delay slot runs; every guest exception clears it
	u32 reserved972[3];
};

static_assert(offsetof(EeRegisters, gpr) == 0);
static_assert(offsetof(EeRegisters, hi) == 512);
static_assert(offsetof(EeRegisters, lo) == 528);
static_assert(offsetof(EeRegisters, cp0) == 544);
static_assert(offsetof(EeRegisters, sa) == 672);
static_assert(offsetof(EeRegisters, pc) == 680);
static_assert(offsetof(EeRegisters, code) == 684);
static_assert(offsetof(EeRegisters, pccr) == 688);
static_assert(offsetof(EeRegisters, pcr0) == 692);
static_assert(offsetof(EeRegisters, pcr1) == 696);
static_assert(offsetof(EeRegisters, eCycle) == 704);
static_assert(offsetof(EeRegisters, sCycle) == 832);
static_assert(offsetof(EeRegisters, cycle) == 960);
static_assert(offsetof(EeRegisters, interrupt) == 964);
static_assert(offsetof(EeRegisters, branch) == 968);
static_assert(sizeof(EeRegisters) == 984);

alignas(16) extern EeRegisters cpuRegs;

// --------------------------------------------------------------------------------------
//  FPU (COP1)
// --------------------------------------------------------------------------------------
// Guest float registers are bit patterns, never host floats: a float returned by value on i386
// passes the x87 stack, which would quiet signalling NaNs.
struct EeFpuRegisters
{
	u32 regs[32];        // IEEE single bit patterns, or 32-bit integers for CVT, MFC1, MTC1
	u32 control[32];     // FCR0 (implementation, read-only) and FCR31 (control and status)
	u32 accumulator;     // ACC of the multiply-add family
	u32 accumulatorFlag; // written only by recompiled FPU code
};
static_assert(offsetof(EeFpuRegisters, control) == 128);
static_assert(offsetof(EeFpuRegisters, accumulator) == 256);
static_assert(offsetof(EeFpuRegisters, accumulatorFlag) == 260);
static_assert(sizeof(EeFpuRegisters) == 264);

alignas(16) extern EeFpuRegisters fpuRegs;

// Bits of FCR31.
constexpr u32 fpuFlagC = 0x00800000;  // compare condition
constexpr u32 fpuFlagI = 0x00020000;  // invalid operation
constexpr u32 fpuFlagD = 0x00010000;  // division by zero
constexpr u32 fpuFlagO = 0x00008000;  // overflow
constexpr u32 fpuFlagU = 0x00004000;  // underflow
constexpr u32 fpuFlagSI = 0x00000040; // sticky invalid
constexpr u32 fpuFlagSD = 0x00000020; // sticky division by zero
constexpr u32 fpuFlagSO = 0x00000010; // sticky overflow
constexpr u32 fpuFlagSU = 0x00000008; // sticky underflow

// --------------------------------------------------------------------------------------
//  TLB
// --------------------------------------------------------------------------------------
// One TLB entry: the four COP0 words as written, then values derived from them when written.
struct EeTlbEntry
{
	u32 pageMask;
	u32 entryHi;
	u32 entryLo0;   // even page
	u32 entryLo1;   // odd page
	u32 mask;       // (PageMask >> 13) & 0xFFF: page size minus one, in 4 KB pages
	u32 invMask;    // ~mask & 0xFFF
	u32 global;     // EntryLo0 & EntryLo1 & 1
	u32 asid;       // EntryHi & 0xFFF
	u32 vpn2;       // virtual address of the even page
	u32 pfn0;       // physical address of the even page
	u32 pfn1;       // physical address of the odd page
	u32 scratchpad; // EntryLo0 & 0x80000000: the entry maps the 16 KB scratchpad
};
static_assert(offsetof(EeTlbEntry, mask) == 16);
static_assert(offsetof(EeTlbEntry, vpn2) == 32);
static_assert(offsetof(EeTlbEntry, scratchpad) == 44);
static_assert(sizeof(EeTlbEntry) == 48);

constexpr u32 eeTlbEntryCount = 48;
extern EeTlbEntry eeTlb[eeTlbEntryCount];

// --------------------------------------------------------------------------------------
//  Interpreter and boot state
// --------------------------------------------------------------------------------------
// Instruction costs in eighths of a cycle not yet folded into cpuRegs.cycle (at most 7 after a
// fold).
extern u32 eeCycleAccumulator;
// EE cycle at which the next event test is due (the event test owns it; the recompiler reads it).
extern u32 eeNextEventCycle;

// Instructions the EE has completed (every engine counts its own); no guest program sees it.
extern u64 eeInstructionsRetired;
// Addresses watched where the EE's taken branches and jumps land (System/ExecutionMarks.h).
extern CpuExecutionMarks eeExecutionMarks;

// Entry address of the boot ELF, or 0xFFFFFFFF while none is known.
extern u32 eeElfEntryPoint;
// Set the first time execution reaches eeElfEntryPoint after a reset.
extern bool eeGameStarted;
// Copied from the fast-boot setting at reset: the next run first executes up to the firmware's boot
// loader at 0x82000 and redirects its boot path there.
extern bool eeFastBootPending;

// Instruction fields of an opcode word.
constexpr u32 eeOpRs(u32 code)
{
	return (code >> 21) & 0x1F;
}
constexpr u32 eeOpRt(u32 code)
{
	return (code >> 16) & 0x1F;
}
constexpr u32 eeOpRd(u32 code)
{
	return (code >> 11) & 0x1F;
}
constexpr u32 eeOpSa(u32 code)
{
	return (code >> 6) & 0x1F;
}
constexpr u32 eeOpFunct(u32 code)
{
	return code & 0x3F;
}
constexpr u32 eeOpImmU(u32 code)
{
	return code & 0xFFFF;
}
constexpr s32 eeOpImmS(u32 code)
{
	return static_cast<s16>(code & 0xFFFF);
}
constexpr u32 eeOpTarget(u32 code)
{
	return code & 0x03FFFFFF;
}
