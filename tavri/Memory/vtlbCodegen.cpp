/*
 * Emits the x86 code with which recompiled EE code reaches guest memory. For an address known only
 * at run time the caller strings together the lookup, the sign-tested jump and the direct access;
 * handler pages leave through a shared stub that calls the routine and comes back through ebx. For
 * a constant address the map is consulted while compiling, and either a plain host access or a
 * direct call is emitted. The stub page has to be built before any indirect jump is emitted,
 * because the jump encodes the distance to its stub. Everything is written at the emitter's shared
 * EmitPtr.
 */
#include "Memory/vtlbCodegen.h"

#include "Memory/vtlb.h"

#include "Config.h"
#include "Hw/EeHwRegs.h"
#include "x86/RecAllocator.h"

#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include "emitter/ScopedTempXmm.h"
#include "emitter/x86emitter.h"

#include <cstring>

using namespace x86Emitter;

namespace
{
// Caller-saved registers (eax, ecx, edx) and the MMX/XMM temporaries, before a call into C++.
constexpr u32 FlushMaskForCall = 0x54;

// Null until vtlbBuildDispatchStubs has committed the page; from then on it stays set, and
// compiled jumps rely on its address.
u8* s_stubPage = nullptr;

} // namespace

// Any width other than 8, 16, 32 or 64 gives the 128-bit index; nothing is rejected.
u32 vtlbWidthIndex(u32 bits)
{
	switch (bits)
	{
		case 8: return VtlbWidth8;
		case 16: return VtlbWidth16;
		case 32: return VtlbWidth32;
		case 64: return VtlbWidth64;
		default: return VtlbWidth128;
	}
}

namespace
{

// Twelve slots of 64 bytes: 0-4 are the zero-extending reads by width, 5 and 6 the sign-extending
// 8- and 16-bit reads, 7-11 the writes. A 32-bit write is slot 7 + 2 = 9, at offset 576. The sign
// flag is dropped for writes and wider reads, so those share one stub. A stub that outgrew 64
// bytes would run into its neighbour.
u8* StubSlot(bool write, u32 widthIndex, bool signExtend)
{
	const u32 d = write ? 1 : 0;
	const u32 s = (!write && signExtend && widthIndex <= VtlbWidth16) ? 1 : 0;
	return s_stubPage + (d * 7 + widthIndex + s * 5) * 64;
}

// The zero or sign extension an 8- or 16-bit read ends with.
void EmitReadExtension(u32 widthIndex, bool signExtend)
{
	// A routine returning u8 or u16 defines just al or ax, so the upper bits of eax have to be
	// filled here. Wider reads need nothing.
	if (widthIndex == VtlbWidth8)
		EmitMovExtendRegReg8(signExtend, eax, al);
	else if (widthIndex == VtlbWidth16)
		EmitMovExtendRegReg16(signExtend, eax, ax);
}

// Entered by the jump after the lookup: ecx holds T and eax the map entry, whose low byte is the
// handler id. The stub takes the id and the handler bit off ecx, which leaves the handler's
// address, and calls through the table cell. edx passes through untouched as value or buffer
// pointer, and ebx must survive the call since it holds the way back.
void EmitStub(bool write, u32 widthIndex, bool signExtend)
{
	const uptr cell = reinterpret_cast<uptr>(&vtlbHandlerTable[(widthIndex * 2 + (write ? 1 : 0)) * VtlbHandlerCount]);
	EmitMovExtendRegReg8(false, eax, al);
	EmitGroup1RegImm(G1::SUB, ecx, static_cast<s32>(VtlbHandlerBit));
	EmitGroup1RegReg(G1::SUB, ecx, eax);
	EmitCallMem(ptr32[eax * 4 + static_cast<s32>(cell)]);
	if (!write)
		EmitReadExtension(widthIndex, signExtend);
	EmitJmpReg(ebx);
}

// Translation of a constant address at compile time: the host address of a direct page (bit 31 clear),
// or the handler address with the id.
struct ConstTranslation
{
	bool handler;
	u32 address;
	// -1 for a direct page, where no handler is involved.
	vtlbHandlerId id;
};

// Does at compile time what the lookup does at run time. With V = 0x10000000, B the same and id 7,
// the entry is 0x80000007; address 0x10000010 gives T = 0x90000017, and taking off 7 and the
// handler bit returns 0x10000010. The result is built into the code as a constant, so it holds
// only while the page's map entry stays as it is. The virtual map must be allocated.
ConstTranslation Translate(u32 addr)
{
	const s32 entry = vtlbVirtualMap[addr >> VtlbPageShift];
	const u32 t = addr + static_cast<u32>(entry);
	if (static_cast<s32>(t) >= 0)
		return {false, t, -1};
	const vtlbHandlerId id = entry & 0xff;
	return {true, t - static_cast<u32>(id) - VtlbHandlerBit, id};
}

void EmitHandlerCall(u32 widthIndex, bool write, const ConstTranslation& where)
{
	// The flush precedes the load of ecx, which overwrites that register. The call returns
	// straight to the code after it, so ebx plays no part here.
	recFlushForCall(FlushMaskForCall);
	EmitMovRegImm(ecx, static_cast<s32>(where.address));
	EmitCallRel32(vtlbHandlerCell(widthIndex, write ? 1 : 0, where.id));
}

const void* HostPtr(u32 host)
{
	return reinterpret_cast<const void*>(static_cast<uptr>(host));
}
} // namespace

