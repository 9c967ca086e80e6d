/*
 * Turns an instruction word into a record of the resources the operation touches, so that
 * dependencies can be worked out without executing it. Field tests and single-bit constants feed
 * base and masks, which store into the record; family helpers combine those for operations of the
 * same operand shape, and macros stamp out one vuUsage_ function per mnemonic on top of them. Data
 * runs one way, from the word c to the record r, and no routine keeps state or calls another
 * operation's routine. Where two operations of a family differ, the difference is passed down as
 * extra viRead bits, a VF0 rule, a lane mask or a latency.
 */
#pragma once

// The register-usage routine of every operation: what it occupies (pipe), the VF register and lanes it writes, the
// two VF registers and lanes it reads, the VI and special registers it writes and reads, and the FDIV/EFU latency.
//
// A routine is pure decoding of the instruction word. It writes pipe, vfWrite, vfRead0, vfRead1, viWrite and
// viRead always, and a mask or `cycles` only where its operation has one: the interpreter hands over a cleared
// record and reads no mask of register 0, but the pipeline-analysing recompiler relies on the exact set of fields
// written, so these routines must not "tidy up" the fields they leave alone.
//
// Included by the table builder only; each routine takes the word and the record.

#include "VU/VuOpcodes.h"

namespace VuUsage
{
using namespace VuField;

inline constexpr u32 StatusBit = 1u << REG_STATUS_FLAG;
inline constexpr u32 MacBit = 1u << REG_MAC_FLAG;
inline constexpr u32 ClipBit = 1u << REG_CLIP_FLAG;
// ACC has no VF number, so a write to it is recorded here in viWrite while vfWrite stays 0.
inline constexpr u32 AccBit = 1u << REG_ACC_BIT;
inline constexpr u32 RBit = 1u << REG_R;
inline constexpr u32 IBit = 1u << REG_I;
inline constexpr u32 QBit = 1u << REG_Q;
inline constexpr u32 PBit = 1u << REG_P;
// Set in viRead when a VF0 source counts as a read. Each operation's own rule below decides that,
// so a source number of 0 does not by itself mean the bit is set.
inline constexpr u32 Vf0Bit = 1u << REG_VF0_BIT;
// Lane masks run from x in bit 3 to w in bit 0, the order of the dest field: x 8, y 4, z 2, w 1,
// so xyz is 8 + 4 + 2 = 0xE.
inline constexpr u8 Xyz = 0xE;

// Register 0 gets no special treatment: viBit(0) is 1, so an operation naming VI0 still marks bit
// 0. The index must stay below 32, or the shift is undefined.
__fi u32 viBit(u32 index)
{
	return 1u << index;
}

// Source-VF0 rules of the upper table.
__fi u32 vf0FsFt(u32 c)
{
	// One bit covers both sources, so VF0 in both gives the same result as VF0 in either.
	return (fs(c) == 0 || ft(c) == 0) ? Vf0Bit : 0;
}
// For operations that have only fs as a VF source, and for broadcast multiplies, where a VF0 in ft
// is not reported.
__fi u32 vf0Fs(u32 c)
{
	return fs(c) == 0 ? Vf0Bit : 0;
}
// For SQRT, whose only VF source is ft.
__fi u32 vf0Ft(u32 c)
{
	return ft(c) == 0 ? Vf0Bit : 0;
}
// With fs 0 the bit depends on ft: ft 5 sets it, ft 0 does not. In MOVE, MR32 and the conversions
// ft is the destination, and a write to the constant VF0 has no effect, so nothing needs to be
// read for it. MADDx/y/z use the same test although ft is a source there.
__fi u32 vf0FsIfFt(u32 c)
{
	return (fs(c) == 0 && ft(c) != 0) ? Vf0Bit : 0;
}
// Exclusive or: fs 0 with ft 3 sets the bit, and so does fs 3 with ft 0, but fs 0 with ft 0 leaves
// it clear. Only the broadcast MAX uses this rule; the vector MAX goes through vf0FsFt.
__fi u32 vf0OneOf(u32 c)
{
	return ((fs(c) == 0) != (ft(c) == 0)) ? Vf0Bit : 0;
}
// Some lanes of ACC keep their old value, so the write is also a read.
__fi u32 accIfPartial(u32 c)
{
	// A dest of 0xC writes x and y and keeps z and w, so ACC is read; a dest of 0xF replaces all
	// four lanes and leaves no dependency on the old value.
	return dest(c) != 0xF ? AccBit : 0;
}

// The six fields every routine writes.
__fi void base(VuRegUsage& r, VuPipe pipe, u32 vfWrite, u32 vfRead0, u32 vfRead1, u32 viWrite, u32 viRead)
{
	// A VF number of 0 doubles as "none", which is why operations without a VF destination or
	// source pass 0. Masks and cycles are deliberately not touched here, so each caller decides
	// which of them its operation writes.
	r.pipe = pipe;
	r.vfWrite = static_cast<u8>(vfWrite);
	r.vfRead0 = static_cast<u8>(vfRead0);
	r.vfRead1 = static_cast<u8>(vfRead1);
	// Kept at full width, unlike the VF numbers, because the flag and special-register bits lie
	// above the sixteen integer registers and a narrowing cast would lose them.
	r.viWrite = viWrite;
	r.viRead = viRead;
}
// For operations that write all three masks. Helpers with fewer operands assign single masks
// instead, since calling this with zeros would change the set of fields written.
__fi void masks(VuRegUsage& r, u32 write, u32 read0, u32 read1)
{
	r.vfWriteMask = static_cast<u8>(write);
	r.vfRead0Mask = static_cast<u8>(read0);
	r.vfRead1Mask = static_cast<u8>(read1);
}

// ---- Upper families --------------------------------------------------------------------------------------------

// Vector forms with a VF destination: ADD, SUB, MUL, MAX, MINI (acc 0) and MADD, MSUB (acc: ACC read).
__fi void vectorFd(u32 c, VuRegUsage& r, u32 acc)
{
	// Lanes are computed independently, so each source is read in exactly the lanes that are
	// written. For example, ADD with dest 0xA reads x and z of both fs and ft and writes x and z
	// of fd.
	base(r, VuPipe::Fmac, fd(c), fs(c), ft(c), 0, acc | vf0FsFt(c));
	masks(r, dest(c), dest(c), dest(c));
}
// Vector forms into ACC: ADDA, SUBA, MULA (read: ACC if partial), MADDA, MSUBA (ACC always).
__fi void vectorAcc(u32 c, VuRegUsage& r, u32 accRead)
{
	// The destination appears only as AccBit, yet the write mask is still filled from dest
	// although vfWrite is 0.
	base(r, VuPipe::Fmac, 0, fs(c), ft(c), AccBit, accRead | vf0FsFt(c));
	masks(r, dest(c), dest(c), dest(c));
}
// Broadcast forms with a VF destination and a given VF0 rule.
__fi void broadcastFd(u32 c, VuRegUsage& r, u32 acc, u32 vf0)
{
	// The caller supplies the VF0 rule because the broadcast families differ in it: plain forms
	// test both sources, MAX uses the exclusive test, and MUL and MADD look mainly at fs.
	base(r, VuPipe::Fmac, fd(c), fs(c), ft(c), 0, acc | vf0);
	// The destination and fs use the lanes of dest, but ft supplies one component to all of them.
	// ADDy with dest 0xE therefore reads x, y and z of fs and only y of ft, so a pending write to
	// another lane of ft does not matter.
	masks(r, dest(c), dest(c), laneMask(bc(c)));
}
// The ACC counterpart of broadcastFd: same lane rules, but the destination moves from vfWrite to
// AccBit, and the caller decides through accRead whether the old ACC is an input.
__fi void broadcastAcc(u32 c, VuRegUsage& r, u32 accRead, u32 vf0)
{
	base(r, VuPipe::Fmac, 0, fs(c), ft(c), AccBit, accRead | vf0);
	masks(r, dest(c), dest(c), laneMask(bc(c)));
}
// MULx/y/z and MULAx/y/z by VF0 across all four lanes read nothing at all.
__fi bool mulZeroCase(u32 c)
{
	// VF0 holds 0, 0, 0, 1, so x, y and z supply a zero factor and the result does not depend on
	// fs. The test does not look at bc, so it must not be used for the w forms, whose factor is 1.
	return ft(c) == 0 && dest(c) == 0xF;
}
// Q and I forms: no second VF source (its mask is not written).
__fi void scalarFd(u32 c, VuRegUsage& r, u32 extra)
{
	// The scalar operand is not a VF register, so it arrives in extra as QBit or IBit, joined by
	// AccBit for the accumulating forms. Only fs can be VF0 here.
	base(r, VuPipe::Fmac, fd(c), fs(c), 0, 0, extra | vf0Fs(c));
	r.vfWriteMask = static_cast<u8>(dest(c));
	r.vfRead0Mask = static_cast<u8>(dest(c));
}
// Here extra must also carry the ACC read: accIfPartial for ADDA, SUBA and MULA, and plain AccBit
// for MADDA and MSUBA, which use the old value as an operand.
__fi void scalarAcc(u32 c, VuRegUsage& r, u32 extra)
{
	base(r, VuPipe::Fmac, 0, fs(c), 0, AccBit, extra | vf0Fs(c));
	r.vfWriteMask = static_cast<u8>(dest(c));
	r.vfRead0Mask = static_cast<u8>(dest(c));
}
// ITOF, FTOI, ABS: ft is the destination.
__fi void convert(u32 c, VuRegUsage& r)
{
	// The operands are reversed compared with the vector forms: ft goes to vfWrite and fs stays
	// the source. Reading fd here would take bits that are not a register number in these
	// encodings.
	base(r, VuPipe::Fmac, ft(c), fs(c), 0, 0, vf0FsIfFt(c));
	// There is no second source, and vfRead1 is 0, so the 0xFF does not describe lanes of a real
	// operand. It is still part of the fields this family writes and must stay.
	masks(r, dest(c), dest(c), 0xFF);
}

// ---- Lower families --------------------------------------------------------------------------------------------

__fi void ialu(VuRegUsage& r, u32 viWrite, u32 viRead)
{
	// Stores neither masks nor cycles; the macros for loads and integer arithmetic set cycles
	// themselves after this call.
	base(r, VuPipe::Ialu, 0, 0, 0, viWrite, viRead);
}
// The flag operations occupy the FMAC pipe without any VF operand. FCAND, FCEQ and FCOR pass
// viBit(1) as their write because their result goes to VI1 whatever the word says, while FCGET and
// the status and MAC tests write the register in it.
__fi void fmacVi(VuRegUsage& r, u32 viWrite, u32 viRead)
{
	base(r, VuPipe::Fmac, 0, 0, 0, viWrite, viRead);
}
// A non-zero viWrite is the link register, which only BAL and JALR have. The conditional branches
// pass the registers they compare, so IBEQ marks two and IBLTZ one.
__fi void branch(VuRegUsage& r, u32 viWrite, u32 viRead)
{
	base(r, VuPipe::Branch, 0, 0, 0, viWrite, viRead);
}
// VF destination ft (lanes dest) without a VF source.
__fi void fmacFtWrite(u32 c, VuRegUsage& r, u32 viWrite, u32 viRead)
{
	// Both VF read numbers are 0 and their masks are left alone. The real source, an address
	// register, P or R, comes in through viRead.
	base(r, VuPipe::Fmac, ft(c), 0, 0, viWrite, viRead);
	r.vfWriteMask = static_cast<u8>(dest(c));
}
// Reads VF[fs] lanes `mask`, writes no VF register.
__fi void fmacFsRead(u32 c, VuRegUsage& r, u32 mask, u32 viWrite, u32 viRead)
{
	// The VF result number is 0 and vfWriteMask is left alone. The mask is a parameter because
	// stores read the lanes of dest while MTIR, RINIT and RXOR read the single lane chosen by fsf.
	base(r, VuPipe::Fmac, 0, fs(c), 0, viWrite, viRead);
	r.vfRead0Mask = static_cast<u8>(mask);
}
__fi void efu(u32 c, VuRegUsage& r, u32 mask, u32 cycles)
{
	// P is the only result, so no VF destination is recorded. A reader of the result depends on
	// PBit, not on a register number.
	base(r, VuPipe::Efu, 0, fs(c), 0, PBit, vf0Fs(c));
	r.vfRead0Mask = static_cast<u8>(mask);
	// The latency counts from the cycle the operation enters the pipe: with 10, an entry made at
	// cycle 100 becomes due at 110.
	r.cycles = cycles;
}
} // namespace VuUsage

