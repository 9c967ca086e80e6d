/*
 * Runs one R3000A program on two engines from the same seeded start and reports where the final
 * registers and RAM part. Diff calls Run for each engine; Run is Load, which clears RAM and calls
 * Enter, followed by Resume, which runs slices until pc rests on a self-jump and then fills a
 * Snapshot. Compare turns two snapshots into text, and empty text means agreement. Both engines
 * work on the global psxRegs and iopMemory, so runs must come one after the other. Generate writes
 * random source that DiffSource can take, and Shrink cuts down source that differs.
 */
#include "IopDiffKit.h"

#include "DiffKit.h"

#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "EeTestMemory.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "System/CpuProviders.h"
#include "x86/IopRecompiler.h"

#include "Utilities/PageFaultSource.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace IopDiffKit
{
namespace
{
// Encodes a MIPS j to its own address: opcode 2 in the top six bits, the word index in the low 26.
// For 0x80000080 the index is 0x20 after masking, which gives 0x08000020.
constexpr uint32_t Sentinel(uint32_t at)
{
	return 0x08000000u | ((at >> 2) & 0x03FFFFFFu);
}

const R3000ACpuProvider& ProviderOf(Engine engine)
{
	return engine == Engine::Interpreter ? iopInterpreterProvider : iopRecompilerProvider;
}

void PutWord(uint32_t address, uint32_t value)
{
	std::memcpy(iopMemory->Main + (address & 0x1FFFFF), &value, 4);
}

uint32_t Word(uint32_t address)
{
	uint32_t value;
	std::memcpy(&value, iopMemory->Main + (address & 0x1FFFFF), 4);
	return value;
}

bool AtSentinel()
{
	const uint32_t pc = psxRegs.pc;
	// A pc outside RAM and its mirrors must not count, because Word would fold it onto an
	// unrelated RAM word.
	if ((pc & 0x1FFFFFFF) >= IopMemoryLayout::MainSize * 4)
		return false;
	return Word(pc) == Sentinel(pc);
}
} // namespace

void Load(Engine engine, const std::vector<uint8_t>& program, uint32_t seed)
{
	EeTestMemory::Reset();
	PageFaultSource_Create();
	std::memset(iopMemory->Main, 0, IopMemoryLayout::MainSize);
	Enter(engine, program, seed);
}

void Enter(Engine engine, const std::vector<uint8_t>& program, uint32_t seed)
{
	// The cap is DataBase minus ProgramBase, 0x80000 - 0x10000 = 0x70000, so a longer binary is
	// cut off before it reaches the data window.
	std::memcpy(iopMemory->Main + ProgramBase, program.data(), std::min<size_t>(program.size(), 0x70000));
	PutWord(0x80, Sentinel(0x80000080));
	PutWord(0x84, 0);

	iopCpuReset();
	cpuRegs.cycle = 0;
	eeNextEventCycle = 1u << 30;
	iopCycleCredit = 0;
	std::mt19937 rng(seed);
	for (uint32_t r = 1; r < 32; ++r)
		psxRegs.gpr[r] = rng();
	psxRegs.gpr[28] = DataBase;
	psxRegs.hi = rng();
	psxRegs.lo = rng();
	psxRegs.pc = ProgramBase;

	const R3000ACpuProvider& provider = ProviderOf(engine);
	// The flag is static, so reserveResources runs once per process, at the first recompiler run,
	// while resetState runs on each Enter.
	static bool reserved = false;
	if (engine == Engine::Recompiler && !reserved)
	{
		provider.reserveResources();
		reserved = true;
	}
	provider.resetState();
	iopActiveProvider = &provider;
}

Snapshot Resume(Engine engine, int maxSlices, int sliceCycles)
{
	const R3000ACpuProvider& provider = ProviderOf(engine);
	Snapshot s{};
	// The sentinel is tested only after a slice, so a run that starts on one still spends a slice.
	// If maxSlices runs out, the state is captured anyway with reachedSentinel false.
	for (int i = 0; i < maxSlices && !s.reachedSentinel; ++i)
	{
		provider.runSlice(sliceCycles);
		++s.slices;
		s.reachedSentinel = AtSentinel();
	}
	std::memcpy(s.gpr, psxRegs.gpr, sizeof(s.gpr));
	s.hi = psxRegs.hi;
	s.lo = psxRegs.lo;
	s.pc = psxRegs.pc;
	s.status = psxRegs.cp0[iopCop0Status];
	s.cause = psxRegs.cp0[iopCop0Cause];
	s.epc = psxRegs.cp0[iopCop0Epc];
	static const uint8_t zero[4096] = {};
	// A page without an entry is all zero; Compare relies on this when one side lacks a page.
	for (uint32_t page = 0; page < IopMemoryLayout::MainSize; page += 4096)
		if (std::memcmp(iopMemory->Main + page, zero, 4096) != 0)
			s.pages[page] = DiffKit::Sha1(iopMemory->Main + page, 4096);
	iopActiveProvider = nullptr;
	return s;
}

Snapshot Run(Engine engine, const std::vector<uint8_t>& program, uint32_t seed)
{
	Load(engine, program, seed);
	return Resume(engine);
}

std::string Compare(const Snapshot& a, const Snapshot& b)
{
	std::ostringstream out;
	char line[160];
	const auto word = [&](const char* name, uint32_t x, uint32_t y)
	{
		if (x != y)
		{
			std::snprintf(line, sizeof(line), "%s: %08x vs %08x\n", name, x, y);
			out << line;
		}
	};
	for (int r = 0; r < 32; ++r)
	{
		char name[8];
		std::snprintf(name, sizeof(name), "r%d", r);
		word(name, a.gpr[r], b.gpr[r]);
	}
	word("hi", a.hi, b.hi);
	word("lo", a.lo, b.lo);
	word("pc", a.pc, b.pc);
	word("status", a.status, b.status);
	word("cause", a.cause, b.cause);
	word("epc", a.epc, b.epc);
	if (a.reachedSentinel != b.reachedSentinel)
		out << "sentinel reached: " << a.reachedSentinel << " vs " << b.reachedSentinel << "\n";
	for (const auto& [page, digest] : a.pages)
	{
		const auto other = b.pages.find(page);
		if (other == b.pages.end() || other->second != digest)
		{
			std::snprintf(line, sizeof(line), "RAM page %05x differs\n", page);
			out << line;
		}
	}
	for (const auto& [page, digest] : b.pages)
		if (!a.pages.count(page))
		{
			std::snprintf(line, sizeof(line), "RAM page %05x only written by the recompiler\n", page);
			out << line;
		}
	return out.str();
}

std::string Diff(const std::vector<uint8_t>& program, uint32_t seed)
{
	const Snapshot interpreter = Run(Engine::Interpreter, program, seed);
	const Snapshot recompiler = Run(Engine::Recompiler, program, seed);
	std::string d = Compare(interpreter, recompiler);
	// If neither run finishes, the two states may still match; this line keeps such a result from
	// looking like agreement.
	if (!interpreter.reachedSentinel)
		d += "the interpreter never reached a sentinel\n";
	return d;
}

bool Assemble(const std::string& source, std::vector<uint8_t>& binary, std::string& error)
{
	// Linking at ProgramBase makes absolute j and jal targets match the address Enter copies the
	// binary to.
	return DiffKit::Assemble(source, binary, error, "r3000", ProgramBase);
}

std::string DiffSource(const std::string& source, uint32_t seed)
{
	std::vector<uint8_t> binary;
	std::string error;
	if (!Assemble(source, binary, error))
		return "assembler: " + error;
	return Diff(binary, seed);
}

// --------------------------------------------------------------------------------------
//  Random programs
// --------------------------------------------------------------------------------------
std::string Generate(uint32_t seed, int count, const std::string& classes)
{
	std::mt19937 rng(seed * 2654435761u + 1);
	const auto pick = [&](uint32_t n) { return rng() % n; };
	// Registers the program computes with: r1-r25 (r26, r27 count loops, r28 holds the data base).
	const auto reg = [&] { return 1 + pick(25); };
	const auto anyReg = [&] { return pick(26); };
	std::vector<std::string> kinds;
	// Names are found as substrings, so any separator works. With count above zero at least one
	// must match, since pick takes a remainder by the size of kinds.
	for (const char* k : {"alu", "shift", "muldiv", "branch", "mem"})
		if (classes.find(k) != std::string::npos)
			kinds.push_back(k);
	std::ostringstream out;
	out << ".set noreorder\n.set noat\n.set nomacro\n.text\n";
	out << "lui $28, 0x" << std::hex << (DataBase >> 16) << std::dec << "\n# body\n";
	char buf[128];
	int label = 0;
	const auto simple = [&](const std::string& kind)
	{
		if (kind == "alu")
		{
			static const char* const rr[] = {"addu", "subu", "add", "sub", "and", "or", "xor", "nor", "slt", "sltu"};
			static const char* const ri[] = {"addiu", "addi", "slti", "sltiu", "andi", "ori", "xori"};
			const uint32_t k = pick(3);
			if (k == 0)
				std::snprintf(buf, sizeof(buf), "%s $%u, $%u, $%u\n", rr[pick(10)], reg(), anyReg(), anyReg());
			else if (k == 1)
				std::snprintf(buf, sizeof(buf), "%s $%u, $%u, %d\n", ri[pick(7)], reg(), anyReg(),
							  static_cast<int>(pick(65536)) - (pick(2) ? 32768 : 0) + (pick(2) ? 0 : 0));
			else
				std::snprintf(buf, sizeof(buf), "lui $%u, 0x%x\n", reg(), pick(65536));
			std::string text = buf;
			// Unsigned-immediate forms take 0..65535; signed ones -32768..32767.
			if (k == 1)
			{
				const bool unsignedImm =
					text.rfind("andi", 0) == 0 || text.rfind("ori", 0) == 0 || text.rfind("xori", 0) == 0;
				const int v = unsignedImm ? static_cast<int>(pick(65536)) : static_cast<int>(pick(65536)) - 32768;
				// Keeps the text up to the last comma and its space, then appends the redrawn
				// number: "andi $3, $4, 17" is cut to "andi $3, $4, " first.
				const size_t comma = text.rfind(',');
				text = text.substr(0, comma + 2) + std::to_string(v) + "\n";
			}
			return text;
		}
		if (kind == "shift")
		{
			static const char* const si[] = {"sll", "srl", "sra"};
			static const char* const sv[] = {"sllv", "srlv", "srav"};
			if (pick(2))
				std::snprintf(buf, sizeof(buf), "%s $%u, $%u, %u\n", si[pick(3)], reg(), anyReg(), pick(32));
			else
				std::snprintf(buf, sizeof(buf), "%s $%u, $%u, $%u\n", sv[pick(3)], reg(), anyReg(), anyReg());
			return std::string(buf);
		}
		if (kind == "muldiv")
		{
			static const char* const md[] = {"mult", "multu", "div", "divu"};
			static const char* const mv[] = {"mfhi", "mflo", "mthi", "mtlo"};
			const uint32_t op = pick(4);
			// Writing $0 first makes the assembler emit the bare div or divu rather than a
			// sequence with checks for zero and overflow.
			if (pick(2))
				std::snprintf(buf, sizeof(buf), op < 2 ? "%s $%u, $%u\n" : "%s $0, $%u, $%u\n", md[op], anyReg(),
							  anyReg());
			else
				std::snprintf(buf, sizeof(buf), "%s $%u\n", mv[pick(4)], reg());
			return std::string(buf);
		}
		// mem: within the data window, off r28
		static const char* const ld[] = {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr"};
		static const char* const st[] = {"sb", "sh", "sw", "swl", "swr"};
		const uint32_t op = pick(12);
		uint32_t offset = pick(0x1000);
		const char* name = op < 7 ? ld[op] : st[op - 7];
		// Word and halfword accesses need their low bits cleared to avoid an address error: 0xABF
		// becomes 0xABC for a word and 0xABE for a halfword. The byte and left/right forms take
		// any offset.
		if (!std::strcmp(name, "lw") || !std::strcmp(name, "sw"))
			offset &= ~3u;
		else if (!std::strcmp(name, "lh") || !std::strcmp(name, "lhu") || !std::strcmp(name, "sh"))
			offset &= ~1u;
		std::snprintf(buf, sizeof(buf), "%s $%u, %u($28)\n", name, op < 7 ? reg() : anyReg(), offset);
		return std::string(buf);
	};
	const auto straight = [&]
	{
		// A branch becomes an alu instruction here because these lines also fill delay slots,
		// where a branch must not stand.
		std::string k = kinds[pick(static_cast<uint32_t>(kinds.size()))];
		if (k == "branch")
			k = "alu";
		return simple(k);
	};
	for (int i = 0; i < count; ++i)
	{
		const std::string kind = kinds[pick(static_cast<uint32_t>(kinds.size()))];
		if (kind != "branch")
		{
			out << simple(kind);
			continue;
		}
		const uint32_t form = pick(8);
		const int l = label++;
		// r27 lies outside the ranges of reg and anyReg, so the body cannot change the count and
		// the loop ends. A start of 3 gives three passes, and the delay slot after bgtz runs on
		// each of them.
		if (form == 7)
		{
			// A counted loop: a block of its own that starts at the loop head.
			out << "addiu $27, $0, " << (1 + pick(5)) << "\nL" << l << ":\n";
			for (uint32_t k = 0, n = 1 + pick(4); k < n; ++k)
				out << straight();
			out << "addiu $27, $27, -1\nbgtz $27, L" << l << "\n" << straight();
			continue;
		}
		static const char* const two[] = {"beq", "bne"};
		static const char* const one[] = {"blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"};
		if (form < 2)
			std::snprintf(buf, sizeof(buf), "%s $%u, $%u, F%d\n", two[form], anyReg(), anyReg(), l);
		else if (form < 6)
			std::snprintf(buf, sizeof(buf), "%s $%u, F%d\n", one[pick(6)], anyReg(), l);
		else
			std::snprintf(buf, sizeof(buf), "%s F%d\n", pick(2) ? "j" : "jal", l);
		// The first instruction after the branch is its delay slot and runs whether or not the
		// branch is taken; a taken branch skips the zero to two that follow. The target lies
		// ahead, so these forms cannot loop.
		out << buf << straight();
		for (uint32_t k = 0, n = pick(3); k < n; ++k)
			out << straight();
		out << "F" << l << ":\n";
	}
	out << "# epilogue\ns: j s\nnop\n";
	return out.str();
}

std::string Shrink(const std::string& source, uint32_t seed)
{
	return DiffKit::ShrinkBody(source,
							   [&](const std::string& text)
							   {
								   // Assembling comes first so that a cut which breaks the source,
								   // such as a removed label still in use, is rejected rather than
								   // taken for a difference, as DiffSource would report it.
								   std::vector<uint8_t> binary;
								   std::string error;
								   return Assemble(text, binary, error) && !Diff(binary, seed).empty();
							   });
}
} // namespace IopDiffKit
