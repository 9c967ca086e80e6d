#pragma once

// The R5900 opcode table: the EE's instruction set as one tree of fifteen tables.
//
// A record either names an instruction (a leaf: mnemonic, cost in eighths of an EE cycle and the
// interpreter's, recompiler's and disassembler's functions) or an instruction class whose own table a
// further field of the word selects (subRecordFn). The interpreter, the recompiler and the
// disassemblers all decode through this one tree, so they never disagree about what a word means or
// what it costs. No function of a record takes the word: each reads cpuRegs.code, which whoever
// decodes stores first (the disassemblers also read cpuRegs.pc for branch targets).
//
// The tables are built at compile time and never change. Every word reaches a leaf: words that name
// no instruction reach one of four fillers ("Unknown", "MMI_Unknown", "COP0_Unknown",
// "COP1_Unknown").

#include "Utilities/Types.h"

#include <array>
#include <span>
#include <string>

struct R5900OpcodeRecord
{
	char mnemonic[16];
	u8 cycleCost;
	const R5900OpcodeRecord& (*subRecordFn)();
	void (*interpreterFn)();
	void (*recompilerFn)();
	void (*disassemblerFn)(std::string& out);

	bool IsLeaf() const { return subRecordFn == nullptr; }
};

// The leaf that cpuRegs.code decodes to. At most three levels (primary, class, sub-class).
const R5900OpcodeRecord& r5900FindRecord();

// The primary table, by the word's bits 26-31.
extern const std::array<R5900OpcodeRecord, 64> r5900PrimaryTable;

// Inspection, for tests and tools: the fifteen tables (the primary one first) and the named records
// (class records, fillers and leaves), each once.
struct R5900OpcodeTableInfo
{
	const char* name; // "Primary" or the class record's mnemonic
	std::span<const R5900OpcodeRecord> entries;
};
std::span<const R5900OpcodeTableInfo> r5900OpcodeTables();
std::span<const R5900OpcodeRecord* const> r5900NamedRecords();
