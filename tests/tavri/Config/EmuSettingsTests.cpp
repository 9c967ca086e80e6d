/*
 * Checks how the settings record starts out, is saved and loaded, is compared and is repaired. The
 * file tests pass a writer or a reader to the same LoadSave, so one walk over the keys serves both
 * directions, and they compare the resulting text or record. The remaining tests work on records
 * in memory: fixes named in a list, the sanity rules, equality and multitap ports. The last one
 * loads a control word into the processor running the tests and has to put the old one back.
 */
#include "ConsoleCapture.h"
#include "IniFileFixture.h"

#include "Config.h"

#include "Utilities/IniInterface.h"
#include "emitter/HostCpu.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/fileconf.h>

#include <functional>
#include <memory>

#include <xmmintrin.h>

namespace
{
// Compared as one whole string, so the order of groups and keys and the number formats count as
// well as the values. A new key, or a changed default, has to be entered here at the place where
// LoadSave writes it.
const char* const s_DefaultIni = "[EmuCore]\n"
								 "CdvdVerboseReads=disabled\n"
								 "CdvdDumpBlocks=disabled\n"
								 "EnablePatches=enabled\n"
								 "EnableCheats=disabled\n"
								 "ConsoleToStdio=disabled\n"
								 "HostFs=disabled\n"
								 "BackupSavestate=enabled\n"
								 "McdEnableEjection=enabled\n"
								 "MultitapPort0_Enabled=disabled\n"
								 "MultitapPort1_Enabled=disabled\n"
								 "[EmuCore/Speedhacks]\n"
								 "EECycleRate=0\n"
								 "VUCycleSteal=0\n"
								 "fastCDVD=disabled\n"
								 "IntcStat=enabled\n"
								 "WaitLoop=enabled\n"
								 "vuFlagHack=enabled\n"
								 "vuBlockHack=disabled\n"
								 "vuThread=disabled\n"
								 "[EmuCore/CPU]\n"
								 "FPU.DenormalsAreZero=enabled\n"
								 "FPU.FlushToZero=enabled\n"
								 "FPU.Roundmode=3\n"
								 "VU.DenormalsAreZero=enabled\n"
								 "VU.FlushToZero=enabled\n"
								 "VU.Roundmode=3\n"
								 "[EmuCore/CPU/Recompiler]\n"
								 "EnableEE=enabled\n"
								 "EnableIOP=enabled\n"
								 "EnableEECache=disabled\n"
								 "EnableVU0=enabled\n"
								 "EnableVU1=enabled\n"
								 "UseMicroVU0=enabled\n"
								 "UseMicroVU1=enabled\n"
								 "vuOverflow=enabled\n"
								 "vuExtraOverflow=disabled\n"
								 "vuSignOverflow=disabled\n"
								 "vuUnderflow=disabled\n"
								 "fpuOverflow=enabled\n"
								 "fpuExtraOverflow=disabled\n"
								 "fpuFullMode=disabled\n"
								 "StackFrameChecks=disabled\n"
								 "PreBlockCheckEE=disabled\n"
								 "PreBlockCheckIOP=disabled\n"
								 "[EmuCore/GS]\n"
								 "SynchronousMTGS=disabled\n"
								 "DisableOutput=disabled\n"
								 "VsyncQueueSize=2\n"
								 "FrameLimitEnable=enabled\n"
								 "FrameSkipEnable=disabled\n"
								 "VsyncEnable=disabled\n"
								 "ManagedVsync=disabled\n"
								 "LimitScalar=1.00\n"
								 "FramerateNTSC=59.94\n"
								 "FrameratePAL=50.00\n"
								 "DefaultRegionMode=ntsc\n"
								 "FramesToDraw=2\n"
								 "FramesToSkip=2\n"
								 "[EmuCore/Gamefixes]\n"
								 "VuAddSubHack=disabled\n"
								 "VuClipFlagHack=disabled\n"
								 "FpuCompareHack=disabled\n"
								 "FpuMulHack=disabled\n"
								 "FpuNegDivHack=disabled\n"
								 "XgKickHack=disabled\n"
								 "IPUWaitHack=disabled\n"
								 "EETimingHack=disabled\n"
								 "SkipMPEGHack=disabled\n"
								 "OPHFlagHack=disabled\n"
								 "DMABusyHack=disabled\n"
								 "VIFFIFOHack=disabled\n"
								 "VIF1StallHack=disabled\n"
								 "GIFReverseHack=disabled\n"
								 "[EmuCore/Profiler]\n"
								 "Enabled=disabled\n"
								 "RecBlocks_EE=enabled\n"
								 "RecBlocks_IOP=enabled\n"
								 "RecBlocks_VU0=enabled\n"
								 "RecBlocks_VU1=enabled\n"
								 "[EmuCore/TraceLog]\n"
								 "Enabled=disabled\n"
								 "EE.bitset=0\n"
								 "IOP.bitset=0\n";

class EmuSettingsFileTest : public IniFileFixture
{
protected:
	EmuSettingsFileTest() : IniFileFixture("tavri-config", "_vm.ini") {}

