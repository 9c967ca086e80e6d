#pragma once

// The seeded corpus of the VU differential tests: programs of straight-line blocks, counted loops and forward
// branch diamonds of FMAC, integer, move, load and store, flag, divider, EFU, random-unit, XITOP and XGKICK pairs on
// exact operands, on both units (and VU0 programs that reach VU1's registers through its window); the registers and
// memories they start from; and the pairs' names for reports. The microVU and SuperVU differentials both draw from
// it.

#include "MicroVuProgramMaker.h"

#include "debug/VuMicroDisasm.h"

#include "VU/VuRegisters.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vudiff
{
using namespace vutest;

struct Pair
{
	u32 upper, lower;
};

// The pairs the shrinker keeps or drops together: a divide and its WAITQ, a flag read and the pairs that let its
// producer's flags settle, a branch and the pairs it skips.
using Step = std::vector<Pair>;

// Where VU1's XGKICK packet sits (quadwords), apart from the quadwords the loads and stores reach.
constexpr u32 KickPacket = 0x200;

// A program of the domain: a body of steps, run once or in a counted loop, then the E-bit end. The loop counter
// VI15 and the base registers VI13 (quadword loads and stores) and VI14 (integer loads and stores) are the body's
// only fixed registers; no VI register a branch reads is written in the pair right before it (the unit's branch
// delay, which the interpreter does not model).
struct Case
{
	u32 seed = 0;
	u32 unit = 0;
	bool window = false; // VU0 reaching VU1's registers through its window
	std::vector<Step> body;
	u32 rounds = 0; // 0: straight line
	u32 vfStart[21][4] = {};
	u32 accStart[4] = {};
	u32 viStart[13] = {};
	u32 q = 0, i = 0, r = 0, itop = 0;
	u32 base = 0x80;       // VI13
	std::vector<u32> data; // quadwords 0x40-0xbf, words
	u32 vu1Vf[32][4] = {}; // VU1's registers, for the window set
	u32 vu1Vi[16] = {};
	// A timing form placed while P is pending (seen through where P lands), at most one kind per program.
	enum class Apart
	{
		None,
		Divide,    // a divide waited for: every engine waits until its whole latency has passed
		TwoWrites, // a reader with two writes of its register under way: every engine waits for the newer one
	};
	Apart apart = Apart::None;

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
		VuRegisterFile& vu = vuRegs[unit];
		for (u32 n = 1; n < 21; ++n)
			std::memcpy(vu.VF[n].UL, vfStart[n], 16);
		std::memcpy(vu.ACC.UL, accStart, 16);
		for (u32 n = 1; n < 13; ++n)
			vu.VI[n].UL[0] = viStart[n];
		vu.VI[13].UL[0] = base;
		vu.VI[14].UL[0] = 0xb0;
		vu.VI[REG_Q].UL[0] = q;
		vu.VI[REG_I].UL[0] = i;
		vu.VI[REG_R].UL[0] = r;
		std::memset(vu.dataMem, 0, unit ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize);
		std::memcpy(vu.dataMem + 0x400, data.data(), data.size() * 4);
		if (unit == 1)
		{
			// A PACKED packet of one A+D quadword, the quadword after the tag.
			static constexpr u32 tag[4] = {0x00008001, 0x10000000, 0x0000000e, 0};
			std::memcpy(vu.dataMem + KickPacket * 16, tag, 16);
			std::memcpy(vu.dataMem + KickPacket * 16 + 16, data.data(), 16);
		}
		if (window)
		{
			vutest::ClearUnit(VU1);
			for (u32 n = 1; n < 32; ++n)
				std::memcpy(VU1.VF[n].UL, vu1Vf[n], 16);
			for (u32 n = 1; n < 16; ++n)
				VU1.VI[n].UL[0] = vu1Vi[n];
		}
	}
};

bool IsOuterProduct(u32 upper)
{
	return (upper & 0x3f) == (OPMSUB(vf(0), vf(0), vf(0)) & 0x3f) || (upper & 0x7ff) == (OPMULA(vf(0), vf(0)) & 0x7ff);
}

float AsFloat(u32 bits)
{
	return std::bit_cast<float>(bits);
}

// Whether a double is exactly a single.
bool IsSingle(double d)
{
	return static_cast<double>(static_cast<float>(d)) == d;
}

