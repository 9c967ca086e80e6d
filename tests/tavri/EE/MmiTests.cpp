/*
 * Runs the EE's 128-bit multimedia instructions one at a time from a case file and checks rd, HI
 * and LO afterwards. Run loads the operands into cpuRegs, executes the instruction in the chosen
 * slot, and Rd, Hi and Lo read the results back as Q values. Lane-by-lane operations are compared
 * with a scalar function per lane, while rearrangements, multiplies and divides are compared with
 * literal rows. The destination starts with a known value, so a lane that an instruction should
 * leave alone is checked as well.
 */
#include "EeTestSupport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace
{
// EE_MMI_CASES_BIN is loaded here, 8 bytes to a slot.
constexpr u32 casesBase = 0x140000;
// The register numbers that the instructions in the case file name as operands and destination.
// Changing one here without the file makes Run fill or read the wrong register.
constexpr u32 rsReg = 4, rtReg = 5, rdReg = 2;

// clang-format off
enum MmiSlot : u32
{
	// The order has to match EE_MMI_CASES_BIN, because Run multiplies the value by 8 to find the
	// instruction: mmi_paddh, value 1, is at 0x140008. An entry added in the middle shifts all
	// that follow it.
	mmi_paddb,
	mmi_paddh,
	mmi_paddw,
	mmi_psubb,
	mmi_psubh,
	mmi_psubw,
	mmi_paddsb,
	mmi_paddsh,
	mmi_paddsw,
	mmi_psubsb,
	mmi_psubsh,
	mmi_psubsw,
	mmi_paddub,
	mmi_padduh,
	mmi_padduw,
	mmi_psubub,
	mmi_psubuh,
	mmi_psubuw,
	mmi_pcgtb,
	mmi_pcgth,
	mmi_pcgtw,
	mmi_pceqb,
	mmi_pceqh,
	mmi_pceqw,
	mmi_pmaxh,
	mmi_pmaxw,
	mmi_pminh,
	mmi_pminw,
	mmi_pabsh,
	mmi_pabsw,
	mmi_padsbh,
	mmi_pand,
	mmi_por,
	mmi_pxor,
	mmi_pnor,
	mmi_psllh,
	mmi_psrlh,
	mmi_psrah,
	mmi_psllw,
	mmi_psrlw,
	mmi_psraw,
	mmi_psllvw,
	mmi_psrlvw,
	mmi_psravw,
	mmi_pextlb,
	mmi_pextub,
	mmi_pextlh,
	mmi_pextuh,
	mmi_pextlw,
	mmi_pextuw,
	mmi_ppacb,
	mmi_ppach,
	mmi_ppacw,
	mmi_pinth,
	mmi_pinteh,
	mmi_pcpyld,
	mmi_pcpyud,
	mmi_pcpyh,
	mmi_pexch,
	mmi_pexcw,
	mmi_pexeh,
	mmi_pexew,
	mmi_prevh,
	mmi_prot3w,
	mmi_pext5,
	mmi_ppac5,
	mmi_qfsrv,
	mmi_plzcw,
	mmi_pmfhi,
	mmi_pmflo,
	mmi_pmthi,
	mmi_pmtlo,
	mmi_mfhi1,
	mmi_mflo1,
	mmi_mthi1,
	mmi_mtlo1,
	mmi_pmfhlLW,
	mmi_pmfhlUW,
	mmi_pmfhlSLW,
	mmi_pmfhlLH,
	mmi_pmfhlSH,
	mmi_pmthlLW,
	mmi_mult1,
	mmi_multu1,
	mmi_madd,
	mmi_maddu,
	mmi_madd1,
	mmi_maddu1,
	mmi_div1,
	mmi_divu1,
	mmi_pmultw,
	mmi_pmultuw,
	mmi_pmaddw,
	mmi_pmadduw,
	mmi_pmsubw,
	mmi_pdivw,
	mmi_pdivuw,
	mmi_pdivbw,
	mmi_pmulth,
	mmi_pmaddh,
	mmi_pmsubh,
	mmi_phmadh,
	mmi_phmsbh,
	// From here on the slots hold special encodings: shift amounts outside the normal forms, and
	// register 0 as the destination.
	mmi_psllhSa17,
	mmi_pmfhlSa5,
	mmi_pmthlSa1,
	mmi_paddwIntoZero,
	mmi_pmulthIntoZero,
};
// clang-format on

// A 128-bit value, lowest lane first.
struct Q
{
	// Byte 0 is the least significant. The zero initializer matters: Run's default HI and LO, and
	// the {} operands in the tables, rely on it.
	std::array<u8, 16> b{};

	// Arguments go from the lowest lane up, so Words(1, 0, 0, 0) equals Doubles(1, 0). The copy
	// takes the host's byte order and therefore needs a little-endian host, like the other
	// factories here.
	static Q Words(u32 w0, u32 w1, u32 w2, u32 w3)
	{
		Q q;
		const u32 w[4] = {w0, w1, w2, w3};
		std::memcpy(q.b.data(), w, 16);
		return q;
	}
	static Q Doubles(u64 d0, u64 d1)
	{
		Q q;
		const u64 d[2] = {d0, d1};
		std::memcpy(q.b.data(), d, 16);
		return q;
	}
	static Q Halves(std::array<u16, 8> h)
	{
		Q q;
		std::memcpy(q.b.data(), h.data(), 16);
		return q;
	}
	static Q Bytes(std::array<u8, 16> bytes)
	{
		Q q;
		q.b = bytes;
		return q;
	}
	// Copies the register's raw 16 bytes. HI and LO have the same type as a general register, so
	// this and To serve them too.
	static Q From(const EeGpr& g)
	{
		Q q;
		std::memcpy(q.b.data(), &g, 16);
		return q;
	}
	void To(EeGpr& g) const { std::memcpy(&g, b.data(), 16); }
	// The index counts lanes of T, not bytes, and must be below 16 / sizeof(T); nothing checks it.
	// Lane<u16>(3) reads bytes 6 and 7.
	template <typename T>
	T Lane(u32 i) const
	{
		T v;
		std::memcpy(&v, b.data() + i * sizeof(T), sizeof(T));
		return v;
	}
	template <typename T>
	void SetLane(u32 i, T v)
	{
		std::memcpy(b.data() + i * sizeof(T), &v, sizeof(T));
	}
	// Compares all 16 bytes, which is what EXPECT_EQ uses on whole registers.
	bool operator==(const Q&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Q& q)
{
	// Four groups of eight digits, three underscores and the terminator take 36 characters. The
	// highest word is printed first, the reverse of the argument order of Words.
	char text[40];
	std::snprintf(text, sizeof(text), "%08x_%08x_%08x_%08x", q.Lane<u32>(3), q.Lane<u32>(2), q.Lane<u32>(1),
				  q.Lane<u32>(0));
	return out << text;
}

// Each word has its own value, so a failure shows which lane of rd was left untouched or was taken
// from the wrong place.
const Q rdBefore = Q::Words(0xD0D0D0D0, 0xD1D1D1D1, 0xD2D2D2D2, 0xD3D3D3D3);

class MmiTest : public EeStateTest
{
protected:
	void SetUp() override
	{
		EeStateTest::SetUp();
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_MMI_CASES_BIN, casesBase);
	}

	// Runs one slot's instruction on rs, rt (and HI, LO, SA); rd starts as rdBefore.
	static void Run(MmiSlot slot, const Q& rs, const Q& rt, const Q& hi = {}, const Q& lo = {}, u32 sa = 0)
	{
		// Every register the instruction may read is set on each call, so no case depends on the
		// one before it. Register 0 is the exception and is left to the caller.
		rs.To(cpuRegs.gpr[rsReg]);
		rt.To(cpuRegs.gpr[rtReg]);
		rdBefore.To(cpuRegs.gpr[rdReg]);
		hi.To(cpuRegs.hi);
		lo.To(cpuRegs.lo);
		cpuRegs.sa = sa;
		// Only the first word of the 8-byte slot is executed, since a single step follows.
		cpuRegs.pc = casesBase + slot * 8;
		eeInterpExecOne();
	}
	static Q Rd() { return Q::From(cpuRegs.gpr[rdReg]); }
	static Q Hi() { return Q::From(cpuRegs.hi); }
	static Q Lo() { return Q::From(cpuRegs.lo); }
};

// ------------------------------------------------------------------------------------------------
//  Lane-wise families against a scalar reference written here
// ------------------------------------------------------------------------------------------------
// Inputs with the lane edges: zero, one, the largest and smallest signed values, all ones.
const Q laneInputsA[] = {
	Q::Words(0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00000001),
	Q::Halves({0x7FFF, 0x8000, 0xFFFF, 0x0001, 0x0000, 0x1234, 0xFFFE, 0x8001}),
	Q::Bytes({0x7F, 0x80, 0xFF, 0x01, 0x00, 100, 0x9C, 0x7E, 3, 5, 0xC0, 0x40, 0x81, 0x7F, 0xFE, 0x02}),
	Q::Words(5, 3, 0x80000000, 0xFFFFFFFB),
};
// Rows with the same index pair up the edge cases: 0x7FFFFFFF + 1 overflows as signed, 0x80000000
// - 1 underflows, and 0xFFFFFFFF + 1 carries out of the lane. The test still crosses each row of A
// with each row of B, at whatever width the instruction uses.
const Q laneInputsB[] = {
	Q::Words(0x00000001, 0x00000001, 0x00000001, 0x7FFFFFFF),
	Q::Halves({0x0001, 0x0001, 0x0001, 0xFFFF, 0x8000, 0x1234, 0x0003, 0x7FFF}),
	Q::Bytes({0x01, 0x01, 0x01, 0xFF, 0x80, 100, 0x9C, 0x02, 5, 3, 0xC0, 0x40, 0x7F, 0x81, 0x02, 0xFE}),
	Q::Words(3, 5, 0x80000000, 0x00000005),
};

// Lanes have at most 32 bits, so their sum or difference fits in s64 and can be clamped
// afterwards. Clamp<s8>(127 + 1) gives 127 and Clamp<s16>(-32768 - 1) gives -32768.
template <typename T>
s64 Clamp(s64 v)
{
	return std::clamp<s64>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

struct LaneFamilyCase
{
	const char* name;
	MmiSlot slot;
	u32 width; // lane bytes
	// Decides how lanes are widened before the reference sees them. It matters for saturation and
	// ordering: byte 0xFF plus 1 is 256 unsigned, which PADDUB caps at 0xFF, but 0 signed.
	// Wrapping sums and bitwise operations come out the same either way once truncated.
	bool isSigned;
	// a comes from rs and b from rt. The result may be wider than the lane, because SetLaneValue
	// cuts it down.
	std::function<s64(s64, s64)> reference; // a, b as signed or unsigned lane values
};

// A true comparison returns -1, which becomes all ones at any lane width. PABSH and PABSW ignore
// rs, and their cap handles the one value without a positive counterpart: 0x8000 becomes 32768 and
// is limited to 0x7FFF.
const LaneFamilyCase laneFamilies[] = {
	{"PADDB", mmi_paddb, 1, false, [](s64 a, s64 b) { return a + b; }},
	{"PADDH", mmi_paddh, 2, false, [](s64 a, s64 b) { return a + b; }},
	{"PADDW", mmi_paddw, 4, false, [](s64 a, s64 b) { return a + b; }},
	{"PSUBB", mmi_psubb, 1, false, [](s64 a, s64 b) { return a - b; }},
	{"PSUBH", mmi_psubh, 2, false, [](s64 a, s64 b) { return a - b; }},
	{"PSUBW", mmi_psubw, 4, false, [](s64 a, s64 b) { return a - b; }},
	{"PADDSB", mmi_paddsb, 1, true, [](s64 a, s64 b) { return Clamp<s8>(a + b); }},
	{"PADDSH", mmi_paddsh, 2, true, [](s64 a, s64 b) { return Clamp<s16>(a + b); }},
	{"PADDSW", mmi_paddsw, 4, true, [](s64 a, s64 b) { return Clamp<s32>(a + b); }},
	{"PSUBSB", mmi_psubsb, 1, true, [](s64 a, s64 b) { return Clamp<s8>(a - b); }},
	{"PSUBSH", mmi_psubsh, 2, true, [](s64 a, s64 b) { return Clamp<s16>(a - b); }},
	{"PSUBSW", mmi_psubsw, 4, true, [](s64 a, s64 b) { return Clamp<s32>(a - b); }},
	{"PADDUB", mmi_paddub, 1, false, [](s64 a, s64 b) { return std::min<s64>(a + b, 0xFF); }},
	{"PADDUH", mmi_padduh, 2, false, [](s64 a, s64 b) { return std::min<s64>(a + b, 0xFFFF); }},
	{"PADDUW", mmi_padduw, 4, false, [](s64 a, s64 b) { return std::min<s64>(a + b, 0xFFFFFFFF); }},
	{"PSUBUB", mmi_psubub, 1, false, [](s64 a, s64 b) { return std::max<s64>(a - b, 0); }},
	{"PSUBUH", mmi_psubuh, 2, false, [](s64 a, s64 b) { return std::max<s64>(a - b, 0); }},
	{"PSUBUW", mmi_psubuw, 4, false, [](s64 a, s64 b) { return std::max<s64>(a - b, 0); }},
	{"PCGTB", mmi_pcgtb, 1, true, [](s64 a, s64 b) { return a > b ? -1 : 0; }},
	{"PCGTH", mmi_pcgth, 2, true, [](s64 a, s64 b) { return a > b ? -1 : 0; }},
	{"PCGTW", mmi_pcgtw, 4, true, [](s64 a, s64 b) { return a > b ? -1 : 0; }},
	{"PCEQB", mmi_pceqb, 1, true, [](s64 a, s64 b) { return a == b ? -1 : 0; }},
	{"PCEQH", mmi_pceqh, 2, true, [](s64 a, s64 b) { return a == b ? -1 : 0; }},
	{"PCEQW", mmi_pceqw, 4, true, [](s64 a, s64 b) { return a == b ? -1 : 0; }},
	{"PMAXH", mmi_pmaxh, 2, true, [](s64 a, s64 b) { return std::max(a, b); }},
	{"PMAXW", mmi_pmaxw, 4, true, [](s64 a, s64 b) { return std::max(a, b); }},
	{"PMINH", mmi_pminh, 2, true, [](s64 a, s64 b) { return std::min(a, b); }},
	{"PMINW", mmi_pminw, 4, true, [](s64 a, s64 b) { return std::min(a, b); }},
	{"PABSH", mmi_pabsh, 2, true, [](s64, s64 b) { return std::min<s64>(b < 0 ? -b : b, 0x7FFF); }},
	{"PABSW", mmi_pabsw, 4, true, [](s64, s64 b) { return std::min<s64>(b < 0 ? -b : b, 0x7FFFFFFF); }},
	{"PAND", mmi_pand, 1, false, [](s64 a, s64 b) { return a & b; }},
	{"POR", mmi_por, 1, false, [](s64 a, s64 b) { return a | b; }},
	{"PXOR", mmi_pxor, 1, false, [](s64 a, s64 b) { return a ^ b; }},
	{"PNOR", mmi_pnor, 1, false, [](s64 a, s64 b) { return ~(a | b); }},
};

// Widens one lane to s64: byte 0x80 reads as -128 when signed and 128 when not. Any width other
// than 1 or 2 is handled as a 4-byte lane.
s64 LaneValue(const Q& q, u32 width, u32 i, bool isSigned)
{
	switch (width)
	{
		case 1: return isSigned ? s64{q.Lane<s8>(i)} : s64{q.Lane<u8>(i)};
		case 2: return isSigned ? s64{q.Lane<s16>(i)} : s64{q.Lane<u16>(i)};
		default: return isSigned ? s64{q.Lane<s32>(i)} : s64{q.Lane<u32>(i)};
	}
}

// The conversion to an unsigned lane type keeps the low bits, which gives the wrapping operations
// their modulo result: 255 + 1 = 256 stores 0 in a byte lane, and -1 stores 0xFF.
void SetLaneValue(Q& q, u32 width, u32 i, s64 v)
{
	switch (width)
	{
		case 1: q.SetLane<u8>(i, static_cast<u8>(v)); break;
		case 2: q.SetLane<u16>(i, static_cast<u16>(v)); break;
		default: q.SetLane<u32>(i, static_cast<u32>(v)); break;
	}
}

class MmiLaneFamilyTest : public MmiTest, public testing::WithParamInterface<LaneFamilyCase>
{
};

TEST_P(MmiLaneFamilyTest, MatchesTheScalarReference)
{
	const LaneFamilyCase& c = GetParam();
	for (const Q& a : laneInputsA)
		for (const Q& b : laneInputsB)
		{
			Q expected;
			// Each lane is computed separately, so a carry leaking from one lane into the next in
			// the emulated instruction shows as a mismatch.
			for (u32 i = 0; i < 16 / c.width; ++i)
				SetLaneValue(expected, c.width, i,
							 c.reference(LaneValue(a, c.width, i, c.isSigned), LaneValue(b, c.width, i, c.isSigned)));
			Run(c.slot, a, b);
			EXPECT_EQ(Rd(), expected) << "rs " << a << " rt " << b;
		}
}

// The generator names each test after its row, so names have to be unique and made of characters
// GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Families, MmiLaneFamilyTest, testing::ValuesIn(laneFamilies),
						 [](const testing::TestParamInfo<LaneFamilyCase>& info)
						 { return std::string(info.param.name); });

TEST_F(MmiTest, PadsbhSubtractsTheLowHalfAndAddsTheHighHalf)
{
	// Halfwords 0 to 3 are subtracted and 4 to 7 added, both wrapping: 0 - 1 gives 0xFFFF and 5 -
	// 7 gives 0xFFFE, while 0xFFFF + 1 gives 0 and 0x7FFF + 1 gives 0x8000.
	Run(mmi_padsbh, Q::Halves({10, 0, 0x8000, 5, 10, 0xFFFF, 0x7FFF, 5}), Q::Halves({3, 1, 1, 7, 3, 1, 1, 7}));
	EXPECT_EQ(Rd(), Q::Halves({7, 0xFFFF, 0x7FFF, 0xFFFE, 13, 0, 0x8000, 12}));
}

// ------------------------------------------------------------------------------------------------
//  Shifts
// ------------------------------------------------------------------------------------------------
TEST_F(MmiTest, ImmediateShifts)
{
	// The halfword slots shift by 5, except the one marked below. 0x8001 separates the three
	// kinds: left gives 0x0020, logical right 0x0400 and arithmetic right 0xFC00, with the sign
	// copied in.
	const Q h = Q::Halves({0x8001, 0x0001, 0xFFFF, 0x4000, 0x7FFF, 0x0020, 0x8000, 0x1234});
	Run(mmi_psllh, {}, h);
	EXPECT_EQ(Rd(), Q::Halves({0x0020, 0x0020, 0xFFE0, 0x0000, 0xFFE0, 0x0400, 0x0000, 0x4680}));
	Run(mmi_psrlh, {}, h);
	EXPECT_EQ(Rd(), Q::Halves({0x0400, 0x0000, 0x07FF, 0x0200, 0x03FF, 0x0001, 0x0400, 0x0091}));
	Run(mmi_psrah, {}, h);
	EXPECT_EQ(Rd(), Q::Halves({0xFC00, 0x0000, 0xFFFF, 0x0200, 0x03FF, 0x0001, 0xFC00, 0x0091}));
	Run(mmi_psllhSa17, {}, h); // only four bits of sa: a shift by 1
	EXPECT_EQ(Rd(), Q::Halves({0x0002, 0x0002, 0xFFFE, 0x8000, 0xFFFE, 0x0040, 0x0000, 0x2468}));

	// The word slots shift by 5 as well, and bits must not cross into the next word: 0x80000001
	// shifted left becomes 0x00000020.
	const Q w = Q::Words(0x80000001, 0x00000001, 0xFFFFFFFF, 0x40000000);
	Run(mmi_psllw, {}, w);
	EXPECT_EQ(Rd(), Q::Words(0x00000020, 0x00000020, 0xFFFFFFE0, 0x00000000));
	Run(mmi_psrlw, {}, w);
	EXPECT_EQ(Rd(), Q::Words(0x04000000, 0x00000000, 0x07FFFFFF, 0x02000000));
	Run(mmi_psraw, {}, w);
	EXPECT_EQ(Rd(), Q::Words(0xFC000000, 0x00000000, 0xFFFFFFFF, 0x02000000));
}

TEST_F(MmiTest, VariableShiftsSignExtendWordsZeroAndTwo)
{
	// Words 0 and 2 of rt are shifted by the same words of rs and widened to doublewords; words 1
	// and 3 are filler that must not show up in rd.
	const Q rt = Q::Words(0x80000000, 0x11111111, 0x00000003, 0x22222222);
	// The result is sign-extended from 32 bits even for the logical shift, so 0x80000000 shifted
	// by 0 fills the upper word with ones.
	Run(mmi_psrlvw, Q::Words(0, 9, 33, 9), rt); // amounts 0 and 33 & 31 = 1
	EXPECT_EQ(Rd(), Q::Doubles(0xFFFFFFFF80000000, 0x0000000000000001));
	// 3 << 30 is 0xC0000000 in 32 bits, and its top bit then extends through the doubleword.
	Run(mmi_psllvw, Q::Words(31, 0, 30, 0), rt);
	EXPECT_EQ(Rd(), Q::Doubles(0x0000000000000000, 0xFFFFFFFFC0000000));
	Run(mmi_psravw, Q::Words(4, 0, 1, 0), rt);
	EXPECT_EQ(Rd(), Q::Doubles(0xFFFFFFFFF8000000, 0x0000000000000001));
}

// ------------------------------------------------------------------------------------------------
//  Rearrangements: rs lanes are 0xA0+i, rt lanes 0xB0+i
// ------------------------------------------------------------------------------------------------
std::array<u8, 16> Marked(u8 base)
{
	// With bases 0xA0 and 0xB0 the two ranges do not overlap, so every byte in a result tells
	// which operand and which position it came from.
	std::array<u8, 16> b;
	for (u32 i = 0; i < 16; ++i)
		b[i] = static_cast<u8>(base + i);
	return b;
}
const Q markedRs = Q::Bytes(Marked(0xA0));
const Q markedRt = Q::Bytes(Marked(0xB0));

// Halfword i of rs is 0xA(2i+1)A(2i), of rt 0xB(2i+1)B(2i).
constexpr u16 S(u32 i)
{
	return static_cast<u16>(((0xA0 + 2 * i + 1) << 8) | (0xA0 + 2 * i));
}
// T(3) is 0xB7B6, bytes 6 and 7 of rt with the higher one on top. The index runs from 0 to 7.
constexpr u16 T(u32 i)
{
	return static_cast<u16>(((0xB0 + 2 * i + 1) << 8) | (0xB0 + 2 * i));
}

struct RearrangeCase
{
	const char* name;
	MmiSlot slot;
	Q expected;
};

// Lanes are listed lowest first, and word moves are written as halfword pairs: T(0), T(1) is word
// 0 of rt. Rows with only T entries also check that rs is ignored. Note the operand order of the
// doubleword copies: PCPYLD puts rt in the lower half, PCPYUD puts rs there.
const RearrangeCase rearrangeCases[] = {
	{"PEXTLB", mmi_pextlb,
	 Q::Bytes({0xB0, 0xA0, 0xB1, 0xA1, 0xB2, 0xA2, 0xB3, 0xA3, 0xB4, 0xA4, 0xB5, 0xA5, 0xB6, 0xA6, 0xB7, 0xA7})},
	{"PEXTUB", mmi_pextub,
	 Q::Bytes({0xB8, 0xA8, 0xB9, 0xA9, 0xBA, 0xAA, 0xBB, 0xAB, 0xBC, 0xAC, 0xBD, 0xAD, 0xBE, 0xAE, 0xBF, 0xAF})},
	{"PEXTLH", mmi_pextlh, Q::Halves({T(0), S(0), T(1), S(1), T(2), S(2), T(3), S(3)})},
	{"PEXTUH", mmi_pextuh, Q::Halves({T(4), S(4), T(5), S(5), T(6), S(6), T(7), S(7)})},
	{"PEXTLW", mmi_pextlw, Q::Halves({T(0), T(1), S(0), S(1), T(2), T(3), S(2), S(3)})},
	{"PEXTUW", mmi_pextuw, Q::Halves({T(4), T(5), S(4), S(5), T(6), T(7), S(6), S(7)})},
	{"PPACB", mmi_ppacb,
	 Q::Bytes({0xB0, 0xB2, 0xB4, 0xB6, 0xB8, 0xBA, 0xBC, 0xBE, 0xA0, 0xA2, 0xA4, 0xA6, 0xA8, 0xAA, 0xAC, 0xAE})},
	{"PPACH", mmi_ppach, Q::Halves({T(0), T(2), T(4), T(6), S(0), S(2), S(4), S(6)})},
	{"PPACW", mmi_ppacw, Q::Halves({T(0), T(1), T(4), T(5), S(0), S(1), S(4), S(5)})},
	{"PINTH", mmi_pinth, Q::Halves({T(0), S(4), T(1), S(5), T(2), S(6), T(3), S(7)})},
	{"PINTEH", mmi_pinteh, Q::Halves({T(0), S(0), T(2), S(2), T(4), S(4), T(6), S(6)})},
	{"PCPYLD", mmi_pcpyld, Q::Halves({T(0), T(1), T(2), T(3), S(0), S(1), S(2), S(3)})},
	{"PCPYUD", mmi_pcpyud, Q::Halves({S(4), S(5), S(6), S(7), T(4), T(5), T(6), T(7)})},
	{"PCPYH", mmi_pcpyh, Q::Halves({T(0), T(0), T(0), T(0), T(4), T(4), T(4), T(4)})},
	{"PEXCH", mmi_pexch, Q::Halves({T(0), T(2), T(1), T(3), T(4), T(6), T(5), T(7)})},
	{"PEXCW", mmi_pexcw, Q::Halves({T(0), T(1), T(4), T(5), T(2), T(3), T(6), T(7)})},
	{"PEXEH", mmi_pexeh, Q::Halves({T(2), T(1), T(0), T(3), T(6), T(5), T(4), T(7)})},
	{"PEXEW", mmi_pexew, Q::Halves({T(4), T(5), T(2), T(3), T(0), T(1), T(6), T(7)})},
	{"PREVH", mmi_prevh, Q::Halves({T(3), T(2), T(1), T(0), T(7), T(6), T(5), T(4)})},
	{"PROT3W", mmi_prot3w, Q::Halves({T(2), T(3), T(4), T(5), T(0), T(1), T(6), T(7)})},
};

class MmiRearrangeTest : public MmiTest, public testing::WithParamInterface<RearrangeCase>
{
};

TEST_P(MmiRearrangeTest, LanesLandWhereTheTableSays)
{
	Run(GetParam().slot, markedRs, markedRt);
	EXPECT_EQ(Rd(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rearrangements, MmiRearrangeTest, testing::ValuesIn(rearrangeCases),
						 [](const testing::TestParamInfo<RearrangeCase>& info)
						 { return std::string(info.param.name); });

TEST_F(MmiTest, PixelPackAndUnpack)
{
	// 1-5-5-5: a = 1, b = 0x1F, g = 0x0A, r = 0x15
	const u32 pixel = 0x8000 | (0x1F << 10) | (0x0A << 5) | 0x15;
	// The pixel is 0xFD55. Each 5-bit field moves to the top of its own byte, 0x15 << 3 = 0xA8,
	// 0x0A << 3 = 0x50 and 0x1F << 3 = 0xF8, and the single bit becomes 0x80. The 0xFFFF in the
	// upper half of word 0 must be ignored.
	Run(mmi_pext5, {}, Q::Words(0xFFFF0000 | pixel, 0, 0x7FFF, 0x8000));
	EXPECT_EQ(Rd(), Q::Words(0x80F850A8, 0, 0x00F8F8F8, 0x80000000));
	// Packing drops the low three bits without rounding: 0x0F becomes 1 and 0x07 becomes 0. Only
	// the top bit of the highest byte survives, so 0x7F there gives 0.
	Run(mmi_ppac5, {}, Q::Words(0x80F850A8, 0x0007070F, 0x7F0808FF, 0x00F8F8F8));
	EXPECT_EQ(Rd(), Q::Words(pixel, 0x0001, 0x043F, 0x7FFF));
}

TEST_F(MmiTest, FunnelShiftBySa)
{
	// rs and rt form one 256-bit value with rt at the bottom. It is shifted right by sa bytes and
	// the low 128 bits are kept: 0 returns rt itself, 8 joins the upper half of rt to the lower
	// half of rs, and 3 starts at byte 0xB3 and ends with 0xA2.
	const Q rs = Q::Doubles(0x1111111111111111, 0x2222222222222222);
	const Q rt = Q::Doubles(0x3333333333333333, 0x4444444444444444);
	Run(mmi_qfsrv, rs, rt, {}, {}, 0);
	EXPECT_EQ(Rd(), rt);
	Run(mmi_qfsrv, rs, rt, {}, {}, 8);
	EXPECT_EQ(Rd(), Q::Doubles(0x4444444444444444, 0x1111111111111111));
	Run(mmi_qfsrv, markedRs, markedRt, {}, {}, 3);
	EXPECT_EQ(Rd(), Q::Bytes({0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xA0, 0xA1,
							  0xA2}));
}

TEST_F(MmiTest, LeadingSignBitsOfWordsZeroAndOne)
{
	// The count is the number of leading bits equal to the sign bit, less one. 1 has 31 leading
	// zeros and gives 30; 0x40000000 has one and gives 0; 0x0000FFFF has 16 and gives 15.
	const struct
	{
		u32 w0, w1, c0, c1;
	} cases[] = {{0, 0xFFFFFFFF, 31, 31},
				 {1, 0x80000000, 30, 0},
				 {0x40000000, 0xBFFFFFFF, 0, 0},
				 {0x0000FFFF, 0xFFFF0000, 15, 15}};
	for (const auto& c : cases)
	{
		Run(mmi_plzcw, Q::Words(c.w0, c.w1, 7, 7), {});
		// Only words 0 and 1 of rd are written; the upper two still hold rdBefore.
		EXPECT_EQ(Rd(), Q::Words(c.c0, c.c1, 0xD2D2D2D2, 0xD3D3D3D3)) << std::hex << c.w0 << " " << c.w1;
	}
}

// ------------------------------------------------------------------------------------------------
//  HI and LO
// ------------------------------------------------------------------------------------------------
const Q hiIn = Q::Words(0x88880001, 0x77770002, 0x66660003, 0x55550004);
// The low halfwords of hiIn and loIn count from 1 to 8, so an expected value shows where each
// piece came from. Both must stay above arithmeticCases, which copies them: objects at this scope
// are initialized from top to bottom.
const Q loIn = Q::Words(0x44440005, 0x33330006, 0x22220007, 0x11110008);
const Q value = Q::Doubles(0x0123456789ABCDEF, 0xFEDCBA9876543210);

TEST_F(MmiTest, QuadwordMoves)
{
	Run(mmi_pmfhi, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), hiIn);
	Run(mmi_pmflo, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), loIn);
	// A move into one of HI and LO must leave the other as it was.
	Run(mmi_pmthi, value, {}, hiIn, loIn);
	EXPECT_EQ(Hi(), value);
	EXPECT_EQ(Lo(), loIn);
	Run(mmi_pmtlo, value, {}, hiIn, loIn);
	EXPECT_EQ(Lo(), value);
}

TEST_F(MmiTest, PipelineOneMovesTouchTheLowDoublewordOfRd)
{
	// The pipeline 1 forms use the upper doublewords of HI and LO. A read takes words 2 and 3 into
	// the lower half of rd and keeps the rest of rd.
	Run(mmi_mfhi1, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), Q::Words(0x66660003, 0x55550004, 0xD2D2D2D2, 0xD3D3D3D3));
	Run(mmi_mflo1, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), Q::Words(0x22220007, 0x11110008, 0xD2D2D2D2, 0xD3D3D3D3));
	// A write goes the other way: the lower doubleword of rs lands in words 2 and 3, and words 0
	// and 1 stay.
	Run(mmi_mthi1, value, {}, hiIn, loIn);
	EXPECT_EQ(Hi(), Q::Words(0x88880001, 0x77770002, 0x89ABCDEF, 0x01234567));
	Run(mmi_mtlo1, value, {}, hiIn, loIn);
	EXPECT_EQ(Lo(), Q::Words(0x44440005, 0x33330006, 0x89ABCDEF, 0x01234567));
}

