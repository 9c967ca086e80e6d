/*
 * Defines the console and trace log sources and the path of a trace line into the log file. Each
 * trace source joins a constant descriptor to a kind, and the kind decides which settings bits
 * IsActive asks for, which processor clock WritePrefix prints and what its settings key starts
 * with. Write, WriteV and DebugTraceWrite all end in DebugTraceWriteV, which builds prefix and
 * message in one buffer and passes it to WriteLine. Nothing on that path asks IsActive, so a
 * caller that wants filtering has to test it first. The Enabled flags are loaded and saved through
 * the list at the end.
 */
#include "debug/TraceLog.h"

#include "Config.h"
#include "IOP/R3000A.h"

#include "Utilities/IniInterface.h"

TraceCpuClock eeTraceClock; // the EE unit points it at cpuRegs
// The IOP register file is a plain global, so its clock is bound before any code runs.
TraceCpuClock iopTraceClock = {&psxRegs.pc, &psxRegs.cycle};

// --------------------------------------------------------------------------------------
//  Descriptors
// --------------------------------------------------------------------------------------
namespace
{
// clang-format off
	const LogSourceDescriptor s_ElfInfo = {L"ELF", L"ELF", L"Dumps detailed information for PS2 executables (ELFs)."};
	const LogSourceDescriptor s_eeRecPerfInfo = {L"EErecPerf", L"EErec Performance",
		L"Logs manual protection, split blocks, and other things that might impact performance."};
	const LogSourceDescriptor s_eeConsoleInfo = {L"EEout", L"EE Console", L"Shows the game developer's logging text (EE processor)"};
	const LogSourceDescriptor s_iopConsoleInfo = {L"IOPout", L"IOP Console", L"Shows the game developer's logging text (IOP processor)"};
	const LogSourceDescriptor s_deci2Info = {L"DECI2", L"DECI2 Console", L"Shows DECI2 debugging logs (EE processor)"};

	// WritePrefix returns early for the SIF kind, so this prefix does not appear in its lines.
	const TraceSourceInfo s_SifInfo = {{L"SIF", L"SIF (EE <-> IOP)", nullptr}, "SIF"};

	// The last string is the line prefix, padded to four characters. Longer ones such as MSKPATH3
	// are not cut but push the clock columns to the right. Several sources share a prefix, so eDis
	// alone does not tell which of them wrote a line.
	const TraceSourceInfo s_eeBios =      {{L"Bios", L"Bios", L"SYSCALL and DECI2 activity."}, "EE"};
	const TraceSourceInfo s_eeMemory =    {{L"Memory", L"Memory", L"Direct memory accesses to unknown or unmapped EE memory space."}, "eMem"};
	const TraceSourceInfo s_eeGIFtag =    {{L"GIFtags", L"GIFtags", L"All GIFtag parse activity; path index, tag type, etc."}, "GIF"};
	const TraceSourceInfo s_eeVIFcode =   {{L"VIFcodes", L"VIFcodes", L"All VIFcode processing; command, tag style, interrupts."}, "VIF"};
	const TraceSourceInfo s_eeMSKPATH3 =  {{L"MSKPATH3", L"MSKPATH3", L"All processing involved in Path3 Masking"}, "MSKPATH3"};
	const TraceSourceInfo s_eeR5900 =     {{L"R5900", L"R5900 Core", L"Disasm of executing core instructions (excluding COPs and CACHE)."}, "eDis"};
	const TraceSourceInfo s_eeCOP0 =      {{L"COP0", L"COP0", L"Disasm of COP0 instructions (MMU, cpu and dma status, etc)."}, "eDis"};
	const TraceSourceInfo s_eeCOP1 =      {{L"FPU", L"COP1/FPU", L"Disasm of the EE's floating point unit (FPU) only."}, "eDis"};
	const TraceSourceInfo s_eeCOP2 =      {{L"VUmacro", L"COP2/VUmacro", L"Disasm of the EE's VU0macro co-processor instructions."}, "eDis"};
	const TraceSourceInfo s_eeCache =     {{L"Cache", L"Cache", L"Execution of EE cache instructions."}, "eDis"};
	const TraceSourceInfo s_eeKnownHw =   {{L"HwRegs", L"Hardware Regs", L"All known hardware register accesses (very slow!); not including sub filter options below."}, "eReg"};
	const TraceSourceInfo s_eeUnknownHw = {{L"UnknownRegs", L"Unknown Regs", L"Logs only unknown, unmapped, or unimplemented register accesses."}, "eReg"};
	const TraceSourceInfo s_eeDMAhw =     {{L"DmaRegs", L"DMA Regs", L"Logs only DMA-related registers."}, "eReg"};
	const TraceSourceInfo s_eeIPU =       {{L"IPU", L"IPU", L"IPU activity: hardware registers, decoding operations, DMA status, etc."}, "IPU"};
	const TraceSourceInfo s_eeDMAC =      {{L"DmaCtrl", L"DMA Controller", L"Actual data transfer logs, bus right arbitration, stalls, etc."}, "eDmaC"};
	const TraceSourceInfo s_eeCounters =  {{L"Counters", L"Counters", L"Tracks all EE counters events and some counter register activity."}, "eCnt"};
	const TraceSourceInfo s_eeSPR =       {{L"MFIFO", L"Scratchpad MFIFO", L"Scratchpad's MFIFO activity."}, "SPR"};
	const TraceSourceInfo s_eeVIF =       {{L"VIF", L"VIF", L"Dumps various VIF and VIFcode processing data."}, "VIF"};
	const TraceSourceInfo s_eeGIF =       {{L"GIF", L"GIF", L"Dumps various GIF and GIFtag parsing data."}, "GIF"};

