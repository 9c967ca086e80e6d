// SuperVU held to the VU interpreter and to microVU on seeded programs of the ops SuperVU compiles: integer,
// move, load and store, random-unit, divider and EFU pairs with their waits, XITOP and XGKICK, forward branches and
// counted loops, on exact operands and on both units. Every SuperVU run is made twice, with the host's SSE4.1 forms
// and without them, and must give the same result both times; every program must have been compiled, not handed
// to the interpreter. A mismatch is shrunk to the fewest steps that still show it and reported with its seed.

#include "SuperVuTestSupport.h"

#include "x86/superVU/SuperVuEmit.h"
#include "x86/superVU/SuperVuProvider.h"

#include "MicroVuProgramMaker.h"
#include "MicroVuRunFixture.h"

#include "debug/VuMicroDisasm.h"

#include <cstring>
#include <sstream>

namespace
{
using namespace vutest;

struct Pair
{
	u32 upper, lower;
};
using Step = std::vector<Pair>; // pairs kept or dropped together by the shrinker

std::string PairNames(const std::vector<Step>& body)
{
	const VuMicroDisasm& d = vuMicroDisasm[1];
	auto name = [&](bool upper, u32 word)
	{
		std::string text = upper ? d.FormatUpper(word, 0) : d.FormatLower(word, 0);
		const size_t colon = text.find(": ");
		if (colon != std::string::npos)
			text = text.substr(colon + 2);
		return text.substr(0, text.find_first_of(" ,"));
	};
	std::string out;
	for (const Step& step : body)
		for (const Pair& p : step)
			out += (p.upper & BitI) ? name(true, p.upper & ~BitI) + " / I; "
									: name(true, p.upper) + " / " + name(false, p.lower) + "; ";
	return out;
}

constexpr u32 KickPacket = 0x200; // quadword of VU1's XGKICK packet, apart from what the loads and stores reach

struct Case
{
	u32 seed = 0, unit = 0;
	std::vector<Step> body;
	u32 rounds = 0; // 0: straight line
	u32 vfStart[21][4] = {};
	u32 viStart[13] = {};
	u32 i = 0, r = 0, itop = 0;
	std::vector<u32> data; // quadwords 0x40-0xbf

	Program Build() const
	{
		Program p;
		if (rounds)
			p.pair(NOP(), IADDIU(vi(15), vi(0), rounds)).label("loop");
		for (const Step& step : body)
			for (const Pair& pair : step)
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
		VuRegisterFile& u = vuRegs[unit];
		for (u32 n = 1; n < 21; ++n)
			std::memcpy(u.VF[n].UL, vfStart[n], 16);
		for (u32 n = 1; n < 13; ++n)
			u.VI[n].UL[0] = viStart[n];
		u.VI[13].UL[0] = 0x80;
		u.VI[14].UL[0] = 0xb0;
		u.VI[REG_I].UL[0] = i;
		u.VI[REG_R].UL[0] = r;
		std::memset(u.dataMem, 0, unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize);
		std::memcpy(u.dataMem + 0x400, data.data(), data.size() * 4);
		if (unit == 1)
		{
			static constexpr u32 tag[4] = {0x00008001, 0x10000000, 0x0000000e, 0}; // one A+D quadword
			std::memcpy(u.dataMem + KickPacket * 16, tag, 16);
			std::memcpy(u.dataMem + KickPacket * 16 + 16, data.data(), 16);
		}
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
		for (u32 n = 1; n < 21; ++n)
			for (u32& l : c.vfStart[n])
				l = Value();
		for (u32 n = 1; n < 13; ++n)
			c.viStart[n] = Pick(0x10000);
		c.i = Value();
		c.r = 0x3f800000 | Pick(0x800000);
		c.itop = Pick(0x400);
		c.data.resize(0x80 * 4);
		for (u32& w : c.data)
			w = Value();
		m_case = &c;
		c.rounds = Pick(3) == 0 ? 1 + Pick(3) : 0;
		const u32 steps = 1 + Pick(10);
		for (u32 n = 0; n < steps; ++n)
			c.body.push_back(MakeStep());
		m_case = nullptr;
		return c;
	}

private:
	Vi AnyVi() { return vi(Pick(13)); }
	Vi ToVi() { return vi(1 + Pick(12)); }
	Vf ToVf() { return vf(16 + Pick(5)); } // the lower ops' registers: no upper op writes them
	Vf FromVf() { return vf(Pick(21)); }
	Lane AnyLane() { return static_cast<Lane>(Pick(4)); }
	float Start(u32 reg, Lane lane) const
	{
		return reg == 0 ? (lane == LaneW ? 1.0f : 0.0f) : std::bit_cast<float>(m_case->vfStart[reg][lane]);
	}

