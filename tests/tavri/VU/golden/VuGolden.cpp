/*
 * Encodes small micro programs, runs one at a time on a given VU engine and captures the
 * registers, memories and path 1 words it leaves behind. A GoldenProgram joins the encoded pairs
 * to a setup function; Run clears the machine, loads, sets up, executes and copies the outcome
 * into a Snapshot. Compare lists where two Snapshots differ, while Format and Parse carry one to
 * text and back. Run redirects process-wide state (the machine link, the active providers, the
 * configuration and the recording pointer), so two runs must not overlap.
 */
#include "VuGolden.h"

#include "VuTestSupport.h"

#include "Config.h"
#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace vutest;

namespace vugolden
{
namespace
{
// Inputs are stored as raw bits, so 1.0f goes into a register as 3f800000 with no host conversion
// in between.
u32 F(float f)
{
	return std::bit_cast<u32>(f);
}
void SetVf(u32 unit, u32 reg, float x, float y, float z, float w)
{
	VuVector& v = vuRegs[unit].VF[reg];
	v.UL[0] = F(x);
	v.UL[1] = F(y);
	v.UL[2] = F(z);
	v.UL[3] = F(w);
}
// The index counts quadwords, as the VU's own addresses do: quad 0x20 starts at byte 0x200.
void PutQuad(u32 unit, u32 quad, u32 x, u32 y, u32 z, u32 w)
{
	const u32 words[4] = {x, y, z, w};
	std::memcpy(vuRegs[unit].dataMem + quad * 16, words, 16);
}

// A 4x4 transform of four vertices into a PACKED GIF packet, kicked to path 1.
GoldenProgram Transform(u32 unit)
{
	// VI1 counts vertices, VI2 reads from quadword 0 and VI3 writes from 0x21, right behind the
	// GIF tag at 0x20. VF1 to VF4 are the matrix columns. Vertex 1 is (2, -2.5, 1.25, 1) and comes
	// out as (14, 12.5, 33.75, 1): x is 2 * 2 + 10, and z is 0.5 * -2.5 + 4 * 1.25 + 30.
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 4));
	p.pair(NOP(), IADDIU(vi(2), vi(0), 0));
	p.pair(NOP(), IADDIU(vi(3), vi(0), 0x21));
	p.label("loop").pair(NOP(), LQI(XYZW, vf(8), vi(2)));
	p.pair(MULAx(XYZW, vf(1), vf(8)), NOPL());
	p.pair(MADDAy(XYZW, vf(2), vf(8)), NOPL());
	p.pair(MADDAz(XYZW, vf(3), vf(8)), NOPL());
	p.pair(MADDw(XYZW, vf(9), vf(4), vf(8)), IADDI(vi(1), vi(1), -1));
	p.pair(NOP(), SQI(XYZW, vf(9), vi(3)));
	p.pair(NOP(), IBNE(vi(1), vi(0), "loop"));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IADDIU(vi(4), vi(0), 0x20));
	p.end(NOP(), XGKICK(vi(4)));
	p.pair(NOP(), NOPL());
	return {"transform", unit, p,
			[unit]
			{
				SetVf(unit, 1, 2, 0, 0, 0);
				SetVf(unit, 2, 0, 3, 0.5f, 0);
				SetVf(unit, 3, 0, 0, 4, 0);
				SetVf(unit, 4, 10, 20, 30, 1);
				for (u32 n = 0; n < 4; ++n)
					PutQuad(unit, n, F(1.0f + n), F(-2.5f * n), F(0.25f + n), F(1));
				// GIF tag: NLOOP 4, EOP, PACKED, NREG 1 (A+D would not matter here).
				PutQuad(unit, 0x20, 0x8004, 0x10000000, 0x1, 0);
			}};
}

// ILW / IADD / ISW over eight integers, a running sum stored beside them.
GoldenProgram IntegerLoop(u32 unit)
{
	// VI registers are 16 bits wide, so the sum wraps: 3 + 0xFFFF leaves 2, and the last total is
	// 72890 - 65536 = 7354 (0x1CBA). VI8 subtracts the same values and ends at 0xE346, which makes
	// the final IOR 0xFFFE.
	Program p;
	p.pair(NOP(), IADDIU(vi(7), vi(0), 8));
	p.label("loop").pair(NOP(), ILW(X, vi(5), vi(2), 0));
	p.pair(NOP(), IADD(vi(6), vi(6), vi(5)));
	p.pair(NOP(), ISW(X | W, vi(6), vi(2), 0x40));
	p.pair(NOP(), IADDI(vi(2), vi(2), 1));
	p.pair(NOP(), IBNE(vi(2), vi(7), "loop"));
	// Sits in the branch delay slot, so it also runs on the pass that leaves the loop.
	p.pair(NOP(), ISUB(vi(8), vi(8), vi(5)));
	p.end(NOP(), IOR(vi(9), vi(6), vi(8)));
	// The pair after the end pair still executes; VI10 becomes 0x1CBA & 8 = 8 only if the engine
	// honours that.
	p.pair(NOP(), IAND(vi(10), vi(6), vi(7)));
	return {"integer-loop", unit, p,
			[unit]
			{
				const u32 values[8] = {3, 0xFFFF, 100, 7, 0x8000, 12, 1, 40000};
				for (u32 n = 0; n < 8; ++n)
					PutQuad(unit, n, values[n], 0xAAAA0000 | n, 0, 0);
			}};
}

