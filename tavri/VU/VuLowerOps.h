#pragma once

// The lower operations that compute on VI registers, move between the register files, test and set the flags,
// load and store, and run on the FDIV, EFU and random-number units.
//
// VI0-VI15 are 16-bit values in the low half of their slot's first word: every read takes 16 bits and every write
// stores exactly 16 (the upper half keeps whatever a CTC2 put there). A destination index of 0 makes an operation do
// nothing; FCAND/FCOR/FCEQ always write VI1. Flag tests read the published VI copies 16-18, never the work copies.
// FDIV and EFU results go to pendingQ / pendingP; the pipelines move them into VI 22 / 23.

#include "VU/VuOpcodes.h"

#include <bit>
#include <cmath>

// ---- Helpers ----------------------------------------------------------------------------------------------------

__fi u16 vuViRead(const VuRegisterFile& vu, u32 index)
{
	return vu.VI[index].US[0];
}
// VI0 is never written.
__fi void vuViWrite(VuRegisterFile& vu, u32 index, u32 value)
{
	if (index != 0)
		vu.VI[index].US[0] = static_cast<u16>(value);
}
__fi bool vuLaneSelected(u32 code, u32 lane)
{
	return (code & (1u << (24 - lane))) != 0;
}

// The quadword at a 16-bit quadword address of the unit's data space. VU1: its 16 KB data memory. VU0: its 4 KB
// data memory repeating every 256 quadwords, and with bit 10 set the 1 KB window onto VU1's VF and VI registers.
template <int U>
__fi u32* vuDataQuad(u32 q)
{
	if constexpr (U == 1)
		return reinterpret_cast<u32*>(VU1.dataMem + ((q & 0x3FF) << 4));
	else
	{
		if (q & 0x400)
			return reinterpret_cast<u32*>(&VU1) + (q & 0x3F) * 4;
		return reinterpret_cast<u32*>(VU0.dataMem + ((q & 0xFF) << 4));
	}
}

__fi double vuPrepD(u32 bits)
{
	return static_cast<double>(vuFloatFromBits(bits));
}
__fi u32 vuToSingle(double v)
{
	return std::bit_cast<u32>(static_cast<float>(v));
}

// ---- Integer ----------------------------------------------------------------------------------------------------

#define VU_IALU3(NAME, EXPR)                                                                                           \
	template <int U>                                                                                                   \
	void vuOp_##NAME()                                                                                                 \
	{                                                                                                                  \
		VuRegisterFile& vu = vuRegs[U];                                                                                \
		const u32 a = vuViRead(vu, VuField::is(vu.code)), b = vuViRead(vu, VuField::it(vu.code));                      \
		vuViWrite(vu, VuField::id(vu.code), EXPR);                                                                     \
	}
VU_IALU3(IADD, a + b)
VU_IALU3(ISUB, a - b)
VU_IALU3(IAND, a& b)
VU_IALU3(IOR, a | b)
#undef VU_IALU3

template <int U>
void vuOp_IADDI()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), vuViRead(vu, VuField::is(vu.code)) + VuField::imm5(vu.code));
}
template <int U>
void vuOp_IADDIU()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), vuViRead(vu, VuField::is(vu.code)) + VuField::imm15(vu.code));
}
template <int U>
void vuOp_ISUBIU()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), vuViRead(vu, VuField::is(vu.code)) - VuField::imm15(vu.code));
}

// ---- Moves ------------------------------------------------------------------------------------------------------

template <int U>
void vuOp_MOVE()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code, ft = VuField::ft(code), fs = VuField::fs(code);
	if (ft == 0)
		return;
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(code, lane))
			vu.VF[ft].UL[lane] = vu.VF[fs].UL[lane];
}

// x from y, y from z, z from w, w from the saved x: in place it rotates.
template <int U>
void vuOp_MR32()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code, ft = VuField::ft(code), fs = VuField::fs(code);
	if (ft == 0)
		return;
	const u32 x = vu.VF[fs].UL[0];
	for (u32 lane = 0; lane < 3; ++lane)
		if (vuLaneSelected(code, lane))
			vu.VF[ft].UL[lane] = vu.VF[fs].UL[lane + 1];
	if (vuLaneSelected(code, 3))
		vu.VF[ft].UL[3] = x;
}

