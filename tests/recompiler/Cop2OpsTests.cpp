// COP2 macro mode compiled through microVU's VU0 emitters, held to the interpreter's macro mode: hand-written
// programs for the moves, conversions, branches and edges, and a seeded corpus of macro programs on exact
// operands whose VI registers, Q, R and flags are read back with CFC2 and stored to memory (the kit compares the
// GPRs, VU0's VF registers and RAM). What stays different by design is pinned on each engine.

#include "KitTestSupport.h"

#include "EeTestMemory.h"

#include "EE/R5900.h"
#include "VU/VuRegisters.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuProvider.h"

#include "Utilities/Console.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <xmmintrin.h>

using DiffKit::Engine;

namespace
{
class Cop2OpsTest : public KitTest::Fixture
{
protected:
	void SetUp() override
	{
		KitTest::Fixture::SetUp();
		PageFaultSource_Create();
		m_mvu0.Open();
		m_mvu0.Reset();
		ASSERT_NE(microVu0.regAlloc, nullptr) << "macro mode compiles on VU0's microVU state";
	}
	void TearDown() override
	{
		m_mvu0.Close();
		VU0.VI[REG_VPU_STAT].UL[0] = 0;
		KitTest::Fixture::TearDown();
	}

	// The program on one engine, with VU0's registers (which the kit does not reset) cleared first; `before`
	// runs after the load.
	DiffKit::Snapshot RunOn(Engine engine, const std::vector<uint8_t>& program, void (*before)() = nullptr)
	{
		DiffKit::Load(engine, program, DiffKit::Options{});
		std::memset(VU0.VI, 0, sizeof(VU0.VI));
		std::memset(VU0.ACC.UL, 0, sizeof(VU0.ACC.UL));
		// The interpreter's work copies of the flags, from which its next CLIP and status update start.
		VU0.clipFlag = VU0.statusFlag = VU0.macFlag = 0;
		if (before)
			before();
		return DiffKit::Resume(engine, DiffKit::Options{});
	}

	// Both engines; expects them to agree and returns the recompiler's snapshot.
	DiffKit::Snapshot RunBoth(const std::string& body, void (*before)() = nullptr)
	{
		const std::vector<uint8_t> program = KitTest::Build(body);
		DiffKit::Snapshot interpreter = RunOn(Engine::Interpreter, program, before);
		const std::vector<u32> interpreterWords = Results();
		DiffKit::Snapshot recompiler = RunOn(Engine::Recompiler, program, before);
		if (ignoreConsole)
			interpreter.console = recompiler.console = {};
		EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "")
			<< ResultDifferences(interpreterWords, Results()) << body;
		EXPECT_TRUE(recompiler.reachedSentinel) << body;
		return recompiler;
	}

	// The words the programs store into the data window, for a report of which one differs.
	static std::vector<u32> Results()
	{
		const u32* words = reinterpret_cast<const u32*>(EeTestMemory::Ram() + DiffKit::DataBase);
		return std::vector<u32>(words, words + 256);
	}
	static std::string ResultDifferences(const std::vector<u32>& interpreter, const std::vector<u32>& recompiler)
	{
		std::string out;
		for (size_t n = 0; n < interpreter.size(); ++n)
			if (interpreter[n] != recompiler[n])
			{
				char line[96];
				std::snprintf(line, sizeof(line), "stored word %zu: interpreter %08x, recompiler %08x\n", n,
							  interpreter[n], recompiler[n]);
				out += line;
			}
		return out;
	}

	// The interpreter's taken macro branch reports itself on the console.
	bool ignoreConsole = false;
	MVU0Provider m_mvu0;
};

u32 Bits(float f)
{
	return std::bit_cast<u32>(f);
}

// "lui/ori" of a 32-bit value into a GPR.
std::string Li(int reg, u32 value)
{
	char text[96];
	std::snprintf(text, sizeof(text), "\tlui $%d, 0x%x\n\tori $%d, $%d, 0x%x\n", reg, value >> 16, reg, reg,
				  value & 0xffff);
	return text;
}

