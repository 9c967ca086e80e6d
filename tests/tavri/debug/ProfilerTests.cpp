/*
 * Tests a sampling profiler that charges program-counter addresses to registered code ranges, or
 * to the loaded module when no range holds them. The range registry, its hit counts and EmuConfig
 * are global, so the fixture zeroes the counts before each test and afterwards removes the added
 * ranges and restores the settings. A ProfilerSampler holds the sample count and module table, and
 * its report joins these with the ranges' hits. Most tests feed addresses by hand to get exact
 * percentages; the last one samples a live thread.
 */
#include "debug/Profiler.h"

#include "ConsoleCapture.h"

#include "Config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A code reserve that registers itself while the program's statics are built.
u8 staticReserve[256];
// C++ leaves the order of static construction across source files unspecified, so this
// registration may come before other files' globals are built. The range stays registered for the
// whole run, which is why expected name lists and reports start with staticRec.
struct StaticReserve
{
	StaticReserve() { ProfilerRegisterSource(L"staticRec", staticReserve, sizeof(staticReserve)); }
} registerAtStart;

uptr Addr(const void* p)
{
	return reinterpret_cast<uptr>(p);
}

class ProfilerTest : public testing::Test
{
protected:
	// One 64-byte block per fake recompiler; only the addresses matter, nothing here is executed.
	u8 m_code[4][64] = {};

	// Earlier tests leave hits behind; a report zeroes them.
	void SetUp() override
	{
		ConsoleCapture capture;
		ProfilerSampler().Report();
	}
	void TearDown() override
	{
		for (const ProfilerRange& r : ProfilerSources())
			if (r.name != L"staticRec")
				ProfilerTerminateSource(r.name);
		EmuConfig = EmuSettings();
	}

	// Gives each name the next block of m_code in list order, so a call can take at most four
	// names.
	void RegisterRecompilers(std::initializer_list<const wchar_t*> names)
	{
		int i = 0;
		for (const wchar_t* name : names)
			ProfilerRegisterSource(name, m_code[i++], sizeof(m_code[0]));
	}
	static std::vector<std::wstring> Names()
	{
		std::vector<std::wstring> names;
		for (const ProfilerRange& r : ProfilerSources())
			names.push_back(r.name.ToStdWstring());
		return names;
	}
	// An unregistered name yields ~0u, which keeps it distinct from a range with no hits.
	static u32 Hits(const wchar_t* name)
	{
		for (const ProfilerRange& r : ProfilerSources())
			if (r.name == name)
				return r.hits;
		return ~0u;
	}
};

TEST_F(ProfilerTest, RegisteredDuringStaticConstruction)
{
	// Offset 255 is the last byte of the 256-byte reserve and 256 the first one past it.
	EXPECT_TRUE(ProfilerLookup(Addr(staticReserve) + 255));
	EXPECT_FALSE(ProfilerLookup(Addr(staticReserve) + 256));
	EXPECT_EQ(Names().front(), L"staticRec");
}

TEST_F(ProfilerTest, RegistryKeepsOneRangePerNameInOrder)
{
	RegisterRecompilers({L"EErec", L"IOPrec", L"mVU0rec"});
	ProfilerRegisterSource(L"EErec", m_code[3], 64); // a second reserve of the same name is ignored
	EXPECT_EQ(Names(), (std::vector<std::wstring>{L"staticRec", L"EErec", L"IOPrec", L"mVU0rec"}));

	// Index 1, because staticRec holds index 0.
	const ProfilerRange eeRec = ProfilerSources()[1];
	EXPECT_EQ(eeRec.begin, Addr(m_code[0]));
	// The end is inclusive: 64 bytes starting at begin end at begin + 63.
	EXPECT_EQ(eeRec.end, Addr(m_code[0]) + 63);
	EXPECT_EQ(eeRec.length, 64u);

	EXPECT_TRUE(ProfilerLookup(Addr(m_code[0])));
	EXPECT_TRUE(ProfilerLookup(Addr(m_code[0]) + 63));
	EXPECT_FALSE(ProfilerLookup(Addr(m_code[3])));
	// A successful lookup also counts a hit, so the two EErec lookups above make 2.
	EXPECT_EQ(Hits(L"EErec"), 2u);
	EXPECT_TRUE(ProfilerLookup(Addr(m_code[1]) + 10));
	EXPECT_EQ(Hits(L"IOPrec"), 1u);

	// Terminating an unknown name must leave the registry as it is.
	ProfilerTerminateSource(L"nothere");
	ProfilerTerminateSource(L"IOPrec");
	EXPECT_EQ(Names(), (std::vector<std::wstring>{L"staticRec", L"EErec", L"mVU0rec"}));
	EXPECT_FALSE(ProfilerLookup(Addr(m_code[1]) + 10));
}

