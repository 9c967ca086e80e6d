/*
 * Checks the numbered save slots: their file names, the selection, the backup kept on a repeated
 * save, the refusals, and the menu entry for loading a backup. The fixture pins the disc serial
 * and the CRC, which are process-wide, so file names are known beforehand, and puts the old values
 * back afterwards. Tests act through the States_ calls and read the outcome from console lines,
 * the calls the host recorded and files in the scratch directory. A save is finished in the
 * background, so SaveStateWaitForCompression must come before its file is read.
 */
#include "FileText.h"
#include "SaveStateFixture.h"

#include "SaveStateSlots.h"

#include "CDVD/BootElf.h"

#include <filesystem>
#include <fstream>

using namespace sstest;

namespace
{
class SlotTest : public SaveStateTest
{
protected:
	void SetUp() override
	{
		SaveStateTest::SetUp();
		m_serial = DiscSerial;
		m_crc = GameCrc;
		DiscSerial = L"SLUS-12345";
		GameCrc = 0x1A2B3C4D;
		StateActionPending = 0;
		States_ChooseSlot(0);
		// Choosing a slot itself logs a line and notifies the host and the GS, so the records are
		// cleared only after it.
		m_host.calls.clear();
		ConsoleCapture::Clear();
		GsSlotCalls().clear();
	}
	void TearDown() override
	{
		SaveStateTest::TearDown();
		DiscSerial = m_serial;
		GameCrc = m_crc;
	}
	std::string Slot(const std::string& name) const { return m_scratch.Path(name).string(); }

	wxString m_serial;
	u32 m_crc = 0;
};

} // namespace

TEST_F(SlotTest, FileNamesCarryTheSerialAndTheCrc)
{
	EXPECT_EQ(SaveStateSlotFileName(3), wxString::FromUTF8(Slot("SLUS-12345 (1A2B3C4D).03.tvs")));
	DiscSerial.clear();
	EXPECT_EQ(SaveStateSlotFileName(10), wxString::FromUTF8(Slot("BIOS (1A2B3C4D).10.tvs")));
}

TEST_F(SlotTest, CyclingWrapsAtTenAndChoosingClampsToEleven)
{
	// The steps form one sequence, each starting from the slot the last one left. Cycling stays
	// within 0 to 9, while slot 10 is reached by choosing it: from there forward gives 1 and
	// backward gives 9. Choosing clamps, so -4 becomes 0 and 25 becomes 10.
	struct Step
	{
		void (*action)();
		int slot;
	} steps[] = {{States_CycleSlotBackward, 9},       {States_CycleSlotForward, 0},
				 {[] { States_ChooseSlot(10); }, 10}, {States_CycleSlotForward, 1},
				 {[] { States_ChooseSlot(10); }, 10}, {States_CycleSlotBackward, 9},
				 {[] { States_ChooseSlot(-4); }, 0},  {[] { States_ChooseSlot(25); }, 10}};
	for (const Step& step : steps)
	{
		step.action();
		EXPECT_EQ(States_GetCurrentSlot(), step.slot);
	}
	const std::vector<std::string> lines = ConsoleCapture::Lines();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back(), " > Selected savestate slot 10");
	EXPECT_EQ(GsSlotCalls().back(), "10 " + Slot("SLUS-12345 (1A2B3C4D).10.tvs"));
}