	// Names such as Bios and Memory repeat those of the EE; the category in front keeps their
	// settings keys apart.
	const TraceSourceInfo s_iopBios =      {{L"Bios", L"Bios", L"SYSCALL and IRX activity."}, "IOP"};
	const TraceSourceInfo s_iopMemcards =  {{L"Memorycards", L"Memorycards", L"Memorycard reads, writes, erases, terminators, and other processing."}, "Mcd"};
	const TraceSourceInfo s_iopPAD =       {{L"Pad", L"Pad", L"Gamepad activity on the SIO."}, "Pad"};
	const TraceSourceInfo s_iopR3000A =    {{L"R3000A", L"R3000A Core", L"Disasm of executing core instructions (excluding COPs and CACHE)."}, "iDis"};
	const TraceSourceInfo s_iopCOP2 =      {{L"COP2/GPU", L"COP2", L"Disasm of the IOP's GPU co-processor instructions."}, "iDis"};
	const TraceSourceInfo s_iopMemory =    {{L"Memory", L"Memory", L"Direct memory accesses to unknown or unmapped IOP memory space."}, "iMem"};
	const TraceSourceInfo s_iopKnownHw =   {{L"HwRegs", L"Hardware Regs", L"All known hardware register accesses, not including the sub-filters below."}, "iReg"};
	const TraceSourceInfo s_iopUnknownHw = {{L"UnknownRegs", L"Unknown Regs", L"Logs only unknown, unmapped, or unimplemented register accesses."}, "iReg"};
	const TraceSourceInfo s_iopDMAhw =     {{L"DmaRegs", L"DMA Regs", L"Logs only DMA-related registers."}, "iReg"};
	const TraceSourceInfo s_iopDMAC =      {{L"DmaCrl", L"DMA Controller", L"Actual DMA event processing and data transfer logs."}, "iDmaC"};
	const TraceSourceInfo s_iopCounters =  {{L"Counters", L"Counters", L"Tracks all IOP counters events and some counter register activity."}, "iCnt"};
	const TraceSourceInfo s_iopCDVD =      {{L"CDVD", L"CDVD", L"Detailed logging of CDVD hardware."}, "CDVD"};
// clang-format on

bool IsEeKind(TraceLogKind kind)
{
	// Relies on the order of the enumeration: the EE kinds must be contiguous, with EE first and
	// EE_Events last. A new EE kind outside that range would be checked against the IOP settings.
	return kind >= TraceLogKind::EE && kind <= TraceLogKind::EE_Events;
}

bool IsIopKind(TraceLogKind kind)
{
	// Needs the same contiguous order, from IOP to IOP_Events. WritePrefix picks the clock by this
	// test, so a kind outside the range gets the EE clock.
	return kind >= TraceLogKind::IOP && kind <= TraceLogKind::IOP_Events;
}

// Bit of the processor's group word that a kind needs besides bit 0 (0: none).
u32 SubGroupBit(TraceLogKind kind)
{
	switch (kind)
	{
		case TraceLogKind::EE_Disasm:
		case TraceLogKind::IOP_Disasm: return 1u << 1;
		case TraceLogKind::EE_Registers:
		case TraceLogKind::IOP_Registers: return 1u << 2;
		case TraceLogKind::EE_Events:
		case TraceLogKind::IOP_Events: return 1u << 3;
		// EE, EE_VIFcodes and IOP belong to no sub-group and depend on the processor's bit 0
		// alone.
		default: return 0;
	}
}

u32 ReadClock(const u32* value)
{
	// A clock that has not been bound yet prints as zero, so a line can be written before the EE
	// unit sets its pointers.
	return value ? *value : 0;
}
} // namespace

