// The providers "mVU0" and "mVU1": their names, the counted Open and Close, Reset, and the waits for the VU1
// worker thread before VU1's state is touched from outside.

#include "MicroVuTestSupport.h"

#include "VU/MtvuThread.h"
#include "VU/VuMachineLink.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Swaps the machine link's wait for the worker for a counter, so a test can tell from s_waits how
// often a provider call waited. The tests open and close providers themselves and never use the
// base fixture's Open, so the base's TearDown releases nothing for them.
class MicroVuProviderTest : public mvutest::MicroVuUnitTest
{
protected:
	void SetUp() override
	{
		MicroVuUnitTest::SetUp();
		s_waits = 0;
		vuMachine.workerWaitUntilIdle = [] { ++s_waits; };
	}
	void TearDown() override
	{
		vuResetMachineLink();
		MicroVuUnitTest::TearDown();
	}

	// Static so that the captureless lambda in the hook can reach it; it outlives each test's
	// fixture object, so SetUp zeroes it.
	static inline int s_waits = 0;
};

TEST_F(MicroVuProviderTest, TheProvidersCarryTheirNames)
{
	MVU0Provider vu0;
	MVU1Provider vu1;
	EXPECT_STREQ(vu0.ShortName(), "mVU0");
	EXPECT_STREQ(vu1.ShortName(), "mVU1");
	EXPECT_EQ(vu0.LongName(), L"microVU0 Recompiler");
	EXPECT_EQ(vu1.LongName(), L"microVU1 Recompiler");
	EXPECT_EQ(vu0.unitIndex, 0);
	EXPECT_EQ(vu1.unitIndex, 1);
	EXPECT_FALSE(vu0.isInterpreter);
	EXPECT_FALSE(vu1.isInterpreter);
	EXPECT_EQ(vu1.ZeroQuery(), 0);
	EXPECT_EQ(vu1.syncedEeCycle, 0u);
}

TEST_F(MicroVuProviderTest, OpenAndCloseDoTheirWorkOnce)
{
	for (u32 unit : {0u, 1u})
	{
		SCOPED_TRACE(unit);
		std::unique_ptr<VuCpuProvider> p(unit ? MakeMicroVU1Provider() : MakeMicroVU0Provider());
		MicroVuState& mvu = microVuUnit(unit);
		p->Open();
		ASSERT_NE(mvu.cacheReserve, nullptr);
		CodeCacheReserve* const reserve = mvu.cacheReserve;
		p->Open();
		EXPECT_EQ(mvu.cacheReserve, reserve) << "a second Open initialises nothing";
		// The second Open is not counted either, so the single Close below is enough to release
		// the unit.
		EXPECT_EQ(p->openCount.load(), 1);

		p->Reset();
		EXPECT_NE(mvu.compareStates, nullptr);
		EXPECT_EQ(mvu.cachePos, mvu.cacheStart);
		ASSERT_NE(mvu.progLists[0], nullptr);

		p->Close();
		EXPECT_EQ(mvu.cacheReserve, nullptr);
		EXPECT_EQ(mvu.dispatcherBlock, nullptr);
		EXPECT_EQ(mvu.progLists[0], nullptr);
		EXPECT_EQ(p->openCount.load(), 0);
		// Taken after the first Close because VU1's Reset and Close have already added to the
		// count by now, and s_waits is not zeroed between the units.
		const int waits = s_waits;
		p->Close();
		p->Reset();
		EXPECT_EQ(s_waits, waits) << "a closed provider neither waits nor resets";
		EXPECT_EQ(mvu.cacheReserve, nullptr);
	}
}

TEST_F(MicroVuProviderTest, VuOneWaitsForItsWorkerBeforeCloseResetAndDestruction)
{
	struct Case
	{
		const char* what;
		void (*act)(std::unique_ptr<VuCpuProvider>&);
		int vu0Waits;
		int vu1Waits;
	};
	// In the last case the provider is still open when it is destroyed, so its destructor has to
	// wait and release by itself.
	const Case cases[] = {
		{"Reset", [](std::unique_ptr<VuCpuProvider>& p) { p->Reset(); }, 0, 1},
		{"Close", [](std::unique_ptr<VuCpuProvider>& p) { p->Close(); }, 0, 1},
		{"destroyed open", [](std::unique_ptr<VuCpuProvider>& p) { p.reset(); }, 0, 1},
	};
	for (const Case& c : cases)
	{
		for (u32 unit : {0u, 1u})
		{
			SCOPED_TRACE(std::string(c.what) + " on VU" + std::to_string(unit));
			ConsoleCapture capture;
			std::unique_ptr<VuCpuProvider> p(unit ? MakeMicroVU1Provider() : MakeMicroVU0Provider());
			p->Open();
			// Zeroed after Open so that only the action under test is counted.
			s_waits = 0;
			c.act(p);
			EXPECT_EQ(s_waits, unit ? c.vu1Waits : c.vu0Waits);
			// Comes after the count is checked, since in the Reset case the provider is still open
			// and its destruction waits again. In the last case p is already empty and this does
			// nothing.
			p.reset();
			EXPECT_EQ(microVuUnit(unit).cacheReserve, nullptr) << "released in the end";
			EXPECT_TRUE(ConsoleCapture::LinesWith("miscount").empty());
		}
	}
}

TEST_F(MicroVuProviderTest, OpeningVuOneStartsTheWorkerThread)
{
	MVU1Provider vu1;
	vu1.Open();
	EXPECT_TRUE(vu1Thread.IsRunning());
	vu1.Close();
}

TEST_F(MicroVuProviderTest, ResumeXGkickDoesNothing)
{
	ConsoleCapture capture;
	MVU1Provider vu1;
	vu1.Open();
	vu1.Reset();
	// Static keeps this copy of the unit's whole state off the stack.
	static MicroVuState before;
	before = microVu1;
	vu1.ResumeXGkick();
	EXPECT_EQ(std::memcmp(&before, &microVu1, sizeof(before)), 0);
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
	vu1.Close();
}
} // namespace
