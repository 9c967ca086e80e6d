#pragma once

// The end-to-end harness: boots the machine on a test ROM (tests/guest/rom, built by build-rom.sh), runs it
// until both processors have marked their result pages done (or a frame limit, the time limit or a fault of the
// EE ends it first), and reads back what the ROM left behind: the result pages with the payloads' own cycle and
// instruction counts, the console lines of both processors, registers and cycle counts.
//
// The machine is the real one, run by the real core thread ("EE Core") with the machine's own steps (CoreMachine)
// and the EE connected to it as in the program: the host memory of the virtual systems with the ROM loaded as its
// BIOS, the EE and IOP interpreters, the event test with the IOP, the counters and the vsync, the EE hardware
// registers, the IOP's hardware and the memory maps between them. The run stops at a vsync: the core thread waits
// there while the harness reads the machine, so what it reads is one consistent instant.
//
// The plug-in manager fills every slot as a user's machine would be filled, with what runs without a screen or
// a sound card: the minimal plug-ins (Dorvin, Pellin, Temlo, Surrel, Gavrin), the null SPU2 test plug-in and,
// in the GS slot, the recording GS test plug-in (or the setup's GS plug-in), opened on the real GS worker.

#include "Utilities/Console.h"
#include "Utilities/Types.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace RomHarness
{
// Where the ROM keeps its results (tests/guest/rom/rom.inc); physical addresses.
inline constexpr u32 EeResultAddress = 0x00070000;
inline constexpr u32 IopResultAddress = 0x001C0000;
inline constexpr u32 IopMailboxAddress = 0x001E0000;
inline constexpr u32 ResultDataOffset = 0x40; // the data area follows a 64-byte header

inline constexpr u32 ResultMagic = 0x52564154; // "TAVR"
inline constexpr u32 ResultDone = 0x454E4F44;  // "DONE"
inline constexpr u32 ResultIdEe = 0x00004545;
inline constexpr u32 ResultIdIop = 0x00504F49;
inline constexpr u32 ResultRunning = 0xFFFFFFFF;
inline constexpr u32 ResultException = 0xE0000000; // | vector << 16 | ExcCode
inline constexpr u32 ResultDataWords = 16384;      // 64 KB
// ee_dump_registers (rom/ee_main.S) writes this many words: GPR n as a quadword at word 4 n, HI and LO as
// quadwords at words 128 and 132, SA at word 136, FCR31 at word 137, FPR n at word 140 + n.
inline constexpr u32 EeRegisterDumpWords = 172;
// Where ee_main dumps the registers as the payload returned them (a0 and ra excepted, which the dump's call takes);
// the word after the dump then holds RegisterDumpMagic.
inline constexpr u32 EeRegisterDumpAddress = 0x000E0000;
inline constexpr u32 RegisterDumpMagic = 0x53474552; // "REGS"
inline constexpr u32 MailboxArgument = 0x13572468;
inline constexpr u32 MailboxAnswered = 1;
inline constexpr u32 MailboxTimedOut = 2;

// The processor's counts when its payload was entered and when the payload's return landed, taken by the harness
// (execution marks on the addresses the ROM lists in rom_marks) and kept in the page's header, so that a run that
// goes on from a state still has them. Between the two lie exactly the payload's own instructions.
struct PayloadCounts
{
	bool entered = false;
	bool returned = false;
	u32 entryCycle = 0; // the processor's cycle count (cpuRegs.cycle, psxRegs.cycle)
	u32 returnCycle = 0;
	u64 entryInstructions = 0; // its retired-instruction count
	u64 returnInstructions = 0;
	// Wall-clock time from entry to return, when this run saw both; negative otherwise.
	double hostSeconds = -1;

	bool Complete() const { return entered && returned; }
	u32 Cycles() const { return returnCycle - entryCycle; }
	u64 Instructions() const { return returnInstructions - entryInstructions; }
};

struct ResultPage
{
	u32 magic = 0;
	u32 id = 0;
	u32 status = 0;
	u32 count = 0;
	u32 mailbox = 0;
	u32 mailboxState = 0;
	u32 done = 0;
	PayloadCounts payload;
	std::vector<u32> data; // the first `count` data words (at most ResultDataWords)

	bool IsDone() const { return magic == ResultMagic && done == ResultDone; }
};

// A finished console line (without its newline) and the colour it was written in: EEout lines are cyan (7),
// IOPout lines yellow (8).
struct ConsoleLine
{
	ConsoleColor colour;
	std::string text;
};

enum class RunEnd
{
	Done,         // both result pages are marked done
	FrameLimit,   // the frame limit passed first
	Fault,        // the machine raised a host-side error (a BIOS that does not load)
	TimedOut,     // no vsync ended the run within the time limit: the core thread was stopped
	CpuException, // the EE raised a CPU exception of the host (a misaligned access), as RunReport::fault says
};

struct RunLimits
{
	u32 maxFrames = 0;       // vsyncs the run may take; 0: no bound, the run goes on until done or the time limit
	u32 timeoutSeconds = 60; // wall-clock time the run may take
	// At the end of a run that stopped at a vsync, pause the machine as the program's savestates do and take a
	// state of it (RunReport::state).
	bool saveState = false;
	// False: the run goes on to its frame limit even after both pages are done, so that runs end at the same
	// vsync whatever they did.
	bool endWhenDone = true;
	// A state loaded over the running machine once the run has stopped at a vsync: the machine is paused, the state
	// goes in, and the run goes on from the state's instant for reloadFrames more vsyncs (0: no bound). What the
	// report holds is of that second part.
	std::vector<u8> reloadState{};
	u32 reloadFrames = 0;
	// Take a state right after the setup's state was loaded, before the machine runs (RunReport::loadedState).
	bool saveLoadedState = false;
	// Vsyncs (counted from the start, 1 the first) at which the machine pauses, a state is taken
	// (RunReport::statesAt) and the run goes on.
	std::vector<u32> saveAt{};
	// Vsyncs (counted as for saveAt) at which the machine pauses with everything it sent the GS plug-in gone through
	// the GS worker (that vsync's frame shown), and atPause runs on the harness's thread before the run goes on:
	// what the host's GUI does between two frames, a snapshot asked for or a capture started or stopped. At a
	// vsync that is also a save point the state is taken first. Vsync 0 is the instant right after the setup's
	// state was loaded, before the machine runs (a setup without a state has none).
	std::vector<u32> pauseAt{};
	std::function<void(u32 vsync)> atPause{};
};

// The engine of each processor: what a setup asks for, and what a run had.
enum class Engine
{
	Interpreter,
	Recompiler,
};

struct EngineChoice
{
	Engine ee = Engine::Interpreter;
	Engine iop = Engine::Interpreter;
	Engine vu0 = Engine::Interpreter;
	Engine vu1 = Engine::Interpreter;
	// The VU recompiler of Engine::Recompiler: microVU, the newer of the two, or SuperVU.
	bool superVu = false;
};

struct RunReport
{
	RunEnd end = RunEnd::FrameLimit;
	// The error's diagnostic text when end is Fault; for CpuException what the EE did ("EE address error: load
	// of 0x00000101 at pc 0xBFC00A14").
	std::string fault;
	u32 frames = 0;   // vsyncs run
	u32 eeCycle = 0;  // cpuRegs.cycle at the end
	u32 iopCycle = 0; // psxRegs.cycle at the end
	ResultPage ee;
	ResultPage iop;
	std::vector<ConsoleLine> console; // every line written to the console during the run
	// The registers as the EE's payload left them: EeRegisterDumpWords words from EeRegisterDumpAddress; empty
	// when the payload did not return (an exception ended it).
	std::vector<u32> eeRegisters;
	// A CRC-32 of every 4 KB page of EE RAM and of IOP RAM at the end, with the harness's marks in the result pages'
	// headers (cycle and instruction counts, which differ between engines by design) taken as zero.
	std::vector<u32> eeRamPages;
	std::vector<u32> iopRamPages;
	// The engines the processors ran on. A recompiler that was asked for but that this build does not have (or
	// that failed) was replaced by the interpreter, with the provider pack's warning among the console lines.
	EngineChoice asked;
	EngineChoice engines;
	// The plug-ins' names in slot order (GS, PAD, SPU2, CDVD, USB, FW, DEV9), as the plug-in manager reports them.
	std::vector<std::string> plugins;
	// What the GS plug-in received, in order, when it is a recording GS plug-in: its calls as text
	// ("GSgifTransfer 3") and the bytes they carried.
	struct GsCall
	{
		std::string text;
		std::vector<u8> bytes;
	};
	std::vector<GsCall> gsCalls;
	// The machine's state at the end (RunLimits::saveState), as a savestate holds it; empty when it could not be
	// taken (the fault says why).
	std::vector<u8> state;
	// The state taken right after the setup's state was loaded (RunLimits::saveLoadedState), and those of the
	// save points (RunLimits::saveAt), in order.
	std::vector<u8> loadedState;
	std::vector<std::vector<u8>> statesAt;

	// The texts of the lines in one colour (EE console lines, IOP console lines).
	std::vector<std::string> LinesIn(ConsoleColor colour) const;
	std::vector<std::string> EeLines() const { return LinesIn(ConsoleColor::Cyan); }
	std::vector<std::string> IopLines() const { return LinesIn(ConsoleColor::Yellow); }
};

// What the machine has beside the ROM.
struct MachineSetup
{
	std::string discImage;  // a disc image in the drive (the "Iso" source)
	std::string memoryCard; // a card file in port 0, made as a new card when it does not exist
	// The GS plug-in, opened on the GS worker thread; empty for the recording GS test plug-in
	// (tests/plugins/RecordingGs): the packets the GIF sends through the worker's ring reach it, and the report
	// carries its record.
	std::string gsPlugin;
	// The pad plug-in; empty for the minimal one (Dorvin), which answers no transfer. A full pad plug-in opens on
	// the GS's window, so it needs a GS plug-in that makes one.
	std::string padPlugin;
	// An ELF given for booting (SysCoreThread::SetBootElf): the fast boot starts it instead of the firmware's
	// menu, and its folder is the IOP's "host:" folder.
	std::string bootElf;
	// A state (RunReport::state) loaded into the machine before it resumes, in place of its reset
	// (SysCoreThread::LoadStateCopy): the machine goes on from where the state was taken.
	std::vector<u8> state;
	// The engine of each processor, chosen through the CPU provider pack as the program's settings choose it.
	EngineChoice engines;
	// The folder of the IOP's "host:" files, as a boot ELF there would make it; empty: as it stands.
	std::string hostFolder;
	// The folder the run takes place in: the current folder while it runs and the plug-ins' settings and logs
	// folder, so that the files they write (a snapshot, a capture) and the settings a test puts there first
	// ("brisel.ini") are there; it is made when missing and kept. Empty: a new temporary folder, removed after the
	// run.
	std::string runFolder;

	static MachineSetup Disc(const std::string& image)
	{
		MachineSetup setup;
		setup.discImage = image;
		return setup;
	}
	static MachineSetup Card(const std::string& file)
	{
		MachineSetup setup;
		setup.memoryCard = file;
		return setup;
	}
	static MachineSetup Gs(const std::string& plugin)
	{
		MachineSetup setup;
		setup.gsPlugin = plugin;
		return setup;
	}
};

// One boot of the machine. Only one may exist at a time: the machine is the process's global state.
class RomMachine
{
public:
	// The machine with romPath as its BIOS and what the setup adds; nothing runs yet.
	explicit RomMachine(const std::string& romPath, const MachineSetup& setup = {});
	~RomMachine();
	RomMachine(const RomMachine&) = delete;
	RomMachine& operator=(const RomMachine&) = delete;

	// Starts the core thread, which resets the machine (memory with the ROM, EE, EE hardware, IOP) and runs it;
	// returns once the run has ended, with the core thread stopped. A ROM the loader refuses, a disc image that
	// does not open or a GS plug-in that does not load is a Fault.
	RunReport Run(const RunLimits& limits = {});

	// Guest memory after (or between) runs, by physical address; 0 outside the memory.
	static u32 EeRead32(u32 physical);
	static std::array<u64, 2> EeRead128(u32 physical); // low and high doubleword
	static u32 IopRead32(u32 physical);
	static void EeWrite32(u32 physical, u32 value);
	static ResultPage ReadPage(bool iop);

private:
	std::string m_romPath;
	MachineSetup m_setup;
};

// The report as the command-line runner prints it: the plug-ins, every console line and the GS calls, then the
// summary (both pages, each payload's counts, the end, the cycle counts and the engines). Quiet: the guest's
// console lines and the summary only.
std::string FormatReport(const RunReport& report, bool quiet = false);

// The same as one JSON object (every data word of both pages included); quiet leaves out the plug-ins, the GS
// calls and the console lines that are not the guest's.
std::string FormatReportJson(const RunReport& report, bool quiet = false);

// The 4 KB pages (by physical address) whose hashes differ between two lists, as "0x00012000" lines; the pages
// at the addresses in skip are left out.
std::vector<std::string> DifferingPages(const std::vector<u32>& a, const std::vector<u32>& b,
										const std::vector<u32>& skip = {});

// Text for an engine and an end.
const char* EngineName(Engine engine);
const char* RunEndName(RunEnd end);
} // namespace RomHarness