// VF1-VF8 from a table of quadwords placed in the code, $28 the data window (where results are stored).
std::string Prelude(const std::vector<u32>& table)
{
	std::string s = "\tlui $28, 0x8\n\tlui $4, %hi(vftable)\n\tbeq $0, $0, 2f\n\tnop\n\t.align 4\nvftable:\n";
	for (u32 w : table)
	{
		char line[32];
		std::snprintf(line, sizeof(line), "\t.word 0x%08x\n", w);
		s += line;
	}
	s += "2:\n";
	for (u32 r = 1; r <= table.size() / 4; ++r)
		s += "\tlqc2 $vf" + std::to_string(r) + ", %lo(vftable)+" + std::to_string((r - 1) * 16) + "($4)\n";
	return s;
}

TEST_F(Cop2OpsTest, MovesCarryAllOfAQuadwordBothWays)
{
	const std::string body = Li(2, 0x3f800000) + "\tpcpyld $2, $2, $2\n" + Li(3, 0x40000000) +
							 "\tpextlw $3, $3, $2\n"
							 "\tqmtc2 $3, $vf5\n"
							 "\tqmfc2 $6, $vf5\n"
							 "\tqmtc2.i $2, $vf0\n" // VF0 is never written
							 "\tqmfc2 $0, $vf5\n"
							 "\tqmfc2.i $7, $vf0\n";
	const DiffKit::Snapshot s = RunBoth(body);
	EXPECT_EQ(s.vf[5].lo, 0x400000003f800000ull) << "(1, 2, 0, 0)";
	EXPECT_EQ(s.gpr[6], s.vf[5]);
	EXPECT_EQ(s.gpr[7].hi, 0x3f80000000000000ull) << "VF0 = (0, 0, 0, 1)";
}

// CFC2 of the status after CTC2 of every 12-bit value gives the value back, bits 32-63 zero. r3 counts the
// values that did not come back.
TEST_F(Cop2OpsTest, TheStatusComesBackThroughCtc2AndCfc2ForEvery12BitValue)
{
	const std::string body = "\tori $2, $0, 0\n\tori $3, $0, 0\n\tori $5, $0, 0x1000\n"
							 "1:\n\tctc2 $2, $vi16\n\tcfc2 $4, $vi16\n"
							 "\tbeq $4, $2, 2f\n\tnop\n\taddiu $3, $3, 1\n"
							 "2:\n\taddiu $2, $2, 1\n\tbne $2, $5, 1b\n\tnop\n";
	const DiffKit::Snapshot s = RunBoth(body);
	EXPECT_EQ(s.gpr[3].lo, 0u);
	EXPECT_EQ(s.gpr[2].lo, 0x1000u) << "every value ran";
}

// Bits 32-63 of CFC2: zero for VI0-VI15 (recompiled; the interpreter sign-extends), the sign of bit 31 for the
// others.
TEST_F(Cop2OpsTest, Cfc2ExtendsTheControlRegistersOnly)
{
	const std::vector<uint8_t> program = KitTest::Build("\tcfc2 $2, $vi1\n\tcfc2 $3, $vi31\n\tcfc2 $4, $vi2\n");
	auto setup = []
	{
		VU0.VI[1].UL[0] = 0x8000;
		VU0.VI[2].UL[0] = 0x80000000;
		VU0.VI[31].UL[0] = 0x80000000;
	};
	const DiffKit::Snapshot rec = RunOn(Engine::Recompiler, program, setup);
	EXPECT_EQ(rec.gpr[2].lo, 0x8000u);
	EXPECT_EQ(rec.gpr[3].lo, 0xffffffff80000000ull);
	EXPECT_EQ(rec.gpr[4].lo, 0x80000000u) << "recompiled: bits 32-63 of VI0-VI15 zero";
	const DiffKit::Snapshot interp = RunOn(Engine::Interpreter, program, setup);
	EXPECT_EQ(interp.gpr[4].lo, 0xffffffff80000000ull) << "interpreter: sign-extended";
	EXPECT_EQ(interp.gpr[3].lo, rec.gpr[3].lo);
}