// Every routine gets the same signature with the fixed parameter names c and r, and the macros
// below rely on that: arguments such as VuUsage::viBit(VuField::it(c)) are expanded inside the
// body, where c is the instruction word. The attributes are needed because NOP, WAITQ and WAITP
// never look at the word.
#define VU_USAGE(NAME) inline void vuUsage_##NAME([[maybe_unused]] u32 c, [[maybe_unused]] VuRegUsage& r)

// ---- Upper operations ------------------------------------------------------------------------------------------

#define VU_USAGE_VECTOR_FD(NAME, ACC)                                                                                  \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::vectorFd(c, r, ACC);                                                                                  \
	}
// The second argument is the extra viRead bit. MADD and MSUB combine the product with the old ACC
// and so depend on it; the other five pass 0.
VU_USAGE_VECTOR_FD(ADD, 0)
VU_USAGE_VECTOR_FD(SUB, 0)
VU_USAGE_VECTOR_FD(MUL, 0)
VU_USAGE_VECTOR_FD(MAX, 0)
VU_USAGE_VECTOR_FD(MINI, 0)
VU_USAGE_VECTOR_FD(MADD, VuUsage::AccBit)
VU_USAGE_VECTOR_FD(MSUB, VuUsage::AccBit)

VU_USAGE(ADDA)
{
	// ADDA overwrites ACC, so the old value matters only for lanes that dest leaves out.
	VuUsage::vectorAcc(c, r, VuUsage::accIfPartial(c));
}
VU_USAGE(SUBA)
{
	VuUsage::vectorAcc(c, r, VuUsage::accIfPartial(c));
}
VU_USAGE(MULA)
{
	VuUsage::vectorAcc(c, r, VuUsage::accIfPartial(c));
}
VU_USAGE(MADDA)
{
	// The old ACC is an operand of the sum, so it is read even when dest is 0xF, where ADDA would
	// not read it.
	VuUsage::vectorAcc(c, r, VuUsage::AccBit);
}
VU_USAGE(MSUBA)
{
	VuUsage::vectorAcc(c, r, VuUsage::AccBit);
}