	// The writer is local, so it is gone by the time the caller looks at the text of the file.
	void Save(EmuSettings& settings)
	{
		IniWriter writer(*m_Config);
		settings.LoadSave(writer);
	}

	// Keys that the file lacks fall back to what the record holds on entry, so the state of the
	// settings passed in is part of the result.
	void Load(EmuSettings& settings)
	{
		IniReader reader(*m_Config);
		settings.LoadSave(reader);
	}
};
} // namespace

TEST_F(EmuSettingsFileTest, DefaultRecordSavesEveryGroupAndKeyInOrder)
{
	EmuSettings settings;
	Save(settings);
	EXPECT_EQ(FileText(), s_DefaultIni);

	Open();
	EmuSettings loaded;
	// Three values moved away from their defaults, so a load that skipped their keys would leave
	// the records unequal. The control word 0x1F80 has to regain bits 6, 13, 14 and 15 from the
	// file to become 0xFFC0 again.
	loaded.GS.VsyncQueueSize = 9;
	loaded.Gamefixes.FpuMulHack = true;
	loaded.Cpu.sseMXCSR = 0x1F80;
	Load(loaded);
	EXPECT_TRUE(loaded.Equals(settings));

	// Only the stored bits of a control word are loaded; the others keep the record's value.
	EmuSettings partial;
	partial.Cpu.sseMXCSR = 0;
	Open();
	Load(partial);
	// Starting from 0, the load sets 0x0040, 0x8000 and 0x6000, which makes 0xE040. The exception
	// mask bits 7 to 12 have no key and so stay clear.
	EXPECT_EQ(partial.Cpu.sseMXCSR, MXCSR_DenormalsAreZero | MXCSR_FlushToZero | MXCSR_RoundModeMask);
}

TEST_F(EmuSettingsFileTest, ChangedRecordRoundTrips)
{
	EmuSettings settings;
	settings.EnableCheats = true;
	settings.HostFs = true;
	settings.EnablePatches = false;
	// The rounding mode sits in bits 13 and 14, so this is written as Roundmode=1, and the word
	// below as Roundmode=0.
	settings.Cpu.sseMXCSR = 0x1F80 | (1u << 13);          // round down, no DAZ/FTZ
	settings.Cpu.sseVUMXCSR = 0x1F80 | MXCSR_FlushToZero; // nearest, FTZ only
	settings.Cpu.Recompiler.EnableEECache = true;
	settings.Cpu.Recompiler.UseMicroVU0 = false;
	settings.GS.DefaultRegionMode = Region_PAL;
	settings.GS.VsyncQueueSize = 5;
	// Raw counts hundredths: 150 is written as 1.50 and 6000 as 60.00.
	settings.GS.LimitScalar = FixedInt<100>::FromRaw(150);
	settings.GS.FramerateNTSC = FixedInt<100>::FromRaw(6000);
	settings.Speedhacks.EECycleRate = 2;
	settings.Speedhacks.VUCycleSteal = 3;
	settings.Speedhacks.vuThread = true;
	settings.Gamefixes.GIFReverseHack = true;
	settings.Profiler.Enabled = true;
	settings.Trace.Enabled = true;
	// Bit sets are written in decimal, so 0xF appears as EE.bitset=15.
	settings.Trace.EE.bitset = 0xF;
	settings.Trace.IOP.bitset = 3;
	Save(settings);

	const std::string text = FileText();
	// Each entry ends in a newline, so EECycleRate=2 cannot be found inside a longer number such
	// as 20.
	for (const char* line :
		 {"EnablePatches=disabled\n", "FPU.DenormalsAreZero=disabled\n", "FPU.Roundmode=1\n",
		  "VU.FlushToZero=enabled\n", "VU.Roundmode=0\n", "DefaultRegionMode=pal\n", "LimitScalar=1.50\n",
		  "FramerateNTSC=60.00\n", "EECycleRate=2\n", "EE.bitset=15\n", "GIFReverseHack=enabled\n"})
		EXPECT_NE(text.find(line), std::string::npos) << line;

	Open();
	EmuSettings loaded;
	Load(loaded);
	EXPECT_TRUE(loaded.Equals(settings));
	// The bits without a key come from the fresh record and not from the file. Both words match in
	// full because the defaults and the values above share the mask bits 0x1F80.
	EXPECT_EQ(loaded.Cpu.sseMXCSR, settings.Cpu.sseMXCSR);
	EXPECT_EQ(loaded.Cpu.sseVUMXCSR, settings.Cpu.sseVUMXCSR);
}

