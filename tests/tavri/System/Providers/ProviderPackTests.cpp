/*
 * Builds SysCpuProviderPack objects and checks how the pack makes, opens, selects, resets and
 * destroys the CPU engines, and what it keeps when one fails. Most tests pass RecordingFactories,
 * whose VU engines write to the same EngineCalls list as the wrapped EE, IOP and unpack cache
 * calls, so order can be compared across all of them. A test sets the failure switches before
 * building the pack, because engines are made and reserved in its constructor; it then sets
 * EmuConfig and calls the free functions while the pack is alive. The fixture restores the shared
 * settings and pointers, but not RecordingVu's throw switches.
 */
#include "EngineFakes.h"

#include "System/CpuProviderPack.h"
#include "System/RecompilerStandIns.h"

#include "Memory/vtlb.h"
#include "x86/microVU/MicroVu.h"
#include "x86/superVU/SuperVu.h"

#include "Utilities/PageFaultSource.h"
#include "Utilities/VirtualMemory.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace
{

// Every test starts with working stand-ins, no recorded calls and default settings.
class ProviderPackTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The real microVU engines reserve code caches that commit on the first touch.
		PageFaultSource_Create();
		g_failVifReserve = -1;
		g_failEeRecReserve = false;
		g_failIopRecReserve = false;
		EngineCalls().clear();
		m_savedConfig = EmuConfig;
		// Zero turns off the whole option set, so a test runs with just the recompilers it asks
		// for.
		EmuConfig.Cpu.Recompiler.bitset = 0;
	}
	void TearDown() override
	{
		g_failEeRecReserve = false;
		g_failIopRecReserve = false;
		EmuConfig = m_savedConfig;
		// The test's pack is gone by now, and the VU pointers may still name engines it deleted.
		eeActiveProvider = nullptr;
		iopActiveProvider = nullptr;
		activeVu0Provider = activeVu1Provider = nullptr;
	}

	// Clears the whole bit set before setting the six flags, so that options not named here are
	// zero and two results can be compared through bitset alone.
	static EmuSettings::RecompilerOptions Options(bool ee, bool iop, bool vu0, bool vu1, bool mvu0, bool mvu1)
	{
		EmuSettings::RecompilerOptions o;
		o.bitset = 0;
		o.EnableEE = ee;
		o.EnableIOP = iop;
		o.EnableVU0 = vu0;
		o.EnableVU1 = vu1;
		o.UseMicroVU0 = mvu0;
		o.UseMicroVU1 = mvu1;
		return o;
	}

	EmuSettings m_savedConfig;
};

// --------------------------------------------------------------------------------------
//  Recording engines: what the pack does with the six VU providers
// --------------------------------------------------------------------------------------
struct RecordingVu final : VuCpuProvider
{
	// Keeps the pointer and not a copy, so the name must outlive the engine; MakeRecording passes
	// string literals.
	explicit RecordingVu(const char* name) : m_name(name) { EngineCalls().push_back(std::string("new ") + name); }
	~RecordingVu() override { EngineCalls().push_back(std::string("delete ") + m_name); }
	const char* ShortName() const override { return m_name; }
	wxString LongName() const override { return wxString::FromUTF8(m_name); }
	// Throws before the base counts the open, so a failed engine is left with an open count of
	// zero and records no open call.
	void Open() override
	{
		if (std::string(m_name) == s_throwRuntime)
			throw Exception::RuntimeError().SetDiagMsg(L"no cache for you");
		if (std::string(m_name) == s_throwStd)
			throw std::runtime_error("bad_alloc-ish");
		// The base keeps the open count that its destructor checks; leaving this out would make
		// Close count below zero.
		CpuProvider::Open();
		EngineCalls().push_back(std::string("open ") + m_name);
	}
	void Close() override
	{
		CpuProvider::Close();
		EngineCalls().push_back(std::string("close ") + m_name);
	}
	void Reset() override { EngineCalls().push_back(std::string("reset ") + m_name); }
	void Execute(s32) override {}
	void ClearRange(u32, u32) override {}
	// The size is only a stored number here, enough for the shrinking test to read back.
	u32 CacheSizeMb() const override { return m_cacheMb; }
	void SetCacheSizeMb(u32 mb) override { m_cacheMb = mb; }