	u32 Upper() { return Pick(3) == 0 ? ABS(Dest(), Target(), AnySource()) : NOP(); }

	// FTOI of VF0-VF8 into a lower register, and sometimes ITOF of it back into an upper one.
	Step Convert()
	{
		static constexpr u32 (*ftoi[])(u32, Vf, Vf) = {FTOI0, FTOI4, FTOI12, FTOI15};
		static constexpr u32 (*itof[])(u32, Vf, Vf) = {ITOF0, ITOF4, ITOF12, ITOF15};
		const u32 form = Pick(4);
		const Vf integer = ToVf();
		Step s{{ftoi[form](Dest(), integer, Source()), NOPL()}};
		if (Pick(2))
			s.push_back({itof[form](Dest(), Target(), integer), NOPL()});
		return s;
	}

	Pair Single()
	{
		if (Pick(8) == 0)
			return {NOP() | BitI, Value()};
		return {Pick(3) ? Upper() : NOP(), Pick(4) ? Lower() : NOPL()};
	}

	Step MakeStep()
	{
		switch (Pick(16))
		{
			case 0: return Diamond();
			case 1: return Divide();
			case 2: return Efu();
			case 5: return Convert();
			case 3:
				if (m_case->unit == 1)
					return {{NOP(), XITOP(ToVi())}};
				return {Single()};
			case 4:
				if (m_case->unit == 1)
				{
					const Vi base = ToVi();
					return {{NOP(), IADDIU(base, vi(0), KickPacket)}, {NOP(), NOPL()}, {NOP(), XGKICK(base)}};
				}
				return {Single()};
			default: return {Single()};
		}
	}

	// A forward IBEQ/IBNE over one to three pairs, after a pair that writes no VI register.
	Step Diamond()
	{
		const u32 skipped = 1 + Pick(3);
		const Vi a = AnyVi(), b = Pick(4) ? AnyVi() : a;
		const int offset = static_cast<int>(skipped) + 1;
		Step s{{NOP(), NOPL()}, {NOP(), Pick(2) ? IBEQ(a, b, offset) : IBNE(a, b, offset)}, {NOP(), NOPL()}};
		for (u32 n = 0; n < skipped; ++n)
			s.push_back(Single());
		return s;
	}

	// DIV, SQRT or RSQRT with an exact result and a divisor that is not zero, then WAITQ.
	Step Divide()
	{
		for (int tries = 0; tries < 16; ++tries)
		{
			const u32 fs = Pick(9), ft = Pick(9);
			const Lane fsf = AnyLane(), ftf = AnyLane();
			const double s = Start(fs, fsf), t = Start(ft, ftf);
			auto single = [](double d) { return static_cast<double>(static_cast<float>(d)) == d; };
			u32 op = 0;
			switch (Pick(3))
			{
				case 0:
					if (t != 0 && single(s / t))
						op = DIV(vf(fs), fsf, vf(ft), ftf);
					break;
				case 1:
					if (t > 0 && single(std::sqrt(t)))
						op = SQRT(vf(ft), ftf);
					break;
				default:
					if (t > 0 && single(s / std::sqrt(t)))
						op = RSQRT(vf(fs), fsf, vf(ft), ftf);
					break;
			}
			if (op)
				return {{NOP(), op}, {NOP(), WAITQ()}};
		}
		return {Single()};
	}

	// ESADD, ESUM or ERCPR (of a power of 2) on VF0-VF8, WAITP, then MFP. (MFP while the result is on its way is
	// held to the interpreter by the EFU tests: microVU reads 0 there.)
	Step Efu()
	{
		const u32 fs = Pick(9);
		u32 op = Pick(2) ? ESADD(vf(fs)) : ESUM(vf(fs));
		if (Pick(3) == 0)
		{
			const Lane lane = AnyLane();
			int exponent = 0;
			const float v = Start(fs, lane);
			if (v != 0 && std::fabs(std::frexp(v, &exponent)) == 0.5)
				op = ERCPR(vf(fs), lane);
		}
		return {{NOP(), op}, {NOP(), WAITP()}, {NOP(), MFP(Dest(), ToVf())}};
	}

