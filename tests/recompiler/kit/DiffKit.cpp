/*
 * Runs a guest program on either EE engine from a reproducible machine state and turns what it
 * leaves behind into a Snapshot that can be compared. Load builds the state, Resume runs it, Take
 * copies it out and Compare lists the differences; Run and Diff chain these steps. During a run
 * the file-wide s_run connects Resume with the wrapped event test, which is what stops the engine.
 * The rest drives the MIPS binutils and the stream generator through the shell, and shrinks
 * failing sources by deleting lines and testing again.
 */
#include "DiffKit.h"

#include "Config.h"
#include "EE/Interpreter.h"
#include "EE/PhysicalMemory.h"
#include "EE/R5900.h"
#include "EeTestMemory.h"
#include "Memory/EeMemory.h"
#include "Memory/R5900Exceptions.h"
#include "System/CpuProviders.h"
#include "VU/VuRegisters.h"
#include "x86/EeRecompiler.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"
#include "emitter/HostCpu.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#ifndef TAVRI_MIPS_AS
#error The kit needs the MIPS binutils (TAVRI_MIPS_AS and friends)
#endif

namespace DiffKit
{
namespace
{
// ---- the event test of a kit run ----------------------------------------------------------------------
struct RunState
{
	// Set just for the time Resume is running an engine; outside it the wrapper passes event tests
	// on to the machine's own.
	bool active = false;
	// Set both at a sentinel and when the limit is exceeded, so Take checks the pc again to tell
	// the two apart.
	bool stopped = false;
	// The test that finds the sentinel is not counted, because the condition in KitEventTest stops
	// before the increment.
	int calls = 0;
	int limit = 0;
	int misaligned = 0;
	s32 interval = 64;
};
RunState s_run;

bool AtSentinel()
{
	// The mask drops the segment bits, so 0x80000180 is looked up at physical 0x180. An address
	// without host memory is no sentinel.
	const u8* host = eePhysicalHost(cpuRegs.pc & 0x1FFFFFFF);
	if (!host)
		return false;
	u32 word;
	std::memcpy(&word, host, 4);
	// A MIPS J holds the target's word index in 26 bits. At pc 0x00100008 a jump to itself is
	// 0x08040002, and at 0x80000180 it is 0x08000060.
	return word == (0x08000000u | ((cpuRegs.pc >> 2) & 0x03FFFFFF));
}

void KitEventTest()
{
	// Generated code and the interpreter both call here with the alignment GCC expects.
	if (reinterpret_cast<uptr>(__builtin_frame_address(0)) % 16 != 8)
		++s_run.misaligned;
	if (AtSentinel() || ++s_run.calls > s_run.limit)
	{
		// Has to come before the throw: the loop in Resume and Take both read it after the engine
		// has been left.
		s_run.stopped = true;
		throw Exception::ExitCpuExecute();
	}
	// The next test comes an interval on, as the machine's own event test moves it past the cycle it ran at: a
	// next-event cycle left in the past would make every block end call here.
	const s32 ahead = static_cast<s32>(eeNextEventCycle - cpuRegs.cycle);
	// The signed difference keeps the order right when the cycle counter wraps. At cycle 100 with
	// an interval of 64, a next event of 64 lies 36 behind and moves to 164, while one at 130
	// stays.
	if (ahead <= 0 || ahead > s_run.interval)
		eeNextEventCycle = cpuRegs.cycle + s_run.interval;
}

// Writes to RAM pages that hold compiled code: the machine's own listener, which the tests' memory lacks.
class RamFaults final : public PageFaultListener
{
protected:
	void OnPageFaultEvent(const PageFaultRecord& info, bool& handled) override
	{
		// Passes handled on by reference, so the handler itself decides whether the fault was its
		// own.
		ramProtectFaultHandler(info.addr, handled);
	}
};

// SplitMix64: the state advances by a fixed odd step and the result is a mix of it, so a seed of 0
// works too. Equal seeds give equal sequences, which lets both engines start alike.
u64 Next(u64& state)
{
	u64 z = (state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

void PrepareMachine(const std::vector<uint8_t>& program, const Options& options)
{
	// One listener serves all runs of the process; it is built on the first one, after
	// PageFaultSource_Create.
	static std::unique_ptr<RamFaults> faults;
	PageFaultSource_Create();
	if (!faults)
		faults = std::make_unique<RamFaults>();

	EeTestMemory::Reset();
	EeTestMemory::WriteBytes(ProgramBase, program.data(), static_cast<u32>(program.size()));
	// The exception vectors end the run where they are reached.
	for (u32 vector : {0x000u, 0x180u, 0x200u})
		EeTestMemory::Write32(vector, 0x08000000u | ((0x80000000u + vector) >> 2 & 0x03FFFFFF));

	// Clears the cycle counter, SA and r0 as well; the seeding below starts at r1, so r0 stays
	// zero.
	std::memset(&cpuRegs, 0, sizeof(cpuRegs));
	std::memset(&fpuRegs, 0, sizeof(fpuRegs));
	std::memset(vuRegs[0].VF, 0, sizeof(vuRegs[0].VF));
	vuRegs[0].VF[0].UL[3] = 0x3F800000; // VF0 = (0, 0, 0, 1)
	std::memset(eeTlb, 0, sizeof(eeTlb));
	// The order of the draws is part of what a seed means: moving or adding one changes the
	// registers of every saved mismatch.
	u64 state = options.seed;
	for (int r = 1; r < 32; ++r)
	{
		cpuRegs.gpr[r].UD[0] = Next(state);
		cpuRegs.gpr[r].UD[1] = Next(state);
	}
	cpuRegs.hi.UD[0] = Next(state);
	cpuRegs.hi.UD[1] = Next(state);
	cpuRegs.lo.UD[0] = Next(state);
	cpuRegs.lo.UD[1] = Next(state);
	cpuRegs.pc = ProgramBase;
	cpuRegs.cp0.n.Status = 0x70000000; // kernel mode, COP0-2 usable, no interrupts, vectors in RAM
	cpuRegs.cp0.n.Config = 0x440;
	cpuRegs.cp0.n.PRid = 0x2E20;
	fpuRegs.control[0] = 0x2E00;
	fpuRegs.control[31] = 0x01000001;
	eeCycleAccumulator = 0;
	// The cycle counter was cleared above, so the first test is due at cycle 64 whatever interval
	// the options ask for.
	eeNextEventCycle = 64;
	// Not a multiple of four, so no guest instruction can sit at this address.
	eeElfEntryPoint = 0xFFFFFFFF;
	eeFastBootPending = false;
	eeMxcsr = 0x1F80; // both engines round to nearest
}

Snapshot Take(std::vector<std::string> console)
{
	Snapshot s{};
	for (int r = 0; r < 32; ++r)
		s.gpr[r] = {cpuRegs.gpr[r].UD[0], cpuRegs.gpr[r].UD[1]};
	s.hi = {cpuRegs.hi.UD[0], cpuRegs.hi.UD[1]};
	s.lo = {cpuRegs.lo.UD[0], cpuRegs.lo.UD[1]};
	s.sa = cpuRegs.sa;
	s.pc = cpuRegs.pc;
	// Copied as raw bits, so NaN patterns and the sign of zero count in the comparison.
	std::memcpy(s.fpr, fpuRegs.regs, sizeof(s.fpr));
	s.fcr31 = fpuRegs.control[31];
	for (int r = 0; r < 32; ++r)
		s.vf[r] = {vuRegs[0].VF[r].UD[0], vuRegs[0].VF[r].UD[1]};
	s.acc = fpuRegs.accumulator;
	const EeCop0Registers& c = cpuRegs.cp0;
	// The order is fixed by cop0Names in Compare and by tests that index the array, such as
	// cop0[2] for EPC.
	const u32 cop0[] = {c.n.Status,  c.n.Cause,   c.n.EPC,   c.n.BadVAddr,
						c.n.Context, c.n.EntryHi, c.n.Index, c.n.ErrorEPC};
	std::memcpy(s.cop0, cop0, sizeof(cop0));
	for (u32 i = 0; i < eeTlbEntryCount; ++i)
	{
		s.tlb[i][0] = eeTlb[i].pageMask;
		s.tlb[i][1] = eeTlb[i].entryHi;
		s.tlb[i][2] = eeTlb[i].entryLo0;
		s.tlb[i][3] = eeTlb[i].entryLo1;
	}
	const u8* ram = EeTestMemory::Ram();
	static const u8 zero[4096] = {};
	// Pages that are all zero are left out, which saves hashing most of an untouched RAM; Compare
	// prints a page found on one side alone as "zero" on the other.
	for (u32 page = 0; page < EeTestMemory::RamSize; page += 4096)
		if (std::memcmp(ram + page, zero, 4096) != 0)
			s.pages[page] = Sha1(ram + page, 4096);
	s.scratchpad = Sha1(eeMemory->Scratch, sizeof(eeMemory->Scratch));
	// Without VU0 memory the digest is that of empty input, so two such runs still compare equal.
	s.vu0Data = vuRegs[0].dataMem ? Sha1(vuRegs[0].dataMem, 4096) : Sha1(nullptr, 0);
	s.console = std::move(console);
	// Both parts are needed: the flag alone may mean the test limit, and the pc alone may rest on
	// a sentinel no event test has seen.
	s.reachedSentinel = s_run.stopped && AtSentinel();
	s.misalignedEventTests = s_run.misaligned;
	s.eventTests = s_run.calls;
	return s;
}

// The console lines both engines write (the recompiler's own reports left out).
std::vector<std::string> GuestLines()
{
	std::vector<std::string> out;
	// rfind with position 0 matches at the start of the line only, so a guest line that has the
	// text further in is kept.
	for (const std::string& line : ConsoleCapture::Lines())
		if (line.rfind("EE/iR5900-32 Recompiler Reset", 0) != 0)
			out.push_back(line);
	return out;
}

// The tool's output when it failed or warned (a warning is a macro expanded: no longer one word per line).
std::string RunTool(const std::string& command)
{
	std::string output;
	FILE* pipe = popen((command + " 2>&1").c_str(), "r");
	if (!pipe)
		return "cannot run: " + command;
	char buf[512];
	while (std::fgets(buf, sizeof(buf), pipe))
		output += buf;
	const int status = pclose(pipe);
	// An empty result means success to the callers, so a warning with exit status 0 still returns
	// the tool's text.
	if (status == 0 && output.find("Warning") == std::string::npos && output.find("Error") == std::string::npos)
		return std::string();
	// A tool that fails silently gets a made-up message, as an empty string would pass for
	// success.
	return output.empty() ? "failed: " + command : output;
}

std::string ReadFile(const std::filesystem::path& path)
{
	// A file that cannot be opened reads as an empty string; there is no error to catch.
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}
} // namespace
} // namespace DiffKit

// Every event test of the kit's programs, from either engine, is the kit's.
extern "C" void __real__Z11eeEventTestv();
// The linker's --wrap option sends outside references to the symbol here and keeps the original
// under the __real_ name. The mangled name encodes eeEventTest(), so renaming that function or
// giving it parameters means changing both names here.
extern "C" void __wrap__Z11eeEventTestv()
{
	if (DiffKit::s_run.active)
		DiffKit::KitEventTest();
	else
		__real__Z11eeEventTestv();
}

namespace DiffKit
{
void Load(Engine engine, const std::vector<uint8_t>& program, const Options& options)
{
	// Every program is loaded at the same ProgramBase, so the recompiler is reset before new code
	// is written there.
	if (engine == Engine::Recompiler)
	{
		// Also unprotects the pages the last run compiled from, before the memory is written.
		if (!eeRecCodeReserve)
			eeRecReserveResources();
		eeRecWasReset = 0;
		eeRecResetState();
	}
	PrepareMachine(program, options);
	eeActiveProvider = engine == Engine::Interpreter ? &eeInterpreterProvider : &eeRecompilerProvider;
}

Snapshot Run(Engine engine, const std::vector<uint8_t>& program, const Options& options)
{
	{
		// Its scope ends before Resume opens a capture of its own, which keeps the lines written
		// by Load out of the snapshot.
		ConsoleCapture quiet; // the recompiler's reset line
		Load(engine, program, options);
	}
	return Resume(engine, options);
}

Snapshot Resume(Engine engine, const Options& options)
{
	ConsoleCapture capture;
	// A copy to put back after the run, since the options may clear feature flags that are global
	// to the process.
	const HostCpuInfo hostCpu = HostCpu;

	// A resumed run starts with fresh counters and a full event test limit.
	s_run = {};
	s_run.active = true;
	s_run.limit = options.maxEventTests;
	s_run.interval = options.eventInterval;
	std::string exception;
	try
	{
		if (engine == Engine::Interpreter)
		{
			eeInterpreterProvider.runUntilExit();
		}
		else
		{
			if (options.withoutSsse3AndSse41)
				HostCpu.Flags1 &= ~(CpuFlags1::SSSE3 | CpuFlags1::SSE4_1);
			// A run also ends without an exception when a changed block leaves through the exit routine.
			for (int entries = 0; !s_run.stopped && entries < 1000; ++entries)
				eeRecRunUntilExit();
		}
	}
	catch (const BaseR5900Exception& ex)
	{
		// Kept as text instead of being passed on, so an exception on one engine shows up as a
		// difference and the other engine still gets its run.
		exception = ex.FormatMessage().utf8_string();
	}
	catch (const Exception::BaseException& ex)
	{
		exception = ex.GetDiagnosticMessage().utf8_string();
	}
	s_run.active = false;
	HostCpu = hostCpu;
	// GuestLines reads the lines while the capture is still open, and Take reads the counters that
	// s_run keeps after the run.
	Snapshot s = Take(GuestLines());
	s.exception = exception;
	return s;
}

std::string Compare(const Snapshot& a, const Snapshot& b)
{
	std::ostringstream out;
	// The longest line is the one for a RAM page with two 40-digit digests, 125 characters; a
	// longer one would be cut and lose its line break.
	char buf[160];
	// A negative n stands for a register without a number, such as HI and LO.
	auto quad = [&](const char* name, int n, const Snapshot::Quad& x, const Snapshot::Quad& y)
	{
		if (x == y)
			return;
		std::snprintf(buf, sizeof(buf), "%s%s: interpreter %016llx_%016llx, recompiler %016llx_%016llx\n", name,
					  n >= 0 ? std::to_string(n).c_str() : "", (unsigned long long)x.hi, (unsigned long long)x.lo,
					  (unsigned long long)y.hi, (unsigned long long)y.lo);
		out << buf;
	};
	auto word = [&](const std::string& name, u32 x, u32 y)
	{
		if (x == y)
			return;
		std::snprintf(buf, sizeof(buf), "%s: interpreter %08x, recompiler %08x\n", name.c_str(), x, y);
		out << buf;
	};
	if (a.exception != b.exception)
		out << "exception: interpreter \"" << a.exception << "\", recompiler \"" << b.exception << "\"\n";
	if (a.reachedSentinel != b.reachedSentinel)
		out << "sentinel: interpreter " << (a.reachedSentinel ? "reached" : "not reached") << ", recompiler "
			<< (b.reachedSentinel ? "reached" : "not reached") << "\n";
	for (int r = 0; r < 32; ++r)
		quad("gpr", r, a.gpr[r], b.gpr[r]);
	quad("hi", -1, a.hi, b.hi);
	quad("lo", -1, a.lo, b.lo);
	word("sa", a.sa, b.sa);
	word("pc", a.pc, b.pc);
	for (int r = 0; r < 32; ++r)
		word("fpr" + std::to_string(r), a.fpr[r], b.fpr[r]);
	word("fcr31", a.fcr31, b.fcr31);
	for (int r = 0; r < 32; ++r)
		quad("vf", r, a.vf[r], b.vf[r]);
	word("acc", a.acc, b.acc);
	static const char* const cop0Names[] = {"Status",  "Cause",   "EPC",   "BadVAddr",
											"Context", "EntryHi", "Index", "ErrorEPC"};
	for (int i = 0; i < 8; ++i)
		word(std::string("cop0 ") + cop0Names[i], a.cop0[i], b.cop0[i]);
	for (int i = 0; i < 48; ++i)
		for (int k = 0; k < 4; ++k)
			word("tlb" + std::to_string(i) + "." + std::to_string(k), a.tlb[i][k], b.tlb[i][k]);
	// Joins the pages of both runs by address. A page missing from one run keeps an empty string
	// there, which differs from any digest.
	std::map<u32, std::pair<std::string, std::string>> pages;
	for (const auto& [page, digest] : a.pages)
		pages[page].first = Hex(digest);
	for (const auto& [page, digest] : b.pages)
		pages[page].second = Hex(digest);
	for (const auto& [page, digests] : pages)
		if (digests.first != digests.second)
		{
			std::snprintf(buf, sizeof(buf), "ram page %08x: interpreter %s, recompiler %s\n", page,
						  digests.first.empty() ? "zero" : digests.first.c_str(),
						  digests.second.empty() ? "zero" : digests.second.c_str());
			out << buf;
		}
	if (a.scratchpad != b.scratchpad)
		out << "scratchpad: interpreter " << Hex(a.scratchpad) << ", recompiler " << Hex(b.scratchpad) << "\n";
	if (a.vu0Data != b.vu0Data)
		out << "vu0 data: interpreter " << Hex(a.vu0Data) << ", recompiler " << Hex(b.vu0Data) << "\n";
	if (a.console != b.console)
	{
		out << "console: interpreter " << a.console.size() << " lines, recompiler " << b.console.size() << " lines\n";
		for (const std::string& line : a.console)
			out << "  interpreter: " << line << "\n";
		for (const std::string& line : b.console)
			out << "  recompiler: " << line << "\n";
	}
	// Not a comparison: a misaligned stack in the recompiler makes the result non-empty even when
	// both runs end in the same state.
	if (b.misalignedEventTests)
		out << "recompiler: " << b.misalignedEventTests << " event tests on a misaligned stack\n";
	return out.str();
}

std::string Diff(const std::vector<uint8_t>& program, const Options& options)
{
	// Both runs take the same seed and Load rebuilds the machine for each, so nothing carries over
	// from the first. The order of the arguments to Compare decides which engine a value is
	// printed under.
	const Snapshot interpreter = Run(Engine::Interpreter, program, options);
	const Snapshot recompiler = Run(Engine::Recompiler, program, options);
	return Compare(interpreter, recompiler);
}

// --------------------------------------------------------------------------------------
//  Guest programs
// --------------------------------------------------------------------------------------
bool Assemble(const std::string& source, std::vector<uint8_t>& binary, std::string& error)
{
	return Assemble(source, binary, error, "r5900", ProgramBase);
}

bool Assemble(const std::string& source, std::vector<uint8_t>& binary, std::string& error, const char* arch,
			  uint32_t base)
{
	const ScratchDir dir("tavri-diffkit");
	{
		// The inner scope closes the file, so the text is on disk before the assembler opens it.
		std::ofstream out(dir.Path("p.S"));
		out << source;
	}
	const std::string s = dir.Path("p.S").string(), o = dir.Path("p.o").string(), e = dir.Path("p.elf").string(),
					  b = dir.Path("p.bin").string();
	error = RunTool(std::string(TAVRI_MIPS_AS) + " -march=" + arch + " -EL -mno-pdr -o " + o + " " + s);
	char origin[32];
	// Used for the text address and the entry point alike; ProgramBase becomes "0x100000".
	std::snprintf(origin, sizeof(origin), "0x%x", base);
	if (error.empty())
		error = RunTool(std::string(TAVRI_MIPS_LD) + " -EL --no-warn-mismatch -Ttext=" + origin + " -e " + origin +
						" -o " + e + " " + o);
	// A flat binary lays out the loadable sections by address, so the descriptive ones are removed
	// to keep their bytes out of the guest image.
	if (error.empty())
		error =
			RunTool(std::string(TAVRI_MIPS_OBJCOPY) +
					" -O binary -R .reginfo -R .MIPS.abiflags -R .gnu.attributes -R .comment -R .pdr " + e + " " + b);
	// The first tool that fails skips the later ones, and binary keeps what the caller had in it.
	if (!error.empty())
		return false;
	const std::string bytes = ReadFile(b);
	binary.assign(bytes.begin(), bytes.end());
	return true;
}

std::vector<std::string> Disassemble(const std::vector<uint8_t>& binary)
{
	const ScratchDir dir("tavri-diffkit");
	{
		std::ofstream out(dir.Path("p.bin"), std::ios::binary);
		out.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
	}
	std::vector<std::string> mnemonics;
	// no-aliases makes objdump name the real instruction instead of a pseudo one, so a mnemonic
	// does not depend on the operands.
	const std::string cmd =
		std::string(TAVRI_MIPS_OBJDUMP) + " -D -b binary -m mips:5900 -EL -M no-aliases " + dir.Path("p.bin").string();
	FILE* pipe = popen(cmd.c_str(), "r");
	if (!pipe)
		return mnemonics;
	char buf[512];
	while (std::fgets(buf, sizeof(buf), pipe))
	{
		// "  100004:	24020001 	li	v0,1"
		std::string line(buf);
		const size_t colon = line.find(":\t");
		// Instruction lines have just blanks and hex digits before the first colon and tab;
		// headings and labels fail this and are skipped.
		if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon)
			continue;
		// The raw word sits between the colon and this tab, and the mnemonic follows it.
		const size_t tab = line.find('\t', colon + 2);
		if (tab == std::string::npos)
			continue;
		std::string rest = line.substr(tab + 1);
		const size_t end = rest.find_first_of("\t \n");
		mnemonics.push_back(rest.substr(0, end));
	}
	pclose(pipe);
	return mnemonics;
}

std::vector<std::string> Generate(uint32_t firstSeed, int count, int ops, const std::string& classes)
{
	const ScratchDir dir("tavri-diffkit");
	// The class list reaches the generator as one word, whatever it holds ("alu branch" as well as "alu,branch").
	std::string quoted = "'";
	// Inside single quotes the shell takes everything literally but the quote itself, which
	// becomes '\'': close, an escaped quote, open again.
	for (char c : classes)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	quoted += "'";
	const std::string cmd = std::string("python3 ") + TAVRI_GEN_STREAM + " --seed " + std::to_string(firstSeed) +
							" --count " + std::to_string(count) + " --ops " + std::to_string(ops) + " --classes " +
							quoted + " --out " + dir.Root().string();
	std::vector<std::string> sources;
	// Failure shows as a list shorter than count; the caller has to compare the sizes.
	if (!RunTool(cmd).empty())
		return sources;
	for (int i = 0; i < count; ++i)
		sources.push_back(ReadFile(dir.Path("stream_" + std::to_string(firstSeed + i) + ".S")));
	return sources;
}

std::string DiffSource(const std::string& source, const Options& options)
{
	std::vector<uint8_t> binary;
	std::string error;
	// The error counts as a difference, so a source that does not assemble is not mistaken for
	// agreement.
	if (!Assemble(source, binary, error))
		return "does not assemble: " + error;
	return Diff(binary, options);
}

std::string Shrink(const std::string& source, const Options& options)
{
	return ShrinkBody(source,
					  [&](const std::string& text)
					  {
						  std::vector<uint8_t> binary;
						  std::string error;
						  // Unlike DiffSource, a text that does not assemble counts as not
						  // failing; otherwise the shrinking would drift towards broken sources.
						  return Assemble(text, binary, error) && !Diff(binary, options).empty();
					  });
}

std::string ShrinkBody(const std::string& source, const std::function<bool(const std::string&)>& stillFails)
{
	std::vector<std::string> lines;
	{
		std::istringstream in(source);
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
	}
	// Without the marker lines the whole text is the body. Lines outside the body are never
	// deleted.
	size_t bodyStart = 0, bodyEnd = lines.size();
	for (size_t i = 0; i < lines.size(); ++i)
	{
		if (lines[i].rfind("# body", 0) == 0)
			bodyStart = i + 1;
		if (lines[i].rfind("# epilogue", 0) == 0)
			bodyEnd = i;
	}
	auto join = [&]
	{
		std::string s;
		for (const std::string& l : lines)
			s += l + "\n";
		return s;
	};
	// Chunks first, then single lines, as long as something goes.
	for (size_t chunk = std::max<size_t>(1, (bodyEnd - bodyStart) / 2); chunk >= 1; chunk /= 2)
	{
		for (size_t at = bodyStart; at < bodyEnd;)
		{
			const size_t n = std::min(chunk, bodyEnd - at);
			// Copied before the erase, so the lines can go back if the difference disappears
			// without them.
			const std::vector<std::string> removed(lines.begin() + static_cast<long>(at),
												   lines.begin() + static_cast<long>(at + n));
			lines.erase(lines.begin() + static_cast<long>(at), lines.begin() + static_cast<long>(at + n));
			bodyEnd -= n;
			// After a deletion that holds, at stays where it is, because the following lines have
			// moved up to it.
			if (stillFails(join()))
				continue;
			// Put back at the same index, with the end restored, so the next chunk is tried
			// against the unchanged text.
			lines.insert(lines.begin() + static_cast<long>(at), removed.begin(), removed.end());
			bodyEnd += n;
			at += n;
		}
		if (chunk == 1)
			break;
	}
	return join();
}
} // namespace DiffKit
