// The differential kit itself, and the random streams of every op class on both engines.

#include "KitTestSupport.h"

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"

#include "emitter/x86emitter.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using DiffKit::Engine;

namespace
{
class DiffKitTest : public KitTest::Fixture
{
};

// An MTSAB that stores the wrong amount: what a broken emitter looks like to the kit.
void BrokenMtsab()
{
	x86Emitter::EmitMovMemImm(x86Emitter::ptr32[&cpuRegs.sa], 3);
}

TEST_F(DiffKitTest, ABrokenEmitterIsCaughtAndTheDifferenceReadsPlainly)
{
	const std::vector<uint8_t> program = KitTest::Build("ori $2, $0, 0x13\n\tmtsab $2, 5\n\tori $3, $0, 1\n");
	EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "");
	Override("MTSAB", BrokenMtsab);
	EXPECT_EQ(DiffKit::Diff(program, DiffKit::Options{}), "sa: interpreter 00000006, recompiler 00000003\n");
}

TEST_F(DiffKitTest, TheComparisonNamesEveryKindOfDifference)
{
	const std::vector<uint8_t> program = KitTest::Build("nop\n");
	const DiffKit::Snapshot a = DiffKit::Run(Engine::Interpreter, program, DiffKit::Options{});
	DiffKit::Snapshot b = a;
	b.gpr[5].hi ^= 1;
	b.fpr[3] = 7;
	b.vf[4].hi = 1;
	b.cop0[2] ^= 4;
	b.tlb[2][1] = 9;
	b.pages[0x80000] = DiffKit::Sha1("x", 1);
	b.console.push_back("extra");
	b.reachedSentinel = false;
	const std::string diff = DiffKit::Compare(a, b);
	for (const char* part :
		 {"sentinel: interpreter reached, recompiler not reached", "gpr5: interpreter ", "fpr3:", "vf4: interpreter ",
		  "cop0 EPC:", "tlb2.1:", "ram page 00080000: interpreter zero, recompiler ",
		  "console: interpreter 0 lines, recompiler 1 lines", "  recompiler: extra"})
		EXPECT_NE(diff.find(part), std::string::npos) << part << "\n" << diff;
	EXPECT_EQ(DiffKit::Compare(a, a), "");
}

// On the recompiler, which tests for events only once the next-event cycle has come, the kit's event test comes once
// an interval, as the machine's own does, and not at every block end once the first interval has passed: the speed
// benchmark spaces the tests out and would otherwise time them. (The interpreter calls it at every taken branch.)
TEST_F(DiffKitTest, RecompiledEventTestsComeOnceAnInterval)
{
	// A loop of 20,000 passes, one block each.
	const std::vector<uint8_t> program =
		KitTest::Build("ori $8, $0, 20000\n1:\taddiu $8, $8, -1\n\tbne $8, $0, 1b\n\tnop\n");
	DiffKit::Options options;
	const DiffKit::Snapshot close = DiffKit::Run(Engine::Recompiler, program, options);
	options.eventInterval = 4096;
	const DiffKit::Snapshot apart = DiffKit::Run(Engine::Recompiler, program, options);
	ASSERT_TRUE(close.reachedSentinel && apart.reachedSentinel);
	EXPECT_GT(close.eventTests, 0);
	EXPECT_LT(close.eventTests, 20000) << "a test at every block end";
	EXPECT_LT(apart.eventTests * 16, close.eventTests) << close.eventTests << " then " << apart.eventTests;
}

// The instructions of a generated program in order, as its text names them.
std::vector<std::string> SourceMnemonics(const std::string& source)
{
	std::vector<std::string> out;
	std::istringstream in(source);
	for (std::string line; std::getline(in, line);)
	{
		// An instruction the generator writes as a word (SQRT.S, named in its comment): objdump knows it
		// only as a coprocessor 1 word.
		if (line.starts_with("\t.word") && line.find("# sqrt.s") != std::string::npos)
		{
			out.push_back("c1");
			continue;
		}
		if (line.empty() || line[0] != '\t' || line[1] == '.')
			continue;
		out.push_back(line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1));
	}
	return out;
}