class CaseMaker : public mvutest::FmacProgramMaker
{
public:
	// With `superVuOps` the programs hold only ops SuperVU compiles: no FMAC upper op but ABS and the
	// conversions, no flag reads. Without `efuTiming` every EFU op is followed by WAITP and one MFP, as the
	// corpus first drew it; with it the reads of P come at chosen distances from the op (the layout is drawn
	// from a stream of its own, so the rest of each program is the same either way).
	// With `apartTiming` the time while P is pending may also hold a divide and its WAITQ, or a register
	// written twice while a reader waits (at most one of the two per program, marked in the case's `apart`).
	// With `qTiming` a divide is read by ADDq at chosen distances instead of waited for at once (drawn from a
	// stream of its own too).
	explicit CaseMaker(u32 seed, bool superVuOps = false, bool efuTiming = true, bool apartTiming = false,
					   bool qTiming = false)
		: FmacProgramMaker(seed), m_seed(seed), m_superVuOps(superVuOps), m_efuTiming(efuTiming),
		  m_apartTiming(apartTiming), m_qTiming(qTiming), m_timing(seed ^ 0x6a09e667u), m_qStream(seed ^ 0xbb67ae85u)
	{
	}

	Case Make(u32 unit, bool window = false)
	{
		Case c;
		c.seed = m_seed;
		c.unit = unit;
		c.window = window;
		for (u32 n = 1; n < 21; ++n)
			for (u32& l : c.vfStart[n])
				l = Value();
		for (u32& l : c.accStart)
			l = Value();
		for (u32 n = 1; n < 13; ++n)
			c.viStart[n] = Pick(0x10000);
		c.q = Value();
		c.i = Value();
		c.r = 0x3f800000 | Pick(0x800000);
		c.itop = Pick(0x400);
		c.data.resize(0x80 * 4);
		for (u32& w : c.data)
			w = Value();
		if (window)
		{
			c.base = 0x400 + Pick(0x28);
			for (u32 n = 1; n < 32; ++n)
				for (u32& l : c.vu1Vf[n])
					l = Value();
			for (u32 n = 1; n < 16; ++n)
				c.vu1Vi[n] = Pick(0x10000);
		}
		// The outer products leave lane w's MAC bits as they were on the interpreter and clear them on microVU:
		// a program reads the status or MAC flag only when it has none.
		m_statusReads = Pick(2) == 0;
		m_case = &c;
		c.rounds = Pick(3) == 0 ? 1 + Pick(3) : 0;
		const u32 steps = 1 + Pick(10);
		for (u32 n = 0; n < steps; ++n)
			c.body.push_back(MakeStep());
		m_case = nullptr;
		return c;
	}

private:
	Vi AnyVi() { return vi(Pick(13)); }    // VI0-VI12
	Vi ToVi() { return vi(1 + Pick(12)); } // VI1-VI12
	// The lower ops write VF16-VF20, which no upper op but FTOI writes (with a NOP lower): the two halves of a pair
	// never write one register.
	Vf ToVf() { return vf(16 + Pick(5)); }
	Vf FromVf() { return vf(Pick(21)); }
	u32 LaneMask() { return 8u >> Pick(4); }
	Lane AnyLane() { return static_cast<Lane>(Pick(4)); }

	// A lane of VF0-VF8 (never written) at its start.
	float Start(u32 reg, Lane lane) const
	{
		if (reg == 0)
			return lane == LaneW ? 1.0f : 0.0f;
		return AsFloat(m_case->vfStart[reg][lane]);
	}

	u32 Upper()
	{
		if (m_superVuOps)
			return Pick(3) == 0 ? ABS(Dest(), Target(), AnySource()) : NOP();
		switch (Pick(12))
		{
			case 0: return ABS(Dest(), Target(), AnySource());
			case 1: return CLIP(AnySource(), AnySource());
			default:
				for (;;)
				{
					const u32 word = Instruction();
					if (!m_statusReads || !IsOuterProduct(word))
						return word;
				}
		}
	}

