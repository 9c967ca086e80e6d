#include "RomMachine.h"

#include "CDVD/CdvdSource.h"
#include "CDVD/CdvdSourceType.h"
#include "Config.h"
#include "EE/Counters.h"
#include "EE/EventTest.h"
#include "EE/Interpreter.h"
#include "EE/R5900.h"
#include "GS/MtgsThread.h"
#include "IOP/IopHle.h"
#include "IOP/McdFile.h"
#include "IOP/R3000A.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "Memory/R5900Exceptions.h"
#include "SaveState.h"
#include "System/CoreMachine.h"
#include "System/CpuProviderPack.h"
#include "System/CpuProviders.h"
#include "System/HostVmMemory.h"
#include "System/SysCorePlugins.h"
#include "System/SysCoreThread.h"
#include "debug/TraceLog.h"

#include "Utilities/Exceptions.h"

#include <wx/filename.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace RomHarness
{
namespace
{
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
// The process's machine memory (the core's own GetVmMemory), reserved once at the machine's fixed addresses, like
// the program's.
HostVmMemory& Vm()
{
	static const bool reserved = (GetVmMemory().ReserveAll(), true);
	(void)reserved;
	return GetVmMemory();
}

std::string Utf8(const wxString& text)
{
	return std::string(text.utf8_str());
}

// The run in progress, shared by the test thread and the core thread's vsync hook.
struct RunState
{
	std::mutex lock;
	std::condition_variable changed;
	u32 maxFrames = 0;
	u32 frames = 0;
	bool ended = false;    // set by the core thread: a vsync ended the run, or the reset failed
	bool released = false; // set by the test thread once it has read the machine
	RunEnd end = RunEnd::FrameLimit;
	std::string fault;
};
RunState* s_run = nullptr;
bool s_machineExists = false;

void EndRun(RunEnd end, const std::string& fault = {})
{
	std::unique_lock<std::mutex> lock(s_run->lock);
	s_run->end = end;
	s_run->fault = fault;
	s_run->ended = true;
	s_run->changed.notify_all();
}

// The machine's reset as the core thread runs it (CoreMachine: the EE's reset, which resets the whole machine,
// memory with the ROM as its BIOS, EE, EE hardware, counters, IOP); a ROM the BIOS loader refuses ends the run as
// a fault.
void ResetMachine()
{
	try
	{
		CoreMachine.cpuReset();
	}
	catch (const Exception::BaseException& ex)
	{
		EndRun(RunEnd::Fault, Utf8(ex.DiagMsg()));
		throw;
	}
}

// Every other step is the machine's own.
const CoreThreadMachine& RomCoreMachine()
{
	static const CoreThreadMachine machine = []
	{
		CoreThreadMachine steps = CoreMachine;
		steps.cpuReset = ResetMachine;
		return steps;
	}();
	return machine;
}

// At every vsync, on the core thread: the run ends when both pages are done or the frame limit is reached, and
// the core thread then waits until the harness has read the machine.
void OnVsync()
{
	GetCoreThread().PerVsync(); // the program's own step: patches and cheats, when they are on
	RunState& run = *s_run;
	++run.frames;
	const bool done = RomMachine::ReadPage(false).IsDone() && RomMachine::ReadPage(true).IsDone();
	if (!done && run.frames < run.maxFrames)
		return;
	EndRun(done ? RunEnd::Done : RunEnd::FrameLimit);
	std::unique_lock<std::mutex> lock(run.lock);
	run.changed.wait(lock, [&run] { return run.released; });
}

// The plug-ins of the slots, in slot order; the GS slot is the setup's.
const char* const SlotPlugins[PluginId_Count] = {
	nullptr,
	TAVRI_PLUGIN_DIR "/Dorvin.so",
	TAVRI_TEST_PLUGIN_DIR "/NullSpu2.so",
	TAVRI_PLUGIN_DIR "/Pellin.so",
	TAVRI_PLUGIN_DIR "/Temlo.so",
	TAVRI_PLUGIN_DIR "/Surrel.so",
	TAVRI_PLUGIN_DIR "/Gavrin.so",
};

std::string AbsolutePath(const std::string& path)
{
	std::error_code ignored;
	return path.empty() ? path : std::filesystem::absolute(path, ignored).string();
}

// A new folder for one run's plug-in settings and logs, with the "logs" folder the plug-ins write to when the
// host names none; empty when none can be made (the plug-ins then use the current folder).
std::string MakeRunFolder()
{
	std::error_code error;
	const std::filesystem::path base = std::filesystem::temp_directory_path(error);
	if (error)
		return {};
	std::string pattern = (base / "tavri-rom-XXXXXX").string();
	if (!mkdtemp(pattern.data()))
		return {};
	const std::filesystem::path folder(pattern);
	std::filesystem::create_directory(folder / "logs", error);
	// Dorvin looks for its settings file in "inis" of the current folder and, when it is missing there, writes one
	// beside the program, a file every run would share: an empty one here keeps it to reading.
	std::filesystem::create_directory(folder / "inis", error);
	std::FILE* settings = std::fopen((folder / "inis" / "dorvin.ini").c_str(), "w");
	if (settings)
		std::fclose(settings);
	return pattern;
}

// A state of the machine, taken as the program's savestates take one: the core thread paused at its state check
// (plug-ins open), the whole machine through a state stream. Empty, with the reason in fault, when it fails.
std::vector<u8> SaveMachine(SysCoreThread& core, std::string& fault)
{
	core.Pause();
	try
	{
		SafeArray<u8> buffer(L"RomMachine state");
		StateSaver saver(buffer);
		saver.FreezeAll();
		return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + saver.GetCurrentPos());
	}
	catch (const Exception::BaseException& ex)
	{
		fault = "the state could not be saved: " + Utf8(ex.DiagMsg());
		return {};
	}
}

// The recording GS plug-in's own record, read through a second handle on the library.
std::vector<RunReport::GsCall> ReadGsRecord(const std::string& path)
{
	std::vector<RunReport::GsCall> calls;
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (!handle)
		return calls;
	using CountFn = u32 (*)();
	using TextFn = const char* (*)(u32);
	using BytesFn = const u8* (*)(u32, u32*);
	const auto count = reinterpret_cast<CountFn>(dlsym(handle, "RecordingGs_CallCount"));
	const auto text = reinterpret_cast<TextFn>(dlsym(handle, "RecordingGs_CallText"));
	const auto bytes = reinterpret_cast<BytesFn>(dlsym(handle, "RecordingGs_CallBytes"));
	if (count && text && bytes)
	{
		for (u32 i = 0, n = count(); i < n; ++i)
		{
			u32 size = 0;
			const u8* data = bytes(i, &size);
			calls.push_back({text(i), std::vector<u8>(data, data + size)});
		}
	}
	dlclose(handle);
	return calls;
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

RomMachine::RomMachine(const std::string& romPath, const MachineSetup& setup)
	: m_romPath(AbsolutePath(romPath)), m_setup(setup)
{
	// The run takes place in a folder of its own (see Run): relative names are resolved now.
	for (std::string* path : {&m_setup.discImage, &m_setup.memoryCard, &m_setup.gsPlugin, &m_setup.bootElf})
		*path = AbsolutePath(*path);
	if (s_machineExists)
		throw std::logic_error("RomMachine: one machine at a time");
	s_machineExists = true;
}

RomMachine::~RomMachine()
{
	s_machineExists = false;
}

RunReport RomMachine::Run(const RunLimits& limits)
{
	RunState run;
	run.maxFrames = limits.maxFrames ? limits.maxFrames : 1;
	s_run = &run;
	{
		std::lock_guard<std::mutex> lock(s_consoleLock);
		s_lines.clear();
		s_partial.clear();
	}

	const EmuSettings savedSettings = []
	{
		EmuSettings copy;
		copy.CopyFrom(EmuConfig);
		return copy;
	}();
	EmuConfig.BiosFilename = wxFileName(wxString::FromUTF8(m_romPath.c_str()));
	EmuConfig.GS.FrameLimitEnable = false; // as fast as the host goes
	SysConsole.eeConsole.Enabled = true;
	SysConsole.iopConsole.Enabled = true;
	RunReport report;
	// The EE talks to the core thread as in the program, except that every vsync also checks the pages.
	const EeCoreThreadHooks savedHooks = eeCoreThreadHooks;
	ConnectEeToCoreThread();
	eeCoreThreadHooks.perVsync = OnVsync;
	const std::string savedHostRoot = hleHostRoot;
	Vm();
	// The engines as the program makes them, once per process, and the settings choose the interpreters for all
	// four processors; the core thread applies the choice when it first resets its execution caches.
	static SysCpuProviderPack* const providers = new SysCpuProviderPack;
	(void)providers;
	EmuConfig.Cpu.Recompiler.EnableEE = false;
	EmuConfig.Cpu.Recompiler.EnableIOP = false;
	EmuConfig.Cpu.Recompiler.EnableVU0 = false;
	EmuConfig.Cpu.Recompiler.EnableVU1 = false;
	SetConsoleWriter(CaptureWriter);

	// Every slot holds a plug-in a user could run without a screen or a sound card: the minimal plug-ins, the null
	// SPU2 and the recording GS (or the setup's GS plug-in). Their settings and logs go to a folder of this run's
	// own, which is also the current folder while it runs (some plug-ins write beside it whatever the host says),
	// so runs side by side never share a file and nothing is left in the build tree.
	SysCorePlugins plugins;
	SetCorePlugins(&plugins);
	const std::string pluginFolder = MakeRunFolder();
	std::error_code folderError;
	const std::filesystem::path savedFolder = std::filesystem::current_path(folderError);
	if (!pluginFolder.empty())
	{
		std::filesystem::current_path(pluginFolder, folderError);
		plugins.SetSettingsFolder(wxString::FromUTF8(pluginFolder.c_str()));
		plugins.SetLogFolder(wxString::FromUTF8(pluginFolder.c_str()));
	}
	// The card component of the plug-in table's "Mcd" row, with one card in port 0: the plug-in manager makes the
	// instance when it initialises the plug-ins and opens it with them.
	mcdSlotSettings[0].path = wxString::FromUTF8(m_setup.memoryCard.c_str());
	mcdSlotSettings[0].enabled = !m_setup.memoryCard.empty();
	const std::string gsPlugin =
		m_setup.gsPlugin.empty() ? std::string(TAVRI_TEST_PLUGIN_DIR "/RecordingGs.so") : m_setup.gsPlugin;
	std::string pluginFault;
	{
		wxString files[PluginId_Count];
		for (s32 id = 0; id < PluginId_Count; ++id)
			files[id] = wxString::FromUTF8(id == PluginId_GS ? gsPlugin.c_str() : SlotPlugins[id]);
		try
		{
			plugins.Load(files);
			// A GS that cannot open is a fault of the setup, reported before the machine starts.
			plugins.Init();
			plugins.OpenOne(PluginId_GS);
			mtgsThread.WaitForOpen();
		}
		catch (const Exception::BaseException& ex)
		{
			pluginFault = Utf8(ex.DiagMsg());
		}
		for (s32 id = 0; id < PluginId_Count; ++id)
			report.plugins.push_back(Utf8(plugins.GetName(id)));
	}
	auto core = std::make_unique<SysCoreThread>();
	core->SetMachine(&RomCoreMachine());
	if (!m_setup.bootElf.empty())
		core->SetBootElf(wxString::FromUTF8(m_setup.bootElf.c_str()));
	SetCoreThread(core.get());

	// The disc goes into the drive before the machine starts, as a boot does it.
	cdvdSelectSource(m_setup.discImage.empty() ? CDVDsrc_NoDisc : CDVDsrc_Iso);
	cdvdSetSourceFile(CDVDsrc_Iso, wxString::FromUTF8(m_setup.discImage.c_str()));
	if (!pluginFault.empty())
	{
		run.ended = true;
		run.released = true;
		run.end = RunEnd::Fault;
		run.fault = "the plug-ins could not be loaded and opened: " + pluginFault;
	}
	else if (!m_setup.discImage.empty() && !cdvdSourceOpen())
	{
		run.ended = true;
		run.released = true;
		run.end = RunEnd::Fault;
		run.fault = "the disc image " + m_setup.discImage + " could not be opened";
	}
	else
	{
		core->Start();
		if (!m_setup.state.empty())
		{
			try
			{
				// A state goes only into a machine that stands still: wait until the new thread has closed.
				core->Suspend();
				core->LoadStateCopy(m_setup.state);
			}
			catch (const Exception::BaseException& ex)
			{
				EndRun(RunEnd::Fault, "the state could not be loaded: " + Utf8(ex.DiagMsg()));
			}
		}
		if (!run.ended)
			core->Resume();
	}
	bool ended = false;
	{
		std::unique_lock<std::mutex> lock(run.lock);
		ended = run.changed.wait_for(lock, std::chrono::seconds(limits.timeoutSeconds), [&run] { return run.ended; });
	}
	if (!ended)
	{
		// Stop it first: the machine is read only while it stands still.
		core->Cancel(wxTimeSpan(0, 0, 5));
		report.end = RunEnd::TimedOut;
	}
	else
	{
		report.end = run.end;
		report.fault = run.fault;
	}

	// The core thread waits at a vsync (or has ended): read the machine.
	report.frames = run.frames;
	report.eeCycle = cpuRegs.cycle;
	report.iopCycle = psxRegs.cycle;
	report.ee = ReadPage(false);
	report.iop = ReadPage(true);
	if (pluginFault.empty())
	{
		// Everything the core thread queued has reached the plug-in once the worker's ring is empty.
		if (mtgsThread.IsRunning() && mtgsThread.IsPluginOpened())
			mtgsThread.WaitForIdle();
		report.gsCalls = ReadGsRecord(gsPlugin);
	}
	{
		std::lock_guard<std::mutex> lock(s_consoleLock);
		report.console = s_lines;
		if (!s_partial.empty())
			report.console.push_back({s_partialColour, s_partial});
	}

	{
		std::lock_guard<std::mutex> lock(run.lock);
		run.released = true;
		run.changed.notify_all();
	}
	if (limits.saveState && (report.end == RunEnd::Done || report.end == RunEnd::FrameLimit))
		report.state = SaveMachine(*core, report.fault);
	if (core->IsRunning())
		core->Cancel(true);
	SetCoreThread(nullptr);
	core.reset();
	cdvdSourceClose();
	cdvdSelectSource(CDVDsrc_NoDisc);
	cdvdSetSourceFile(CDVDsrc_Iso, wxString());
	plugins.Close();
	plugins.Shutdown();
	plugins.Unload();
	SetCorePlugins(nullptr);
	mcdSlotSettings[0] = McdSlotSettings();
	if (!pluginFolder.empty())
	{
		std::filesystem::current_path(savedFolder, folderError);
		std::filesystem::remove_all(pluginFolder, folderError);
	}

	SetConsoleWriter(DebuggerConsoleWriter);
	eeCoreThreadHooks = savedHooks;
	hleHostRoot = savedHostRoot;
	EmuConfig.CopyFrom(savedSettings);
	s_run = nullptr;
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

void RomMachine::EeWrite32(u32 physical, u32 value)
{
	if (eeMemory && physical <= EeMemoryLayout::MainSize - 4)
		std::memcpy(eeMemory->Main + physical, &value, 4);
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
	static const char* const slots[] = {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"};
	std::string out = "plug-ins:";
	for (size_t id = 0; id < report.plugins.size() && id < std::size(slots); ++id)
		out += std::string(id ? ", " : " ") + slots[id] + " " + report.plugins[id];
	out += "\n";
	for (const ConsoleLine& line : report.console)
	{
		const char* source = line.colour == ConsoleColor::Cyan     ? "EE "
							 : line.colour == ConsoleColor::Yellow ? "IOP"
																   : "log";
		out += std::string(source) + " | " + line.text + "\n";
	}
	// Runs of the same call (a GSvsync every frame) are one line with their count.
	for (size_t i = 0, n = report.gsCalls.size(); i < n;)
	{
		const RunReport::GsCall& call = report.gsCalls[i];
		size_t same = 1;
		while (i + same < n && report.gsCalls[i + same].text == call.text &&
			   report.gsCalls[i + same].bytes.size() == call.bytes.size())
			++same;
		out += "GS  | " + call.text + (call.bytes.empty() ? "" : " (" + std::to_string(call.bytes.size()) + " bytes)") +
			   (same > 1 ? " x" + std::to_string(same) : "") + "\n";
		i += same;
	}
	FormatPage(out, "EE", report.ee, false);
	FormatPage(out, "IOP", report.iop, true);
	switch (report.end)
	{
		case RunEnd::Done: out += "end: both pages done"; break;
		case RunEnd::FrameLimit: out += "end: frame limit reached"; break;
		case RunEnd::Fault: out += "end: fault: " + report.fault; break;
		case RunEnd::TimedOut: out += "end: timed out, the core thread was stopped"; break;
	}
	out += " after " + std::to_string(report.frames) + " frames\n";
	out += "cycles: EE " + std::to_string(report.eeCycle) + ", IOP " + std::to_string(report.iopCycle) + "\n";
	return out;
}
} // namespace RomHarness
