#pragma once

// Golden VU programs: six micro programs with their inputs, run on any VU engine, and a comparer of the state they
// leave behind. The interpreter's results are committed (tests/tavri/VU/fixtures/golden); every later engine (the
// recompilers) is checked against the same files. Cycle counts are recorded beside the results but not compared:
// engines may model time differently, never results.

#include "VuTestEncoder.h"

#include "System/CpuProviders.h"

#include <functional>
#include <string>
#include <vector>

namespace vugolden
{
using u32 = vutest::u32;

struct GoldenProgram
{
	std::string name;
	u32 unit;
	vutest::Program program;
	std::function<void()> setup; // registers and data memory before the start
	u32 startAddress = 0;
};

// The six programs, once for each unit they apply to.
std::vector<GoldenProgram> Programs();

// What a program leaves behind: the unit's registers (I, Q, P, R and the flags among the VI) and its data and
// micro memories, VU1's registers for VU0 (its window), and
// the bytes kicked to GIF path 1.
struct Snapshot
{
	u32 vf[32][4] = {};
	u32 vi[32] = {};
	u32 acc[4] = {};
	std::vector<u32> dataMem;  // the unit's data memory, in words
	std::vector<u32> microMem; // the unit's micro memory, in words
	u32 otherVf[32][4] = {};   // VU1's, for VU0 programs
	u32 otherVi[32] = {};
	std::vector<u32> path1; // words handed to path 1, in order
	u32 cycle = 0;
};

// Clears both units, loads and sets up the program, starts it through the engine and runs it to its end (bounded).
Snapshot Run(const GoldenProgram& program, VuCpuProvider& engine);

// One text line per difference ("VF3.y: expected 3f800000, got 3f800001"); the cycle count is not compared.
std::vector<std::string> Compare(const Snapshot& expected, const Snapshot& got);

// The committed text form: only nonzero values are written.
std::string Format(const Snapshot& snapshot);
Snapshot Parse(const std::string& text);
} // namespace vugolden