TEST_F(EmuSettingsFileTest, MissingGroupKeepsTheRecordsValues)
{
	Store("[EmuCore]\nEnableCheats=enabled\n");
	EmuSettings loaded;
	// 7 and 25.00 differ from the defaults 2 and 50.00, which shows that a missing group falls
	// back to the record's current values and not to built-in ones.
	loaded.GS.FramesToSkip = 7;
	loaded.GS.FrameratePAL = FixedInt<100>::FromRaw(2500);
	Load(loaded);
	EXPECT_TRUE(loaded.EnableCheats);
	EXPECT_EQ(loaded.GS.FramesToSkip, 7);
	EXPECT_EQ(loaded.GS.FrameratePAL.Raw, 2500);
	EXPECT_EQ(loaded.GS.VsyncQueueSize, 2);
	// A key missing from a group that is present is treated the same way.
	EXPECT_TRUE(loaded.EnablePatches);
}

TEST_F(EmuSettingsFileTest, MalformedAndUnknownValues)
{
	// Covers a name in the wrong case, a fraction with one digit, two values that are not numbers
	// and a flag spelled "true".
	Store("[EmuCore/GS]\nDefaultRegionMode=PAL\nLimitScalar=1.5\nFramerateNTSC=fast\nVsyncQueueSize=many\n"
		  "[EmuCore]\nEnablePatches=true\n");
	ConsoleCapture console;
	EmuSettings loaded;
	loaded.GS.DefaultRegionMode = Region_PAL;
	Load(loaded);
	EXPECT_EQ(loaded.GS.DefaultRegionMode, Region_PAL) << "the current value is the default";
	// One decimal digit is enough: 1.5 becomes 150 hundredths. The unreadable rate and queue size
	// below keep 59.94 and 2.
	EXPECT_EQ(loaded.GS.LimitScalar.Raw, 150);
	EXPECT_EQ(loaded.GS.FramerateNTSC.Raw, 5994);
	EXPECT_EQ(loaded.GS.VsyncQueueSize, 2);
	// "true" does not count as enabled, and it does not fall back either: it turns off a flag that
	// is on by default.
	EXPECT_FALSE(loaded.EnablePatches);
	// Just the region name is reported; the unreadable numbers and the odd flag pass without a
	// message.
	ASSERT_EQ(console.Lines().size(), 1u);
	EXPECT_EQ(console.Lines()[0], "(LoadSettings) Warning: Unrecognized value 'PAL' on key "
								  "'DefaultRegionMode'\n\tUsing the default setting of 'pal'.");

	console.Clear();
	Open();
	// The same file read into an untouched record now falls back to ntsc, so the default named in
	// the warning follows the record.
	EmuSettings fresh;
	Load(fresh);
	EXPECT_EQ(fresh.GS.DefaultRegionMode, Region_NTSC);
	ASSERT_EQ(console.Lines().size(), 1u);
	EXPECT_NE(console.Lines()[0].find("setting of 'ntsc'"), std::string::npos);
}

TEST(EmuSettingsTest, Defaults)
{
	const EmuSettings s;
	// Three bits for the three [EmuCore] keys that s_DefaultIni shows as enabled.
	EXPECT_EQ(s.bitset, (1u << 2) | (1u << 5) | (1u << 6));
	// Bits 0 to 6 and bit 10, eight in all, one for each [EmuCore/CPU/Recompiler] key enabled in
	// s_DefaultIni.
	EXPECT_EQ(s.Cpu.Recompiler.bitset, 0x47Fu);
	// Made of 0x1F80 for the masked exceptions, 0x0040 for denormals-are-zero, 0x6000 for rounding
	// toward zero and 0x8000 for flush-to-zero.
	EXPECT_EQ(s.Cpu.sseMXCSR, 0xFFC0u);
	EXPECT_EQ(s.Cpu.sseVUMXCSR, 0xFFC0u);
	EXPECT_EQ(s.Speedhacks.bitset, 0x0Eu);
	EXPECT_EQ(s.Speedhacks.EECycleRate, 0);
	EXPECT_EQ(s.Gamefixes.bitset, 0u);
	// Every bit but that of Enabled is set, including those that have no key of their own.
	EXPECT_EQ(s.Profiler.bitset, 0xFFFFFFFEu);
	EXPECT_FALSE(s.Trace.Enabled);
	EXPECT_EQ(s.GS.LimitScalar.Raw, 100);
	EXPECT_EQ(s.GS.FramerateNTSC.Raw, 5994);
	EXPECT_EQ(s.GS.FrameratePAL.Raw, 5000);
	EXPECT_TRUE(s.BiosFilename.GetFullPath().empty());
}