// CTC2 to R ORs in the exponent of 1.0 when recompiled; the interpreter stores the value as it is.
TEST_F(Cop2OpsTest, Ctc2ToRSetsTheExponentOnlyWhenRecompiled)
{
	const std::vector<uint8_t> program = KitTest::Build("\tctc2 $0, $vi20\n\tcfc2 $2, $vi20\n");
	EXPECT_EQ(RunOn(Engine::Recompiler, program).gpr[2].lo, 0x3f800000u);
	EXPECT_EQ(RunOn(Engine::Interpreter, program).gpr[2].lo, 0u);
}

// CTC2 to FBRST: the recompiled form resets the unit before it stores the value & 0xC0C, so the reset does not
// clear what was stored; the interpreter stores first. CTC2 of 0 stores 0 on both.
TEST_F(Cop2OpsTest, Ctc2ToFbrstResetsBeforeTheStoreWhenRecompiled)
{
	struct Case
	{
		u32 value, recompiled, busyAfter;
	};
	static constexpr Case cases[] = {
		{0x00e, 0x00c, 0x100}, // VU0 reset: VU1 still busy
		{0xe00, 0xc00, 0x001}, // VU1 reset
		{0x00c, 0x00c, 0x101}, // no reset
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> program =
			KitTest::Build(Li(2, c.value) + "\tctc2 $2, $vi28\n\tcfc2 $3, $vi28\n\tcfc2 $4, $vi29\n");
		const DiffKit::Snapshot rec = RunOn(Engine::Recompiler, program, [] { VU0.VI[REG_VPU_STAT].UL[0] = 0x101; });
		EXPECT_EQ(rec.gpr[3].lo, c.recompiled) << std::hex << c.value;
		EXPECT_EQ(rec.gpr[4].lo & 0x101, c.busyAfter) << std::hex << c.value;
	}
	const DiffKit::Snapshot zero = RunBoth("\tctc2 $0, $vi28\n\tcfc2 $3, $vi28\n");
	EXPECT_EQ(zero.gpr[3].lo, 0u);
}

// BC2T is taken while VU1 runs, BC2F while it does not; the likely forms skip their slot when not taken. r2 = 1
// when taken, 0x11 when not, 0x10 when a likely branch is not taken.
TEST_F(Cop2OpsTest, Bc2BranchesOnVu1Running)
{
	struct Case
	{
		const char* op;
		bool vu1Busy;
		u64 expected;
	};
	static constexpr Case cases[] = {
		{"bc2t", true, 1},  {"bc2t", false, 0x11},  {"bc2f", false, 1},  {"bc2f", true, 0x11},
		{"bc2tl", true, 1}, {"bc2tl", false, 0x10}, {"bc2fl", false, 1}, {"bc2fl", true, 0x10},
	};
	ignoreConsole = true;
	for (const Case& c : cases)
	{
		const std::string body =
			std::string("\tori $2, $0, 0\n\t") + c.op + " 1f\n\taddiu $2, $2, 1\n\taddiu $2, $2, 0x10\n1:\n";
		const DiffKit::Snapshot s = RunBoth(
			body, c.vu1Busy ? +[] { VU0.VI[REG_VPU_STAT].UL[0] = 0x100; } : +[] {});
		EXPECT_EQ(s.gpr[2].lo, c.expected) << c.op << (c.vu1Busy ? " with VU1 running" : " with VU1 idle");
	}
}

