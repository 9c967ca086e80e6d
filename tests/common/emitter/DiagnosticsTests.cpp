// What the emitter reports: the short-jump range error on the console and assertions on address forms
// that no x86 encoding can hold.

#include "ConsoleCapture.h"
#include "EmitterTestSupport.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <functional>

using namespace x86Emitter;
using namespace EmitterTest;

namespace
{

TEST(EmitterDiagnostics, PatchJ8TargetAt128ReportsAndStoresTheLowByte)
{
	ConsoleCapture capture;
	ExecPage page;

	// A short jump patched over 128 bytes: the error line, and 0x80 stored anyway.
	u8* entry = page.Reset();
	EmitByte(0xEB);
	u8* disp = EmitPtr;
	EmitByte(0);
	for (int i = 0; i < 128; ++i)
		EmitNop();
	patchJ8Target(disp);
	EXPECT_EQ(*disp, 0x80);
	ASSERT_EQ(capture.Lines().size(), 1u);
	EXPECT_EQ(capture.Lines()[0], "j8 greater than 0x7f!!");
	(void)entry;

	// 127 is in range: stored, nothing written; the patched jump skips the code it jumps over.
	capture.Clear();
	entry = page.Reset();
	EmitMovRegImm(eax, 1);
	EmitByte(0xEB);
	disp = EmitPtr;
	EmitByte(0);
	for (int i = 0; i < 127 - 5; ++i)
		EmitNop();
	EmitMovRegImm(eax, 2);
	patchJ8Target(disp);
	EmitRet();
	EXPECT_EQ(*disp, 127);
	EXPECT_TRUE(capture.Lines().empty());
	EXPECT_EQ(page.As<s32 (*)()>(entry)(), 1);
}

int g_assertions = 0;
bool CountAssertion(const AssertOrigin&, const wchar_t*)
{
	++g_assertions;
	return false;
}

class AssertionCounter
{
public:
	AssertionCounter() : m_saved(tvAssertHandler)
	{
		tvAssertHandler = CountAssertion;
		g_assertions = 0;
	}
	~AssertionCounter() { tvAssertHandler = m_saved; }

private:
	tvAssertHandlerFn m_saved;
};

TEST(EmitterDiagnostics, UnencodableAddressesFailAnAssertion)
{
	AssertionCounter counter;
	const std::function<IndirectOperand()> bad[] = {
		[] { return IndirectOperand(eax + ebx + ecx); },              // three registers
		[] { return IndirectOperand(eax * 2 + ebx * 4); },            // two scaled registers
		[] { return IndirectOperand(ebx + eax * 4 + ebx); },          // base doubled beside a scaled index
		[] { return IndirectOperand(esp * 2); },                      // esp scaled
		[] { return IndirectOperand(x86IndirectAddress(esp, esp)); }, // esp twice
		[] { return IndirectOperand(eax * 6); },                      // no such factor
		[] { return IndirectOperand(ebx + eax * 3); },                // 3 needs the base position
	};
	for (size_t i = 0; i < ArraySize(bad); ++i)
	{
		g_assertions = 0;
		bad[i]();
		EXPECT_GE(g_assertions, 1) << "case " << i;
	}

	g_assertions = 0;
	IndirectOperand(eax + ebx + eax);
	IndirectOperand(eax + esp);
	IndirectOperand(ebx + eax * 8 + 4);
	IndirectOperand(eax * 9);
	IndirectOperand(x86IndirectAddress(esp) + 4);
	EXPECT_EQ(g_assertions, 0);
}

} // namespace
