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
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
	bool endWhenDone = true;
	u32 frames = 0;
	bool ended = false;    // set by the core thread: a vsync ended the run, or the reset failed
	bool released = false; // set by the test thread once it has read the machine
	RunEnd end = RunEnd::FrameLimit;
	std::string fault;
	// The vsyncs at which the machine stops for a state or for the harness's work and goes on (RunLimits::saveAt,
	// RunLimits::pauseAt), and whether it stands at one now.
	std::vector<u32> saveAt;
	std::vector<u32> pauseAt;
	bool atSavePoint = false;
};

bool Holds(const std::vector<u32>& vsyncs, u32 vsync)
{
	return std::find(vsyncs.begin(), vsyncs.end(), vsync) != vsyncs.end();
}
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

// On the core thread, once the run has ended: waits until the harness has read the machine, or until it asks the
// machine to stop (a pause for a state): the EE then leaves at the end of this event test, at this very vsync.
void WaitUntilReleased()
{
	RunState& run = *s_run;
	std::unique_lock<std::mutex> lock(run.lock);
	while (!run.released && !(eeCoreThreadHooks.isRunning && !eeCoreThreadHooks.isRunning()))
		run.changed.wait_for(lock, std::chrono::milliseconds(1));
}

// ---------------------------------------------------------------------------------------------------------
//  The payloads' own counts
// ---------------------------------------------------------------------------------------------------------
// Where each payload is entered and where its return lands, as the ROM lists them (rom_marks, rom/reset.S): the
// harness watches these addresses with the processors' execution marks.
constexpr u32 RomMarksOffset = 0x480;
constexpr u32 RomMarksMagic = 0x534B524D; // "MRKS"

struct RomMarks
{
	bool found = false;
	u32 address[2][2] = {}; // [EE, IOP][entry, return]
};

RomMarks ReadRomMarks(const std::string& romPath)
{
	RomMarks marks;
	std::ifstream file(romPath, std::ios::binary);
	u32 words[5] = {};
	if (!file.seekg(RomMarksOffset) || !file.read(reinterpret_cast<char*>(words), sizeof(words)) ||
		words[0] != RomMarksMagic)
		return marks;
	marks.found = true;
	for (int i = 0; i < 4; ++i)
		marks.address[i / 2][i % 2] = words[1 + i];
	return marks;
}

// The counts sit in the page's header: entry cycle, return cycle, entry and return instructions (64-bit each),
// then which of the two were reached (bit 0 entry, bit 1 return).
constexpr u32 MarksOffset = 0x20;
constexpr u32 MarksReached = MarksOffset + 0x18;

// The CRC-32 of each 4 KB page of a RAM, with the marks of the result page at resultPage read as zero.
std::vector<u32> RamPageHashes(const u8* ram, u32 size, u32 resultPage)
{
	std::vector<u32> hashes;
	if (!ram)
		return hashes;
	std::vector<u8> page(4096);
	for (u32 at = 0; at < size; at += 4096)
	{
		std::memcpy(page.data(), ram + at, 4096);
		if (at == resultPage)
			std::memset(page.data() + MarksOffset, 0, 0x20);
		hashes.push_back(static_cast<u32>(crc32(0, page.data(), 4096)));
	}
	return hashes;
}

// The wall-clock side, which no page keeps: when this run saw each payload entered.
struct HostClock
{
	bool entered = false;
	std::chrono::steady_clock::time_point entry;
	double seconds = -1;
};
HostClock s_hostClock[2];

void PageWrite32(bool iop, u32 offset, u32 value)
{
	const u32 address = (iop ? IopResultAddress : EeResultAddress) + offset;
	if (iop)
	{
		if (iopMemory && address <= IopMemoryLayout::MainSize - 4)
			std::memcpy(iopMemory->Main + address, &value, 4);
	}
	else
		RomMachine::EeWrite32(address, value);
}

u32 PageRead32(bool iop, u32 offset)
{
	const u32 address = (iop ? IopResultAddress : EeResultAddress) + offset;
	return iop ? RomMachine::IopRead32(address) : RomMachine::EeRead32(address);
}