	// An FMAC op that sets the MAC and status flags (not MAX, MINI, ABS or CLIP, which set none).
	u32 FlagProducer()
	{
		using Vec = u32 (*)(u32, Vf, Vf, Vf);
		using Acc = u32 (*)(u32, Vf, Vf);
		static constexpr Vec adds[] = {ADD, SUB, ADDx, SUBy}, muls[] = {MUL, MADD, MSUB, MULz, MADDw};
		static constexpr Acc accs[] = {ADDA, SUBA, MULA, MADDA, MSUBA};
		switch (Pick(3))
		{
			case 0: return adds[Pick(std::size(adds))](Dest(), Target(), AnySource(), AnySource());
			case 1: return muls[Pick(std::size(muls))](Dest(), Target(), Source(), Source());
			default: return accs[Pick(std::size(accs))](Dest(), Source(), Source());
		}
	}

	Pair Single()
	{
		if (Pick(8) == 0)
			return {Upper() | BitI, Value()};
		return {Pick(3) ? Upper() : NOP(), Pick(3) ? Lower() : NOPL()};
	}

	Step MakeStep()
	{
		switch (Pick(24))
		{
			case 0: return Diamond();
			case 1:
				if (m_superVuOps)
					return {Single()};
				return FlagRead();
			case 2: return m_qTiming ? QTiming() : Divide();
			case 3: return Efu();
			case 4: return Convert();
			case 5:
				if (m_case->unit == 1 && !m_case->window)
					return {{NOP(), XITOP(ToVi())}};
				return {Single()};
			case 6:
				if (m_case->unit == 1 && !m_case->window)
					return Kick();
				return {Single()};
			default: return {Single()};
		}
	}

	// A forward IBEQ/IBNE over one to three pairs, after a pair that writes no VI register.
	Step Diamond()
	{
		const u32 skipped = 1 + Pick(3);
		const Vi a = AnyVi(), b = Pick(4) ? AnyVi() : a;
		const int offset = static_cast<int>(skipped) + 1; // past the delay slot and the skipped pairs
		Step s{{NOP(), NOPL()}, {NOP(), Pick(2) ? IBEQ(a, b, offset) : IBNE(a, b, offset)}, {NOP(), NOPL()}};
		for (u32 n = 0; n < skipped; ++n)
			s.push_back(Single());
		return s;
	}

	// A flag read four pairs after the last FMAC that may have set the flags (in this step or before it, across
	// branches): Z and S of the status flag, the MAC flag, the clip flag. Or a set of the sticky status bits or of
	// the clip flag. Status and MAC reads come only in programs without outer products.
	Step FlagRead()
	{
		Step s;
		if (Pick(2))
			s.push_back({m_statusReads ? FlagProducer() : Upper(), NOPL()});
		u32 read = 0;
		switch (Pick(m_statusReads ? 6 : 4))
		{
			case 0: read = FCAND(Pick(0x1000000)); break;
			case 1: read = FCGET(ToVi()); break;
			case 2: read = FSSET(Pick(0x40) << 6); break;
			case 3: read = FCSET(Pick(0x1000000)); break;
			case 4: read = FSAND(ToVi(), 3); break;
			default: read = FMAND(ToVi(), AnyVi()); break;
		}
		for (int n = 0; n < 4; ++n)
			s.push_back({NOP(), NOPL()});
		s.push_back({NOP(), read});
		return s;
	}

	// DIV, SQRT or RSQRT on lanes of VF0-VF8 whose result is exact and whose divisor is not zero, then WAITQ;
	// nothing reads Q while the divide runs.
	Step Divide()
	{
		if (const u32 op = DivideOp())
			return {{NOP(), op}, {NOP(), WAITQ()}};
		return {Single()};
	}

	// The divide of `Divide`, or 0 when none with an exact result was drawn.
	// Without `rsqrt` only DIV and SQRT (latency 7).
	u32 DivideOp(bool rsqrt = true)
	{
		for (int tries = 0; tries < 16; ++tries)
		{
			const u32 fs = Pick(9), ft = Pick(9);
			const Lane fsf = AnyLane(), ftf = AnyLane();
			const double s = Start(fs, fsf), t = Start(ft, ftf);
			u32 op = 0;
			switch (Pick(rsqrt ? 3 : 2))
			{
				case 0:
					if (t != 0 && IsSingle(s / t))
						op = DIV(vf(fs), fsf, vf(ft), ftf);
					break;
				case 1:
					if (t > 0 && IsSingle(std::sqrt(t)))
						op = SQRT(vf(ft), ftf);
					break;
				default:
					if (t > 0 && IsSingle(s / std::sqrt(t)))
						op = RSQRT(vf(fs), fsf, vf(ft), ftf);
					break;
			}
			if (op)
				return op;
		}
		return 0;
	}

