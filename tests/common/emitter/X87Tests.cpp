// The fixed x87 forms decode, with the independent disassembler, to the instructions they are named for.

#include "EmitterTestSupport.h"

#include "emitter/x87.h"

#include <gtest/gtest.h>

namespace
{
using namespace x86Emitter;
using namespace EmitterTest;

TEST(X87Forms, EveryFormDecodesToItsInstruction)
{
	// The array reference fixes every entry at two bytes, so a form of another length would not
	// compile. withAddress marks the forms that also take a 32-bit absolute address operand.
	struct Form
	{
		const u8 (&bytes)[2];
		bool withAddress;
		const char* text; // objdump's Intel text
	};
	static const Form forms[] = {
		{X87::Fld1, false, "fld1"},
		{X87::Fldl2e, false, "fldl2e"},
		{X87::Fsin, false, "fsin"},
		{X87::Fpatan, false, "fpatan"},
		{X87::Frndint, false, "frndint"},
		{X87::F2xm1, false, "f2xm1"},
		{X87::Fscale, false, "fscale"},
		{X87::Fchs, false, "fchs"},
		{X87::Fmulp, false, "fmulp st(1),st"},
		{X87::Faddp, false, "faddp st(1),st"},
		{X87::FsubSt1, false, "fsub st,st(1)"},
		{X87::FldSt0, false, "fld st(0)"},
		{X87::Fxch, false, "fxch st(1)"},
		{X87::FstpSt1, false, "fstp st(1)"},
		{X87::FldM32, true, "fld DWORD PTR ds:0x12345678"},
		{X87::FstpM32, true, "fstp DWORD PTR ds:0x12345678"},
	};
	for (const Form& f : forms)
	{
		const Bytes code = Emit(
			[&]
			{
				// The address is never dereferenced; it only has to come back unchanged in the
				// disassembly.
				if (f.withAddress)
					EmitX87(f.bytes, reinterpret_cast<const void*>(0x12345678));
				else
					EmitX87(f.bytes);
			});
		// Two opcode bytes, plus four address bytes for the memory forms, give 6.
		EXPECT_EQ(code.size(), f.withAddress ? 6u : 2u) << f.text;
		const std::vector<DisasmLine> lines = Disassemble(code);
		// This must stop the test on failure, because the next check reads lines[0].
		ASSERT_EQ(lines.size(), 1u) << f.text << ": " << Hex(code);
		EXPECT_EQ(lines[0].Text, f.text) << Hex(code);
	}
}
} // namespace
