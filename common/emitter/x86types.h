#pragma once

// Operand model of the x86 emitter: typed registers, address expressions and memory operands.
//
// Every operand answers its width in bytes: 0 (untyped memory), 1, 2, 4, 8 (MMX register or 64-bit memory)
// or 16 (XMM register or 128-bit memory). Address expressions are built with operators on 32-bit registers
// (`ebx + eax * 4 + 16`) and turned into memory operands, which reduce them to the base/index/scale form the
// ModRM/SIB encoder writes. After reduction a lone register sits in the index with scale 0 and no base, and a
// lone esp sits in both base and index (index 4 in a SIB byte means "no index").

#include "Utilities/Types.h"

namespace x86Emitter
{

class x86Operand
{
public:
	virtual int OperandWidth() const = 0;

protected:
	constexpr x86Operand() = default;
	constexpr x86Operand(const x86Operand&) = default;
	constexpr x86Operand& operator=(const x86Operand&) = default;
	~x86Operand() = default;
};

class x86RegisterBase : public x86Operand
{
public:
	// x86 register number 0-7; -1 means "no register".
	s32 Id;

	constexpr explicit x86RegisterBase(s32 id = -1) : Id(id) {}
	constexpr bool IsEmpty() const { return Id < 0; }
};

template <int Width>
class x86Register : public x86RegisterBase
{
public:
	static constexpr int Bytes = Width;

	constexpr explicit x86Register(s32 id = -1) : x86RegisterBase(id) {}
	int OperandWidth() const override { return Width; }
	constexpr bool operator==(const x86Register& other) const { return Id == other.Id; }
};

using x86Reg8 = x86Register<1>;
using x86Reg16 = x86Register<2>;
using x86Reg32 = x86Register<4>;
using x86RegMMX = x86Register<8>;
using x86RegXMM = x86Register<16>;

inline constexpr x86Reg32 eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7};
inline constexpr x86Reg16 ax{0}, cx{1}, dx{2}, bx{3}, sp{4}, bp{5}, si{6}, di{7};
inline constexpr x86Reg8 al{0}, cl{1}, dl{2}, bl{3}, ah{4}, ch{5}, dh{6}, bh{7};
inline constexpr x86RegMMX mm0{0}, mm1{1}, mm2{2}, mm3{3}, mm4{4}, mm5{5}, mm6{6}, mm7{7};
inline constexpr x86RegXMM xmm0{0}, xmm1{1}, xmm2{2}, xmm3{3}, xmm4{4}, xmm5{5}, xmm6{6}, xmm7{7};
inline constexpr x86Reg32 noReg32{-1};

// Instruction families: the value is the ModRM reg-field extension or the condition code.
enum class G1 : u8
{
	ADD = 0,
	OR = 1,
	ADC = 2,
	SBB = 3,
	AND = 4,
	SUB = 5,
	XOR = 6,
	CMP = 7,
};

enum class G2 : u8
{
	ROL = 0,
	ROR = 1,
	RCL = 2,
	RCR = 3,
	SHL = 4,
	SHR = 5,
	SAR = 7,
};

enum class G3 : u8
{
	NOT = 2,
	NEG = 3,
	MUL = 4,
	IMUL = 5,
	DIV = 6,
	IDIV = 7,
};

enum class IncDec : u8
{
	INC = 0,
	DEC = 1,
};

enum class Cond : s8
{
	Always = -1,
	O = 0,
	NO = 1,
	B = 2,
	AE = 3,
	E = 4,
	NE = 5,
	BE = 6,
	A = 7,
	S = 8,
	NS = 9,
	P = 10,
	NP = 11,
	L = 12,
	GE = 13,
	LE = 14,
	G = 15,
};

inline constexpr s32 RegEsp = 4;

// Displacements are 32-bit two's-complement fields: sums wrap exactly as the CPU's address adder does, instead of
// overflowing a signed int (an address such as [0x7FFFFFF0] + 0x20 is legal and means 0x80000010).
constexpr s32 WrapDisplacement(s32 a, s32 b)
{
	return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b));
}
constexpr s32 WrapDisplacementSub(s32 a, s32 b)
{
	return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b));
}
inline constexpr s32 RegEbp = 5;

// An address expression: base + index * factor + displacement (factor 0 means unscaled).
class x86IndirectAddress
{
public:
	s32 Base = -1;
	s32 Index = -1;
	s32 Factor = 0;
	s32 Displacement = 0;

	constexpr x86IndirectAddress() = default;
	constexpr explicit x86IndirectAddress(s32 displacement) : Displacement(displacement) {}
	explicit x86IndirectAddress(const void* absolute) : Displacement(static_cast<s32>(reinterpret_cast<uptr>(absolute)))
	{
	}
	constexpr x86IndirectAddress(const x86Reg32& base, s32 displacement = 0) : Base(base.Id), Displacement(displacement)
	{
	}
	constexpr x86IndirectAddress(const x86Reg32& base, const x86Reg32& index)
		: Base(base.Id), Index(index.Id), Factor(1)
	{
	}
	constexpr x86IndirectAddress(const x86Reg32& base, const x86Reg32& index, s32 factor, s32 displacement = 0)
		: Base(base.Id), Index(index.Id), Factor(factor), Displacement(displacement)
	{
	}

	// Adds one more register to the expression. Forms that no x86 address can hold fail an assertion.
	x86IndirectAddress& AddRegister(s32 reg);
	x86IndirectAddress& AddRegister(const x86Reg32& reg) { return AddRegister(reg.Id); }
	x86IndirectAddress& AddScaled(s32 reg, s32 factor);
	x86IndirectAddress& Add(const x86IndirectAddress& other);

