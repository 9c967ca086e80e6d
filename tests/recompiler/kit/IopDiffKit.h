#pragma once

// The differential kit of the IOP: one R3000A program, run on the IOP interpreter and on the IOP
// recompiler from the same start, and a comparison of what each leaves behind.
//
// A program is a flat binary loaded at IOP RAM 0x00010000 (its data window is 64 KB at 0x00080000) and
// entered there with GPRs seeded from a number (r28 holds the data window's base), on the real IOP memory map, without
// firmware. It ends at a sentinel, a word that jumps to itself ("s: j s; nop"); the exception vector 0x80000080 holds
// one too, so SYSCALL and BREAK end the run where the exception was taken. The engines run in slices, as the EE event
// test runs them; the run stops at the first slice that ends on a sentinel.
//
// Compared: the GPRs, HI, LO, pc, Status, Cause and EPC, and a SHA-1 of each 4 KB page of IOP RAM. Not
// compared: the cycle counter and anything timed.

#include "Sha1.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace IopDiffKit
{
constexpr uint32_t ProgramBase = 0x00010000;
constexpr uint32_t DataBase = 0x00080000;
constexpr uint32_t DataSize = 0x10000;

enum class Engine
{
	Interpreter,
	Recompiler,
};

struct Snapshot
{
	uint32_t gpr[32];
	uint32_t hi, lo, pc;
	uint32_t status, cause, epc;
	std::map<uint32_t, DiffKit::Sha1Digest> pages; // RAM pages that are not all zero
	bool reachedSentinel = false;
	int slices = 0;
};

// Sets the IOP up for a run (memory, registers seeded from seed, the program loaded) on one engine.
void Load(Engine engine, const std::vector<uint8_t>& program, uint32_t seed);
// The same on the memory as it is (RAM outside the program, the vector and the EE's memory are kept).
void Enter(Engine engine, const std::vector<uint8_t>& program, uint32_t seed);
// Runs from the IOP as it is until a sentinel (at most maxSlices slices of sliceCycles EE cycles).
Snapshot Resume(Engine engine, int maxSlices = 20000, int sliceCycles = 2048);
Snapshot Run(Engine engine, const std::vector<uint8_t>& program, uint32_t seed);
// The differences, one line each (interpreter first); empty when the runs agree.
std::string Compare(const Snapshot& interpreter, const Snapshot& recompiler);
std::string Diff(const std::vector<uint8_t>& program, uint32_t seed);
// Assembles (R3000A, linked at ProgramBase) and diffs; an assembler error is reported as a difference.
std::string DiffSource(const std::string& source, uint32_t seed);
bool Assemble(const std::string& source, std::vector<uint8_t>& binary, std::string& error);

// A random program: count instructions of the classes named in classes ("alu", "shift", "muldiv",
// "branch", "mem"), with the data base in r28 and the sentinel at the end.
std::string Generate(uint32_t seed, int count, const std::string& classes);
// Deletes lines of a program's body (between "# body" and "# epilogue") while it still differs.
std::string Shrink(const std::string& source, uint32_t seed);
} // namespace IopDiffKit