template <int U>
void vuOp_MFIR()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code, ft = VuField::ft(code);
	if (ft == 0)
		return;
	const u32 value = static_cast<u32>(static_cast<s32>(static_cast<s16>(vuViRead(vu, VuField::is(code)))));
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(code, lane))
			vu.VF[ft].UL[lane] = value;
}

template <int U>
void vuOp_MTIR()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	vuViWrite(vu, VuField::it(code), vu.VF[VuField::fs(code)].UL[VuField::fsf(code)]);
}

// ---- Flag tests and sets ----------------------------------------------------------------------------------------

template <int U>
void vuOp_FSAND()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), VuField::imm12(vu.code) & vu.VI[REG_STATUS_FLAG].UL[0] & 0xFFF);
}
template <int U>
void vuOp_FSOR()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), (VuField::imm12(vu.code) | vu.VI[REG_STATUS_FLAG].UL[0]) & 0xFFF);
}
template <int U>
void vuOp_FSEQ()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), (vu.VI[REG_STATUS_FLAG].UL[0] & 0xFFF) == VuField::imm12(vu.code));
}
// Only the sticky bits come from the instruction; the current bits are the published ones. The value reaches VI16
// through the pipeline.
template <int U>
void vuOp_FSSET()
{
	VuRegisterFile& vu = vuRegs[U];
	vu.statusFlag = (VuField::imm12(vu.code) & 0xFC0) | (vu.VI[REG_STATUS_FLAG].UL[0] & 0x3F);
}

template <int U>
void vuOp_FMAND()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), vuViRead(vu, VuField::is(vu.code)) & (vu.VI[REG_MAC_FLAG].UL[0] & 0xFFFF));
}
template <int U>
void vuOp_FMOR()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), vuViRead(vu, VuField::is(vu.code)) | (vu.VI[REG_MAC_FLAG].UL[0] & 0xFFFF));
}
template <int U>
void vuOp_FMEQ()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), vuViRead(vu, VuField::is(vu.code)) == (vu.VI[REG_MAC_FLAG].UL[0] & 0xFFFF));
}

template <int U>
void vuOp_FCAND()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, 1, (vu.VI[REG_CLIP_FLAG].UL[0] & VuField::imm24(vu.code)) != 0);
}
template <int U>
void vuOp_FCOR()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, 1, ((vu.VI[REG_CLIP_FLAG].UL[0] | VuField::imm24(vu.code)) & 0xFFFFFF) == 0xFFFFFF);
}
template <int U>
void vuOp_FCEQ()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, 1, (vu.VI[REG_CLIP_FLAG].UL[0] & 0xFFFFFF) == VuField::imm24(vu.code));
}
template <int U>
void vuOp_FCSET()
{
	VuRegisterFile& vu = vuRegs[U];
	vu.clipFlag = VuField::imm24(vu.code);
	vu.VI[REG_CLIP_FLAG].UL[0] = vu.clipFlag;
}
template <int U>
void vuOp_FCGET()
{
	VuRegisterFile& vu = vuRegs[U];
	vuViWrite(vu, VuField::it(vu.code), vu.VI[REG_CLIP_FLAG].UL[0] & 0xFFF);
}

// ---- Loads and stores -------------------------------------------------------------------------------------------