TEST_F(ProfilerTest, ReportAfter501Samples)
{
	EmuConfig.Cpu.Recompiler.UseMicroVU0 = true;
	EmuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	RegisterRecompilers({L"EErec", L"IOPrec"});
	int onTheStack = 0;

	ConsoleCapture capture;
	ProfilerSampler sampler;
	sampler.Reset();
	// Samples 0 to 249 land in EErec, with i % 64 keeping them inside its block, and the other 251
	// hit the stack. That gives 250 / 501 = 49.90% and 251 / 501 = 50.10%.
	for (int i = 0; i < 501; ++i)
		sampler.Sample(i < 250 ? Addr(m_code[0]) + i % 64 : Addr(&onTheStack));
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
	EXPECT_EQ(sampler.SampleCount(), 501u);

	// The 502nd round reports the 501 before it, then counts itself.
	sampler.Sample(Addr(m_code[1]));
	const std::string ranges = "| staticRec: 0.00% || EErec: 49.90% || IOPrec: 0.00% || Recs Total: 49.90% |";
	EXPECT_EQ(ConsoleCapture::Lines(),
			  std::vector<std::string>{"Sampling Profiler Results:\n" + ranges + "\n| [Unknown]: 50.10% |"});
	EXPECT_EQ(ConsoleCapture::Events().back(), "T:" + ranges);
	EXPECT_EQ(sampler.SampleCount(), 1u);
	EXPECT_EQ(Hits(L"EErec"), 0u);
	EXPECT_EQ(Hits(L"IOPrec"), 1u);
	// The report cleared the module table, and the sample counted after it fell in a range, so
	// nothing refilled it.
	EXPECT_TRUE(sampler.Modules().empty());
}

TEST_F(ProfilerTest, TheUnusedVectorRecompilerIsLeftOutButCounted)
{
	// Each microVU flag decides whether its own mVU range is shown; the sVU pair disappears only
	// when both flags are set. Hidden ranges still count in the total: with both flags off, the
	// visible 25% + 25% stand beside a total of 75%.
	const struct
	{
		bool microVU0, microVU1;
		const char* ranges;
	} cases[] = {
		{false, false,
		 "| staticRec: 0.00% || EErec: 25.00% || sVU0rec: 25.00% || sVU1rec: 0.00% || Recs Total: 75.00% |"},
		{false, true,
		 "| staticRec: 0.00% || EErec: 25.00% || mVU1rec: 0.00% || sVU0rec: 25.00% || sVU1rec: 0.00% || "
		 "Recs Total: 75.00% |"},
		{true, false,
		 "| staticRec: 0.00% || EErec: 25.00% || mVU0rec: 25.00% || sVU0rec: 25.00% || sVU1rec: 0.00% || "
		 "Recs Total: 75.00% |"},
		{true, true,
		 "| staticRec: 0.00% || EErec: 25.00% || mVU0rec: 25.00% || mVU1rec: 0.00% || Recs Total: 75.00% |"},
	};
	u8 svu[2][16];
	int outside = 0;
	for (const auto& c : cases)
	{
		RegisterRecompilers({L"EErec", L"mVU0rec", L"mVU1rec"});
		ProfilerRegisterSource(L"sVU0rec", svu[0], 16);
		ProfilerRegisterSource(L"sVU1rec", svu[1], 16);
		EmuConfig.Cpu.Recompiler.UseMicroVU0 = c.microVU0;
		EmuConfig.Cpu.Recompiler.UseMicroVU1 = c.microVU1;
		ProfilerSampler sampler;
		// One sample each for EErec, mVU0rec, sVU0rec and an address outside the ranges, so each
		// is worth 25%.
		for (uptr pc : {Addr(m_code[0]), Addr(m_code[1]), Addr(svu[0]), Addr(&outside)})
			sampler.Sample(pc);
		ConsoleCapture capture;
		const wxString text = sampler.Report();
		EXPECT_EQ(text.utf8_string(),
				  "Sampling Profiler Results:\n" + std::string(c.ranges) + "\n| [Unknown]: 25.00% |\n")
			<< c.microVU0 << c.microVU1;
		// Removes this case's ranges and resets the flags, so the next case registers from an
		// empty list apart from staticRec.
		TearDown();
	}
}

