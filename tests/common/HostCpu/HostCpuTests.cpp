#include "emitter/HostCpu.h"
#include "emitter/x86emitter.h"

#include <gtest/gtest.h>

#include <cstring>

#include <pthread.h>
#include <sched.h>

namespace
{
// A counter that moves on by Step at every read; the time-stamp counter runs 1000 times faster.
struct SteppingClock
{
	static inline u64 counter = 0;
	static inline u64 step = 1;
	static inline u64 first = 0;
	static inline u64 last = 0;
	static inline int reads = 0;

	static u64 ReadCounter()
	{
		if (reads++ == 0)
			first = counter;
		last = counter;
		return counter += step, counter - step;
	}
	static u64 ReadTsc() { return last * 1000; }

	static void Reset(u64 step_)
	{
		counter = 1000;
		step = step_;
		reads = 0;
	}
	// The counter span the measurement covered (from the edge it synchronised on).
	static u64 Span() { return last - first; }
};

class ClockTest : public testing::Test
{
protected:
	void Install(u64 frequency, u64 step)
	{
		SteppingClock::Reset(step);
		SetHostClockSource({frequency, &SteppingClock::ReadCounter, &SteppingClock::ReadTsc});
	}
	void SetUp() override { m_previous = SetHostClockSource(DefaultHostClockSource()); }
	void TearDown() override { SetHostClockSource(m_previous); }

	HostCpuInfo WithTsc(bool tsc = true)
	{
		HostCpuInfo info{};
		info.Identified = true;
		info.Flags1 = tsc ? u32(CpuFlags1::TSC) : 0u;
		return info;
	}

private:
	HostClockSource m_previous = DefaultHostClockSource();
};

TEST_F(ClockTest, SpanFollowsTheCounterFrequency)
{
	// The fake time-stamp counter runs 1000 ticks per counter tick, so a span of S counter ticks
	// measures 1000 S ticks, divided by 1000 (1 ms span) or 2000 (2 ms span).
	struct Case
	{
		u64 frequency;
		u64 span;
		u32 mhz;
	};
	const Case cases[] = {
		{3579545, 7159, 3579},                                 // remainder 545: 2 ms
		{2000000, 2000, 2000},                                 // remainder 0: 1 ms
		{1000000000, 1000000, 1000000}, {1000399, 1000, 1000}, // remainder 399: still 1 ms
		{1000400, 2000, 1000},                                 // remainder 400: 2 ms
	};
	for (const Case& c : cases)
	{
		Install(c.frequency, 1);
		const HostCpuInfo info = WithTsc();
		EXPECT_EQ(info.MeasureClockMHz(), c.mhz) << c.frequency;
		EXPECT_EQ(SteppingClock::Span(), c.span) << c.frequency;
		EXPECT_EQ(HostTickFrequency, c.frequency);
	}
}

TEST_F(ClockTest, TicksOverTheSpanAreScaledBack)
{
	struct Case
	{
		u64 step;
		u64 span;
		u64 ticks;
	};
	const Case cases[] = {
		{1, 2000, 2000000}, // ends exactly on the span
		{3, 2000, 2000000}, // 2001 counter ticks: one over, scaled back
		{7, 2000, 2000000}, // 2002: two over
	};
	for (const Case& c : cases)
	{
		Install(2000000, c.step);
		const HostCpuInfo info = WithTsc();
		EXPECT_EQ(info.MeasureTscTicks(c.span), c.ticks) << c.step;
	}
}

TEST_F(ClockTest, NoTimeStampCounterMeansNoClock)
{
	Install(2000000, 1);
	const HostCpuInfo info = WithTsc(false);
	EXPECT_EQ(info.MeasureClockMHz(), 0u);
	EXPECT_EQ(HostTickFrequency, 2000000u);
	EXPECT_EQ(SteppingClock::reads, 0);
}

TEST(HostCpu, ThisHostIsIdentified)
{
	HostCpu.DetectAll();
	ASSERT_TRUE(HostCpu.Identified);
	EXPECT_TRUE(HostCpu.HasMMX());
	EXPECT_TRUE(HostCpu.HasSSE());
	EXPECT_TRUE(HostCpu.HasSSE2());
	EXPECT_GE(HostCpu.LogicalCores, 1);
	EXPECT_GT(std::strlen(HostCpu.VendorName), 0u);

	const u32 flags1 = HostCpu.Flags1;
	const u32 flags2 = HostCpu.Flags2;
	HostCpu.Identify();
	EXPECT_EQ(HostCpu.Flags1, flags1);
	EXPECT_EQ(HostCpu.Flags2, flags2);
}

TEST(HostCpu, ClockIsPlausible)
{
	HostCpu.Identify();
	const u32 mhz = HostCpu.MeasureClockMHz();
	EXPECT_GT(mhz, 500u);
	EXPECT_LT(mhz, 20000u);
	EXPECT_EQ(HostTickFrequency, 1000000000u);
}

TEST(HostCpu, MxcsrMaskMatchesTheProcessorsOwnSave)
{
	HostCpu.Identify();
	HostMxcsrMask = 0;
	HostCpu.DetectMxcsrMask();
	EXPECT_NE(HostMxcsrMask, 0u);

	alignas(16) u8 area[512] = {};
	__asm__ volatile("fxsave %0" : "=m"(area));
	u32 saved;
	std::memcpy(&saved, area + 28, 4);
	EXPECT_EQ(HostMxcsrMask, saved ? saved : (HostCpu.HasSSE2() ? 0xFFFFu : 0xFFBFu));

	// The detection used this thread's emit pointer and left it past its FXSAVE and RET.
	EXPECT_NE(x86Emitter::EmitPtr, nullptr);
}

int CpuCount(const cpu_set_t& set)
{
	return CPU_COUNT(&set);
}

TEST(HostCpu, AffinityScopePinsAndRestores)
{
	cpu_set_t before;
	ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(before), &before), 0);
	cpu_set_t process;
	ASSERT_EQ(sched_getaffinity(0, sizeof(process), &process), 0);
	int lowest = 0;
	while (!CPU_ISSET(lowest, &process))
		++lowest;
	{
		ScopedThreadAffinity pin;
		ASSERT_TRUE(pin.IsPinned());
		cpu_set_t inside;
		ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(inside), &inside), 0);
		EXPECT_EQ(CpuCount(inside), 1);
		EXPECT_TRUE(CPU_ISSET(lowest, &inside));
		EXPECT_EQ(sched_getcpu(), lowest);
	}
	cpu_set_t after;
	ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(after), &after), 0);
	EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

TEST(HostCpu, OperatingSystemText)
{
	const wxString text = OSVersionString();
	EXPECT_TRUE(text.StartsWith(L"Linux ") || text.Contains(L", Linux ")) << text;
	EXPECT_TRUE(text.EndsWith(L", 64-bit") || text.EndsWith(L", 32-bit")) << text;
}
} // namespace
