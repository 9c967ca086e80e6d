#include <memory>

#include <gtest/gtest.h>

#include "gui/CpuUsage.h"

namespace
{
// A clock at 10^9 ticks a second (the host's counter) and four thread times the test moves by hand.
struct FakeHost
{
	u64 counter = 5000;
	u64 ee = 0, gs = 0, vu = 0, gui = 0;

	CpuUsageSources Sources()
	{
		CpuUsageSources s;
		s.EEcoreTime = [this] { return ee; };
		s.GsTime = [this] { return gs; };
		s.VuTime = [this] { return vu; };
		s.GuiTime = [this] { return gui; };
		s.Counter = [this] { return counter; };
		s.CounterFrequency = 1000000000;
		return s;
	}
	// ms of wall time pass; each thread uses the given share of it (percent).
	void Pass(u64 ms, u64 eePct, u64 gsPct, u64 vuPct, u64 guiPct)
	{
		counter += ms * 1000000;
		const u64 units = ms * 10000; // 100-ns units in ms
		ee += units * eePct / 100;
		gs += units * gsPct / 100;
		vu += units * vuPct / 100;
		gui += units * guiPct / 100;
	}
};

void ExpectPercents(const CpuUsageMeter& m, int ee, int gs, int vu, int gui)
{
	EXPECT_EQ(m.GetEEcorePercent(), ee);
	EXPECT_EQ(m.GetGsPercent(), gs);
	EXPECT_EQ(m.GetVUPercent(), vu);
	EXPECT_EQ(m.GetGuiPercent(), gui);
}

TEST(CpuUsageMeter, ComparesWithTheSampleThreeUpdatesBack)
{
	FakeHost host;
	CpuUsageMeter meter(host.Sources());
	EXPECT_TRUE(meter.IsImplemented());
	ExpectPercents(meter, 0, 0, 0, 0);

	// Three periods at different loads: each update averages over the samples since the one three updates back.
	host.Pass(333, 90, 30, 0, 6);
	meter.UpdateStats();
	ExpectPercents(meter, 90, 30, 0, 6);
	host.Pass(333, 30, 30, 60, 6);
	meter.UpdateStats();
	ExpectPercents(meter, 60, 30, 30, 6);
	host.Pass(333, 60, 30, 30, 3);
	meter.UpdateStats();
	ExpectPercents(meter, 60, 30, 30, 5);
	// The fourth update no longer counts the first period.
	host.Pass(333, 0, 0, 0, 0);
	meter.UpdateStats();
	ExpectPercents(meter, 30, 20, 30, 3);
}

TEST(CpuUsageMeter, ResetStartsTheFiguresFromNow)
{
	FakeHost host;
	CpuUsageMeter meter(host.Sources());
	host.Pass(333, 100, 100, 100, 100);
	meter.UpdateStats();
	// A long pause at no load: after a reset (as at a resume) only what follows counts.
	host.Pass(60000, 0, 0, 0, 0);
	meter.Reset();
	host.Pass(333, 50, 25, 10, 5);
	meter.UpdateStats();
	ExpectPercents(meter, 50, 25, 10, 5);
}

TEST(CpuUsageMeter, LongSpansAndTiedSamples)
{
	FakeHost host;
	CpuUsageMeter meter(host.Sources());
	// 2000 s between samples: counter delta times 10^7 would overflow 64 bits.
	host.Pass(2000000, 40, 20, 10, 1);
	meter.UpdateStats();
	ExpectPercents(meter, 40, 20, 10, 1);
	// Samples that share a counter value (here every one of them since the reset) keep the last figures.
	CpuUsageMeter tied(host.Sources());
	tied.UpdateStats();
	ExpectPercents(tied, 0, 0, 0, 0);
	host.Pass(333, 75, 0, 0, 0);
	tied.UpdateStats();
	ExpectPercents(tied, 75, 0, 0, 0);
	host.gs += 100; // time moved on a thread but not on the clock
	tied.UpdateStats();
	tied.UpdateStats();
	tied.UpdateStats(); // compared with the sample taken after the 333 ms, at the same counter value
	ExpectPercents(tied, 75, 0, 0, 0);
}

TEST(CpuUsageMeter, ElapsedTicks)
{
	const struct
	{
		u64 delta, frequency, expected;
	} cases[] = {
		{1000000000, 1000000000, 10000000},                     // one second
		{333000000, 1000000000, 3330000},                       // a title period
		{2000ull * 1000000000, 1000000000, 2000ull * 10000000}, // past the point where delta * 10^7 overflows
		{~0ull, 1000000000, 184467440737095516ull},             // the whole counter
		{0, 1000000000, 0},
		{7, 0, 0}, // no frequency: nothing elapsed
	};
	for (const auto& c : cases)
		EXPECT_EQ(CpuUsageMeter::ElapsedTicks(c.delta, c.frequency), c.expected) << c.delta;
}
} // namespace

namespace
{
TEST(GsWindowTitle, Fields)
{
	GsTitleFields f;
	f.gsText = L"Vantor 1.0";
	f.smode2 = 0x1;
	f.limiterMode = 1;
	f.framerate = 59.94;
	f.cpuText = L" | EE:  50% | GS:  20% | UI:   3%";
	f.slot = 3;
	EXPECT_EQ(
		GsWindowTitleText(f),
		L"Vantor 1.0 | Interlaced (field) | Limiter: Turbo | fps:  59.94 | EE:  50% | GS:  20% | UI:   3% | State 3");

	const struct
	{
		u32 smode2;
		bool enabled;
		s32 mode;
		const wchar_t* scan;
		const wchar_t* limiter;
	} cases[] = {
		{0x0, true, 0, L"Progressive (field)", L"Normal"},
		{0x2, true, 2, L"Progressive (frame)", L"Slomo"},
		{0x3, true, 1, L"Interlaced (frame)", L"Turbo"},
		{0x1, false, 1, L"Interlaced (field)", L"None"}, // off: "None" whatever the mode
		{0x1, false, 2, L"Interlaced (field)", L"None"},
	};
	for (const auto& c : cases)
	{
		f.smode2 = c.smode2;
		f.limiterEnabled = c.enabled;
		f.limiterMode = c.mode;
		const wxString title = GsWindowTitleText(f);
		EXPECT_TRUE(title.Contains(wxString(L" | ") + c.scan + L" | Limiter: " + c.limiter + L" | ")) << title;
	}
}

TEST(GsWindowTitle, CpuTextNamesTheVuWorkerOnlyWhenItIsUsed)
{
	u64 counter = 0, ee = 0;
	CpuUsageSources s;
	s.EEcoreTime = [&] { return ee; };
	s.GsTime = s.VuTime = s.GuiTime = [] { return u64(0); };
	s.Counter = [&] { return counter; };
	s.CounterFrequency = 1000;
	CpuUsageMeter meter(s);
	counter += 1000;
	ee += 5000000;
	EXPECT_EQ(CpuUsageTitleText(&meter, false), L" | EE:  50% | GS:   0% | UI:   0%");
	EXPECT_EQ(CpuUsageTitleText(&meter, true), L" | EE:  50% | GS:   0% | VU:   0% | UI:   0%");
	EXPECT_EQ(CpuUsageTitleText(nullptr, true), L"");
}
} // namespace
