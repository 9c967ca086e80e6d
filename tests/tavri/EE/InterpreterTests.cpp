#include "EeTestSupport.h"

#include "ConsoleCapture.h"

#include "CDVD/BootElf.h"
#include "Config.h"
#include "ScratchDir.h"
#include "System/CpuProviders.h"

#include "Utilities/Exceptions.h"

#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace
{
constexpr u32 programs = 0x120000;
constexpr u32 foldStart = programs + 0x000;
constexpr u32 foldTarget = programs + 0x02C;
constexpr u32 entryPoint = programs + 0x104;
constexpr u32 toBootLoader = programs + 0x200;
constexpr u32 branchRegion = programs + 0x1000;
constexpr u32 branchRegionEnd = branchRegion + 4096 * 4;
constexpr u32 bootLoader = 0x82000;

class InterpreterTest : public EeStateTest
{
protected:
	static inline int gameStartedCalls = 0;
	static inline bool machineRunning = true;

	void SetUp() override
	{
		EeStateTest::SetUp();
		EeTestMemory::Reset();
		EeTestMemory::LoadFile(EE_BRANCH_PROGRAMS_BIN, programs);
		EeTestMemory::LoadFile(EE_BOOT_LOADER_BIN, bootLoader);
		gameStartedCalls = 0;
		machineRunning = true;
		eeCoreThreadHooks = {};
		cdvdResetElfInfo();
		eeCoreThreadHooks.gameStarted = [] { ++gameStartedCalls; };
		eeCoreThreadHooks.isRunning = [] { return machineRunning; };
		eeActiveProvider = &eeInterpreterProvider;
	}
	void TearDown() override
	{
		eeCoreThreadHooks = {};
		eeActiveProvider = nullptr;
		EmuConfig.FastBoot = false;
	}
};

TEST_F(InterpreterTest, StepFetchesDecodesCountsAndAdvances)
{
	cpuRegs.gpr[3].UD[0] = 5;
	cpuRegs.pc = foldStart + 4; // addu v0, v0, v1
	eeInterpExecOne();
	EXPECT_EQ(cpuRegs.code, 0x00431021u);
	EXPECT_EQ(cpuRegs.pc, foldStart + 8);
	EXPECT_EQ(cpuRegs.gpr[2].UD[0], 5u);
	EXPECT_EQ(eeCycleAccumulator, 9u);
	EXPECT_EQ(cpuRegs.cycle, 0u); // straight-line code never touches the cycle counter
}

TEST_F(InterpreterTest, TakenBranchFoldsEighthCycles)
{
	cpuRegs.cycle = 1000;
	cpuRegs.pc = foldStart;
	for (int i = 0; i < 9; ++i) // eight instructions, then the branch (its slot runs inside it)
		eeInterpExecOne();
	// 8 x 9 + 11 + 9 = 92 eighths: 11 cycles, 4 eighths left over.
	EXPECT_EQ(cpuRegs.pc, foldTarget);
	EXPECT_EQ(cpuRegs.cycle, 1011u);
	EXPECT_EQ(eeCycleAccumulator, 4u);
	EXPECT_EQ(cpuRegs.branch, 0u);
	EXPECT_EQ(eeNextEventCycle, 1011u + 3072); // the event test ran after the fold
}

// A delay slot per nested branch would go one host frame set deeper per branch word: 4096 of them need
// far more than the 64 KB this thread has, and would crash it.
void* RunBranchRegion(void*)
{
	cpuRegs.pc = branchRegion;
	for (int steps = 0; cpuRegs.pc < branchRegionEnd && steps < 10000; ++steps)
		eeInterpExecOne();
	return nullptr;
}

TEST_F(InterpreterTest, BranchWordsInDelaySlotsDoNotGrowTheHostStack)
{
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setstacksize(&attributes, 64 * 1024);
	pthread_t thread;
	ASSERT_EQ(pthread_create(&thread, &attributes, RunBranchRegion, nullptr), 0);
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attributes);

	// Each branch takes the branch in its delay slot, whose target is 8 bytes past it.
	EXPECT_GE(cpuRegs.pc, branchRegionEnd);
	EXPECT_LE(cpuRegs.pc, branchRegionEnd + 16);
	EXPECT_EQ(cpuRegs.branch, 0u);
}

TEST_F(InterpreterTest, BranchInDelaySlotTakesItsOwnTarget)
{
	cpuRegs.pc = branchRegion;
	eeInterpExecOne(); // the branch at +0 runs the branch at +4 as its slot
	EXPECT_EQ(cpuRegs.pc, branchRegion + 12);
	EXPECT_EQ(cpuRegs.branch, 0u);
}