CoreConsoleSources SysConsole;
CoreTraceSources SysTrace;

CoreConsoleSources::CoreConsoleSources()
	: ELF(s_ElfInfo, ConsoleColor::Gray), eeRecPerf(s_eeRecPerfInfo, ConsoleColor::Gray), eeConsole(s_eeConsoleInfo),
	  iopConsole(s_iopConsoleInfo), deci2(s_deci2Info)
{
}

// The kind given here is what places a source under a settings group. IPU, for example, follows
// the registers bit although it logs decoding too, and VIFcode has a kind of its own only for the
// extra text in WritePrefix.
CoreTraceSources::EeSources::EeSources()
	: Bios(s_eeBios, TraceLogKind::EE), Memory(s_eeMemory, TraceLogKind::EE), GIFtag(s_eeGIFtag, TraceLogKind::EE),
	  VIFcode(s_eeVIFcode, TraceLogKind::EE_VIFcodes), MSKPATH3(s_eeMSKPATH3, TraceLogKind::EE),
	  R5900(s_eeR5900, TraceLogKind::EE_Disasm), COP0(s_eeCOP0, TraceLogKind::EE_Disasm),
	  COP1(s_eeCOP1, TraceLogKind::EE_Disasm), COP2(s_eeCOP2, TraceLogKind::EE_Disasm),
	  Cache(s_eeCache, TraceLogKind::EE_Disasm), KnownHw(s_eeKnownHw, TraceLogKind::EE_Registers),
	  UnknownHw(s_eeUnknownHw, TraceLogKind::EE_Registers), DMAhw(s_eeDMAhw, TraceLogKind::EE_Registers),
	  IPU(s_eeIPU, TraceLogKind::EE_Registers), DMAC(s_eeDMAC, TraceLogKind::EE_Events),
	  Counters(s_eeCounters, TraceLogKind::EE_Events), SPR(s_eeSPR, TraceLogKind::EE_Events),
	  VIF(s_eeVIF, TraceLogKind::EE_Events), GIF(s_eeGIF, TraceLogKind::EE_Events)
{
}

// Memory is of the disassembly kind here, while its EE counterpart has the plain EE kind. It
// therefore needs bit 1 as well as bit 0, and its key starts with IOP.Disasm.
CoreTraceSources::IopSources::IopSources()
	: Bios(s_iopBios, TraceLogKind::IOP), Memcards(s_iopMemcards, TraceLogKind::IOP), PAD(s_iopPAD, TraceLogKind::IOP),
	  R3000A(s_iopR3000A, TraceLogKind::IOP_Disasm), COP2(s_iopCOP2, TraceLogKind::IOP_Disasm),
	  Memory(s_iopMemory, TraceLogKind::IOP_Disasm), KnownHw(s_iopKnownHw, TraceLogKind::IOP_Registers),
	  UnknownHw(s_iopUnknownHw, TraceLogKind::IOP_Registers), DMAhw(s_iopDMAhw, TraceLogKind::IOP_Registers),
	  DMAC(s_iopDMAC, TraceLogKind::IOP_Events), Counters(s_iopCounters, TraceLogKind::IOP_Events),
	  CDVD(s_iopCDVD, TraceLogKind::IOP_Events)
{
}