// On the processor's thread, where a taken branch landed on a watched address: mark 0 is the payload's entry
// (counted the first time only: a payload may branch back to its first instruction), mark 1 its return.
void ReachMark(bool iop, u32 mark)
{
	const u32 reached = PageRead32(iop, MarksReached);
	if (mark == 0 && (reached & 1))
		return;
	const u32 cycle = iop ? psxRegs.cycle : cpuRegs.cycle;
	const u64 instructions = iop ? iopInstructionsRetired : eeInstructionsRetired;
	PageWrite32(iop, MarksOffset + 4 * mark, cycle);
	PageWrite32(iop, MarksOffset + 8 + 8 * mark, static_cast<u32>(instructions));
	PageWrite32(iop, MarksOffset + 12 + 8 * mark, static_cast<u32>(instructions >> 32));
	PageWrite32(iop, MarksReached, reached | (1u << mark));

	HostClock& clock = s_hostClock[iop];
	const auto now = std::chrono::steady_clock::now();
	if (mark == 0)
	{
		clock.entered = true;
		clock.entry = now;
	}
	else if (clock.entered && clock.seconds < 0)
		clock.seconds = std::chrono::duration<double>(now - clock.entry).count();
}

// ---------------------------------------------------------------------------------------------------------
//  The engines
// ---------------------------------------------------------------------------------------------------------
EngineChoice ActiveEngines()
{
	EngineChoice engines;
	const auto vu = [](const VuCpuProvider* provider, VuProviderSlot interp)
	{
		const SysCpuProviderPack* pack = GetCpuProviderPack();
		return pack && provider && provider != pack->GetVuProvider(interp) ? Engine::Recompiler : Engine::Interpreter;
	};
	engines.ee = eeActiveProvider == &eeRecompilerProvider ? Engine::Recompiler : Engine::Interpreter;
	engines.iop = iopActiveProvider == &iopRecompilerProvider ? Engine::Recompiler : Engine::Interpreter;
	engines.vu0 = vu(activeVu0Provider, VuSlot_Interp0);
	engines.vu1 = vu(activeVu1Provider, VuSlot_Interp1);
	if (const SysCpuProviderPack* pack = GetCpuProviderPack())
		engines.superVu = (activeVu0Provider && activeVu0Provider == pack->GetVuProvider(VuSlot_SuperVu0)) ||
						  (activeVu1Provider && activeVu1Provider == pack->GetVuProvider(VuSlot_SuperVu1));
	return engines;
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
	if (Holds(run.saveAt, run.frames) || Holds(run.pauseAt, run.frames))
	{
		// Stand still until the harness has asked for the pause its state needs.
		{
			std::lock_guard<std::mutex> lock(run.lock);
			run.atSavePoint = true;
			run.changed.notify_all();
		}
		WaitUntilReleased();
		return;
	}
	const bool done = RomMachine::ReadPage(false).IsDone() && RomMachine::ReadPage(true).IsDone();
	if ((!done || !run.endWhenDone) && (run.maxFrames == 0 || run.frames < run.maxFrames))
		return;
	EndRun(done ? RunEnd::Done : RunEnd::FrameLimit);
	WaitUntilReleased();
}

// The text of a CPU exception of the host that the EE raised: what it did and the instruction that did it (the
// register file's pc has already passed it, as the engines leave it).
std::string DescribeCpuException(const BaseR5900Exception& ex)
{
	char text[96];
	const u32 pc = ex.GetPc() - 4;
	if (const auto* error = dynamic_cast<const R5900Exception::BaseAddressError*>(&ex))
	{
		const bool tlb = dynamic_cast<const R5900Exception::TLBMiss*>(&ex) != nullptr;
		std::snprintf(text, sizeof(text), "EE %s: %s of 0x%08X at pc 0x%08X", tlb ? "TLB miss" : "address error",
					  error->OnWrite ? "store" : "load", error->Address, pc);
		return text;
	}
	std::snprintf(text, sizeof(text), " at pc 0x%08X", pc);
	return "EE exception: " + Utf8(ex.Message()) + text;
}

// The core thread of the harness catches the CPU exceptions of the host around the run, as the program's core
// thread does: the run ends with the exception as its reason, and the machine waits to be read.
class RomCoreThread final : public SysCoreThread
{
protected:
	void ExecuteCpu() override
	{
		try
		{
			SysCoreThread::ExecuteCpu();
		}
		catch (const BaseR5900Exception& ex)
		{
			EndRun(RunEnd::CpuException, DescribeCpuException(ex));
			WaitUntilReleased();
		}
	}
};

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