	// ESADD, ESUM or ERCPR on VF0-VF8 (exact sums of small values, reciprocals of powers of 2), then MFP.
	Step Efu()
	{
		const u32 fs = Pick(9);
		u32 op = Pick(2) ? ESADD(vf(fs)) : ESUM(vf(fs));
		if (Pick(3) == 0)
		{
			const Lane lane = AnyLane();
			const float v = Start(fs, lane);
			int exponent = 0;
			if (v != 0 && std::fabs(std::frexp(v, &exponent)) == 0.5)
				op = ERCPR(vf(fs), lane);
		}
		const Pair read{NOP(), MFP(Dest(), ToVf())};
		if (!m_efuTiming)
			return {{NOP(), op}, {NOP(), WAITP()}, read};
		return EfuTiming(op, read);
	}

	u32 TimingPick(u32 n) { return static_cast<u32>(m_timing() % n); }

	// The EFU op, then the MFP `distance` pairs after it (counting the pairs that run): just before the op's
	// latency runs out, just at it, right after the op, or anywhere up to past it; or after WAITP. Between them
	// NOPs, sometimes a B over one pair (the read lands in the next block) or an FMAC op and a reader of its
	// result, whose wait counts as cycles of the EFU's latency too. Then, half the time, WAITP and a second MFP;
	// else P stays pending into the steps that follow (their branches, loop ends and the next EFU op, which waits
	// for it). Only with `apartTiming` does a divide and its WAITQ run while P is pending, or a reader wait with two
	// writes of its register under way, placed where a wait a cycle shorter or longer would show; both pinned in
	// the EFU timing tests. (With `qTiming` a divide may also come while P is pending, anywhere.)
	Step EfuTiming(u32 op, const Pair& read)
	{
		// microVU's countdowns: the cycle at which P changes, counted from the op's.
		const u32 latency = (op & 0x7ff) == (ESADD(vf(0)) & 0x7ff) ? 11 : 12; // ESUM and ERCPR: 12
		Step s{{NOP(), op}};
		if (m_apartTiming && TimingPick(3) == 0 && ApartEdge(s, latency))
		{
			s.push_back(read);
			SecondRead(s);
			return s;
		}
		u32 distance = 0;
		switch (TimingPick(6))
		{
			case 0: distance = latency - 1; break;
			case 1: distance = latency; break;
			case 2: distance = 1 + TimingPick(2); break;
			case 3:
				s.push_back({NOP(), WAITP()});
				s.push_back(read);
				return s;
			default: distance = 1 + TimingPick(latency + 2); break;
		}
		FillTo(
			s, distance, [this](u32 n) { return TimingPick(n); }, m_apartTiming);
		s.push_back(read);
		SecondRead(s);
		return s;
	}

	// The pairs between an op and its reader, so that the reader runs `distance` pairs after the op: NOPs,
	// sometimes first a B over one pair (the read lands in the next block), sometimes an FMAC op and a reader of
	// its result, whose wait counts as cycles of the op's latency too; with `apart` also the forms of
	// `ApartForm`. `pick` draws from the stream of the step's layout.
	template <typename Pick>
	void FillTo(Step& s, u32 distance, Pick pick, bool apart)
	{
		u32 ran = 0; // pairs run after the op
		if (distance >= 4 && pick(4) == 0)
		{
			s.push_back({NOP(), B(2)});
			s.push_back({NOP(), NOPL()});
			s.push_back({NOP(), NOPL()}); // skipped
			ran = 2;
		}
		while (ran + 1 < distance)
		{
			const u32 left = distance - 1 - ran;
			if (apart && left >= 2 && ApartForm(s, left, ran))
				continue;
			if (left >= 2 && pick(6) == 0)
			{
				// VF21 and VF22 are written by nothing else (and not compared).
				s.push_back({ABS(X, vf(21), vf(0)), NOPL()});
				s.push_back({ABS(X, vf(22), vf(21)), NOPL()});
				ran += 2;
			}
			else
			{
				s.push_back({NOP(), NOPL()});
				++ran;
			}
		}
	}

	// Half the time WAITP and a second MFP; whether they were added.
	bool SecondRead(Step& s)
	{
		if (!TimingPick(2))
			return false;
		static constexpr u32 masks[] = {15, 8, 4, 2, 1, 12, 3, 10, 5, 14, 7, 9, 6, 11, 13};
		s.push_back({NOP(), WAITP()});
		s.push_back({NOP(), MFP(masks[TimingPick(std::size(masks))], vf(16 + TimingPick(5)))});
		return true;
	}