template <int U>
__fi void vuLoadQuad(VuRegisterFile& vu, u32 q)
{
	const u32 ft = VuField::ft(vu.code);
	if (ft == 0)
		return;
	const u32* mem = vuDataQuad<U>(q);
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(vu.code, lane))
			vu.VF[ft].UL[lane] = mem[lane];
}
template <int U>
__fi void vuStoreQuad(VuRegisterFile& vu, u32 q)
{
	u32* mem = vuDataQuad<U>(q);
	const VuVector& src = vu.VF[VuField::fs(vu.code)];
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(vu.code, lane))
			mem[lane] = src.UL[lane];
}
// ILW: with several lanes the last one (x, y, z, w order) decides.
template <int U>
__fi void vuLoadVi(VuRegisterFile& vu, u32 q)
{
	const u32 it = VuField::it(vu.code);
	if (it == 0)
		return;
	const u32* mem = vuDataQuad<U>(q);
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(vu.code, lane))
			vuViWrite(vu, it, mem[lane]);
}
template <int U>
__fi void vuStoreVi(VuRegisterFile& vu, u32 q)
{
	u32* mem = vuDataQuad<U>(q);
	const u32 value = vuViRead(vu, VuField::it(vu.code));
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(vu.code, lane))
			mem[lane] = value;
}
__fi u32 vuOffsetAddress(const VuRegisterFile& vu, u32 base)
{
	return (vuViRead(vu, base) + static_cast<u32>(VuField::imm11(vu.code))) & 0xFFFF;
}

template <int U>
void vuOp_LQ()
{
	VuRegisterFile& vu = vuRegs[U];
	vuLoadQuad<U>(vu, vuOffsetAddress(vu, VuField::is(vu.code)));
}
template <int U>
void vuOp_SQ()
{
	VuRegisterFile& vu = vuRegs[U];
	vuStoreQuad<U>(vu, vuOffsetAddress(vu, VuField::it(vu.code)));
}
template <int U>
void vuOp_ILW()
{
	VuRegisterFile& vu = vuRegs[U];
	vuLoadVi<U>(vu, vuOffsetAddress(vu, VuField::is(vu.code)));
}
template <int U>
void vuOp_ISW()
{
	VuRegisterFile& vu = vuRegs[U];
	vuStoreVi<U>(vu, vuOffsetAddress(vu, VuField::is(vu.code)));
}
template <int U>
void vuOp_ILWR()
{
	VuRegisterFile& vu = vuRegs[U];
	vuLoadVi<U>(vu, vuViRead(vu, VuField::is(vu.code)));
}
template <int U>
void vuOp_ISWR()
{
	VuRegisterFile& vu = vuRegs[U];
	vuStoreVi<U>(vu, vuViRead(vu, VuField::is(vu.code)));
}
// Post-increment and pre-decrement: 16-bit, never on VI0 (which then serves as address 0).
template <int U>
void vuOp_LQI()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 is = VuField::is(vu.code);
	vuLoadQuad<U>(vu, vuViRead(vu, is));
	vuViWrite(vu, is, vuViRead(vu, is) + 1);
}
template <int U>
void vuOp_SQI()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 it = VuField::it(vu.code);
	vuStoreQuad<U>(vu, vuViRead(vu, it));
	vuViWrite(vu, it, vuViRead(vu, it) + 1);
}
template <int U>
void vuOp_LQD()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 is = VuField::is(vu.code);
	vuViWrite(vu, is, vuViRead(vu, is) - 1);
	vuLoadQuad<U>(vu, vuViRead(vu, is));
}
template <int U>
void vuOp_SQD()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 it = VuField::it(vu.code);
	vuViWrite(vu, it, vuViRead(vu, it) - 1);
	vuStoreQuad<U>(vu, vuViRead(vu, it));
}

// ---- FDIV -------------------------------------------------------------------------------------------------------

// Clears I and D after folding them into IS and DS; bits 12 and up go.
__fi u32 vuFdivStatus(u32 s)
{
	return (((s & ~0xFu) << 6) | s) & 0xFCF;
}
inline constexpr u32 VuStatusI = 0x10, VuStatusD = 0x20;

__fi bool vuIsZero(u32 preparedBits)
{
	return (preparedBits & 0x7fffffff) == 0;
}

template <int U>
void vuOp_DIV()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	const u32 sRaw = vu.VF[VuField::fs(code)].UL[VuField::fsf(code)];
	const u32 tRaw = vu.VF[VuField::ft(code)].UL[VuField::ftf(code)];
	const u32 s = vuFloatBitsFromBits(sRaw), t = vuFloatBitsFromBits(tRaw);
	vu.statusFlag = vuFdivStatus(vu.statusFlag);
	if (vuIsZero(t))
	{
		vu.statusFlag |= vuIsZero(s) ? VuStatusI : VuStatusD;
		vu.pendingQ.UL[0] = ((sRaw ^ tRaw) & 0x80000000) | 0x7f7fffff;
		return;
	}
	vu.pendingQ.UL[0] = vuFloatBitsFromBits(vuToSingle(vuPrepD(s) / vuPrepD(t)));
}