CoreTraceSources::CoreTraceSources() : SIF(s_SifInfo, TraceLogKind::SIF) {}

// --------------------------------------------------------------------------------------
//  TraceLogSource
// --------------------------------------------------------------------------------------
wxString TraceLogSource::GetCategory() const
{
	// These strings become the front part of the ini keys, so changing one makes settings saved
	// under the old key go unread. EE_VIFcodes shares the EE category because its separate kind
	// matters only for the prefix.
	switch (m_Kind)
	{
		case TraceLogKind::SIF: return wxString();
		case TraceLogKind::EE:
		case TraceLogKind::EE_VIFcodes: return L"EE";
		case TraceLogKind::EE_Disasm: return L"EE.Disasm";
		case TraceLogKind::EE_Registers: return L"EE.Registers";
		case TraceLogKind::EE_Events: return L"EE.Events";
		case TraceLogKind::IOP: return L"IOP";
		case TraceLogKind::IOP_Disasm: return L"IOP.Disasm";
		case TraceLogKind::IOP_Registers: return L"IOP.Registers";
		case TraceLogKind::IOP_Events: return L"IOP.Events";
	}
	return wxString();
}

bool TraceLogSource::IsActive() const
{
	if (!Enabled)
		return false;
	// SIF belongs to neither processor, so its own flag is enough: neither the global trace switch
	// nor a group word is consulted.
	if (m_Kind == TraceLogKind::SIF)
		return true;

	const EmuSettings::TraceLogFilters& trace = EmuConfig.Trace;
	if (!trace.Enabled)
		return false;
	// SIF has already returned, so a kind that is not of the EE is taken to be of the IOP.
	const u32 group = IsEeKind(m_Kind) ? trace.EE.bitset : trace.IOP.bitset;
	// Both bits have to be set, hence the comparison with needed and not with zero. EE_Disasm
	// needs 1 | 2 = 3: a group word of 5 gives 5 & 3 = 1 and stays off, while 7 gives 3 and is on.
	// Plain EE needs just 1.
	const u32 needed = 1u | SubGroupBit(m_Kind);
	return (group & needed) == needed;
}

void TraceLogSource::WritePrefix(FastFormatNarrow& msg) const
{
	if (m_Kind == TraceLogKind::SIF)
		return;

	const TraceCpuClock& clock = IsIopKind(m_Kind) ? iopTraceClock : eeTraceClock;
	// With pc 0x00100000 and cycle 0x400 an R5900 line starts with "eDis(00100000 00000400): ".
	// The casts match the arguments to %lx, which expects unsigned long even where that is wider
	// than u32.
	msg.Write("%-4s(%8.8lx %8.8lx): ", GetInfo().Prefix, (unsigned long)ReadClock(clock.Pc),
			  (unsigned long)ReadClock(clock.Cycle));
	// Has no space after it, so the caller's message continues the word: a message that begins
	// with Nop reads vifCode_Nop.
	if (m_Kind == TraceLogKind::EE_VIFcodes)
		msg.Write("vifCode_");
}

void TraceLogSource::WriteLine(const char* text) const
{
	// Stays in scope to the end of the function, so it outlives the last use of the FILE pointer
	// taken from it.
	LogFileHold hold;
	FILE* const file = hold.File();
	// Without a log file the line is dropped silently; callers get no sign of it.
	if (!file)
		return;
	// One locked write per line, so that console text written to the same file from other threads
	// cannot land inside it.
	flockfile(file);
	// The unlocked calls are correct only between flockfile and funlockfile, which already hold
	// the stream's lock for this thread.
	fputs_unlocked(text, file);
	fputc_unlocked('\n', file);
	// Flushing each line hands it to the system at once, so the last lines before a crash are not
	// left in the stdio buffer. It also makes heavy tracing slow.
	fflush_unlocked(file);
	funlockfile(file);
}