// DIV, SQRT and RSQRT through Q, each waited for and used by a MULq.
GoldenProgram DivideAndScale(u32 unit)
{
	// The quotients are 9 / 3 = 3, the root of 2, then 8 / sqrt(4) = 4. VF3 is therefore VF4 * 3 =
	// (4.5, -6, 0.375, 3000) and VF6 is VF4 * 4 = (6, -8, 0.5, 4000).
	Program p;
	p.pair(NOP(), DIV(vf(1), LaneX, vf(2), LaneY));
	p.pair(NOP(), WAITQ());
	p.pair(MULq(XYZW, vf(3), vf(4)), NOPL());
	p.pair(NOP(), SQRT(vf(1), LaneZ));
	p.pair(ADDq(XY, vf(5), vf(4)), WAITQ()); // the ADDq still sees the DIV's Q
	// The MULq shares its pair with the RSQRT but uses the finished square root, because the new
	// result reaches Q many cycles later.
	p.pair(MULq(Z | W, vf(5), vf(4)), RSQRT(vf(1), LaneW, vf(2), LaneZ));
	p.pair(NOP(), WAITQ());
	p.pair(MULq(XYZW, vf(6), vf(4)), DIV(vf(1), LaneX, vf(0), LaneX)); // 9 / 0
	p.end(NOP(), WAITQ());
	p.pair(NOP(), NOPL());
	return {"divide-scale", unit, p,
			[unit]
			{
				SetVf(unit, 1, 9, 0, 2, 8);
				SetVf(unit, 2, 0, 3, 4, 0);
				SetVf(unit, 4, 1.5f, -2, 0.125f, 1000);
			}};
}

// CLIP against |w|, FCAND on the judgement once the clip flag has passed the pipeline, and a branch that counts
// vertices outside. (Read one pair after the CLIP, VI18 would be overwritten again by older retiring entries.)
GoldenProgram ClipAndBranch(u32 unit)
{
	// Each CLIP shifts the flag left by six bits and adds its judgement. VF1 is inside (0), VF2 is
	// beyond +x and -z (0x21), VF3 is beyond -x and +y (0x06). VI2 ends at 1, VI3 reads 0x021
	// before the third judgement arrives, and VI4 reads 0x846.
	Program p;
	// Three empty pairs put the reading instruction four pairs after the CLIP, when its result has
	// reached the flag.
	auto settle = [&p]
	{
		for (int n = 0; n < 3; ++n)
			p.pair(NOP(), NOPL());
	};
	p.pair(CLIP(vf(1), vf(10)), NOPL());
	settle();
	p.pair(NOP(), FCAND(0x3F));
	p.pair(NOP(), IBEQ(vi(1), vi(0), "in1"));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IADDIU(vi(2), vi(2), 1));
	p.label("in1").pair(CLIP(vf(2), vf(10)), NOPL());
	settle();
	p.pair(NOP(), FCAND(0x3F));
	p.pair(NOP(), IBEQ(vi(1), vi(0), "in2"));
	p.pair(NOP(), NOPL());
	p.pair(NOP(), IADDIU(vi(2), vi(2), 1));
	p.label("in2").pair(CLIP(vf(3), vf(10)), FCGET(vi(3)));
	settle();
	// FCOR sets VI1 only if the flag OR the mask is all ones; the low six bits are 0x06 here, so
	// VI1 becomes 0.
	p.pair(NOP(), FCOR(0xFFFFC0));
	p.end(NOP(), FCGET(vi(4)));
	p.pair(NOP(), NOPL());
	return {"clip-branch", unit, p,
			[unit]
			{
				SetVf(unit, 1, 0.5f, -0.5f, 0.9f, 1);
				SetVf(unit, 2, 3, 0, -7, 1);
				SetVf(unit, 3, -1.5f, 1.5f, 0, 1);
				// The negative w matters: a comparison that forgot the absolute value would judge
				// the vertices differently.
				SetVf(unit, 10, 0, 0, 0, -1);
			}};
}

