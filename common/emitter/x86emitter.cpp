/*
 * Turns operand descriptions into 32-bit x86 instruction bytes and appends them at the calling
 * thread's EmitPtr. Address terms are merged by AddRegister, AddScaled and Add, and Reduce then
 * rewrites a memory operand into the base, index and shift-count form that EmitModRMAddress reads.
 * The instruction writers share one byte order: operand-size prefix, opcode, ModRM with any SIB
 * and displacement, then the immediate. That order is fixed by the processor, so the calls inside
 * a writer cannot be rearranged.
 */
#include "emitter/x86emitter.h"

#include "Utilities/Assertions.h"

namespace x86Emitter
{

namespace
{

// True when a signed byte holds the value, so the processor's sign extension restores it: -128 and
// 127 fit, 128 needs the long form.
__fi bool FitsS8(s32 v)
{
	return v >= -128 && v <= 127;
}

// Has to run before the first opcode byte, because 0x66 is a prefix. Widths other than 2 write
// nothing.
__fi void Prefix16(int width)
{
	if (width == 2)
		EmitByte(0x66);
}

// The low opcode bit is 0 for byte operands and 1 for wider ones; 16 and 32 bits share the 1 and
// differ only by the prefix.
__fi u8 SizeBit(int width)
{
	return width == 1 ? 0 : 1;
}

} // namespace

// ---- operands ---------------------------------------------------------------------------------------------

x86IndirectAddress& x86IndirectAddress::AddRegister(s32 reg)
{
	// A negative id means no register, which lets Add pass an absent base straight through.
	if (reg < 0)
		return *this;
	if (reg == Index)
	{
		// An unscaled index counts once, so adding it again doubles it.
		Factor = (Factor == 0 ? 1 : Factor) + 1;
	}
	else if (reg == Base)
	{
		if (Index < 0)
		{
			// With no index yet, eax + eax becomes eax*2 with the base position left free.
			Base = -1;
			Index = reg;
			Factor = 2;
		}
		else
		{
			// base*2 + index: the doubled register must become the index, the old index the base.
			tvAssertMsg(Factor <= 1, "x86 address: two scaled registers cannot be encoded");
			// The old index must be saved into the base before Index is overwritten: ebx + ecx
			// plus another ebx ends as ecx + ebx*2.
			Base = Index;
			Index = reg;
			Factor = 2;
		}
	}
	else if (Base < 0)
		Base = reg;
	else
	{
		tvAssertMsg(Index < 0, "x86 address: more than two registers cannot be encoded");
		Index = reg;
	}
	return *this;
}

x86IndirectAddress& x86IndirectAddress::AddScaled(s32 reg, s32 factor)
{
	if (reg < 0 || factor == 0)
		return *this;
	if (factor == 1)
		return AddRegister(reg);
	// Factors of the same register add up, so eax*4 plus eax*4 gives 8. The sum is not checked
	// here; 2 + 4 gives 6, for which Reduce has no case.
	if (reg == Index)
		Factor = (Factor == 0 ? 1 : Factor) + factor;
	else if (reg == Base && Index < 0)
	{
		// The base counts as one more multiple: eax + eax*2 is stored as factor 3, which Reduce
		// later splits into base and index again.
		Base = -1;
		Index = reg;
		Factor = factor + 1;
	}
	else if (Index < 0)
	{
		Index = reg;
		Factor = factor;
	}
	else if (Base < 0 && Factor <= 1)
	{
		// The unscaled index moves to the base to make room.
		Base = Index;
		Index = reg;
		Factor = factor;
	}
	else
		tvAssertMsg(false, "x86 address: two scaled registers cannot be encoded");
	return *this;
}

x86IndirectAddress& x86IndirectAddress::Add(const x86IndirectAddress& other)
{
	Displacement = WrapDisplacement(Displacement, other.Displacement);
	AddRegister(other.Base);
	// Factor 0 marks an unscaled index; it is passed as 1 because AddScaled ignores a factor of 0.
	if (other.Index >= 0)
		AddScaled(other.Index, other.Factor == 0 ? 1 : other.Factor);
	return *this;
}

// Replaces the factor in Scale with the SIB shift count, in place, so it must run only once per
// operand: a second pass would take shift count 1 for factor 1 and lose the scaling. Afterwards a
// negative Index means an absolute address, and a negative Base means that Index is the sole
// register.
void IndirectOperand::Reduce()
{
	if (Index == RegEsp)
	{
		// esp cannot be an index: an unscaled esp trades places with the base.
		if (Base < 0 || Base == RegEsp)
		{
			tvAssertMsg(Base < 0 && Scale <= 1, "x86 address: esp cannot be scaled");
			// Index stays esp as well: number 4 in the SIB index field means "no index", so this
			// encodes plain [esp].
			Base = RegEsp;
			Scale = 0;
			return;
		}
		tvAssertMsg(Scale <= 1, "x86 address: esp cannot be scaled");
		Index = Base;
		Base = RegEsp;
	}

	if (Index < 0)
	{
		// A lone register moves to Index so that it can go in the ModRM rm field without a SIB
		// byte. esp stays in both fields, since rm 4 announces a SIB byte. With no register at
		// all, Index stays negative.
		Index = Base;
		if (Base != RegEsp)
			Base = -1;
		Scale = 0;
		return;
	}

	switch (Scale)
	{
		case 0:
		case 1: Scale = 0; break;
		case 2: Scale = 1; break;
		case 4: Scale = 2; break;
		case 8: Scale = 3; break;
		case 3:
		case 5:
		case 9:
			tvAssertMsg(Base < 0, "x86 address: factors 3, 5 and 9 take the base position");
			// The register serves as both base and index: eax*5 becomes eax + eax*4, shift count
			// 2.
			Base = Index;
			Scale = Scale == 3 ? 1 : Scale == 5 ? 2 : 3;
			break;
		default: tvAssertMsg(false, "x86 address: unsupported index factor"); Scale = 0;
	}
}

// ---- raw output -------------------------------------------------------------------------------------------

void EmitImmediate(s32 value, int width)
{
	switch (width)
	{
		case 1: EmitByte(static_cast<u8>(value)); break;
		case 2: EmitWord(static_cast<u16>(value)); break;
		case 4: EmitDword(static_cast<u32>(value)); break;
		case 8:
			// Low doubleword first, then the sign fill: -2 is written as 0xFFFFFFFE followed by
			// 0xFFFFFFFF.
			EmitDword(static_cast<u32>(value));
			EmitDword(value < 0 ? 0xFFFFFFFFu : 0u);
			break;
		default: tvAssertMsg(false, "x86 immediate: operand has no immediate width");
	}
}

void EmitImmediate(s32 value, const x86Operand& operand)
{
	EmitImmediate(value, operand.OperandWidth());
}

void EmitModRMAddress(u32 reg, const IndirectOperand& mem)
{
	const s32 disp = mem.Displacement;
	// The ModRM mod field: 0 for no displacement, 1 for a signed byte, 2 for four bytes. A
	// displacement of 127 gives 1, and 128 gives 2.
	u32 mode = disp == 0 ? 0 : FitsS8(disp) ? 1 : 2;

	if (mem.Index < 0)
	{
		EmitModRMAbsolute(reg, static_cast<u32>(disp));
		return;
	}
	if (mem.Base < 0)
	{
		if (mem.Scale == 0)
		{
			// With mod 0, rm 5 means an absolute address rather than ebp, so [ebp] is written as
			// [ebp + 0] with a zero byte displacement.
			if (mem.Index == RegEbp && mode == 0)
				mode = 1;
			EmitByte(MakeModRM(mode, reg, mem.Index));
		}
		else
		{
			// rm 4 announces the SIB byte, and SIB base 5 under mod 0 means no base. That form has
			// a four-byte displacement in every case, even for 0, so `mode` is not used.
			EmitByte(MakeModRM(0, reg, 4));
			EmitByte(MakeSib(mem.Scale, mem.Index, 5));
			EmitDword(static_cast<u32>(disp));
			return;
		}
	}
	else
	{
		// SIB base 5 under mod 0 would drop ebp as the base, so a zero byte displacement is forced
		// here too.
		if (mem.Base == RegEbp && mode == 0)
			mode = 1;
		EmitByte(MakeModRM(mode, reg, 4));
		EmitByte(MakeSib(mem.Scale, mem.Index, mem.Base));
	}

	if (mode == 1)
		EmitByte(static_cast<u8>(disp));
	else if (mode == 2)
		EmitDword(static_cast<u32>(disp));
}

// ---- group 1 ----------------------------------------------------------------------------------------------

void EmitGroup1RegReg(G1 op, const x86RegisterBase& dst, const x86RegisterBase& src)
{
	const int w = dst.OperandWidth();
	Prefix16(w);
	// The operation number sits in bits 3-5 of the opcode: XOR is 6, so a 32-bit XOR is 6 << 3 | 1
	// = 0x31. This form has the destination in rm and the source in reg.
	EmitByte(static_cast<u8>(static_cast<u8>(op) << 3 | SizeBit(w)));
	EmitModRMReg(src.Id, dst.Id);
}

void EmitGroup1RegImm(G1 op, const x86RegisterBase& dst, s32 imm)
{
	const int w = dst.OperandWidth();
	Prefix16(w);
	// 0x83 sign-extends its immediate byte to the operand width. Byte operands are left out
	// because their ordinary form already has a one-byte immediate.
	if (w != 1 && FitsS8(imm))
	{
		EmitByte(0x83);
		EmitModRMReg(static_cast<u8>(op), dst.Id);
		EmitByte(static_cast<u8>(imm));
		return;
	}
	// Register 0 (al, ax, eax) has an opcode of its own without a ModRM byte, one byte shorter.
	if (dst.Id == 0)
		EmitByte(static_cast<u8>(static_cast<u8>(op) << 3 | 4 | SizeBit(w)));
	else
	{
		EmitByte(0x80 | SizeBit(w));
		EmitModRMReg(static_cast<u8>(op), dst.Id);
	}
	EmitImmediate(imm, w);
}

void EmitGroup1MemImm(G1 op, const IndirectOperand& dst, s32 imm)
{
	const int w = dst.OperandWidth();
	if (w == 1)
	{
		EmitByte(0x80);
		EmitModRMAddress(static_cast<u8>(op), dst);
		EmitByte(static_cast<u8>(imm));
		return;
	}
	Prefix16(w);
	const bool short_ = FitsS8(imm);
	EmitByte(short_ ? 0x83 : 0x81);
	EmitModRMAddress(static_cast<u8>(op), dst);
	if (short_)
		EmitByte(static_cast<u8>(imm));
	else
		EmitImmediate(imm, w);
}

void EmitAluRegMem(G1 op, const x86RegisterBase& dst, const IndirectOperand& src)
{
	const int w = dst.OperandWidth();
	Prefix16(w);
	// Bit 1 of the opcode reverses the direction, making the reg field the destination and memory
	// the source.
	EmitByte(static_cast<u8>(static_cast<u8>(op) << 3 | 2 | SizeBit(w)));
	EmitModRMAddress(dst.Id, src);
}

void EmitAluMemReg(G1 op, const IndirectOperand& dst, const x86RegisterBase& src)
{
	// The width comes from the register; the memory operand's own width is not consulted.
	const int w = src.OperandWidth();
	Prefix16(w);
	EmitByte(static_cast<u8>(static_cast<u8>(op) << 3 | SizeBit(w)));
	EmitModRMAddress(src.Id, dst);
}

// ---- group 2 ----------------------------------------------------------------------------------------------

void EmitGroup2Reg(G2 op, const x86RegisterBase& dst, u8 count)
{
	// A zero count changes neither the operand nor the flags on x86, so leaving the instruction
	// out is equivalent.
	if (count == 0)
		return;
	const int w = dst.OperandWidth();
	Prefix16(w);
	// 0xD0/0xD1 imply a count of 1 and take no immediate byte; 0xC0/0xC1 are followed by the
	// count.
	EmitByte((count == 1 ? 0xD0 : 0xC0) | SizeBit(w));
	EmitModRMReg(static_cast<u8>(op), dst.Id);
	if (count != 1)
		EmitByte(count);
}

void EmitGroup2RegCL(G2 op, const x86RegisterBase& dst)
{
	const int w = dst.OperandWidth();
	Prefix16(w);
	EmitByte(0xD2 | SizeBit(w));
	EmitModRMReg(static_cast<u8>(op), dst.Id);
}

void EmitGroup2Mem(G2 op, const IndirectOperand& dst, u8 count)
{
	if (count == 0)
		return;
	const int w = dst.OperandWidth();
	Prefix16(w);
	EmitByte((count == 1 ? 0xD0 : 0xC0) | SizeBit(w));
	EmitModRMAddress(static_cast<u8>(op), dst);
	if (count != 1)
		EmitByte(count);
}

// ---- group 3, INC/DEC, TEST -------------------------------------------------------------------------------

void EmitGroup3Reg(G3 op, const x86RegisterBase& reg)
{
	const int w = reg.OperandWidth();
	Prefix16(w);
	EmitByte(0xF6 | SizeBit(w));
	EmitModRMReg(static_cast<u8>(op), reg.Id);
}

void EmitGroup3Mem(G3 op, const IndirectOperand& mem)
{
	const int w = mem.OperandWidth();
	Prefix16(w);
	EmitByte(0xF6 | SizeBit(w));
	EmitModRMAddress(static_cast<u8>(op), mem);
}

void EmitIncDec(IncDec op, const x86RegisterBase& reg)
{
	const int w = reg.OperandWidth();
	// The one-byte 0x40 + r forms exist only for 16 and 32-bit registers, so byte registers take
	// 0xFE with a ModRM byte.
	if (w == 1)
	{
		EmitByte(0xFE);
		EmitModRMReg(static_cast<u8>(op), reg.Id);
		return;
	}
	Prefix16(w);
	EmitByte(static_cast<u8>(0x40 | static_cast<u8>(op) << 3 | reg.Id));
}

void EmitTestImm(const x86RegisterBase& reg, s32 imm)
{
	const int w = reg.OperandWidth();
	Prefix16(w);
	if (reg.Id == 0)
		EmitByte(0xA8 | SizeBit(w));
	else
	{
		EmitByte(0xF6 | SizeBit(w));
		EmitModRMReg(0, reg.Id);
	}
	// TEST has no sign-extended byte form, so the immediate takes the full operand width even when
	// it is small.
	EmitImmediate(imm, w);
}

void EmitTestRegReg(const x86RegisterBase& first, const x86RegisterBase& second)
{
	const int w = first.OperandWidth();
	Prefix16(w);
	EmitByte(0x84 | SizeBit(w));
	EmitModRMReg(second.Id, first.Id);
}

void EmitTestMemImm(const IndirectOperand& mem, s32 imm)
{
	const int w = mem.OperandWidth();
	Prefix16(w);
	EmitByte(0xF6 | SizeBit(w));
	EmitModRMAddress(0, mem);
	EmitImmediate(imm, w);
}

// ---- MOV --------------------------------------------------------------------------------------------------

void EmitMovRegReg(const x86RegisterBase& dst, const x86RegisterBase& src)
{
	const int w = dst.OperandWidth();
	// Ids repeat across widths (al and eax are both 0), so the move is dropped only if the width
	// matches too.
	if (dst.Id == src.Id && w == src.OperandWidth())
		return;
	Prefix16(w);
	EmitByte(0x88 | SizeBit(w));
	EmitModRMReg(src.Id, dst.Id);
}

void EmitMovRegReg32(const x86Reg32& dst, const x86Reg32& src)
{
	if (dst.Id == src.Id)
		return;
	EmitByte(0x89);
	EmitModRMReg(src.Id, dst.Id);
}

void EmitMovRegImm(const x86RegisterBase& dst, s32 imm)
{
	if (imm == 0)
	{
		EmitGroup1RegReg(G1::XOR, dst, dst);
		return;
	}
	const int w = dst.OperandWidth();
	Prefix16(w);
	EmitByte(static_cast<u8>((w == 1 ? 0xB0 : 0xB8) | dst.Id));
	EmitImmediate(imm, w);
}

void EmitMovRegMem(const x86RegisterBase& dst, const IndirectOperand& src)
{
	const int w = dst.OperandWidth();
	Prefix16(w);
	// The accumulator form puts the address right after the opcode, with no ModRM byte: five bytes
	// instead of six for eax.
	if (dst.Id == 0 && src.IsAbsolute())
	{
		EmitByte(0xA0 | SizeBit(w));
		EmitDword(static_cast<u32>(src.Displacement));
		return;
	}
	EmitByte(0x8A | SizeBit(w));
	EmitModRMAddress(dst.Id, src);
}

void EmitMovMemReg(const IndirectOperand& dst, const x86RegisterBase& src)
{
	const int w = src.OperandWidth();
	Prefix16(w);
	if (src.Id == 0 && dst.IsAbsolute())
	{
		EmitByte(0xA2 | SizeBit(w));
		EmitDword(static_cast<u32>(dst.Displacement));
		return;
	}
	EmitByte(0x88 | SizeBit(w));
	EmitModRMAddress(src.Id, dst);
}

void EmitMovMemImm(const IndirectOperand& dst, s32 imm)
{
	const int w = dst.OperandWidth();
	Prefix16(w);
	EmitByte(0xC6 | SizeBit(w));
	EmitModRMAddress(0, dst);
	EmitImmediate(imm, w);
}

// ---- LEA and friends --------------------------------------------------------------------------------------

void EmitLea(const x86Reg32& dst, const IndirectOperand& src)
{
	EmitByte(0x8D);
	EmitModRMAddress(dst.Id, src);
}

void EmitLeaOptimized(const x86Reg32& dst, const IndirectOperand& src)
{
	const s32 disp = src.Displacement;

	// Expects a reduced operand, as the tests below read Scale as a shift count. An address of 0
	// ends up as XOR through EmitMovRegImm.
	if (src.IsAbsolute())
	{
		EmitMovRegImm(dst, disp);
		return;
	}

	if (src.Base < 0)
	{
		const x86Reg32 index(src.Index);
		if (src.Scale == 0)
		{
			// If dst is already the index, the move vanishes: [eax + 8] into eax is a single ADD.
			EmitMovRegReg32(dst, index);
			if (disp != 0)
				EmitGroup1RegImm(G1::ADD, dst, disp);
			return;
		}
		// For example, [ecx*4] into eax becomes MOV eax, ecx and SHL eax, 2, five bytes against
		// seven for LEA with its forced displacement.
		if (disp == 0)
		{
			EmitMovRegReg32(dst, index);
			EmitGroup2Reg(G2::SHL, dst, static_cast<u8>(src.Scale));
			return;
		}
		EmitLea(dst, src);
		return;
	}

	if (src.Scale == 0)
	{
		const x86Reg32 base(src.Base), index(src.Index);
		if (src.Index == RegEsp)
		{
			// The lone-esp form: [esp + disp].
			EmitMovRegReg32(dst, base);
			if (disp != 0)
				EmitGroup1RegImm(G1::ADD, dst, disp);
			return;
		}
		if (disp == 0)
		{
			// When dst is the index, moving the base in first would destroy it, so the base is
			// added to it instead. When dst is the base, the move below emits nothing and one ADD
			// remains.
			if (dst.Id == src.Index)
				EmitGroup1RegReg(G1::ADD, dst, base);
			else
			{
				EmitMovRegReg32(dst, base);
				EmitGroup1RegReg(G1::ADD, dst, index);
			}
			return;
		}
	}

	EmitLea(dst, src);
}

void EmitShiftDoubleImm(const IndirectOperand& dst, const x86RegisterBase& src)
{
	Prefix16(src.OperandWidth());
	EmitByte(0x0F);
	EmitByte(0xA4);
	EmitModRMAddress(src.Id, dst);
	EmitByte(1);
}

void EmitBsr(const x86Reg32& dst, const x86Reg32& src)
{
	EmitByte(0x0F);
	EmitByte(0xBD);
	// The destination is in the reg field and the source in rm, the reverse of the register MOV
	// above.
	EmitModRMReg(dst.Id, src.Id);
}

void EmitJmpReg(const x86Reg32& reg)
{
	EmitByte(0xFF);
	EmitModRMReg(4, reg.Id);
}

void EmitCallMem(const IndirectOperand& mem)
{
	EmitByte(0xFF);
	EmitModRMAddress(2, mem);
}

void EmitJmpMem(const IndirectOperand& mem)
{
	EmitByte(0xFF);
	EmitModRMAddress(4, mem);
}

void EmitCallRel32(const void* target)
{
	EmitByte(0xE8);
	// The displacement counts from the end of the instruction. 0xE8 is already written, so that
	// end is EmitPtr + 4: a call at 0x1000 to 0x1100 stores 0x1100 - 0x1005 = 0xFB.
	EmitDword(static_cast<u32>(reinterpret_cast<uptr>(target) - reinterpret_cast<uptr>(EmitPtr + 4)));
}

void EmitPush(const x86Reg32& reg)
{
	EmitByte(static_cast<u8>(0x50 | reg.Id));
}
void EmitPop(const x86Reg32& reg)
{
	EmitByte(static_cast<u8>(0x58 | reg.Id));
}

// ---- processor state --------------------------------------------------------------------------------------

namespace
{
// `ext` goes in the ModRM reg field and is what selects among the four state instructions below,
// which share the opcode 0x0F 0xAE.
void EmitGroup15(u32 ext, const IndirectOperand& mem)
{
	EmitByte(0x0F);
	EmitByte(0xAE);
	EmitModRMAddress(ext, mem);
}
} // namespace

void EmitFxsave(const IndirectOperand& area)
{
	EmitGroup15(0, area);
}
void EmitFxrstor(const IndirectOperand& area)
{
	EmitGroup15(1, area);
}
void EmitLdmxcsr(const IndirectOperand& src)
{
	EmitGroup15(2, src);
}
void EmitStmxcsr(const IndirectOperand& dst)
{
	EmitGroup15(3, dst);
}

} // namespace x86Emitter
