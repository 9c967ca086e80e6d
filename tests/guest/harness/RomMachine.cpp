#include "RomMachine.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "Hw/EeHwPages.h"
#include "IOP/R3000A.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "Memory/R5900Exceptions.h"
#include "System/CpuProviders.h"
#include "System/HostVmMemory.h"
#include "debug/TraceLog.h"

#include "Utilities/Exceptions.h"

#include <wx/filename.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include <xmmintrin.h>

namespace RomHarness
{
namespace
{
// The EE runs at 294.912 MHz; an NTSC field lasts 1/59.94 s.
constexpr s32 FieldCycles = 4920115;
// The EE's time between two looks at the IOP when the harness runs the IOP itself. Short enough that a
// mailbox round trip takes a few slices, long enough to keep the loop cheap.
constexpr s32 SliceCycles = 2048;
// Straight-line code does not move the cycle counter: a frame also ends after this many instructions.
constexpr u64 FrameInstructions = FieldCycles;

// ---------------------------------------------------------------------------------------------------------
//  Console capture: finished lines with the colour they were written in
// ---------------------------------------------------------------------------------------------------------
std::mutex s_consoleLock;
std::vector<ConsoleLine> s_lines;
std::string s_partial;
ConsoleColor s_partialColour = ConsoleColor::Default;

void CaptureText(const wxString& text, bool endLine)
{
	const std::string utf8(text.utf8_str());
	const ConsoleColor colour = Console.GetColor();
	std::lock_guard<std::mutex> lock(s_consoleLock);
	if (s_partial.empty())
		s_partialColour = colour;
	for (char c : utf8)
	{
		if (c == '\n')
		{
			s_lines.push_back({s_partialColour, s_partial});
			s_partial.clear();
			s_partialColour = colour;
		}
		else
			s_partial += c;
	}
	if (endLine)
	{
		s_lines.push_back({s_partialColour, s_partial});
		s_partial.clear();
	}
}

const ConsoleSink CaptureWriter = {
	[](const wxString& text) { CaptureText(text, false); },
	[](const wxString& text) { CaptureText(text, true); },
	[](ConsoleColor) {},
	[](const wxString& text) { CaptureText(text, false); },
	[] { CaptureText(wxString(), true); },
	[](const wxString&) {},
	0,
};

// ---------------------------------------------------------------------------------------------------------
//  The machine
// ---------------------------------------------------------------------------------------------------------
// Reserved once per process at the machine's fixed addresses, like the program's own.
HostVmMemory& Vm()
{
	static HostVmMemory vm;
	static const bool reserved = (vm.ReserveAll(), true);
	(void)reserved;
	return vm;
}

u32 s_vsyncs = 0;
bool s_machineExists = false;

std::string Utf8(const wxString& text)
{
	return std::string(text.utf8_str());
}
} // namespace

std::vector<std::string> RunReport::LinesIn(ConsoleColor colour) const
{
	std::vector<std::string> lines;
	for (const ConsoleLine& line : console)
		if (line.colour == colour)
			lines.push_back(line.text);
	return lines;
}

RomMachine::RomMachine(const std::string& romPath)
{
	if (s_machineExists)
		throw std::logic_error("RomMachine: one machine at a time");
	s_machineExists = true;

	SysConsole.eeConsole.Enabled = true;
	SysConsole.iopConsole.Enabled = true;
	EmuConfig.BiosFilename = wxFileName(wxString::FromUTF8(romPath.c_str()));
	eeActiveProvider = &eeInterpreterProvider;
	iopActiveProvider = &iopInterpreterProvider;

	SetConsoleWriter(CaptureWriter);
	try
	{
		// The order of the core thread's CPU reset: memory (which loads the BIOS and builds the maps), then the
		// EE, its hardware and the IOP.
		Vm().ResetAll();
		eeCpuReset();
		eeHwReset();
		iopCpuReset();
	}
	catch (const Exception::BaseException& ex)
	{
		m_bootFault = Utf8(ex.DiagMsg());
	}
	SetConsoleWriter(DebuggerConsoleWriter);

	m_iopSyncSeen = iopLastSyncCycle;
	m_iopGivenUpTo = cpuRegs.cycle;
	m_iopCredit = 0;
}

RomMachine::~RomMachine()
{
	s_machineExists = false;
}

void RomMachine::GiveIopTime()
{
	if (iopLastSyncCycle != m_iopSyncSeen)
	{
		// The event test runs the IOP: leave it to it.
		m_iopSyncSeen = iopLastSyncCycle;
		m_iopGivenUpTo = cpuRegs.cycle;
		return;
	}
	m_iopCredit += static_cast<s32>(cpuRegs.cycle - m_iopGivenUpTo);
	m_iopGivenUpTo = cpuRegs.cycle;
	if (m_iopCredit > 0)
	{
		iopEventTest();
		m_iopCredit = iopActiveProvider->runSlice(m_iopCredit);
	}
}

bool RomMachine::RunFrame(RunReport& report)
{
	const u32 vsyncsBefore = s_vsyncs;
	const u32 frameStart = cpuRegs.cycle;
	u64 frameInstructions = 0;
	for (;;)
	{
		const u32 sliceStart = cpuRegs.cycle;
		u32 steps = 0;
		while (static_cast<s32>(cpuRegs.cycle - sliceStart) < SliceCycles && steps < SliceCycles)
		{
			eeInterpExecOne();
			++steps;
		}
		frameInstructions += steps;
		report.eeInstructions += steps;
		GiveIopTime();
		if (s_vsyncs != vsyncsBefore)
			return true;
		if (s_vsyncs == 0 &&
			(static_cast<s32>(cpuRegs.cycle - frameStart) >= FieldCycles || frameInstructions >= FrameInstructions))
			return true;
	}
}

RunReport RomMachine::Run(const RunLimits& limits)
{
	RunReport report;
	{
		std::lock_guard<std::mutex> lock(s_consoleLock);
		s_lines.clear();
		s_partial.clear();
	}
	SetConsoleWriter(CaptureWriter);
	const EeCoreThreadHooks savedHooks = eeCoreThreadHooks;
	eeCoreThreadHooks.perVsync = [] { ++s_vsyncs; };
	const u32 vsyncsAtStart = s_vsyncs;
	const u32 hostMxcsr = _mm_getcsr();
	_mm_setcsr(eeMxcsr); // what the core thread runs the EE with

	if (!m_bootFault.empty())
	{
		report.end = RunEnd::Fault;
		report.fault = m_bootFault;
	}
	else
	{
		try
		{
			while (report.frames < limits.maxFrames)
			{
				RunFrame(report);
				++report.frames;
				if (ReadPage(false).IsDone() && ReadPage(true).IsDone())
				{
					report.end = RunEnd::Done;
					break;
				}
			}
		}
		catch (const Exception::BaseException& ex)
		{
			report.end = RunEnd::Fault;
			report.fault = Utf8(ex.DiagMsg());
		}
		catch (const BaseR5900Exception& ex)
		{
			report.end = RunEnd::Fault;
			report.fault = Utf8(ex.FormatMessage());
		}
	}

	_mm_setcsr(hostMxcsr);
	eeCoreThreadHooks = savedHooks;
	SetConsoleWriter(DebuggerConsoleWriter);

	report.vsyncs = s_vsyncs - vsyncsAtStart;
	report.eeCycle = cpuRegs.cycle;
	report.iopCycle = psxRegs.cycle;
	report.ee = ReadPage(false);
	report.iop = ReadPage(true);
	std::lock_guard<std::mutex> lock(s_consoleLock);
	report.console = s_lines;
	if (!s_partial.empty())
		report.console.push_back({s_partialColour, s_partial});
	return report;
}

u32 RomMachine::EeRead32(u32 physical)
{
	u32 value = 0;
	if (eeMemory && physical <= EeMemoryLayout::MainSize - 4)
		std::memcpy(&value, eeMemory->Main + physical, 4);
	return value;
}

std::array<u64, 2> RomMachine::EeRead128(u32 physical)
{
	std::array<u64, 2> value{};
	if (eeMemory && physical <= EeMemoryLayout::MainSize - 16)
		std::memcpy(value.data(), eeMemory->Main + physical, 16);
	return value;
}

u32 RomMachine::IopRead32(u32 physical)
{
	u32 value = 0;
	if (iopMemory && physical <= IopMemoryLayout::MainSize - 4)
		std::memcpy(&value, iopMemory->Main + physical, 4);
	return value;
}

ResultPage RomMachine::ReadPage(bool iop)
{
	const u32 base = iop ? IopResultAddress : EeResultAddress;
	auto word = [&](u32 offset) { return iop ? IopRead32(base + offset) : EeRead32(base + offset); };
	ResultPage page;
	page.magic = word(0x00);
	page.id = word(0x04);
	page.status = word(0x08);
	page.count = word(0x0C);
	page.mailbox = word(0x10);
	page.mailboxState = word(0x14);
	page.done = word(0xFFC);
	const u32 words = page.count < ResultDataWords ? page.count : ResultDataWords;
	for (u32 i = 0; i < words; ++i)
		page.data.push_back(word(0x20 + 4 * i));
	return page;
}

// ---------------------------------------------------------------------------------------------------------
//  Report text
// ---------------------------------------------------------------------------------------------------------
namespace
{
std::string Hex(u32 value)
{
	char text[12];
	std::snprintf(text, sizeof(text), "0x%08X", value);
	return text;
}

void FormatPage(std::string& out, const char* name, const ResultPage& page, bool iop)
{
	out += name;
	if (page.magic != ResultMagic)
	{
		out += " page: never set up\n";
		return;
	}
	out += page.IsDone() ? " page: done" : " page: not done";
	out += ", status " + Hex(page.status) +
		   (page.status == 0               ? " (pass)"
			: page.status == ResultRunning ? " (running)"
										   : "");
	out += ", " + std::to_string(page.count) + " data words";
	if (iop)
		out += ", mailbox " + Hex(page.mailbox) + " (" + std::to_string(page.mailboxState) + " requests served)";
	else
		out += ", mailbox " + Hex(page.mailbox) +
			   (page.mailboxState == MailboxAnswered   ? " (answered)"
				: page.mailboxState == MailboxTimedOut ? " (timed out)"
													   : " (not asked)");
	out += "\n";
	for (size_t i = 0; i < page.data.size(); i += 4)
	{
		char at[16];
		std::snprintf(at, sizeof(at), "  [%3zu]", i);
		out += at;
		for (size_t j = i; j < i + 4 && j < page.data.size(); ++j)
			out += " " + Hex(page.data[j]);
		out += "\n";
	}
}
} // namespace

std::string FormatReport(const RunReport& report)
{
	std::string out;
	for (const ConsoleLine& line : report.console)
	{
		const char* source = line.colour == ConsoleColor::Cyan     ? "EE "
							 : line.colour == ConsoleColor::Yellow ? "IOP"
																   : "log";
		out += std::string(source) + " | " + line.text + "\n";
	}
	FormatPage(out, "EE", report.ee, false);
	FormatPage(out, "IOP", report.iop, true);
	switch (report.end)
	{
		case RunEnd::Done: out += "end: both pages done"; break;
		case RunEnd::FrameLimit: out += "end: frame limit reached"; break;
		case RunEnd::Fault: out += "end: fault: " + report.fault; break;
	}
	out += " after " + std::to_string(report.frames) + " frames (" + std::to_string(report.vsyncs) + " vsyncs)\n";
	out += "cycles: EE " + std::to_string(report.eeCycle) + ", IOP " + std::to_string(report.iopCycle) +
		   ", EE instructions " + std::to_string(report.eeInstructions) + "\n";
	return out;
}
} // namespace RomHarness
