#pragma once

// Seeded VU programs on operands whose FMAC results are exact, for holding microVU to the interpreter.

#include "VuTestEncoder.h"

#include <random>
#include <string>

namespace mvutest
{
using namespace vutest;

// A straight-line FMAC program on operands whose results are exact: multiplies read only VF1-VF8, which nothing
// writes, so products stay small; results go to VF9-VF15 and ACC, which the adds, maxima and minima may read.
class FmacProgramMaker
{
public:
	explicit FmacProgramMaker(u32 seed) : m_rng(seed) {}

	u32 Value()
	{
		static constexpr float values[] = {0.0f, -0.0f, 0.25f, -0.5f, 1.0f, -1.0f, 1.5f, -2.0f, 3.0f, -3.0f, 0.75f};
		return std::bit_cast<u32>(values[Pick(std::size(values))]);
	}

	Program Make(std::string& listing)
	{
		Program p;
		const u32 count = 1 + Pick(8);
		for (u32 i = 0; i < count; ++i)
		{
			const u32 word = Instruction();
			listing += std::to_string(word) + " ";
			if (Pick(6) == 0)
				p.withI(word, Value());
			else
				p.pair(word, NOPL());
		}
		p.end(NOP(), NOPL()).pair(NOP(), NOPL());
		return p;
	}

	u32 Pick(size_t n) { return static_cast<u32>(m_rng() % n); }

	u32 Dest()
	{
		static constexpr u32 masks[] = {15, 8, 4, 2, 1, 12, 3, 10, 5, 14, 7, 9, 6, 11, 13};
		return masks[Pick(std::size(masks))];
	}
	Vf Source() { return vf(Pick(9)); }     // VF0-VF8, never written
	Vf AnySource() { return vf(Pick(16)); } // VF0-VF15
	Vf Target() { return vf(9 + Pick(7)); } // VF9-VF15

	// One upper FMAC word of the exact domain.
	u32 Instruction()
	{
		using Vec = u32 (*)(u32, Vf, Vf, Vf);
		using Acc = u32 (*)(u32, Vf, Vf);
		using Sca = u32 (*)(u32, Vf, Vf);
		using AccSca = u32 (*)(u32, Vf);
		static constexpr Vec addLike[] = {ADD,  SUB,  MAX,  MINI, ADDx, ADDy, ADDz,  ADDw,  SUBx,  SUBy,
										  SUBz, SUBw, MAXx, MAXy, MAXz, MAXw, MINIx, MINIy, MINIz, MINIw};
		static constexpr Vec mulLike[] = {MUL,   MADD,  MSUB,  MULx,  MULy,  MULz,  MULw, MADDx,
										  MADDy, MADDz, MADDw, MSUBx, MSUBy, MSUBz, MSUBw};
		static constexpr Acc accAdd[] = {ADDA, SUBA, ADDAx, ADDAy, ADDAz, ADDAw, SUBAx, SUBAy, SUBAz, SUBAw};
		static constexpr Acc accMul[] = {MULA,   MADDA,  MSUBA,  MULAx,  MULAy,  MULAz,  MULAw, MADDAx,
										 MADDAy, MADDAz, MADDAw, MSUBAx, MSUBAy, MSUBAz, MSUBAw};
		static constexpr Sca scaAdd[] = {ADDq, SUBq, ADDi, SUBi, MAXi, MINIi};
		static constexpr Sca scaMul[] = {MULq, MADDq, MSUBq, MULi, MADDi, MSUBi};
		static constexpr AccSca accScaAdd[] = {ADDAq, SUBAq, ADDAi, SUBAi};
		static constexpr AccSca accScaMul[] = {MULAq, MADDAq, MSUBAq, MULAi, MADDAi, MSUBAi};
		switch (Pick(9))
		{
			case 0: return addLike[Pick(std::size(addLike))](Dest(), Target(), AnySource(), AnySource());
			case 1: return mulLike[Pick(std::size(mulLike))](Dest(), Target(), Source(), Source());
			case 2: return accAdd[Pick(std::size(accAdd))](Dest(), AnySource(), AnySource());
			case 3: return accMul[Pick(std::size(accMul))](Dest(), Source(), Source());
			case 4: return scaAdd[Pick(std::size(scaAdd))](Dest(), Target(), AnySource());
			case 5: return scaMul[Pick(std::size(scaMul))](Dest(), Target(), Source());
			case 6: return accScaAdd[Pick(std::size(accScaAdd))](Dest(), AnySource());
			case 7: return accScaMul[Pick(std::size(accScaMul))](Dest(), Source());
			default: return Pick(2) ? OPMULA(Source(), Source()) : OPMSUB(Target(), Source(), Source());
		}
	}

private:
	std::mt19937 m_rng;
};

} // namespace mvutest