TEST_F(InterpreterTest, ResetPutsTheEeAtTheResetVector)
{
	std::memset(&cpuRegs, 0xA5, sizeof(cpuRegs));
	std::memset(&fpuRegs, 0xA5, sizeof(fpuRegs));
	std::memset(eeTlb, 0xA5, sizeof(eeTlb));
	eeGameStarted = true;
	eeElfEntryPoint = 0x100000;
	EmuConfig.FastBoot = true;
	const int vmResets = EeTestMemory::vmResets;
	eeHw32(DMAC_ENABLER) = 0;

	eeCpuReset();

	EXPECT_EQ(EeTestMemory::vmResets, vmResets + 1) << "the machine's memory is reset with the EE";
	EXPECT_EQ(eeHw32(DMAC_ENABLER), 0x1201u) << "the EE hardware is reset with the EE";
	EXPECT_EQ(cpuRegs.pc, 0xBFC00000u);
	EXPECT_EQ(cpuRegs.cp0.n.Config, 0x440u);
	EXPECT_EQ(cpuRegs.cp0.n.Status, 0x70400004u);
	EXPECT_EQ(cpuRegs.cp0.n.PRid, 0x2E20u);
	EXPECT_EQ(fpuRegs.control[0], 0x2E00u);
	EXPECT_EQ(fpuRegs.control[31], 0x01000001u);
	for (const EeGpr& gpr : cpuRegs.gpr)
		EXPECT_EQ(gpr.UD[0] | gpr.UD[1], 0u);
	EXPECT_EQ(cpuRegs.cycle, 0u);
	EXPECT_EQ(cpuRegs.interrupt, 0u);
	EXPECT_EQ(eeNextEventCycle, 4u);
	EXPECT_EQ(iopCycleCredit, 0);
	EXPECT_EQ(eeTlb[47].vpn2, 0u);
	EXPECT_EQ(fpuRegs.regs[5], 0u);
	EXPECT_TRUE(eeFastBootPending);
	EXPECT_FALSE(eeGameStarted);
	EXPECT_EQ(eeElfEntryPoint, 0xFFFFFFFFu);
	// The counters and the IOP are reset with the EE.
	EXPECT_EQ(eeCounters[2].target, 0xFFFFu);
	EXPECT_EQ(eeCounters[3].intcBit, 12u);
	EXPECT_EQ(eeCountersNextDelta, 0); // the first counter update (and vsync start) comes at once
	EXPECT_EQ(psxRegs.pc, 0xBFC00000u);
}

TEST_F(InterpreterTest, RunStopsAtTheEntryPointAndAnnouncesTheGameOnce)
{
	ConsoleCapture capture;
	eeElfEntryPoint = entryPoint;
	cpuRegs.pc = programs + 0x100;

	eeInterpreterProvider.runUntilExit();
	EXPECT_EQ(cpuRegs.pc, entryPoint);
	EXPECT_EQ(cpuRegs.gpr[2].UD[0], 0u); // stopped before the entry's first instruction
	EXPECT_EQ(gameStartedCalls, 1);
	EXPECT_TRUE(eeGameStarted);

	// The core thread calls the run again: the program loops back to the entry, which only logs.
	eeInterpreterProvider.runUntilExit();
	EXPECT_EQ(cpuRegs.pc, entryPoint);
	EXPECT_EQ(cpuRegs.gpr[2].UD[0], 1u);
	EXPECT_EQ(gameStartedCalls, 1);
	char line[96];
	std::snprintf(line, sizeof(line), "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]", entryPoint);
	EXPECT_EQ(ConsoleCapture::ColorOf(line), static_cast<int>(ConsoleColor::Green));
}

TEST_F(InterpreterTest, ExitRequestEndsTheRunNormally)
{
	eeElfEntryPoint = entryPoint;
	cpuRegs.pc = programs + 0x100;
	machineRunning = false; // the exit check at the game start throws; the run catches it
	EXPECT_NO_THROW(eeInterpreterProvider.runUntilExit());
	EXPECT_EQ(gameStartedCalls, 1);
	EXPECT_THROW(eeInterpreterProvider.checkExitRequest(), Exception::ExitCpuExecute);
	machineRunning = true;
	EXPECT_NO_THROW(eeInterpreterProvider.checkExitRequest());
}

TEST_F(InterpreterTest, ResetStateClearsThePendingBranch)
{
	cpuRegs.branch = 1;
	eeInterpreterProvider.resetState();
	EXPECT_EQ(cpuRegs.branch, 0u);
	EXPECT_EQ(eeInterpreterProvider.getCacheReserveMb(), 0u);
}