// --------------------------------------------------------------------------------------
//  Dispatch stubs
// --------------------------------------------------------------------------------------
void vtlbBuildDispatchStubs()
{
	// vtlbReset may call this repeatedly; the stubs stay valid because they read the routine table
	// when they run.
	if (s_stubPage)
		return;
	// The page in front of the stubs is reserved with them and stays inaccessible: nothing else lands
	// there, so code placed in it (the tests place theirs) reaches the stubs with 2-byte jumps.
	u8* const reserve = static_cast<u8*>(HostSys::MmapReserve(nullptr, 2 * HostPageSize));
	u8* const stubs = reserve ? reserve + HostPageSize : nullptr;
	if (!stubs || !MmapCommit(stubs, HostPageSize, PageAccessMode::ReadWrite()))
	{
		HostSys::MmapRelease(reserve, 2 * HostPageSize);
		throw Exception::OutOfMemory(L"vtlb dispatch stubs").SetDiagMsg(L"The stub page could not be mapped.");
	}
	// 0xCC is the x86 breakpoint instruction, so a stray jump between stubs traps instead of
	// running leftover bytes.
	std::memset(stubs, 0xCC, HostPageSize);
	// Set before the loop, since StubSlot computes its addresses from it, and only after the
	// commit succeeded, so a failed attempt leaves it null.
	s_stubPage = stubs;

	// The emitter has one global position; it is borrowed for the stubs and put back so that a
	// block being emitted elsewhere continues where it was.
	u8* const saved = EmitPtr;
	for (u32 write = 0; write < 2; ++write)
	{
		for (u32 w = 0; w < VtlbWidthCount; ++w)
		{
			for (u32 sign = 0; sign < 2; ++sign)
			{
				if (sign && (write || w > VtlbWidth16))
					continue;
				EmitPtr = StubSlot(write, w, sign);
				EmitStub(write, w, sign);
			}
		}
	}
	EmitPtr = saved;
	// The page is writable only while it is filled; afterwards it can be executed but not changed.
	HostPageProtect(stubs, HostPageSize, PageAccessMode::ReadExec());
}

bool vtlbIsHandlerPage(u32 addr)
{
	return Translate(addr).handler;
}

const u8* vtlbDispatchStubPage()
{
	return s_stubPage;
}

const u8* vtlbDispatchStub(bool write, u32 widthIndex, bool signExtend)
{
	return s_stubPage ? StubSlot(write, widthIndex, signExtend) : nullptr;
}

// --------------------------------------------------------------------------------------
//  Emitters
// --------------------------------------------------------------------------------------
u32* vtlbEmitAddressLookup()
{
	EmitMovRegReg(eax, ecx);
	EmitGroup2Reg(G2::SHR, eax, VtlbPageShift);
	// The map's address becomes a displacement in the code, so the map must be allocated before
	// and must not move while this code is in use.
	EmitMovRegMem(eax, ptr32[eax * 4 + static_cast<s32>(reinterpret_cast<uptr>(vtlbVirtualMap))]);
	// The immediate is a placeholder until the caller stores the continuation. It occupies the
	// last four bytes of the mov, hence EmitPtr - 4.
	EmitMovRegImm(ebx, static_cast<s32>(0xcdcdcdcd));
	u32* const continuation = reinterpret_cast<u32*>(EmitPtr - 4);
	// The addition comes last because its sign flag is what the following js tests; an instruction
	// in between that changes flags would break the dispatch.
	EmitGroup1RegReg(G1::ADD, ecx, eax);
	return continuation;
}