TEST_F(DiffKitTest, TheGeneratorsProgramsDisassembleToWhatItWrote)
{
	const std::vector<std::string> sources = DiffKit::Generate(101, 4, 400, "all");
	ASSERT_EQ(sources.size(), 4u);
	for (const std::string& source : sources)
	{
		std::vector<uint8_t> binary;
		std::string error;
		ASSERT_TRUE(DiffKit::Assemble(source, binary, error)) << error;
		std::vector<std::string> listed = DiffKit::Disassemble(binary);
		const std::vector<std::string> written = SourceMnemonics(source);
		// The binary ends with the seed table: data, which objdump reads as words too.
		ASSERT_GE(listed.size(), written.size());
		listed.resize(written.size());
		// objdump names ORI from $0 "dli" even without aliases, and gas's NOP is SLL.
		std::replace(listed.begin(), listed.end(), std::string("dli"), std::string("ori"));
		std::vector<std::string> spelled = written;
		std::replace(spelled.begin(), spelled.end(), std::string("nop"), std::string("sll"));
		for (size_t i = 0; i < spelled.size(); ++i)
			if (listed[i] != spelled[i])
			{
				ADD_FAILURE() << "instruction " << i << ": written " << written[i] << ", objdump reads " << listed[i];
				break;
			}
	}
}

// The generator's classes may be given apart by commas or by blanks, as diffrun's --classes documents them; an
// unknown name gives no programs rather than some other mix.
TEST_F(DiffKitTest, TheGeneratorTakesItsClassesApartByCommasOrBlanks)
{
	const std::vector<std::string> commas = DiffKit::Generate(5, 2, 60, "alu,branch");
	ASSERT_EQ(commas.size(), 2u);
	EXPECT_NE(commas, DiffKit::Generate(5, 2, 60, "alu")) << "the class list must make a difference";
	for (const char* classes : {"alu branch", " alu  branch ", "alu, branch"})
		EXPECT_EQ(DiffKit::Generate(5, 2, 60, classes), commas) << classes;
	EXPECT_TRUE(DiffKit::Generate(5, 2, 60, "alu nothing").empty());
	EXPECT_TRUE(DiffKit::Generate(5, 2, 60, "alu' ; echo '").empty());
}

// An MTSA that keeps all bits: found by a stream, then shrunk to a few lines.
void BrokenMtsa()
{
	const u32 rs = eeOpRs(cpuRegs.code);
	x86Emitter::EmitMovRegMem(x86Emitter::eax, x86Emitter::ptr32[&cpuRegs.gpr[rs].UL[0]]);
	x86Emitter::EmitMovMemReg(x86Emitter::ptr32[&cpuRegs.sa], x86Emitter::eax);
}

TEST_F(DiffKitTest, AFailingStreamShrinksToAFewLines)
{
	Override("MTSA", BrokenMtsa);
	std::string failing;
	for (const std::string& source : DiffKit::Generate(1, 20, 200, "alu,sa"))
		if (!DiffKit::DiffSource(source, DiffKit::Options{}).empty())
		{
			failing = source;
			break;
		}
	ASSERT_FALSE(failing.empty()) << "no stream met the broken MTSA";
	const std::string small = DiffKit::Shrink(failing, DiffKit::Options{});
	EXPECT_NE(DiffKit::DiffSource(small, DiffKit::Options{}), "");
	const std::string body = small.substr(small.find("# body"), small.find("# epilogue") - small.find("# body"));
	EXPECT_LE(std::count(body.begin(), body.end(), '\n'), 4) << small;
}

