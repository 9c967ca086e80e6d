/*
 * Gives the settings record its defaults, moves it to and from the ini file, and repairs option
 * combinations that do not fit together. EmuSettings::LoadSave opens the outer group and passes
 * the same accessor down to each part, so one routine serves both loading and saving. Loading does
 * not validate: the sanity checks are separate calls, to be made before the processor words are
 * used. SetCpuState finally puts the control words in force.
 */
#include "Config.h"

#include "Utilities/Assertions.h"
#include "Utilities/IniInterface.h"
#include "Utilities/StringHelpers.h"
#include "emitter/HostCpu.h"

#include <xmmintrin.h>

EmuSettings EmuConfig;
// Both words hold the unmasked defaults until SetCpuState first runs.
u32 eeMxcsr = DEFAULT_sseMXCSR;
u32 vuMxcsr = DEFAULT_sseVUMXCSR;

// The position of a name is its GamefixId, and FromList relies on that. These names differ from
// the ini keys, which end in "Hack".
const wchar_t* const GameFixNames[GamefixId_COUNT] = {
	L"VuAddSub", L"VuClipFlag", L"FpuCompare", L"FpuMul",  L"FpuNegDiv", L"XGKick",    L"IpuWait",
	L"EETiming", L"SkipMpeg",   L"OPHFlag",    L"DMABusy", L"VIFFIFO",   L"VIF1Stall", L"GIFReverse",
};

namespace
{
// Indexed by GS_RegionMode; the null ends the list.
const wchar_t* const RegionModeNames[] = {L"ntsc", L"pal", nullptr};

// One MXCSR bit stored as a bool key.
void MxcsrFlagEntry(IniAccess& ini, const wxString& key, u32& word, u32 bit)
{
	const bool set = ini.FlagEntry(key, (word & bit) != 0, (word & bit) != 0);
	word = set ? (word | bit) : (word & ~bit);
}

void MxcsrRoundModeEntry(IniAccess& ini, const wxString& key, u32& word)
{
	// The default word 0xFFC0 yields mode 3, round toward zero.
	s32 mode = s32((word & MXCSR_RoundModeMask) >> MXCSR_RoundModeShift);
	ini.Entry(key, mode, mode);
	// The final mask keeps an out-of-range number from spilling into the neighbouring
	// flush-to-zero bit: 5 shifts to 0xA000 and is cut to 0x2000, which is mode 1.
	word = (word & ~MXCSR_RoundModeMask) | ((u32(mode) << MXCSR_RoundModeShift) & MXCSR_RoundModeMask);
}

// Only these four bits pass through the ini file; the rest of the word stays as it was.
void MxcsrEntries(IniAccess& ini, const wchar_t* prefix, u32& word)
{
	const wxString p(prefix);
	MxcsrFlagEntry(ini, p + L".DenormalsAreZero", word, MXCSR_DenormalsAreZero);
	MxcsrFlagEntry(ini, p + L".FlushToZero", word, MXCSR_FlushToZero);
	MxcsrRoundModeEntry(ini, p + L".Roundmode", word);
}

// Valid control words: no exception flag set, every exception masked.
u32 SanitizeMxcsr(u32 word)
{
	// Bits 0 to 5 are the exception flags and bits 7 to 12 the masks; bit 6, denormals-are-zero,
	// lies between them and is kept. 0x6021 becomes 0x7F80. An unmasked exception would trap in
	// ordinary floating-point code.
	return (word & ~0x3Fu) | 0x1F80u;
}
} // namespace

// --------------------------------------------------------------------------------------
EmuSettings::RecompilerOptions::RecompilerOptions()
{
	// Clears the unnamed bits too, which matters because equality compares the whole word. It has
	// to come before the flags are set.
	bitset = 0;
	EnableEE = true;
	EnableIOP = true;
	EnableVU0 = true;
	EnableVU1 = true;
	UseMicroVU0 = true;
	UseMicroVU1 = true;
	vuOverflow = true;
	fpuOverflow = true;
}