TEST(EmuSettingsTest, GamefixesFromListEnablesOnlyNamedFixes)
{
	EmuSettings s;
	// Case does not matter, a comma and a bar both separate names, and empty or unknown entries
	// are skipped without upsetting the rest.
	s.GamefixesFromList(L"vuaddsub|SkipMpeg,,bogus");
	EXPECT_EQ(s.Gamefixes.bitset, (1u << Fix_VuAddSub) | (1u << Fix_SkipMpeg));
	EXPECT_TRUE(s.GamefixGet(0));
	EXPECT_TRUE(s.GamefixGet(8));

	s.GamefixesFromList(L"VuAddSubHack,xgkick");
	EXPECT_EQ(s.Gamefixes.bitset, (1u << Fix_VuAddSub) | (1u << Fix_SkipMpeg) | (1u << Fix_XGKick))
		<< "the ini keys are not list names, and a list never clears a fix";

	// Each name has to set the bit of its own index, so GameFixNames must stay in the order of the
	// fix ids.
	for (u32 n = 0; n < GamefixId_COUNT; ++n)
	{
		EmuSettings one;
		one.GamefixesFromList(GameFixNames[n]);
		EXPECT_EQ(one.Gamefixes.bitset, 1u << n) << n;
		one.GamefixSet(n, false);
		EXPECT_FALSE(one.GamefixGet(n));
	}
}

