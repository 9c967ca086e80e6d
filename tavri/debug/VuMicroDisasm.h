#pragma once

// Text of one vector-unit micro instruction word, upper or lower half of a pair, for a debugger view of
// micro memory or a trace of executed pairs:
//     VU0: "00000010 01e3104a: MULx.xyzw, w=... z=... y=... x=... (VF01), ..."
//     VU1: "00000010 01e3104a: MULx.xyzw     w=... (3f800000) ..."   (prefix and values only while
//          the interpreter runs VU1; a recompiler's registers are not current, so then names only)
// Operands come in instruction order, each followed by its current value where a value is shown; every
// operand ends with a comma. Branch offsets print as raw immediates, not targets.
//
// Each unit has its own decode tables, which follow the encoding (upper by bits 0-5, with 60-63 leading
// to four sub-tables by bits 6-10; lower by bits 25-31, 64 leading to the special table by bits 0-5,
// whose 60-63 lead to four sub-tables by bits 6-10), and its own 1024-byte text buffer: a returned line
// stays valid until the next call for the same unit. The longest line (a VU1 MADD with every value at
// the largest float magnitude) is 994 characters. The rows come from the VU instruction list, so the
// disassembler knows exactly the words the interpreter executes.

#include "Utilities/Types.h"

// Display names shared with the EE debugger disassembler's COP2 text.
extern const char* const vuVfRegisterNames[32];
extern const char* const vuViRegisterNames[32];
extern const char* const vuComponentLetters[4];

using VuDisasmFormatter = const char* (*)(u32 code, u32 pc);

struct VuDisasmTables
{
	VuDisasmFormatter upper[64];
	VuDisasmFormatter upperSub[4][32];
	VuDisasmFormatter lower[128];
	VuDisasmFormatter lowerSpecial[64];
	VuDisasmFormatter lowerSpecialSub[4][32];
};

inline constexpr u32 VuDisasmTextSize = 1024;

// The line of a word that holds no instruction: the usual prefix and "*** Bad OP ***".
template <int Unit>
const char* vuDisasmBadOp(u32 code, u32 pc);

class VuMicroDisasm
{
public:
	constexpr VuMicroDisasm(const VuDisasmTables& tables, const char* text) : m_tables(tables), m_text(text) {}

	const char* FormatUpper(u32 code, u32 pc) const { return m_tables.upper[code & 0x3F](code, pc); }
	const char* FormatLower(u32 code, u32 pc) const { return m_tables.lower[code >> 25](code, pc); }

	const VuDisasmTables& Tables() const { return m_tables; }
	// The unit's text buffer, which every formatter returns.
	const char* Text() const { return m_text; }

private:
	const VuDisasmTables& m_tables;
	const char* m_text;
};

// By unit number: [0] VU0, [1] VU1.
extern const VuMicroDisasm vuMicroDisasm[2];
