// microVU held to the VU interpreter on seeded programs: straight-line blocks and counted loops of FMAC, integer,
// move, load and store pairs on exact operands, on both units and both SSE4.1 paths. A mismatch is shrunk to the
// fewest pairs that still show it and reported with its seed, the pairs' names and the fields that differ.

#include "MicroVuProgramMaker.h"
#include "MicroVuRunFixture.h"

#include "debug/VuMicroDisasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace vutest;

namespace
{
struct Pair
{
	u32 upper, lower;
};

// A program of the domain: a body of pairs, run once or in a counted loop, then the E-bit end. The loop counter
// VI15 and the base registers VI13 (quadword loads and stores) and VI14 (integer loads and stores) are the body's
// only fixed registers; its counter is never written right before its branch (the unit's branch delay, which the
// interpreter does not model).
struct Case
{
	u32 seed = 0;
	u32 unit = 0;
	std::vector<Pair> body;
	u32 rounds = 0; // 0: straight line
	u32 vfStart[21][4] = {};
	u32 accStart[4] = {};
	u32 viStart[13] = {};
	u32 q = 0, i = 0;
	std::vector<u32> data; // quadwords 0x40-0xbf, words

	Program Build() const
	{
		Program p;
		if (rounds)
			p.pair(NOP(), IADDIU(vi(15), vi(0), rounds)).label("loop");
		for (const Pair& pair : body)
			p.pair(pair.upper, pair.lower);
		if (rounds)
		{
			p.pair(NOP(), ISUBIU(vi(15), vi(15), 1));
			p.pair(NOP(), NOPL());
			p.pair(NOP(), IBNE(vi(15), vi(0), "loop"));
			p.pair(NOP(), NOPL());
		}
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return p;
	}

	void Setup() const
	{
		VuRegisterFile& vu = vuRegs[unit];
		for (u32 r = 1; r < 21; ++r)
			std::memcpy(vu.VF[r].UL, vfStart[r], 16);
		std::memcpy(vu.ACC.UL, accStart, 16);
		for (u32 r = 1; r < 13; ++r)
			vu.VI[r].UL[0] = viStart[r];
		vu.VI[13].UL[0] = 0x80;
		vu.VI[14].UL[0] = 0xb0;
		vu.VI[REG_Q].UL[0] = q;
		vu.VI[REG_I].UL[0] = i;
		std::memcpy(vu.dataMem + 0x400, data.data(), data.size() * 4);
	}
};

class CaseMaker : public mvutest::FmacProgramMaker
{
public:
	explicit CaseMaker(u32 seed) : FmacProgramMaker(seed), m_seed(seed) {}

	Case Make(u32 unit)
	{
		Case c;
		c.seed = m_seed;
		c.unit = unit;
		c.rounds = Pick(3) == 0 ? 1 + Pick(3) : 0;
		const u32 pairs = 1 + Pick(10);
		for (u32 n = 0; n < pairs; ++n)
			c.body.push_back({Pick(3) ? Instruction() : NOP(), Pick(3) ? Lower() : NOPL()});
		for (u32 r = 1; r < 21; ++r)
			for (u32& l : c.vfStart[r])
				l = Value();
		for (u32& l : c.accStart)
			l = Value();
		for (u32 r = 1; r < 13; ++r)
			c.viStart[r] = Pick(0x10000);
		c.q = Value();
		c.i = Value();
		c.data.resize(0x80 * 4);
		for (u32& w : c.data)
			w = Value();
		return c;
	}

private:
	Vi AnyVi() { return vi(Pick(13)); } // VI0-VI12
	// The lower ops write VF16-VF20, which no upper op writes: the two halves of a pair never write one register.
	Vf ToVf() { return vf(16 + Pick(5)); }
	Vf FromVf() { return vf(Pick(21)); }
	u32 LaneMask() { return 8u >> Pick(4); }

	u32 Lower()
	{
		switch (Pick(14))
		{
			case 0: return IADD(AnyVi(), AnyVi(), AnyVi());
			case 1: return ISUB(AnyVi(), AnyVi(), AnyVi());
			case 2: return IAND(AnyVi(), AnyVi(), AnyVi());
			case 3: return IOR(AnyVi(), AnyVi(), AnyVi());
			case 4: return IADDI(AnyVi(), AnyVi(), static_cast<int>(Pick(32)) - 16);
			case 5: return Pick(2) ? IADDIU(AnyVi(), AnyVi(), Pick(0x8000)) : ISUBIU(AnyVi(), AnyVi(), Pick(0x8000));
			case 6: return MOVE(Dest(), ToVf(), FromVf());
			case 7: return MR32(Dest(), ToVf(), FromVf());
			case 8: return MTIR(AnyVi(), FromVf(), static_cast<Lane>(Pick(4)));
			case 9: return LQ(Dest(), ToVf(), vi(13), static_cast<int>(Pick(8)));
			case 10: return SQ(Dest(), FromVf(), vi(13), static_cast<int>(Pick(8)));
			case 11:
			{
				const u32 d = Dest();
				switch (Pick(4))
				{
					case 0: return LQI(d, ToVf(), vi(13));
					case 1: return LQD(d, ToVf(), vi(13));
					case 2: return SQI(d, FromVf(), vi(13));
					default: return SQD(d, FromVf(), vi(13));
				}
			}
			case 12: return ILW(LaneMask(), AnyVi(), vi(14), static_cast<int>(Pick(4)));
			default:
				return Pick(2) ? ISW(Dest(), AnyVi(), vi(14), static_cast<int>(Pick(4)))
							   : ISWR(Dest(), AnyVi(), vi(14));
		}
	}

