/*
 * Picks an instruction sequence for each lane mask to merge, load or store those lanes. The choice
 * falls while code is being emitted, from the mask and the host's SSE4.1 support, so the emitted
 * code tests neither. The two predicates repeat the choices of the merge and store emitters
 * without emitting anything. A changed sequence must be matched there, or a caller could go on
 * using a register whose lanes have moved.
 */
#include "x86/microVU/MicroVuLaneMoves.h"

#include "emitter/HostCpu.h"

using namespace x86Emitter;

namespace
{
void Pshufd(const x86RegXMM& dst, const x86RegXMM& src, u8 selector)
{
	EmitSimdOpRegRegImm8(Simd::PSHUFD, dst, src, selector);
}
void Movss(const x86RegXMM& dst, const x86RegXMM& src)
{
	EmitSimdOpRegReg(Simd::MOVSS.Load, dst, src);
}
void Movsd(const x86RegXMM& dst, const x86RegXMM& src)
{
	EmitSimdOpRegReg(Simd::MOVSD.Load, dst, src);
}
void Movhlps(const x86RegXMM& dst, const x86RegXMM& src)
{
	EmitSimdOpRegReg(Simd::MOVHLPS, dst, src);
}
void Movaps(const x86RegXMM& dst, const x86RegXMM& src)
{
	EmitMovapsRegReg(Simd::MOVAPS, dst, src);
}
void StoreSs(const IndirectOperand& mem, const x86RegXMM& reg)
{
	EmitMovPairStore(Simd::MOVSS, mem, reg);
}
void StoreLps(const IndirectOperand& mem, const x86RegXMM& reg)
{
	EmitMovPairStore(Simd::MOVLPS, mem, reg);
}
void StoreHps(const IndirectOperand& mem, const x86RegXMM& reg)
{
	EmitMovPairStore(Simd::MOVHPS, mem, reg);
}
void Extractps(const IndirectOperand& mem, const x86RegXMM& reg, u8 lane)
{
	EmitSimdOpRegMemImm8(Simd::EXTRACTPS, reg, mem, lane);
}

// Masks 8 and 15 stay with MOVSS and MOVAPS, which do the merge in one instruction and leave src
// alone.
bool BlendForm(u32 mask)
{
	return HostCpu.HasSSE4_1() && mask != 8 && mask != 15;
}
} // namespace

void mergeXmmLanes(u32 mask, bool broadcast, const x86RegXMM& dest, const x86RegXMM& src)
{
	mask &= 15;
	if (mask == 0 || dest == src)
		return;
	const bool single = mask == 4 || mask == 2 || mask == 1;
	if (BlendForm(mask))
	{
		// INSERTPS takes the target lane in immediate bits 4-5, so mask 1 gives 0x30, lane 3 (w).
		// BLENDPS wants x in bit 0, so mask 12 (xy) becomes 3.
		if (broadcast && single)
			EmitSimdOpRegRegImm8(Simd::INSERTPS, dest, src, mask == 1 ? 0x30 : mask == 2 ? 0x20 : 0x10);
		else
			EmitSimdOpRegRegImm8(Simd::BLENDPS, dest, src, static_cast<u8>(reverseLaneMask(mask)));
		return;
	}
	// The cases below take each lane from its own position in src, so x is first copied to all
	// four.
	if (broadcast && single)
		Pshufd(src, src, 0x00);
	// SHUFPS fills the two low lanes from its first operand and the two high ones from its second;
	// most sequences below are built around that.
	switch (mask)
	{
		case 1: // w
			// src becomes dest.z, dest.w, src.z, src.w, so 0xc4 can take both dest's z and the new
			// w from it.
			Movhlps(src, dest);
			EmitShufps(dest, src, 0xc4);
			break;
		case 2: // z
			Movhlps(src, dest);
			EmitShufps(dest, src, 0x64);
			break;
		case 3: // zw
			EmitShufps(dest, src, 0xe4);
			break;
		case 4: // y
			Movss(src, dest);
			Movsd(dest, src);
			break;
		case 5: // yw
			// Gives dest.x, dest.z, src.y, src.w; the PSHUFD then swaps the middle lanes back into
			// order.
			EmitShufps(dest, src, 0xd8);
			Pshufd(dest, dest, 0xd8);
			break;
		case 6: // yz
			EmitShufps(dest, src, 0x9c);
			Pshufd(dest, dest, 0x78);
			break;
		case 7: // yzw
			// Only x is kept, so it is cheaper to move it into src and copy the whole register
			// back.
			Movss(src, dest);
			Movaps(dest, src);
			break;
		case 8: // x
			Movss(dest, src);
			break;
		case 9: // xw
			EmitShufps(dest, src, 0xc9);
			Pshufd(dest, dest, 0xd2);
			break;
		case 10: // xz
			EmitShufps(dest, src, 0x8d);
			Pshufd(dest, dest, 0x72);
			break;
		case 11: // xzw
			Movss(dest, src);
			EmitShufps(dest, src, 0xe4);
			break;
		case 12: // xy
			Movsd(dest, src);
			break;
		case 13: // xyw
			// dest's low half receives src.z and src.w while its own z and w stay above; the
			// result is then built in src and copied over.
			Movhlps(dest, src);
			EmitShufps(src, dest, 0x64);
			Movaps(dest, src);
			break;
		case 14: // xyz
			Movhlps(dest, src);
			EmitShufps(src, dest, 0xc4);
			Movaps(dest, src);
			break;
		default: // xyzw
			Movaps(dest, src);
			break;
	}
}