	const char* m_name;
	u32 m_cacheMb = 0;
	// Name of the engine whose Open throws, one switch for each kind of exception. They are static
	// because the pack creates the engines itself and a test cannot reach them beforehand.
	static inline std::string s_throwRuntime;
	static inline std::string s_throwStd;
};

// A factory is a plain function without arguments, so the slot is passed as a template argument.
// The caller owns the engine returned.
template <int Slot>
VuCpuProvider* MakeRecording()
{
	// Listed in slot order: the index has to agree with the position in RecordingFactories and
	// with VuProviderSlot.
	static const char* const names[] = {"sVU0", "sVU1", "mVU0", "mVU1", "intVU0", "intVU1"};
	return new RecordingVu(names[Slot]);
}

const VuProviderFactories RecordingFactories = {&MakeRecording<0>, &MakeRecording<1>, &MakeRecording<2>,
												&MakeRecording<3>, &MakeRecording<4>, &MakeRecording<5>};

// A console text as it reaches the log inside the pack's construction, which indents by one level.
wxString Indented(const wxString& text)
{
	// Each line gets one tab: "a", newline, "b" becomes tab "a", newline, tab "b".
	wxString out = L"\t" + text;
	out.Replace(L"\n", L"\n\t");
	return out;
}

// Keeps the order of the calls; a match at position 0 means that the call begins with the prefix.
std::vector<std::string> CallsStartingWith(const std::string& prefix)
{
	std::vector<std::string> out;
	for (const std::string& c : EngineCalls())
		if (c.rfind(prefix, 0) == 0)
			out.push_back(c);
	return out;
}

TEST_F(ProviderPackTest, MakesTheEnginesInOrderAndDestroysThemInReverse)
{
	{
		SysCpuProviderPack pack(RecordingFactories);
		EXPECT_EQ(GetCpuProviderPack(), &pack);
	}
	EXPECT_EQ(GetCpuProviderPack(), nullptr);
	// Each engine is opened right after it is made. On the way down the unpack caches go first, in
	// ascending order, and then the engines from the last to the first, each closed before it is
	// deleted.
	const std::vector<std::string> expected = {
		"new sVU0",      "open sVU0",     "new sVU1",      "open sVU1",     "new mVU0",     "open mVU0",
		"new mVU1",      "open mVU1",     "new intVU0",    "open intVU0",   "new intVU1",   "open intVU1",
		"nVifReserve 0", "nVifReserve 1", "nVifRelease 0", "nVifRelease 1", "close intVU1", "delete intVU1",
		"close intVU0",  "delete intVU0", "close mVU1",    "delete mVU1",   "close mVU0",   "delete mVU0",
		"close sVU1",    "delete sVU1",   "close sVU0",    "delete sVU0",
	};
	// Leaves out calls such as eeRec.reserve, which the next test covers. The match is
	// case-sensitive, so "new intVU0" stays in.
	std::vector<std::string> seen;
	for (const std::string& c : EngineCalls())
		if (c.find("Int.") == std::string::npos && c.find("Rec.") == std::string::npos)
			seen.push_back(c);
	EXPECT_EQ(seen, expected);
}

TEST_F(ProviderPackTest, ReservesAndReleasesTheRecompilersAroundTheUnpackCaches)
{
	{
		ConsoleCapture capture;
		SysCpuProviderPack pack(RecordingFactories);
		EXPECT_TRUE(pack.IsRecAvailable_EE());
		EXPECT_TRUE(pack.IsRecAvailable_IOP());
		EXPECT_EQ(ConsoleCapture::ColorOf(L"Reserving memory for recompilers..."),
				  static_cast<int>(ConsoleColor::BoldBlue));
	}
	// The pack releases IOP, then EE.
	const std::vector<std::string> expected = {"eeRec.reserve",  "iopRec.reserve", "nVifReserve 0", "nVifReserve 1",
											   "iopRec.release", "eeRec.release",  "nVifRelease 0", "nVifRelease 1"};
	// Picks out the EE, IOP and unpack cache calls and drops those of the VU engines, whose order
	// is checked above.
	std::vector<std::string> seen;
	for (const std::string& c : EngineCalls())
		if (c.find("Int.") != std::string::npos || c.find("Rec.") != std::string::npos || c.rfind("nVif", 0) == 0)
			seen.push_back(c);
	EXPECT_EQ(seen, expected);
}