// The folder for one run's plug-in settings and logs (the given one, made when missing, or a new temporary one),
// with the "logs" folder the plug-ins write to when the host names none; empty when none can be made (the
// plug-ins then use the current folder).
std::string MakeRunFolder(const std::string& given)
{
	std::error_code error;
	std::string made = given;
	if (given.empty())
	{
		const std::filesystem::path base = std::filesystem::temp_directory_path(error);
		if (error)
			return {};
		made = (base / "tavri-rom-XXXXXX").string();
		if (!mkdtemp(made.data()))
			return {};
	}
	else if (std::filesystem::create_directories(given, error); error)
		return {};
	const std::filesystem::path folder(made);
	std::filesystem::create_directory(folder / "logs", error);
	return made;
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

// The harness's work at a pause point (RunLimits::pauseAt), once the GS worker has shown what the machine sent it.
void AtPause(const RunLimits& limits, u32 vsync)
{
	if (mtgsThread.IsRunning() && mtgsThread.IsPluginOpened())
		mtgsThread.WaitForIdle();
	if (limits.atPause)
		limits.atPause(vsync);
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
	for (std::string* path : {&m_setup.discImage, &m_setup.memoryCard, &m_setup.gsPlugin, &m_setup.bootElf,
							  &m_setup.hostFolder, &m_setup.runFolder})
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
	run.maxFrames = limits.maxFrames;
	run.endWhenDone = limits.endWhenDone;
	run.saveAt = limits.saveAt;
	run.pauseAt = limits.pauseAt;
	s_run = &run;
	s_hostClock[0] = s_hostClock[1] = HostClock();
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
	if (!m_setup.hostFolder.empty())
		hleHostSetRootFromElfPath((std::filesystem::path(m_setup.hostFolder) / "boot.elf").c_str());
	Vm();
	SetConsoleWriter(CaptureWriter);
	// The engines as the program makes them, once per process; the settings choose each processor's engine as the
	// setup asks, less the recompilers this build does not have (the pack warns of each), and the core thread
	// applies the choice when it first resets its execution caches.
	static SysCpuProviderPack* const providers = new SysCpuProviderPack;
	{
		EmuSettings::RecompilerOptions& rec = EmuConfig.Cpu.Recompiler;
		rec.EnableEE = m_setup.engines.ee == Engine::Recompiler;
		rec.EnableIOP = m_setup.engines.iop == Engine::Recompiler;
		rec.EnableVU0 = m_setup.engines.vu0 == Engine::Recompiler;
		rec.EnableVU1 = m_setup.engines.vu1 == Engine::Recompiler;
		rec.UseMicroVU0 = rec.UseMicroVU1 = !m_setup.engines.superVu;
		rec = providers->SettleRecompilers(rec);
	}
	report.asked = m_setup.engines;

	// The payloads' counts, taken where the ROM says its payloads begin and return.
	const RomMarks marks = ReadRomMarks(m_romPath);
	const CpuExecutionMarks savedMarks[2] = {eeExecutionMarks, iopExecutionMarks};
	if (marks.found)
	{
		eeExecutionMarks = {{marks.address[0][0], marks.address[0][1]}, [](u32 mark) { ReachMark(false, mark); }};
		iopExecutionMarks = {{marks.address[1][0], marks.address[1][1]}, [](u32 mark) { ReachMark(true, mark); }};
	}

	// Every slot holds a plug-in a user could run without a screen or a sound card: the minimal plug-ins, the null
	// SPU2 and the recording GS (or the setup's GS plug-in). Their settings and logs go to a folder of this run's
	// own, which is also the current folder while it runs (some plug-ins write beside it whatever the host says),
	// so runs side by side never share a file. Dorvin alone keeps its setting beside the program
	// ("inis/dorvin.ini" by the test program): the first run writes the default there, and the others read it.
	SysCorePlugins plugins;
	SetCorePlugins(&plugins);
	const std::string pluginFolder = MakeRunFolder(m_setup.runFolder);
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
		{
			const char* file = SlotPlugins[id];
			if (id == PluginId_GS)
				file = gsPlugin.c_str();
			else if (id == PluginId_PAD && !m_setup.padPlugin.empty())
				file = m_setup.padPlugin.c_str();
			files[id] = wxString::FromUTF8(file);
		}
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
	auto core = std::make_unique<RomCoreThread>();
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
				if (limits.saveLoadedState)
					report.loadedState = SaveMachine(*core, report.fault);
				if (Holds(limits.pauseAt, 0))
					AtPause(limits, 0);
			}
			catch (const Exception::BaseException& ex)
			{
				EndRun(RunEnd::Fault, "the state could not be loaded: " + Utf8(ex.DiagMsg()));
			}
		}
		if (!run.ended)
			core->Resume();
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
	const auto waitForEnd = [&]
	{
		u32 point = 0;
		for (;;)
		{
			{
				std::unique_lock<std::mutex> lock(run.lock);
				if (!run.changed.wait_until(lock, deadline, [&run] { return run.ended || run.atSavePoint; }))
					return false;
				if (run.ended)
					return true;
				run.atSavePoint = false;
				point = run.frames;
			}
			// A save point: the pause lets the EE finish this vsync's event test, the state is taken, and the run
			// goes on as if nothing had happened. A pause point: the same pause, and the harness's work.
			if (Holds(limits.saveAt, point))
				report.statesAt.push_back(SaveMachine(*core, report.fault));
			else
				core->Pause();
			if (Holds(limits.pauseAt, point))
				AtPause(limits, point);
			core->Resume();
		}
	};
	bool ended = waitForEnd();
	if (ended && !limits.reloadState.empty() && (run.end == RunEnd::Done || run.end == RunEnd::FrameLimit))
	{
		// Over the running machine: pause it where it stands, as a load does, put the state in and go on.
		core->Pause();
		{
			std::lock_guard<std::mutex> lock(run.lock);
			run.ended = false;
			run.frames = 0;
			run.maxFrames = limits.reloadFrames;
			run.saveAt.clear();
			run.pauseAt.clear();
		}
		s_hostClock[0] = s_hostClock[1] = HostClock();
		try
		{
			core->LoadStateCopy(limits.reloadState);
			core->Resume();
		}
		catch (const Exception::BaseException& ex)
		{
			EndRun(RunEnd::Fault, "the state could not be loaded: " + Utf8(ex.DiagMsg()));
		}
		ended = waitForEnd();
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
	if (EeRead32(EeRegisterDumpAddress + 4 * EeRegisterDumpWords) == RegisterDumpMagic)
		for (u32 i = 0; i < EeRegisterDumpWords; ++i)
			report.eeRegisters.push_back(EeRead32(EeRegisterDumpAddress + 4 * i));
	report.eeRamPages = RamPageHashes(eeMemory ? eeMemory->Main : nullptr, EeMemoryLayout::MainSize, EeResultAddress);
	report.iopRamPages =
		RamPageHashes(iopMemory ? iopMemory->Main : nullptr, IopMemoryLayout::MainSize, IopResultAddress);
	report.ee.payload.hostSeconds = s_hostClock[0].seconds;
	report.iop.payload.hostSeconds = s_hostClock[1].seconds;
	report.engines = ActiveEngines();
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

	// The state at the end: the pause lets the EE finish the event test of the vsync it stands at.
	if (limits.saveState && (report.end == RunEnd::Done || report.end == RunEnd::FrameLimit))
		report.state = SaveMachine(*core, report.fault);
	{
		std::lock_guard<std::mutex> lock(run.lock);
		run.released = true;
		run.changed.notify_all();
	}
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
		if (m_setup.runFolder.empty())
			std::filesystem::remove_all(pluginFolder, folderError);
	}

	SetConsoleWriter(DebuggerConsoleWriter);
	eeExecutionMarks = savedMarks[0];
	iopExecutionMarks = savedMarks[1];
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