	u32 Lower()
	{
		const Vi base = vi(13);
		switch (Pick(18))
		{
			case 0: return IADD(ToVi(), AnyVi(), AnyVi());
			case 1: return ISUB(ToVi(), AnyVi(), AnyVi());
			case 2: return IAND(ToVi(), AnyVi(), AnyVi());
			case 3: return IOR(ToVi(), AnyVi(), AnyVi());
			case 4: return IADDI(ToVi(), AnyVi(), static_cast<int>(Pick(32)) - 16);
			case 5: return Pick(2) ? IADDIU(ToVi(), AnyVi(), Pick(0x8000)) : ISUBIU(ToVi(), AnyVi(), Pick(0x8000));
			case 6: return MOVE(Dest(), ToVf(), FromVf());
			case 7: return MR32(Dest(), ToVf(), FromVf());
			case 8: return MTIR(ToVi(), FromVf(), AnyLane());
			case 9: return MFIR(Dest(), ToVf(), AnyVi());
			case 10: return LQ(Dest(), ToVf(), base, static_cast<int>(Pick(8)));
			case 11: return SQ(Dest(), FromVf(), base, static_cast<int>(Pick(8)));
			case 12:
				switch (Pick(4))
				{
					case 0: return LQI(Dest(), ToVf(), base);
					case 1: return LQD(Dest(), ToVf(), base);
					case 2: return SQI(Dest(), FromVf(), base);
					default: return SQD(Dest(), FromVf(), base);
				}
			case 13: return ILW(8u >> Pick(4), ToVi(), vi(14), static_cast<int>(Pick(4)));
			case 14: return Pick(2) ? RINIT(FromVf(), AnyLane()) : RXOR(FromVf(), AnyLane());
			case 15: return Pick(2) ? RGET(Dest(), ToVf()) : RNEXT(Dest(), ToVf());
			default:
				return Pick(2) ? ISW(Dest(), AnyVi(), vi(14), static_cast<int>(Pick(4)))
							   : ISWR(Dest(), AnyVi(), vi(14));
		}
	}

	u32 m_seed;
	const Case* m_case = nullptr;
};

// What is compared: VF1-VF20, VI1-VI15 (16 bits), I, R, the data memory, the path-1 bytes, the running bits,
// VIF STAT bit 2 and where the program ended.
struct Result
{
	std::vector<u32> words; // every compared word, in the order of `Names`
	std::vector<u8> path1;
};

std::vector<std::string> Names(u32 unit)
{
	static const char lanes[] = "xyzw";
	std::vector<std::string> names;
	for (u32 n = 1; n < 21; ++n)
		for (int l = 0; l < 4; ++l)
			names.push_back("VF" + std::to_string(n) + "." + lanes[l]);
	for (u32 n = 1; n < 16; ++n)
		names.push_back("VI" + std::to_string(n));
	names.push_back("I");
	names.push_back("R");
	names.push_back("running bits");
	names.push_back("VIF STAT bit 2");
	names.push_back("TPC");
	for (u32 w = 0; w < (unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4; ++w)
		names.push_back("data word " + std::to_string(w));
	return names;
}

class SuperVuDifferentialTest : public mvutest::MicroVuRunTest, public testing::WithParamInterface<u32>
{
protected:
	void SetUp() override
	{
		MicroVuRunTest::SetUp();
		vuMxcsr = 0x9FC0;
		svu0.Open();
		svu1.Open();
		svu0.Reset();
		svu1.Reset();
	}
	void TearDown() override
	{
		sse41.Set(true);
		svu0.Close();
		svu1.Close();
		MicroVuRunTest::TearDown();
	}

	VuCpuProvider& SuperVu(u32 unit) { return unit ? static_cast<VuCpuProvider&>(svu1) : svu0; }

	enum class Engine
	{
		Interpreter,
		MicroVu,
		SuperVu,
	};

	Result Run(const Case& c, Engine engine)
	{
		const Program p = c.Build();
		rec.path1.clear();
		rec.vifItop[1] = c.itop;
		rec.vifStat[c.unit] = 0x4;
		VuCpuProvider& e = engine == Engine::Interpreter ? Provider(c.unit)
						   : engine == Engine::MicroVu   ? MicroVu(c.unit)
														 : SuperVu(c.unit);
		if (engine != Engine::Interpreter)
			e.Reset();
		const mvutest::Outcome o = RunOn(e, c.unit, p, [&] { c.Setup(); });
		Result r;
		for (u32 n = 1; n < 21; ++n)
			r.words.insert(r.words.end(), o.vf[n], o.vf[n] + 4);
		for (u32 n = 1; n < 16; ++n)
			r.words.push_back(o.vi[n] & 0xffff);
		r.words.push_back(o.vi[REG_I]);
		r.words.push_back(o.vi[REG_R]);
		r.words.push_back(VU0.VI[REG_VPU_STAT].UL[0] & 0x101);
		r.words.push_back(rec.vifStat[c.unit] & 4);
		r.words.push_back(o.tpc);
		const u32* mem = reinterpret_cast<const u32*>(vuRegs[c.unit].dataMem);
		r.words.insert(r.words.end(), mem, mem + (c.unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize) / 4);
		r.path1 = rec.path1;
		if (engine == Engine::SuperVu && corrupt)
			corrupt(r);
		return r;
	}

	static void Differ(std::vector<std::string>& out, u32 unit, const Result& want, const Result& got, const char* a,
					   const char* b)
	{
		const std::vector<std::string> names = Names(unit);
		for (size_t n = 0; n < want.words.size(); ++n)
			if (want.words[n] != got.words[n])
			{
				std::ostringstream line;
				line << names[n] << ": " << a << " " << std::hex << want.words[n] << ", " << b << " " << got.words[n];
				out.push_back(line.str());
			}
		if (want.path1 != got.path1)
			out.push_back(std::string("path 1: ") + a + " " + std::to_string(want.path1.size()) + " bytes, " + b + " " +
						  std::to_string(got.path1.size()) + " bytes");
	}

	// The differences of SuperVU from the interpreter and from microVU, of SuperVU without SSE4.1 from SuperVU
	// with it, and a program SuperVU did not compile.
	std::vector<std::string> Compare(const Case& c)
	{
		std::vector<std::string> out;
		const Result interpreted = Run(c, Engine::Interpreter);
		const Result micro = Run(c, Engine::MicroVu);
		const u32 compiled = superVuProgramsCompiled[c.unit], interpretedRuns = superVuProgramsInterpreted[c.unit];
		const Result super = Run(c, Engine::SuperVu);
		if (superVuProgramsInterpreted[c.unit] != interpretedRuns || superVuProgramsCompiled[c.unit] == compiled)
			out.push_back("SuperVU did not compile the program");
		Differ(out, c.unit, interpreted, super, "interpreter", "SuperVU");
		Differ(out, c.unit, micro, super, "microVU", "SuperVU");
		if (sse41.HostHas())
		{
			sse41.Set(false);
			Differ(out, c.unit, super, Run(c, Engine::SuperVu), "SuperVU", "SuperVU without SSE4.1");
			sse41.Set(true);
		}
		return out;
	}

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
				size_t pairs = 0;
				for (const Step& s : small.body)
					pairs += s.size();
				report << "seed " << std::hex << seed << std::dec << " program " << n << " on VU" << unit << ", "
					   << pairs << " pairs" << (small.rounds ? " in a loop" : "") << ": " << PairNames(small.body)
					   << "\n";
				for (const std::string& line : Compare(small))
					report << "  " << line << "\n";
				return report.str();
			}
		return {};
	}