void vtlbEmitIndirectJump(u32 bits, bool write, bool signExtend)
{
	const uptr target = reinterpret_cast<uptr>(StubSlot(write, vtlbWidthIndex(bits), signExtend));
	const uptr here = reinterpret_cast<uptr>(EmitPtr);
	// A relative jump counts from its own end: 2 bytes for the short form, 6 for the near one. A
	// stub 0x40 bytes ahead gets the short displacement 0x3E.
	const s32 shortDistance = static_cast<s32>(target - (here + 2));
	if (shortDistance >= -128 && shortDistance <= 127)
	{
		EmitByte(0x78); // js rel8
		EmitByte(static_cast<u8>(shortDistance));
	}
	else
	{
		EmitByte(0x0F); // js rel32
		EmitByte(0x88);
		EmitDword(static_cast<u32>(target - (here + 6)));
	}
}

void vtlbEmitDirectRead(u32 bits, bool signExtend)
{
	switch (bits)
	{
		case 8: EmitMovExtendReg8Mem(signExtend, eax, ptr8[ecx]); break;
		case 16: EmitMovExtendReg16Mem(signExtend, eax, ptr16[ecx]); break;
		case 32: EmitMovRegMem(eax, ptr32[ecx]); break;
		// The two copy helpers take their operands in opposite order: recCopy64 source first,
		// recCopy128 destination first.
		case 64: recCopy64(ptr64[ecx], ptr64[edx]); break;
		default: recCopy128(ptr128[edx], ptr128[ecx]); break;
	}
}

void vtlbEmitDirectWrite(u32 bits)
{
	switch (bits)
	{
		case 8: EmitMovMemReg(ptr8[ecx], dl); break;
		case 16: EmitMovMemReg(ptr16[ecx], dx); break;
		case 32: EmitMovMemReg(ptr32[ecx], edx); break;
		case 64: recCopy64(ptr64[edx], ptr64[ecx]); break;
		default: recCopy128(ptr128[ecx], ptr128[edx]); break;
	}
}

PendingJump vtlbEmitLinearAccess(u32 bits, bool write, bool signExtend)
{
	// The limit is read from memory at run time, so lowering it affects code already compiled, and
	// at 0 every access leaves. The compare is unsigned: with a limit of 0x02000000, address
	// 0x80100000 takes the jump too.
	EmitAluRegMem(G1::CMP, ecx, ptr32[&vtlbLinearLimit]);
	const PendingJump outside = EmitJump(Cond::AE, 4);
	// The base, unlike the limit, is fixed in the emitted displacement.
	const s32 base = static_cast<s32>(reinterpret_cast<uptr>(vtlbLinearBase()));
	if (write)
	{
		switch (bits)
		{
			case 8: EmitMovMemReg(ptr8[ecx + base], dl); break;
			case 16: EmitMovMemReg(ptr16[ecx + base], dx); break;
			default: EmitMovMemReg(ptr32[ecx + base], edx); break;
		}
		return outside;
	}
	switch (bits)
	{
		case 8: EmitMovExtendReg8Mem(signExtend, eax, ptr8[ecx + base]); break;
		case 16: EmitMovExtendReg16Mem(signExtend, eax, ptr16[ecx + base]); break;
		default: EmitMovRegMem(eax, ptr32[ecx + base]); break;
	}
	return outside;
}