std::vector<std::string> DifferingPages(const std::vector<u32>& a, const std::vector<u32>& b,
										const std::vector<u32>& skip)
{
	std::vector<std::string> pages;
	for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
		if ((i >= a.size() || i >= b.size() || a[i] != b[i]) &&
			std::find(skip.begin(), skip.end(), static_cast<u32>(i * 4096)) == skip.end())
		{
			char text[12];
			std::snprintf(text, sizeof(text), "0x%08X", static_cast<u32>(i * 4096));
			pages.push_back(text);
		}
	return pages;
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
	page.done = word(0x18);
	PayloadCounts& counts = page.payload;
	counts.entryCycle = word(MarksOffset);
	counts.returnCycle = word(MarksOffset + 4);
	counts.entryInstructions = word(MarksOffset + 8) | static_cast<u64>(word(MarksOffset + 12)) << 32;
	counts.returnInstructions = word(MarksOffset + 16) | static_cast<u64>(word(MarksOffset + 20)) << 32;
	counts.entered = (word(MarksReached) & 1) != 0;
	counts.returned = (word(MarksReached) & 2) != 0;
	const u32 words = page.count < ResultDataWords ? page.count : ResultDataWords;
	page.data.reserve(words);
	for (u32 i = 0; i < words; ++i)
		page.data.push_back(word(ResultDataOffset + 4 * i));
	return page;
}