// The random-number register: RINIT, five RNEXTs stored in turn, RGET and RXOR.
GoldenProgram RandomNumbers(u32 unit)
{
	// R keeps 23 bits of its seed, and reads put them under the exponent of 1.0: 0x12345678 leaves
	// 0x345678, which would read as 3fb45678. The stored quadwords show the sequence step by step,
	// and the last RNEXT shows that RXOR changed the state.
	Program p;
	p.pair(NOP(), RINIT(vf(1), LaneX));
	for (int n = 0; n < 5; ++n)
	{
		p.pair(NOP(), RNEXT(XYZW, vf(2)));
		p.pair(NOP(), SQI(XYZW, vf(2), vi(1)));
	}
	p.pair(NOP(), RGET(X | Z, vf(3)));
	p.pair(NOP(), RXOR(vf(1), LaneY));
	p.end(NOP(), RNEXT(W, vf(4)));
	p.pair(NOP(), NOPL());
	return {"random", unit, p,
			[unit]
			{
				// Raw words rather than floats, since RINIT and RXOR take the bits as they are.
				VuVector& v = vuRegs[unit].VF[1];
				v.UL[0] = 0x12345678;
				v.UL[1] = 0x0F0F0F0F;
			}};
}

// VU0 writes and reads VU1's registers through its window.
GoldenProgram Vu0Window()
{
	// VI1 holds quadword 0x400, where VU1's VF registers begin; its VI registers follow at 0x420,
	// so offset 0x23 reaches VI3 and 0x26 reaches VI6. The stores show up in the Snapshot's
	// otherVf and otherVi.
	Program p;
	p.pair(NOP(), IADDIU(vi(1), vi(0), 0x400));
	p.pair(NOP(), SQ(XYZW, vf(2), vi(1), 5));  // VU1's VF5
	p.pair(NOP(), ISW(X, vi(3), vi(1), 0x23)); // VU1's VI3
	p.pair(NOP(), LQ(XYZW, vf(8), vi(1), 7));  // VU1's VF7
	p.pair(NOP(), ILW(X, vi(4), vi(1), 0x26)); // VU1's VI6
	p.end(NOP(), SQ(Y, vf(2), vi(1), 0x400));  // quadword 0x800: VU0's own memory again
	p.pair(NOP(), NOPL());
	return {"vu0-window", 0, p,
			[]
			{
				SetVf(0, 2, 1, 2, 3, 4);
				VU0.VI[3].UL[0] = 0x1234;
				SetVf(1, 7, -1, -2, -3, -4);
				VU1.VI[6].UL[0] = 0xBEEF;
			}};
}

// The link's callbacks receive no context argument, so the destination is kept here. It is set
// only for the duration of a Run.
std::vector<u32>* s_path1 = nullptr;
// The size is in bytes and must be a multiple of 4, because the vector grows by whole words: an
// 80-byte packet adds 20.
void RecordPath1(const u8* data, u32 size)
{
	const size_t at = s_path1->size();
	s_path1->resize(at + size / 4);
	std::memcpy(s_path1->data() + at, data, size);
}
} // namespace

// Names repeat across the units ("transform" occurs for both), so a result is identified by name
// and unit together. The window program exists for VU0 alone.
std::vector<GoldenProgram> Programs()
{
	std::vector<GoldenProgram> all;
	for (u32 unit = 0; unit < 2; ++unit)
	{
		all.push_back(Transform(unit));
		all.push_back(IntegerLoop(unit));
		all.push_back(DivideAndScale(unit));
		all.push_back(ClipAndBranch(unit));
		all.push_back(RandomNumbers(unit));
	}
	all.push_back(Vu0Window());
	return all;
}

