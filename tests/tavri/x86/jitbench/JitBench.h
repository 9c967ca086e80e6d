#pragma once

// A bench for generated code: a snippet is emitted into a read-write-execute page between a prologue that loads
// every XMM register and the general registers from an input record and an epilogue that stores them all into an
// output record, then called. The VU register files (vuRegs) and any other memory the snippet touches are read
// back by the test directly.
//
// The frame is the one compiled VU code runs in: the bench is called from C++ and pushes EBP, EBX, ESI and EDI, so
// a routine the snippet calls sees the stack 4 bytes off 16-byte alignment, as it does from the recompilers'
// dispatchers. The snippet may use every register except ESP and must leave ESP as it found it.

#include "emitter/x86emitter.h"

#include <vector>

namespace jitbench
{
// Register order of gpr: EAX, ECX, EDX, EBX, ESP (ignored), EBP, ESI, EDI.
struct alignas(16) Regs
{
	u32 xmm[8][4] = {};
	u32 gpr[8] = {};
	// MXCSR while the snippet runs (0: the caller's).
	u32 mxcsr = 0;
};

class JitBench
{
public:
	explicit JitBench(size_t size = 1 << 20);
	~JitBench();
	JitBench(const JitBench&) = delete;
	JitBench& operator=(const JitBench&) = delete;

	// Emits the snippet with the prologue and epilogue and runs it once.
	template <typename F>
	Regs Run(const Regs& in, F&& emit)
	{
		Begin(in);
		emit();
		return End();
	}

	// The bytes the last snippet emitted (without prologue and epilogue).
	const std::vector<u8>& SnippetBytes() const { return m_snippet; }
	// Emits only the snippet into scratch memory and returns its bytes (nothing runs).
	template <typename F>
	std::vector<u8> EmitOnly(F&& emit)
	{
		x86Emitter::EmitPtr = m_page + m_size / 2;
		u8* const start = x86Emitter::EmitPtr;
		emit();
		return std::vector<u8>(start, x86Emitter::EmitPtr);
	}

	// The start of the page, for snippets that place routines of their own behind the run.
	u8* Page() const { return m_page; }

private:
	void Begin(const Regs& in);
	Regs End();

	u8* m_page = nullptr;
	size_t m_size = 0;
	u8* m_snippetStart = nullptr;
	std::vector<u8> m_snippet;
	alignas(16) Regs m_in;
	alignas(16) Regs m_out;
	u32 m_savedMxcsr = 0;
};

// The bit pattern of a float, for test tables.
u32 Bits(float f);
} // namespace jitbench
