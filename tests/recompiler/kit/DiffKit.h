#pragma once

// The interpreter-versus-recompiler differential kit: one guest program, run on each EE engine from
// the same start, and a comparison of what each leaves behind.
//
// A program is a flat binary loaded at physical 0x00100000 (its data window is 64 KB at 0x00080000),
// entered at 0x00100000 with registers seeded from a number, on the real address translation and EE
// memory, without firmware or plug-ins. It ends at a sentinel, a word that jumps to itself
// ("s: j s; nop"); the exception vectors at 0x80000000, 0x80000180 and 0x80000200 hold sentinels too,
// so an exception ends the run where it was taken. Both engines run the event test (the interpreter
// at taken branches, the recompiler from its dispatcher page): the kit's event test stops the run at a
// sentinel and puts the next event the options' interval (64 cycles) ahead.
//
// Compared: the GPRs, HI and LO (128 bits), SA, pc, the FPRs, FCR31, ACC, VU0's VF registers (all zero
// but VF0's w = 1.0 at the start), the COP0 registers Status, Cause, EPC, BadVAddr, Context, EntryHi,
// Index and ErrorEPC, the 48 TLB entries, a SHA-1 of each 4 KB page of RAM and of the scratchpad and
// VU0 data memory, and the console lines. Not compared, because
// the engines count time differently: the cycle counter and the scheduler's stamps, interrupt bits,
// Count and the performance counters, the interpreter's eighth-cycle remainder and accFlag.
//
// Programs avoid what the engines do differently on purpose (the list is in README.md beside this kit).

#include "Sha1.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace DiffKit
{
constexpr uint32_t ProgramBase = 0x00100000;
constexpr uint32_t DataBase = 0x00080000;
constexpr uint32_t DataSize = 0x10000;

enum class Engine
{
	Interpreter,
	Recompiler,
};

struct Options
{
	uint32_t seed = 1;
	// The recompiler compiles as for a host without SSSE3 and SSE4.1.
	bool withoutSsse3AndSse41 = false;
	// Event tests a run may take before it counts as hung.
	int maxEventTests = 200000;
	// EE cycles the kit's event test lets pass before the next one (benchmarks space them out).
	int eventInterval = 64;
};

struct Snapshot
{
	struct Quad
	{
		uint64_t lo, hi;
		bool operator==(const Quad&) const = default;
	};
	Quad gpr[32];
	Quad hi, lo;
	uint32_t sa, pc;
	uint32_t fpr[32];
	uint32_t fcr31, acc;
	Quad vf[32];      // VU0's VF registers
	uint32_t cop0[8]; // Status, Cause, EPC, BadVAddr, Context, EntryHi, Index, ErrorEPC
	uint32_t tlb[48][4];
	std::map<uint32_t, Sha1Digest> pages; // RAM pages (by address) that are not all zero
	Sha1Digest scratchpad;
	Sha1Digest vu0Data;
	std::vector<std::string> console;
	bool reachedSentinel = false;
	std::string exception;        // what ended the run instead of the sentinel, if anything
	int misalignedEventTests = 0; // event tests called with a frame GCC would not expect
	int eventTests = 0;           // event tests the run took (not compared: the engines test at different points)
};

// Sets the machine up for a run on one engine without running it (tests that compile by hand).
void Load(Engine engine, const std::vector<uint8_t>& program, const Options& options);
// Runs the program on one engine.
Snapshot Run(Engine engine, const std::vector<uint8_t>& program, const Options& options);
// Runs from the machine as it is (after Load, or after a run that ended at a sentinel and a test that
// set pc past it) until the next sentinel. The engine is the one Load set up.
Snapshot Resume(Engine engine, const Options& options);
// The differences, one readable line each (interpreter first); empty when the runs agree.
std::string Compare(const Snapshot& interpreter, const Snapshot& recompiler);
// Runs both engines and compares.
std::string Diff(const std::vector<uint8_t>& program, const Options& options);

// ---- guest programs ---------------------------------------------------------------------------------
// Assembles MIPS text (R5900) linked at ProgramBase into a flat binary; an error text on failure.
bool Assemble(const std::string& source, std::vector<uint8_t>& binary, std::string& error);
// The same for another processor (an -march name) and link address.
bool Assemble(const std::string& source, std::vector<uint8_t>& binary, std::string& error, const char* arch,
			  uint32_t base);
// The mnemonics objdump reads in a flat binary, in order.
std::vector<std::string> Disassemble(const std::vector<uint8_t>& binary);
// Random streams from gen_stream.py: one .S text per seed.
std::vector<std::string> Generate(uint32_t firstSeed, int count, int ops, const std::string& classes);
// Deletes lines of the body (between "# body" and "# epilogue") while the program still assembles and
// still differs; returns the smallest text found.
std::string Shrink(const std::string& source, const Options& options);
// The same with any test of "still differs" on a program text (the IOP kit's).
std::string ShrinkBody(const std::string& source, const std::function<bool(const std::string&)>& stillFails);
// Assembles and diffs; an assembler error is reported as a difference.
std::string DiffSource(const std::string& source, const Options& options);
} // namespace DiffKit
