#pragma once

// The vtlb translation as recompiled EE code performs it, inline.
//
// Register use, binding between the recompiler, the stubs and the handler routines:
//   ecx  the EE address; after the lookup the host address (direct page) or, in a stub, the handler address
//   edx  the value of an 8/16/32-bit write, or a host pointer to the 8/16-byte buffer of a 64/128-bit access
//   eax  lookup scratch; the result of 8/16/32-bit reads (zero- or sign-extended to 32 bits)
//   ebx  where execution continues after a stub has called a handler
//
// An access whose address is unknown at compile time: address in ecx (value or pointer in edx),
// recFlushForCall, vtlbEmitAddressLookup, vtlbEmitIndirectJump, vtlbEmitDirectRead or -Write, then write
// the emit position into the immediate the lookup returned. The direct path is five instructions, a jump
// not taken and the access; handler pages jump to one of twelve shared stubs, which call the routine of
// the page's id through the routine table at run time and return through ebx.
//
// Code built by the constant-address emitters calls the routine the table holds when it is compiled:
// reassigning a handler requires dropping recompiled code.

#include "Utilities/Types.h"

#include "emitter/x86types.h"

namespace x86Emitter
{
struct PendingJump;
}

#include <cstring>

// Builds the page of dispatch stubs once per process (vtlbReset calls it).
void vtlbBuildDispatchStubs();
// Start of the stub page, and of the stub for (write, width index 0-4, sign-extending 8/16-bit read).
const u8* vtlbDispatchStubPage();
const u8* vtlbDispatchStub(bool write, u32 widthIndex, bool signExtend);

// The width index (VtlbWidth) of an access of 8, 16, 32, 64 or 128 bits.
u32 vtlbWidthIndex(u32 bits);
// Whether an address lies on a handler page now (what the constant-address emitters see).
bool vtlbIsHandlerPage(u32 addr);

// The emitters; bits is 8, 16, 32, 64 or 128.
// Returns the location of the lookup's continuation immediate (unaligned: set it with the helper below).
u32* vtlbEmitAddressLookup();
inline void vtlbSetLookupContinuation(u32* immediate, const void* continuation)
{
	const u32 target = static_cast<u32>(reinterpret_cast<uptr>(continuation));
	std::memcpy(immediate, &target, sizeof(target));
}
void vtlbEmitIndirectJump(u32 bits, bool write, bool signExtend);
void vtlbEmitDirectRead(u32 bits, bool signExtend);
void vtlbEmitDirectWrite(u32 bits);
// The linear view's access for an address in ecx (8, 16 or 32 bits): the compare with vtlbLinearLimit, whose
// jump (AE, near) is returned for the caller to point at the look-up, and the access at the linear base; ecx
// keeps the EE address and ebx is not touched. Only when vtlbLinearBase() is set.
x86Emitter::PendingJump vtlbEmitLinearAccess(u32 bits, bool write, bool signExtend);
void vtlbEmitConstRead(u32 addr, u32 bits, bool signExtend);
void vtlbEmitConstRead64(u32 addr, u32 bits);
void vtlbEmitConstWrite(u32 addr, u32 bits);

// Memory-to-memory copies: through a spare XMM register, else a spare MMX register, else two 32-bit moves
// through eax (64 bits); through a temporary XMM register (128 bits).
void recCopy64(const x86Emitter::IndirectOperand& src, const x86Emitter::IndirectOperand& dst);
void recCopy128(const x86Emitter::IndirectOperand& dst, const x86Emitter::IndirectOperand& src);
