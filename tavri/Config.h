#pragma once

// The core settings record: everything the emulated machine reads while it runs. One live copy
// (EmuConfig) is read by the emulation code; the GUI keeps its own copies and hands a new record to
// the machine only while the emulation thread is stopped. Bit-field words keep their flags at fixed
// bit positions so that whole groups compare and copy as one word.

#include "Utilities/FixedInt.h"

#include <wx/filename.h>

class IniAccess;

enum GamefixId
{
	Fix_VuAddSub = 0,
	Fix_VuClipFlag,
	Fix_FpuCompare,
	Fix_FpuMultiply,
	Fix_FpuNegDiv,
	Fix_XGKick,
	Fix_IpuWait,
	Fix_EETiming,
	Fix_SkipMpeg,
	Fix_OPHFlag,
	Fix_DMABusy,
	Fix_VIFFIFO,
	Fix_VIF1Stall,
	Fix_GIFReverse,

	GamefixId_COUNT
};

// Names of the game fixes as lists (command line, game database) give them, in fix order.
extern const wchar_t* const GameFixNames[GamefixId_COUNT];

enum GS_RegionMode
{
	Region_NTSC = 0,
	Region_PAL,
};

// MXCSR bits that the settings store.
constexpr u32 MXCSR_DenormalsAreZero = 1u << 6;
constexpr u32 MXCSR_FlushToZero = 1u << 15;
constexpr u32 MXCSR_RoundModeShift = 13;
constexpr u32 MXCSR_RoundModeMask = 3u << MXCSR_RoundModeShift;
constexpr u32 DEFAULT_sseMXCSR = 0xFFC0; // DAZ, every exception masked, round toward zero, FTZ
constexpr u32 DEFAULT_sseVUMXCSR = 0xFFC0;

struct EmuSettings
{
	// ------------------------------------------------------------------------------------
	struct RecompilerOptions
	{
		union
		{
			struct
			{
				u32 EnableEE : 1, EnableIOP : 1, EnableVU0 : 1, EnableVU1 : 1, UseMicroVU0 : 1, UseMicroVU1 : 1,
					vuOverflow : 1, vuExtraOverflow : 1, vuSignOverflow : 1, vuUnderflow : 1, fpuOverflow : 1,
					fpuExtraOverflow : 1, fpuFullMode : 1, StackFrameChecks : 1, PreBlockCheckEE : 1,
					PreBlockCheckIOP : 1, EnableEECache : 1;
			};
			u32 bitset;
		};

		RecompilerOptions();
		void ApplySanityCheck();
		void LoadSave(IniAccess& ini);

		bool operator==(const RecompilerOptions& right) const { return bitset == right.bitset; }
		bool operator!=(const RecompilerOptions& right) const { return bitset != right.bitset; }
	};

	// ------------------------------------------------------------------------------------
	struct CpuOptions
	{
		RecompilerOptions Recompiler;
		u32 sseMXCSR;   // EE (FPU) control word
		u32 sseVUMXCSR; // vector unit control word

		CpuOptions();
		void ApplySanityCheck();
		void LoadSave(IniAccess& ini);

		bool operator==(const CpuOptions& right) const
		{
			return Recompiler == right.Recompiler && sseMXCSR == right.sseMXCSR && sseVUMXCSR == right.sseVUMXCSR;
		}
		bool operator!=(const CpuOptions& right) const { return !(*this == right); }
	};

	// ------------------------------------------------------------------------------------
	struct GSOptions
	{
		bool SynchronousMTGS;
		bool DisableOutput;
		s32 VsyncQueueSize;
		bool FrameLimitEnable;
		bool FrameSkipEnable;
		bool VsyncEnable;
		bool ManagedVsync;
		GS_RegionMode DefaultRegionMode;
		s32 FramesToDraw;
		s32 FramesToSkip;
		FixedInt<100> LimitScalar;
		FixedInt<100> FramerateNTSC;
		FixedInt<100> FrameratePAL;

		GSOptions();
		void LoadSave(IniAccess& ini);

		bool operator==(const GSOptions& right) const;
		bool operator!=(const GSOptions& right) const { return !(*this == right); }
	};

	// ------------------------------------------------------------------------------------
	struct SpeedhackOptions
	{
		union
		{
			struct
			{
				u32 fastCDVD : 1, IntcStat : 1, WaitLoop : 1, vuFlagHack : 1, vuBlockHack : 1, vuThread : 1;
			};
			u32 bitset;
		};
		u8 EECycleRate;
		u8 VUCycleSteal;

		SpeedhackOptions();
		void LoadSave(IniAccess& ini);

		bool operator==(const SpeedhackOptions& right) const
		{
			return bitset == right.bitset && EECycleRate == right.EECycleRate && VUCycleSteal == right.VUCycleSteal;
		}
		bool operator!=(const SpeedhackOptions& right) const { return !(*this == right); }
	};

