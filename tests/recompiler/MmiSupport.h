#pragma once

// MMI programs for the kit: 128-bit values loaded from a table in the program, one or more ops, and a
// run on the interpreter and on the recompiler compiled for four hosts (all features, without SSE4.1,
// without SSSE3, without both), every recompiler run equal to the interpreter's.

#include "KitTestSupport.h"

#include "emitter/HostCpu.h"

#include <cstdio>
#include <string>
#include <vector>

namespace MmiTest
{
using Quad = DiffKit::Snapshot::Quad;

// Words w0-w3 of a 128-bit value, lowest first.
struct Value
{
	u32 w[4];
	Quad AsQuad() const { return {static_cast<u64>(w[1]) << 32 | w[0], static_cast<u64>(w[3]) << 32 | w[2]}; }
};

struct Init
{
	int reg; // 1-27 (28 is the table's base); 32 HI, 33 LO (through $27)
	Value value;
};

// The table of values, the loads (HI and LO by PMTHI/PMTLO of $27), SA when given, then $28 = the data
// window's base.
inline std::string Setup(const std::vector<Init>& inits, int sa = -1)
{
	static int tables = 0;
	const std::string label = "values" + std::to_string(++tables);
	std::string s = "\tbeq $0, $0, 1f\n\tnop\n\t.align 4\n" + label + ":\n";
	char line[96];
	for (const Init& i : inits)
	{
		std::snprintf(line, sizeof(line), "\t.word 0x%08x, 0x%08x, 0x%08x, 0x%08x\n", i.value.w[0], i.value.w[1],
					  i.value.w[2], i.value.w[3]);
		s += line;
	}
	s += "1:\n\tlui $28, %hi(" + label + ")\n\taddiu $28, $28, %lo(" + label + ")\n";
	for (size_t k = 0; k < inits.size(); ++k)
	{
		const int reg = inits[k].reg;
		std::snprintf(line, sizeof(line), "\tlq $%d, %d($28)\n", reg >= 32 ? 27 : reg, static_cast<int>(16 * k));
		s += line;
		if (reg == 32)
			s += "\tpmthi $27\n";
		else if (reg == 33)
			s += "\tpmtlo $27\n";
	}
	if (sa >= 0)
		s += "\tmtsab $0, " + std::to_string(sa) + "\n";
	s += "\tlui $28, 0x8\n";
	return s;
}

struct Host
{
	const char* name;
	u32 cleared;
};
inline constexpr Host Hosts[] = {
	{"", 0},
	{" without SSE4.1", CpuFlags1::SSE4_1},
	{" without SSSE3", CpuFlags1::SSSE3},
	{" without SSSE3 and SSE4.1", CpuFlags1::SSSE3 | CpuFlags1::SSE4_1},
};

// Runs the body on the interpreter (returned) and on the recompiler for each host, comparing.
inline DiffKit::Snapshot RunEverywhere(const std::string& body, const std::string& name)
{
	const std::vector<uint8_t> program = KitTest::Build(body);
	const DiffKit::Snapshot interpreter = DiffKit::Run(DiffKit::Engine::Interpreter, program, DiffKit::Options{});
	EXPECT_TRUE(interpreter.reachedSentinel) << name << " " << interpreter.exception;
	const HostCpuInfo saved = HostCpu;
	for (const Host& host : Hosts)
	{
		HostCpu.Flags1 &= ~host.cleared;
		const DiffKit::Snapshot recompiler = DiffKit::Run(DiffKit::Engine::Recompiler, program, DiffKit::Options{});
		HostCpu = saved;
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "") << name << host.name;
	}
	return interpreter;
}

inline std::string Hex(const Quad& q)
{
	char s[40];
	std::snprintf(s, sizeof(s), "%016llx_%016llx", static_cast<unsigned long long>(q.hi),
				  static_cast<unsigned long long>(q.lo));
	return s;
}

