// The core thread's machine on the machine's own units, and the EE's calls into the core thread. The machine
// itself runs end to end in the ROM tests (tests/guest), which boot it through this table.

#include "System/CoreMachine.h"

#include "CDVD/BootElf.h"
#include "EE/Interpreter.h"
#include "IOP/IopHle.h"
#include "Memory/EeMemory.h"
#include "System/CpuProviderPack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records the steps the EE asks of it instead of running them.
class RecordingCoreThread : public SysCoreThread
{
public:
	std::vector<std::string> calls;

	void PerVsync() override { calls.push_back("PerVsync"); }
	void GameStarted(u32 crc) override { calls.push_back("GameStarted " + std::to_string(crc)); }
};

class EeToCoreThread : public testing::Test
{
protected:
	void SetUp() override
	{
		m_savedHooks = eeCoreThreadHooks;
		m_savedCrc = GameCrc;
		SetCoreThread(&core);
		ConnectEeToCoreThread();
	}
	void TearDown() override
	{
		SetCoreThread(nullptr);
		eeCoreThreadHooks = m_savedHooks;
		GameCrc = m_savedCrc;
	}

	RecordingCoreThread core;

private:
	EeCoreThreadHooks m_savedHooks;
	u32 m_savedCrc = 0;
};
} // namespace

TEST(CoreMachineTable, EveryStepIsTheUnitsOwn)
{
	EXPECT_EQ(CoreMachine.resetExecutionCaches, &ResetExecutionCaches);
	EXPECT_EQ(CoreMachine.bindSpeedhackHandlers, &eeMemBindIntcStatHandlers);
	EXPECT_EQ(CoreMachine.cpuReset, &eeCpuReset);
	EXPECT_EQ(CoreMachine.setHostRoot, &hleHostSetRootFromElfPath);
	// The steps without a unit function of their own shape are wrapped; all are there.
	EXPECT_NE(CoreMachine.commitMemory, nullptr);
	EXPECT_NE(CoreMachine.decommitMemory, nullptr);
	EXPECT_NE(CoreMachine.updateVSyncRate, nullptr);
	EXPECT_NE(CoreMachine.loadState, nullptr);
	EXPECT_NE(CoreMachine.applyPatches, nullptr);
}

TEST_F(EeToCoreThread, TheEeCallsReachTheProcesssCoreThread)
{
	core.SetBootElf(L"/games/boot.elf");
	EXPECT_EQ(eeCoreThreadHooks.bootElf(), L"/games/boot.elf");

	GameCrc = 0x1234ABCD;
	eeCoreThreadHooks.gameStarted();
	eeCoreThreadHooks.perVsync();
	EXPECT_EQ(core.calls, (std::vector<std::string>{"GameStarted 305441741", "PerVsync"}));

	// A core thread without an active machine is one the engines must leave.
	EXPECT_TRUE(core.ShouldExitCpu());
	EXPECT_FALSE(eeCoreThreadHooks.isRunning());
	EXPECT_EQ(eeCoreThreadHooks.discElfName, &GetElfName);
}