// ADDq reads Q as it stands in VI[22]; DIV writes its quotient back there; an integer op to VI0 changes nothing.
TEST_F(Cop2OpsTest, QGoesInAndOutOfTheMacroOps)
{
	const std::string body = Prelude({Bits(1), Bits(2), Bits(3), Bits(4), Bits(6), Bits(8), Bits(-2), Bits(0.5f)}) +
							 Li(2, Bits(0.5f)) +
							 "\tctc2 $2, $vi22\n"
							 "\tvaddq.xyzw $vf9, $vf1, $Q\n"
							 "\tvdiv $Q, $vf2x, $vf1y\n" // 6 / 2
							 "\tvwaitq\n"
							 "\tcfc2 $3, $vi22\n"
							 "\tvmulq.xyzw $vf10, $vf1, $Q\n"
							 "\tviadd $vi0, $vi0, $vi0\n"
							 "\tcfc2 $5, $vi0\n";
	const DiffKit::Snapshot s = RunBoth(body);
	EXPECT_EQ(s.vf[9].lo, (u64{Bits(2.5f)} << 32) | Bits(1.5f));
	EXPECT_EQ(s.gpr[3].lo, Bits(3));
	EXPECT_EQ(s.vf[10].lo, (u64{Bits(6)} << 32) | Bits(3));
	EXPECT_EQ(s.gpr[5].lo, 0u);
}

// A divide's invalid and divide-by-zero bits reach the status only on the interpreter.
TEST_F(Cop2OpsTest, ADivideByZeroSetsTheStatusOnlyOnTheInterpreter)
{
	const std::vector<uint8_t> program =
		KitTest::Build(Prelude({Bits(1), 0, 0, 0}) + "\tctc2 $0, $vi16\n\tvdiv $Q, $vf1x, $vf1y\n"
													 "\tvwaitq\n\tcfc2 $2, $vi16\n");
	EXPECT_EQ(RunOn(Engine::Recompiler, program).gpr[2].lo & 0x820, 0u);
	EXPECT_EQ(RunOn(Engine::Interpreter, program).gpr[2].lo & 0x820, 0x020u) << "D";
}

// The bad encodings of the special-2 table log once per compile and do nothing.
TEST_F(Cop2OpsTest, ABadEncodingIsLoggedOncePerCompile)
{
	const u32 bad43 = 0x4a000000 | (10u << 6) | 0x3f; // bits 6-10 = 10, bits 0-1 = 3: index 43
	const u32 bad68 = 0x4a000000 | (17u << 6) | 0x3c; // bits 6-10 = 17, bits 0-1 = 0: index 68
	char body[128];
	std::snprintf(body, sizeof(body), "\t.word 0x%08x\n\t.word 0x%08x\n\tori $2, $0, 7\n", bad43, bad68);
	const DiffKit::Snapshot s = RunOn(Engine::Recompiler, KitTest::Build(body));
	char first[48], second[48];
	std::snprintf(first, sizeof(first), "Cop2 bad opcode: %x", bad43);
	std::snprintf(second, sizeof(second), "Cop2 bad opcode: %x", bad68);
	EXPECT_EQ(s.console, (std::vector<std::string>{first, second}));
	EXPECT_EQ(s.gpr[2].lo, 7u) << "the program went on";
}

// Macro FP runs under the EE's MXCSR word: with round toward zero a sum that rounds up to nearest truncates.
TEST_F(Cop2OpsTest, MacroArithmeticRoundsUnderTheEesWord)
{
	const u32 one = Bits(1.0f), tail = Bits(std::ldexp(1.5f, -24)); // 1 + 1.5 ulp/2: nearest rounds up
	const std::vector<uint8_t> program =
		KitTest::Build(Prelude({one, one, one, one, tail, tail, tail, tail}) + "\tvadd.xyzw $vf9, $vf1, $vf2\n");
	const DiffKit::Snapshot nearest = RunOn(Engine::Recompiler, program);
	EXPECT_EQ(nearest.vf[9].lo & 0xffffffff, one + 1u);
	const u32 saved = _mm_getcsr();
	const DiffKit::Snapshot truncated = RunOn(Engine::Recompiler, program, [] { _mm_setcsr(0xFFC0); });
	_mm_setcsr(saved);
	EXPECT_EQ(truncated.vf[9].lo & 0xffffffff, one);
}