// ------------------------------------------------------------------------------------------------
//  Fast boot
// ------------------------------------------------------------------------------------------------
std::string StringAt(u32 address)
{
	return reinterpret_cast<const char*>(EeTestMemory::Ram() + address);
}

TEST_F(InterpreterTest, RedirectionFindsThePathInEightByteStepsAndItsPointerBackwards)
{
	ASSERT_TRUE(eeRedirectBootLoader("host:/games/demo.elf"));
	EXPECT_EQ(StringAt(0x1100000), "host:/games/demo.elf");
	EXPECT_EQ(EeTestMemory::Read32(bootLoader + 0x40), 0x1100000u);
	EXPECT_EQ(EeTestMemory::Read32(bootLoader + 0x120), 0x82100u); // the decoy after the string
}

TEST_F(InterpreterTest, RedirectionWithoutStringPointerOrPathWritesNothing)
{
	EXPECT_FALSE(eeRedirectBootLoader(""));
	EXPECT_EQ(EeTestMemory::Read32(bootLoader + 0x40), 0x82100u);

	EeTestMemory::Write32(bootLoader + 0x40, 0); // no pointer below the string
	EXPECT_FALSE(eeRedirectBootLoader("host:x.elf"));
	EXPECT_EQ(EeTestMemory::Read32(0x1100000), 0u);

	EeTestMemory::Write32(bootLoader + 0x40, 0x82100);
	EeTestMemory::Write32(bootLoader + 0x100, 0); // only the misaligned decoy string is left
	EXPECT_FALSE(eeRedirectBootLoader("host:x.elf"));
	EXPECT_EQ(EeTestMemory::Read32(0x1100000), 0u);
}

TEST_F(InterpreterTest, FastBootRedirectsTheBootLoaderAndStopsAtTheEntry)
{
	// The ELF to boot, under a name that is not ASCII: the boot path is written in UTF-8.
	ScratchDir dir("ee-fastboot");
	const std::filesystem::path elf = dir.Path("d\xC3\xA9mo.elf");
	std::filesystem::copy_file(EE_BOOT_TARGET_ELF, elf);
	static wxString bootElf;
	bootElf = wxString::FromUTF8(elf.string());
	eeCoreThreadHooks.bootElf = [] { return bootElf; };
	eeFastBootPending = true;
	cpuRegs.pc = toBootLoader;

	eeInterpreterProvider.runUntilExit();

	EXPECT_FALSE(eeFastBootPending);
	EXPECT_EQ(eeElfEntryPoint, bootLoader + 0x10); // read from the ELF's header
	EXPECT_EQ(StringAt(0x1100000), "host:" + elf.string());
	EXPECT_EQ(EeTestMemory::Read32(bootLoader + 0x40), 0x1100000u);
	EXPECT_EQ(cpuRegs.pc, bootLoader + 0x10);
	EXPECT_EQ(gameStartedCalls, 1);
}

TEST_F(InterpreterTest, FastBootWithoutAnElfAnnouncesTheGameAndChangesNothing)
{
	eeFastBootPending = true;
	cpuRegs.pc = toBootLoader;
	machineRunning = false; // leave the run after the announcement

	eeInterpreterProvider.runUntilExit();

	EXPECT_EQ(cpuRegs.pc, bootLoader);
	EXPECT_EQ(gameStartedCalls, 1);
	EXPECT_EQ(EeTestMemory::Read32(bootLoader + 0x40), 0x82100u);
	EXPECT_EQ(EeTestMemory::Read32(0x1100000), 0u);
}

TEST_F(InterpreterTest, FastBootUsesTheDiscPathOnlyForPs2Discs)
{
	for (int discType : {2, 1})
	{
		static int type;
		type = discType;
		eeCoreThreadHooks.discElfName = [](wxString& path)
		{
			path = L"cdrom0:\\SLUS_123.45;1";
			return type;
		};
		EeTestMemory::LoadFile(EE_BOOT_LOADER_BIN, bootLoader);
		EeTestMemory::Write32(0x1100000, 0);
		cdvdResetElfInfo();
		eeElfEntryPoint = bootLoader + 0x10; // as if the disc's boot ELF had been found
		eeFastBootPending = true;
		cpuRegs.pc = toBootLoader;
		eeInterpreterProvider.runUntilExit();
		if (discType == 2)
		{
			EXPECT_EQ(StringAt(0x1100000), "cdrom0:\\SLUS_123.45;1");
		}
		else
		{
			EXPECT_EQ(EeTestMemory::Read32(bootLoader + 0x40), 0x82100u);
		}
	}
}
} // namespace