template <int U>
void vuOp_SQRT()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	const u32 t = vuFloatBitsFromBits(vu.VF[VuField::ft(code)].UL[VuField::ftf(code)]);
	vu.statusFlag = vuFdivStatus(vu.statusFlag);
	if ((t & 0x80000000) && !vuIsZero(t))
		vu.statusFlag |= VuStatusI;
	vu.pendingQ.UL[0] = vuFloatBitsFromBits(vuToSingle(std::sqrt(vuPrepD(t & 0x7fffffff))));
}

template <int U>
void vuOp_RSQRT()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code;
	const u32 sRaw = vu.VF[VuField::fs(code)].UL[VuField::fsf(code)];
	const u32 tRaw = vu.VF[VuField::ft(code)].UL[VuField::ftf(code)];
	const u32 s = vuFloatBitsFromBits(sRaw), t = vuFloatBitsFromBits(tRaw);
	vu.statusFlag = vuFdivStatus(vu.statusFlag);
	const u32 sign = (sRaw ^ tRaw) & 0x80000000;
	if (vuIsZero(t))
	{
		vu.statusFlag |= VuStatusD;
		if (vuIsZero(s))
		{
			vu.statusFlag |= VuStatusI;
			vu.pendingQ.UL[0] = sign;
		}
		else
			vu.pendingQ.UL[0] = sign | 0x7f7fffff;
		return;
	}
	if (t & 0x80000000)
		vu.statusFlag |= VuStatusI;
	const u32 root = vuToSingle(std::sqrt(vuPrepD(t & 0x7fffffff)));
	vu.pendingQ.UL[0] = vuFloatBitsFromBits(vuToSingle(vuPrepD(s) / static_cast<double>(std::bit_cast<float>(root))));
}

// WAITQ and WAITP wait through their pipe kind before the pair runs; their bodies do nothing.
template <int U>
void vuOp_WAITQ()
{
}
template <int U>
void vuOp_WAITP()
{
}

// ---- EFU --------------------------------------------------------------------------------------------------------
// Results are rounded to single and stored without the FDIV clamp (a result beyond the range is an infinity);
// the EFU sets no flags.

template <int U>
__fi double vuEfuLane(u32 lane)
{
	return vuPrepD(vuRegs[U].VF[VuField::fs(vuRegs[U].code)].UL[lane]);
}
template <int U>
__fi double vuEfuFsf()
{
	return vuEfuLane<U>(VuField::fsf(vuRegs[U].code));
}
__fi double vuSingle(double v)
{
	return static_cast<double>(static_cast<float>(v));
}
template <int U>
__fi double vuEfuSquareSum()
{
	const double x = vuEfuLane<U>(0), y = vuEfuLane<U>(1), z = vuEfuLane<U>(2);
	return vuSingle((y * y + x * x) + z * z);
}
__fi double vuEfuReciprocalUnlessZero(double v)
{
	return v == 0.0 ? v : vuSingle(1.0 / v);
}
template <int U>
__fi void vuSetP(double v)
{
	vuRegs[U].pendingP.UL[0] = vuToSingle(v);
}

