#pragma once

// Debugger text of one IOP (R3000A) instruction word: its address and word, the mnemonic, and each
// operand with the value it holds right now in the IOP register file, then the register's name:
//     "bfc00000 3c08bfc0: LUI    , 12345678 (t0), bfc0 (49088),"
// Immediates print zero-extended (hexadecimal, then decimal) whatever the instruction does with them;
// branch and jump operands print as their target addresses.
//
// The decode tables follow the instruction encoding: the primary table by bits 26-31 leads on to
// SPECIAL (bits 0-5), REGIMM (bits 16-20), COP0 (bits 21-25) and the GTE's function table (bits 0-5),
// whose entry 0 leads to the GTE transfer table (bits 21-25). The integer and COP0 rows come from the
// interpreter's instruction list, so both always cover the same words.
//
// Every member writes the one static buffer iopDisasmText and returns it: a kept pointer shows the
// next line, so a caller copies the text before it disassembles another word. Registers are read
// without locks; while the IOP runs on another thread a line may mix values from different moments.

#include "Utilities/Types.h"

using IopDisasmMember = const char* (*)(u32 code, u32 pc);

struct IopDisasmTables
{
	IopDisasmMember main[64];         // by op
	IopDisasmMember special[64];      // op 0, by funct
	IopDisasmMember regimm[32];       // op 1, by rt
	IopDisasmMember cop0[32];         // op 16, by rs
	IopDisasmMember cop2Function[64]; // op 18, by funct: the GTE commands; slot 0 leads on
	IopDisasmMember cop2Transfer[32]; // op 18 with funct 0, by rs
};

extern const IopDisasmTables IopDisasmTable;

inline constexpr u32 IopDisasmTextSize = 1024;
extern char iopDisasmText[IopDisasmTextSize];

extern const char* const iopGprNames[32];
extern const char* const iopCop0Names[32];

// One line for `code` at address `pc`; returns iopDisasmText.
const char* IopDebugDisasm(u32 code, u32 pc);
