/*
 * Builds 32-bit VU instruction words by ORing masked fields together, then lays the words out as
 * micro programs. The constexpr helpers each own one encoding format, and the mnemonic functions
 * only supply opcode or row numbers and put their operands in the order the helper expects. The
 * label forms of the branches return a word with a zero offset plus a name. Program stores that
 * word at once, notes its index, and fills in the offset when words() or loadInto() runs, so a
 * label may be defined before or after the branches that use it.
 */
#include "VuTestEncoder.h"

#include <cstring>
#include <stdexcept>

namespace vutest
{
namespace
{
// Keeps the low 5 bits, so a register number above 31 wraps instead of spilling into the next
// field: 33 encodes as 1. field5(3, 11) gives 0x1800.
constexpr u32 field5(u32 v, u32 shift)
{
	return (v & 0x1F) << shift;
}
// X (8) lands on bit 24 and W (1) on bit 21. The lower sub-table forms also send the packed
// lanes() value through here, since fsf and ftf share these four bits.
constexpr u32 destBits(u32 dest)
{
	return (dest & 0xF) << 21;
}
// Stores a signed value as 11-bit two's complement: -1 becomes 0x7FF. Values from -1024 to 1023
// keep their meaning; anything outside loses its upper bits without an error, so 1024 encodes the
// same as -1024.
constexpr u32 imm11(int v)
{
	return static_cast<u32>(v) & 0x7FF;
}

// Upper-64 table: opcode in bits 0-5, fd 6-10, fs 11-15, ft 16-20, dest 21-24.
constexpr u32 upper(u32 op, u32 dest, u32 fd, u32 fs, u32 ft)
{
	// ADD(XYZW, vf(1), vf(2), vf(3)) combines 0x01E00000, 0x00030000, 0x1000, 0x40 and opcode 0x28
	// into 0x01E31068. Bits 25-31 stay zero, which leaves room for BitI, BitE, BitM, BitD and BitT
	// to be ORed in later.
	return destBits(dest) | field5(ft, 16) | field5(fs, 11) | field5(fd, 6) | (op & 0x3F);
}
// Upper sub-tables: bits 0-1 pick the sub-table (opcode 60 + k), bits 6-10 the row.
constexpr u32 upperSub(u32 k, u32 row, u32 dest, u32 fs, u32 ft)
{
	// The row takes the place of fd, so these forms have no fd operand. k is not masked and must
	// be 0 to 3, giving opcodes 0x3C to 0x3F; a larger k would carry into the row field.
	return destBits(dest) | field5(ft, 16) | field5(fs, 11) | field5(row, 6) | (60 + k);
}
// Lower-128 table: opcode in bits 25-31.
constexpr u32 lower128(u32 op)
{
	// Opcode 64 in this position would be bit 31, which is the constant 0x80000000 that lower64
	// and lowerSub start from.
	return (op & 0x7F) << 25;
}
// Lower-64 table (opcode 64), function in bits 0-5.
constexpr u32 lower64(u32 fn, u32 it, u32 is, u32 id)
{
	// The parameters run it, is, id, from the highest field to the lowest, while the mnemonics
	// take id first. Callers have to reorder their operands.
	return 0x80000000u | field5(it, 16) | field5(is, 11) | field5(id, 6) | (fn & 0x3F);
}
// Lower sub-tables: function 60 + k, row in bits 6-10.
constexpr u32 lowerSub(u32 k, u32 row, u32 dest, u32 ft, u32 fs)
{
	// ft comes before fs here, the reverse of upperSub. Both are plain u32, so the compiler will
	// not notice a swapped pair. As in upperSub, k must be 0 to 3.
	return 0x80000000u | destBits(dest) | field5(ft, 16) | field5(fs, 11) | field5(row, 6) | (60 + k);
}
} // namespace

// ---- Upper ------------------------------------------------------------------------------------------------------
#define VUTEST_UPPER_VECTOR(NAME, OP)                                                                                  \
	u32 NAME(u32 dest, Vf fd, Vf fs, Vf ft)                                                                            \
	{                                                                                                                  \
		return upper(OP, dest, fd.n, fs.n, ft.n);                                                                      \
	}
// The generator macros here take opcode arguments that the header's macros of the same names do
// not, which works because the header undefines its own. Broadcast bases lie 4 apart, as lanes x
// to w take base + 0 to base + 3: MULx to MULw are 24 to 27, and MULq follows at 28. In the ACC
// broadcast forms the lane is the sub-table number k instead, and the row selects the operation.
VUTEST_UPPER_VECTOR(ADD, 40)
VUTEST_UPPER_VECTOR(MADD, 41)
VUTEST_UPPER_VECTOR(MUL, 42)
VUTEST_UPPER_VECTOR(MAX, 43)
VUTEST_UPPER_VECTOR(SUB, 44)
VUTEST_UPPER_VECTOR(MSUB, 45)
VUTEST_UPPER_VECTOR(MINI, 47)

#define VUTEST_UPPER_BC(NAME, BASE)                                                                                    \
	u32 NAME##x(u32 dest, Vf fd, Vf fs, Vf ft)                                                                         \
	{                                                                                                                  \
		return upper(BASE + 0, dest, fd.n, fs.n, ft.n);                                                                \
	}                                                                                                                  \
	u32 NAME##y(u32 dest, Vf fd, Vf fs, Vf ft)                                                                         \
	{                                                                                                                  \
		return upper(BASE + 1, dest, fd.n, fs.n, ft.n);                                                                \
	}                                                                                                                  \
	u32 NAME##z(u32 dest, Vf fd, Vf fs, Vf ft)                                                                         \
	{                                                                                                                  \
		return upper(BASE + 2, dest, fd.n, fs.n, ft.n);                                                                \
	}                                                                                                                  \
	u32 NAME##w(u32 dest, Vf fd, Vf fs, Vf ft)                                                                         \
	{                                                                                                                  \
		return upper(BASE + 3, dest, fd.n, fs.n, ft.n);                                                                \
	}
VUTEST_UPPER_BC(ADD, 0)
VUTEST_UPPER_BC(SUB, 4)
VUTEST_UPPER_BC(MADD, 8)
VUTEST_UPPER_BC(MSUB, 12)
VUTEST_UPPER_BC(MAX, 16)
VUTEST_UPPER_BC(MINI, 20)
VUTEST_UPPER_BC(MUL, 24)

#define VUTEST_UPPER_SCALAR(NAME, OP)                                                                                  \
	u32 NAME(u32 dest, Vf fd, Vf fs)                                                                                   \
	{                                                                                                                  \
		return upper(OP, dest, fd.n, fs.n, 0);                                                                         \
	}
VUTEST_UPPER_SCALAR(MULq, 28)
VUTEST_UPPER_SCALAR(MAXi, 29)
VUTEST_UPPER_SCALAR(MULi, 30)
VUTEST_UPPER_SCALAR(MINIi, 31)
VUTEST_UPPER_SCALAR(ADDq, 32)
VUTEST_UPPER_SCALAR(MADDq, 33)
VUTEST_UPPER_SCALAR(ADDi, 34)
VUTEST_UPPER_SCALAR(MADDi, 35)
VUTEST_UPPER_SCALAR(SUBq, 36)
VUTEST_UPPER_SCALAR(MSUBq, 37)
VUTEST_UPPER_SCALAR(SUBi, 38)
VUTEST_UPPER_SCALAR(MSUBi, 39)

#define VUTEST_ACC_VECTOR(NAME, K, ROW)                                                                                \
	u32 NAME(u32 dest, Vf fs, Vf ft)                                                                                   \
	{                                                                                                                  \
		return upperSub(K, ROW, dest, fs.n, ft.n);                                                                     \
	}
VUTEST_ACC_VECTOR(ADDA, 0, 10)
VUTEST_ACC_VECTOR(MADDA, 1, 10)
VUTEST_ACC_VECTOR(MULA, 2, 10)
VUTEST_ACC_VECTOR(SUBA, 0, 11)
VUTEST_ACC_VECTOR(MSUBA, 1, 11)

#define VUTEST_ACC_BC(NAME, ROW)                                                                                       \
	u32 NAME##x(u32 dest, Vf fs, Vf ft)                                                                                \
	{                                                                                                                  \
		return upperSub(0, ROW, dest, fs.n, ft.n);                                                                     \
	}                                                                                                                  \
	u32 NAME##y(u32 dest, Vf fs, Vf ft)                                                                                \
	{                                                                                                                  \
		return upperSub(1, ROW, dest, fs.n, ft.n);                                                                     \
	}                                                                                                                  \
	u32 NAME##z(u32 dest, Vf fs, Vf ft)                                                                                \
	{                                                                                                                  \
		return upperSub(2, ROW, dest, fs.n, ft.n);                                                                     \
	}                                                                                                                  \
	u32 NAME##w(u32 dest, Vf fs, Vf ft)                                                                                \
	{                                                                                                                  \
		return upperSub(3, ROW, dest, fs.n, ft.n);                                                                     \
	}
VUTEST_ACC_BC(ADDA, 0)
VUTEST_ACC_BC(SUBA, 1)
VUTEST_ACC_BC(MADDA, 2)
VUTEST_ACC_BC(MSUBA, 3)
VUTEST_ACC_BC(MULA, 6)

#define VUTEST_ACC_SCALAR(NAME, K, ROW)                                                                                \
	u32 NAME(u32 dest, Vf fs)                                                                                          \
	{                                                                                                                  \
		return upperSub(K, ROW, dest, fs.n, 0);                                                                        \
	}
VUTEST_ACC_SCALAR(MULAq, 0, 7)
VUTEST_ACC_SCALAR(MULAi, 2, 7)
VUTEST_ACC_SCALAR(ADDAq, 0, 8)
VUTEST_ACC_SCALAR(MADDAq, 1, 8)
VUTEST_ACC_SCALAR(ADDAi, 2, 8)
VUTEST_ACC_SCALAR(MADDAi, 3, 8)
VUTEST_ACC_SCALAR(SUBAq, 0, 9)
VUTEST_ACC_SCALAR(MSUBAq, 1, 9)
VUTEST_ACC_SCALAR(SUBAi, 2, 9)
VUTEST_ACC_SCALAR(MSUBAi, 3, 9)

u32 OPMULA(Vf fs, Vf ft)
{
	// The lane mask is fixed to XYZ, so there is no dest parameter. Row 11 is shared with SUBA (k
	// 0), MSUBA (k 1) and NOP (k 3).
	return upperSub(2, 11, XYZ, fs.n, ft.n);
}
u32 OPMSUB(Vf fd, Vf fs, Vf ft)
{
	// Opcode 46 is the gap between MSUB (45) and MINI (47) in the vector group.
	return upper(46, XYZ, fd.n, fs.n, ft.n);
}
// ITOF/FTOI/ABS: the destination sits in the ft field.
u32 ITOF0(u32 dest, Vf ft, Vf fs)
{
	// Row 4 holds the four ITOF forms and row 5 the four FTOI forms; k 0 to 3 selects the 0, 4, 12
	// or 15 variant in both.
	return upperSub(0, 4, dest, fs.n, ft.n);
}
u32 ITOF4(u32 dest, Vf ft, Vf fs)
{
	return upperSub(1, 4, dest, fs.n, ft.n);
}
u32 ITOF12(u32 dest, Vf ft, Vf fs)
{
	return upperSub(2, 4, dest, fs.n, ft.n);
}
u32 ITOF15(u32 dest, Vf ft, Vf fs)
{
	return upperSub(3, 4, dest, fs.n, ft.n);
}
u32 FTOI0(u32 dest, Vf ft, Vf fs)
{
	return upperSub(0, 5, dest, fs.n, ft.n);
}
u32 FTOI4(u32 dest, Vf ft, Vf fs)
{
	return upperSub(1, 5, dest, fs.n, ft.n);
}
u32 FTOI12(u32 dest, Vf ft, Vf fs)
{
	return upperSub(2, 5, dest, fs.n, ft.n);
}
u32 FTOI15(u32 dest, Vf ft, Vf fs)
{
	return upperSub(3, 5, dest, fs.n, ft.n);
}
u32 ABS(u32 dest, Vf ft, Vf fs)
{
	// Row 7 is mixed: k 0 and 2 are MULAq and MULAi, k 1 is ABS and k 3 is CLIP.
	return upperSub(1, 7, dest, fs.n, ft.n);
}
u32 CLIP(Vf fs, Vf ft)
{
	return upperSub(3, 7, XYZ, fs.n, ft.n);
}
u32 NOP()
{
	// Works out to 0x2FF: row 11 shifted to bits 6-10 is 0x2C0, and the opcode is 0x3F.
	return upperSub(3, 11, 0, 0, 0);
}

// ---- Lower ------------------------------------------------------------------------------------------------------
u32 LQ(u32 dest, Vf ft, Vi is, int imm)
{
	// The offset goes in unscaled. LQ(XYZW, vf(1), vi(2), -1) gives 0x01E117FF.
	return lower128(0) | destBits(dest) | field5(ft.n, 16) | field5(is.n, 11) | imm11(imm);
}
u32 SQ(u32 dest, Vf fs, Vi it, int imm)
{
	// The address register moves to the upper register field (bits 16-20) and the stored vector to
	// bits 11-15, the opposite of LQ.
	return lower128(1) | destBits(dest) | field5(it.n, 16) | field5(fs.n, 11) | imm11(imm);
}
u32 ILW(u32 dest, Vi it, Vi is, int imm)
{
	return lower128(4) | destBits(dest) | field5(it.n, 16) | field5(is.n, 11) | imm11(imm);
}
u32 ISW(u32 dest, Vi it, Vi is, int imm)
{
	return lower128(5) | destBits(dest) | field5(it.n, 16) | field5(is.n, 11) | imm11(imm);
}
// imm15: bits 0-10 stay, bits 11-14 go to word bits 21-24.
static u32 imm15Bits(u32 v)
{
	// The top four immediate bits occupy the place of the dest mask, which is why the instructions
	// using this have no dest operand. 0x7FFF becomes 0x01E007FF; bits 15 and up are dropped.
	return (v & 0x7FF) | (((v >> 11) & 0xF) << 21);
}
u32 IADDIU(Vi it, Vi is, u32 imm)
{
	return lower128(8) | imm15Bits(imm) | field5(it.n, 16) | field5(is.n, 11);
}
u32 ISUBIU(Vi it, Vi is, u32 imm)
{
	return lower128(9) | imm15Bits(imm) | field5(it.n, 16) | field5(is.n, 11);
}
u32 FCEQ(u32 imm24)
{
	// The 24-bit immediate fills bits 0-23, where other forms keep registers and dest, so no
	// register can be encoded. FCGET needs one and has its own opcode.
	return lower128(16) | (imm24 & 0xFFFFFF);
}
u32 FCSET(u32 imm24)
{
	return lower128(17) | (imm24 & 0xFFFFFF);
}
u32 FCAND(u32 imm24)
{
	return lower128(18) | (imm24 & 0xFFFFFF);
}
u32 FCOR(u32 imm24)
{
	return lower128(19) | (imm24 & 0xFFFFFF);
}
// imm12: bits 0-10 stay, bit 11 goes to word bit 21.
static u32 imm12Bits(u32 v)
{
	// 0xFFF becomes 0x002007FF. Without the move, bit 11 would fall into the register field at
	// bits 11-15.
	return (v & 0x7FF) | (((v >> 11) & 1) << 21);
}
u32 FSEQ(Vi it, u32 imm)
{
	return lower128(20) | imm12Bits(imm) | field5(it.n, 16);
}
u32 FSSET(u32 imm)
{
	return lower128(21) | imm12Bits(imm);
}
u32 FSAND(Vi it, u32 imm)
{
	return lower128(22) | imm12Bits(imm) | field5(it.n, 16);
}
u32 FSOR(Vi it, u32 imm)
{
	return lower128(23) | imm12Bits(imm) | field5(it.n, 16);
}
u32 FMEQ(Vi it, Vi is)
{
	return lower128(24) | field5(it.n, 16) | field5(is.n, 11);
}
u32 FMAND(Vi it, Vi is)
{
	return lower128(26) | field5(it.n, 16) | field5(is.n, 11);
}
u32 FMOR(Vi it, Vi is)
{
	return lower128(27) | field5(it.n, 16) | field5(is.n, 11);
}
u32 FCGET(Vi it)
{
	return lower128(28) | field5(it.n, 16);
}
u32 B(int imm)
{
	// An offset of 0 names the pair right after the branch, and -1 the branch itself.
	return lower128(32) | imm11(imm);
}
u32 BAL(Vi it, int imm)
{
	return lower128(33) | field5(it.n, 16) | imm11(imm);
}
u32 JR(Vi is)
{
	// The target comes from a register, so JR and JALR have no offset and no label form.
	return lower128(36) | field5(is.n, 11);
}
u32 JALR(Vi it, Vi is)
{
	return lower128(37) | field5(it.n, 16) | field5(is.n, 11);
}
u32 IBEQ(Vi it, Vi is, int imm)
{
	return lower128(40) | field5(it.n, 16) | field5(is.n, 11) | imm11(imm);
}
u32 IBNE(Vi it, Vi is, int imm)
{
	return lower128(41) | field5(it.n, 16) | field5(is.n, 11) | imm11(imm);
}
u32 IBLTZ(Vi is, int imm)
{
	// Comparisons against zero use one register, in bits 11-15; bits 16-20 stay zero.
	return lower128(44) | field5(is.n, 11) | imm11(imm);
}
u32 IBGTZ(Vi is, int imm)
{
	return lower128(45) | field5(is.n, 11) | imm11(imm);
}
u32 IBLEZ(Vi is, int imm)
{
	return lower128(46) | field5(is.n, 11) | imm11(imm);
}
u32 IBGEZ(Vi is, int imm)
{
	return lower128(47) | field5(is.n, 11) | imm11(imm);
}
u32 IADD(Vi id, Vi is, Vi it)
{
	return lower64(48, it.n, is.n, id.n);
}
u32 ISUB(Vi id, Vi is, Vi it)
{
	return lower64(49, it.n, is.n, id.n);
}
u32 IADDI(Vi it, Vi is, int imm5)
{
	// The immediate takes the id field, so the destination moves to it. The field holds -16 to 15:
	// -1 becomes 0x1F, and 16 encodes the same as -16.
	return lower64(50, it.n, is.n, static_cast<u32>(imm5) & 0x1F);
}
u32 IAND(Vi id, Vi is, Vi it)
{
	return lower64(52, it.n, is.n, id.n);
}
u32 IOR(Vi id, Vi is, Vi it)
{
	return lower64(53, it.n, is.n, id.n);
}
u32 MOVE(u32 dest, Vf ft, Vf fs)
{
	// With everything zero, as NOPL() calls it, the word is 0x8000033C.
	return lowerSub(0, 12, dest, ft.n, fs.n);
}
u32 MR32(u32 dest, Vf ft, Vf fs)
{
	return lowerSub(1, 12, dest, ft.n, fs.n);
}
u32 LQI(u32 dest, Vf ft, Vi is)
{
	return lowerSub(0, 13, dest, ft.n, is.n);
}
u32 SQI(u32 dest, Vf fs, Vi it)
{
	// The address register sits in bits 16-20 here but in bits 11-15 for LQI, as with SQ and LQ.
	return lowerSub(1, 13, dest, it.n, fs.n);
}
u32 LQD(u32 dest, Vf ft, Vi is)
{
	return lowerSub(2, 13, dest, ft.n, is.n);
}
u32 SQD(u32 dest, Vf fs, Vi it)
{
	return lowerSub(3, 13, dest, it.n, fs.n);
}
// fsf sits in bits 21-22, ftf in bits 23-24.
static u32 lanes(Lane fsf, Lane ftf)
{
	// The result is passed as the dest argument of lowerSub, which shifts it to bit 21.
	// lanes(LaneY, LaneW) is 1 | 12 = 13, or 0x01A00000 in the finished word.
	return (fsf & 3) | ((ftf & 3) << 2);
}
u32 DIV(Vf fs, Lane fsf, Vf ft, Lane ftf)
{
	return lowerSub(0, 14, lanes(fsf, ftf), ft.n, fs.n);
}
u32 SQRT(Vf ft, Lane ftf)
{
	// There is no fs operand; LaneX serves as filler because its value is 0 and leaves the fsf
	// bits clear.
	return lowerSub(1, 14, lanes(LaneX, ftf), ft.n, 0);
}
u32 RSQRT(Vf fs, Lane fsf, Vf ft, Lane ftf)
{
	return lowerSub(2, 14, lanes(fsf, ftf), ft.n, fs.n);
}
u32 WAITQ()
{
	return lowerSub(3, 14, 0, 0, 0);
}
u32 MTIR(Vi it, Vf fs, Lane fsf)
{
	// The integer destination goes in the ft position and the vector source in fs; ftf is unused
	// and stays zero.
	return lowerSub(0, 15, lanes(fsf, LaneX), it.n, fs.n);
}
u32 MFIR(u32 dest, Vf ft, Vi is)
{
	return lowerSub(1, 15, dest, ft.n, is.n);
}
u32 ILWR(u32 dest, Vi it, Vi is)
{
	return lowerSub(2, 15, dest, it.n, is.n);
}
u32 ISWR(u32 dest, Vi it, Vi is)
{
	return lowerSub(3, 15, dest, it.n, is.n);
}
u32 RNEXT(u32 dest, Vf ft)
{
	return lowerSub(0, 16, dest, ft.n, 0);
}
u32 RGET(u32 dest, Vf ft)
{
	return lowerSub(1, 16, dest, ft.n, 0);
}
u32 RINIT(Vf fs, Lane fsf)
{
	return lowerSub(2, 16, lanes(fsf, LaneX), 0, fs.n);
}
u32 RXOR(Vf fs, Lane fsf)
{
	return lowerSub(3, 16, lanes(fsf, LaneX), 0, fs.n);
}
u32 MFP(u32 dest, Vf ft)
{
	return lowerSub(0, 25, dest, ft.n, 0);
}
u32 XTOP(Vi it)
{
	return lowerSub(0, 26, 0, it.n, 0);
}
u32 XITOP(Vi it)
{
	return lowerSub(1, 26, 0, it.n, 0);
}
u32 XGKICK(Vi is)
{
	// The integer register goes in the fs position, whereas XTOP and XITOP put theirs in the ft
	// position.
	return lowerSub(0, 27, 0, 0, is.n);
}
u32 ESADD(Vf fs)
{
	return lowerSub(0, 28, XYZ, 0, fs.n);
}
u32 ERSADD(Vf fs)
{
	return lowerSub(1, 28, XYZ, 0, fs.n);
}
u32 ELENG(Vf fs)
{
	return lowerSub(2, 28, XYZ, 0, fs.n);
}
u32 ERLENG(Vf fs)
{
	return lowerSub(3, 28, XYZ, 0, fs.n);
}
u32 EATANxy(Vf fs)
{
	// XY encodes as 12 and XZ as 10, but k also differs between the two EATAN pair forms, so mask
	// and k must be changed together.
	return lowerSub(0, 29, XY, 0, fs.n);
}
u32 EATANxz(Vf fs)
{
	return lowerSub(1, 29, XZ, 0, fs.n);
}
u32 ESUM(Vf fs)
{
	return lowerSub(2, 29, XYZW, 0, fs.n);
}
u32 ESQRT(Vf fs, Lane fsf)
{
	return lowerSub(0, 30, lanes(fsf, LaneX), 0, fs.n);
}
u32 ERSQRT(Vf fs, Lane fsf)
{
	return lowerSub(1, 30, lanes(fsf, LaneX), 0, fs.n);
}
u32 ERCPR(Vf fs, Lane fsf)
{
	return lowerSub(2, 30, lanes(fsf, LaneX), 0, fs.n);
}
u32 WAITP()
{
	// The last slot of row 30, mirroring WAITQ in row 14.
	return lowerSub(3, 30, 0, 0, 0);
}
u32 ESIN(Vf fs, Lane fsf)
{
	return lowerSub(0, 31, lanes(fsf, LaneX), 0, fs.n);
}
u32 EATAN(Vf fs, Lane fsf)
{
	return lowerSub(1, 31, lanes(fsf, LaneX), 0, fs.n);
}
u32 EEXP(Vf fs, Lane fsf)
{
	return lowerSub(2, 31, lanes(fsf, LaneX), 0, fs.n);
}

// The literal 0 selects the int overload, an exact match, so this does not call itself. The name
// is not checked here; an unknown label only shows up when the program's words are resolved.
LabelRef B(const std::string& label)
{
	return {B(0), label};
}
LabelRef BAL(Vi it, const std::string& label)
{
	return {BAL(it, 0), label};
}
LabelRef IBEQ(Vi it, Vi is, const std::string& label)
{
	return {IBEQ(it, is, 0), label};
}
LabelRef IBNE(Vi it, Vi is, const std::string& label)
{
	return {IBNE(it, is, 0), label};
}
LabelRef IBLTZ(Vi is, const std::string& label)
{
	return {IBLTZ(is, 0), label};
}
LabelRef IBGTZ(Vi is, const std::string& label)
{
	return {IBGTZ(is, 0), label};
}
LabelRef IBLEZ(Vi is, const std::string& label)
{
	return {IBLEZ(is, 0), label};
}
LabelRef IBGEZ(Vi is, const std::string& label)
{
	return {IBGEZ(is, 0), label};
}

// ---- Program ----------------------------------------------------------------------------------------------------
Program& Program::pair(u32 upperWord, u32 lowerWord)
{
	// The lower word takes the lower address: pair n has its lower word at byte 8n and its upper
	// word at 8n + 4.
	m_words.push_back(lowerWord);
	m_words.push_back(upperWord);
	return *this;
}

Program& Program::pair(u32 upperWord, const LabelRef& lowerWord)
{
	// The index must be taken before the words are pushed, while m_words.size() is still the
	// position of the coming lower word. After the push it would point at the next pair.
	m_fixups.push_back({m_words.size(), lowerWord.label});
	return pair(upperWord, lowerWord.word);
}

Program& Program::label(const std::string& name)
{
	// A label marks the address of the next pair to be added, so it goes before the pair it names;
	// one placed last points just past the program. emplace leaves an existing entry alone, so a
	// repeated name throws and the first address stays.
	if (!m_labels.emplace(name, size()).second)
		throw std::invalid_argument("label defined twice: " + name);
	return *this;
}

u32 Program::address(const std::string& name) const
{
	// Addresses count from the start of the program, not from the byteOffset given to loadInto.
	// at() throws for an unknown name.
	return m_labels.at(name);
}

std::vector<u32> Program::words() const
{
	// Patching a copy leaves the stored words with zero offsets, so a program can be extended and
	// resolved again. Labels are looked up only now, which is what allows forward branches.
	std::vector<u32> out = m_words;
	for (const Fixup& f : m_fixups)
	{
		// A branch counts pairs from the pair after it.
		const int from = static_cast<int>(f.wordIndex * 4) + 8;
		// Both sides are cast to int so that backward branches come out negative. A branch in pair
		// 2 has wordIndex 4 and from = 24: a label at byte 0 gives -3, stored as 0x7FD, and one at
		// byte 40 gives 2. The division is exact because pairs are 8 bytes.
		const int offset = (static_cast<int>(address(f.label)) - from) / 8;
		// Clears just the offset field, keeping opcode and registers. The reach is -1024 to 1023
		// pairs; imm11 cuts off anything beyond that.
		out[f.wordIndex] = (out[f.wordIndex] & ~0x7FFu) | imm11(offset);
	}
	return out;
}

void Program::loadInto(void* microMem, u32 byteOffset) const
{
	// Resolving first means an unknown label throws before any micro memory is written.
	const std::vector<u32> w = words();
	// Branch offsets are relative, so the same words work at any byteOffset. The caller must make
	// sure that size() bytes fit from there, as nothing is checked or wrapped.
	std::memcpy(static_cast<char*>(microMem) + byteOffset, w.data(), w.size() * 4);
}
} // namespace vutest