	x86IndirectAddress& operator+=(const x86Reg32& reg) { return AddRegister(reg.Id); }
	x86IndirectAddress& operator+=(const x86IndirectAddress& other) { return Add(other); }
	x86IndirectAddress& operator+=(s32 offset)
	{
		Displacement = WrapDisplacement(Displacement, offset);
		return *this;
	}
	x86IndirectAddress& operator-=(s32 offset)
	{
		Displacement = WrapDisplacementSub(Displacement, offset);
		return *this;
	}
};

inline x86IndirectAddress operator+(x86IndirectAddress a, const x86Reg32& r)
{
	return a += r;
}
inline x86IndirectAddress operator+(const x86Reg32& r, x86IndirectAddress a)
{
	return a += r;
}
inline x86IndirectAddress operator+(x86IndirectAddress a, const x86IndirectAddress& b)
{
	return a += b;
}
inline x86IndirectAddress operator+(x86IndirectAddress a, s32 offset)
{
	return a += offset;
}
inline x86IndirectAddress operator-(x86IndirectAddress a, s32 offset)
{
	return a -= offset;
}
inline x86IndirectAddress operator+(const x86Reg32& a, const x86Reg32& b)
{
	return x86IndirectAddress(a) += b;
}
inline x86IndirectAddress operator+(const x86Reg32& r, s32 offset)
{
	return x86IndirectAddress(r, offset);
}
inline x86IndirectAddress operator-(const x86Reg32& r, s32 offset)
{
	return x86IndirectAddress(r, WrapDisplacementSub(0, offset));
}
inline x86IndirectAddress operator+(const x86Reg32& r, const void* p)
{
	return x86IndirectAddress(r, static_cast<s32>(reinterpret_cast<uptr>(p)));
}
inline x86IndirectAddress operator*(const x86Reg32& r, s32 factor)
{
	return x86IndirectAddress(noReg32, r, factor);
}

// A memory operand; this class itself is the untyped (width 0) form. Scale holds the SIB shift (0-3) once
// reduced; before `Reduce` it holds the factor.
class IndirectOperand : public x86Operand
{
public:
	s32 Base = -1;
	s32 Index = -1;
	s32 Scale = 0;
	s32 Displacement = 0;

	IndirectOperand(const x86IndirectAddress& address)
		: Base(address.Base), Index(address.Index), Scale(address.Factor), Displacement(address.Displacement)
	{
		Reduce();
	}
	explicit IndirectOperand(const void* absolute) : Displacement(static_cast<s32>(reinterpret_cast<uptr>(absolute))) {}
	IndirectOperand(const IndirectOperand&) = default;
	IndirectOperand& operator=(const IndirectOperand&) = default;

	int OperandWidth() const override { return 0; }

	void Reduce();

	bool IsAbsolute() const { return Base < 0 && Index < 0; }
	// True when the encoding needs a SIB byte.
	bool NeedsSib() const { return Base >= 0 || Scale != 0; }

	IndirectOperand& operator+=(s32 offset)
	{
		Displacement = WrapDisplacement(Displacement, offset);
		return *this;
	}
	IndirectOperand& operator-=(s32 offset)
	{
		Displacement = WrapDisplacementSub(Displacement, offset);
		return *this;
	}
	IndirectOperand operator+(s32 offset) const
	{
		IndirectOperand r(*this);
		r += offset;
		return r;
	}
	IndirectOperand operator-(s32 offset) const
	{
		IndirectOperand r(*this);
		r -= offset;
		return r;
	}
};

template <int Width>
class IndirectOperandOf : public IndirectOperand
{
public:
	using IndirectOperand::IndirectOperand;
	IndirectOperandOf(const IndirectOperand& other) : IndirectOperand(other) {}

	int OperandWidth() const override { return Width; }

	IndirectOperandOf operator+(s32 offset) const
	{
		IndirectOperandOf r(*this);
		r += offset;
		return r;
	}
	IndirectOperandOf operator-(s32 offset) const
	{
		IndirectOperandOf r(*this);
		r -= offset;
		return r;
	}
};

using IndirectOperand8 = IndirectOperandOf<1>;
using IndirectOperand16 = IndirectOperandOf<2>;
using IndirectOperand32 = IndirectOperandOf<4>;
using IndirectOperand64 = IndirectOperandOf<8>;
using IndirectOperand128 = IndirectOperandOf<16>;

// A memory operand that keeps the width of the operand it was copied from.
class xOperandCopy : public IndirectOperand
{
public:
	s32 Width;

	xOperandCopy(const IndirectOperand& other) : IndirectOperand(other), Width(other.OperandWidth()) {}
	int OperandWidth() const override { return Width; }

	xOperandCopy operator+(s32 offset) const
	{
		xOperandCopy r(*this);
		r += offset;
		return r;
	}
	xOperandCopy operator-(s32 offset) const
	{
		xOperandCopy r(*this);
		r -= offset;
		return r;
	}
};

// Short names for building operands: ptr32[ebx + eax * 4], ptr128[&buffer].
template <typename Operand>
struct OperandMaker
{
	Operand operator[](const x86IndirectAddress& address) const { return Operand(address); }
	Operand operator[](const x86Reg32& reg) const { return Operand(x86IndirectAddress(reg)); }
	Operand operator[](const void* absolute) const { return Operand(absolute); }
};

inline constexpr OperandMaker<IndirectOperand> ptr{};
inline constexpr OperandMaker<IndirectOperand8> ptr8{};
inline constexpr OperandMaker<IndirectOperand16> ptr16{};
inline constexpr OperandMaker<IndirectOperand32> ptr32{};
inline constexpr OperandMaker<IndirectOperand64> ptr64{};
inline constexpr OperandMaker<IndirectOperand128> ptr128{};

} // namespace x86Emitter
