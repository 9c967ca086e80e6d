#pragma once

// The interpreter functions of the R5900's instructions, one per leaf of the opcode table. Each runs
// with cpuRegs.code holding its word and cpuRegs.pc already at the following instruction (the delay
// slot, for a branch).

#include "EE/R5900OpcodeList.h"

namespace R5900::Interpreter::OpcodeImpl
{
#define R5900_DECLARE_INTERPRETER_FN(name, cost) void name();
R5900_ALL_LEAVES(R5900_DECLARE_INTERPRETER_FN)
#undef R5900_DECLARE_INTERPRETER_FN

// The fillers' interpreter functions.
void Unknown();
void MMI_Unknown();
void COP0_Unknown();
void COP1_Unknown();
} // namespace R5900::Interpreter::OpcodeImpl