	// ------------------------------------------------------------------------------------
	struct GamefixOptions
	{
		union
		{
			struct
			{
				u32 VuAddSubHack : 1, VuClipFlagHack : 1, FpuCompareHack : 1, FpuMulHack : 1, FpuNegDivHack : 1,
					XgKickHack : 1, IPUWaitHack : 1, EETimingHack : 1, SkipMPEGHack : 1, OPHFlagHack : 1,
					DMABusyHack : 1, VIFFIFOHack : 1, VIF1StallHack : 1, GIFReverseHack : 1;
			};
			u32 bitset;
		};

		GamefixOptions();
		void LoadSave(IniAccess& ini);

		bool Get(GamefixId id) const;
		void Set(GamefixId id, bool enabled = true);
		// Enables every fix named in the list (names separated by "," or "|", any letter case).
		void FromList(const wxString& list);

		bool operator==(const GamefixOptions& right) const { return bitset == right.bitset; }
		bool operator!=(const GamefixOptions& right) const { return bitset != right.bitset; }
	};

	// ------------------------------------------------------------------------------------
	struct ProfilerOptions
	{
		union
		{
			struct
			{
				u32 Enabled : 1, RecBlocks_EE : 1, RecBlocks_IOP : 1, RecBlocks_VU0 : 1, RecBlocks_VU1 : 1;
			};
			u32 bitset;
		};

		ProfilerOptions();
		void LoadSave(IniAccess& ini);

		bool operator==(const ProfilerOptions& right) const { return bitset == right.bitset; }
		bool operator!=(const ProfilerOptions& right) const { return bitset != right.bitset; }
	};

	// ------------------------------------------------------------------------------------
	// Enable bits of a processor's trace-log sources: bit 0 the whole group, then its Disasm,
	// Registers and Events sources.
	struct TraceGroupBits
	{
		union
		{
			struct
			{
				u32 m_EnableAll : 1, m_EnableDisasm : 1, m_EnableRegisters : 1, m_EnableEvents : 1;
			};
			u32 bitset;
		};

		TraceGroupBits() : bitset(0) {}
		bool operator==(const TraceGroupBits& right) const { return bitset == right.bitset; }
		bool operator!=(const TraceGroupBits& right) const { return bitset != right.bitset; }
	};

	struct TraceLogFilters
	{
		bool Enabled;
		TraceGroupBits EE;
		TraceGroupBits IOP;

		TraceLogFilters();
		void LoadSave(IniAccess& ini);

		bool operator==(const TraceLogFilters& right) const
		{
			return Enabled == right.Enabled && EE == right.EE && IOP == right.IOP;
		}
		bool operator!=(const TraceLogFilters& right) const { return !(*this == right); }
	};

	// ------------------------------------------------------------------------------------
	// Core flags. FastBoot has no ini key: it is set for one run and read at EE reset.
	union
	{
		struct
		{
			u32 CdvdVerboseReads : 1, CdvdDumpBlocks : 1, EnablePatches : 1, EnableCheats : 1, FastBoot : 1,
				BackupSavestate : 1, McdEnableEjection : 1, MultitapPort0_Enabled : 1, MultitapPort1_Enabled : 1,
				ConsoleToStdio : 1, HostFs : 1;
		};
		u32 bitset;
	};

	CpuOptions Cpu;
	GSOptions GS;
	SpeedhackOptions Speedhacks;
	GamefixOptions Gamefixes;
	ProfilerOptions Profiler;
	TraceLogFilters Trace;

	// Not stored by LoadSave: the application configuration fills it in.
	wxFileName BiosFilename;

	EmuSettings();

	// Loads or saves the whole record (the accessor decides which), then flushes the configuration.
	void LoadSave(IniAccess& ini);

	void CopyFrom(const EmuSettings& right) { *this = right; }
	bool Equals(const EmuSettings& right) const;
	bool GsEquals(const EmuSettings& right) const { return GS == right.GS; }
	bool operator==(const EmuSettings& right) const { return Equals(right); }
	bool operator!=(const EmuSettings& right) const { return !Equals(right); }

	bool GamefixGet(u32 id) const;
	void GamefixSet(u32 id, bool enabled);
	void GamefixesFromList(const wxString& list) { Gamefixes.FromList(list); }

	bool MultitapEnabled(uint port) const { return port == 0 ? MultitapPort0_Enabled : MultitapPort1_Enabled; }

	// Used by the settings panels: makes the clamping modes consistent.
	void ApplyRecompilerSanity() { Cpu.Recompiler.ApplySanityCheck(); }
	// As above, and brings both control words to a valid form (flags clear, exceptions masked).
	void ApplyCpuSanity() { Cpu.ApplySanityCheck(); }
};

// The live record read by the machine.
extern EmuSettings EmuConfig;

// The MXCSR control words in force for the EE and the vector units: the settings' words masked by
// what the host processor accepts.
extern u32 eeMxcsr;
extern u32 vuMxcsr;

// Stores the two control words (masked by the host's supported bits) as the words in force and
// loads the EE word into the calling thread's MXCSR.
void SetCpuState(u32 sseMXCSR, u32 sseVUMXCSR);