TEST_F(ProviderPackTest, AFailedRecompilerReserveIsLoggedKeptAndReleased)
{
	ConsoleCapture capture;
	// The wrapped reserves still run the real code, but with mappings refused, so the exceptions
	// and their texts are genuine.
	g_failEeRecReserve = true;
	g_failIopRecReserve = true;
	{
		SysCpuProviderPack pack(RecordingFactories);
		ASSERT_FALSE(pack.IsRecAvailable_EE());
		ASSERT_FALSE(pack.IsRecAvailable_IOP());
		// The pack keeps the exception after logging it, so the reason can still be asked for once
		// construction is over.
		const wxString eeDiag = pack.GetException_EE()->GetDiagnosticMessage();
		EXPECT_EQ(eeDiag, L"Out of memory while allocating 'R5900-32 Recompiler Cache':\n"
						  L"Recompiled code cache could not be mapped.");
		EXPECT_TRUE(pack.GetException_EE()->GetUserMessage().Contains(
			L"This recompiler was unable to reserve contiguous memory required for internal caches."));
		EXPECT_TRUE(ConsoleCapture::Contains(L"EE Recompiler Reservation Failed:"));
		EXPECT_TRUE(ConsoleCapture::AllText().Contains(Indented(L"EE Recompiler Reservation Failed:\n" + eeDiag)));
		EXPECT_TRUE(ConsoleCapture::AllText().Contains(
			Indented(L"IOP Recompiler Reservation Failed:\n" + pack.GetException_IOP()->GetDiagnosticMessage())));

		// A failed reserve is followed by a release at once.
		EXPECT_EQ(CallsStartingWith("eeRec."), (std::vector<std::string>{"eeRec.reserve", "eeRec.release"}));
		EXPECT_EQ(CallsStartingWith("iopRec."), (std::vector<std::string>{"iopRec.reserve", "iopRec.release"}));
		EXPECT_EQ(pack.GetException_IOP()->GetDiagnosticMessage(),
				  L"Out of memory while allocating 'R3000A Recompiler Cache':\n"
				  L"Recompiled code cache could not be mapped.");

		// Both recompilers are asked for, yet neither could be reserved, so the interpreters must
		// become active.
		EmuConfig.Cpu.Recompiler = Options(true, true, false, false, false, false);
		ApplyCpuProviders();
		EXPECT_EQ(eeActiveProvider, &eeInterpreterProvider);
		EXPECT_EQ(iopActiveProvider, &iopInterpreterProvider);
	}
}

TEST_F(ProviderPackTest, AnUnpackCacheFailureEndsConstructionAndGivesTheRecompilersBack)
{
	// The second unpack cache fails, at a point where the six VU engines and both recompilers are
	// already up. No finished pack exists whose destructor could clean up, so the constructor's
	// way out has to release each recompiler once and delete all six engines.
	g_failVifReserve = 1;
	EXPECT_THROW(SysCpuProviderPack pack(RecordingFactories), Exception::OutOfMemory);
	// A pack that was never completed must not stay reachable through the global accessor.
	EXPECT_EQ(GetCpuProviderPack(), nullptr);
	const auto released = CallsStartingWith("iopRec.release");
	EXPECT_EQ(released.size(), 1u);
	EXPECT_EQ(CallsStartingWith("eeRec.release").size(), 1u);
	EXPECT_EQ(CallsStartingWith("nVifRelease").size(), 0u);
	EXPECT_EQ(CallsStartingWith("delete ").size(), 6u); // the engines made so far are destroyed
}

struct BuilderFailureCase
{
	// Name of the engine that is to fail; the test expects mVU1, since it queries that slot.
	const char* engine;
	bool stdException;
	// The text printed to the console, before the indentation added during construction; stored is
	// the diagnostic of the exception the pack keeps.
	const wchar_t* logged;
	const wchar_t* stored;
};

