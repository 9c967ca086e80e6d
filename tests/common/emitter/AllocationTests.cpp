// Recompilers emit while the machine runs, often under a lock or inside a fault handler's recovery path: emitting
// must never touch the heap. The global operator new of this test program counts the allocations.

#include "AllocationCount.h"
#include "emitter/x86emitter.h"

#include <gtest/gtest.h>

namespace
{
using namespace x86Emitter;

alignas(16) u8 g_code[1 << 16];
alignas(16) u32 g_regs[64];

// A recompiler-like mix: memory forms, ALU, shifts, a forward jump, SSE and a conditional move.
void EmitMix()
{
	EmitMovRegMem(eax, ptr32[&g_regs[1]]);
	EmitMovRegMem(ecx, ptr32[esi + 8]);
	EmitGroup1RegReg(G1::ADD, eax, ecx);
	EmitGroup1RegImm(G1::AND, eax, 0xFF00);
	EmitGroup2Reg(G2::SHL, eax, 3);
	EmitMovMemReg(ptr32[esi + 12], eax);
	EmitLeaOptimized(edx, ptr[ebx + eax * 4 + 16]);
	EmitGroup1MemImm(G1::CMP, ptr32[&g_regs[2]], 5);
	{
		AutoSizeJump skip(Cond::NE);
		EmitIncDec(IncDec::INC, edx);
		EmitTestRegReg(edx, ecx);
	}
	EmitSetccReg(Cond::L, al);
	EmitMovExtendRegReg8(false, eax, al);
	EmitMovapsLoad(Simd::MOVAPS, xmm1, ptr128[esi + 0x40]);
	EmitSimdOpRegReg(Simd::MUL.PS, xmm1, xmm3);
	EmitShufps(xmm1, xmm1, 0x1b);
	SimdShiftImm(Simd::PSRLD, xmm4, 7);
	EmitMovapsStore(Simd::MOVAPS, ptr128[esi + 0x40], xmm1);
	EmitCmovccRegMem(Cond::E, ecx, ptr32[esi]);
	EmitRet();
}

TEST(EmitterAllocation, EmittingDoesNotAllocate)
{
	// The counter itself must see an allocation, or a zero below proves nothing.
	AllocationCount::Start();
	int* volatile probe = new int(1);
	ASSERT_EQ(AllocationCount::Stop(), 1);
	delete probe;

	EmitPtr = g_code;
	AllocationCount::Start();
	for (int i = 0; i < 100; ++i)
		EmitMix();
	EXPECT_EQ(AllocationCount::Stop(), 0);
	EXPECT_GT(EmitPtr - g_code, 100 * 20);
}
} // namespace
