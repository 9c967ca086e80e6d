// The EE recompiler's shifts.
//
// A 32-bit shift works in EAX (ECX for a variable count) on the register file and sign-extends its
// result into bits 32-63, SRL and SRLV too. The 64-bit shifts by sa and by a register work in MMX
// registers of the slot allocator: rt and rd stay cached afterwards (rd dirty), the temporaries go.
// The *32 forms only move and shift one word, so they stay in EAX. Bits 64-127 of rd are never
// touched. A constant count (sa, or a constant rs) picks the immediate form at compile time.

#include "EE/R5900.h"
#include "EE/R5900Fields.h"
#include "x86/EeRecAnalysis.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecTemplates.h"
#include "x86/RecSlotAllocator.h"

#include "emitter/simd.h"
#include "emitter/x86emitter.h"

using namespace x86Emitter;

namespace
{
using R5900::Interpreter::Rd;
using R5900::Interpreter::Rs;
using R5900::Interpreter::Rt;
using R5900::Interpreter::Sa;

IndirectOperand32 Lo(u32 reg)
{
	return ptr32[&cpuRegs.gpr[reg].UL[0]];
}
IndirectOperand32 Hi(u32 reg)
{
	return ptr32[&cpuRegs.gpr[reg].UL[1]];
}

u64 C(u32 reg)
{
	return eeConstValues[reg][0];
}
void SetD(u64 value)
{
	eeConstValues[Rd()][0] = value;
}
u64 Sext32(u32 v)
{
	return static_cast<u64>(static_cast<s64>(static_cast<s32>(v)));
}

enum class Kind
{
	Left,
	Logical,
	Arithmetic,
};
G2 X86Op(Kind k)
{
	return k == Kind::Left ? G2::SHL : k == Kind::Logical ? G2::SHR : G2::SAR;
}
const SimdShift& MmxOp(Kind k)
{
	return k == Kind::Left ? Simd::PSLLQ : Simd::PSRLQ;
}

// ---- the results, for constants ------------------------------------------------------------------------
u32 Shift32(Kind k, u32 v, u32 count)
{
	switch (k)
	{
		case Kind::Left: return v << count;
		case Kind::Logical: return v >> count;
		default: return static_cast<u32>(static_cast<s32>(v) >> count);
	}
}
u64 Shift64(Kind k, u64 v, u32 count)
{
	switch (k)
	{
		case Kind::Left: return v << count;
		case Kind::Logical: return v >> count;
		default: return static_cast<u64>(static_cast<s64>(v) >> count);
	}
}

// ---- the 32-bit shifts -----------------------------------------------------------------------------------
// MOV EAX, rt.lo; the shift unless by 0; CDQ; the two stores.
void Emit32(Kind k, u32 count)
{
	eeRecLoadLowToEax(Rt());
	if (count)
		EmitGroup2Reg(X86Op(k), eax, static_cast<u8>(count));
	eeRecStoreEaxResult(Rd(), false);
}

template <Kind K>
void Const32()
{
	SetD(Sext32(Shift32(K, static_cast<u32>(C(Rt())), Sa())));
}
template <Kind K>
void Reg32(u32)
{
	Emit32(K, Sa());
}

template <Kind K>
void ConstVar32()
{
	SetD(Sext32(Shift32(K, static_cast<u32>(C(Rt())), static_cast<u32>(C(Rs())) & 31)));
}
template <Kind K>
void RsConstVar32(u32)
{
	Emit32(K, static_cast<u32>(C(Rs())) & 31);
}
template <Kind K>
void RtConstVar32(u32)
{
	eeRecLoadGprToX86(Rs(), ecx.Id);
	EmitMovRegImm(eax, static_cast<s32>(C(Rt())));
	EmitGroup1RegImm(G1::AND, ecx, 31);
	EmitGroup2RegCL(X86Op(K), eax);
	eeRecStoreEaxResult(Rd(), false);
}
template <Kind K>
void RegVar32(u32)
{
	eeRecLoadLowToEax(Rt());
	if (Rs() != 0)
	{
		// The amount from a register that holds it, when one does (a result just stored would have to be
		// read back from the register file).
		eeRecLoadGprToX86(Rs(), ecx.Id);
		EmitGroup1RegImm(G1::AND, ecx, 31);
		EmitGroup2RegCL(X86Op(K), eax);
	}
	eeRecStoreEaxResult(Rd(), false);
}

// ---- the *32 forms, in EAX ----------------------------------------------------------------------------
void Emit64By32(Kind k, u32 count)
{
	const u32 rt = Rt(), rd = Rd();
	if (k == Kind::Left)
	{
		EmitMovRegMem(eax, Lo(rt));
		if (count)
			EmitGroup2Reg(G2::SHL, eax, static_cast<u8>(count));
		EmitMovMemImm(Lo(rd), 0);
		EmitMovMemReg(Hi(rd), eax);
		return;
	}
	EmitMovRegMem(eax, Hi(rt));
	if (count)
		EmitGroup2Reg(X86Op(k), eax, static_cast<u8>(count));
	if (k == Kind::Logical)
	{
		EmitMovMemReg(Lo(rd), eax);
		EmitMovMemImm(Hi(rd), 0);
	}
	else
	{
		eeRecStoreEaxSignExtended(rd, false);
	}
}

template <Kind K>
void Const64By32()
{
	SetD(Shift64(K, C(Rt()), Sa() + 32));
}
template <Kind K>
void Reg64By32(u32)
{
	Emit64By32(K, Sa());
}

// ---- the 64-bit shifts, in MMX ------------------------------------------------------------------------
void EmitMovqMm(int dst, int src)
{
	if (dst != src)
		EmitMovqRegReg(x86RegMMX(dst), x86RegMMX(src));
}

// rt read, rd written, rd = rt: rd's register.
int MmxDestFromRt()
{
	const s32 rt = static_cast<s32>(Rt()), rd = static_cast<s32>(Rd());
	mmxSlotMarkNeeded(rt);
	mmxSlotMarkNeeded(rd);
	const int t = mmxSlotAlloc(rt, SlotModeRead);
	const int d = mmxSlotAlloc(rd, SlotModeWrite);
	EmitMovqMm(d, t);
	mmxMarkUsed();
	return d;
}

void Emit64Imm(Kind k, u32 count)
{
	const int d = MmxDestFromRt();
	if (k != Kind::Arithmetic)
	{
		SimdShiftImm(MmxOp(k), x86RegMMX(d), static_cast<u8>(count)); // also by 0
		return;
	}
	if (count == 0)
		return;
	// Both words of a copy shifted arithmetically, rd logically; the copy's high word then gives rd's.
	const int copy = mmxSlotAlloc(MmxTemp, 0);
	EmitMovqMm(copy, d);
	SimdShiftImm(Simd::PSRAD, x86RegMMX(copy), static_cast<u8>(count));
	SimdShiftImm(Simd::PSRLQ, x86RegMMX(d), static_cast<u8>(count));
	EmitSimdOpRegReg(Simd::PUNPCKHDQ, x86RegMMX(copy), x86RegMMX(copy));
	EmitSimdOpRegReg(Simd::PUNPCKLDQ, x86RegMMX(d), x86RegMMX(copy));
	mmxSlotFree(copy);
}

template <Kind K>
void Const64()
{
	SetD(Shift64(K, C(Rt()), Sa()));
}
template <Kind K>
void Reg64(u32)
{
	Emit64Imm(K, Sa());
}

// A temporary with rs & 63, through EAX.
int CountTemp()
{
	const int count = mmxSlotAlloc(MmxTemp, 0);
	EmitMovRegMem(eax, Lo(Rs()));
	EmitGroup1RegImm(G1::AND, eax, 63);
	EmitMovdToMmx(x86RegMMX(count), eax);
	return count;
}

// rd (holding rt) shifted by the count in a temporary, which is freed.
void EmitShiftByTemp(Kind k, int d, int count)
{
	if (k != Kind::Arithmetic)
	{
		EmitSimdShiftReg(MmxOp(k), x86RegMMX(d), x86RegMMX(count));
		mmxSlotFree(count);
		return;
	}
	// The sign mask shifted left by 64 - count fills what the logical shift cleared; by 64 it is 0.
	const int mask = mmxSlotAlloc(MmxTemp, 0);
	const int copy = mmxSlotAlloc(MmxTemp, 0);
	const int rest = mmxSlotAlloc(MmxTemp, 0);
	EmitSimdOpRegReg(Simd::PXOR, x86RegMMX(mask), x86RegMMX(mask));
	EmitMovqMm(copy, d);
	EmitSimdOpRegReg(Simd::PCMPGTD, x86RegMMX(mask), x86RegMMX(copy));
	EmitSimdOpRegReg(Simd::PUNPCKHDQ, x86RegMMX(mask), x86RegMMX(mask));
	EmitMovRegImm(eax, 64);
	EmitMovdToMmx(x86RegMMX(rest), eax);
	EmitSimdOpRegReg(Simd::PSUBD, x86RegMMX(rest), x86RegMMX(count));
	EmitSimdShiftReg(Simd::PSRLQ, x86RegMMX(d), x86RegMMX(count));
	EmitSimdShiftReg(Simd::PSLLQ, x86RegMMX(mask), x86RegMMX(rest));
	EmitSimdOpRegReg(Simd::POR, x86RegMMX(d), x86RegMMX(mask));
	mmxSlotFree(rest);
	mmxSlotFree(copy);
	mmxSlotFree(mask);
	mmxSlotFree(count);
}

template <Kind K>
void ConstVar64()
{
	SetD(Shift64(K, C(Rt()), static_cast<u32>(C(Rs())) & 63));
}
template <Kind K>
void RsConstVar64(u32)
{
	const u32 count = static_cast<u32>(C(Rs())) & 63;
	if (count >= 32)
		Emit64By32(K, count - 32);
	else
		Emit64Imm(K, count);
}
template <Kind K>
void RtConstVar64(u32)
{
	const s32 rd = static_cast<s32>(Rd());
	mmxSlotMarkNeeded(rd);
	const int d = mmxSlotAlloc(rd, SlotModeWrite);
	const int count = CountTemp();
	eeConstFlush(Rt());
	EmitMovqLoad(x86RegMMX(d), ptr64[&cpuRegs.gpr[Rt()]]);
	mmxMarkUsed();
	EmitShiftByTemp(K, d, count);
}
template <Kind K>
void RegVar64(u32)
{
	const int d = MmxDestFromRt();
	EmitShiftByTemp(K, d, CountTemp());
}

template <Kind K>
void recShift32()
{
	eeRecCompileRdRtSa(Const32<K>, Reg32<K>);
}
template <Kind K>
void recShift64By32()
{
	eeRecCompileRdRtSa(Const64By32<K>, Reg64By32<K>);
}
template <Kind K>
void recShift64()
{
	eeRecCompileRdRtSa(Const64<K>, Reg64<K>);
}
template <Kind K>
void recShiftVar32()
{
	eeRecCompileRdRsRt(ConstVar32<K>, RsConstVar32<K>, RtConstVar32<K>, RegVar32<K>, 0xD0);
}
template <Kind K>
void recShiftVar64()
{
	eeRecCompileRdRsRt(ConstVar64<K>, RsConstVar64<K>, RtConstVar64<K>, RegVar64<K>, 0xD0);
}

constexpr EeRecOpEntry Ops[] = {
	{"SLL", recShift32<Kind::Left>},
	{"SRL", recShift32<Kind::Logical>},
	{"SRA", recShift32<Kind::Arithmetic>},
	{"SLLV", recShiftVar32<Kind::Left>},
	{"SRLV", recShiftVar32<Kind::Logical>},
	{"SRAV", recShiftVar32<Kind::Arithmetic>},
	{"DSLL", recShift64<Kind::Left>},
	{"DSRL", recShift64<Kind::Logical>},
	{"DSRA", recShift64<Kind::Arithmetic>},
	{"DSLL32", recShift64By32<Kind::Left>},
	{"DSRL32", recShift64By32<Kind::Logical>},
	{"DSRA32", recShift64By32<Kind::Arithmetic>},
	{"DSLLV", recShiftVar64<Kind::Left>},
	{"DSRLV", recShiftVar64<Kind::Logical>},
	{"DSRAV", recShiftVar64<Kind::Arithmetic>},
};
} // namespace

std::span<const EeRecOpEntry> eeRecShiftOps()
{
	return Ops;
}