// Uses WithParamInterface because ProviderPackTest already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class ProviderBuilderFailure : public ProviderPackTest, public ::testing::WithParamInterface<BuilderFailureCase>
{
};

TEST_P(ProviderBuilderFailure, LeavesNoEngineAndKeepsTheError)
{
	const BuilderFailureCase& c = GetParam();
	(c.stdException ? RecordingVu::s_throwStd : RecordingVu::s_throwRuntime) = c.engine;
	// Has to exist before the pack, since the error is printed while the pack is being built.
	ConsoleCapture capture;
	{
		SysCpuProviderPack pack(RecordingFactories);
		EXPECT_FALSE(pack.IsRecAvailable_MicroVU1());
		EXPECT_EQ(pack.GetVuProvider(VuSlot_MicroVu1), nullptr);
		ASSERT_NE(pack.GetException_MicroVU1(), nullptr);
		EXPECT_EQ(pack.GetException_MicroVU1()->GetDiagnosticMessage(), c.stored);
		EXPECT_TRUE(ConsoleCapture::AllText().Contains(Indented(c.logged))) << ConsoleCapture::AllText();
		// One engine's failure must not take its neighbours with it.
		EXPECT_TRUE(pack.IsRecAvailable_MicroVU0());
	}
	// The switches are static and the fixture does not reset them; left set, they would make mVU1
	// fail in later tests too.
	RecordingVu::s_throwStd.clear();
	RecordingVu::s_throwRuntime.clear();
	// The failed engine is deleted at once and never closed.
	const auto& calls = EngineCalls();
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "delete mVU1"), 1);
	EXPECT_EQ(std::count(calls.begin(), calls.end(), "close mVU1"), 0);
}

// The same engine fails in two ways. The emulator's own exception keeps its text unchanged, while
// a standard exception is stored with "STL Runtime Error: " in front of its what() text.
INSTANTIATE_TEST_SUITE_P(
	Kinds, ProviderBuilderFailure,
	::testing::Values(BuilderFailureCase{"mVU1", false, L"CPU provider error:\n\tno cache for you",
										 L"no cache for you"},
					  BuilderFailureCase{"mVU1", true, L"CPU provider error (STL Exception)\n\tDetails:bad_alloc-ish",
										 L"STL Runtime Error: bad_alloc-ish"}));

// A failed engine counts only if the given options would really use it. For VU1 that takes both
// EnableVU1 and UseMicroVU1: either flag alone leads to SuperVU or the interpreter, and the failed
// microVU1 does not matter.
TEST_F(ProviderPackTest, CheckRecompilerFailuresTruthTable)
{
	struct Case
	{
		EmuSettings::RecompilerOptions options;
		bool failed;
	};
	// Failed here: the EE recompiler and microVU1. Everything else is available.
	g_failEeRecReserve = true;
	RecordingVu::s_throwRuntime = "mVU1";
	{
		SysCpuProviderPack pack(RecordingFactories);
		const Case cases[] = {
			{Options(false, false, false, false, false, false), false},
			{Options(true, false, false, false, false, false), true},  // EE enabled and failed
			{Options(false, true, false, false, false, false), false}, // IOP fine
			{Options(false, false, true, false, true, false), false},  // mVU0 fine
			{Options(false, false, true, false, false, false), false}, // sVU0 fine
			{Options(false, false, false, true, false, true), true},   // VU1 on microVU, which failed
			{Options(false, false, false, true, false, false), false}, // VU1 on SuperVU, present
			{Options(false, false, false, false, false, true), false}, // microVU1 chosen but VU1 interpreted
		};
		// The options are passed as an argument, so one pack serves all rows and EmuConfig stays
		// untouched.
		for (const Case& c : cases)
			EXPECT_EQ(pack.CheckRecompilerFailures(c.options), c.failed) << std::hex << c.options.bitset;
	}
	RecordingVu::s_throwRuntime.clear();
}

