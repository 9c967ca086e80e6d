#pragma once

// Helpers of the emitter tests: a buffer to emit into, an executable page to run emitted code from, and GNU
// objdump as an independent disassembler of raw bytes.

#include "emitter/x86emitter.h"

#include <string>
#include <vector>

namespace EmitterTest
{

using Bytes = std::vector<u8>;

// Runs `emit` with the emit pointer inside a scratch buffer and returns the bytes written.
template <typename F>
Bytes Emit(F&& emit)
{
	alignas(16) static thread_local u8 buffer[4096];
	x86Emitter::EmitPtr = buffer;
	emit();
	return Bytes(buffer, x86Emitter::EmitPtr);
}

std::string Hex(const Bytes& bytes);

// One read-write-execute page area for running generated code.
class ExecPage
{
public:
	explicit ExecPage(size_t size = 64 * 1024);
	~ExecPage();
	ExecPage(const ExecPage&) = delete;
	ExecPage& operator=(const ExecPage&) = delete;

	u8* Begin() const { return m_base; }
	// Points the emit pointer at the start of the page (filled with int3).
	u8* Reset();

	template <typename Fn>
	Fn As(const u8* entry = nullptr) const
	{
		return reinterpret_cast<Fn>(const_cast<u8*>(entry ? entry : m_base));
	}

private:
	u8* m_base = nullptr;
	size_t m_size = 0;
};

struct DisasmLine
{
	u32 Offset;
	std::string Text; // mnemonic and operands, blanks collapsed
};

// Disassembles raw 32-bit code with `objdump -D -b binary -m i386 -M intel`.
std::vector<DisasmLine> Disassemble(const Bytes& code);

} // namespace EmitterTest