// Broadcast forms, four lanes each: FAMILY##x .. FAMILY##w, all built by the helper FN(code, record).
#define VU_USAGE_BC4(FAMILY, FN)                                                                                       \
	VU_USAGE(FAMILY##x)                                                                                                \
	{                                                                                                                  \
		FN(c, r);                                                                                                      \
	}                                                                                                                  \
	VU_USAGE(FAMILY##y)                                                                                                \
	{                                                                                                                  \
		FN(c, r);                                                                                                      \
	}                                                                                                                  \
	VU_USAGE(FAMILY##z)                                                                                                \
	{                                                                                                                  \
		FN(c, r);                                                                                                      \
	}                                                                                                                  \
	VU_USAGE(FAMILY##w)                                                                                                \
	{                                                                                                                  \
		FN(c, r);                                                                                                      \
	}

namespace VuUsage
{
// VF0 in either source sets the bit, and ACC is not involved.
__fi void bcPlain(u32 c, VuRegUsage& r)
{
	broadcastFd(c, r, 0, vf0FsFt(c));
}
// Differs from bcPlain only when both sources are VF0: bcPlain then sets Vf0Bit, and this one
// leaves it clear.
__fi void bcMax(u32 c, VuRegUsage& r)
{
	broadcastFd(c, r, 0, vf0OneOf(c));
}
// Uses the plain two-source VF0 test, unlike the MADD broadcast forms, which have rules of their
// own and therefore do not go through this helper.
__fi void bcMsub(u32 c, VuRegUsage& r)
{
	broadcastFd(c, r, AccBit, vf0FsFt(c));
}
// ADDA and SUBA broadcasts: with dest 0xF the old ACC is not read, and with any smaller dest it
// is.
__fi void bcAccPartial(u32 c, VuRegUsage& r)
{
	broadcastAcc(c, r, accIfPartial(c), vf0FsFt(c));
}
// MADDA and MSUBA broadcasts, where the old ACC is an operand whatever dest says.
__fi void bcAccAlways(u32 c, VuRegUsage& r)
{
	broadcastAcc(c, r, AccBit, vf0FsFt(c));
}
} // namespace VuUsage

// The four functions of a family have identical bodies, because the lane is taken from the word's
// bc field and not from the x, y, z or w in the name. MUL, MULA and MADD are not in this list:
// their w form follows a different rule from the other three.
VU_USAGE_BC4(ADD, VuUsage::bcPlain)
VU_USAGE_BC4(SUB, VuUsage::bcPlain)
VU_USAGE_BC4(MINI, VuUsage::bcPlain)
VU_USAGE_BC4(MAX, VuUsage::bcMax)
VU_USAGE_BC4(MSUB, VuUsage::bcMsub)
VU_USAGE_BC4(ADDA, VuUsage::bcAccPartial)
VU_USAGE_BC4(SUBA, VuUsage::bcAccPartial)
VU_USAGE_BC4(MADDA, VuUsage::bcAccAlways)
VU_USAGE_BC4(MSUBA, VuUsage::bcAccAlways)

#define VU_USAGE_MADD_XYZ(NAME)                                                                                        \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::broadcastFd(c, r, VuUsage::AccBit, VuUsage::vf0FsIfFt(c));                                            \
	}
VU_USAGE_MADD_XYZ(MADDx)
VU_USAGE_MADD_XYZ(MADDy)
VU_USAGE_MADD_XYZ(MADDz)
VU_USAGE(MADDw)
{
	// With fs 0 and ft 0 this sets Vf0Bit, while MADDx/y/z do not. With fs 4 and ft 0 neither form
	// sets it.
	VuUsage::broadcastFd(c, r, VuUsage::AccBit, VuUsage::vf0Fs(c));
}

// Take MULx with fd 7, fs 3 and ft 0. With dest 0xF it records a write of VF7 and no source
// registers, so a pending write to VF3 causes no dependency. With dest 0xE the test fails and
// broadcastFd records VF3 as read. The masks are filled in on both paths, so the set of fields
// written does not depend on the operands.
#define VU_USAGE_MUL_XYZ(NAME)                                                                                         \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		if (VuUsage::mulZeroCase(c))                                                                                   \
		{                                                                                                              \
			VuUsage::base(r, VuPipe::Fmac, VuField::fd(c), 0, 0, 0, 0);                                                \
			VuUsage::masks(r, VuField::dest(c), VuField::dest(c), VuField::laneMask(VuField::bc(c)));                  \
			return;                                                                                                    \
		}                                                                                                              \
		VuUsage::broadcastFd(c, r, 0, VuUsage::vf0Fs(c));                                                              \
	}
VU_USAGE_MUL_XYZ(MULx)
VU_USAGE_MUL_XYZ(MULy)
VU_USAGE_MUL_XYZ(MULz)
VU_USAGE(MULw)
{
	// No zero case here: the w lane of VF0 is 1, so MULw by VF0 copies fs and must keep its
	// dependency on it. This is a common way to move or scale a vector.
	VuUsage::broadcastFd(c, r, 0, VuUsage::vf0Fs(c));
}

// The early path needs no ACC read, because mulZeroCase only holds for dest 0xF, where every lane
// of ACC is replaced. A partial dest falls through to accIfPartial, which adds the read.
#define VU_USAGE_MULA_XYZ(NAME)                                                                                        \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		if (VuUsage::mulZeroCase(c))                                                                                   \
		{                                                                                                              \
			VuUsage::base(r, VuPipe::Fmac, 0, 0, 0, VuUsage::AccBit, 0);                                               \
			VuUsage::masks(r, VuField::dest(c), VuField::dest(c), VuField::laneMask(VuField::bc(c)));                  \
			return;                                                                                                    \
		}                                                                                                              \
		VuUsage::broadcastAcc(c, r, VuUsage::accIfPartial(c), VuUsage::vf0Fs(c));                                      \
	}
VU_USAGE_MULA_XYZ(MULAx)
VU_USAGE_MULA_XYZ(MULAy)
VU_USAGE_MULA_XYZ(MULAz)
VU_USAGE(MULAw)
{
	// As with MULw, a factor from VF0 is 1 and not 0, so fs stays a real source for every dest.
	VuUsage::broadcastAcc(c, r, VuUsage::accIfPartial(c), VuUsage::vf0Fs(c));
}

// Q and I forms.
#define VU_USAGE_SCALAR(SUFFIX, BIT)                                                                                   \
	VU_USAGE(ADD##SUFFIX)                                                                                              \
	{                                                                                                                  \
		VuUsage::scalarFd(c, r, BIT);                                                                                  \
	}                                                                                                                  \
	VU_USAGE(SUB##SUFFIX)                                                                                              \
	{                                                                                                                  \
		VuUsage::scalarFd(c, r, BIT);                                                                                  \
	}                                                                                                                  \
	VU_USAGE(MUL##SUFFIX)                                                                                              \
	{                                                                                                                  \
		VuUsage::scalarFd(c, r, BIT);                                                                                  \
	}                                                                                                                  \
	VU_USAGE(MADD##SUFFIX)                                                                                             \
	{                                                                                                                  \
		VuUsage::scalarFd(c, r, VuUsage::AccBit | BIT);                                                                \
	}                                                                                                                  \
	VU_USAGE(MSUB##SUFFIX)                                                                                             \
	{                                                                                                                  \
		VuUsage::scalarFd(c, r, VuUsage::AccBit | BIT);                                                                \
	}                                                                                                                  \
	VU_USAGE(ADDA##SUFFIX)                                                                                             \
	{                                                                                                                  \
		VuUsage::scalarAcc(c, r, BIT | VuUsage::accIfPartial(c));                                                      \
	}                                                                                                                  \
	VU_USAGE(SUBA##SUFFIX)                                                                                             \
	{                                                                                                                  \
		VuUsage::scalarAcc(c, r, BIT | VuUsage::accIfPartial(c));                                                      \
	}                                                                                                                  \
	VU_USAGE(MULA##SUFFIX)                                                                                             \
	{                                                                                                                  \
		VuUsage::scalarAcc(c, r, BIT | VuUsage::accIfPartial(c));                                                      \
	}                                                                                                                  \
	VU_USAGE(MADDA##SUFFIX)                                                                                            \
	{                                                                                                                  \
		VuUsage::scalarAcc(c, r, VuUsage::AccBit | BIT);                                                               \
	}                                                                                                                  \
	VU_USAGE(MSUBA##SUFFIX)                                                                                            \
	{                                                                                                                  \
		VuUsage::scalarAcc(c, r, VuUsage::AccBit | BIT);                                                               \
	}
VU_USAGE_SCALAR(q, VuUsage::QBit)
VU_USAGE_SCALAR(i, VuUsage::IBit)
VU_USAGE(MAXi)
{
	VuUsage::scalarFd(c, r, VuUsage::IBit);
}
VU_USAGE(MINIi)
{
	VuUsage::scalarFd(c, r, VuUsage::IBit);
}

VU_USAGE(OPMULA)
{
	// ACC is read whatever dest holds, because the operation writes only x, y and z and the w lane
	// keeps its old value.
	VuUsage::base(r, VuPipe::Fmac, 0, VuField::fs(c), VuField::ft(c), VuUsage::AccBit,
				  VuUsage::AccBit | VuUsage::vf0FsFt(c));
	// The lanes are fixed, not taken from dest. The cross-product step mixes the lanes of its
	// sources, so x, y and z of both fs and ft count as read.
	VuUsage::masks(r, VuUsage::Xyz, VuUsage::Xyz, VuUsage::Xyz);
}
VU_USAGE(OPMSUB)
{
	// The second half of a cross product: it subtracts its products from ACC, so ACC is an input,
	// and the result goes to fd instead of back to ACC.
	VuUsage::base(r, VuPipe::Fmac, VuField::fd(c), VuField::fs(c), VuField::ft(c), 0,
				  VuUsage::AccBit | VuUsage::vf0FsFt(c));
	VuUsage::masks(r, VuUsage::Xyz, VuUsage::Xyz, VuUsage::Xyz);
}

#define VU_USAGE_CONVERT(NAME)                                                                                         \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::convert(c, r);                                                                                        \
	}
// The fixed-point position in the names affects only the computed value; register use is the same
// for all nine operations.
VU_USAGE_CONVERT(ITOF0)
VU_USAGE_CONVERT(ITOF4)
VU_USAGE_CONVERT(ITOF12)
VU_USAGE_CONVERT(ITOF15)
VU_USAGE_CONVERT(FTOI0)
VU_USAGE_CONVERT(FTOI4)
VU_USAGE_CONVERT(FTOI12)
VU_USAGE_CONVERT(FTOI15)
VU_USAGE_CONVERT(ABS)

VU_USAGE(CLIP)
{
	// The clip flag is both read and written because CLIP shifts the earlier results along and
	// adds the new ones below them, so two CLIPs in a row depend on each other.
	VuUsage::base(r, VuPipe::Fmac, 0, VuField::fs(c), VuField::ft(c), VuUsage::ClipBit,
				  VuUsage::ClipBit | VuUsage::vf0FsFt(c));
	// The x, y and z of fs are compared with the w of ft, hence 0xE for the first source and 1 for
	// the second. No VF register is written, and vfWriteMask is left alone.
	r.vfRead0Mask = VuUsage::Xyz;
	r.vfRead1Mask = 1;
}
VU_USAGE(NOP)
{
	// The None pipe keeps a NOP from occupying any unit; all register fields are still set to 0.
	VuUsage::base(r, VuPipe::None, 0, 0, 0, 0, 0);
}

// ---- Lower operations ------------------------------------------------------------------------------------------

VU_USAGE(MOVE)
{
	// ft is the destination, so a MOVE from VF0 sets Vf0Bit only when it writes a real register.
	VuUsage::base(r, VuPipe::Fmac, VuField::ft(c), VuField::fs(c), 0, 0, VuUsage::vf0FsIfFt(c));
	VuUsage::masks(r, VuField::dest(c), VuField::dest(c), 0xFF);
}
// Each written lane of MR32 marks its source lane: x from y, y from z, z from w, w from x.
VU_USAGE(MR32)
{
	const u32 d = VuField::dest(c);
	VuUsage::base(r, VuPipe::Fmac, VuField::ft(c), VuField::fs(c), 0, 0, VuUsage::vf0FsIfFt(c));
	// The source mask is dest rotated right by one within four bits. For dest 0x9, which is x and
	// w, 0x9 >> 1 gives 0x4 and the low bit moves up to 0x8, so the mask is 0xC: y feeds x and x
	// feeds w. Using dest directly would track the wrong lanes of fs.
	VuUsage::masks(r, d, (d >> 1) | ((d & 1) << 3), 0xFF);
}
VU_USAGE(MFIR)
{
	// The source is an integer register, so the dependency is in viRead and no VF source is
	// recorded.
	VuUsage::fmacFtWrite(c, r, 0, VuUsage::viBit(VuField::is(c)));
}
VU_USAGE(MTIR)
{
	// Reads the one lane picked by fsf and writes the integer register it, the reverse direction
	// of MFIR.
	VuUsage::fmacFsRead(c, r, VuField::laneMask(VuField::fsf(c)), VuUsage::viBit(VuField::it(c)), VuUsage::vf0Fs(c));
}
VU_USAGE(LQ)
{
	// The address register is in the is field; stores have theirs in it.
	VuUsage::fmacFtWrite(c, r, 0, VuUsage::viBit(VuField::is(c)));
}
VU_USAGE(LQI)
{
	// The address register is incremented after the load, so it is both read and written, and a
	// later user of it depends on this operation.
	VuUsage::fmacFtWrite(c, r, VuUsage::viBit(VuField::is(c)), VuUsage::viBit(VuField::is(c)));
}
VU_USAGE(LQD)
{
	// Decrementing before the access changes the address, not the dependencies, so the record
	// equals that of LQI.
	VuUsage::fmacFtWrite(c, r, VuUsage::viBit(VuField::is(c)), VuUsage::viBit(VuField::is(c)));
}
VU_USAGE(SQ)
{
	// fs holds the data and dest selects the lanes that are stored; the address register is it,
	// not is as in the loads.
	VuUsage::fmacFsRead(c, r, VuField::dest(c), 0, VuUsage::viBit(VuField::it(c)));
}
VU_USAGE(SQI)
{
	// The address register is updated as well as read, so it appears in both sets; plain SQ passes
	// 0 for the write.
	VuUsage::fmacFsRead(c, r, VuField::dest(c), VuUsage::viBit(VuField::it(c)), VuUsage::viBit(VuField::it(c)));
}
VU_USAGE(SQD)
{
	VuUsage::fmacFsRead(c, r, VuField::dest(c), VuUsage::viBit(VuField::it(c)), VuUsage::viBit(VuField::it(c)));
}

// The loaded integer register arrives later than an arithmetic result, so loads record 3 cycles,
// where the integer arithmetic below stores an explicit 0. The integer stores have no result and
// leave cycles alone.
#define VU_USAGE_ILW(NAME)                                                                                             \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::ialu(r, VuUsage::viBit(VuField::it(c)), VuUsage::viBit(VuField::is(c)));                              \
		r.cycles = 3;                                                                                                  \
	}
// The two loads share a body: the address register is read and it is written in both, and an
// immediate offset adds no dependency.
VU_USAGE_ILW(ILW)
VU_USAGE_ILW(ILWR)
#define VU_USAGE_ISW(NAME)                                                                                             \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::ialu(r, 0, VuUsage::viBit(VuField::is(c)) | VuUsage::viBit(VuField::it(c)));                          \
	}
VU_USAGE_ISW(ISW)
VU_USAGE_ISW(ISWR)
#define VU_USAGE_IALU3(NAME)                                                                                           \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::ialu(r, VuUsage::viBit(VuField::id(c)),                                                               \
					  VuUsage::viBit(VuField::is(c)) | VuUsage::viBit(VuField::it(c)));                                \
		r.cycles = 0;                                                                                                  \
	}
VU_USAGE_IALU3(IADD)
VU_USAGE_IALU3(ISUB)
VU_USAGE_IALU3(IAND)
VU_USAGE_IALU3(IOR)
#define VU_USAGE_IALU_IMM(NAME)                                                                                        \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::ialu(r, VuUsage::viBit(VuField::it(c)), VuUsage::viBit(VuField::is(c)));                              \
		r.cycles = 0;                                                                                                  \
	}
VU_USAGE_IALU_IMM(IADDI)
VU_USAGE_IALU_IMM(IADDIU)
VU_USAGE_IALU_IMM(ISUBIU)
#define VU_USAGE_XTOP(NAME)                                                                                            \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::ialu(r, VuUsage::viBit(VuField::it(c)), 0);                                                           \
		r.cycles = 0;                                                                                                  \
	}
VU_USAGE_XTOP(XTOP)
VU_USAGE_XTOP(XITOP)

#define VU_USAGE_FLAGS(NAME, WRITE, READ)                                                                              \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::fmacVi(r, WRITE, READ);                                                                               \
	}
VU_USAGE_FLAGS(FSAND, VuUsage::viBit(VuField::it(c)), VuUsage::StatusBit)
VU_USAGE_FLAGS(FSEQ, VuUsage::viBit(VuField::it(c)), VuUsage::StatusBit)
VU_USAGE_FLAGS(FSOR, VuUsage::viBit(VuField::it(c)), VuUsage::StatusBit)
VU_USAGE_FLAGS(FSSET, VuUsage::StatusBit, 0)
VU_USAGE_FLAGS(FMAND, VuUsage::viBit(VuField::it(c)), VuUsage::MacBit | VuUsage::viBit(VuField::is(c)))
VU_USAGE_FLAGS(FMEQ, VuUsage::viBit(VuField::it(c)), VuUsage::MacBit | VuUsage::viBit(VuField::is(c)))
VU_USAGE_FLAGS(FMOR, VuUsage::viBit(VuField::it(c)), VuUsage::MacBit | VuUsage::viBit(VuField::is(c)))
VU_USAGE_FLAGS(FCAND, VuUsage::viBit(1), VuUsage::ClipBit)
VU_USAGE_FLAGS(FCEQ, VuUsage::viBit(1), VuUsage::ClipBit)
VU_USAGE_FLAGS(FCOR, VuUsage::viBit(1), VuUsage::ClipBit)
VU_USAGE_FLAGS(FCSET, VuUsage::ClipBit, 0)
VU_USAGE_FLAGS(FCGET, VuUsage::viBit(VuField::it(c)), VuUsage::ClipBit)

#define VU_USAGE_BRANCH(NAME, WRITE, READ)                                                                             \
	VU_USAGE(NAME)                                                                                                     \
	{                                                                                                                  \
		VuUsage::branch(r, WRITE, READ);                                                                               \
	}
VU_USAGE_BRANCH(B, 0, 0)
VU_USAGE_BRANCH(BAL, VuUsage::viBit(VuField::it(c)), 0)
VU_USAGE_BRANCH(JR, 0, VuUsage::viBit(VuField::is(c)))
VU_USAGE_BRANCH(JALR, VuUsage::viBit(VuField::it(c)), VuUsage::viBit(VuField::is(c)))
VU_USAGE_BRANCH(IBEQ, 0, VuUsage::viBit(VuField::is(c)) | VuUsage::viBit(VuField::it(c)))
VU_USAGE_BRANCH(IBNE, 0, VuUsage::viBit(VuField::is(c)) | VuUsage::viBit(VuField::it(c)))
VU_USAGE_BRANCH(IBLTZ, 0, VuUsage::viBit(VuField::is(c)))
VU_USAGE_BRANCH(IBGTZ, 0, VuUsage::viBit(VuField::is(c)))
VU_USAGE_BRANCH(IBLEZ, 0, VuUsage::viBit(VuField::is(c)))
VU_USAGE_BRANCH(IBGEZ, 0, VuUsage::viBit(VuField::is(c)))

VU_USAGE(DIV)
{
	// Q is the result, so it is marked in viWrite and no VF destination is given.
	VuUsage::base(r, VuPipe::Fdiv, 0, VuField::fs(c), VuField::ft(c), VuUsage::QBit, VuUsage::vf0FsFt(c));
	// Division takes one component from each source, chosen separately by fsf and ftf, so only a
	// pending write to those lanes matters, not one to the rest of the register.
	r.vfRead0Mask = static_cast<u8>(VuField::laneMask(VuField::fsf(c)));
	r.vfRead1Mask = static_cast<u8>(VuField::laneMask(VuField::ftf(c)));
	// With 6 cycles, a divide entered at cycle 20 is due at 26, and another divide waiting for it
	// issues at 27.
	r.cycles = 6;
}
VU_USAGE(SQRT)
{
	VuUsage::base(r, VuPipe::Fdiv, 0, 0, VuField::ft(c), VuUsage::QBit, VuUsage::vf0Ft(c));
	// SQRT has no first operand, but this mask is stored as 0 explicitly, which keeps the set of
	// fields the same as for DIV and RSQRT.
	r.vfRead0Mask = 0;
	r.vfRead1Mask = static_cast<u8>(VuField::laneMask(VuField::ftf(c)));
	r.cycles = 6;
}
VU_USAGE(RSQRT)
{
	VuUsage::base(r, VuPipe::Fdiv, 0, VuField::fs(c), VuField::ft(c), VuUsage::QBit, VuUsage::vf0FsFt(c));
	r.vfRead0Mask = static_cast<u8>(VuField::laneMask(VuField::fsf(c)));
	r.vfRead1Mask = static_cast<u8>(VuField::laneMask(VuField::ftf(c)));
	// Twice the latency of DIV and SQRT; entered at cycle 20 it is due at 32, and a waiting divide
	// issues at 33.
	r.cycles = 12;
}
// WAITQ and WAITP wait through their pipe kind alone; they carry no Q or P bit, so nothing is reserved.
VU_USAGE(WAITQ)
{
	// Only the six base fields are written, so cycles keeps whatever the record held before the
	// call.
	VuUsage::base(r, VuPipe::Fdiv, 0, 0, 0, 0, 0);
}
VU_USAGE(WAITP)
{
	VuUsage::base(r, VuPipe::Efu, 0, 0, 0, 0, 0);
}

VU_USAGE(ESADD)
{
	// The vector EFU operations take their source lanes from dest, which here selects inputs and
	// not outputs, since the result is the single value P.
	VuUsage::efu(c, r, VuField::dest(c), 10);
}
VU_USAGE(ERSADD)
{
	VuUsage::efu(c, r, VuField::dest(c), 17);
}
VU_USAGE(ELENG)
{
	VuUsage::efu(c, r, VuField::dest(c), 17);
}
VU_USAGE(ERLENG)
{
	VuUsage::efu(c, r, VuField::dest(c), 23);
}
VU_USAGE(ESUM)
{
	VuUsage::efu(c, r, VuField::dest(c), 11);
}
VU_USAGE(EATANxy)
{
	VuUsage::efu(c, r, VuField::dest(c), 53);
}
VU_USAGE(EATANxz)
{
	VuUsage::efu(c, r, VuField::dest(c), 53);
}
VU_USAGE(ESQRT)
{
	// From here to EEXP the operations work on one component, so the mask is the lane given by fsf
	// and a write to another lane of fs causes no dependency.
	VuUsage::efu(c, r, VuField::laneMask(VuField::fsf(c)), 11);
}
VU_USAGE(ERCPR)
{
	VuUsage::efu(c, r, VuField::laneMask(VuField::fsf(c)), 11);
}
VU_USAGE(ERSQRT)
{
	VuUsage::efu(c, r, VuField::laneMask(VuField::fsf(c)), 17);
}
VU_USAGE(ESIN)
{
	VuUsage::efu(c, r, VuField::laneMask(VuField::fsf(c)), 28);
}
VU_USAGE(EATAN)
{
	// Same latency as the xy and xz forms, but with a single input lane instead of those in dest.
	VuUsage::efu(c, r, VuField::laneMask(VuField::fsf(c)), 53);
}
VU_USAGE(EEXP)
{
	VuUsage::efu(c, r, VuField::laneMask(VuField::fsf(c)), 43);
}

VU_USAGE(MFP)
{
	// Runs in the FMAC pipe although it reads the EFU's result, so PBit is its only link to the
	// EFU; WAITP is tied to it by pipe kind instead.
	VuUsage::fmacFtWrite(c, r, 0, VuUsage::PBit);
}
// RNEXT marks R written even with ft 0, when the operation itself changes nothing.
VU_USAGE(RNEXT)
{
	// R is both input and output because the next value is computed from the current one.
	VuUsage::fmacFtWrite(c, r, VuUsage::RBit, VuUsage::RBit);
}
VU_USAGE(RGET)
{
	// Copies R without advancing it, so unlike RNEXT it leaves viWrite at 0.
	VuUsage::fmacFtWrite(c, r, 0, VuUsage::RBit);
}
VU_USAGE(RINIT)
{
	// Replaces R completely, so the old value is not read and RBit appears only in the write set.
	VuUsage::fmacFsRead(c, r, VuField::laneMask(VuField::fsf(c)), VuUsage::RBit, VuUsage::vf0Fs(c));
}
VU_USAGE(RXOR)
{
	// The new value mixes the old R with the source lane, so RBit has to be in both sets.
	VuUsage::fmacFsRead(c, r, VuField::laneMask(VuField::fsf(c)), VuUsage::RBit, VuUsage::RBit | VuUsage::vf0Fs(c));
}
VU_USAGE(XGKICK)
{
	// A pipe kind of its own separates the transfer from the arithmetic units. The only register
	// dependency is the integer register holding the start address; no masks or cycles are stored.
	VuUsage::base(r, VuPipe::Xgkick, 0, 0, 0, 0, VuUsage::viBit(VuField::is(c)));
}