TEST_F(ProviderPackTest, ApplyCpuProvidersFollowsTheSettings)
{
	SysCpuProviderPack pack(RecordingFactories);
	struct Case
	{
		EmuSettings::RecompilerOptions options;
		const R5900CpuProvider* ee;
		const R3000ACpuProvider* iop;
		VuProviderSlot vu0;
		VuProviderSlot vu1;
	};
	// The Enable flag decides between recompiler and interpreter, and the microVU flag only
	// matters once it is set. The first row shows this: both microVU flags are on, yet VU0 and VU1
	// are interpreted.
	const Case cases[] = {
		{Options(false, false, false, false, true, true), &eeInterpreterProvider, &iopInterpreterProvider,
		 VuSlot_Interp0, VuSlot_Interp1},
		{Options(true, true, true, true, true, true), &eeRecompilerProvider, &iopRecompilerProvider, VuSlot_MicroVu0,
		 VuSlot_MicroVu1},
		{Options(true, false, true, true, false, false), &eeRecompilerProvider, &iopInterpreterProvider,
		 VuSlot_SuperVu0, VuSlot_SuperVu1},
		{Options(false, true, false, true, false, true), &eeInterpreterProvider, &iopRecompilerProvider, VuSlot_Interp0,
		 VuSlot_MicroVu1},
	};
	for (const Case& c : cases)
	{
		EmuConfig.Cpu.Recompiler = c.options;
		ApplyCpuProviders();
		EXPECT_EQ(eeActiveProvider, c.ee);
		EXPECT_EQ(iopActiveProvider, c.iop);
		// Compared with the pack's own pointer for the slot, since the engines are created anew
		// with every pack.
		EXPECT_EQ(activeVu0Provider, pack.GetVuProvider(c.vu0));
		EXPECT_EQ(activeVu1Provider, pack.GetVuProvider(c.vu1));
	}
}

TEST_F(ProviderPackTest, TheDataCacheIsEmulatedOnlyForTheInterpretedEe)
{
	SysCpuProviderPack pack(RecordingFactories);
	struct Case
	{
		bool enableEE;
		bool cache;
		bool active;
	};
	// The cache is active only when it is switched on and the EE is interpreted; the second case
	// asks for it under the recompiler and must not get it.
	for (const Case c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}})
	{
		EmuConfig.Cpu.Recompiler = Options(c.enableEE, false, false, false, false, false);
		EmuConfig.Cpu.Recompiler.EnableEECache = c.cache;
		ApplyCpuProviders();
		EXPECT_EQ(vtlbDataCacheActive, c.active) << c.enableEE << c.cache;
	}
	vtlbUpdateCacheMode(true);
}

TEST_F(ProviderPackTest, AFailedVuRecompilerThatIsChosenFallsBackToTheInterpreter)
{
	RecordingVu::s_throwRuntime = "mVU1";
	{
		SysCpuProviderPack pack(RecordingFactories);
		// Starts after the pack is built, so the error printed for mVU1 during construction is not
		// among the lines compared.
		ConsoleCapture capture;
		EmuConfig.Cpu.Recompiler = Options(false, false, false, true, false, true);
		ApplyCpuProviders();
		EXPECT_EQ(activeVu1Provider, pack.GetVuProvider(VuSlot_Interp1));
		ASSERT_NE(activeVu1Provider, nullptr);
		EXPECT_EQ(ConsoleCapture::Lines(),
				  (std::vector<std::string>{"(ApplyCpuProviders) The microVU recompiler of VU1 is not available; "
											"using the VU1 interpreter."}));
	}
	RecordingVu::s_throwRuntime.clear();
}