void EmuSettings::RecompilerOptions::ApplySanityCheck()
{
	// The clamping flags form a ladder: extra needs overflow, and full needs both. Full with
	// overflow but without extra is rejected, and the group falls back to plain overflow clamping.
	const bool fpuIsRight = fpuFullMode ? (fpuOverflow && fpuExtraOverflow) : (!fpuExtraOverflow || fpuOverflow);
	if (!fpuIsRight)
	{
		fpuOverflow = true;
		fpuExtraOverflow = false;
		fpuFullMode = false;
	}

	// The same ladder with sign overflow as the top step. vuUnderflow is not tested, but a
	// fallback clears it as well.
	const bool vuIsRight = vuSignOverflow ? (vuOverflow && vuExtraOverflow) : (!vuExtraOverflow || vuOverflow);
	if (!vuIsRight)
	{
		vuOverflow = true;
		vuExtraOverflow = false;
		vuSignOverflow = false;
		vuUnderflow = false;
	}
}

void EmuSettings::RecompilerOptions::LoadSave(IniAccess& ini)
{
	IniGroupScope scope(ini, L"Recompiler");

	// A bit-field cannot bind to a non-const reference, so flags go through IniBitBool where plain
	// members use IniEntry.
	IniBitBool(EnableEE);
	IniBitBool(EnableIOP);
	IniBitBool(EnableEECache);
	IniBitBool(EnableVU0);
	IniBitBool(EnableVU1);
	IniBitBool(UseMicroVU0);
	IniBitBool(UseMicroVU1);

	IniBitBool(vuOverflow);
	IniBitBool(vuExtraOverflow);
	IniBitBool(vuSignOverflow);
	IniBitBool(vuUnderflow);

	IniBitBool(fpuOverflow);
	IniBitBool(fpuExtraOverflow);
	IniBitBool(fpuFullMode);

	IniBitBool(StackFrameChecks);
	IniBitBool(PreBlockCheckEE);
	IniBitBool(PreBlockCheckIOP);
}

// --------------------------------------------------------------------------------------
EmuSettings::CpuOptions::CpuOptions() : sseMXCSR(DEFAULT_sseMXCSR), sseVUMXCSR(DEFAULT_sseVUMXCSR) {}

void EmuSettings::CpuOptions::ApplySanityCheck()
{
	sseMXCSR = SanitizeMxcsr(sseMXCSR);
	sseVUMXCSR = SanitizeMxcsr(sseVUMXCSR);
	Recompiler.ApplySanityCheck();
}

void EmuSettings::CpuOptions::LoadSave(IniAccess& ini)
{
	IniGroupScope scope(ini, L"CPU");

	MxcsrEntries(ini, L"FPU", sseMXCSR);
	MxcsrEntries(ini, L"VU", sseVUMXCSR);

	Recompiler.LoadSave(ini);
}

// --------------------------------------------------------------------------------------
EmuSettings::GSOptions::GSOptions()
	: SynchronousMTGS(false), DisableOutput(false), VsyncQueueSize(2), FrameLimitEnable(true), FrameSkipEnable(false),
	  VsyncEnable(false), ManagedVsync(false), DefaultRegionMode(Region_NTSC), FramesToDraw(2), FramesToSkip(2),
	  LimitScalar(1), FramerateNTSC(FixedInt<100>::FromRaw(5994)), FrameratePAL(FixedInt<100>::FromRaw(5000))
{
}

void EmuSettings::GSOptions::LoadSave(IniAccess& ini)
{
	IniGroupScope scope(ini, L"GS");

	IniEntry(SynchronousMTGS);
	IniEntry(DisableOutput);
	IniEntry(VsyncQueueSize);

	IniEntry(FrameLimitEnable);
	IniEntry(FrameSkipEnable);
	IniEntry(VsyncEnable);
	IniEntry(ManagedVsync);

	// Fixed-point values in hundredths: the default NTSC rate is the raw value 5994, meaning
	// 59.94.
	IniEntry(LimitScalar);
	IniEntry(FramerateNTSC);
	IniEntry(FrameratePAL);

	ini.EnumEntry(L"DefaultRegionMode", DefaultRegionMode, RegionModeNames, DefaultRegionMode);

	IniEntry(FramesToDraw);
	IniEntry(FramesToSkip);
}