TEST_F(MmiTest, MoveFromHiLoForms)
{
	// LW interleaves the even words of LO and HI, UW the odd words. LH takes the low halfword of
	// each word, two from LO and then two from HI, for each doubleword.
	Run(mmi_pmfhlLW, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), Q::Words(0x44440005, 0x88880001, 0x22220007, 0x66660003));
	Run(mmi_pmfhlUW, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), Q::Words(0x33330006, 0x77770002, 0x11110008, 0x55550004));
	Run(mmi_pmfhlLH, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), Q::Halves({0x0005, 0x0006, 0x0001, 0x0002, 0x0007, 0x0008, 0x0003, 0x0004}));

	// SH: each word saturated to a signed halfword.
	Run(mmi_pmfhlSH, {}, {}, Q::Words(0x00007FFF, 0xFFFF8000, 0x00010000, 0xFFFFFFFF),
		Q::Words(5, 0xFFFFFFFB, 0x80000000, 0x7FFFFFFF));
	// The halfwords come in the same order as in LH. 0x7FFF and -0x8000 just fit and pass
	// unchanged, while 0x00010000 is capped at 0x7FFF and 0x80000000 at 0x8000.
	EXPECT_EQ(Rd(), Q::Halves({5, 0xFFFB, 0x7FFF, 0x8000, 0x8000, 0x7FFF, 0x7FFF, 0xFFFF}));

	// SLW: HI.w(2k):LO.w(2k) saturated to 32 bits and sign-extended.
	Run(mmi_pmfhlSLW, {}, {}, Q::Words(1, 0, 0xFFFFFFFF, 0), Q::Words(0, 0, 0xFFFFFFFE, 0));
	EXPECT_EQ(Rd(), Q::Doubles(0x7FFFFFFF, 0xFFFFFFFFFFFFFFFE));
	// Both values are one step outside the 32-bit range: 0x80000000 is one above the largest and
	// 0xFFFFFFFF7FFFFFFF one below the smallest, so each is held at its limit.
	Run(mmi_pmfhlSLW, {}, {}, Q::Words(0, 0, 0xFFFFFFFF, 0), Q::Words(0x80000000, 0, 0x7FFFFFFF, 0));
	EXPECT_EQ(Rd(), Q::Doubles(0x0000000080000000 > 0x7FFFFFFF ? 0x7FFFFFFF : 0, 0xFFFFFFFF80000000));
}