TEST_F(ProviderPackTest, SettlingTheRecompilersDropsStandInsAndFailuresWithAWarning)
{
	const RecompilerStandIns::Slots savedPresent = RecompilerStandIns::present;
	struct Case
	{
		const char* what;
		RecompilerStandIns::Slots present;
		bool eeFails;
		const char* vuFails; // a VU provider whose making fails
		EmuSettings::RecompilerOptions asked;
		// Settling clears the Enable flag of an unusable recompiler but leaves the microVU choice
		// as it was: the failed microVU1 row goes from EnableVU1 on to off while UseMicroVU1 stays
		// on.
		EmuSettings::RecompilerOptions settled;
		std::vector<std::string> warnings;
	};
	const RecompilerStandIns::Slots real; // no stand-in: every slot a real engine
	const std::string ee = "(SettleRecompilers) The R5900 recompiler of the EE is not available in this build; using "
						   "the EE interpreter.";
	const std::string iop = "(SettleRecompilers) The R3000A recompiler of the IOP is not available in this build; "
							"using the IOP interpreter.";
	const std::string mvu1 = "(SettleRecompilers) The microVU recompiler of the VU1 is not available in this build; "
							 "using the VU1 interpreter.";
	const std::string svu0 = "(SettleRecompilers) The SuperVU recompiler of the VU0 is not available in this build; "
							 "using the VU0 interpreter.";
	const Case cases[] = {
		{"stand-ins wherever there can be one",
		 RecompilerStandIns::AllSlots,
		 false,
		 "",
		 Options(true, true, true, true, false, true),
		 Options(true, false, false, true, false, true),
		 {iop, svu0}},
		{"real engines",
		 real,
		 false,
		 "",
		 Options(true, true, true, true, false, true),
		 Options(true, true, true, true, false, true),
		 {}},
		{"an EE recompiler that failed",
		 real,
		 true,
		 "",
		 Options(true, false, false, false, false, false),
		 Options(false, false, false, false, false, false),
		 {ee}},
		{"a real microVU1 that failed",
		 real,
		 false,
		 "mVU1",
		 Options(false, false, true, true, false, true),
		 Options(false, false, true, false, false, true),
		 {mvu1}},
		{"nothing asked",
		 RecompilerStandIns::AllSlots,
		 false,
		 "",
		 Options(false, false, false, false, true, true),
		 Options(false, false, false, false, true, true),
		 {}},
	};
	for (const Case& c : cases)
	{
		RecompilerStandIns::present = c.present;
		g_failEeRecReserve = c.eeFails;
		RecordingVu::s_throwRuntime = c.vuFails;
		// Built anew for each row, after the switches are set, because an engine fails or succeeds
		// while the pack is constructed.
		SysCpuProviderPack pack(RecordingFactories);
		ConsoleCapture capture;
		const EmuSettings::RecompilerOptions settled = pack.SettleRecompilers(c.asked);
		// Comparing the whole bit set also catches a change to an option the row does not mention.
		EXPECT_EQ(settled.bitset, c.settled.bitset) << c.what;
		EXPECT_EQ(ConsoleCapture::Lines(), c.warnings) << c.what;
	}
	RecordingVu::s_throwRuntime.clear();
	g_failEeRecReserve = false;
	RecompilerStandIns::present = savedPresent;
}

TEST_F(ProviderPackTest, ResetExecutionCachesResetsTheActiveEnginesInOrder)
{
	struct Case
	{
		EmuSettings::RecompilerOptions options;
		std::vector<std::string> resets;
	};
	const Case cases[] = {
		// Interpreters everywhere.
		{Options(false, false, false, false, false, false),
		 {"eeInt.reset", "iopInt.reset", "reset intVU0", "reset intVU1", "nVifReset 0", "nVifReset 1"}},
		// The EE recompiler's macro-mode code lives in microVU0: it is reset even while VU0 runs SuperVU.
		{Options(true, false, true, true, false, true),
		 {"eeRec.reset", "iopInt.reset", "reset mVU0", "reset sVU0", "reset mVU1", "nVifReset 0", "nVifReset 1"}},
	};
	SysCpuProviderPack pack(RecordingFactories);
	for (const Case& c : cases)
	{
		EmuConfig.Cpu.Recompiler = c.options;
		// Removes the calls made while building the pack and those of the previous row.
		EngineCalls().clear();
		// ApplyCpuProviders is not called here, so this function has to take up the new options
		// itself; otherwise the second row would reset the engines of the first.
		ResetExecutionCaches();
		std::vector<std::string> seen;
		// Two spellings are needed: the engines record "reset", the unpack caches "nVifReset".
		for (const std::string& call : EngineCalls())
			if (call.find("reset") != std::string::npos || call.find("Reset") != std::string::npos)
				seen.push_back(call);
		EXPECT_EQ(seen, c.resets);
	}
}