// Each triple forms a ladder in which a higher level needs the ones below it. A broken ladder
// falls back to its first level alone: 0,1,0 and 1,0,1 both become 1,0,0, while 0,0,0 and 1,1,0
// stay as they are. The FPU and VU triples are repaired separately.
TEST(EmuSettingsTest, RecompilerSanityRule)
{
	struct Case
	{
		u32 in[6]; // fpuOverflow, fpuExtraOverflow, fpuFullMode, vuOverflow, vuExtraOverflow, vuSignOverflow
		u32 out[6];
	};
	const Case cases[] = {
		{{0, 1, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}}, {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
		{{1, 0, 1, 1, 0, 0}, {1, 0, 0, 1, 0, 0}}, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
		{{1, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 0}}, {{1, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 0, 0}},
		{{1, 0, 0, 1, 1, 0}, {1, 0, 0, 1, 1, 0}},
	};
	for (const Case& c : cases)
	{
		EmuSettings s;
		auto& r = s.Cpu.Recompiler;
		r.fpuOverflow = c.in[0];
		r.fpuExtraOverflow = c.in[1];
		r.fpuFullMode = c.in[2];
		r.vuOverflow = c.in[3];
		r.vuExtraOverflow = c.in[4];
		r.vuSignOverflow = c.in[5];
		// Set in every case so that a clearing can be seen. It goes only when the VU triple had to
		// be repaired; the first case repairs the FPU triple alone and keeps it.
		r.vuUnderflow = 1;
		// Worked out from the table and not from the record, so it states what is expected
		// whatever the code did.
		const bool vuFixed = c.in[3] != c.out[3] || c.in[4] != c.out[4] || c.in[5] != c.out[5];
		s.ApplyRecompilerSanity();
		const u32 got[6] = {r.fpuOverflow, r.fpuExtraOverflow, r.fpuFullMode,
							r.vuOverflow,  r.vuExtraOverflow,  r.vuSignOverflow};
		for (int i = 0; i < 6; ++i)
			EXPECT_EQ(got[i], c.out[i]) << "case " << (&c - cases) << " field " << i;
		EXPECT_EQ(r.vuUnderflow, vuFixed ? 0u : 1u) << "case " << (&c - cases);
	}
}

TEST(EmuSettingsTest, CpuSanityFixesTheControlWords)
{
	EmuSettings s;
	// The low six bits are exception flags and get cleared, and the mask bits 7 to 12 are forced
	// on: 0x003F becomes 0x1F80, and 0xE07F becomes 0xFFC0 with its rounding, flush and denormal
	// bits kept.
	s.Cpu.sseMXCSR = 0x003F;
	s.Cpu.sseVUMXCSR = 0xE07F;
	// An extra level without its base level shows that the CPU repair also applies the recompiler
	// rule.
	s.Cpu.Recompiler.vuExtraOverflow = true;
	s.Cpu.Recompiler.vuOverflow = false;
	s.ApplyCpuSanity();
	EXPECT_EQ(s.Cpu.sseMXCSR, 0x1F80u);
	EXPECT_EQ(s.Cpu.sseVUMXCSR, 0xFFC0u);
	EXPECT_TRUE(s.Cpu.Recompiler.vuOverflow);
	EXPECT_FALSE(s.Cpu.Recompiler.vuExtraOverflow);
}

TEST(EmuSettingsTest, EqualsComparesEveryField)
{
	const EmuSettings base;
	EXPECT_TRUE(base.Equals(EmuSettings()));

	// Each entry changes a single setting, some by the smallest step, such as 49.99 for 50.00. A
	// field that Equals or CopyFrom forgets is noticed only if it has an entry here.
	const std::function<void(EmuSettings&)> changes[] = {
		[](EmuSettings& s) { s.FastBoot = true; }, // the keyless core flag
		[](EmuSettings& s) { s.Cpu.sseMXCSR ^= 1u << 13; },
		[](EmuSettings& s) { s.Cpu.sseVUMXCSR ^= MXCSR_FlushToZero; },
		[](EmuSettings& s) { s.Cpu.Recompiler.EnableEECache = true; },
		[](EmuSettings& s) { s.GS.FrameratePAL = FixedInt<100>::FromRaw(4999); },
		[](EmuSettings& s) { s.GS.ManagedVsync = true; },
		[](EmuSettings& s) { s.Speedhacks.VUCycleSteal = 1; },
		[](EmuSettings& s) { s.Speedhacks.fastCDVD = true; },
		[](EmuSettings& s) { s.Gamefixes.DMABusyHack = true; },
		[](EmuSettings& s) { s.Profiler.Enabled = true; },
		[](EmuSettings& s) { s.Trace.IOP.bitset = 1; },
		[](EmuSettings& s) { s.BiosFilename = wxFileName(L"/bios/scph10000.bin"); },
	};
	for (size_t i = 0; i < std::size(changes); ++i)
	{
		EmuSettings changed;
		changes[i](changed);
		EXPECT_FALSE(changed.Equals(base)) << "change " << i;
		// The copy starts from defaults, so it matches the changed record only if CopyFrom carried
		// the changed field over.
		EmuSettings copy;
		copy.CopyFrom(changed);
		EXPECT_TRUE(copy.Equals(changed)) << "change " << i;
	}

	// GsEquals looks at the GS group: a changed frame count makes the records differ, a changed
	// core flag does not.
	EmuSettings gs;
	gs.GS.FramesToDraw = 3;
	EXPECT_FALSE(gs.GsEquals(base));
	EmuSettings core;
	core.EnableCheats = true;
	EXPECT_TRUE(core.GsEquals(base));
}

TEST(EmuSettingsTest, MultitapByPort)
{
	EmuSettings s;
	s.MultitapPort1_Enabled = true;
	EXPECT_FALSE(s.MultitapEnabled(0));
	EXPECT_TRUE(s.MultitapEnabled(1));
	// Port 5 gets the answer of port 1, so a number above 1 is not refused.
	EXPECT_TRUE(s.MultitapEnabled(5));
}

TEST(EmuSettingsTest, SetCpuStateMasksAndLoadsTheEeWord)
{
	const u32 savedMask = HostMxcsrMask;
	const u32 savedCsr = _mm_getcsr();
	// Bit 6 is missing from this mask, so 0xFFC0 comes out as 0xFF80 and 0x9FC0 as 0x9F80.
	HostMxcsrMask = 0xFFBF; // a processor without denormals-are-zero

	SetCpuState(0xFFC0, 0x9FC0);
	EXPECT_EQ(eeMxcsr, 0xFF80u);
	EXPECT_EQ(vuMxcsr, 0x9F80u);
	// The low six bits are sticky exception flags that any earlier arithmetic may have set, so
	// they are left out of the comparison. It is the EE word, not the VU one, that ends up in the
	// processor.
	EXPECT_EQ(_mm_getcsr() & 0xFFC0, 0xFF80u);

	// The control word belongs to the thread, so without this later tests would run with changed
	// rounding and flushing.
	_mm_setcsr(savedCsr);
	HostMxcsrMask = savedMask;
}