TEST_F(DiffKitTest, TheRegressionTableStillAgrees)
{
	int cases = 0;
	for (const auto& entry : std::filesystem::directory_iterator(TAVRI_KIT_REGRESSIONS))
	{
		if (entry.path().extension() != ".S")
			continue;
		std::ifstream in(entry.path());
		std::stringstream text;
		text << in.rdbuf();
		for (bool plain : {true, false})
		{
			DiffKit::Options options;
			options.withoutSsse3AndSse41 = !plain;
			EXPECT_EQ(DiffKit::DiffSource(text.str(), options), "") << entry.path();
		}
		++cases;
	}
	EXPECT_GT(cases, 0);
}

// Which leaves still run through the interpreter, family by family; each op issue takes its own lines out.
TEST_F(DiffKitTest, TheLeavesStillOnTheInterpreterFallback)
{
	std::vector<std::string> fallback;
	for (const R5900OpcodeRecord* r : eeRecFallbackRecords())
		fallback.push_back(r->mnemonic);
	std::sort(fallback.begin(), fallback.end());
	// clang-format off
	std::vector<std::string> expected = {
		// every family is compiled
	};
	// clang-format on
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(fallback, expected);
}

// ---- random streams --------------------------------------------------------------------------------------
struct StreamShard
{
	const char* classes;
	u32 firstSeed;
	int count;
	int ops;
};

class RandomStreams : public DiffKitTest, public ::testing::WithParamInterface<StreamShard>
{
};

TEST_P(RandomStreams, EqualTheInterpreter)
{
	const StreamShard& shard = GetParam();
	const std::vector<std::string> sources = DiffKit::Generate(shard.firstSeed, shard.count, shard.ops, shard.classes);
	ASSERT_EQ(sources.size(), static_cast<size_t>(shard.count));
	for (int i = 0; i < shard.count; ++i)
	{
		std::vector<uint8_t> binary;
		std::string error;
		ASSERT_TRUE(DiffKit::Assemble(sources[i], binary, error)) << error;
		DiffKit::Options options;
		options.seed = shard.firstSeed + static_cast<u32>(i);
		const DiffKit::Snapshot interpreter = DiffKit::Run(Engine::Interpreter, binary, options);
		ASSERT_TRUE(interpreter.reachedSentinel) << "seed " << options.seed << " " << interpreter.exception;
		for (bool plain : {true, false})
		{
			options.withoutSsse3AndSse41 = !plain;
			const DiffKit::Snapshot recompiler = DiffKit::Run(Engine::Recompiler, binary, options);
			EXPECT_EQ(DiffKit::Compare(interpreter, recompiler), "")
				<< "seed " << options.seed << (plain ? "" : " without SSSE3 and SSE4.1") << " (classes "
				<< shard.classes << "; gen_stream.py --seed " << options.seed << " --ops " << shard.ops
				<< "; diffrun --shrink)";
		}
	}
}

// About 1,000 seeds of 1,000 ops over all classes, in shards that run side by side, and each class alone.
const StreamShard Shards[] = {
	{"all", 1000, 100, 1000}, {"all", 1100, 100, 1000}, {"all", 1200, 100, 1000},   {"all", 1300, 100, 1000},
	{"all", 1400, 100, 1000}, {"all", 1500, 100, 1000}, {"all", 1600, 100, 1000},   {"all", 1700, 100, 1000},
	{"all", 1800, 100, 1000}, {"all", 1900, 100, 1000}, {"alu,branch", 1, 20, 500}, {"shift", 1, 20, 500},
	{"move", 1, 20, 500},     {"muldiv", 1, 20, 500},   {"loadstore", 1, 20, 500},  {"fpu", 1, 20, 500},
	{"mmi", 1, 20, 500},      {"sa", 1, 20, 500},
};
INSTANTIATE_TEST_SUITE_P(Shards, RandomStreams, ::testing::ValuesIn(Shards),
						 [](const ::testing::TestParamInfo<StreamShard>& info)
						 {
							 std::string name =
								 std::string(info.param.classes) + "_" + std::to_string(info.param.firstSeed);
							 std::replace(name.begin(), name.end(), ',', '_');
							 return name;
						 });

} // namespace