TEST_F(ProviderPackTest, ShrinkRecompilerCachesTakesTwoThirdsAndResets)
{
	SysCpuProviderPack pack(RecordingFactories);
	EmuConfig.Cpu.Recompiler = Options(true, true, true, true, true, true);
	ApplyCpuProviders();
	// The sizes are chosen to show the rounding. Two thirds, rounded down, turn 64 into 42, 10
	// into 6 and 1 into 0.
	eeActiveProvider->setCacheReserveMb(64);
	iopActiveProvider->setCacheReserveMb(10);
	activeVu0Provider->SetCacheSizeMb(64);
	activeVu1Provider->SetCacheSizeMb(1);
	EngineCalls().clear();

	ShrinkRecompilerCaches();

	EXPECT_EQ(eeActiveProvider->getCacheReserveMb(), 42u);
	EXPECT_EQ(iopActiveProvider->getCacheReserveMb(), 6u);
	EXPECT_EQ(activeVu0Provider->CacheSizeMb(), 42u);
	EXPECT_EQ(activeVu1Provider->CacheSizeMb(), 0u);
	// The full list is compared: each active engine is reset once, with the IOP after the VUs, and
	// nothing is reserved or released again.
	EXPECT_EQ(EngineCalls(), (std::vector<std::string>{"eeRec.reset", "reset mVU0", "reset mVU1", "iopRec.reset"}));
}

// --------------------------------------------------------------------------------------
//  The engines of this build
// --------------------------------------------------------------------------------------
TEST_F(ProviderPackTest, TheEnginesOfThisBuildCarryTheirNames)
{
	// Without factories the pack uses the engines of the build itself instead of the recording
	// ones.
	SysCpuProviderPack pack;
	struct Case
	{
		VuProviderSlot slot;
		const char* shortName;
		const wchar_t* longName;
		bool interpreter;
		s32 unit;
	};
	const Case cases[] = {
		{VuSlot_SuperVu0, "sVU0", L"SuperVU0 Recompiler", false, 0},
		{VuSlot_SuperVu1, "sVU1", L"SuperVU1 Recompiler", false, 1},
		{VuSlot_MicroVu0, "mVU0", L"microVU0 Recompiler", false, 0},
		{VuSlot_MicroVu1, "mVU1", L"microVU1 Recompiler", false, 1},
		{VuSlot_Interp0, "intVU0", L"VU0 Interpreter", true, 0},
		{VuSlot_Interp1, "intVU1", L"VU1 Interpreter", true, 1},
	};
	for (const Case& c : cases)
	{
		const VuCpuProvider* p = pack.GetVuProvider(c.slot);
		ASSERT_NE(p, nullptr);
		EXPECT_STREQ(p->ShortName(), c.shortName);
		EXPECT_EQ(p->LongName(), c.longName);
		EXPECT_EQ(p->isInterpreter, c.interpreter);
		EXPECT_EQ(p->unitIndex, c.unit);
		// The pack opens each engine exactly once, and the base counts it.
		EXPECT_EQ(p->openCount.load(), 1);
	}
}

// The host refuses the next `count` reservations of one size, and every reservation of a second size below
// `alwaysBelow`, as if the address space were full.
struct RefusedReservations
{
	static inline size_t size = 0;
	static inline int count = 0;
	static inline size_t alwaysSize = 0;
	static inline uptr alwaysBelow = 0;
	// Stands in for the host's map call and fails the way mmap does, with MAP_FAILED and errno set
	// to ENOMEM. Requests that match neither rule go to the default call, so the other engines get
	// real memory.
	static void* Map(void* addr, size_t len, int prot, int flags)
	{
		// A null address means that the host may choose the place, so it does not count as below
		// the limit.
		const bool below = addr && reinterpret_cast<uptr>(addr) < alwaysBelow;
		if ((len == size && count > 0) || (alwaysSize && len == alwaysSize && below))
		{
			// Only the counted size uses up the count; refusals under the second rule go on until
			// alwaysSize is cleared.
			if (len == size)
				--count;
			errno = ENOMEM;
			return MAP_FAILED;
		}
		return HostSys::DefaultMmapCalls().map(addr, len, prot, flags);
	}
};

