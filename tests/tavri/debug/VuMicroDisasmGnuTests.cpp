// The VU micro disassembler against the GNU disassembler. A COP2 macro instruction of the EE is the micro
// instruction's low 25 bits under the COP2 CO prefix, for every upper instruction and for the lower special
// ones that macro mode has, so the GNU R5900 disassembler reads the same operation from the same bits.

#include "debug/VuMicroDisasm.h"

#include "System/CpuProviders.h"

#include "Objdump.h"
#include "ScratchDir.h"
#include "VuTestEncoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vutest;

namespace
{
class NamesOnlyVu1 : public VuCpuProvider
{
public:
	const char* ShortName() const override { return "mVU1"; }
	wxString LongName() const override { return L"stand-in"; }
	void Reset() override {}
	void Execute(s32) override {}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
};

using Random = std::mt19937;
Vf AnyVf(Random& r)
{
	return vf(1 + r() % 31);
}
Vi AnyVi(Random& r)
{
	return vi(r() % 16);
}
u32 AnyDest(Random& r)
{
	return 1 + r() % 15;
}
Lane AnyLane(Random& r)
{
	return static_cast<Lane>(r() % 4);
}

struct Generator
{
	bool upper;
	std::function<u32(Random&)> make;
};

std::vector<Generator> Generators()
{
	std::vector<Generator> g;
	using V4 = u32 (*)(u32, Vf, Vf, Vf);
	using V3 = u32 (*)(u32, Vf, Vf);
	using V2 = u32 (*)(u32, Vf);
	for (V4 f : {V4(ADD),  V4(SUB),   V4(MUL),   V4(MADD),  V4(MSUB),  V4(MAX),   V4(MINI),  V4(ADDx),  V4(ADDy),
				 V4(ADDz), V4(ADDw),  V4(SUBx),  V4(SUBy),  V4(SUBz),  V4(SUBw),  V4(MULx),  V4(MULy),  V4(MULz),
				 V4(MULw), V4(MADDx), V4(MADDy), V4(MADDz), V4(MADDw), V4(MSUBx), V4(MSUBy), V4(MSUBz), V4(MSUBw),
				 V4(MAXx), V4(MAXy),  V4(MAXz),  V4(MAXw),  V4(MINIx), V4(MINIy), V4(MINIz), V4(MINIw)})
		g.push_back({true, [f](Random& r) { return f(AnyDest(r), AnyVf(r), AnyVf(r), AnyVf(r)); }});
	for (V3 f : {V3(ADDq),   V3(SUBq),   V3(MULq),   V3(MADDq),  V3(MSUBq),  V3(ADDi),   V3(SUBi),   V3(MULi),
				 V3(MADDi),  V3(MSUBi),  V3(MAXi),   V3(MINIi),  V3(ADDA),   V3(SUBA),   V3(MULA),   V3(MADDA),
				 V3(MSUBA),  V3(ADDAx),  V3(ADDAy),  V3(ADDAz),  V3(ADDAw),  V3(SUBAx),  V3(SUBAy),  V3(SUBAz),
				 V3(SUBAw),  V3(MULAx),  V3(MULAy),  V3(MULAz),  V3(MULAw),  V3(MADDAx), V3(MADDAy), V3(MADDAz),
				 V3(MADDAw), V3(MSUBAx), V3(MSUBAy), V3(MSUBAz), V3(MSUBAw), V3(ITOF0),  V3(ITOF4),  V3(ITOF12),
				 V3(ITOF15), V3(FTOI0),  V3(FTOI4),  V3(FTOI12), V3(FTOI15), V3(ABS)})
		g.push_back({true, [f](Random& r) { return f(AnyDest(r), AnyVf(r), AnyVf(r)); }});
	for (V2 f : {V2(ADDAq), V2(SUBAq), V2(MULAq), V2(MADDAq), V2(MSUBAq), V2(ADDAi), V2(SUBAi), V2(MULAi), V2(MADDAi),
				 V2(MSUBAi)})
		g.push_back({true, [f](Random& r) { return f(AnyDest(r), AnyVf(r)); }});
	g.push_back({true, [](Random& r) { return OPMULA(AnyVf(r), AnyVf(r)); }});
	g.push_back({true, [](Random& r) { return OPMSUB(AnyVf(r), AnyVf(r), AnyVf(r)); }});
	g.push_back({true, [](Random& r) { return CLIP(AnyVf(r), AnyVf(r)); }});
	g.push_back({true, [](Random&) { return NOP(); }});

	using I3 = u32 (*)(Vi, Vi, Vi);
	for (I3 f : {I3(IADD), I3(ISUB), I3(IAND), I3(IOR)})
		g.push_back({false, [f](Random& r) { return f(AnyVi(r), AnyVi(r), AnyVi(r)); }});
	g.push_back({false, [](Random& r) { return IADDI(AnyVi(r), AnyVi(r), static_cast<int>(r() % 32) - 16); }});
	for (V3 f : {V3(MOVE), V3(MR32)})
		g.push_back({false, [f](Random& r) { return f(AnyDest(r), AnyVf(r), AnyVf(r)); }});
	using FI = u32 (*)(u32, Vf, Vi);
	for (FI f : {FI(LQI), FI(LQD), FI(SQI), FI(SQD), FI(MFIR)})
		g.push_back({false, [f](Random& r) { return f(AnyDest(r), AnyVf(r), AnyVi(r)); }});
	g.push_back({false, [](Random& r) { return DIV(AnyVf(r), AnyLane(r), AnyVf(r), AnyLane(r)); }});
	g.push_back({false, [](Random& r) { return RSQRT(AnyVf(r), AnyLane(r), AnyVf(r), AnyLane(r)); }});
	// SQRT has no fs operand; GNU only takes the word with the unused fsf field at 1, as gas writes it.
	g.push_back({false, [](Random& r) { return SQRT(AnyVf(r), AnyLane(r)) | (1u << 21); }});
	g.push_back({false, [](Random&) { return WAITQ(); }});
	g.push_back({false, [](Random& r) { return MTIR(AnyVi(r), AnyVf(r), AnyLane(r)); }});
	// The integer loads and stores move one lane.
	for (auto f : {ILWR, ISWR})
		g.push_back({false, [f](Random& r) { return f(8u >> (r() % 4), AnyVi(r), AnyVi(r)); }});
	for (V2 f : {V2(RNEXT), V2(RGET)})
		g.push_back({false, [f](Random& r) { return f(AnyDest(r), AnyVf(r)); }});
	for (auto f : {RINIT, RXOR})
		g.push_back({false, [f](Random& r) { return f(AnyVf(r), AnyLane(r)); }});
	return g;
}

std::vector<std::string> Split(const std::string& text)
{
	std::vector<std::string> parts;
	std::string current;
	for (char c : text + ",")
	{
		if (c == ',')
		{
			const size_t b = current.find_first_not_of(' '), e = current.find_last_not_of(' ');
			if (b != std::string::npos)
				parts.push_back(current.substr(b, e - b + 1));
			current.clear();
		}
		else
			current += c;
	}
	return parts;
}

std::string Lower(std::string s)
{
	for (char& c : s)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return s;
}

// A GNU operand in our spelling: "$vf3xyz" -> "VF03xyz", "$vi2" and "($vi2++)" -> "VI02", "$ACCxyz" -> "ACC",
// "$Q" -> "Q".
std::string Normalise(std::string op)
{
	for (const char* strip : {"(", ")", "++", "--"})
		for (size_t at; (at = op.find(strip)) != std::string::npos;)
			op.erase(at, std::string(strip).size());
	if (op.rfind("$ACC", 0) == 0)
		return "ACC";
	char text[32];
	unsigned n;
	char letters[8] = "";
	if (std::sscanf(op.c_str(), "$vf%u%7s", &n, letters) >= 1)
	{
		std::snprintf(text, sizeof(text), "VF%02u%s", n, letters);
		return text;
	}
	if (std::sscanf(op.c_str(), "$vi%u", &n) == 1)
	{
		std::snprintf(text, sizeof(text), "VI%02u", n);
		return text;
	}
	if (op[0] == '$')
		return op.substr(1);
	return op;
}

TEST(VuMicroDisasmGnu, UpperAndLowerSpecialWordsAgreeWithTheMacroDecoding)
{
	NamesOnlyVu1 namesOnly;
	VuCpuProvider* saved = activeVu1Provider;
	activeVu1Provider = &namesOnly;

	const std::vector<Generator> generators = Generators();
	Random random(0x5EED);
	std::vector<std::pair<bool, u32>> words;
	for (int round = 0; round < 8; ++round)
		for (const Generator& g : generators)
			words.push_back({g.upper, g.make(random)});

	ScratchDir dir("vu-disasm");
	std::vector<u32> macros;
	for (const auto& [upper, word] : words)
		macros.push_back(0x4A000000 | (word & 0x01FFFFFF));
	std::map<u32, std::pair<std::string, std::string>> theirs;
	for (const auto& [address, line] : Objdump(dir, macros, "-m mips:5900 -EL -M no-aliases"))
		theirs[address] = {line.mnemonic, line.operands.substr(0, line.operands.find_first_of(" \t"))};
	ASSERT_EQ(theirs.size(), words.size());

	int failures = 0;
	for (size_t i = 0; i < words.size() && failures < 20; ++i)
	{
		const auto& [upper, word] = words[i];
		const std::string line = upper ? vuMicroDisasm[1].FormatUpper(word, 0) : vuMicroDisasm[1].FormatLower(word, 0);
		const auto& [gnuMnemonic, gnuOperands] = theirs[static_cast<u32>(i * 4)];
		ASSERT_EQ(gnuMnemonic[0], 'v') << std::hex << word << " " << gnuMnemonic << " " << gnuOperands;

		std::string mnemonic = Lower(line.substr(1, line.find(' ', 1) - 1));
		std::vector<std::string> ours = Split(line.substr(std::min<size_t>(line.size(), 13)));
		std::string gnu = gnuMnemonic.substr(1);
		std::vector<std::string> gnuOps;
		for (const std::string& op : Split(gnuOperands))
			gnuOps.push_back(Normalise(op));

		// The known differences of spelling and layout.
		const std::string base = gnu.substr(0, gnu.find('.'));
		if (base == "clipw")
			gnu = "clip" + gnu.substr(5); // the w component is implied in ours
		if ((base.rfind("madd", 0) == 0 || base.rfind("msub", 0) == 0) && base.rfind("madda", 0) != 0 &&
			base.rfind("msuba", 0) != 0 && ours.size() > 1 && ours[1] == "ACC")
			ours.erase(ours.begin() + 1); // ours shows the accumulator the multiply-add reads
		if ((base == "div" || base == "sqrt" || base == "rsqrt") && !gnuOps.empty() && gnuOps[0] == "Q")
			gnuOps.erase(gnuOps.begin()); // Q is the implied destination
		if ((base == "adda" || base == "msuba") && gnuOps.size() == 3)
			std::swap(gnuOps[1], gnuOps[2]); // GNU reads fs and ft of these two from each other's field
		if (base == "mtir" || base == "rinit" || base == "rxor")
			mnemonic = mnemonic.substr(0, mnemonic.find('.')); // ours shows the dest bits, which hold fsf here
		if ((base == "rnext" || base == "rget") && gnuOps.size() == 2)
			std::swap(gnuOps[0], gnuOps[1]); // ours lists R first
		// Our names-only operands carry a component letter only where a field chooses it; GNU's carry the
		// dest letters on every register.
		for (size_t k = 0; k < gnuOps.size() && k < ours.size(); ++k)
			if (ours[k].size() == 4 && gnuOps[k].rfind(ours[k].substr(0, 2), 0) == 0)
				gnuOps[k] = gnuOps[k].substr(0, 4);

		const bool same = mnemonic == gnu && ours == gnuOps;
		if (!same)
			++failures;
		EXPECT_TRUE(same) << std::hex << word << ": \"" << line << "\" / " << gnuMnemonic << " " << gnuOperands;
	}
	activeVu1Provider = saved;
}
} // namespace
