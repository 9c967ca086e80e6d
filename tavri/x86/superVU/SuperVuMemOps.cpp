// SuperVU's loads and stores: LQ, SQ and their I/D forms, ILW, ISW and their R forms.
//
// VU1 addresses wrap in its 16 KB of data memory. VU0's wrap in its 4 KB, except that quadword addresses with bit 10
// set reach VU1's registers (VF0-VF31, then the VI slots). While VU1 runs on its worker thread those registers are
// the worker's: compiled VU0 code waits until the worker is idle before it touches them. A VI0 base makes the
// address a constant, computed here.

#include "x86/superVU/SuperVuOps.h"

#include "x86/superVU/SuperVu.h"
#include "x86/superVU/SuperVuLanes.h"

#include "x86/RecSlotAllocator.h"

#include "VU/VuMachineLink.h"
#include "VU/VuMicro.h"
#include "VU/VuOpcodes.h"
#include "VU/VuRegisters.h"

#include "emitter/x86emitter.h"

using namespace x86Emitter;

u32 superVuMtvuWaitsCompiled = 0;

void __fastcall __jitcallable superVuWaitMtvu()
{
	if (vuThreadInUse())
		vuMachine.workerWaitUntilIdle();
}

namespace
{
using namespace SuperVuInfoReg;

u8 ViType()
{
	return static_cast<u8>(X86VuVi | (superVuCurVu ? X86Vu1 : 0));
}

u32 Dest(const VuRegisterFile& vu)
{
	return VuField::dest(vu.code);
}

alignas(16) u32 s_waitXmm[8][4];

// The wait for the VU1 worker, compiled only when the worker is in use now; the routine tests again when it runs.
// The call may change every caller-saved register: EAX (the address), ECX and EDX (VI values) and every XMM
// register (VF values) are kept around it.
void EmitMtvuWait()
{
	if (superVuCurVu != 0 || !vuThreadInUse())
		return;
	++superVuMtvuWaitsCompiled;
	EmitPush(eax);
	EmitPush(ecx);
	EmitPush(edx);
	for (int i = 0; i < 8; ++i)
		EmitMovapsStore(Simd::MOVAPS, ptr128[s_waitXmm[i]], x86RegXMM(i));
	EmitCallRel32(reinterpret_cast<const void*>(&superVuWaitMtvu));
	for (int i = 0; i < 8; ++i)
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(i), ptr128[s_waitXmm[i]]);
	EmitPop(edx);
	EmitPop(ecx);
	EmitPop(eax);
}

// A data-memory operand: EAX (the byte offset from `superVuEmitDataAddress`) plus the unit's data memory, or a
// constant address.
struct Address
{
	bool constant;
	u8* at; // the constant address, or the displacement added to EAX
	template <typename Maker>
	auto Op(const Maker& maker, s32 byteOffset = 0) const
	{
		if (constant)
			return maker[static_cast<const void*>(at + byteOffset)];
		return maker[eax + static_cast<const void*>(at + byteOffset)];
	}
	bool aligned() const { return !constant || (reinterpret_cast<uptr>(at) & 15) == 0; }
};

// The constant address of quadword `offset` (a VI0 base), by the unit's address rule.
Address ConstantAddress(s32 offset)
{
	const u32 e = static_cast<u32>(offset) * 16;
	if (superVuCurVu)
		return {true, VU1.dataMem + (e & 0x3fff)};
	if (e & 0x4000)
	{
		EmitMtvuWait();
		return {true, reinterpret_cast<u8*>(&VU1) + (e & 0x3ff)};
	}
	return {true, VU0.dataMem + (e & 0xfff)};
}

// EAX := the byte offset into the unit's data memory of quadword (VI in `base` + `offset`).
Address DataAddress(int base, s32 offset)
{
	if (offset != 0)
		EmitLea(eax, ptr[x86Reg32(base) + offset]);
	else
		EmitMovRegReg32(eax, x86Reg32(base));
	u8* const mem = superVuCurRegs->dataMem;
	if (superVuCurVu)
	{
		EmitGroup1RegImm(G1::AND, eax, 0x3ff);
		EmitGroup2Reg(G2::SHL, eax, 4);
		return {false, mem};
	}
	EmitTestImm(eax, 0x400);
	const PendingJump window = EmitJump(Cond::NE, 1);
	EmitGroup1RegImm(G1::AND, eax, 0xff);
	const PendingJump join = EmitJump(Cond::Always, 4);
	window.SetTarget();
	EmitMtvuWait();
	EmitGroup1RegImm(G1::AND, eax, 0x3f);
	const sptr distance = reinterpret_cast<u8*>(&VU1) - mem;
	EmitGroup1RegImm(G1::ADD, eax, static_cast<s32>(distance >> 4));
	join.SetTarget();
	EmitGroup2Reg(G2::SHL, eax, 4);
	return {false, mem};
}