TEST_F(ProviderPackTest, VuReservesThatFindNoRoomFailTheirEngine)
{
	// microVU0's cache, the first of the two 64 MB reservations: at its preferred place, then anywhere below 2 GB.
	RefusedReservations::size = size_t(MicroVuCache::DefaultMb) << 20;
	// Two refusals use up both attempts of microVU0. The count is then zero, so microVU1's request
	// of the same size succeeds.
	RefusedReservations::count = 2;
	// SuperVU's 8 MB caches find no room below 256 MB.
	RefusedReservations::alwaysSize = SuperVuCache::ReserveBytes;
	RefusedReservations::alwaysBelow = SuperVuCache::UpperBound;
	HostSys::MmapCalls calls = HostSys::DefaultMmapCalls();
	calls.map = &RefusedReservations::Map;
	const HostSys::MmapCalls saved = HostSys::SetMmapCalls(calls);
	ConsoleCapture capture;
	SysCpuProviderPack pack;
	// Put back straight after construction, before any fatal check could leave the test with the
	// refusing calls still installed.
	HostSys::SetMmapCalls(saved);
	RefusedReservations::alwaysSize = 0;
	// Zero shows that both attempts were made and refused, not just the first.
	EXPECT_EQ(RefusedReservations::count, 0);
	EXPECT_FALSE(pack.IsRecAvailable_MicroVU0());
	EXPECT_TRUE(pack.IsRecAvailable_MicroVU1());
	EXPECT_FALSE(pack.IsRecAvailable_SuperVU0());
	EXPECT_FALSE(pack.IsRecAvailable_SuperVU1());
	ASSERT_NE(pack.GetException_MicroVU0(), nullptr);
	EXPECT_EQ(pack.GetException_MicroVU0()->GetDiagnosticMessage(),
			  L"Out of memory while allocating 'Micro VU0 Recompiler Cache':\n"
			  L"Recompiled code cache could not be mapped.");
	for (u32 unit : {0u, 1u})
	{
		const Exception::RuntimeError* ex = unit ? pack.GetException_SuperVU1() : pack.GetException_SuperVU0();
		ASSERT_NE(ex, nullptr);
		// SuperVU reports a map conflict where microVU reports lack of memory. The accessor
		// returns the common base type, so the cast is what tells them apart.
		EXPECT_NE(dynamic_cast<const Exception::VirtualMemoryMapConflict*>(ex), nullptr);
		EXPECT_EQ(ex->GetDiagnosticMessage(),
				  wxString::Format(L"Virtual memory map failed while reserving 'SuperVU%u Recompiler Cache':\n"
								   L"SuperVU failed to allocate virtual memory below 256MB.",
								   unit));
	}
	EXPECT_TRUE(ConsoleCapture::AllText().Contains(L"CPU provider error:\n\t"));
}

TEST_F(ProviderPackTest, SuperVu1WarnsOnResumeXGkick)
{
	SysCpuProviderPack pack;
	ConsoleCapture capture;
	pack.GetVuProvider(VuSlot_SuperVu0)->ResumeXGkick();
	pack.GetVuProvider(VuSlot_SuperVu1)->ResumeXGkick();
	// Both units are called but one line is expected: SuperVU0 stays silent and only unit 1 warns.
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"ResumeXGkick() Not implemented!"}));
}

TEST_F(ProviderPackTest, TheRecompilersReleaseThemselvesWhenDestroyedOpen)
{
	ConsoleCapture capture;
	for (VuProviderSlot slot : {VuSlot_MicroVu0, VuSlot_SuperVu0, VuSlot_SuperVu1})
	{
		// The factory table is indexed by slot. No pack is involved, so the test owns the engine
		// and deletes it.
		VuCpuProvider* p = RecompilerStandIns::VuFactories()[slot]();
		p->Open();
		// Deleted while still open. The engine's destructor has to close it first, or the base
		// would print its miscount warning and the capture would not be empty.
		delete p;
	}
	EXPECT_TRUE(ConsoleCapture::Lines().empty()) << ConsoleCapture::AllText();
	// A null reserve shows that the code cache was given back, and not only that the open count
	// was settled.
	EXPECT_EQ(superVuUnits[0].codeReserve, nullptr);
	EXPECT_EQ(superVuUnits[1].codeReserve, nullptr);
}
} // namespace