// No shared word covers these members, so each is compared by name. A new member must be added
// here as well as in LoadSave, or a change to it goes unnoticed.
bool EmuSettings::GSOptions::operator==(const GSOptions& right) const
{
	return SynchronousMTGS == right.SynchronousMTGS && DisableOutput == right.DisableOutput &&
		   VsyncQueueSize == right.VsyncQueueSize && FrameLimitEnable == right.FrameLimitEnable &&
		   FrameSkipEnable == right.FrameSkipEnable && VsyncEnable == right.VsyncEnable &&
		   ManagedVsync == right.ManagedVsync && DefaultRegionMode == right.DefaultRegionMode &&
		   FramesToDraw == right.FramesToDraw && FramesToSkip == right.FramesToSkip &&
		   LimitScalar == right.LimitScalar && FramerateNTSC == right.FramerateNTSC &&
		   FrameratePAL == right.FrameratePAL;
}

// --------------------------------------------------------------------------------------
EmuSettings::SpeedhackOptions::SpeedhackOptions() : EECycleRate(0), VUCycleSteal(0)
{
	bitset = 0;
	IntcStat = true;
	WaitLoop = true;
	vuFlagHack = true;
}

void EmuSettings::SpeedhackOptions::LoadSave(IniAccess& ini)
{
	IniGroupScope scope(ini, L"Speedhacks");

	// The u8 member travels through an s32. Casting back keeps the low eight bits, so values from
	// 0 to 255 survive unchanged.
	s32 rate = EECycleRate;
	ini.Entry(L"EECycleRate", rate, rate);
	EECycleRate = u8(rate);

	s32 steal = VUCycleSteal;
	ini.Entry(L"VUCycleSteal", steal, steal);
	VUCycleSteal = u8(steal);

	IniBitBool(fastCDVD);
	IniBitBool(IntcStat);
	IniBitBool(WaitLoop);
	IniBitBool(vuFlagHack);
	IniBitBool(vuBlockHack);
	IniBitBool(vuThread);
}

// --------------------------------------------------------------------------------------
EmuSettings::GamefixOptions::GamefixOptions()
{
	bitset = 0;
}

void EmuSettings::GamefixOptions::LoadSave(IniAccess& ini)
{
	IniGroupScope scope(ini, L"Gamefixes");

	IniBitBool(VuAddSubHack);
	IniBitBool(VuClipFlagHack);
	IniBitBool(FpuCompareHack);
	IniBitBool(FpuMulHack);
	IniBitBool(FpuNegDivHack);
	IniBitBool(XgKickHack);
	IniBitBool(IPUWaitHack);
	IniBitBool(EETimingHack);
	IniBitBool(SkipMPEGHack);
	IniBitBool(OPHFlagHack);
	IniBitBool(DMABusyHack);
	IniBitBool(VIFFIFOHack);
	IniBitBool(VIF1StallHack);
	IniBitBool(GIFReverseHack);
}

// The id is the bit number, so the bit-field order must match GamefixId: Fix_IpuWait is 6 and
// reads bit 0x40, IPUWaitHack.
bool EmuSettings::GamefixOptions::Get(GamefixId id) const
{
	tvAssertMsg(u32(id) < GamefixId_COUNT, "Invalid gamefix id");
	// Rejects a bad id even where the assertion does not stop execution; a shift by 32 or more
	// would be undefined. The cast turns negative ids into large numbers, so one comparison covers
	// both ends.
	if (u32(id) >= GamefixId_COUNT)
		return false;
	return (bitset >> id) & 1;
}

void EmuSettings::GamefixOptions::Set(GamefixId id, bool enabled)
{
	tvAssertMsg(u32(id) < GamefixId_COUNT, "Invalid gamefix id");
	if (u32(id) >= GamefixId_COUNT)
		return;
	if (enabled)
		bitset |= 1u << id;
	else
		bitset &= ~(1u << id);
}