void Move128Load(const x86RegXMM& reg, const Address& a)
{
	const bool aligned = superVuCurVu ? true : (a.constant && a.aligned());
	EmitMovapsLoad(aligned ? Simd::MOVAPS : Simd::MOVUPS, reg, a.Op(ptr128));
}

void Move128Store(const Address& a, const x86RegXMM& reg)
{
	const bool aligned = superVuCurVu ? true : (a.constant && a.aligned());
	EmitMovapsStore(aligned ? Simd::MOVAPS : Simd::MOVUPS, a.Op(ptr128), reg);
}

// The masked lanes of the quadword at `a` into T; the others keep their values.
void MaskedLoad(const Address& a, u32 info, u32 mask)
{
	const x86RegXMM t = T(info), temp = Temp(info);
	switch (mask)
	{
		case 15: Move128Load(t, a); break;
		case 12: EmitMovPairLoad(Simd::MOVLPS, t, a.Op(ptr64)); break;
		case 3: EmitMovPairLoad(Simd::MOVHPS, t, a.Op(ptr64, 8)); break;
		case 8:
			EmitMovPairLoad(Simd::MOVSS, temp, a.Op(ptr32));
			EmitSimdOpRegReg(Simd::MOVSS.Load, t, temp);
			break;
		case 6:
			EmitShufps(t, a.Op(ptr128), 0x9c);
			EmitShufps(t, t, 0x78);
			break;
		case 9:
			EmitShufps(t, a.Op(ptr128), 0xc9);
			EmitShufps(t, t, 0xd2);
			break;
		default:
			Move128Load(temp, a);
			superVuMergeLanes(t, temp, mask);
			break;
	}
}

// Exactly the words of the mask of VF[fs] (in S) to the quadword at `a`.
void MaskedStore(const Address& a, u32 info, u32 mask, u32 fs)
{
	if (fs == 0)
	{
		// VF0 is (0, 0, 0, 1.0).
		for (u32 lane = 0; lane < 4; ++lane)
			if (mask & (8u >> lane))
				EmitMovMemImm(a.Op(ptr32, static_cast<s32>(lane * 4)), lane == 3 ? 0x3f800000 : 0);
		return;
	}
	const x86RegXMM s = S(info), temp = Temp(info);
	switch (mask)
	{
		case 15: Move128Store(a, s); return;
		case 12: EmitMovPairStore(Simd::MOVLPS, a.Op(ptr64), s); return;
		case 3: EmitMovPairStore(Simd::MOVHPS, a.Op(ptr64, 8), s); return;
		case 8: EmitMovPairStore(Simd::MOVSS, a.Op(ptr32), s); return;
		default: break;
	}
	if ((mask & 12) == 12)
		EmitMovPairStore(Simd::MOVLPS, a.Op(ptr64), s);
	else if (mask & 8)
		EmitMovPairStore(Simd::MOVSS, a.Op(ptr32), s);
	else if (mask & 4)
	{
		superVuBroadcastLane(s, 1, temp);
		EmitMovPairStore(Simd::MOVSS, a.Op(ptr32, 4), temp);
	}
	if ((mask & 3) == 3)
		EmitMovPairStore(Simd::MOVHPS, a.Op(ptr64, 8), s);
	else if (mask & 2)
	{
		EmitMovhlps(temp, s);
		EmitMovPairStore(Simd::MOVSS, a.Op(ptr32, 8), temp);
	}
	else if (mask & 1)
	{
		superVuBroadcastLane(s, 3, temp);
		EmitMovPairStore(Simd::MOVSS, a.Op(ptr32, 12), temp);
	}
}

enum class BaseUpdate
{
	None,
	Increment, // after the access
	Decrement, // before the access
};

void StepBase(int reg, BaseUpdate update)
{
	EmitGroup1RegImm(update == BaseUpdate::Increment ? G1::ADD : G1::SUB, x86Reg16(reg), 1);
}

// The base register of a load or store, its update and the address. A VI0 base is quadword `offset` and never
// changes.
Address BaseAddress(u32 base, s32 offset, BaseUpdate update)
{
	if (base == 0)
		return ConstantAddress(offset);
	const u8 mode = update == BaseUpdate::None ? SlotModeRead : (SlotModeRead | SlotModeWrite);
	const int r = x86SlotAlloc(-1, ViType(), static_cast<int>(base), mode);
	if (update == BaseUpdate::Decrement)
		StepBase(r, update);
	const Address a = DataAddress(r, offset);
	if (update == BaseUpdate::Increment)
		StepBase(r, update);
	return a;
}

