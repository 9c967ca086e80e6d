/*
 * Checks the open count kept by the CpuProvider base and what its destructor prints when opens and
 * closes do not balance. A provider with no work of its own is opened and closed a set number of
 * times, then destroyed while the console is captured.
 */
#include "System/CpuProviders.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The smallest engine: nothing but the counting of the base.
class CountingProvider final : public CpuProvider
{
public:
	const char* ShortName() const override { return "test"; }
	wxString LongName() const override { return L"Test Provider"; }
	void Reset() override {}
	void Execute(s32) override {}
	void ExecuteSlice(bool) override {}
	void Step() override {}
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
};

struct MiscountCase
{
	int opens;
	int closes;
	const char* warning; // null: none expected
};

class ProviderMiscount : public ::testing::TestWithParam<MiscountCase>
{
};

TEST_P(ProviderMiscount, DestructorReportsTheOpenCountLeft)
{
	const MiscountCase& c = GetParam();
	ConsoleCapture capture;
	{
		// The inner scope destroys the provider before the console lines are read.
		auto provider = std::make_unique<CountingProvider>();
		for (int i = 0; i < c.opens; ++i)
			provider->Open();
		for (int i = 0; i < c.closes; ++i)
			provider->Close();
		// The count is signed and may fall below zero: no opens and one close leave -1, which is
		// reported like a surplus.
		EXPECT_EQ(provider->openCount.load(), c.opens - c.closes);
	}
	const auto lines = ConsoleCapture::Lines();
	if (c.warning)
	{
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0], c.warning);
	}
	else
		EXPECT_TRUE(lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, ProviderMiscount,
						 ::testing::Values(MiscountCase{0, 0, nullptr}, MiscountCase{1, 1, nullptr},
										   MiscountCase{2, 0, "Cleanup miscount detected on CPU provider.  Count=2"},
										   MiscountCase{2, 1, "Cleanup miscount detected on CPU provider.  Count=1"},
										   MiscountCase{0, 1, "Cleanup miscount detected on CPU provider.  Count=-1"}));

} // namespace
