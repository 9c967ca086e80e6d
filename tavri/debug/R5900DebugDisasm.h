#pragma once

// The EE debugger's instruction text: one line per word with the live value of every operand,
// read from the EE, FPU and VU0 register files at the moment of the call:
//     "(00851021) ADDU   \t00000000_00000003 (v0),00000001 (a0),00000002 (a1),"
// The word in hex, the mnemonic padded to seven columns and a tab, then each operand's value and
// register name, every one ending in a comma; a jump adds the target's symbol name, if it has one,
// right after the last comma. Branch and jump targets are computed from cpuRegs.pc, so the line is
// meant for the instruction the EE stands on.
//
// The decode tables are this text's own (they follow the encoding, not the interpreter's opcode
// table), so an instruction the text has no member for shows "*** Bad OP ***" even where the
// interpreter runs it.

#include "Utilities/Types.h"

#include <string>

// Replaces the content of text with the line of the word w.
void R5900DebugDisasm(std::string& text, u32 w);

// Code addresses with names, filled by a debugger (nothing in the machine adds to it). Both
// disassemblers of the EE read it; the first record of an address names it.
struct DisasmSymbol
{
	u32 address;
	char name[256];
};

extern const DisasmSymbol* disasmSymbolTable; // null: no symbols
extern int disasmSymbolCount;

// The name of the first record at that address, or null.
const char* disasmFindSymbol(u32 address);
// Appends that name, with nothing before it; nothing when there is none.
void disasmAppendSymbol(std::string& text, u32 address);

// Display names of the debugger text (the assembler text has names of its own).
extern const char* const debugGprNames[34]; // 32 "hi", 33 "lo"
extern const char* const debugCop0Names[32];
extern const char* const debugFprNames[32];
extern const char* const debugFcrNames[32];