	u32 m_seed;
};

// What is compared: VF1-VF20, ACC, VI1-VI15 (16 bits), the unit's data memory and where the program ended.
struct Result
{
	u32 vf[21][4] = {};
	u32 acc[4] = {};
	u32 vi[16] = {};
	std::vector<u32> data;
	u32 tpc = 0;
};

std::vector<std::string> Differences(const Result& want, const Result& got)
{
	static const char lanes[] = "xyzw";
	std::vector<std::string> out;
	auto add = [&](const std::string& field, u32 w, u32 g)
	{
		if (w == g)
			return;
		std::ostringstream line;
		line << field << ": interpreter " << std::hex << w << ", microVU " << g;
		out.push_back(line.str());
	};
	for (u32 r = 1; r < 21; ++r)
		for (int l = 0; l < 4; ++l)
			add("VF" + std::to_string(r) + "." + lanes[l], want.vf[r][l], got.vf[r][l]);
	for (int l = 0; l < 4; ++l)
		add(std::string("ACC.") + lanes[l], want.acc[l], got.acc[l]);
	for (u32 r = 1; r < 16; ++r)
		add("VI" + std::to_string(r), want.vi[r], got.vi[r]);
	for (size_t w = 0; w < want.data.size(); ++w)
		add("data word " + std::to_string(w), want.data[w], got.data[w]);
	add("TPC", want.tpc, got.tpc);
	return out;
}

// "ADDx.xyzw / IADD" per pair, from the disassembler's text.
std::string Names(const Case& c)
{
	auto name = [&](bool upper, u32 word)
	{
		const VuMicroDisasm& d = vuMicroDisasm[1];
		std::string text = upper ? d.FormatUpper(word, 0) : d.FormatLower(word, 0);
		const size_t colon = text.find(": ");
		if (colon != std::string::npos)
			text = text.substr(colon + 2);
		return text.substr(0, text.find_first_of(" ,"));
	};
	std::string out;
	for (const Pair& p : c.body)
		out += name(true, p.upper) + " / " + name(false, p.lower) + "; ";
	return out;
}

class MicroVuDifferentialTest : public mvutest::MicroVuRunSse41Test
{
protected:
	Result RunCase(const Case& c, bool interpreter)
	{
		const Program p = c.Build();
		const mvutest::Outcome o =
			interpreter ? RunInterpreter(c.unit, p, [&] { c.Setup(); }) : RunMicroVu(c.unit, p, [&] { c.Setup(); });
		Result r;
		for (u32 n = 1; n < 21; ++n)
			std::memcpy(r.vf[n], o.vf[n], 16);
		for (u32 n = 1; n < 16; ++n)
			r.vi[n] = o.vi[n] & 0xffff;
		std::memcpy(r.acc, o.acc, 16);
		const u32* mem = reinterpret_cast<const u32*>(vuRegs[c.unit].dataMem);
		r.data.assign(mem, mem + (c.unit ? 4096 : 1024));
		r.tpc = o.tpc;
		if (!interpreter && corrupt)
			corrupt(r);
		return r;
	}

	std::vector<std::string> Compare(const Case& c) { return Differences(RunCase(c, true), RunCase(c, false)); }

	// Drops body pairs while the mismatch stays.
	Case Shrink(Case c)
	{
		for (size_t n = c.body.size(); n-- > 0;)
		{
			Case smaller = c;
			smaller.body.erase(smaller.body.begin() + static_cast<std::ptrdiff_t>(n));
			if (!Compare(smaller).empty())
				c = smaller;
		}
		if (c.rounds)
		{
			Case straight = c;
			straight.rounds = 0;
			if (!Compare(straight).empty())
				c = straight;
		}
		return c;
	}

	// Runs `count` programs per unit from the seed; returns the report of the first mismatch, shrunk.
	std::string RunSeeds(u32 seed, int count)
	{
		CaseMaker maker(seed);
		for (int n = 0; n < count; ++n)
			for (u32 unit : {0u, 1u})
			{
				const Case c = maker.Make(unit);
				if (Compare(c).empty())
					continue;
				const Case small = Shrink(c);
				std::ostringstream report;
				report << "seed " << std::hex << seed << std::dec << " program " << n << " on VU" << unit << ", "
					   << small.body.size() << " pairs" << (small.rounds ? " in a loop" : "") << ": " << Names(small)
					   << "\n";
				for (const std::string& line : Compare(small))
					report << "  " << line << "\n";
				return report.str();
			}
		return {};
	}

	void (*corrupt)(Result&) = nullptr;
};

TEST_P(MicroVuDifferentialTest, SeededProgramsAgreeWithTheInterpreter)
{
	EXPECT_EQ(RunSeeds(0x7a5e0001, 2500), "");
}

TEST_P(MicroVuDifferentialTest, AMismatchIsReportedWithItsSeedPairsAndFieldAndShrinks)
{
	corrupt = [](Result& r) { r.vf[5][1] ^= 0x100; };
	const std::string report = RunSeeds(0x7a5e0002, 5);
	EXPECT_NE(report.find("seed 7a5e0002 program 0 on VU0, 0 pairs"), std::string::npos) << report;
	EXPECT_NE(report.find("VF5.y: interpreter"), std::string::npos) << report;
}

TEST_P(MicroVuDifferentialTest, TheReportNamesThePairs)
{
	Case c;
	c.unit = 1;
	c.body = {{ADDx(XYZW, vf(9), vf(1), vf(2)), IADD(vi(1), vi(2), vi(3))}, {NOP(), NOPL()}};
	c.data.resize(4);
	EXPECT_EQ(Names(c), "ADDx.xyzw / IADD; NOP / NOP.; ");
}

INSTANTIATE_TEST_SUITE_P(Sse41, MicroVuDifferentialTest, testing::Values(true, false), &MicroVuDifferentialTest::Name);
} // namespace
