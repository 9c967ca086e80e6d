#pragma once

// A small assembler for vector-unit micro programs, written from the instruction formats alone: it never looks at
// the opcode tables it helps to test. One function per mnemonic returns the 32-bit word; Program lays out pairs
// (lower word first, then upper) and resolves branch labels.
//
// Operand order follows the VU assembly syntax: destination first. Lane masks are the 4-bit dest values.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vutest
{
using u32 = std::uint32_t;

struct Vf
{
	u32 n;
};
struct Vi
{
	u32 n;
};
constexpr Vf vf(u32 n)
{
	return Vf{n};
}
constexpr Vi vi(u32 n)
{
	return Vi{n};
}

// dest masks
inline constexpr u32 X = 8, Y = 4, Z = 2, W = 1;
inline constexpr u32 XY = X | Y, XZ = X | Z, XYZ = X | Y | Z, XYZW = 15;
// single lanes (bc, fsf, ftf)
enum Lane : u32
{
	LaneX = 0,
	LaneY = 1,
	LaneZ = 2,
	LaneW = 3,
};

// Control bits of an upper word.
inline constexpr u32 BitI = 1u << 31, BitE = 1u << 30, BitM = 1u << 29, BitD = 1u << 28, BitT = 1u << 27;

// ---- Upper instructions -----------------------------------------------------------------------------------------
#define VUTEST_UPPER_VECTOR(NAME) u32 NAME(u32 dest, Vf fd, Vf fs, Vf ft);
#define VUTEST_UPPER_BC(NAME)                                                                                          \
	u32 NAME##x(u32 dest, Vf fd, Vf fs, Vf ft);                                                                        \
	u32 NAME##y(u32 dest, Vf fd, Vf fs, Vf ft);                                                                        \
	u32 NAME##z(u32 dest, Vf fd, Vf fs, Vf ft);                                                                        \
	u32 NAME##w(u32 dest, Vf fd, Vf fs, Vf ft);
#define VUTEST_UPPER_SCALAR(NAME) u32 NAME(u32 dest, Vf fd, Vf fs);
#define VUTEST_ACC_VECTOR(NAME)   u32 NAME(u32 dest, Vf fs, Vf ft);
#define VUTEST_ACC_BC(NAME)                                                                                            \
	u32 NAME##x(u32 dest, Vf fs, Vf ft);                                                                               \
	u32 NAME##y(u32 dest, Vf fs, Vf ft);                                                                               \
	u32 NAME##z(u32 dest, Vf fs, Vf ft);                                                                               \
	u32 NAME##w(u32 dest, Vf fs, Vf ft);
#define VUTEST_ACC_SCALAR(NAME) u32 NAME(u32 dest, Vf fs);

VUTEST_UPPER_VECTOR(ADD)
VUTEST_UPPER_VECTOR(SUB)
VUTEST_UPPER_VECTOR(MUL)
VUTEST_UPPER_VECTOR(MADD)
VUTEST_UPPER_VECTOR(MSUB)
VUTEST_UPPER_VECTOR(MAX)
VUTEST_UPPER_VECTOR(MINI)
VUTEST_UPPER_BC(ADD)
VUTEST_UPPER_BC(SUB)
VUTEST_UPPER_BC(MUL)
VUTEST_UPPER_BC(MADD)
VUTEST_UPPER_BC(MSUB)
VUTEST_UPPER_BC(MAX)
VUTEST_UPPER_BC(MINI)
VUTEST_UPPER_SCALAR(ADDq)
VUTEST_UPPER_SCALAR(SUBq)
VUTEST_UPPER_SCALAR(MULq)
VUTEST_UPPER_SCALAR(MADDq)
VUTEST_UPPER_SCALAR(MSUBq)
VUTEST_UPPER_SCALAR(ADDi)
VUTEST_UPPER_SCALAR(SUBi)
VUTEST_UPPER_SCALAR(MULi)
VUTEST_UPPER_SCALAR(MADDi)
VUTEST_UPPER_SCALAR(MSUBi)
VUTEST_UPPER_SCALAR(MAXi)
VUTEST_UPPER_SCALAR(MINIi)
VUTEST_ACC_VECTOR(ADDA)
VUTEST_ACC_VECTOR(SUBA)
VUTEST_ACC_VECTOR(MULA)
VUTEST_ACC_VECTOR(MADDA)
VUTEST_ACC_VECTOR(MSUBA)
VUTEST_ACC_BC(ADDA)
VUTEST_ACC_BC(SUBA)
VUTEST_ACC_BC(MULA)
VUTEST_ACC_BC(MADDA)
VUTEST_ACC_BC(MSUBA)
VUTEST_ACC_SCALAR(ADDAq)
VUTEST_ACC_SCALAR(SUBAq)
VUTEST_ACC_SCALAR(MULAq)
VUTEST_ACC_SCALAR(MADDAq)
VUTEST_ACC_SCALAR(MSUBAq)
VUTEST_ACC_SCALAR(ADDAi)
VUTEST_ACC_SCALAR(SUBAi)
VUTEST_ACC_SCALAR(MULAi)
VUTEST_ACC_SCALAR(MADDAi)
VUTEST_ACC_SCALAR(MSUBAi)
#undef VUTEST_UPPER_VECTOR
#undef VUTEST_UPPER_BC
#undef VUTEST_UPPER_SCALAR
#undef VUTEST_ACC_VECTOR
#undef VUTEST_ACC_BC
#undef VUTEST_ACC_SCALAR

u32 OPMULA(Vf fs, Vf ft); // ACC.xyz
u32 OPMSUB(Vf fd, Vf fs, Vf ft);
u32 ITOF0(u32 dest, Vf ft, Vf fs);
u32 ITOF4(u32 dest, Vf ft, Vf fs);
u32 ITOF12(u32 dest, Vf ft, Vf fs);
u32 ITOF15(u32 dest, Vf ft, Vf fs);
u32 FTOI0(u32 dest, Vf ft, Vf fs);
u32 FTOI4(u32 dest, Vf ft, Vf fs);
u32 FTOI12(u32 dest, Vf ft, Vf fs);
u32 FTOI15(u32 dest, Vf ft, Vf fs);
u32 ABS(u32 dest, Vf ft, Vf fs);
u32 CLIP(Vf fs, Vf ft); // CLIPw.xyz fs, ft.w
u32 NOP();

// ---- Lower instructions -----------------------------------------------------------------------------------------
u32 LQ(u32 dest, Vf ft, Vi is, int imm11);
u32 SQ(u32 dest, Vf fs, Vi it, int imm11);
u32 ILW(u32 dest, Vi it, Vi is, int imm11);
u32 ISW(u32 dest, Vi it, Vi is, int imm11);
u32 IADDIU(Vi it, Vi is, u32 imm15);
u32 ISUBIU(Vi it, Vi is, u32 imm15);
u32 FCEQ(u32 imm24);
u32 FCSET(u32 imm24);
u32 FCAND(u32 imm24);
u32 FCOR(u32 imm24);
u32 FSEQ(Vi it, u32 imm12);
u32 FSSET(u32 imm12);
u32 FSAND(Vi it, u32 imm12);
u32 FSOR(Vi it, u32 imm12);
u32 FMEQ(Vi it, Vi is);
u32 FMAND(Vi it, Vi is);
u32 FMOR(Vi it, Vi is);
u32 FCGET(Vi it);
u32 B(int imm11);
u32 BAL(Vi it, int imm11);
u32 JR(Vi is);
u32 JALR(Vi it, Vi is);
u32 IBEQ(Vi it, Vi is, int imm11);
u32 IBNE(Vi it, Vi is, int imm11);
u32 IBLTZ(Vi is, int imm11);
u32 IBGTZ(Vi is, int imm11);
u32 IBLEZ(Vi is, int imm11);
u32 IBGEZ(Vi is, int imm11);
u32 IADD(Vi id, Vi is, Vi it);
u32 ISUB(Vi id, Vi is, Vi it);
u32 IADDI(Vi it, Vi is, int imm5);
u32 IAND(Vi id, Vi is, Vi it);
u32 IOR(Vi id, Vi is, Vi it);
u32 MOVE(u32 dest, Vf ft, Vf fs);
u32 MR32(u32 dest, Vf ft, Vf fs);
u32 LQI(u32 dest, Vf ft, Vi is);
u32 SQI(u32 dest, Vf fs, Vi it);
u32 LQD(u32 dest, Vf ft, Vi is);
u32 SQD(u32 dest, Vf fs, Vi it);
u32 DIV(Vf fs, Lane fsf, Vf ft, Lane ftf);
u32 SQRT(Vf ft, Lane ftf);
u32 RSQRT(Vf fs, Lane fsf, Vf ft, Lane ftf);
u32 WAITQ();
u32 MTIR(Vi it, Vf fs, Lane fsf);
u32 MFIR(u32 dest, Vf ft, Vi is);
u32 ILWR(u32 dest, Vi it, Vi is);
u32 ISWR(u32 dest, Vi it, Vi is);
u32 RNEXT(u32 dest, Vf ft);
u32 RGET(u32 dest, Vf ft);
u32 RINIT(Vf fs, Lane fsf);
u32 RXOR(Vf fs, Lane fsf);
u32 MFP(u32 dest, Vf ft);
u32 XTOP(Vi it);
u32 XITOP(Vi it);
u32 XGKICK(Vi is);
// The EFU forms take their lane mask from the hardware form of each (ESADD.xyz, ESUM.xyzw, EATANxy.xy, ...).
u32 ESADD(Vf fs);
u32 ERSADD(Vf fs);
u32 ELENG(Vf fs);
u32 ERLENG(Vf fs);
u32 EATANxy(Vf fs);
u32 EATANxz(Vf fs);
u32 ESUM(Vf fs);
u32 ESQRT(Vf fs, Lane fsf);
u32 ERSQRT(Vf fs, Lane fsf);
u32 ERCPR(Vf fs, Lane fsf);
u32 WAITP();
u32 ESIN(Vf fs, Lane fsf);
u32 EATAN(Vf fs, Lane fsf);
u32 EEXP(Vf fs, Lane fsf);

// The lower no-operation: MOVE with fs and ft 0 (it writes nothing).
inline u32 NOPL()
{
	return MOVE(0, vf(0), vf(0));
}

// Branches to a label of a Program: the offset is filled in when the program is laid out.
struct LabelRef
{
	u32 word; // the branch with imm11 = 0
	std::string label;
};
LabelRef B(const std::string& label);
LabelRef BAL(Vi it, const std::string& label);
LabelRef IBEQ(Vi it, Vi is, const std::string& label);
LabelRef IBNE(Vi it, Vi is, const std::string& label);
LabelRef IBLTZ(Vi is, const std::string& label);
LabelRef IBGTZ(Vi is, const std::string& label);
LabelRef IBLEZ(Vi is, const std::string& label);
LabelRef IBGEZ(Vi is, const std::string& label);

// The pair layout of a micro program.
class Program
{
public:
	Program& pair(u32 upper, u32 lower);
	Program& pair(u32 upper, const LabelRef& lower);
	// An upper word with the I bit: the lower word is the 32-bit value loaded into I.
	Program& withI(u32 upper, u32 iValue) { return pair(upper | BitI, iValue); }
	// Pair with the E bit on the upper word: the program ends after the next pair.
	Program& end(u32 upper, u32 lower) { return pair(upper | BitE, lower); }
	Program& label(const std::string& name);

	// Byte address of a label or of pair n.
	u32 address(const std::string& name) const;
	u32 size() const { return static_cast<u32>(m_words.size() * 4); }
	// Lower, upper, lower, upper, ... with every label resolved (throws std::out_of_range for an unknown one).
	std::vector<u32> words() const;
	// Copies the words into micro memory at a byte offset.
	void loadInto(void* microMem, u32 byteOffset = 0) const;

private:
	struct Fixup
	{
		size_t wordIndex;
		std::string label;
	};
	std::vector<u32> m_words;
	std::vector<Fixup> m_fixups;
	std::map<std::string, u32> m_labels;
};
} // namespace vutest