	u32 QPick(u32 n) { return static_cast<u32>(m_qStream() % n); }

	// ADDq of VF0's x, y and z lanes: Q itself, in one to three of those lanes of VF9-VF15.
	Pair QRead()
	{
		static constexpr u32 masks[] = {8, 4, 2, 12, 10, 6, 14};
		return {ADDq(masks[QPick(std::size(masks))], vf(9 + QPick(7)), vf(0)), NOPL()};
	}

	// A divide, then ADDq reads Q just before the divide's latency runs out, just at it, right after the divide,
	// or anywhere up to past it, with NOPs between, sometimes a B over one pair (the read in the next block) or
	// an FMAC op and a reader of its result (a wait inside the latency). Then, two times in three, WAITQ and,
	// half of those, a second read; else Q stays pending into the steps that follow (their waits, branches, loop
	// ends and the next divide, which waits for it). A pending P is left as it is.
	Step QTiming()
	{
		const u32 op = DivideOp();
		if (!op)
			return {Single()};
		Step s;
		s.push_back({NOP(), op});
		// The cycle at which Q changes, counted from the divide's: 13 for RSQRT, 7 for DIV and SQRT.
		const u32 latency = (op & 0x7ff) == (RSQRT(vf(0), LaneX, vf(0), LaneX) & 0x7ff) ? 13 : 7;
		u32 distance = 0;
		switch (QPick(5))
		{
			case 0: distance = latency - 1; break;
			case 1: distance = latency; break;
			case 2: distance = 1 + QPick(2); break;
			default: distance = 1 + QPick(latency + 2); break;
		}
		FillTo(
			s, distance, [this](u32 n) { return QPick(n); }, false);
		s.push_back(QRead());
		if (QPick(3))
		{
			s.push_back({NOP(), WAITQ()});
			if (QPick(2))
				s.push_back(QRead());
		}
		return s;
	}

	// The pairs between the EFU op and its MFP hold one of the timing forms, placed so that the MFP comes where a
	// cycle either way shows: one cycle after P lands by the wait for Q until the divide's latency has passed (a
	// cycle before it by a wait that ended at the divide's finish), or one cycle after P lands by the wait for the
	// newer write of VF22 (a cycle before it by a wait for the older one). NOPs before and after the form, split at
	// random. False (nothing pushed) when the program already has the other form or no divide was drawn.
	bool ApartEdge(Step& s, u32 latency)
	{
		const bool divide = TimingPick(2) == 0;
		const Case::Apart form = divide ? Case::Apart::Divide : Case::Apart::TwoWrites;
		if (m_case->apart != Case::Apart::None && m_case->apart != form)
			return false;
		const u32 op = divide ? DivideOp(false) : 0;
		if (divide && !op)
			return false;
		// The MFP's cycle is (NOPs) + 9 with the divide, (NOPs) + 12 with the two writes.
		const u32 nops = divide ? latency - 9 : latency - 11;
		const u32 before = TimingPick(nops + 1);
		for (u32 n = 0; n < before; ++n)
			s.push_back({NOP(), NOPL()});
		if (divide)
		{
			s.push_back({NOP(), op});
			s.push_back({NOP(), WAITQ()});
		}
		else
			TwoWrites(s, 0);
		for (u32 n = before; n < nops; ++n)
			s.push_back({NOP(), NOPL()});
		m_case->apart = form;
		return true;
	}

	// ABS.x VF21 <- VF0, ABS.x VF22 <- VF21 (which waits), `gap` NOPs, ABS.x VF22 <- VF0, ABS.x VF21 <- VF22: the
	// last reads VF22 with both writes of it under way (for a gap up to 1).
	static void TwoWrites(Step& s, u32 gap)
	{
		s.push_back({ABS(X, vf(21), vf(0)), NOPL()});
		s.push_back({ABS(X, vf(22), vf(21)), NOPL()});
		for (u32 n = 0; n < gap; ++n)
			s.push_back({NOP(), NOPL()});
		s.push_back({ABS(X, vf(22), vf(0)), NOPL()});
		s.push_back({ABS(X, vf(21), vf(22)), NOPL()});
	}