TEST_F(ProfilerTest, ModulesByHitsThenPath)
{
	ProfilerSampler sampler;
	for (const wchar_t* path : {L"/a/libx.so", L"/usr/lib/libc.so.6", L"/b/libx.so", L"", L"/b/libx.so",
								L"/usr/lib/libc.so.6", L"/a/libx.so", L"/b/libx.so", L"/usr/lib/libc.so.6", L"tavri"})
		sampler.CountModule(path);
	// Ten calls give five entries: modules are keyed by full path, so the two libx.so files stay
	// apart, and the empty path is filed under [Unknown].
	ASSERT_EQ(sampler.Modules().size(), 5u);
	EXPECT_EQ(sampler.Modules().at(L"/a/libx.so").name, L"libx.so");
	EXPECT_EQ(sampler.Modules().at(L"/b/libx.so").name, L"libx.so");
	EXPECT_EQ(sampler.Modules().at(L"[Unknown]").hits, 1u);

	// Samples outside every range: this program's code, then memory of no module.
	int local = 0;
	sampler.CountOutside(Addr(reinterpret_cast<const void*>(&ProfilerTerminateSource)));
	sampler.CountOutside(Addr(&local));
	EXPECT_EQ(sampler.Modules().at(L"[Unknown]").hits, 2u);
	// The program's path depends on where it was built, so it is looked up by its short name.
	bool foundProgram = false;
	for (const auto& [path, module] : sampler.Modules())
		foundProgram |= module.name == L"debug_tests";
	EXPECT_TRUE(foundProgram);

	ConsoleCapture capture;
	for (int i = 0; i < 8; ++i)
		sampler.Sample(Addr(staticReserve)); // 8 samples, all in a range
	const std::string text = sampler.Report().utf8_string();
	// Skips the heading and the range line. Percentages are taken over the 8 calls to Sample, not
	// the direct module counts, so 3 hits give 37.50% and the line adds up to more than 100%.
	// Equal hits sort by path: /b/libx.so comes before /usr/lib/libc.so.6.
	EXPECT_EQ(
		text.substr(text.find('\n', text.find('\n') + 1) + 1),
		"| libx.so: 37.50% || libc.so.6: 37.50% || libx.so: 25.00% || [Unknown]: 25.00% || debug_tests: 12.50% || "
		"tavri: 12.50% |\n");
}

// Signals that it is running, then stays busy in this program's code until told to stop.
void Spin(const std::atomic<bool>* stop, std::atomic<bool>* started)
{
	started->store(true);
	while (!stop->load(std::memory_order_relaxed))
	{
	}
}

TEST_F(ProfilerTest, SamplesAnotherThread)
{
	EXPECT_EQ(profilerThread(), -1); // not running: returns at once

	std::atomic<bool> stop{false}, started{false};
	std::thread spinner(Spin, &stop, &started);
	// Without this wait the first reading could catch the thread still in library start-up code,
	// and the module would not be debug_tests.
	while (!started)
		std::this_thread::yield();

	uptr pc = 0;
	ASSERT_TRUE(ProfilerReadThreadPc(spinner.native_handle(), pc));
	ProfilerSampler sampler;
	sampler.CountOutside(pc);
	ASSERT_EQ(sampler.Modules().size(), 1u);
	EXPECT_EQ(sampler.Modules().begin()->second.name, L"debug_tests");

	// The sampling thread counts the spinning thread's time in a range over its loop.
	ProfilerRegisterSource(L"spinRec", reinterpret_cast<const void*>(&Spin), 4096);
	// The target and the running flag must be set before the sampling thread starts, since
	// profilerThread returns at once when not running.
	profiledThread = {true, spinner.native_handle()};
	profilerRunning = true;
	std::thread sampling(profilerThread);
	// The bound only ends a failing run: a loaded machine may give the sampler few turns.
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (Hits(L"spinRec") < 3 && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	// The sampler is stopped and joined first, so that it never reads the handle of a spinner that
	// has already ended.
	profilerRunning = false;
	sampling.join();
	profiledThread = {};
	stop = true;
	spinner.join();
	EXPECT_GE(Hits(L"spinRec"), 3u);
}
} // namespace
