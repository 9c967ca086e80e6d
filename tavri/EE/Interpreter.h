#pragma once

// The EE interpreter: a fetch-decode-execute loop over the R5900 opcode table.
//
// Each step fetches the word at pc through the EE memory read, decodes it to its leaf, adds the leaf's
// cost to the eighth-cycle accumulator, advances pc by 4 and runs the leaf. Straight-line code never
// touches the cycle counter: the accumulator is folded into cpuRegs.cycle, and the event test runs,
// only when a branch is taken (and the event test alone on some not-taken branches). So the event
// test runs only at branches, never more than 3072 EE cycles apart.

#include "EE/R5900.h"

#include <string>

#include <wx/string.h>

// Executes one instruction at pc.
void eeInterpExecOne();

// Completes a taken branch: runs its delay slot, moves pc to the target (unless the slot raised a
// guest exception, whose vector then stays in pc), folds the accumulator and runs the event test.
// A branch inside a delay slot takes its own target without a delay slot of its own.
void eeInterpDoBranch(u32 target);

// The same for the COP0 and COP1 condition branches, which the recompiler calls too: the fold and
// the event test happen only while the interpreter is the active EE engine.
void eeInterpDoCopBranch(u32 target);

// Resets the whole machine on the core thread, in order: waits for the VU1 and GS workers to go idle, resets the
// host memory of the virtual systems (GetVmMemory; the EE map is rebuilt and the BIOS loaded), the EE's
// registers and TLB, then the EE hardware, the counters and the IOP. The core thread's CPU reset runs it.
void eeCpuReset();

// The game-start hook, at the boot ELF's entry point: the first time after a reset it tells the core
// thread; later times only log.
__jitcallable void eeGameStarting();

// The fast-boot redirection, when the firmware's boot loader is about to start at 0x82000.
__jitcallable void eeReplaceBootPath();

// The part of the redirection that patches guest memory: finds the boot loader's "rom0:OSDSYS" path
// (0x82000-0xA2000, 8-byte steps) and the word pointing at it (backwards from there, 4-byte steps),
// writes newPath (UTF-8, with its terminating zero) at physical 0x1100000 and points the word at it.
// Returns false, writing nothing, when the path is empty or either search fails.
bool eeRedirectBootLoader(const std::string& newPath);

// What the EE needs of the core thread that runs it. The core thread fills these in before it runs
// the EE; a null hook (tests, tools) means: the machine keeps running, nobody listens for the game
// start, no boot ELF was given and the disc names none.
struct EeCoreThreadHooks
{
	bool (*isRunning)() = nullptr;   // false: the engines must leave their run (the exit condition)
	void (*gameStarted)() = nullptr; // the boot ELF reached its entry point (once per reset)
	void (*perVsync)() = nullptr;    // patches and cheats of every vsync
	wxString (*bootElf)() = nullptr; // the ELF given for booting instead of the disc's, or empty
	// The disc's boot path from its SYSTEM.CNF; 2 for a PS2 disc, 1 for a PS1 disc, 0 otherwise.
	int (*discElfName)(wxString& path) = nullptr;
};
extern EeCoreThreadHooks eeCoreThreadHooks;

// Folds the eighth-cycle accumulator into the cycle counter; at most 7 eighths remain.
inline void eeInterpFoldCycles()
{
	cpuRegs.cycle += eeCycleAccumulator >> 3;
	eeCycleAccumulator &= 7;
}
