#pragma once

// The virtual machine's own diagnostic sources.
//
// Console log sources (SysConsole) send their text to the program log; three of them carry what the
// emulated programs print. Trace-log sources (SysTrace) write lines to the log file, each headed by
// the emulated processor's program counter and cycle count:
//     "EE  (00100000 00001234): text"
// A trace source is active when its own flag is set and, except for the SIF source, the trace-log
// master switch and bit 0 of its processor's group word are set; Disasm, Registers and Events
// sources also need bit 1, 2 or 3 of that word. Callers test IsActive() before writing.
// Both sets are built statically and live for the whole run; only their flags change.

#include "Utilities/Console.h"
#include "Utilities/FastFormat.h"

class IniAccess;

struct TraceSourceInfo : LogSourceDescriptor
{
	const char* Prefix; // tag written at the head of each line
};

enum class TraceLogKind
{
	SIF,
	EE,
	EE_VIFcodes,
	EE_Disasm,
	EE_Registers,
	EE_Events,
	IOP,
	IOP_Disasm,
	IOP_Registers,
	IOP_Events,
};

// Where a processor's program counter and cycle count live; the processor's unit points these at its
// register file. Unset pointers print as 0.
struct TraceCpuClock
{
	const u32* Pc = nullptr;
	const u32* Cycle = nullptr;
};

extern TraceCpuClock eeTraceClock;
extern TraceCpuClock iopTraceClock;

class TraceLogSource : public LogSourceBase
{
public:
	TraceLogSource(const TraceSourceInfo& info, TraceLogKind kind) : LogSourceBase(info), m_Kind(kind) {}

	wxString GetCategory() const override;
	bool IsActive() const override;

	TraceLogKind GetKind() const { return m_Kind; }
	const TraceSourceInfo& GetInfo() const { return static_cast<const TraceSourceInfo&>(*m_Descriptor); }

	// Appends "%-4s(%8.8lx %8.8lx): " with the prefix and the processor's pc and cycle count.
	virtual void WritePrefix(FastFormatNarrow& msg) const;
	// One line to the log file ("\n" ends it, no carriage return), then a flush; nothing when no log
	// file is open.
	virtual void WriteLine(const char* text) const;

	// Prefix, formatted text, written as one line. Does not test IsActive.
	bool Write(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
	bool WriteV(const char* fmt, va_list args) const;

private:
	TraceLogKind m_Kind;
};

// A console source for what an emulated program prints: the printing code tests the flag and writes
// through Console itself, in no colour of its own.
class GuestConsoleSource : public ConsoleLogSource
{
public:
	explicit GuestConsoleSource(const LogSourceDescriptor& desc) : ConsoleLogSource(desc, ConsoleColor::Unchanged) {}
};

struct CoreConsoleSources
{
	ConsoleLogSource ELF;
	ConsoleLogSource eeRecPerf;
	GuestConsoleSource eeConsole;
	GuestConsoleSource iopConsole;
	GuestConsoleSource deci2;

	CoreConsoleSources();
};

struct CoreTraceSources
{
	TraceLogSource SIF;

	struct EeSources
	{
		TraceLogSource Bios;
		TraceLogSource Memory;
		TraceLogSource GIFtag;
		TraceLogSource VIFcode;
		TraceLogSource MSKPATH3;

		TraceLogSource R5900;
		TraceLogSource COP0;
		TraceLogSource COP1;
		TraceLogSource COP2;
		TraceLogSource Cache;

		TraceLogSource KnownHw;
		TraceLogSource UnknownHw;
		TraceLogSource DMAhw;
		TraceLogSource IPU;

		TraceLogSource DMAC;
		TraceLogSource Counters;
		TraceLogSource SPR;
		TraceLogSource VIF;
		TraceLogSource GIF;

		EeSources();
	} EE;

	struct IopSources
	{
		TraceLogSource Bios;
		TraceLogSource Memcards;
		TraceLogSource PAD;

		TraceLogSource R3000A;
		TraceLogSource COP2;
		TraceLogSource Memory;

		TraceLogSource KnownHw;
		TraceLogSource UnknownHw;
		TraceLogSource DMAhw;

		TraceLogSource DMAC;
		TraceLogSource Counters;
		TraceLogSource CDVD;

		IopSources();
	} IOP;

	CoreTraceSources();
};

// A trace line: the source's prefix, then the formatted text, handed to the source as one line.
// Callers test IsActive() first. Both return false.
bool DebugTraceWrite(const TraceLogSource& source, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool DebugTraceWriteV(const TraceLogSource& source, const char* fmt, va_list args);

extern CoreConsoleSources SysConsole;
extern CoreTraceSources SysTrace;

constexpr int TraceLogSourceCount = 32;

// The 32 trace sources in the order the settings dialog and the ini group list them.
TraceLogSource* const* TraceLogSourceList();

// The ini key of a trace source: its category, ".", its name ("EE.Disasm.R5900", ".SIF").
wxString TraceLogSourceKey(const TraceLogSource& source);

// Loads or saves every trace source's flag under the ini group "TraceLogSources" (default off).
void TraceLogSourcesLoadSave(IniAccess& ini);