// One op with its inputs and the value a register must hold afterwards (on every engine).
struct Edge
{
	const char* name;
	std::vector<Init> inits;
	std::string ops; // one or more lines
	int result;      // register (32 HI, 33 LO)
	Value expected;
	int sa = -1;
};

inline Quad ResultOf(const DiffKit::Snapshot& s, int reg)
{
	return reg == 32 ? s.hi : reg == 33 ? s.lo : s.gpr[reg];
}

inline void Check(const std::vector<Edge>& edges)
{
	for (const Edge& e : edges)
	{
		const DiffKit::Snapshot s = RunEverywhere(Setup(e.inits, e.sa) + e.ops + "\n", e.name);
		EXPECT_EQ(Hex(ResultOf(s, e.result)), Hex(e.expected.AsQuad())) << e.name;
	}
}

// Values with the lanes' edges (most negative, most positive, -1, 1, 0 in bytes, halfwords and words).
inline constexpr Value EdgesA{{0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00000001}};
inline constexpr Value EdgesB{{0x00000001, 0xFFFFFFFF, 0x80000000, 0x7FFF8000}};
inline constexpr Value EdgesC{{0x80FF7F01, 0x00807F80, 0xFFFF0000, 0x0000FFFF}};
inline constexpr Value EdgesD{{0x7F01FF80, 0x80807F7F, 0x8000FFFF, 0x00017FFF}};

// For each op: the register forms (distinct, D = S, D = T, S = T, all three, GPR 0 as either source or
// both, rd = rt with rs 0 and rd = rs with rt 0), on two pairs of values, once with the operands in
// memory and once already cached in XMM registers. Each result is stored to the data window, so the
// kit compares every one of them.
inline void SweepThreeOperandOps(const std::vector<const char*>& ops)
{
	static const char* const forms[] = {"$3, $1, $2", "$1, $1, $2", "$2, $1, $2", "$3, $1, $1", "$1, $1, $1",
										"$3, $0, $2", "$3, $1, $0", "$2, $0, $2", "$1, $1, $0", "$3, $0, $0"};
	static const char* const prefixes[] = {"", "\tpor $1, $1, $1\n\tpor $2, $2, $2\n\tpor $3, $3, $3\n"};
	const Value pairs[2][2] = {{EdgesA, EdgesB}, {EdgesC, EdgesD}};
	for (const char* op : ops)
	{
		std::string body;
		int offset = 0;
		for (const auto& pair : pairs)
		{
			for (const char* prefix : prefixes)
			{
				for (const char* form : forms)
				{
					body +=
						Setup({{1, pair[0]}, {2, pair[1]}, {3, EdgesC}}, 5) + prefix + "\t" + op + " " + form + "\n";
					const char d = form[1];
					body += std::string("\tsq $") + d + ", " + std::to_string(offset) + "($28)\n";
					offset += 16;
				}
			}
		}
		RunEverywhere(body, op);
	}
}

// The same for the ops of rd and rt only.
inline void SweepTwoOperandOps(const std::vector<const char*>& ops)
{
	static const char* const forms[] = {"$3, $2", "$2, $2", "$3, $0", "$0, $2"};
	static const char* const prefixes[] = {"", "\tpor $2, $2, $2\n\tpor $3, $3, $3\n"};
	for (const char* op : ops)
	{
		std::string body;
		int offset = 0;
		for (const Value& v : {EdgesA, EdgesB, EdgesC, EdgesD})
		{
			for (const char* prefix : prefixes)
			{
				for (const char* form : forms)
				{
					body += Setup({{2, v}, {3, EdgesA}}) + prefix + "\t" + op + " " + form + "\n";
					body += std::string("\tsq $") + form[1] + ", " + std::to_string(offset) + "($28)\n";
					offset += 16;
				}
			}
		}
		RunEverywhere(body, op);
	}
}