// Clearing comes first because it would wipe the loaded program and the inputs. The saved globals
// are put back by plain assignments at the end, so an early return added in between would leak the
// test's settings into later tests.
Snapshot Run(const GoldenProgram& program, VuCpuProvider& engine)
{
	ClearMachine();
	const VuMachineLink savedLink = vuMachine;
	VuCpuProvider* const savedActive[2] = {activeVu0Provider, activeVu1Provider};
	const u32 savedRecompiler = EmuConfig.Cpu.Recompiler.bitset;
	const u32 savedSpeedhacks = EmuConfig.Speedhacks.bitset;
	EmuConfig.Speedhacks.vuThread = false;

	Snapshot s;
	s_path1 = &s.path1;
	// Both hooks feed one recorder, so the words compare equal whichever way an engine hands over
	// its packet.
	vuMachine.appendPath1 = &RecordPath1;
	vuMachine.kickPath1 = &RecordPath1;
	(program.unit ? activeVu1Provider : activeVu0Provider) = &engine;

	program.program.loadInto(vuRegs[program.unit].microMem);
	program.setup();
	if (program.unit == 0)
	{
		vu0ExecMicro(program.startAddress);
		vu0WaitMicro();
	}
	else
	{
		vu1StartMicro(program.startAddress);
		vu1WaitMicro();
	}

	const VuRegisterFile& vu = vuRegs[program.unit];
	for (u32 r = 0; r < 32; ++r)
	{
		for (u32 l = 0; l < 4; ++l)
		{
			s.vf[r][l] = vu.VF[r].UL[l];
			// VU1 programs leave these at zero, which compares equal and is left out of the text.
			s.otherVf[r][l] = program.unit == 0 ? VU1.VF[r].UL[l] : 0;
		}
		s.vi[r] = vu.VI[r].UL[0];
		s.otherVi[r] = program.unit == 0 ? VU1.VI[r].UL[0] : 0;
	}
	for (u32 l = 0; l < 4; ++l)
		s.acc[l] = vu.ACC.UL[l];
	s.dataMem.resize((program.unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4);
	std::memcpy(s.dataMem.data(), vu.dataMem, s.dataMem.size() * 4);
	s.microMem.resize((program.unit ? VuMemory::Vu1MicroSize : VuMemory::Vu0MicroSize) / 4);
	std::memcpy(s.microMem.data(), vu.microMem, s.microMem.size() * 4);
	s.cycle = vu.cycle;

	// The recorder's target is a local of this function and must not be reachable after the
	// return.
	s_path1 = nullptr;
	vuMachine = savedLink;
	activeVu0Provider = savedActive[0];
	activeVu1Provider = savedActive[1];
	EmuConfig.Cpu.Recompiler.bitset = savedRecompiler;
	EmuConfig.Speedhacks.bitset = savedSpeedhacks;
	return s;
}

namespace
{
const char* const Lanes = "xyzw";

void Diff(std::vector<std::string>& out, const std::string& what, u32 expected, u32 got)
{
	if (expected == got)
		return;
	char text[128];
	std::snprintf(text, sizeof(text), "%s: expected %08x, got %08x", what.c_str(), expected, got);
	out.push_back(text);
}
} // namespace

// Memories of different length are compared to the end of the longer one, with absent words taken
// as 0. Labels give byte offsets: word 5 is reported as "data 0014".
std::vector<std::string> Compare(const Snapshot& e, const Snapshot& g)
{
	std::vector<std::string> out;
	for (u32 r = 0; r < 32; ++r)
	{
		for (u32 l = 0; l < 4; ++l)
		{
			Diff(out, "VF" + std::to_string(r) + "." + Lanes[l], e.vf[r][l], g.vf[r][l]);
			Diff(out, "VU1 VF" + std::to_string(r) + "." + Lanes[l], e.otherVf[r][l], g.otherVf[r][l]);
		}
		Diff(out, "VI" + std::to_string(r), e.vi[r], g.vi[r]);
		Diff(out, "VU1 VI" + std::to_string(r), e.otherVi[r], g.otherVi[r]);
	}
	for (u32 l = 0; l < 4; ++l)
		Diff(out, std::string("ACC.") + Lanes[l], e.acc[l], g.acc[l]);
	const size_t words = std::max(e.dataMem.size(), g.dataMem.size());
	for (size_t n = 0; n < words; ++n)
	{
		char what[32];
		std::snprintf(what, sizeof(what), "data %04zx", n * 4);
		Diff(out, what, n < e.dataMem.size() ? e.dataMem[n] : 0, n < g.dataMem.size() ? g.dataMem[n] : 0);
	}
	const size_t microWords = std::max(e.microMem.size(), g.microMem.size());
	for (size_t n = 0; n < microWords; ++n)
	{
		char what[32];
		std::snprintf(what, sizeof(what), "micro %04zx", n * 4);
		Diff(out, what, n < e.microMem.size() ? e.microMem[n] : 0, n < g.microMem.size() ? g.microMem[n] : 0);
	}
	// Path 1 gets a single line with both sizes; "(different)" marks equal sizes with unequal
	// content.
	if (e.path1 != g.path1)
		out.push_back("path 1: expected " + std::to_string(e.path1.size() * 4) + " bytes, got " +
					  std::to_string(g.path1.size() * 4) + (e.path1.size() == g.path1.size() ? " (different)" : ""));
	return out;
}

// A quadword is dropped only if all four words are zero, so (0, 0, 0, 1) is written whole. Indices
// of "mem" and "micro" lines count quadwords, unlike the byte offsets in Compare.
std::string Format(const Snapshot& s)
{
	std::ostringstream out;
	char line[160];
	std::snprintf(line, sizeof(line), "cycle %u\n", s.cycle);
	out << line;
	auto quad = [&](const char* tag, u32 index, const u32* q)
	{
		if (q[0] | q[1] | q[2] | q[3])
		{
			std::snprintf(line, sizeof(line), "%s %u %08x %08x %08x %08x\n", tag, index, q[0], q[1], q[2], q[3]);
			out << line;
		}
	};
	auto word = [&](const char* tag, u32 index, u32 v)
	{
		if (v)
		{
			std::snprintf(line, sizeof(line), "%s %u %08x\n", tag, index, v);
			out << line;
		}
	};
	for (u32 r = 0; r < 32; ++r)
		quad("vf", r, s.vf[r]);
	for (u32 r = 0; r < 32; ++r)
		word("vi", r, s.vi[r]);
	quad("acc", 0, s.acc);
	for (u32 r = 0; r < 32; ++r)
		quad("vu1vf", r, s.otherVf[r]);
	for (u32 r = 0; r < 32; ++r)
		word("vu1vi", r, s.otherVi[r]);
	// The size goes before the quadwords because Parse allocates the memory from it.
	std::snprintf(line, sizeof(line), "datasize %zu\n", s.dataMem.size() * 4);
	out << line;
	for (size_t n = 0; n + 3 < s.dataMem.size(); n += 4)
		quad("mem", static_cast<u32>(n / 4), &s.dataMem[n]);
	std::snprintf(line, sizeof(line), "microsize %zu\n", s.microMem.size() * 4);
	out << line;
	for (size_t n = 0; n + 3 < s.microMem.size(); n += 4)
		quad("micro", static_cast<u32>(n / 4), &s.microMem[n]);
	// Zero words are written here too, since position and count carry meaning in the stream.
	for (size_t n = 0; n < s.path1.size(); ++n)
	{
		std::snprintf(line, sizeof(line), "path1 %08x\n", s.path1[n]);
		out << line;
	}
	return out.str();
}

// Indices, sizes and the cycle are decimal, register and memory words hexadecimal. The base sticks
// to the stream, so each hexadecimal read switches back; otherwise the index in "vf 10" would be
// taken as 16.
Snapshot Parse(const std::string& text)
{
	Snapshot s;
	std::istringstream in(text);
	std::string tag;
	while (in >> tag)
	{
		u32 index = 0;
		auto readQuad = [&](u32* q)
		{
			in >> std::dec >> index >> std::hex;
			for (u32 l = 0; l < 4; ++l)
				in >> q[l];
			in >> std::dec;
		};
		if (tag == "cycle")
			in >> s.cycle;
		else if (tag == "datasize")
		{
			size_t bytes = 0;
			in >> bytes;
			s.dataMem.assign(bytes / 4, 0);
		}
		else if (tag == "microsize")
		{
			size_t bytes = 0;
			in >> bytes;
			s.microMem.assign(bytes / 4, 0);
		}
		else if (tag == "vf" || tag == "vu1vf" || tag == "acc" || tag == "mem" || tag == "micro")
		{
			u32 q[4];
			readQuad(q);
			// The mask keeps an odd index inside the 32 registers.
			u32* dst = tag == "vf"      ? s.vf[index & 31]
					   : tag == "vu1vf" ? s.otherVf[index & 31]
					   : tag == "acc"   ? s.acc
										: nullptr;
			// Quadwords beyond the announced size, or before any size line, are dropped.
			if (tag == "mem" && index * 4 + 3 < s.dataMem.size())
				dst = &s.dataMem[index * 4];
			if (tag == "micro" && index * 4 + 3 < s.microMem.size())
				dst = &s.microMem[index * 4];
			if (dst)
				std::memcpy(dst, q, 16);
		}
		else if (tag == "vi" || tag == "vu1vi")
		{
			u32 v;
			in >> std::dec >> index >> std::hex >> v >> std::dec;
			(tag == "vi" ? s.vi : s.otherVi)[index & 31] = v;
		}
		else if (tag == "path1")
		{
			u32 v;
			in >> std::hex >> v >> std::dec;
			s.path1.push_back(v);
		}
		else
			std::getline(in, tag); // unknown: skip the line
	}
	return s;
}
} // namespace vugolden