	SVU0Provider svu0;
	SVU1Provider svu1;
	HostSse41Guard sse41;
	void (*corrupt)(Result&) = nullptr;
};

constexpr u32 Seeds[] = {0x5e7a0001, 0x5e7a0002, 0x5e7a0003};
constexpr int ProgramsPerSeed = 400;

TEST_P(SuperVuDifferentialTest, SeededProgramsAgreeWithTheInterpreterAndMicroVu)
{
	EXPECT_EQ(RunSeeds(GetParam(), ProgramsPerSeed), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SuperVuDifferentialTest, testing::ValuesIn(Seeds),
						 [](const testing::TestParamInfo<u32>& p) { return "Seed" + std::to_string(p.index); });

using SuperVuDifferential = SuperVuDifferentialTest;

TEST_F(SuperVuDifferential, AMismatchIsReportedWithItsSeedAndFieldAndShrinks)
{
	corrupt = [](Result& r) { r.words[5] ^= 0x100; }; // VF2.y
	const std::string report = RunSeeds(0x5e7a0009, 3);
	EXPECT_NE(report.find("seed 5e7a0009 program 0 on VU0, 0 pairs"), std::string::npos) << report;
	EXPECT_NE(report.find("VF2.y: interpreter"), std::string::npos) << report;
	EXPECT_NE(report.find("VF2.y: microVU"), std::string::npos) << report;
}

// An E bit on the pair at 0x100 ends every engine's run with TPC at 0x110, the pair after the delay slot.
TEST_F(SuperVuDifferential, AnEBitAt0x100LeavesTpcAt0x110OnEveryEngine)
{
	Case c;
	c.unit = 1;
	c.data.resize(4);
	c.body = {Step(0x100 / 8, Pair{NOP(), NOPL()})};
	for (Engine e : {Engine::Interpreter, Engine::MicroVu, Engine::SuperVu})
		EXPECT_EQ(Run(c, e).words[80 + 15 + 4], 0x110u) << static_cast<int>(e);
	EXPECT_EQ(Compare(c), std::vector<std::string>{});
}
} // namespace