TEST_F(MmiTest, MoveToHiLoAndTheUndefinedForms)
{
	// The counterpart of the LW read: words 0 and 2 of rs go to the even words of LO, words 1 and
	// 3 to the even words of HI, and the odd words keep their contents.
	Run(mmi_pmthlLW, Q::Words(1, 2, 3, 4), {}, hiIn, loIn);
	EXPECT_EQ(Lo(), Q::Words(1, 0x33330006, 3, 0x11110008));
	EXPECT_EQ(Hi(), Q::Words(2, 0x77770002, 4, 0x55550004));

	// Forms selected by any other value of the field, here 5 and 1, have no effect on rd, HI or
	// LO.
	Run(mmi_pmfhlSa5, {}, {}, hiIn, loIn);
	EXPECT_EQ(Rd(), rdBefore);
	Run(mmi_pmthlSa1, Q::Words(1, 2, 3, 4), {}, hiIn, loIn);
	EXPECT_EQ(Hi(), hiIn);
	EXPECT_EQ(Lo(), loIn);
}

// ------------------------------------------------------------------------------------------------
//  Multiply, multiply-add and divide: literal rows
// ------------------------------------------------------------------------------------------------
struct ArithmeticCase
{
	const char* name;
	MmiSlot slot;
	// Full 128-bit inputs. For the multiply-add and multiply-subtract rows, HI and LO are the
	// running sum: MadduCarriesIntoHi starts from LO = 0xFFFFFFFF and adds 0x1FFFFFFFE, making
	// 0x2FFFFFFFD, which splits into HI = 2 and LO = 0xFFFFFFFD.
	Q rs, rt, hi, lo;
	// An empty value means the instruction must not write that register: rd is then compared with
	// rdBefore, and HI or LO with the input. The divide rows leave rd empty for this reason.
	std::optional<Q> rd, wantHi, wantLo;
};