// ---- the seeded corpus ------------------------------------------------------------------------------------
// Programs of macro ops on VF1-VF8 (loaded once, never written) whose every result is exact: products only of
// VF0-VF8, results in VF9-VF15 and ACC, conversions and lower-op results in VF16-VF20 (which only moves read).
// Flags are read right after an op that sets them from every lane it writes (not MAX, MINI, ABS, CLIP or the
// outer products, whose lane-w MAC bits the engines keep differently).
class MacroProgramMaker
{
public:
	explicit MacroProgramMaker(u32 seed) : m_rng(seed) {}

	std::string Make()
	{
		static constexpr float values[] = {0.25f, -0.5f, 1.0f, -1.0f, 1.5f, -2.0f, 3.0f, 0.75f, 2.0f, 4.0f};
		std::vector<u32> table;
		for (int n = 0; n < 32; ++n)
			table.push_back(Bits(values[Pick(std::size(values))]));
		std::memcpy(m_vf, table.data(), sizeof(m_vf));
		std::string s = Prelude(table) + Li(2, Bits(values[Pick(std::size(values))])) + "\tctc2 $2, $vi22\n" +
						Li(2, Bits(values[Pick(std::size(values))])) + "\tctc2 $2, $vi21\n" +
						"\tctc2 $0, $vi16\n\tctc2 $0, $vi18\n\tvmulax.xyzw $ACC, $vf1, $vf0x\n\tvrinit $R, $vf2y\n";
		for (u32 vi = 1; vi <= 8; ++vi)
			s += Li(2, Pick(0x10000)) + "\tctc2 $2, $vi" + std::to_string(vi) + "\n";
		m_store = 0;
		const u32 ops = 20 + Pick(30);
		for (u32 n = 0; n < ops; ++n)
			s += Op();
		for (u32 vi = 1; vi <= 8; ++vi)
			s += Store("$vi" + std::to_string(vi), 0xffff);
		s += "\tvmaddx.xyzw $vf15, $vf0, $vf0x\n"; // ACC into VF15
		return s;
	}

private:
	u32 Pick(size_t n) { return static_cast<u32>(m_rng() % n); }
	std::string Dest()
	{
		static const char* const masks[] = {"xyzw", "x", "y", "z", "w", "xy", "zw", "xz", "yzw", "xyz", "xw"};
		return masks[Pick(std::size(masks))];
	}
	std::string Vf(u32 n) { return "$vf" + std::to_string(n); }
	std::string Source() { return Vf(Pick(9)); }
	std::string AnySource() { return Vf(Pick(16)); }
	std::string Target() { return Vf(9 + Pick(7)); }
	std::string Lower() { return Vf(16 + Pick(5)); }
	std::string Vi() { return "$vi" + std::to_string(1 + Pick(8)); }
	char Lane() { return "xyzw"[Pick(4)]; }

	// CFC2 of a VI register, masked, into the next word of the data window.
	std::string Store(const std::string& reg, u32 mask)
	{
		std::string s = "\tcfc2 $8, " + reg + "\n";
		if (mask != 0xffffffff)
			s += "\tandi $8, $8, " + std::to_string(mask) + "\n";
		s += "\tsw $8, " + std::to_string(4 * m_store++) + "($28)\n";
		return s;
	}

	// An op that sets the flags from every lane it writes.
	std::string FlagProducer()
	{
		static const char* const adds[] = {"vadd", "vsub"};
		static const char* const muls[] = {"vmul", "vmadd", "vmsub"};
		const std::string d = Dest();
		if (Pick(2))
			return "\t" + std::string(adds[Pick(2)]) + "." + d + " " + Target() + ", " + AnySource() + ", " +
				   AnySource() + "\n";
		return "\t" + std::string(muls[Pick(3)]) + "." + d + " " + Target() + ", " + Source() + ", " + Source() + "\n";
	}