	// One of the timing forms, drawn half the time where the program has none or has that one: a divide (its exact
	// result, from VF0-VF8) and WAITQ, or the two writes of VF22 with up to one NOP between.
	bool ApartForm(Step& s, u32 left, u32& ran)
	{
		if (TimingPick(2) != 0)
			return false;
		const bool divide = TimingPick(2) == 0;
		const Case::Apart form = divide ? Case::Apart::Divide : Case::Apart::TwoWrites;
		Case& c = *m_case;
		if (c.apart != Case::Apart::None && c.apart != form)
			return false;
		if (divide)
		{
			const u32 op = DivideOp();
			if (!op)
				return false;
			s.push_back({NOP(), op});
			s.push_back({NOP(), WAITQ()});
			ran += 2;
		}
		else
		{
			if (left < 4)
				return false;
			const u32 gap = left >= 5 ? TimingPick(2) : 0;
			TwoWrites(s, gap);
			ran += 4 + gap;
		}
		c.apart = form;
		return true;
	}

	// FTOI of VF0-VF8 into a lower register, and sometimes ITOF of it back into an FMAC register.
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

	// XGKICK of the packet; the base register is written two pairs before the kick.
	Step Kick()
	{
		const Vi base = ToVi();
		return {{NOP(), IADDIU(base, vi(0), KickPacket)}, {NOP(), NOPL()}, {NOP(), XGKICK(base)}};
	}

	u32 Lower()
	{
		const Vi qBase = vi(13);
		const bool window = m_case->window;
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
			case 10: return LQ(Dest(), ToVf(), qBase, static_cast<int>(Pick(8)));
			case 11: return SQ(Dest(), FromVf(), qBase, static_cast<int>(Pick(8)));
			case 12:
			{
				if (window) // the window's stores stay clear of VU1's control registers
					return Pick(2) ? LQ(Dest(), ToVf(), qBase, static_cast<int>(Pick(8))) : NOPL();
				const u32 d = Dest();
				switch (Pick(4))
				{
					case 0: return LQI(d, ToVf(), qBase);
					case 1: return LQD(d, ToVf(), qBase);
					case 2: return SQI(d, FromVf(), qBase);
					default: return SQD(d, FromVf(), qBase);
				}
			}
			case 13: return ILW(LaneMask(), ToVi(), vi(14), static_cast<int>(Pick(4)));
			case 14: return Pick(2) ? RINIT(FromVf(), AnyLane()) : RXOR(FromVf(), AnyLane());
			case 15: return Pick(2) ? RGET(Dest(), ToVf()) : RNEXT(Dest(), ToVf());
			default:
				return Pick(2) ? ISW(Dest(), AnyVi(), vi(14), static_cast<int>(Pick(4)))
							   : ISWR(Dest(), AnyVi(), vi(14));
		}
	}

	u32 m_seed;
	bool m_superVuOps;
	bool m_efuTiming;
	bool m_apartTiming;
	bool m_qTiming;
	std::mt19937 m_timing;
	std::mt19937 m_qStream;
	Case* m_case = nullptr;
	bool m_statusReads = false;
};

std::string PairNames(const Pair& p)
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
	if (p.upper & BitI)
		return name(true, p.upper & ~BitI) + " / I=" + std::to_string(AsFloat(p.lower)).substr(0, 5);
	return name(true, p.upper) + " / " + name(false, p.lower);
}

// "ADDx.xyzw / IADD" per pair, from the disassembler's text.
std::string Names(const Case& c)
{
	std::string out;
	for (const Step& step : c.body)
		for (const Pair& p : step)
			out += PairNames(p) + "; ";
	return out;
}

size_t PairCount(const Case& c)
{
	size_t n = 0;
	for (const Step& step : c.body)
		n += step.size();
	return n;
}
// Drops steps while `fails` holds for the smaller case, then the loop.
template <typename Fails>
Case ShrinkCase(Case c, Fails fails)
{
	for (size_t n = c.body.size(); n-- > 0;)
	{
		Case smaller = c;
		smaller.body.erase(smaller.body.begin() + static_cast<std::ptrdiff_t>(n));
		if (fails(smaller))
			c = smaller;
	}
	if (c.rounds)
	{
		Case straight = c;
		straight.rounds = 0;
		if (fails(straight))
			c = straight;
	}
	return c;
}
} // namespace vudiff