TEST_F(SlotTest, SecondSaveKeepsTheFirstAsBackup)
{
	m_host.machineBackup = true;
	States_ChooseSlot(3);
	FillMachine(41);
	States_FreezeCurrentSlot();
	SaveStateWaitForCompression();
	const std::string path = Slot("SLUS-12345 (1A2B3C4D).03.tvs");
	const std::vector<u8> first = ReadFileBytes(path);
	// Two missing files would compare equal further down, so the first save must really have
	// bytes.
	ASSERT_FALSE(first.empty());
	EXPECT_FALSE(std::filesystem::exists(path + ".backup"));
	EXPECT_EQ(StateActionPending.load(), 0u) << "cleared by the event behind the save";

	FillMachine(42);
	States_FreezeCurrentSlot();
	SaveStateWaitForCompression();
	EXPECT_EQ(ReadFileBytes(path + ".backup"), first);
	EXPECT_NE(ReadFileBytes(path), first);
	std::vector<std::string> lines = ConsoleCapture::Lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "\tBacking up existing state in slot 3."), lines.end());
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Saving savestate to slot 3..."), lines.end());

	// Without backups the old file is simply replaced.
	m_host.machineBackup = false;
	// The backup still holds machine 41. The third save replaces the slot file and must leave
	// these bytes alone.
	const std::vector<u8> backup = ReadFileBytes(path + ".backup");
	States_FreezeCurrentSlot();
	SaveStateWaitForCompression();
	EXPECT_EQ(ReadFileBytes(path + ".backup"), backup);

	// The slot loads back.
	FillMachine(43);
	States_DefrostCurrentSlotBackup();
	lines = ConsoleCapture::Lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "Loading savestate from slot 3... (backup)"), lines.end());
	EXPECT_EQ(StateActionPending.load(), 0u);
}

TEST_F(SlotTest, EmptySlotsAndRefusals)
{
	States_ChooseSlot(5);
	ConsoleCapture::Clear();
	States_DefrostCurrentSlotBackup();
	States_DefrostCurrentSlot();
	m_host.active = false;
	States_FreezeCurrentSlot();
	States_DefrostCurrentSlot();
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"Savestate slot 5 (backup) is empty.", "Savestate slot 5 is empty.",
										"Save state: Aborting (VM is not active).",
										"Load state: Aborting (VM is not active)."}));

	// While a command is being queued, or a save is still being written, the next one is refused.
	m_host.active = true;
	// Deferred events wait for RunQueued, so the first save is still pending when the second save
	// and the load arrive. Those two are the two refusals counted below.
	m_host.deferEvents = true;
	ConsoleCapture::Clear();
	States_FreezeCurrentSlot();
	States_FreezeCurrentSlot();
	States_DefrostCurrentSlot();
	m_host.RunQueued();
	SaveStateWaitForCompression();
	std::vector<std::string> lines = ConsoleCapture::Lines();
	EXPECT_EQ(std::count(lines.begin(), lines.end(), "Load or save action is already pending."), 2);
	EXPECT_EQ(StateActionPending.load(), 0u);

	m_host.deferEvents = false;
	// Here the flag is 0 and the refusal comes from the registered save alone.
	m_host.RegisterPendingSave();
	ConsoleCapture::Clear();
	States_FreezeCurrentSlot();
	EXPECT_EQ(ConsoleCapture::Lines(), std::vector<std::string>{"Load or save action is already pending."});
	EXPECT_EQ(StateActionPending.load(), 0u) << "a refused save leaves the flag alone";
	m_host.UnregisterPendingSave();
}

TEST_F(SlotTest, LoadBackupMenuFollowsTheBackupFile)
{
	m_host.backupMenu = true;
	States_ChooseSlot(2);
	EXPECT_EQ(m_host.calls.back(), "backup menu 0 Backup 2");
	const std::string path = Slot("SLUS-12345 (1A2B3C4D).02.tvs");
	std::ofstream(path + ".backup") << "x";
	// Going from 2 to 3 and back selects slot 2 anew, which makes the menu entry look for the file
	// again.
	States_CycleSlotForward();
	States_CycleSlotBackward();
	EXPECT_EQ(m_host.calls.back(), "backup menu 1 Backup 2");
	// Saving with backups on: the slot file itself is about to become the backup.
	std::filesystem::remove(path + ".backup");
	m_host.appBackup = true;
	std::ofstream(path) << "x";
	// With true the slot file is enough to enable the entry; with false only the .backup file
	// counts, and that was removed.
	UpdateLoadBackupMenuItem(true);
	EXPECT_EQ(m_host.calls.back(), "backup menu 1 Backup 2");
	UpdateLoadBackupMenuItem(false);
	EXPECT_EQ(m_host.calls.back(), "backup menu 0 Backup 2");
}
