/*
 * Emits x86 jumps and fills in their displacements, which count from the end of the jump
 * instruction. Backward jumps pick their size at once; forward ones reserve room at EmitPtr and
 * are completed when the target is known. An auto-sized jump reserves the long form and closes the
 * gap if the short one turns out to fit.
 */
#include "emitter/x86emitter.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"

#include <cstring>

namespace x86Emitter
{

namespace
{
__fi bool FitsS8(sptr v)
{
	return v >= -128 && v <= 127;
}

__fi void EmitJumpOpcode(s8 cond, bool isShort)
{
	// A negative condition means an unconditional jump; otherwise it is the low nibble of the
	// opcode.
	if (isShort)
		EmitByte(cond < 0 ? 0xEB : static_cast<u8>(0x70 | cond));
	else if (cond < 0)
		EmitByte(0xE9);
	else
	{
		EmitByte(0x0F);
		EmitByte(static_cast<u8>(0x80 | cond));
	}
}
} // namespace

PendingJump EmitJump(Cond cond, int size)
{
	tvAssertDev(size == 1 || size == 4, "x86 jump: displacement size must be 1 or 4");
	const s8 c = static_cast<s8>(cond);
	EmitJumpOpcode(c, size == 1);
	// Skips the displacement without writing it; those bytes are undefined until SetTarget runs.
	EmitPtr += size == 1 ? 1 : 4;
	PendingJump jump;
	jump.Condition = c;
	jump.Size = static_cast<u8>(size == 1 ? 1 : 4);
	jump.Base = EmitPtr;
	return jump;
}

void PendingJump::SetTarget() const
{
	SetTarget(EmitPtr);
}

void PendingJump::SetTarget(const void* target) const
{
	const sptr disp = static_cast<const u8*>(target) - Base;
	if (Size == 1)
	{
		tvAssertDev(FitsS8(disp), "x86 jump: short jump target out of range");
		Base[-1] = static_cast<u8>(disp);
	}
	else
	{
		const s32 d = static_cast<s32>(disp);
		std::memcpy(Base - 4, &d, 4);
	}
}

void EmitJumpTo(Cond cond, const void* target)
{
	const s8 c = static_cast<s8>(cond);
	const u8* t = static_cast<const u8*>(target);
	// A short jump takes two bytes, whatever its condition.
	const sptr shortDisp = t - (EmitPtr + 2);
	if (FitsS8(shortDisp))
	{
		EmitJumpOpcode(c, true);
		EmitByte(static_cast<u8>(shortDisp));
		return;
	}
	EmitJumpOpcode(c, false);
	// The opcode is already out, so only the four displacement bytes remain before the
	// instruction's end.
	EmitDword(static_cast<u32>(t - (EmitPtr + 4)));
}

s32* EmitJccNear(Cond cond, s32 displacement)
{
	EmitJumpOpcode(static_cast<s8>(cond), false);
	s32* field = reinterpret_cast<s32*>(EmitPtr);
	EmitDword(static_cast<u32>(displacement));
	return field;
}

void patchJ8Target(u8* displacementByte)
{
	const sptr disp = EmitPtr - displacementByte - 1;
	if (disp < 0 || disp > 0x7f)
		Console.Error("j8 greater than 0x7f!!");
	*displacementByte = static_cast<u8>(disp);
}

AutoSizeJump::AutoSizeJump(Cond cond) : m_start(EmitPtr), m_cond(static_cast<s8>(cond))
{
	EmitPtr += m_cond < 0 ? 5 : 6;
}

void AutoSizeJump::SetTarget()
{
	if (m_start == nullptr)
		return;
	u8* const start = m_start;
	// Makes a second call do nothing.
	m_start = nullptr;

	const int room = m_cond < 0 ? 5 : 6;
	u8* const end = start + room;
	u8* const target = EmitPtr;
	const sptr disp = target - end;
	tvAssertDev(disp >= 0, "x86 jump: auto-sized jump target lies inside its own room");

	if (disp >= 0 && FitsS8(disp))
	{
		// The code after the reserved room slides up against the short jump; the regions overlap.
		const int shrink = room - 2;
		start[0] = m_cond < 0 ? 0xEB : static_cast<u8>(0x70 | m_cond);
		start[1] = static_cast<u8>(disp);
		// With 6 bytes reserved and 10 bytes of code behind them, the code moves down by 4 and
		// EmitPtr ends at start + 12. Nothing inside the moved code is adjusted, so it must not
		// hold relative operands reaching outside it, nor may addresses into it have been saved.
		std::memmove(start + 2, end, static_cast<size_t>(target - end));
		EmitPtr = target - shrink;
		return;
	}

	EmitPtr = start;
	EmitJumpOpcode(m_cond, false);
	EmitDword(static_cast<u32>(disp));
	EmitPtr = target;
}

} // namespace x86Emitter
