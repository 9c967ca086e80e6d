// Emitted snippets run from an executable page and must compute what the instructions say.

#include "EmitterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace x86Emitter;
using namespace EmitterTest;

namespace
{

using Fn1 = s32 (*)(s32);
using Fn2 = s32 (*)(s32, s32);
using Fn4 = s32 (*)(s32, s32, s32, s32);

// Fixture for running emitted code. A test either appends functions with Build4 or calls
// page.Reset and emits by hand. The two don't mix, because Reset overwrites the functions built so
// far and leaves m_next where it was.
class EmitterExec : public ::testing::Test
{
protected:
	// Has to hold every function one test appends; the group 1 test alone builds 8 operations x 4
	// value pairs x 7 forms = 224 of them.
	ExecPage page{1 << 20};

	// Builds s32 f(a, b, c, d) with eax=a, ebx=b, ecx=c, edx=d around the body; the body leaves its result in eax.
	// Functions are appended, so earlier ones stay valid for the whole test.
	Fn4 Build4(const std::function<void()>& body)
	{
		u8* entry = m_next;
		EmitPtr = entry;
		// The caller expects ebx to survive the call, while eax, ecx and edx may be overwritten
		// freely. The body must leave esp balanced, or the pop and ret below take the wrong words.
		EmitPush(ebx);
		// After the push, [esp] holds the saved ebx and [esp + 4] the return address, so the first
		// argument is at esp + 8.
		EmitMovRegMem(eax, ptr32[esp + 8]);
		EmitMovRegMem(ebx, ptr32[esp + 12]);
		EmitMovRegMem(ecx, ptr32[esp + 16]);
		EmitMovRegMem(edx, ptr32[esp + 20]);
		body();
		EmitPop(ebx);
		EmitRet();
		// Rounds the next entry up to a multiple of 16: an address ending in 3 gets 13 added, and
		// one already aligned gets 0.
		m_next = EmitPtr + (-reinterpret_cast<uptr>(EmitPtr) & 15);
		return page.As<Fn4>(entry);
	}

private:
	// Declared after page because its initializer calls page.Begin(), which needs the mapping to
	// exist.
	u8* m_next = page.Begin();
};

// ---- LEA replacements -------------------------------------------------------------------------------------

struct LeaCase
{
	const char* name;
	x86Reg32 dst;
	x86IndirectAddress address;
	s32 (*expected)(s32 a, s32 b, s32 c, s32 d);
};

// Several cases use a source register as the destination too, such as eax=[eax+ebx] and
// ebx=[eax+ebx]. They fail if the emitted replacement overwrites that register before it has been
// read.
const LeaCase kLeaCases[] = {
	{"eax=[eax+ebx]", eax, eax + ebx, [](s32 a, s32 b, s32, s32) { return a + b; }},
	{"ebx=[eax+ebx]", ebx, eax + ebx, [](s32 a, s32 b, s32, s32) { return a + b; }},
	{"ecx=[eax+ebx]", ecx, eax + ebx, [](s32 a, s32 b, s32, s32) { return a + b; }},
	{"ecx=[eax+4]", ecx, eax + 4, [](s32 a, s32, s32, s32) { return a + 4; }},
	{"eax=[eax-1000]", eax, eax - 1000, [](s32 a, s32, s32, s32) { return a - 1000; }},
	{"ecx=[eax]", ecx, x86IndirectAddress(eax), [](s32 a, s32, s32, s32) { return a; }},
	{"ecx=[eax*4]", ecx, eax * 4, [](s32 a, s32, s32, s32) { return a * 4; }},
	{"edx=[ecx*8]", edx, ecx * 8, [](s32, s32, s32 c, s32) { return c * 8; }},
	{"ecx=[eax*2+8]", ecx, eax * 2 + 8, [](s32 a, s32, s32, s32) { return a * 2 + 8; }},
	{"ecx=[ebx+eax*4+16]", ecx, ebx + eax * 4 + 16, [](s32 a, s32 b, s32, s32) { return b + a * 4 + 16; }},
	{"eax=[eax*3]", eax, eax * 3, [](s32 a, s32, s32, s32) { return a * 3; }},
	{"ecx=[eax*5+1]", ecx, eax * 5 + 1, [](s32 a, s32, s32, s32) { return a * 5 + 1; }},
	{"ebx=[edx*9]", ebx, edx * 9, [](s32, s32, s32, s32 d) { return d * 9; }},
	{"eax=[ecx+edx*8-100]", eax, ecx + edx * 8 - 100, [](s32, s32, s32 c, s32 d) { return c + d * 8 - 100; }},
	{"eax=[0x1000]", eax, x86IndirectAddress(0x1000), [](s32, s32, s32, s32) { return 0x1000; }},
	{"eax=[0]", eax, x86IndirectAddress(0), [](s32, s32, s32, s32) { return 0; }},
	{"ecx=[eax+ebx+eax]", ecx, eax + ebx + eax, [](s32 a, s32 b, s32, s32) { return a * 2 + b; }},
	{"ecx=[eax+eax+eax]", ecx, eax + eax + eax, [](s32 a, s32, s32, s32) { return a * 3; }},
	{"ecx=[ebx]+eax+eax", ecx, x86IndirectAddress(ebx) + eax + eax, [](s32 a, s32 b, s32, s32) { return b + a * 2; }},
};

TEST_F(EmitterExec, LeaReplacementsComputeTheAddress)
{
	// Four different values, one of them negative, make a mixed-up register visible. For
	// ecx=[ebx+eax*4+16] the result is -77 + 18640 + 16 = 18579.
	const s32 a = 0x1234, b = -77, c = 0x100, d = 3;
	for (const LeaCase& lc : kLeaCases)
	{
		Fn4 fn = Build4(
			[&]
			{
				EmitLeaOptimized(lc.dst, IndirectOperand(lc.address));
				// The result can be in any of the four registers, so it is moved to eax for the
				// return. A case that overwrites ebx does no harm, since Build4 pops the caller's
				// value afterwards.
				EmitMovRegReg32(eax, lc.dst);
			});
		EXPECT_EQ(fn(a, b, c, d), lc.expected(a, b, c, d)) << lc.name;
	}
}

TEST_F(EmitterExec, LeaWithEspKeepsTheStackRelation)
{
	// The result is taken relative to esp so that the test does not need to know the stack address.
	Fn4 plain = Build4(
		[]
		{
			// edx keeps esp as it is inside the body, so the subtraction below leaves just the
			// offset that was added.
			EmitMovRegReg32(edx, esp);
			EmitLeaOptimized(ecx, ptr[esp + 8]);
			EmitGroup1RegReg(G1::SUB, ecx, edx);
			EmitMovRegReg32(eax, ecx);
		});
	EXPECT_EQ(plain(0, 0, 0, 0), 8);

	Fn4 indexed = Build4(
		[]
		{
			EmitMovRegReg32(edx, esp);
			// x86 can't encode esp as an index, so the sum has to be emitted with esp as the base
			// although it is written second. With a = 40 the difference is 40.
			EmitLeaOptimized(ecx, ptr[eax + esp]);
			EmitGroup1RegReg(G1::SUB, ecx, edx);
			EmitMovRegReg32(eax, ecx);
		});
	EXPECT_EQ(indexed(40, 0, 0, 0), 40);
}

// ---- group 1-3 --------------------------------------------------------------------------------------------

TEST_F(EmitterExec, Group1RegisterRegisterImmediateAndMemory)
{
	struct Op
	{
		G1 op;
		u32 (*ref)(u32, u32);
	};
	// ADC and SBB share the references of ADD and SUB because the carry is cleared before each of
	// them. CMP's reference returns a, as a compare sets flags and leaves its destination alone.
	const Op ops[] = {
		{G1::ADD, [](u32 a, u32 b) { return a + b; }}, {G1::OR, [](u32 a, u32 b) { return a | b; }},
		{G1::ADC, [](u32 a, u32 b) { return a + b; }}, {G1::SBB, [](u32 a, u32 b) { return a - b; }},
		{G1::AND, [](u32 a, u32 b) { return a & b; }}, {G1::SUB, [](u32 a, u32 b) { return a - b; }},
		{G1::XOR, [](u32 a, u32 b) { return a ^ b; }}, {G1::CMP, [](u32 a, u32) { return a; }},
	};
	// As immediates, 3 and 100 fit a sign-extended byte, while 0x0F0F0F0F and 0x1000 don't, so
	// both immediate sizes are within reach of the test.
	const u32 values[][2] = {{5, 3}, {0x12345678, 0x0F0F0F0F}, {0xFFFFFF80u, 100}, {7, 0x1000}};
	// Static, so its address is fixed and can be built into the generated code. Each function that
	// uses it stores its own input first, so nothing carries over from the run before.
	alignas(4) static u32 cell;

	for (const Op& op : ops)
	{
		for (const auto& v : values)
		{
			const s32 a = static_cast<s32>(v[0]), b = static_cast<s32>(v[1]);
			// ADC and SBB see a clear carry: the compare of a register with itself clears it.
			Fn4 rr = Build4(
				[&]
				{
					EmitGroup1RegReg(G1::CMP, eax, eax);
					EmitGroup1RegReg(op.op, eax, ebx);
				});
			EXPECT_EQ(static_cast<u32>(rr(a, b, 0, 0)), op.ref(v[0], v[1])) << static_cast<int>(op.op);

			Fn4 ri = Build4(
				[&]
				{
					EmitGroup1RegReg(G1::CMP, ecx, ecx);
					EmitGroup1RegImm(op.op, eax, b);
				});
			EXPECT_EQ(static_cast<u32>(ri(a, 0, 0, 0)), op.ref(v[0], v[1])) << static_cast<int>(op.op);

			Fn4 ri16 = Build4(
				[&]
				{
					EmitGroup1RegReg(G1::CMP, ecx, ecx);
					// The low bits of these results depend only on the low bits of the inputs, so
					// the 32-bit reference is simply masked. For 0x12345678 + 0x0F0F0F0F the word
					// result is 0x5678 + 0x0F0F = 0x6587 and the byte result below is 0x78 + 0x0F
					// = 0x87.
					EmitGroup1RegImm(op.op, ax, b);
					EmitMovExtendRegReg16(false, eax, ax);
				});
			EXPECT_EQ(static_cast<u32>(ri16(a, 0, 0, 0)), op.ref(v[0], v[1]) & 0xFFFF) << static_cast<int>(op.op);

			Fn4 ri8 = Build4(
				[&]
				{
					EmitGroup1RegReg(G1::CMP, ecx, ecx);
					EmitGroup1RegImm(op.op, al, b);
					EmitMovExtendRegReg8(false, eax, al);
				});
			EXPECT_EQ(static_cast<u32>(ri8(a, 0, 0, 0)), op.ref(v[0], v[1]) & 0xFF) << static_cast<int>(op.op);

			Fn4 mi = Build4(
				[&]
				{
					EmitMovMemReg(ptr32[&cell], eax);
					EmitGroup1RegReg(G1::CMP, ecx, ecx);
					EmitGroup1MemImm(op.op, ptr32[&cell], b);
					EmitMovRegMem(eax, ptr32[&cell]);
				});
			EXPECT_EQ(static_cast<u32>(mi(a, 0, 0, 0)), op.ref(v[0], v[1])) << static_cast<int>(op.op);

			Fn4 rm = Build4(
				[&]
				{
					EmitMovMemReg(ptr32[&cell], ebx);
					EmitGroup1RegReg(G1::CMP, ecx, ecx);
					// Here memory supplies the second operand and eax takes the result. In the
					// next form memory is the destination, so the result has to be read back from
					// the cell.
					EmitAluRegMem(op.op, eax, ptr32[&cell]);
				});
			EXPECT_EQ(static_cast<u32>(rm(a, b, 0, 0)), op.ref(v[0], v[1])) << static_cast<int>(op.op);

			Fn4 mr = Build4(
				[&]
				{
					EmitMovMemReg(ptr32[&cell], eax);
					EmitGroup1RegReg(G1::CMP, ecx, ecx);
					EmitAluMemReg(op.op, ptr32[&cell], ebx);
					EmitMovRegMem(eax, ptr32[&cell]);
				});
			EXPECT_EQ(static_cast<u32>(mr(a, b, 0, 0)), op.ref(v[0], v[1])) << static_cast<int>(op.op);
		}
	}
}

TEST_F(EmitterExec, Group2ShiftsAndRotates)
{
	struct Op
	{
		G2 op;
		u32 (*ref)(u32, u32);
	};
	// The rotate references treat n = 0 separately because shifting a 32-bit value by 32 is
	// undefined in C++.
	const Op ops[] = {
		{G2::ROL, [](u32 a, u32 n) { return n ? (a << n | a >> (32 - n)) : a; }},
		{G2::ROR, [](u32 a, u32 n) { return n ? (a >> n | a << (32 - n)) : a; }},
		{G2::SHL, [](u32 a, u32 n) { return a << n; }},
		{G2::SHR, [](u32 a, u32 n) { return a >> n; }},
		{G2::SAR, [](u32 a, u32 n) { return static_cast<u32>(static_cast<s32>(a) >> n); }},
	};
	alignas(4) static u32 cell;
	// The set top bit separates SAR from SHR: by 4 they give 0xF80F0000 and 0x080F0000. ROR
	// matches SAR for the counts 1 and 4, and only 31 tells them apart, with 0x01E0001F against
	// 0xFFFFFFFF.
	const u32 a = 0x80F0000Fu;
	for (const Op& op : ops)
	{
		for (u8 n : {0, 1, 4, 31})
		{
			Fn4 byImm = Build4([&] { EmitGroup2Reg(op.op, eax, n); });
			EXPECT_EQ(static_cast<u32>(byImm(static_cast<s32>(a), 0, 0, 0)), op.ref(a, n))
				<< int(op.op) << "/" << int(n);

			// The count is passed as the third argument, which Build4 loads into ecx, so cl holds
			// n when the shift runs.
			Fn4 byCl = Build4([&] { EmitGroup2RegCL(op.op, eax); });
			EXPECT_EQ(static_cast<u32>(byCl(static_cast<s32>(a), 0, n, 0)), op.ref(a, n))
				<< int(op.op) << "/" << int(n);

			Fn4 inMem = Build4(
				[&]
				{
					EmitMovMemReg(ptr32[&cell], eax);
					EmitGroup2Mem(op.op, ptr32[&cell], n);
					EmitMovRegMem(eax, ptr32[&cell]);
				});
			EXPECT_EQ(static_cast<u32>(inMem(static_cast<s32>(a), 0, 0, 0)), op.ref(a, n))
				<< int(op.op) << "/" << int(n);
		}
	}

	// RCL/RCR through a clear carry.
	Fn4 rcl = Build4(
		[]
		{
			EmitGroup1RegReg(G1::CMP, ecx, ecx);
			// The carry is shifted into the freed bit, so with a clear carry the result equals a
			// plain shift: 0x01E0001E here and 0x40780007 for RCR below.
			EmitGroup2Reg(G2::RCL, eax, 1);
		});
	EXPECT_EQ(static_cast<u32>(rcl(static_cast<s32>(a), 0, 0, 0)), a << 1);
	Fn4 rcr = Build4(
		[]
		{
			EmitGroup1RegReg(G1::CMP, ecx, ecx);
			EmitGroup2Reg(G2::RCR, eax, 1);
		});
	EXPECT_EQ(static_cast<u32>(rcr(static_cast<s32>(a), 0, 0, 0)), a >> 1);
}

TEST_F(EmitterExec, Group3IncDecAndTest)
{
	Fn4 notOp = Build4([] { EmitGroup3Reg(G3::NOT, eax); });
	EXPECT_EQ(notOp(0x0F0F, 0, 0, 0), ~0x0F0F);
	Fn4 neg = Build4([] { EmitGroup3Reg(G3::NEG, eax); });
	EXPECT_EQ(neg(42, 0, 0, 0), -42);
	Fn4 mul = Build4([] { EmitGroup3Reg(G3::MUL, ebx); });
	// The product 3000000000 doesn't fit in s32, so the expected value is computed unsigned and
	// then converted. eax holds the low 32 bits.
	EXPECT_EQ(mul(100000, 30000, 0, 0), static_cast<s32>(100000u * 30000u));
	Fn4 mulHigh = Build4(
		[]
		{
			EmitGroup3Reg(G3::MUL, ebx);
			EmitMovRegReg32(eax, edx);
		});
	// 0x40000000 * 8 is 2 to the power 33, so the upper half in edx is 2.
	EXPECT_EQ(mulHigh(0x40000000, 8, 0, 0), 2);
	Fn4 imulHigh = Build4(
		[]
		{
			EmitGroup3Reg(G3::IMUL, ebx);
			EmitMovRegReg32(eax, edx);
		});
	// The signed product -1 fills edx with ones. An unsigned MUL of the same bits would leave 0
	// there, which is how this check tells the two apart.
	EXPECT_EQ(imulHigh(-1, 1, 0, 0), -1);
	Fn4 div = Build4(
		[]
		{
			// DIV divides the 64-bit value edx:eax, so a leftover in edx would change the quotient
			// or raise a divide error. 1000 / 7 gives 142.
			EmitMovRegImm(edx, 0);
			EmitGroup3Reg(G3::DIV, ebx);
		});
	EXPECT_EQ(div(1000, 7, 0, 0), 142);
	Fn4 idiv = Build4(
		[]
		{
			// Copies eax and shifts in its sign, giving edx = -1 for -1000, because IDIV needs a
			// sign-extended edx:eax. The quotient is -142 and the remainder -6, the same
			// truncation toward zero as in C++.
			EmitMovRegReg32(edx, eax);
			EmitGroup2Reg(G2::SAR, edx, 31);
			EmitGroup3Reg(G3::IDIV, ebx);
			EmitMovRegReg32(eax, edx); // remainder
		});
	EXPECT_EQ(idiv(-1000, 7, 0, 0), -1000 % 7);
	alignas(4) static s32 cell;
	Fn4 negMem = Build4(
		[]
		{
			EmitMovMemReg(ptr32[&cell], eax);
			EmitGroup3Mem(G3::NEG, ptr32[&cell]);
			EmitMovRegMem(eax, ptr32[&cell]);
		});
	EXPECT_EQ(negMem(5, 0, 0, 0), -5);

	Fn4 incDec = Build4(
		[]
		{
			EmitIncDec(IncDec::INC, eax);
			EmitIncDec(IncDec::INC, eax);
			EmitIncDec(IncDec::DEC, ebx);
			EmitIncDec(IncDec::INC, cx);
			EmitIncDec(IncDec::DEC, dl);
			// Full registers are added, so a carry leaking out of cx or dl would change the sum.
			EmitGroup1RegReg(G1::ADD, eax, ebx);
			EmitGroup1RegReg(G1::ADD, eax, ecx);
			EmitGroup1RegReg(G1::ADD, eax, edx);
		});
	// cx wraps 0xFFFF -> 0 inside ecx's upper half; dl wraps 0 -> 0xFF.
	EXPECT_EQ(incDec(10, 20, 0x1FFFF, 0x100), 12 + 19 + 0x10000 + 0x1FF);

	// TEST sets ZF: setz reports it.
	Fn4 test = Build4(
		[]
		{
			EmitTestImm(ebx, 0x100);
			EmitMovRegImm(eax, 1); // mov with a nonzero immediate keeps the flags
			// SETcc writes only al. The mov has already cleared the upper bytes of eax, so the
			// function returns exactly 0 or 1.
			EmitSetccReg(Cond::E, al);
		});
	EXPECT_EQ(test(0, 0x0FF, 0, 0), 1);
	EXPECT_EQ(test(0, 0x100, 0, 0), 0);
}

// ---- SETcc / CMOVcc ---------------------------------------------------------------------------------------

bool ConditionAfterCmp(int cc, s32 a, s32 b)
{
	const u32 ua = static_cast<u32>(a), ub = static_cast<u32>(b);
	const u32 r = ua - ub;
	// Subtraction overflows when the operands differ in sign and the result's sign differs from
	// a's. For 0x7FFFFFFF - (-1) the result is 0x80000000, so the flag is set.
	const bool of = ((ua ^ ub) & (ua ^ r)) >> 31;
	const bool sf = r >> 31;
	// The parity flag covers only the low byte and is set for an even number of one bits: 3 - 0 =
	// 3 has two, so it is set.
	const bool pf = __builtin_parity(r & 0xFF) == 0;
	bool v = false;
	// x86 condition codes come in pairs whose lowest bit negates the test. Code 5 selects case 2,
	// equality, and inverts it to "not equal".
	switch (cc >> 1)
	{
		case 0: v = of; break;
		case 1: v = ua < ub; break;
		case 2: v = r == 0; break;
		case 3: v = ua <= ub; break;
		case 4: v = sf; break;
		case 5: v = pf; break;
		case 6: v = a < b; break;
		case 7: v = a <= b; break;
	}
	return (cc & 1) ? !v : v;
}

TEST_F(EmitterExec, SetccAndCmovccFollowEveryCondition)
{
	// The pairs 0x7FFFFFFF,-1 and INT32_MIN,1 overflow, so a signed condition that looked only at
	// the sign flag would give the wrong answer for them.
	const s32 pairs[][2] = {{1, 2}, {2, 1}, {5, 5}, {-1, 1}, {0x7FFFFFFF, -1}, {INT32_MIN, 1}, {3, 0}};
	alignas(4) static s32 cell;
	for (int cc = 0; cc < 16; ++cc)
	{
		const Cond c = static_cast<Cond>(cc);
		Fn4 set = Build4(
			[&]
			{
				EmitMovRegImm(edx, 0); // before the compare: XOR changes the flags
				EmitGroup1RegReg(G1::CMP, eax, ebx);
				EmitSetccReg(c, dl);
				EmitMovRegReg32(eax, edx);
			});
		Fn4 cmov = Build4(
			[&]
			{
				EmitMovRegImm(ecx, 1);
				EmitMovRegImm(edx, 2);
				EmitGroup1RegReg(G1::CMP, eax, ebx);
				// Has to follow the compare, which still needs a in eax, and can do so because a
				// register mov leaves the flags alone. The result is 1, or 2 when the condition
				// holds.
				EmitMovRegReg32(eax, ecx);
				EmitCmovccRegReg(c, eax, edx);
			});
		Fn4 cmovMem = Build4(
			[&]
			{
				EmitMovMemImm(ptr32[&cell], 3);
				EmitMovRegImm(ecx, 1);
				EmitGroup1RegReg(G1::CMP, eax, ebx);
				EmitMovRegReg32(eax, ecx);
				EmitCmovccRegMem(c, eax, ptr32[&cell]);
			});
		for (const auto& p : pairs)
		{
			const bool expected = ConditionAfterCmp(cc, p[0], p[1]);
			EXPECT_EQ(set(p[0], p[1], 0, 0), expected ? 1 : 0) << "cc " << cc << " " << p[0] << "," << p[1];
			EXPECT_EQ(cmov(p[0], p[1], 0, 0), expected ? 2 : 1) << "cc " << cc;
			EXPECT_EQ(cmovMem(p[0], p[1], 0, 0), expected ? 3 : 1) << "cc " << cc;
		}
	}
}

TEST_F(EmitterExec, ExtendingMoves)
{
	alignas(4) static u32 cell;
	Fn4 fn = Build4(
		[]
		{
			EmitMovMemReg(ptr32[&cell], eax);
			EmitMovExtendReg8Mem(true, ecx, ptr8[&cell]);
			EmitMovExtendReg16Mem(false, edx, ptr16[&cell]);
			EmitMovExtendReg8Mem(false, ax, ptr8[&cell]); // upper half of eax stays
			// Discards the word just loaded into ax and brings down the untouched upper half,
			// 0x1234.
			EmitGroup2Reg(G2::SHR, eax, 16);
			EmitGroup1RegReg(G1::ADD, eax, ecx);
			EmitGroup1RegReg(G1::ADD, eax, edx);
		});
	// 0x1234ABF0: movsx byte -> -16, movzx word -> 0xABF0, upper half of eax 0x1234.
	EXPECT_EQ(fn(0x1234ABF0, 0, 0, 0), 0x1234 - 16 + 0xABF0);
}

// ---- jumps ------------------------------------------------------------------------------------------------

TEST_F(EmitterExec, AutoSizeJumpOverTenBytesBecomesShort)
{
	u8* entry = page.Reset();
	// Nothing has been pushed here, so the argument sits just above the return address, at esp +
	// 4.
	EmitMovRegMem(eax, ptr32[esp + 4]);
	EmitTestRegReg(eax, eax);
	u8* jumpAt = EmitPtr;
	{
		// The jump gets its final form when skip leaves scope. The near conditional form takes 6
		// bytes and the short one 2, so the body moves down by 4 and EmitPtr with it.
		AutoSizeJump skip(Cond::E);
		EmitMovRegImm(eax, 7);                  // 5 bytes
		EmitGroup1RegImm(G1::ADD, eax, 0x1000); // 5 bytes
	}
	EXPECT_EQ(EmitPtr, jumpAt + 2 + 10);
	EmitRet();

	// The displacement 0a counts from the end of the jump and lands on the ret. For 0 the body is
	// skipped and eax stays 0; for 1 the body returns 7 + 0x1000.
	EXPECT_EQ(Hex(Bytes(jumpAt, EmitPtr)), "74 0a b8 07 00 00 00 05 00 10 00 00 c3");
	Fn1 fn = page.As<Fn1>(entry);
	EXPECT_EQ(fn(0), 0);
	EXPECT_EQ(fn(1), 0x1007);

	// Unconditional: the 5-byte room shrinks by 3.
	entry = page.Reset();
	EmitMovRegImm(eax, 1);
	jumpAt = EmitPtr;
	{
		AutoSizeJump skip(Cond::Always);
		EmitMovRegImm(eax, 2);
		EmitMovRegImm(eax, 3);
	}
	EmitRet();
	EXPECT_EQ(Hex(Bytes(jumpAt, EmitPtr)), "eb 0a b8 02 00 00 00 b8 03 00 00 00 c3");
	EXPECT_EQ(page.As<Fn1>(entry)(0), 1);
}

TEST_F(EmitterExec, AutoSizeJumpOverTwoHundredBytesStaysNear)
{
	u8* entry = page.Reset();
	EmitMovRegMem(eax, ptr32[esp + 4]);
	EmitTestRegReg(eax, eax);
	u8* jumpAt = EmitPtr;
	{
		AutoSizeJump skip(Cond::NE);
		for (int i = 0; i < 40; ++i)
			EmitMovRegImm(eax, 100 + i); // 40 x 5 = 200 bytes
	}
	EXPECT_EQ(EmitPtr, jumpAt + 6 + 200);
	EmitRet();
	// c8 is 200, the length of the body. For 0 the body runs and the last mov leaves 100 + 39 =
	// 139; for 5 it is skipped.
	EXPECT_EQ(Hex(Bytes(jumpAt, jumpAt + 6)), "0f 85 c8 00 00 00");
	Fn1 fn = page.As<Fn1>(entry);
	EXPECT_EQ(fn(0), 139);
	EXPECT_EQ(fn(5), 5);

	// Exactly 127 bytes still fits the short form, 128 does not.
	for (int size : {127, 128})
	{
		page.Reset();
		u8* at = EmitPtr;
		{
			AutoSizeJump skip(Cond::Always);
			for (int i = 0; i < size; ++i)
				EmitNop();
		}
		// A short displacement is a signed byte with a maximum of 127. One more byte needs the
		// near form: opcode E9 and four displacement bytes.
		EXPECT_EQ(EmitPtr - at, size == 127 ? 2 + 127 : 5 + 128) << size;
		EXPECT_EQ(at[0], size == 127 ? 0xEB : 0xE9) << size;
	}
}

TEST_F(EmitterExec, PendingJumpsArePatchedToTheirTargets)
{
	for (int size : {1, 4})
	{
		u8* entry = page.Reset();
		EmitMovRegMem(ecx, ptr32[esp + 4]);
		EmitGroup1RegImm(G1::CMP, ecx, 5);
		const PendingJump less = EmitJump(Cond::L, size);
		EmitMovRegImm(eax, 100);
		const PendingJump done = EmitJump(Cond::Always, size);
		// The target is the current emit position, so SetTarget must come right before the code to
		// be reached. Values below 5 land here and return 200; the others return 100 and jump past
		// it through done.
		less.SetTarget();
		EmitMovRegImm(eax, 200);
		done.SetTarget();
		EmitRet();
		Fn1 fn = page.As<Fn1>(entry);
		EXPECT_EQ(fn(4), 200) << size;
		EXPECT_EQ(fn(5), 100) << size;
		// A negative argument shows that Cond::L compares as signed; as an unsigned number -9
		// would be above 5.
		EXPECT_EQ(fn(-9), 200) << size;
		EXPECT_EQ(less.Size, size);
	}
}

TEST_F(EmitterExec, BackwardJumpLoops)
{
	// sum = n + (n-1) + ... + 1
	u8* entry = page.Reset();
	EmitMovRegMem(ecx, ptr32[esp + 4]);
	EmitMovRegImm(eax, 0);
	u8* loop = EmitPtr;
	EmitGroup1RegReg(G1::ADD, eax, ecx);
	// The jump tests the zero flag left by this DEC, so no instruction that changes flags may come
	// between them. The count must start at 1 or more, since 0 would wrap around.
	EmitIncDec(IncDec::DEC, ecx);
	EmitJumpTo(Cond::NE, loop);
	EXPECT_EQ(EmitPtr[-2], 0x75); // short form
	EmitRet();
	EXPECT_EQ(page.As<Fn1>(entry)(100), 5050);

	// A loop body longer than a short jump reaches back with the near form.
	entry = page.Reset();
	EmitMovRegMem(ecx, ptr32[esp + 4]);
	EmitMovRegImm(eax, 0);
	loop = EmitPtr;
	for (int i = 0; i < 50; ++i)
		EmitGroup1RegImm(G1::ADD, eax, 0x1000); // 250 bytes
	EmitIncDec(IncDec::DEC, ecx);
	EmitJumpTo(Cond::NE, loop);
	// The near conditional jump is 6 bytes long and begins with 0F. A short one reaches back at
	// most 128 bytes, less than this loop's 250-byte run of adds.
	EXPECT_EQ(EmitPtr[-6], 0x0F);
	EmitRet();
	EXPECT_EQ(page.As<Fn1>(entry)(3), 3 * 50 * 0x1000);
}

__jitcallable s32 ReturnSeven()
{
	return 7;
}

TEST_F(EmitterExec, CallsAndIndirectJumps)
{
	static const void* target;
	u8* entry = page.Reset();
	// ReturnSeven takes no arguments, so the call needs no stack preparation. Adding 1 afterwards
	// shows that control came back: 7 + 1 = 8.
	EmitCallRel32(reinterpret_cast<const void*>(&ReturnSeven));
	EmitGroup1RegImm(G1::ADD, eax, 1);
	EmitRet();
	EXPECT_EQ(page.As<Fn1>(entry)(0), 8);

	// jmp [mem] and jmp reg to a ret that follows.
	entry = page.Reset();
	EmitMovRegImm(eax, 1);
	EmitJmpMem(ptr32[&target]);
	EmitInt3();
	// The jump reads target when it runs, so it can be filled in after the jump is emitted, as
	// long as that happens before the call. The int3 traps if the jump is not taken.
	target = EmitPtr;
	EmitMovRegImm(ecx, 0x10);
	// Destination and base are the same register: 0x10 + 9 = 0x19.
	EmitLeaOptimized(ecx, ptr[ecx + 9]);
	EmitMovRegImm(eax, 0);
	EmitGroup1RegReg(G1::ADD, eax, ecx);
	EmitRet();
	EXPECT_EQ(page.As<Fn1>(entry)(0), 0x19);
}

TEST_F(EmitterExec, SseArithmeticAndAlignedMoves)
{
	// MOVAPS faults on an address that isn't a multiple of 16, hence the alignment.
	alignas(16) static float a[4] = {1, 2, 3, 4};
	alignas(16) static float b[4] = {10, 20, 30, 40};
	alignas(16) static float out[4];
	u8* entry = page.Reset();
	EmitMovapsLoad(Simd::MOVAPS, xmm1, ptr128[a]);
	EmitMovapsLoad(Simd::MOVUPS, xmm2, ptr128[b]);
	EmitSimdOpRegReg(Simd::ADD.PS, xmm1, xmm2);
	// 0x1B holds the selectors 3, 2, 1, 0 from the lowest pair of bits up, turning the sums 11,
	// 22, 33, 44 into 44, 33, 22, 11.
	EmitShufps(xmm1, xmm1, 0x1B); // reverse
	EmitMovapsStore(Simd::MOVAPS, ptr128[out], xmm1);
	EmitRet();
	page.As<Fn1>(entry)(0);
	EXPECT_EQ(out[0], 44.0f);
	EXPECT_EQ(out[1], 33.0f);
	EXPECT_EQ(out[2], 22.0f);
	EXPECT_EQ(out[3], 11.0f);
}

TEST_F(EmitterExec, MxcsrRoundTripsThroughStmxcsrAndLdmxcsr)
{
	alignas(4) static u32 saved, changed, readBack;
	u8* entry = page.Reset();
	EmitStmxcsr(ptr32[&saved]);
	EmitLdmxcsr(ptr32[&changed]);
	EmitStmxcsr(ptr32[&readBack]);
	// Puts the caller's MXCSR back before returning; otherwise later floating-point code on this
	// thread would run with the test's rounding mode.
	EmitLdmxcsr(ptr32[&saved]);
	EmitRet();
	changed = 0x7F80;
	page.As<Fn1>(entry)(0);
	EXPECT_EQ(readBack, 0x7F80u);
}

TEST_F(EmitterExec, CpuidAndFxsaveRunFromGeneratedCode)
{
	alignas(16) static u8 area[512];
	alignas(4) static u32 vendor[3];
	u8* entry = page.Reset();
	// CPUID overwrites ebx, which the caller expects to be kept.
	EmitPush(ebx);
	EmitMovRegImm(eax, 0);
	EmitCpuid();
	// Leaf 0 returns the vendor text in the order ebx, edx, ecx, so the registers are stored in
	// that order.
	EmitMovMemReg(ptr32[&vendor[0]], ebx);
	EmitMovMemReg(ptr32[&vendor[1]], edx);
	EmitMovMemReg(ptr32[&vendor[2]], ecx);
	EmitFxsave(ptr[area]);
	EmitPop(ebx);
	EmitRet();
	// The pattern makes an area that FXSAVE never wrote recognisable. The saved MXCSR is at byte
	// 24 of the image, and FXSAVE needs the area aligned to 16 bytes.
	std::memset(area, 0xAA, sizeof(area));
	page.As<Fn1>(entry)(0);
	for (u32 w : vendor)
		EXPECT_NE(w, 0u);
	u32 mxcsrInArea;
	std::memcpy(&mxcsrInArea, area + 24, 4);
	EXPECT_NE(mxcsrInArea, 0xAAAAAAAAu);
}

} // namespace