	float Value(u32 reg, u32 lane) const
	{
		if (reg == 0)
			return lane == 3 ? 1.0f : 0.0f;
		return std::bit_cast<float>(m_vf[reg - 1][lane]);
	}

	std::string Divide()
	{
		for (int tries = 0; tries < 16; ++tries)
		{
			const u32 fs = Pick(9), ft = Pick(9), fsf = Pick(4), ftf = Pick(4);
			const double s = Value(fs, fsf), t = Value(ft, ftf);
			const std::string a = Vf(fs) + "xyzw"[fsf], b = Vf(ft) + "xyzw"[ftf];
			auto single = [](double d) { return static_cast<double>(static_cast<float>(d)) == d; };
			std::string op;
			switch (Pick(3))
			{
				case 0:
					if (t != 0 && single(s / t))
						op = "vdiv $Q, " + a + ", " + b;
					break;
				case 1:
					if (t > 0 && single(std::sqrt(t)))
						op = "vsqrt $Q, " + b;
					break;
				default:
					if (t > 0 && single(s / std::sqrt(t)))
						op = "vrsqrt $Q, " + a + ", " + b;
					break;
			}
			if (!op.empty())
				return "\t" + op + "\n\tvwaitq\n" + Store("$vi22", 0xffffffff);
		}
		return "";
	}

	std::string Op()
	{
		const std::string d = Dest();
		switch (Pick(20))
		{
			case 0:
			{
				static const char* const forms[] = {"vadd", "vsub", "vmax", "vmini"};
				static const char* const bcs[] = {"", "x", "y", "z", "w"};
				const u32 bc = Pick(5);
				return "\t" + std::string(forms[Pick(4)]) + bcs[bc] + "." + d + " " + Target() + ", " + AnySource() +
					   ", " + AnySource() + (bc ? bcs[bc] : "") + "\n";
			}
			case 1:
			{
				static const char* const forms[] = {"vmul", "vmadd", "vmsub"};
				static const char* const bcs[] = {"", "x", "y", "z", "w"};
				const u32 bc = Pick(5);
				return "\t" + std::string(forms[Pick(3)]) + bcs[bc] + "." + d + " " + Target() + ", " + Source() +
					   ", " + Source() + (bc ? bcs[bc] : "") + "\n";
			}
			case 2:
			{
				static const char* const forms[] = {"vadda", "vsuba", "vmula", "vmadda", "vmsuba"};
				const u32 f = Pick(5);
				const bool mul = f >= 2;
				return "\t" + std::string(forms[f]) + "." + d + " $ACC, " + (mul ? Source() : AnySource()) + ", " +
					   (mul ? Source() : AnySource()) + "\n";
			}
			case 3:
			{
				static const char* const forms[] = {"vaddq", "vsubq", "vmulq",  "vmaddq", "vmsubq", "vaddi",
													"vsubi", "vmuli", "vmaddi", "vmsubi", "vmaxi",  "vminii"};
				const u32 f = Pick(std::size(forms));
				const bool mul = f == 2 || f == 3 || f == 4 || f == 7 || f == 8 || f == 9;
				return "\t" + std::string(forms[f]) + "." + d + " " + Target() + ", " + (mul ? Source() : AnySource()) +
					   ", " + (f < 5 ? "$Q" : "$I") + "\n";
			}
			case 4:
			{
				static const char* const forms[] = {"vaddaq", "vmulaq", "vmaddai", "vmsubai", "vsubai"};
				const u32 f = Pick(5);
				return "\t" + std::string(forms[f]) + "." + d + " $ACC, " + Source() + ", " + (f < 2 ? "$Q" : "$I") +
					   "\n";
			}
			case 5: return "\tvabs." + d + " " + Target() + ", " + AnySource() + "\n";
			case 6: return "\tvclipw.xyz " + AnySource() + ", " + AnySource() + "w\n" + Store("$vi18", 0xffffffff);
			case 7:
			{
				static const char* const scales[] = {"0", "4", "12", "15"};
				const u32 sc = Pick(4);
				const std::string i = Lower();
				return "\tvftoi" + std::string(scales[sc]) + "." + d + " " + i + ", " + Source() + "\n" +
					   (Pick(2) ? "\tvitof" + std::string(scales[sc]) + "." + d + " " + Target() + ", " + i + "\n"
								: "");
			}
			case 8:
				return Pick(2) ? "\tvopmula.xyz $ACC, " + Source() + ", " + Source() + "\n"
							   : "\tvopmsub.xyz " + Target() + ", " + Source() + ", " + Source() + "\n";
			case 9:
				return "\t" + std::string(Pick(2) ? "vmove." : "vmr32.") + d + " " + Lower() + ", " + Vf(Pick(21)) +
					   "\n";
			case 10: return "\tvmtir " + Vi() + ", " + Vf(Pick(21)) + Lane() + "\n";
			case 11: return "\tvmfir." + d + " " + Lower() + ", " + Vi() + "\n";
			case 12:
			{
				static const char* const forms[] = {"viadd", "visub", "viand", "vior"};
				return "\t" + std::string(forms[Pick(4)]) + " " + Vi() + ", " + Vi() + ", " + Vi() + "\n";
			}
			case 13:
				return "\tviaddi " + Vi() + ", " + Vi() + ", " + std::to_string(static_cast<int>(Pick(32)) - 16) + "\n";
			case 14: return Divide();
			case 15:
				return "\t" + std::string(Pick(2) ? "vrinit" : "vrxor") + " $R, " + Vf(Pick(21)) + Lane() + "\n" +
					   Store("$vi20", 0xffffffff);
			case 16: return "\t" + std::string(Pick(2) ? "vrget." : "vrnext.") + d + " " + Lower() + ", $R\n";
			case 17: return FlagProducer() + Store("$vi16", 3) + Store("$vi17", 0xff);
			case 18: return Store(Vi(), 0xffff);
			default: return FlagProducer();
		}
	}