// The result is always false and says nothing about success. As with vprintf, the caller still
// owns args, must call va_end on it and must not read further arguments from it afterwards.
bool TraceLogSource::WriteV(const char* fmt, va_list args) const
{
	return DebugTraceWriteV(*this, fmt, args);
}

bool TraceLogSource::Write(const char* fmt, ...) const
{
	va_list args;
	va_start(args, fmt);
	DebugTraceWriteV(*this, fmt, args);
	va_end(args);
	return false;
}

// The prefix has to go into the buffer before the message. Collecting both first lets WriteLine
// put out the complete line under a single lock.
bool DebugTraceWriteV(const TraceLogSource& source, const char* fmt, va_list args)
{
	FastFormatNarrow msg;
	source.WritePrefix(msg);
	msg.WriteV(fmt, args);
	source.WriteLine(msg);
	return false;
}

bool DebugTraceWrite(const TraceLogSource& source, const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	DebugTraceWriteV(source, fmt, args);
	va_end(args);
	return false;
}

// --------------------------------------------------------------------------------------
//  The settings list
// --------------------------------------------------------------------------------------
TraceLogSource* const* TraceLogSourceList()
{
	// The array size is fixed by TraceLogSourceCount, so the two have to change together. Too many
	// entries do not compile, but too few leave null pointers at the end, which
	// TraceLogSourcesLoadSave would dereference. A source left out here still logs but its Enabled
	// flag is not stored.
	static TraceLogSource* const list[TraceLogSourceCount] = {
		&SysTrace.SIF,

		&SysTrace.EE.Bios,      &SysTrace.EE.Memory,    &SysTrace.EE.R5900,     &SysTrace.EE.COP0,
		&SysTrace.EE.COP1,      &SysTrace.EE.COP2,      &SysTrace.EE.Cache,     &SysTrace.EE.KnownHw,
		&SysTrace.EE.UnknownHw, &SysTrace.EE.DMAhw,     &SysTrace.EE.IPU,       &SysTrace.EE.GIFtag,
		&SysTrace.EE.VIFcode,   &SysTrace.EE.MSKPATH3,  &SysTrace.EE.DMAC,      &SysTrace.EE.Counters,
		&SysTrace.EE.SPR,       &SysTrace.EE.VIF,       &SysTrace.EE.GIF,

		&SysTrace.IOP.Bios,     &SysTrace.IOP.Memcards, &SysTrace.IOP.PAD,      &SysTrace.IOP.R3000A,
		&SysTrace.IOP.COP2,     &SysTrace.IOP.Memory,   &SysTrace.IOP.KnownHw,  &SysTrace.IOP.UnknownHw,
		&SysTrace.IOP.DMAhw,    &SysTrace.IOP.DMAC,     &SysTrace.IOP.Counters, &SysTrace.IOP.CDVD,
	};
	return list;
}

wxString TraceLogSourceKey(const TraceLogSource& source)
{
	// The EE and IOP Bios sources get EE.Bios and IOP.Bios. SIF has an empty category, so its key
	// starts with the dot.
	return source.GetCategory() + L"." + source.GetName();
}

void TraceLogSourcesLoadSave(IniAccess& ini)
{
	// Entries belong to this group while the scope object lives, so it must be created before the
	// loop.
	IniGroupScope scope(ini, L"TraceLogSources");

	TraceLogSource* const* list = TraceLogSourceList();
	// One loop serves both directions; the IniAccess object passed in decides whether Enabled is
	// read or written. The final false is the default, which leaves a source off when it has no
	// entry.
	for (int i = 0; i < TraceLogSourceCount; ++i)
		ini.Entry(TraceLogSourceKey(*list[i]), list[i]->Enabled, false);
}