void vtlbEmitConstRead(u32 addr, u32 bits, bool signExtend)
{
	const ConstTranslation where = Translate(addr);
	const u32 w = vtlbWidthIndex(bits);
	if (where.handler)
	{
		// The EE's wait loops poll INTC_STAT; unless the speed hack watches those polls, they read the
		// image directly.
		if (bits == 32 && !EmuConfig.Speedhacks.IntcStat && where.address == INTC_STAT)
		{
			EmitMovRegMem(eax, ptr32[&eeHw32(INTC_STAT)]);
			return;
		}
		EmitHandlerCall(w, false, where);
		EmitReadExtension(w, signExtend);
		return;
	}
	switch (bits)
	{
		case 8: EmitMovExtendReg8Mem(signExtend, eax, ptr8[HostPtr(where.address)]); break;
		case 16: EmitMovExtendReg16Mem(signExtend, eax, ptr16[HostPtr(where.address)]); break;
		default: EmitMovRegMem(eax, ptr32[HostPtr(where.address)]); break;
	}
}

void vtlbEmitConstRead64(u32 addr, u32 bits)
{
	// The destination is the buffer edx points to, on both paths: the routine receives it as its
	// second argument and the direct copy stores through it.
	const ConstTranslation where = Translate(addr);
	if (where.handler)
	{
		EmitHandlerCall(vtlbWidthIndex(bits), false, where);
		return;
	}
	if (bits == 64)
		recCopy64(ptr64[HostPtr(where.address)], ptr64[edx]);
	else
		recCopy128(ptr128[edx], ptr128[HostPtr(where.address)]);
}

void vtlbEmitConstWrite(u32 addr, u32 bits)
{
	const ConstTranslation where = Translate(addr);
	if (where.handler)
	{
		EmitHandlerCall(vtlbWidthIndex(bits), true, where);
		return;
	}
	switch (bits)
	{
		case 8: EmitMovMemReg(ptr8[HostPtr(where.address)], dl); break;
		case 16: EmitMovMemReg(ptr16[HostPtr(where.address)], dx); break;
		case 32: EmitMovMemReg(ptr32[HostPtr(where.address)], edx); break;
		case 64: recCopy64(ptr64[edx], ptr64[HostPtr(where.address)]); break;
		default: recCopy128(ptr128[HostPtr(where.address)], ptr128[edx]); break;
	}
}

// --------------------------------------------------------------------------------------
//  Copies
// --------------------------------------------------------------------------------------
void recCopy64(const IndirectOperand& src, const IndirectOperand& dst)
{
	// The register taken is this instruction's only: marked needed, it is given back with the others
	// when the recompiler moves on.
	if (XmmRegisterAllocator* xmm = GetXmmAllocator(); xmm && xmm->xmmSlotAvailable())
	{
		const int slot = xmm->_getFreeXMMreg();
		if (slot >= 0 && slot < XmmSlotCount)
		{
			XmmSlot& s = xmm->xmmSlots[slot];
			s.inuse = 1;
			s.type = 0;
			s.needed = 1;
			s.reg = -1;
			// Taking the next age value marks the slot as the most recently used.
			s.age = xmm->xmmAgeCounter++;
			XmmKindTable[slot] = 0;
			EmitMovqLoad(x86RegXMM(slot), src);
			EmitMovqStore(dst, x86RegXMM(slot));
			return;
		}
	}
	if (MmxRegisterAllocator* mmx = GetMmxAllocator(); mmx && mmx->mmxSlotAvailable())
	{
		const int slot = mmx->_getFreeMMXreg();
		if (slot >= 0 && slot < MmxSlotCount)
		{
			MmxSlot& s = mmx->mmxSlots[slot];
			s.inuse = 1;
			s.type = 0;
			s.needed = 1;
			s.reg = -1;
			s.age = mmx->mmxAgeCounter++;
			EmitMovqLoad(x86RegMMX(slot), src);
			EmitMovqStore(dst, x86RegMMX(slot));
			return;
		}
	}
	// The last resort overwrites eax between the two halves, so neither operand may be addressed
	// through eax.
	EmitMovRegMem(eax, src);
	EmitMovMemReg(dst, eax);
	EmitMovRegMem(eax, src + 4);
	EmitMovMemReg(dst + 4, eax);
}

void recCopy128(const IndirectOperand& dst, const IndirectOperand& src)
{
	ScopedTempXmm temp;
	// MOVUPS accepts any alignment, so neither operand has to lie on a 16-byte boundary.
	EmitMovapsLoad(Simd::MOVUPS, temp, src);
	EmitMovapsStore(Simd::MOVUPS, dst, temp);
}