	std::mt19937 m_rng;
	u32 m_vf[8][4] = {};
	u32 m_store = 0;
};

TEST_F(Cop2OpsTest, SeededMacroProgramsAgreeWithTheInterpreter)
{
	// The EE's word as the machine's VU settings leave it (round to nearest, denormals and underflows to zero).
	const u32 saved = _mm_getcsr();
	_mm_setcsr(0x9FC0);
	MacroProgramMaker maker(0xc0f20001);
	for (int n = 0; n < 40; ++n)
	{
		const std::string body = maker.Make();
		SCOPED_TRACE("program " + std::to_string(n));
		RunBoth(body);
		if (HasFailure())
			break;
	}
	_mm_setcsr(saved);
}

// The committed macro program of the VU tests (two vectors in, a transform, a divide, the results out) on both
// engines.
TEST_F(Cop2OpsTest, TheMacroTransformProgramAgrees)
{
	const std::string body =
		Prelude({Bits(1), Bits(2), Bits(3), Bits(4), Bits(2), Bits(0.5f), Bits(4), Bits(8)}) +
		"\tvmulax.xyzw $ACC, $vf2, $vf1x\n\tvmaddaz.xyzw $ACC, $vf2, $vf1z\n\tvmaddw.xyzw $vf3, $vf2, $vf1w\n"
		"\tvdiv $Q, $vf1w, $vf2y\n\tvwaitq\n\tvmulq.xyzw $vf6, $vf1, $Q\n\tqmfc2 $10, $vf3\n\tqmfc2 $11, $vf6\n"
		"\tsq $10, 0($28)\n\tsq $11, 16($28)\n";
	const DiffKit::Snapshot s = RunBoth(body);
	EXPECT_EQ(s.gpr[11].lo, (u64{Bits(16)} << 32) | Bits(8)) << "VF1 * (4 / 0.5)";
}
} // namespace
