/*
 * Wraps code emitted by the caller in a prologue and epilogue, calls it and returns the registers
 * it left. The emitted code addresses this object's members directly, so it is valid only for this
 * object. Begin, the snippet and End must follow one another without moving the emit pointer
 * elsewhere.
 */
#include "JitBench.h"

#include <sys/mman.h>

#include <bit>
#include <cstring>
#include <stdexcept>

using namespace x86Emitter;

namespace jitbench
{
JitBench::JitBench(size_t size) : m_size(size)
{
	void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (page == MAP_FAILED)
		throw std::runtime_error("JitBench: no executable page");
	m_page = static_cast<u8*>(page);
}

JitBench::~JitBench()
{
	munmap(m_page, m_size);
}

void JitBench::Begin(const Regs& in)
{
	m_in = in;
	m_out = Regs{};
	// 0xCC is int3, so running off the code traps. The upper half, where EmitOnly writes, is left
	// alone.
	std::memset(m_page, 0xCC, m_size / 2);
	EmitPtr = m_page;
	EmitPush(ebp);
	EmitPush(ebx);
	EmitPush(esi);
	EmitPush(edi);
	EmitStmxcsr(ptr32[&m_savedMxcsr]);
	if (m_in.mxcsr)
		EmitLdmxcsr(ptr32[&m_in.mxcsr]);
	for (int i = 0; i < 8; ++i)
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(i), ptr128[&m_in.xmm[i]]);
	for (int r = 0; r < 8; ++r)
		if (r != RegEsp)
			EmitMovRegMem(x86Reg32(r), ptr32[&m_in.gpr[r]]);
	m_snippetStart = EmitPtr;
}

Regs JitBench::End()
{
	u8* const snippetEnd = EmitPtr;
	m_snippet.assign(m_snippetStart, snippetEnd);
	// Stored before the pops below overwrite EBX, EBP, ESI and EDI.
	for (int r = 0; r < 8; ++r)
		if (r != RegEsp)
			EmitMovMemReg(ptr32[&m_out.gpr[r]], x86Reg32(r));
	for (int i = 0; i < 8; ++i)
		EmitMovapsStore(Simd::MOVAPS, ptr128[&m_out.xmm[i]], x86RegXMM(i));
	EmitStmxcsr(ptr32[&m_out.mxcsr]);
	EmitLdmxcsr(ptr32[&m_savedMxcsr]);
	EmitPop(edi);
	EmitPop(esi);
	EmitPop(ebx);
	EmitPop(ebp);
	EmitRet();
	reinterpret_cast<void (*)()>(m_page)();
	return m_out;
}

u32 Bits(float f)
{
	return std::bit_cast<u32>(f);
}
} // namespace jitbench