template <int U>
void vuOp_ESADD()
{
	vuSetP<U>(vuEfuSquareSum<U>());
}
template <int U>
void vuOp_ERSADD()
{
	vuSetP<U>(vuEfuReciprocalUnlessZero(vuEfuSquareSum<U>()));
}
template <int U>
void vuOp_ELENG()
{
	const double s = vuEfuSquareSum<U>();
	vuSetP<U>(s >= 0 ? vuSingle(std::sqrt(s)) : s);
}
template <int U>
void vuOp_ERLENG()
{
	const double s = vuEfuSquareSum<U>();
	vuSetP<U>(s >= 0 ? vuEfuReciprocalUnlessZero(vuSingle(std::sqrt(s))) : s);
}
template <int U>
void vuOp_EATANxy()
{
	const double x = vuEfuLane<U>(0), y = vuEfuLane<U>(1);
	vuSetP<U>(x == 0.0 ? 0.0 : std::atan2(y, x));
}
template <int U>
void vuOp_EATANxz()
{
	const double x = vuEfuLane<U>(0), z = vuEfuLane<U>(2);
	vuSetP<U>(x == 0.0 ? 0.0 : std::atan2(z, x));
}
template <int U>
void vuOp_ESUM()
{
	const double x = vuEfuLane<U>(0), y = vuEfuLane<U>(1), z = vuEfuLane<U>(2), w = vuEfuLane<U>(3);
	vuSetP<U>(((y + x) + z) + w);
}
template <int U>
void vuOp_ESQRT()
{
	const double a = vuEfuFsf<U>();
	vuSetP<U>(a >= 0 ? std::sqrt(a) : a);
}
template <int U>
void vuOp_ERSQRT()
{
	const double a = vuEfuFsf<U>();
	vuSetP<U>(a >= 0 ? vuEfuReciprocalUnlessZero(vuSingle(std::sqrt(a))) : a);
}
template <int U>
void vuOp_ERCPR()
{
	vuSetP<U>(vuEfuReciprocalUnlessZero(vuEfuFsf<U>()));
}
template <int U>
void vuOp_ESIN()
{
	vuSetP<U>(std::sin(vuEfuFsf<U>()));
}
template <int U>
void vuOp_EATAN()
{
	vuSetP<U>(std::atan(vuEfuFsf<U>()));
}
template <int U>
void vuOp_EEXP()
{
	vuSetP<U>(std::exp(-vuEfuFsf<U>()));
}

// MFP reads the P already retired by the EFU, not pendingP.
template <int U>
void vuOp_MFP()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 code = vu.code, ft = VuField::ft(code);
	if (ft == 0)
		return;
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(code, lane))
			vu.VF[ft].UL[lane] = vu.VI[REG_P].UL[0];
}

// ---- Random numbers ---------------------------------------------------------------------------------------------
// R is a float in [1, 2): sign 0, exponent 127, the 23 fraction bits are the generator.

template <int U>
void vuOp_RINIT()
{
	VuRegisterFile& vu = vuRegs[U];
	vu.VI[REG_R].UL[0] = 0x3f800000 | (vu.VF[VuField::fs(vu.code)].UL[VuField::fsf(vu.code)] & 0x007fffff);
}
template <int U>
void vuOp_RXOR()
{
	VuRegisterFile& vu = vuRegs[U];
	const u32 v = vu.VF[VuField::fs(vu.code)].UL[VuField::fsf(vu.code)];
	vu.VI[REG_R].UL[0] = 0x3f800000 | ((v ^ vu.VI[REG_R].UL[0]) & 0x007fffff);
}
template <int U>
__fi void vuWriteR(VuRegisterFile& vu)
{
	const u32 ft = VuField::ft(vu.code);
	for (u32 lane = 0; lane < 4; ++lane)
		if (vuLaneSelected(vu.code, lane))
			vu.VF[ft].UL[lane] = vu.VI[REG_R].UL[0];
}
// A shift register over the fraction: bit 22 XOR bit 4 enters at bit 0.
template <int U>
void vuOp_RNEXT()
{
	VuRegisterFile& vu = vuRegs[U];
	if (VuField::ft(vu.code) == 0)
		return;
	const u32 r = vu.VI[REG_R].UL[0];
	const u32 b = ((r >> 22) ^ (r >> 4)) & 1;
	vu.VI[REG_R].UL[0] = 0x3f800000 | (((r << 1) | b) & 0x007fffff);
	vuWriteR<U>(vu);
}
template <int U>
void vuOp_RGET()
{
	VuRegisterFile& vu = vuRegs[U];
	if (VuField::ft(vu.code) == 0)
		return;
	vuWriteR<U>(vu);
}
