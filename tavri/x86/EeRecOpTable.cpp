/*
 * Joins the families' emitter tables to the interpreter's opcode records, so that a record leads
 * to the function that compiles it. The join is made once, on the first lookup that needs it, and
 * pairs entries by mnemonic but stores them by interpreter routine. A lookup tries the overrides
 * first, then the joined table, then the record's own recompilerFn. Overrides live in a separate
 * map, so removing one uncovers the family's emitter again.
 */
#include "x86/EeRecOps.h"

#include "x86/EeRecAnalysis.h"

#include "EE/R5900OpcodeTables.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// The one list of families.
std::span<const EeRecOpEntry> (*const Families[])() = {
	eeRecJumpOps,    eeRecSystemOps, eeRecAluOps,       eeRecBranchOps, eeRecShiftOps, eeRecMoveOps,
	eeRecMultDivOps, eeRecCop0Ops,   eeRecLoadStoreOps, eeRecFpuOps,    eeRecMmiOps,   eeRecCop2Ops,
};

// Keyed by the interpreter routine: the tables hold copies of the records, but each leaf has its own routine.
using Routine = void (*)();

struct OpTable
{
	std::map<Routine, void (*)()> emitters;
	std::map<std::string, const R5900OpcodeRecord*> byName;
	std::vector<const R5900OpcodeRecord*> fallbacks;
};

OpTable Build()
{
	OpTable t;
	for (const R5900OpcodeRecord* r : r5900NamedRecords())
		if (r->IsLeaf())
			t.byName[r->mnemonic] = r;
	for (auto family : Families)
	{
		for (const EeRecOpEntry& e : family())
		{
			const auto it = t.byName.find(e.mnemonic);
			if (it == t.byName.end())
			{
				// The entry is skipped, so an instruction whose name is misspelt in a family table
				// is treated as if no family named it.
				Console.Error("(EErec) op table: no instruction is called %s", e.mnemonic);
				continue;
			}
			// emplace leaves an existing key alone: the first emitter stays and the later one is
			// only logged.
			if (!t.emitters.emplace(it->second->interpreterFn, e.emit).second)
				Console.Error("(EErec) op table: %s has two emitters", e.mnemonic);
		}
	}
	// A leaf with its own recompilerFn is left out, because eeRecOpEmitter returns that function
	// for it.
	for (const R5900OpcodeRecord* r : r5900NamedRecords())
		if (r->IsLeaf() && !r->recompilerFn && !t.emitters.count(r->interpreterFn))
			t.fallbacks.push_back(r);
	return t;
}

OpTable& Table()
{
	static OpTable table = Build();
	return table;
}

std::map<Routine, void (*)()>& Overrides()
{
	static std::map<Routine, void (*)()> overrides;
	return overrides;
}
} // namespace

void (*eeRecOpEmitter(const R5900OpcodeRecord& record))()
{
	if (!Overrides().empty())
		if (const auto it = Overrides().find(record.interpreterFn); it != Overrides().end())
			return it->second;
	const OpTable& t = Table();
	if (const auto it = t.emitters.find(record.interpreterFn); it != t.emitters.end())
		return it->second;
	return record.recompilerFn;
}

std::span<const R5900OpcodeRecord* const> eeRecFallbackRecords()
{
	return Table().fallbacks;
}

void eeRecSetOpOverride(const char* mnemonic, void (*emit)())
{
	const auto it = Table().byName.find(mnemonic);
	tvAssertMsg(it != Table().byName.end(), "No such instruction");
	// Tested again so that an unknown name returns without dereferencing end() if execution
	// continues past the assertion.
	if (it == Table().byName.end())
		return;
	if (emit)
		Overrides()[it->second->interpreterFn] = emit;
	else
		Overrides().erase(it->second->interpreterFn);
}

// The set holds emitter addresses, not names. An override whose function is in no family table is
// therefore not a keeper, even when it replaces a listed mnemonic.
bool eeRecOpKeepsRecent(void (*emit)())
{
	// The ops that touch ESI and EDI only through the recent results and write no GPR besides their
	// destination field (JAL: $31). JR forgets the copies itself when ESI takes its target.
	static const std::set<void (*)()> keepers = []
	{
		static const char* const names[] = {
			"ADD",   "ADDU", "SUB",  "SUBU",  "AND",   "OR",    "XOR", "NOR",  "SLT",   "SLTU",   "ADDI",
			"ADDIU", "ANDI", "ORI",  "XORI",  "SLTI",  "SLTIU", "LUI", "SLL",  "SRL",   "SRA",    "SLLV",
			"SRLV",  "SRAV", "LB",   "LBU",   "LH",    "LHU",   "LW",  "LWU",  "SB",    "SH",     "SW",
			"BEQ",   "BNE",  "BEQL", "BNEL",  "MULT",  "MULTU", "DIV", "DIVU", "MULT1", "MULTU1", "DIV1",
			"DIVU1", "MFHI", "MFLO", "MFHI1", "MFLO1", "J",     "JAL", "JR",
		};
		std::set<void (*)()> found;
		for (auto family : Families)
			for (const EeRecOpEntry& e : family())
				if (std::any_of(std::begin(names), std::end(names),
								[&](const char* n) { return std::strcmp(n, e.mnemonic) == 0; }))
					found.insert(e.emit);
		return found;
	}();
	return keepers.count(emit) != 0;
}