// HI and LO hold sign-extended words, even for unsigned multiplies. A negative argument works as
// well: sext(-6) passes through 0xFFFFFFFA and ends as 0xFFFFFFFFFFFFFFFA.
constexpr u64 sext(u32 v)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}
// For instructions that write only the lower doubleword of rd. The constant is words 2 and 3 of
// rdBefore, so the two have to change together.
const Q rdKeptHigh(u64 d0)
{
	return Q::Doubles(d0, 0xD3D3D3D3D2D2D2D2);
}

// LO gets the quotient and HI the remainder. Signed division by zero gives 1 for a negative
// dividend and -1 otherwise, unsigned gives all ones, and the remainder is the dividend.
// 0x80000000 / -1 gives 0x80000000 with remainder 0. Quotients truncate toward zero: 7 / -2 is -3,
// remainder 1. PDIVBW divides four words by the signed low halfword of rt, so 0x1234FFF9 divides
// by -7 and 0xFFFF0000 by zero. PMULTW and PMADDW put the whole 64-bit result in rd, but HI and LO
// each take half of it.
const ArithmeticCase arithmeticCases[] = {
	{"Mult1", mmi_mult1, Q::Words(0xFFFFFFFE, 9, 9, 9), Q::Words(3, 9, 9, 9), hiIn, loIn, rdKeptHigh(sext(-6)),
	 Q::Doubles(0x7777000288880001, ~0ull), Q::Doubles(0x3333000644440005, sext(-6))},
	{"Multu1",
	 mmi_multu1,
	 Q::Words(0xFFFFFFFF, 0, 0, 0),
	 Q::Words(0xFFFFFFFF, 0, 0, 0),
	 {},
	 {},
	 rdKeptHigh(1),
	 Q::Doubles(0, sext(0xFFFFFFFE)),
	 Q::Doubles(0, 1)},
	{"MaddAccumulatesPipelineZero", mmi_madd, Q::Words(0xFFFFFFFF, 0, 0, 0), Q::Words(2, 0, 0, 0), Q::Words(1, 0, 0, 0),
	 Q::Words(1, 0, 0, 0), rdKeptHigh(sext(0xFFFFFFFF)), Q::Doubles(0, 0), Q::Doubles(sext(0xFFFFFFFF), 0)},
	{"MadduCarriesIntoHi", mmi_maddu, Q::Words(0xFFFFFFFF, 0, 0, 0), Q::Words(2, 0, 0, 0), Q::Words(0, 0, 0, 0),
	 Q::Words(0xFFFFFFFF, 0, 0, 0), rdKeptHigh(sext(0xFFFFFFFD)), Q::Doubles(2, 0), Q::Doubles(sext(0xFFFFFFFD), 0)},
	{"Madd1UsesPipelineOne", mmi_madd1, Q::Words(3, 0, 0, 0), Q::Words(4, 0, 0, 0), Q::Words(0, 0, 0, 0),
	 Q::Words(0, 0, 10, 0), rdKeptHigh(22), Q::Doubles(0, 0), Q::Doubles(0, 22)},
	{"Maddu1", mmi_maddu1, Q::Words(0x80000000, 0, 0, 0), Q::Words(2, 0, 0, 0), Q::Words(0, 0, 0, 0),
	 Q::Words(0, 0, 0, 0), rdKeptHigh(0), Q::Doubles(0, 1), Q::Doubles(0, 0)},
	{"Div1NegativeByZero",
	 mmi_div1,
	 Q::Words(0xFFFFFFF9, 0, 0, 0),
	 Q::Words(0, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Doubles(0, sext(0xFFFFFFF9)),
	 Q::Doubles(0, 1)},
	{"Div1MostNegativeByMinusOne",
	 mmi_div1,
	 Q::Words(0x80000000, 0, 0, 0),
	 Q::Words(0xFFFFFFFF, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Doubles(0, 0),
	 Q::Doubles(0, 0xFFFFFFFF80000000)},
	{"Div1",
	 mmi_div1,
	 Q::Words(7, 0, 0, 0),
	 Q::Words(0xFFFFFFFE, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Doubles(0, 1),
	 Q::Doubles(0, sext(-3))},
	{"Divu1ByZero",
	 mmi_divu1,
	 Q::Words(5, 0, 0, 0),
	 Q::Words(0, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Doubles(0, 5),
	 Q::Doubles(0, ~0ull)},
	{"PmultwKeepsTheWholeProductInRd",
	 mmi_pmultw,
	 Q::Words(0x7FFFFFFF, 9, 0xFFFFFFFF, 9),
	 Q::Words(2, 9, 0xFFFFFFFF, 9),
	 {},
	 {},
	 Q::Doubles(0x00000000FFFFFFFE, 1),
	 Q::Doubles(0, 0),
	 Q::Doubles(0xFFFFFFFFFFFFFFFE, 1)},
	{"Pmultuw",
	 mmi_pmultuw,
	 Q::Words(0xFFFFFFFF, 9, 2, 9),
	 Q::Words(0xFFFFFFFF, 9, 3, 9),
	 {},
	 {},
	 Q::Doubles(0xFFFFFFFE00000001, 6),
	 Q::Doubles(sext(0xFFFFFFFE), 0),
	 Q::Doubles(1, 6)},
	{"PmaddwContinuesTheSixtyFourBitSum", mmi_pmaddw, Q::Words(1, 0, 5, 0), Q::Words(2, 0, 0xFFFFFFFF, 0),
	 Q::Words(0, 0, 0, 0), Q::Words(0xFFFFFFFE, 0, 10, 0), Q::Doubles(0x0000000100000000, 5), Q::Doubles(1, 0),
	 Q::Doubles(0, 5)},
	{"Pmadduw", mmi_pmadduw, Q::Words(0xFFFFFFFF, 0, 1, 0), Q::Words(2, 0, 1, 0), Q::Words(0, 0, 0, 0),
	 Q::Words(2, 0, 0xFFFFFFFF, 0), Q::Doubles(0x0000000200000000, 0x0000000100000000), Q::Doubles(2, 1),
	 Q::Doubles(0, 0)},
	{"Pmsubw", mmi_pmsubw, Q::Words(3, 0, 1, 0), Q::Words(4, 0, 1, 0), Q::Words(0, 0, 0, 0), Q::Words(2, 0, 0, 0),
	 Q::Doubles(sext(-10), ~0ull), Q::Doubles(~0ull, ~0ull), Q::Doubles(sext(-10), ~0ull)},
	{"PdivwEdges",
	 mmi_pdivw,
	 Q::Words(0x80000000, 0, 0xFFFFFFF9, 0),
	 Q::Words(0xFFFFFFFF, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Doubles(0, sext(0xFFFFFFF9)),
	 Q::Doubles(0xFFFFFFFF80000000, 1)},
	{"Pdivw",
	 mmi_pdivw,
	 Q::Words(100, 0, 0xFFFFFF9C, 0),
	 Q::Words(7, 0, 7, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Doubles(2, sext(-2)),
	 Q::Doubles(14, sext(-14))},
	{"Pdivuw",
	 mmi_pdivuw,
	 Q::Words(0xFFFFFFFF, 0, 5, 0),
	 Q::Words(2, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Doubles(1, 5),
	 Q::Doubles(0x7FFFFFFF, ~0ull)},
	{"PdivbwByZero",
	 mmi_pdivbw,
	 Q::Words(0xFFFFFFFD, 7, 0, 0x80000000),
	 Q::Words(0xFFFF0000, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Words(0xFFFFFFFD, 7, 0, 0x80000000),
	 Q::Words(1, 0xFFFFFFFF, 0xFFFFFFFF, 1)},
	{"PdivbwByMinusOne",
	 mmi_pdivbw,
	 Q::Words(0x80000000, 7, 0xFFFFFFF9, 0),
	 Q::Words(0x0000FFFF, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Words(0, 0, 0, 0),
	 Q::Words(0x80000000, 0xFFFFFFF9, 7, 0)},
	{"PdivbwSignedHalfword",
	 mmi_pdivbw,
	 Q::Words(100, 0xFFFFFF9C, 7, 0x7FFFFFFF),
	 Q::Words(0x1234FFF9, 0, 0, 0),
	 {},
	 {},
	 std::nullopt,
	 Q::Words(2, 0xFFFFFFFE, 0, 1),
	 Q::Words(0xFFFFFFF2, 14, 0xFFFFFFFF, 0xEDB6DB6E)},
};

class MmiArithmeticTest : public MmiTest, public testing::WithParamInterface<ArithmeticCase>
{
};

TEST_P(MmiArithmeticTest, Case)
{
	const ArithmeticCase& c = GetParam();
	Run(c.slot, c.rs, c.rt, c.hi, c.lo);
	// All three registers are checked in every row, so an unexpected write fails too.
	EXPECT_EQ(Rd(), c.rd.value_or(rdBefore));
	EXPECT_EQ(Hi(), c.wantHi.value_or(c.hi));
	EXPECT_EQ(Lo(), c.wantLo.value_or(c.lo));
}

INSTANTIATE_TEST_SUITE_P(Cases, MmiArithmeticTest, testing::ValuesIn(arithmeticCases),
						 [](const testing::TestParamInfo<ArithmeticCase>& info)
						 { return std::string(info.param.name); });

// ------------------------------------------------------------------------------------------------
//  Halfword multiply-accumulate
// ------------------------------------------------------------------------------------------------
// Products p0..p7 of these operands: 2, -6, 0x3FFF0001, -0x40000000, 100, 0, -1, 0x10000.
const Q halfRs = Q::Halves({1, 2, 0x7FFF, 0x8000, 10, 5, 0xFFFF, 0x0100});
// p[3] is -0x8000 * 0x7FFF = -0x3FFF8000, stored as 0xC0008000. The products are kept as u32 so
// that the sums and differences below wrap as the 32-bit lanes do.
const Q halfRt = Q::Halves({2, 0xFFFD, 0x7FFF, 0x7FFF, 10, 0, 1, 0x0100});
constexpr u32 p[8] = {2, 0xFFFFFFFA, 0x3FFF0001, 0xC0008000, 100, 0, 0xFFFFFFFF, 0x10000};

TEST_F(MmiTest, HalfwordMultiplies)
{
	Run(mmi_pmulth, halfRs, halfRt, hiIn, loIn);
	// Products go out in pairs: p[0] and p[1] to LO, p[2] and p[3] to HI, then the same again for
	// the upper doublewords. rd receives only the even-numbered products.
	EXPECT_EQ(Lo(), Q::Words(p[0], p[1], p[4], p[5]));
	EXPECT_EQ(Hi(), Q::Words(p[2], p[3], p[6], p[7]));
	EXPECT_EQ(Rd(), Q::Words(p[0], p[2], p[4], p[6]));

	// Used for both HI and LO. The last word makes the sum with p[7] pass the signed limit:
	// 0x7FFFFFFF + 0x10000 has to wrap to 0x8000FFFF and not saturate.
	const Q acc = Q::Words(10, 20, 30, 0x7FFFFFFF);
	Run(mmi_pmaddh, halfRs, halfRt, acc, acc);
	EXPECT_EQ(Lo(), Q::Words(10 + p[0], 20 + p[1], 30 + p[4], 0x7FFFFFFF + p[5]));
	EXPECT_EQ(Hi(), Q::Words(10 + p[2], 20 + p[3], 30 + p[6], 0x7FFFFFFF + p[7]));
	EXPECT_EQ(Rd(), Q::Words(10 + p[0], 10 + p[2], 30 + p[4], 30 + p[6]));

	// The product is subtracted from the accumulator, not the other way round: word 1 of LO is 20
	// - (-6) = 26.
	Run(mmi_pmsubh, halfRs, halfRt, acc, acc);
	EXPECT_EQ(Lo(), Q::Words(10 - p[0], 20 - p[1], 30 - p[4], 0x7FFFFFFF - p[5]));
	EXPECT_EQ(Hi(), Q::Words(10 - p[2], 20 - p[3], 30 - p[6], 0x7FFFFFFF - p[7]));
	EXPECT_EQ(Rd(), Q::Words(10 - p[0], 10 - p[2], 30 - p[4], 30 - p[6]));
}

TEST_F(MmiTest, HorizontalMultiplyAddAndSubtract)
{
	// Neighbouring products are added, -6 + 2 = -4 for the first pair. The old HI and LO do not
	// enter the sum; the odd words receive the odd product itself.
	Run(mmi_phmadh, halfRs, halfRt, hiIn, loIn);
	EXPECT_EQ(Lo(), Q::Words(p[1] + p[0], p[1], p[5] + p[4], p[5]));
	EXPECT_EQ(Hi(), Q::Words(p[3] + p[2], p[3], p[7] + p[6], p[7]));
	EXPECT_EQ(Rd(), Q::Words(p[1] + p[0], p[3] + p[2], p[5] + p[4], p[7] + p[6]));

	// The even product is subtracted from the odd one, -6 - 2 = -8. The odd words of LO and HI
	// hold the bitwise complement of the odd product, so p[1] = -6 leaves 5 there.
	Run(mmi_phmsbh, halfRs, halfRt, hiIn, loIn);
	EXPECT_EQ(Lo(), Q::Words(p[1] - p[0], ~p[1], p[5] - p[4], ~p[5]));
	EXPECT_EQ(Hi(), Q::Words(p[3] - p[2], ~p[3], p[7] - p[6], ~p[7]));
	EXPECT_EQ(Rd(), Q::Words(p[1] - p[0], p[3] - p[2], p[5] - p[4], p[7] - p[6]));
}

TEST_F(MmiTest, RegisterZeroStaysZeroButHiLoAreWritten)
{
	// Run does not set register 0, so it is cleared here to make the comparison depend only on the
	// instruction.
	cpuRegs.gpr[0].UD[0] = cpuRegs.gpr[0].UD[1] = 0;
	Run(mmi_paddwIntoZero, Q::Words(1, 2, 3, 4), Q::Words(1, 2, 3, 4));
	EXPECT_EQ(Q::From(cpuRegs.gpr[0]), Q{});
	Run(mmi_pmulthIntoZero, halfRs, halfRt, hiIn, loIn);
	EXPECT_EQ(Q::From(cpuRegs.gpr[0]), Q{});
	// Discarding rd must not skip the whole instruction: the products still reach LO.
	EXPECT_EQ(Lo(), Q::Words(p[0], p[1], p[4], p[5]));
}
} // namespace
