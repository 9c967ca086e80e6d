#pragma once

// The EE's assembler-syntax text: one instruction word as MIPS-style assembler, mnemonic, a tab and
// the operands ("addiu\tsp, sp, 0xFFF0"), with no address and no line end. Immediates show their raw
// 16 bits in hex, branch and jump targets the absolute address (after the name of a symbol there,
// if the symbol list has one).
//
// Every leaf record of the R5900 opcode table carries its member of this text (disassemblerFn). A
// member reads the word from cpuRegs.code and the instruction's address from asmDisasmPc, and
// appends; it never clears the text. R5900AsmDisassemble does the same for a word and an address
// given as arguments, without touching either global, so a debugger may call it while the EE runs.
//
// The COP2 record's member decodes the VU0 macro-mode space with tables of its own. Its mask text
// lives in one static buffer: COP2 text is formatted on one thread at a time.

#include "EE/R5900OpcodeList.h"

#include "Utilities/Types.h"

#include <string>

// The address of the instruction the members describe (for branch and jump targets).
extern u32 asmDisasmPc;

// Appends the assembler text of a word at an address.
void R5900AsmDisassemble(std::string& out, u32 code, u32 pc);

// The members of the opcode table's records, by record name.
namespace R5900::AsmDisasm
{
#define R5900_DECLARE_ASM_MEMBER(name, cost) void name(std::string& out);
R5900_ALL_LEAVES(R5900_DECLARE_ASM_MEMBER)
#undef R5900_DECLARE_ASM_MEMBER

void Unknown(std::string& out);      // "?????"
void MMI_Unknown(std::string& out);  // "MMI ??"
void COP0_Unknown(std::string& out); // "COP0 ??"
void COP1_Unknown(std::string& out); // "FPU ??"
} // namespace R5900::AsmDisasm

// "0x%08X" of the address, after the symbol's name and a blank when it has one.
void asmAppendTarget(std::string& out, u32 address);
// The branch (pc + 4 + offset * 4) or jump (top four bits of the pc, target * 4) target of the
// current word.
void asmAppendBranchTarget(std::string& out);
void asmAppendJumpTarget(std::string& out);

// The COP2 record's member and its parts, for the current word.
void asmCop2(std::string& out);
// The components of the dest field (bits 24-21 as x, y, z, w), in the shared mask buffer.
const char* asmDestMask();
char asmFsfLetter();
char asmFtfLetter();

extern const char* const asmGprNames[32];
extern const char* const asmCop0Names[32];
extern const char* const asmFprNames[32];
extern const char* const asmFcrNames[32];
extern const char* const asmVfNames[32];
extern const char* const asmViNames[32];
extern const char* const asmHiLoFormatNames[5];