// The ops that write HI and LO: the register forms of the three-operand sweep (and rd 0), with HI and
// LO holding values first; rd, HI and LO all go to the data window after each op. Forms whose first
// register is written by the op name it first; the PDIV forms give rs and rt only.
inline void SweepHiLoOps(const std::vector<const char*>& ops, bool withRd)
{
	static const char* const rdForms[] = {"$3, $1, $2", "$1, $1, $2", "$2, $1, $2", "$3, $1, $1",
										  "$1, $1, $1", "$3, $0, $2", "$3, $1, $0", "$2, $0, $2",
										  "$1, $1, $0", "$0, $1, $2", "$0, $1, $1", "$0, $0, $2"};
	static const char* const sourceForms[] = {"$1, $2", "$1, $1", "$0, $2", "$1, $0", "$2, $1"};
	static const char* const prefixes[] = {"", "\tpor $1, $1, $1\n\tpor $2, $2, $2\n\tpor $3, $3, $3\n"
											   "\tpmthi $3\n\tpmtlo $2\n"};
	const Value pairs[2][2] = {{EdgesA, EdgesB}, {EdgesC, EdgesD}};
	for (const char* op : ops)
	{
		std::string body;
		int offset = 0;
		auto store = [&](char reg)
		{
			body += std::string("\tsq $") + reg + ", " + std::to_string(offset) + "($28)\n";
			offset += 16;
		};
		for (const auto& pair : pairs)
		{
			for (const char* prefix : prefixes)
			{
				const auto forms = withRd ? std::vector<const char*>(std::begin(rdForms), std::end(rdForms))
										  : std::vector<const char*>(std::begin(sourceForms), std::end(sourceForms));
				for (const char* form : forms)
				{
					body += Setup({{1, pair[0]}, {2, pair[1]}, {3, EdgesC}, {32, EdgesD}, {33, EdgesA}}) + prefix +
							"\t" + op + " " + form + "\n";
					if (withRd)
						store(form[1]);
					body += "\tpmfhi $4\n";
					store('4');
					body += "\tpmflo $4\n";
					store('4');
				}
			}
		}
		RunEverywhere(body, op);
	}
}

// The moves between HI/LO and rd, each form after HI and LO were set (and once with them cached).
inline void SweepHiLoMoves(const std::vector<const char*>& lines)
{
	static const char* const prefixes[] = {"", "\tpmthi $3\n\tpmtlo $2\n\tpor $4, $4, $4\n"};
	std::string body;
	int offset = 0;
	for (const Value& v : {EdgesA, EdgesC})
	{
		for (const char* prefix : prefixes)
		{
			for (const char* line : lines)
			{
				body += Setup({{1, v}, {2, EdgesB}, {3, EdgesD}, {4, EdgesA}, {32, EdgesD}, {33, EdgesB}}) + prefix +
						"\t" + line + "\n\tsq $4, " + std::to_string(offset) + "($28)\n\tpmfhi $5\n\tsq $5, " +
						std::to_string(offset + 16) + "($28)\n\tpmflo $5\n\tsq $5, " + std::to_string(offset + 32) +
						"($28)\n";
				offset += 48;
			}
		}
	}
	RunEverywhere(body, "HI/LO moves");
}

// Single op lines (their rd $3, or $2 as rt too), each after the values were loaded, and once with the
// operands cached in XMM registers.
inline void SweepLines(const std::vector<std::string>& lines)
{
	static const char* const prefixes[] = {"", "\tpor $2, $2, $2\n\tpor $3, $3, $3\n"};
	std::string body;
	int offset = 0;
	for (const Value& v : {EdgesA, EdgesB, EdgesC, EdgesD})
	{
		for (const char* prefix : prefixes)
		{
			for (const std::string& line : lines)
			{
				body += Setup({{2, v}, {3, EdgesA}}) + prefix + "\t" + line + "\n\tsq $3, " + std::to_string(offset) +
						"($28)\n\tsq $2, " + std::to_string(offset + 16) + "($28)\n";
				offset += 32;
			}
		}
	}
	RunEverywhere(body, lines.front());
}
} // namespace MmiTest
