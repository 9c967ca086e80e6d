// The R5900's loads and stores. Addresses are rs.lo + sext(imm); halfword, word and doubleword
// accesses that are not naturally aligned throw R5900Exception::AddressError out of the run loop
// (a host exception, not a guest one) and have no effect. The quadword forms drop the low four
// address bits instead. A load into r0 still reads memory.
//
// A 64- or 128-bit read of a page that nothing maps leaves its result alone (the vtlb's contract):
// LD and LQ then leave the target as it was, as the recompiler's loads into the register do, and
// LDL/LDR merge a doubleword of 0, as the narrower reads of such a page give 0.

#include "EE/R5900Fields.h"
#include "EE/R5900OpcodeImpl.h"
#include "Memory/R5900Exceptions.h"
#include "Memory/vtlb.h"

#include <cstring>

namespace R5900::Interpreter::OpcodeImpl
{
namespace
{
template <u32 Size>
u32 AlignedAddress(bool store)
{
	const u32 address = EffectiveAddress();
	if (address & (Size - 1))
		throw R5900Exception::AddressError(address, store);
	return address;
}

// `value` is what stays when the page leaves the result alone.
u64 Read64(u32 address, u64 value = 0)
{
	vtlbRead64(address, &value);
	return value;
}

void Write64(u32 address, u64 value)
{
	vtlbWrite64(address, &value);
}
} // namespace

void LB()
{
	const s8 value = static_cast<s8>(vtlbRead8(EffectiveAddress()));
	SetGprD(Rt(), static_cast<u64>(static_cast<s64>(value)));
}

void LBU()
{
	const u8 value = static_cast<u8>(vtlbRead8(EffectiveAddress()));
	SetGprD(Rt(), value);
}

void LH()
{
	const s16 value = static_cast<s16>(vtlbRead16(AlignedAddress<2>(false)));
	SetGprD(Rt(), static_cast<u64>(static_cast<s64>(value)));
}

void LHU()
{
	const u16 value = static_cast<u16>(vtlbRead16(AlignedAddress<2>(false)));
	SetGprD(Rt(), value);
}

void LW()
{
	const u32 value = vtlbRead32(AlignedAddress<4>(false));
	SetGprW(Rt(), value);
}

void LWU()
{
	const u32 value = vtlbRead32(AlignedAddress<4>(false));
	SetGprD(Rt(), value);
}

void LD()
{
	const u64 value = Read64(AlignedAddress<8>(false), GprD(Rt()));
	SetGprD(Rt(), value);
}

void LQ()
{
	u128 value;
	std::memcpy(&value, &cpuRegs.gpr[Rt()], sizeof(value));
	vtlbRead128(EffectiveAddress() & ~15u, &value);
	if (Rt())
		std::memcpy(&cpuRegs.gpr[Rt()], &value, sizeof(value));
}

// The unaligned pairs follow the little-endian MIPS rules: LWL and LWR on the two ends of an
// unaligned word assemble it (likewise LDL/LDR and the stores).
void LWL()
{
	const u32 address = EffectiveAddress();
	const u32 word = vtlbRead32(address & ~3u);
	const u32 shift = 24 - 8 * (address & 3);
	const u32 keep = (1u << shift) - 1;
	if (Rt())
		SetGprW(Rt(), (GprW(Rt()) & keep) | (word << shift));
}

void LWR()
{
	const u32 address = EffectiveAddress();
	const u32 word = vtlbRead32(address & ~3u);
	const u32 k = address & 3;
	const u32 shift = 8 * k;
	const u32 keep = ~(0xFFFFFFFFu >> shift);
	if (!Rt())
		return;
	const u32 result = (GprW(Rt()) & keep) | (word >> shift);
	// Only a complete word is sign-extended; otherwise bits 32-63 keep their value.
	if (k == 0)
		SetGprW(Rt(), result);
	else
		cpuRegs.gpr[Rt()].UL[0] = result;
}

void LDL()
{
	const u32 address = EffectiveAddress();
	const u64 dword = Read64(address & ~7u);
	const u32 shift = 56 - 8 * (address & 7);
	const u64 keep = (1ull << shift) - 1;
	if (Rt())
		SetGprD(Rt(), (GprD(Rt()) & keep) | (dword << shift));
}

void LDR()
{
	const u32 address = EffectiveAddress();
	const u64 dword = Read64(address & ~7u);
	const u32 shift = 8 * (address & 7);
	const u64 keep = ~(~0ull >> shift);
	if (Rt())
		SetGprD(Rt(), (GprD(Rt()) & keep) | (dword >> shift));
}

void SB()
{
	vtlbWrite8(EffectiveAddress(), static_cast<u8>(GprW(Rt())));
}
void SH()
{
	vtlbWrite16(AlignedAddress<2>(true), static_cast<u16>(GprW(Rt())));
}
void SW()
{
	vtlbWrite32(AlignedAddress<4>(true), GprW(Rt()));
}
void SD()
{
	Write64(AlignedAddress<8>(true), GprD(Rt()));
}

void SQ()
{
	u128 value;
	std::memcpy(&value, &cpuRegs.gpr[Rt()], sizeof(value));
	vtlbWrite128(EffectiveAddress() & ~15u, &value);
}

void SWL()
{
	const u32 address = EffectiveAddress();
	const u32 aligned = address & ~3u;
	const u32 shift = 24 - 8 * (address & 3);
	const u32 word = vtlbRead32(aligned);
	vtlbWrite32(aligned, (word & ~(0xFFFFFFFFu >> shift)) | (GprW(Rt()) >> shift));
}

void SWR()
{
	const u32 address = EffectiveAddress();
	const u32 aligned = address & ~3u;
	const u32 shift = 8 * (address & 3);
	const u32 word = vtlbRead32(aligned);
	vtlbWrite32(aligned, (word & ((1u << shift) - 1)) | (GprW(Rt()) << shift));
}

void SDL()
{
	const u32 address = EffectiveAddress();
	const u32 aligned = address & ~7u;
	const u32 shift = 56 - 8 * (address & 7);
	const u64 dword = Read64(aligned);
	Write64(aligned, (dword & ~(~0ull >> shift)) | (GprD(Rt()) >> shift));
}

void SDR()
{
	const u32 address = EffectiveAddress();
	const u32 aligned = address & ~7u;
	const u32 shift = 8 * (address & 7);
	const u64 dword = Read64(aligned);
	Write64(aligned, (dword & ((1ull << shift) - 1)) | (GprD(Rt()) << shift));
}
} // namespace R5900::Interpreter::OpcodeImpl