// ---------------------------------------------------------------------------------------------------------
//  Report text
// ---------------------------------------------------------------------------------------------------------
const char* EngineName(Engine engine)
{
	return engine == Engine::Recompiler ? "recompiler" : "interpreter";
}

const char* RunEndName(RunEnd end)
{
	switch (end)
	{
		case RunEnd::Done: return "done";
		case RunEnd::FrameLimit: return "frame limit";
		case RunEnd::Fault: return "fault";
		case RunEnd::TimedOut: return "timed out";
		case RunEnd::CpuException: return "cpu exception";
	}
	return "?";
}

namespace
{
std::string Hex(u32 value)
{
	char text[12];
	std::snprintf(text, sizeof(text), "0x%08X", value);
	return text;
}

const char* SourceOf(const ConsoleLine& line)
{
	return line.colour == ConsoleColor::Cyan ? "EE" : line.colour == ConsoleColor::Yellow ? "IOP" : "log";
}

bool IsGuestLine(const ConsoleLine& line)
{
	return line.colour == ConsoleColor::Cyan || line.colour == ConsoleColor::Yellow;
}

// "EE payload: 3004 instructions, 3010 cycles, 0.000012 s host time"
std::string FormatPayload(const char* name, const PayloadCounts& counts)
{
	std::string out = std::string(name) + " payload: ";
	if (!counts.entered)
		return out + "not entered\n";
	if (!counts.returned)
		return out + "entered at cycle " + std::to_string(counts.entryCycle) + ", did not return\n";
	char text[128];
	std::snprintf(text, sizeof(text), "%llu instructions, %u cycles",
				  static_cast<unsigned long long>(counts.Instructions()), counts.Cycles());
	out += text;
	if (counts.hostSeconds >= 0)
	{
		std::snprintf(text, sizeof(text), ", %.6f s host time", counts.hostSeconds);
		out += text;
	}
	return out + "\n";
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

std::string FormatEngine(const char* name, Engine asked, Engine used)
{
	std::string out = std::string(name) + " " + EngineName(used);
	if (asked != used)
		out += std::string(" (") + EngineName(asked) + " asked for, not available)";
	return out;
}

std::string FormatEngines(const RunReport& report)
{
	return "engines: " + FormatEngine("EE", report.asked.ee, report.engines.ee) + ", " +
		   FormatEngine("IOP", report.asked.iop, report.engines.iop) + ", " +
		   FormatEngine("VU0", report.asked.vu0, report.engines.vu0) + ", " +
		   FormatEngine("VU1", report.asked.vu1, report.engines.vu1) + "\n";
}
} // namespace

std::string FormatReport(const RunReport& report, bool quiet)
{
	std::string out;
	if (!quiet)
	{
		static const char* const slots[] = {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"};
		out = "plug-ins:";
		for (size_t id = 0; id < report.plugins.size() && id < std::size(slots); ++id)
			out += std::string(id ? ", " : " ") + slots[id] + " " + report.plugins[id];
		out += "\n";
	}
	for (const ConsoleLine& line : report.console)
	{
		if (quiet && !IsGuestLine(line))
			continue;
		char source[8];
		std::snprintf(source, sizeof(source), "%-3s", SourceOf(line));
		out += std::string(source) + " | " + line.text + "\n";
	}
	// Runs of the same call (a GSvsync every frame) are one line with their count.
	for (size_t i = 0, n = quiet ? 0 : report.gsCalls.size(); i < n;)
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
	out += FormatPayload("EE", report.ee.payload);
	out += FormatPayload("IOP", report.iop.payload);
	switch (report.end)
	{
		case RunEnd::Done: out += "end: both pages done"; break;
		case RunEnd::FrameLimit: out += "end: frame limit reached"; break;
		case RunEnd::Fault: out += "end: fault: " + report.fault; break;
		case RunEnd::TimedOut: out += "end: timed out, the core thread was stopped"; break;
		case RunEnd::CpuException: out += "end: " + report.fault; break;
	}
	out += " after " + std::to_string(report.frames) + " frames\n";
	out += "cycles: EE " + std::to_string(report.eeCycle) + ", IOP " + std::to_string(report.iopCycle) + "\n";
	out += FormatEngines(report);
	return out;
}

// ---------------------------------------------------------------------------------------------------------
//  JSON
// ---------------------------------------------------------------------------------------------------------
namespace
{
std::string JsonString(const std::string& text)
{
	std::string out = "\"";
	for (unsigned char c : text)
	{
		switch (c)
		{
			case '"': out += "\\\""; break;
			case '\\': out += "\\\\"; break;
			case '\n': out += "\\n"; break;
			case '\r': out += "\\r"; break;
			case '\t': out += "\\t"; break;
			default:
				if (c < 0x20)
				{
					char escape[8];
					std::snprintf(escape, sizeof(escape), "\\u%04x", c);
					out += escape;
				}
				else
					out += static_cast<char>(c);
		}
	}
	return out + "\"";
}

std::string JsonPayload(const PayloadCounts& counts)
{
	std::string out = "{\"entered\": " + std::string(counts.entered ? "true" : "false") +
					  ", \"returned\": " + (counts.returned ? "true" : "false");
	if (counts.entered)
		out += ", \"entryCycle\": " + std::to_string(counts.entryCycle) +
			   ", \"entryInstructions\": " + std::to_string(counts.entryInstructions);
	if (counts.Complete())
	{
		out += ", \"returnCycle\": " + std::to_string(counts.returnCycle) +
			   ", \"returnInstructions\": " + std::to_string(counts.returnInstructions) +
			   ", \"instructions\": " + std::to_string(counts.Instructions()) +
			   ", \"cycles\": " + std::to_string(counts.Cycles());
		if (counts.hostSeconds >= 0)
		{
			char seconds[32];
			std::snprintf(seconds, sizeof(seconds), "%.9f", counts.hostSeconds);
			out += std::string(", \"hostSeconds\": ") + seconds;
		}
	}
	return out + "}";
}

std::string JsonPage(const ResultPage& page)
{
	std::string out = "{\"setUp\": " + std::string(page.magic == ResultMagic ? "true" : "false") +
					  ", \"done\": " + (page.IsDone() ? "true" : "false") +
					  ", \"status\": " + std::to_string(page.status) + ", \"count\": " + std::to_string(page.count) +
					  ", \"mailbox\": " + std::to_string(page.mailbox) +
					  ", \"mailboxState\": " + std::to_string(page.mailboxState) +
					  ", \"payload\": " + JsonPayload(page.payload) + ", \"data\": [";
	for (size_t i = 0; i < page.data.size(); ++i)
		out += (i ? ", " : "") + std::to_string(page.data[i]);
	return out + "]}";
}

std::string JsonEngines(const EngineChoice& engines)
{
	return std::string("{\"ee\": \"") + EngineName(engines.ee) + "\", \"iop\": \"" + EngineName(engines.iop) +
		   "\", \"vu0\": \"" + EngineName(engines.vu0) + "\", \"vu1\": \"" + EngineName(engines.vu1) + "\"}";
}
} // namespace

std::string FormatReportJson(const RunReport& report, bool quiet)
{
	std::string out = "{\n  \"end\": " + JsonString(RunEndName(report.end));
	out += ",\n  \"reason\": " + JsonString(report.fault);
	out += ",\n  \"frames\": " + std::to_string(report.frames);
	out += ",\n  \"cycles\": {\"ee\": " + std::to_string(report.eeCycle) +
		   ", \"iop\": " + std::to_string(report.iopCycle) + "}";
	out += ",\n  \"engines\": " + JsonEngines(report.engines);
	out += ",\n  \"enginesAsked\": " + JsonEngines(report.asked);
	if (!quiet)
	{
		out += ",\n  \"plugins\": [";
		for (size_t i = 0; i < report.plugins.size(); ++i)
			out += (i ? ", " : "") + JsonString(report.plugins[i]);
		out += "]";
	}
	out += ",\n  \"console\": [";
	bool first = true;
	for (const ConsoleLine& line : report.console)
	{
		if (quiet && !IsGuestLine(line))
			continue;
		out += std::string(first ? "\n    " : ",\n    ") + "{\"source\": " + JsonString(SourceOf(line)) +
			   ", \"text\": " + JsonString(line.text) + "}";
		first = false;
	}
	out += first ? "]" : "\n  ]";
	if (!quiet)
	{
		out += ",\n  \"gsCalls\": [";
		for (size_t i = 0; i < report.gsCalls.size(); ++i)
			out += std::string(i ? ", " : "") + "{\"call\": " + JsonString(report.gsCalls[i].text) +
				   ", \"bytes\": " + std::to_string(report.gsCalls[i].bytes.size()) + "}";
		out += "]";
	}
	out += ",\n  \"ee\": " + JsonPage(report.ee);
	out += ",\n  \"iop\": " + JsonPage(report.iop);
	return out + "\n}\n";
}
} // namespace RomHarness
