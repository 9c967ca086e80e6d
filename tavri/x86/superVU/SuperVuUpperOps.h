#pragma once

// SuperVU's upper FMAC ops: ADD, SUB, MUL, MADD and MSUB in their register, broadcast, Q and I forms (each also
// into ACC), MAX and MINI, OPMULA and OPMSUB. Each takes the unit's register file (`code` holding the word) and the
// op info word, appends its code and, for the arithmetic ops, the flag update.

#include "Utilities/Types.h"

struct VuRegisterFile;

// Puts the upper FMAC ops, CLIP and the lower flag instructions into the op tables.
void superVuFillUpperOps();