void Load(VuRegisterFile& vu, u32 info, s32 offset, BaseUpdate update)
{
	const u32 ft = VuField::ft(vu.code), is = VuField::is(vu.code), mask = Dest(vu);
	if (ft == 0 || mask == 0)
	{
		// Only the base moves.
		if (update != BaseUpdate::None && is != 0)
		{
			const int r = x86SlotOf(static_cast<int>(is), ViType());
			const G1 op = update == BaseUpdate::Increment ? G1::ADD : G1::SUB;
			if (r >= 0)
			{
				x86SlotAlloc(r, ViType(), static_cast<int>(is), SlotModeRead | SlotModeWrite);
				EmitGroup1RegImm(op, x86Reg16(r), 1);
			}
			else
				EmitGroup1MemImm(op, ptr16[&vu.VI[is].US[0]], 1);
		}
		return;
	}
	MaskedLoad(BaseAddress(is, offset, update), info, mask);
}

void Store(VuRegisterFile& vu, u32 info, s32 offset, BaseUpdate update)
{
	const u32 mask = Dest(vu);
	const Address a = BaseAddress(VuField::it(vu.code), offset, update);
	if (mask != 0)
		MaskedStore(a, info, mask, VuField::fs(vu.code));
}

// The word of the first lane of the mask, in x, y, z, w order.
s32 FirstLaneByte(u32 mask)
{
	return (mask & 8) ? 0 : (mask & 4) ? 4 : (mask & 2) ? 8 : 12;
}

void IntegerLoad(VuRegisterFile& vu, s32 offset)
{
	const u32 it = VuField::it(vu.code), is = VuField::is(vu.code), mask = Dest(vu);
	if (it == 0 || mask == 0)
		return;
	x86SlotMarkNeeded(static_cast<int>(is), ViType());
	const Address a = BaseAddress(is, offset, BaseUpdate::None);
	const int rt = x86SlotAlloc(-1, ViType(), static_cast<int>(it), SlotModeWrite);
	EmitMovExtendReg16Mem(false, x86Reg32(rt), a.Op(ptr16, FirstLaneByte(mask)));
}

// Every word of the mask gets the zero-extended VI value.
void IntegerStore(VuRegisterFile& vu, s32 offset)
{
	const u32 it = VuField::it(vu.code), is = VuField::is(vu.code), mask = Dest(vu);
	if (mask == 0)
		return;
	x86SlotMarkNeeded(static_cast<int>(is), ViType());
	x86SlotMarkNeeded(static_cast<int>(it), ViType());
	const int rt = it ? x86SlotAlloc(-1, ViType(), static_cast<int>(it), SlotModeRead) : -1;
	const Address a = BaseAddress(is, offset, BaseUpdate::None);
	for (u32 lane = 0; lane < 4; ++lane)
	{
		if (!(mask & (8u >> lane)))
			continue;
		const auto m = a.Op(ptr32, static_cast<s32>(lane * 4));
		if (rt >= 0)
			EmitMovMemReg(m, x86Reg32(rt));
		else
			EmitMovMemImm(m, 0);
	}
}
} // namespace

void superVuRecLQ(VuRegisterFile& vu, u32 info)
{
	Load(vu, info, VuField::imm11(vu.code), BaseUpdate::None);
}
void superVuRecLQI(VuRegisterFile& vu, u32 info)
{
	Load(vu, info, 0, BaseUpdate::Increment);
}
void superVuRecLQD(VuRegisterFile& vu, u32 info)
{
	Load(vu, info, 0, BaseUpdate::Decrement);
}
void superVuRecSQ(VuRegisterFile& vu, u32 info)
{
	Store(vu, info, VuField::imm11(vu.code), BaseUpdate::None);
}
void superVuRecSQI(VuRegisterFile& vu, u32 info)
{
	Store(vu, info, 0, BaseUpdate::Increment);
}
void superVuRecSQD(VuRegisterFile& vu, u32 info)
{
	Store(vu, info, 0, BaseUpdate::Decrement);
}
void superVuRecILW(VuRegisterFile& vu, u32)
{
	IntegerLoad(vu, VuField::imm11(vu.code));
}
void superVuRecILWR(VuRegisterFile& vu, u32)
{
	IntegerLoad(vu, 0);
}
void superVuRecISW(VuRegisterFile& vu, u32)
{
	IntegerStore(vu, VuField::imm11(vu.code));
}
void superVuRecISWR(VuRegisterFile& vu, u32)
{
	IntegerStore(vu, 0);
}
