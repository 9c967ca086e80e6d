#pragma once

// The machine's memory committed once for the whole program, patterned memory images and section values, a host
// that records what the savestate code asks of it, and a plug-in block hook that stands in for the plug-in manager.

#include "SaveState.h"
#include "SaveStateArchive.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sstest
{
// The nine memory images in stream order, with their sizes.
struct Image
{
	const char* name;
	u8* data;
	u32 size;
};
std::vector<Image> Images();

// Every image filled with a pattern of the seed; a few words of every section changed by the seed too.
void FillMachine(u32 seed);
// The whole machine as a saver writes it (the plug-in blocks included).
std::vector<u8> SaveAll();

// Offsets of every tag in a saved stream, in order ("name@offset").
std::vector<std::string> TagsOf(const std::vector<u8>& state);

// A host without GUI or threads that records its calls: "stop close", "stop pause", "resume", "menus 0/1",
// "disable vm", "reset needed", "backup menu 0/1 <label>".
class RecordingHost : public SaveStateHost
{
public:
	std::vector<std::string> calls;
	bool active = true;
	bool machineBackup = false;
	bool appBackup = false;
	bool backupMenu = false;
	wxString folder;

	bool HasActiveMachine() override { return active; }
	void StopMachine(bool close) override { calls.push_back(close ? "stop close" : "stop pause"); }
	void ResumeMachine() override { calls.push_back("resume"); }
	void MachineNeedsReset() override { calls.push_back("reset needed"); }
	void SaveStateMenusEnable(bool enable) override { calls.push_back(enable ? "menus 1" : "menus 0"); }
	void MenusDisableVmActions() override { calls.push_back("disable vm"); }
	wxString SavestatesFolder() const override { return folder; }
	bool MachineBackupSavestate() const override { return machineBackup; }
	bool AppBackupSavestate() const override { return appBackup; }
	bool HasLoadBackupMenuItem() const override { return backupMenu; }
	void SetLoadBackupMenuItem(bool enabled, const wxString& label) override
	{
		calls.push_back(std::string("backup menu ") + (enabled ? "1 " : "0 ") + std::string(label.utf8_str()));
	}
};

// Plug-in blocks without a plug-in manager: GS has a block of `gsBlock` bytes (saved as the pattern, loaded into
// `gsLoaded`), the others none.
struct FakePluginBlocks
{
	static std::vector<u8> gsBlock;
	static std::vector<u8> gsLoaded;
	static bool failSave;
	static void Hook(s32 id, StateStream& state);
};

class SaveStateTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	RecordingHost m_host;
	ScratchDir m_scratch{"savestate"};
	ConsoleCapture m_console;
	void (*m_savedHook)(s32, StateStream&) = nullptr;
};
} // namespace sstest
