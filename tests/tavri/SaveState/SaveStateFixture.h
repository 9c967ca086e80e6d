#pragma once

// The machine's memory committed once for the whole program, patterned memory images and section values, a host
// that records what the savestate code asks of it, and a plug-in block hook that stands in for the plug-in manager.

#include "SaveState.h"
#include "SaveStateArchive.h"
#include "System/Plugins.h"

#include "ConsoleCapture.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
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

	// Events run at once (errors logged, as the executor does), or wait in `queued` until RunQueued.
	bool deferEvents = false;
	std::vector<std::pair<wxString, std::function<void()>>> queued;
	void PostEvent(const wxString& name, std::function<void()> work) override
	{
		calls.push_back("event " + std::string(name.utf8_str()));
		if (deferEvents)
			queued.emplace_back(name, std::move(work));
		else
			SaveStateHost::PostEvent(name, std::move(work));
	}
	void RunQueued()
	{
		auto events = std::move(queued);
		queued.clear();
		for (auto& [name, work] : events)
			SaveStateHost::PostEvent(name, std::move(work));
	}

	// The thread that counted the last pending save.
	std::thread::id registeredOn;
	void RegisterPendingSave() override
	{
		registeredOn = std::this_thread::get_id();
		SaveStateHost::RegisterPendingSave();
	}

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

// The plug-in manager's freeze calls, answered without plug-ins (GetCorePlugins is wrapped at link time): GS has a
// block of `gsBlock` bytes (saved from it, loaded into `gsLoaded`; `failSave` refuses saving), the others none.
struct FakePluginBlocks
{
	static std::vector<u8> gsBlock;
	static std::vector<u8> gsLoaded;
	static bool failSave;
};

// What the GS plug-in was told of slots: "slot path".
std::vector<std::string>& GsSlotCalls();

class SaveStateTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	RecordingHost m_host;
	ScratchDir m_scratch{"savestate"};
	ConsoleCapture m_console;
	GSchangeSaveStateFn m_savedGsSlot = nullptr;
};
} // namespace sstest
