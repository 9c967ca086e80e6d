#pragma once

// SuperVU's upper FMAC ops: ADD, SUB, MUL, MADD and MSUB in their register, broadcast, Q and I forms (each also
// into ACC), MAX and MINI, OPMULA and OPMSUB. Each takes the unit's register file (`code` holding the word) and the
// op info word, appends its code and, for the arithmetic ops, the flag update.

#include "Utilities/Types.h"

#include "emitter/x86emitter.h"

struct VuRegisterFile;

// Puts the upper FMAC ops, CLIP and the lower flag instructions into the op tables.
void superVuFillUpperOps();

// The adds of ADDq and ADDi on their one-lane paths: a plain ADDSS a, [b] / ADDPS a, b, or with the add/sub game fix
// on, the truncating add (the smaller operand's low bits cut first). The packed form leaves b as it was.
void superVuEmitAddSs(const x86Emitter::x86RegXMM& a, const u32* b);
void superVuEmitAddPs(const x86Emitter::x86RegXMM& a, const x86Emitter::x86RegXMM& b);
