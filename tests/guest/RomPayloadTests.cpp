// Payloads run end to end on the booted machine; their results are checked against values computed here.

#include "RomMachine.h"

#include <gtest/gtest.h>

#include <array>

using namespace RomHarness;

namespace
{
u32 Lo(u64 v)
{
	return static_cast<u32>(v);
}
u32 Hi(u64 v)
{
	return static_cast<u32>(v >> 32);
}
} // namespace

TEST(RomPayload, IntegerInstructionsGiveTheHostsResults)
{
	RomMachine machine(ROM_INTEGER);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u);
	ASSERT_EQ(report.ee.count, 25u);

	const u32 a = 0x12345678, b = 0xFEDCBA98, c = 7;
	const s64 sa = static_cast<s32>(a), sb = static_cast<s32>(b);
	const s64 product = sa * sb;
	const u64 uproduct = static_cast<u64>(a) * b;
	const u64 wide = (static_cast<u64>(a) << 32) + static_cast<u64>(sb);
	u32 fibA = 0, fibB = 1;
	for (int i = 0; i < 20; ++i)
	{
		const u32 next = fibA + fibB;
		fibA = fibB;
		fibB = next;
	}
	const std::array<u32, 25> expected = {
		a + b,
		a - b,
		a & b,
		a | b,
		a ^ b,
		~(a | b),
		0, // slt: b is negative
		1, // sltu
		a << 7,
		b >> 5,
		static_cast<u32>(static_cast<s32>(b) >> 3),
		a << c,
		Lo(static_cast<u64>(product)),
		Hi(static_cast<u64>(product)),
		Lo(uproduct),
		Hi(uproduct),
		static_cast<u32>(static_cast<s32>(b) / static_cast<s32>(c)),
		static_cast<u32>(static_cast<s32>(b) % static_cast<s32>(c)),
		a / c,
		a % c,
		Lo(wide),
		Hi(wide),
		5050,
		fibA,
		a, // movn moved, movz did not
	};
	for (size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(report.ee.data[i], expected[i]) << "result " << i;
	EXPECT_EQ(fibA, 6765u);
}

TEST(RomPayload, SqStoresAll32RegistersWithBothHalves)
{
	RomMachine machine(ROM_GPRS);
	const RunReport report = machine.Run({30});
	ASSERT_EQ(report.end, RunEnd::Done) << FormatReport(report);
	ASSERT_EQ(report.ee.status, 0u);
	for (u32 n = 0; n < 32; ++n)
	{
		const std::array<u64, 2> q = RomMachine::EeRead128(EeGprDumpAddress + 16 * n);
		const u64 value = n == 0 ? 0 : n == 1 ? 0xFFFFFFFFA0071000ull : n * 0x01010101ull;
		EXPECT_EQ(q[0], value) << "r" << n << " low";
		EXPECT_EQ(q[1], value) << "r" << n << " high";
	}
}