// Only switches fixes on: those already enabled stay enabled, and unknown names are skipped
// without a message.
void EmuSettings::GamefixOptions::FromList(const wxString& list)
{
	wxArrayString pieces;
	SplitString(pieces, list, L",|");

	for (const wxString& piece : pieces)
	{
		if (piece.empty())
			continue;
		for (int i = 0; i < GamefixId_COUNT; ++i)
		{
			if (piece.IsSameAs(GameFixNames[i], false))
			{
				Set(GamefixId(i), true);
				break;
			}
		}
	}
}

// --------------------------------------------------------------------------------------
EmuSettings::ProfilerOptions::ProfilerOptions() : bitset(0xFFFFFFFE) {}

void EmuSettings::ProfilerOptions::LoadSave(IniAccess& ini)
{
	IniGroupScope scope(ini, L"Profiler");

	// The constructor sets every bit but this one, so the block sources default to on while
	// profiling itself is off.
	IniBitBool(Enabled);
	IniBitBool(RecBlocks_EE);
	IniBitBool(RecBlocks_IOP);
	IniBitBool(RecBlocks_VU0);
	IniBitBool(RecBlocks_VU1);
}

// --------------------------------------------------------------------------------------
EmuSettings::TraceLogFilters::TraceLogFilters() : Enabled(false) {}

void EmuSettings::TraceLogFilters::LoadSave(IniAccess& ini)
{
	IniGroupScope scope(ini, L"TraceLog");

	IniEntry(Enabled);

	// The whole word is stored as one signed number, and the casts preserve its bit pattern. The
	// bit positions are thus part of the file format.
	s32 ee = s32(EE.bitset);
	ini.Entry(L"EE.bitset", ee, ee);
	EE.bitset = u32(ee);

	s32 iop = s32(IOP.bitset);
	ini.Entry(L"IOP.bitset", iop, iop);
	IOP.bitset = u32(iop);
}

// --------------------------------------------------------------------------------------
EmuSettings::EmuSettings()
{
	bitset = 0;
	EnablePatches = true;
	BackupSavestate = true;
	McdEnableEjection = true;
}

void EmuSettings::LoadSave(IniAccess& ini)
{
	// Stays alive to the end of the function, so the groups opened by the parts below nest inside
	// "EmuCore".
	IniGroupScope scope(ini, L"EmuCore");

	IniBitBool(CdvdVerboseReads);
	IniBitBool(CdvdDumpBlocks);
	IniBitBool(EnablePatches);
	IniBitBool(EnableCheats);
	IniBitBool(ConsoleToStdio);
	IniBitBool(HostFs);

	IniBitBool(BackupSavestate);
	IniBitBool(McdEnableEjection);
	IniBitBool(MultitapPort0_Enabled);
	IniBitBool(MultitapPort1_Enabled);

	Speedhacks.LoadSave(ini);
	Cpu.LoadSave(ini);
	GS.LoadSave(ini);
	Gamefixes.LoadSave(ini);
	Profiler.LoadSave(ini);
	Trace.LoadSave(ini);

	ini.Flush();
}

bool EmuSettings::Equals(const EmuSettings& right) const
{
	// bitset includes FastBoot, so two records that differ only in that unsaved flag are unequal.
	return bitset == right.bitset && Cpu == right.Cpu && GS == right.GS && Speedhacks == right.Speedhacks &&
		   Gamefixes == right.Gamefixes && Profiler == right.Profiler && Trace == right.Trace &&
		   BiosFilename == right.BiosFilename;
}

bool EmuSettings::GamefixGet(u32 id) const
{
	return Gamefixes.Get(GamefixId(id));
}

void EmuSettings::GamefixSet(u32 id, bool enabled)
{
	Gamefixes.Set(GamefixId(id), enabled);
}

// --------------------------------------------------------------------------------------
void SetCpuState(u32 sseMXCSR, u32 sseVUMXCSR)
{
	// Loading a bit the processor does not support into MXCSR raises a general protection fault,
	// so the mask must be applied before _mm_setcsr.
	eeMxcsr = sseMXCSR & HostMxcsrMask;
	vuMxcsr = sseVUMXCSR & HostMxcsrMask;
	// MXCSR belongs to the thread, so this must run on the thread that executes EE code; the
	// vector unit word is only stored.
	_mm_setcsr(eeMxcsr);
}