bool mergeXmmLanesChangesSource(u32 mask, bool broadcast)
{
	mask &= 15;
	if (mask == 0 || BlendForm(mask))
		return false;
	if (broadcast && (mask == 4 || mask == 2 || mask == 1))
		return true;
	// The cases that use src as scratch. The registers are not known here, so the answer can be
	// true even where dest == src emits nothing.
	return mask == 1 || mask == 2 || mask == 4 || mask == 7 || mask == 13 || mask == 14;
}

void loadXmmLanes(u32 mask, const x86RegXMM& reg, const IndirectOperand& mem)
{
	switch (mask & 15)
	{
		case 8: EmitMovPairLoad(Simd::MOVSS, reg, mem); break;
		case 4: EmitMovPairLoad(Simd::MOVSS, reg, mem + 4); break;
		case 2: EmitMovPairLoad(Simd::MOVSS, reg, mem + 8); break;
		case 1: EmitMovPairLoad(Simd::MOVSS, reg, mem + 12); break;
		default: EmitMovapsLoad(Simd::MOVUPS, reg, mem); break;
	}
}

void storeXmmLanes(const IndirectOperand& mem, u32 mask, const x86RegXMM& reg)
{
	const bool sse41 = HostCpu.HasSSE4_1();
	switch (mask & 15)
	{
		case 1: StoreSs(mem + 12, reg); break;
		case 2: StoreSs(mem + 8, reg); break;
		case 3: StoreHps(mem + 8, reg); break;
		case 4: StoreSs(mem + 4, reg); break;
		case 5:
			if (sse41)
			{
				Extractps(mem + 4, reg, 1);
				Extractps(mem + 12, reg, 3);
			}
			else
			{
				// Swaps x and y so that MOVSS can store y; w stays in lane 3 for the next shuffle.
				Pshufd(reg, reg, 0xe1);
				StoreSs(mem + 4, reg);
				Pshufd(reg, reg, 0xff);
				StoreSs(mem + 12, reg);
			}
			break;
		case 6:
			// Brings y and z into the low half, for one eight-byte store at offset 4.
			Pshufd(reg, reg, 0xc9);
			StoreLps(mem + 4, reg);
			break;
		case 7:
			if (sse41)
			{
				StoreHps(mem + 8, reg);
				Extractps(mem + 4, reg, 1);
			}
			else
			{
				// Rotates to w, x, y, z: the high half then holds y and z, and lane x holds w.
				Pshufd(reg, reg, 0x93);
				StoreHps(mem + 4, reg);
				StoreSs(mem + 12, reg);
			}
			break;
		case 8: StoreSs(mem, reg); break;
		case 9:
			// x must be stored before the shuffle below overwrites it.
			StoreSs(mem, reg);
			if (sse41)
				Extractps(mem + 12, reg, 3);
			else
			{
				Pshufd(reg, reg, 0xff);
				StoreSs(mem + 12, reg);
			}
			break;
		case 10:
			StoreSs(mem, reg);
			if (sse41)
				Extractps(mem + 8, reg, 2);
			else
			{
				Movhlps(reg, reg);
				StoreSs(mem + 8, reg);
			}
			break;
		case 11:
			StoreSs(mem, reg);
			StoreHps(mem + 8, reg);
			break;
		case 12: StoreLps(mem, reg); break;
		case 13:
			if (sse41)
			{
				StoreLps(mem, reg);
				Extractps(mem + 12, reg, 3);
			}
			else
			{
				// Reorders to w, z, x, y, so the high half stores x and y and lane x stores w.
				Pshufd(reg, reg, 0x4b);
				StoreHps(mem, reg);
				StoreSs(mem + 12, reg);
			}
			break;
		case 14:
			StoreLps(mem, reg);
			if (sse41)
				Extractps(mem + 8, reg, 2);
			else
			{
				Movhlps(reg, reg);
				StoreSs(mem + 8, reg);
			}
			break;
		default: EmitMovapsStore(Simd::MOVUPS, mem, reg); break;
	}
}

bool storeXmmLanesChangesRegister(u32 mask)
{
	switch (mask & 15)
	{
		// Mask 6 shuffles reg on every host; the masks below do so only without EXTRACTPS.
		case 6: return true;
		case 5:
		case 7:
		case 9:
		case 10:
		case 13:
		case 14: return !HostCpu.HasSSE4_1();
		default: return false;
	}
}
