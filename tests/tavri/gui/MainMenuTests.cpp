// What the main window's menu items and file drops do, against an executor that only collects what is posted, a
// core thread whose state the test sets, scripted message boxes and file dialogs.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/menu.h>

#include "GuiTestSupport.h"
#include "SaveStateArchive.h"
#include "SaveStateSlots.h"
#include "System/CoreThreadScopes.h"
#include "System/Executor.h"
#include "System/Plugins.h"
#include "System/SysCoreThread.h"
#include "TestPlugins.h"
#include "UserModeState.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/App.h"
#include "gui/AppEventListeners.h"
#include "gui/AppSettingsFiles.h"
#include "gui/BootEvent.h"
#include "gui/DropTarget.h"
#include "gui/FileDialogs.h"
#include "gui/GuiCorePlugins.h"
#include "gui/MainWindow.h"

namespace
{
// Reports a machine without a thread behind it: SetActive writes the base class's execution mode
// and running flag directly, so code that asks for either sees a consistent state.
class FakeCoreThread : public SysCoreThread
{
public:
	void SetActive(bool active)
	{
		m_active = active;
		m_ExecMode = active ? ExecMode_Opened : ExecMode_NoThread;
		m_running = active;
	}
	bool HasActiveMachine() const override { return m_active; }
	// Runs before the base destructors, so they do not find a thread marked as running that was
	// never started.
	~FakeCoreThread() override { m_running = false; }

private:
	bool m_active = false;
};

// The executor's queue with nothing running it: posted events stay there for the test to read.
class CollectingQueue : public tvEvtQueue
{
public:
	// Copies the pointers, not the events. They are for looking at while the queue holds them.
	std::vector<SysExecEvent*> Events() const { return {m_pendingEvents.begin(), m_pendingEvents.end()}; }
	std::vector<std::string> Names() const
	{
		std::vector<std::string> names;
		for (SysExecEvent* e : m_pendingEvents)
			names.push_back(std::string(e->GetEventName().utf8_str()));
		return names;
	}
};

// What a posted boot asks for.
// The fields are read through member pointers taken in a derived class: the event itself is a plain boot event.
class BootPeek : SysExecEvent_Boot
{
public:
	// The reference cast throws std::bad_cast when the event is not a boot event, so a wrong event
	// fails the test instead of being misread. The result refers to the event and must not outlive
	// it.
	static BootPeek Of(const SysExecEvent* e) { return BootPeek(dynamic_cast<const SysExecEvent_Boot&>(*e)); }
	// Naming the member through BootPeek satisfies the protected access rule, while the pointer's
	// type still belongs to SysExecEvent_Boot. It can therefore be applied to an object that is no
	// BootPeek, without a cast to the derived type.
	bool UsesSource() const { return m_boot.*(&BootPeek::m_UseCDVDsrc); }
	s32 Source() const { return m_boot.*(&BootPeek::m_cdvdsrc_type); }
	const wxString& Elf() const { return m_boot.*(&BootPeek::m_elf_override); }

private:
	explicit BootPeek(const SysExecEvent_Boot& boot) : m_boot(boot) {}
	const SysExecEvent_Boot& m_boot;
};

// A savestate host with a machine: the slot commands run through to their file names; their executor work is only
// named (the flag that ends a slot action is cleared at once).
class SlotHost : public SaveStateHost
{
public:
	std::vector<std::string> posted;
	bool HasActiveMachine() override { return true; }
	// Every name is recorded, but just the flag-clearing work is run. No executor serves this
	// host, so other work such as writing the archive does not happen.
	void PostEvent(const wxString& name, std::function<void()> work) override
	{
		posted.push_back(std::string(name.utf8_str()));
		if (name == L"ClearSavingLoadingFlag")
			work();
	}
	wxString SavestatesFolder() const override { return folder; }
	wxString folder;
};

// Swallows the slot notification, so the slot test needs no GS plug-in.
void TV_CALLBACK IgnoreSlotChange(s32, const char*) {}

// Puts UI, VM and applied notifications into one list, which lets a test compare their order
// across the three kinds.
class AppStatusRecorder : public AppStatusListenerBinding
{
public:
	std::vector<int> kinds;

protected:
	void OnUiSettingsLoadSave(const AppSettingsEventInfo& evt) override { kinds.push_back(evt.evt_type); }
	void OnVmSettingsLoadSave(const AppSettingsEventInfo& evt) override { kinds.push_back(evt.evt_type); }
	void OnSettingsApplied() override { kinds.push_back(AppStatus_SettingsApplied); }
};

// Builds a real main window around scripted surroundings. A test sets the configuration and
// machine state, queues answers for message boxes and file dialogs, sends a menu command or a
// drop, and then reads the posted events, the dialogs shown and the changed configuration.
class MainMenu : public testing::Test
{
protected:
	UserModeState userMode;
	FakeCoreThread core;
	CollectingQueue* queue = new CollectingQueue();
	// Not started by the fixture, so nothing takes events out of the queue. Counts therefore grow
	// over a test: a second boot makes two names.
	ExecQueueThread executor{queue};
	MsgboxScript script;
	std::vector<FileDialogRequest> fileDialogs;
	// Used up from the front, one for each file dialog. When it is empty the dialog returns an
	// empty string, which stands for Cancel.
	std::vector<wxString> fileAnswers;
	MainWindow* main = nullptr;
	ConsoleCapture capture;

	// The order matters: the settings folder must point into the scratch folder before
	// UiSettingsFilePath is asked for the ini file, and the core thread, executor and dialog hooks
	// are in place before the window is built.
	void SetUp() override
	{
		g_Conf = std::make_unique<AppConfiguration>();
		UserModeFolders.SettingsFolder = wxDirName(userMode.Scratch().WxPath("inis"));
		UserModeFolders.UseDefaultSettingsFolder = false;
		std::filesystem::create_directories(userMode.Scratch().Path("inis"));
		// Set returns the previous configuration object and leaves it to the caller to delete,
		// while release hands the new one over to wxWidgets. TearDown deletes that one the same
		// way.
		delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
		SetCoreThread(&core);
		SetSysExecutorThread(&executor);
		SetMsgboxScript(&script);
		FileDialogAnswer = [this](const FileDialogRequest& r)
		{
			fileDialogs.push_back(r);
			if (fileAnswers.empty())
				return wxString();
			const wxString answer = fileAnswers.front();
			fileAnswers.erase(fileAnswers.begin());
			return answer;
		};
		main = new MainWindow(L"Tavri");
		// The application holds the main window by its id, so code that looks it up through the
		// application finds this one.
		GetTavriApp()->m_id_MainFrame = main->GetId();
	}
	// The dialog hook captures this fixture and must not outlast it. Destroy only schedules a
	// top-level window for deletion, so events are pumped to finish it while the executor and core
	// thread are still installed.
	void TearDown() override
	{
		FileDialogAnswer = nullptr;
		SetMsgboxScript(nullptr);
		if (main)
			main->Destroy();
		PumpEvents(20);
		SetSysExecutorThread(nullptr);
		SetCoreThread(nullptr);
		delete wxConfigBase::Set(nullptr);
	}

	// Imitates a user's click: a checkable item gets its new state first, then the event is
	// handled before this returns. An id without a menu item still sends its event.
	void Click(int id, bool checked = false)
	{
		wxMenuItem* item = main->GetMenuBar()->FindItem(id);
		if (item && item->IsCheckable())
			item->Check(checked);
		wxCommandEvent evt(wxEVT_MENU, id);
		evt.SetInt(checked);
		evt.SetEventObject(main);
		main->GetEventHandler()->ProcessEvent(evt);
	}
	// Writes a file that merely exists, for tests that need a valid path and not a readable disc
	// image.
	wxString Image(const std::string& name) { return userMode.Scratch().Write(name, std::string("image")); }
	std::vector<wxString> Captions() const
	{
		std::vector<wxString> captions;
		for (const auto& shown : script.shown)
			captions.push_back(shown.caption);
		return captions;
	}
	// Stores the answer a question box looks up under its key. "disabled,yes" answers yes without
	// showing the box, while "enabled" has it shown.
	void Remember(const wxString& key, const wxString& value)
	{
		wxConfigBase::Get()->Write(L"/PopupDisablers/" + key, value);
	}
};

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(MainMenu, BootWithoutAnImageOpensTheDiscImageDialogAtOnce)
{
	g_Conf->CdvdSource = CDVDsrc_Iso;
	g_Conf->CurrentIso = L"";
	Click(MenuId_Boot_CDVD); // answered with Cancel
	EXPECT_TRUE(script.shown.empty());
	ASSERT_EQ(fileDialogs.size(), 1u);
	EXPECT_EQ(fileDialogs[0].message, L"Select CDVD source iso...");
	EXPECT_EQ(fileDialogs[0].name, L"filedlg");
	EXPECT_TRUE(fileDialogs[0].wildcard.StartsWith(L"All Supported (iso mdf nrg bin img .dump)|*.iso;*.ISO;*.mdf;"));
	EXPECT_TRUE(fileDialogs[0].wildcard.EndsWith(L"|All Files (*.*)|*")); // GTK's "*.*" needs a dot
	EXPECT_TRUE(queue->Names().empty());

	// Chosen: the image becomes current and the boot is posted with the source.
	const wxString chosen = Image("chosen.iso");
	fileAnswers = {chosen};
	Click(MenuId_Boot_CDVD2);
	EXPECT_EQ(g_Conf->CurrentIso, chosen);
	// WxPath("") ends in a slash, as in /tmp/x/, and BeforeLast cuts it to /tmp/x, the form in
	// which the folder is stored.
	EXPECT_EQ(g_Conf->Folders.RunIso.ToString(), userMode.Scratch().WxPath("").BeforeLast(L'/'));
	EXPECT_TRUE(g_Conf->VmSettings.FastBoot);
	ASSERT_EQ(queue->Names(), (std::vector<std::string>{"SysExecute"}));
	EXPECT_TRUE(BootPeek::Of(queue->Events()[0]).UsesSource());
	EXPECT_EQ(BootPeek::Of(queue->Events()[0]).Source(), CDVDsrc_Iso);
}

TEST_F(MainMenu, MissingImageOrFolderIsReportedThenTheDialog)
{
	// The second path is the scratch folder itself: it exists but is no file, and must be reported
	// like a missing one.
	for (const wxString& bad : {userMode.Scratch().WxPath("gone.iso"), userMode.Scratch().WxPath("")})
	{
		script.shown.clear();
		fileDialogs.clear();
		g_Conf->CdvdSource = CDVDsrc_Iso;
		g_Conf->CurrentIso = bad;
		// OK closes the error box and leads on to the file dialog, which is then cancelled because
		// no file answer is queued.
		script.answers = {{wxID_OK}};
		Click(MenuId_Boot_CDVD);
		ASSERT_EQ(script.shown.size(), 1u);
		EXPECT_EQ(script.shown[0].caption, L"ISO file not found!");
		EXPECT_TRUE(script.shown[0].text.Contains(
			L"An error occurred while trying to open the file:\n\n" + bad +
			L"\n\nError: The configured ISO file does not exist.  Click OK to select a new ISO source for CDVD."));
		EXPECT_EQ(fileDialogs.size(), 1u);
	}
}

TEST_F(MainMenu, BootWithAMachineAsksToConfirmTheReset)
{
	core.SetActive(true);
	// Without a disc no image has to be chosen, so the reset question is the only dialog that can
	// appear.
	g_Conf->CdvdSource = CDVDsrc_NoDisc;
	// The first click takes Cancel and posts nothing; the second takes Yes and posts the boot.
	script.answers = {{wxID_CANCEL}, {wxID_YES}};
	Click(MenuId_Boot_CDVD);
	EXPECT_TRUE(queue->Names().empty());
	Click(MenuId_Boot_CDVD);
	EXPECT_EQ(Captions(), (std::vector<wxString>{L"Confirm PS2 Reset", L"Confirm PS2 Reset"}));
	EXPECT_TRUE(script.shown[0].hadCheckBox);
	EXPECT_EQ(queue->Names(), (std::vector<std::string>{"SysExecute"}));

	// Remembered under its key: no question.
	Remember(L"BootCdvd.ConfirmReset", L"disabled,yes");
	Click(MenuId_Boot_CDVD);
	EXPECT_EQ(script.shown.size(), 2u);
	EXPECT_EQ(queue->Names().size(), 2u);
}

// A runnable ELF: its header, one program header and a loadable segment of 16 bytes.
std::string RunnableElf()
{
	// 100 bytes in all: a 52-byte ELF header, a 32-byte program header and 16 bytes of segment
	// data.
	std::string bytes(52 + 32 + 16, '\0');
	// Writes the low byte first, as the header declares: 0x100000 in four bytes becomes 00 00 10
	// 00.
	const auto put = [&](size_t at, u32 value, int size)
	{
		for (int i = 0; i < size; ++i)
			bytes[at + i] = static_cast<char>(value >> (8 * i));
	};
	// Seven identification bytes: the magic, then 32-bit, little-endian and version 1. The literal
	// is split because the E after \x7f would otherwise be read as another hex digit of the
	// escape.
	bytes.replace(0, 7,
				  "\x7f"
				  "ELF\x01\x01\x01");
	put(16, 2, 2);        // executable
	put(18, 8, 2);        // MIPS
	put(24, 0x100000, 4); // entry
	put(28, 52, 4);       // program headers at 52
	// The size of one program header, followed by their count.
	put(42, 32, 2);
	put(44, 1, 2);
	put(52, 1, 4);      // PT_LOAD
	put(52 + 4, 84, 4); // at 84
	// The segment's size in the file. It starts at 84 and ends at 100, exactly the end of the
	// file, so losing a single byte already cuts it.
	put(52 + 16, 16, 4);
	return bytes;
}

TEST_F(MainMenu, RunElfStoresItAndBootsFast)
{
	const wxString elf = userMode.Scratch().Write("game.elf", RunnableElf());
	// Turned off first, so that finding it on later proves that the ELF boot set it.
	g_Conf->VmSettings.FastBoot = false;
	Click(MenuId_Boot_ELF); // cancelled: nothing
	EXPECT_TRUE(queue->Names().empty());
	EXPECT_EQ(fileDialogs.back().wildcard, L"ELF Files (.elf)|*.elf;*.ELF|All Files (*.*)|*");
	fileAnswers = {elf};
	Click(MenuId_Boot_ELF);
	EXPECT_EQ(g_Conf->CurrentELF, elf);
	EXPECT_EQ(g_Conf->Folders.RunELF.ToString(), wxFileName(elf).GetPath());
	EXPECT_TRUE(g_Conf->VmSettings.FastBoot);
	ASSERT_EQ(queue->Names(), (std::vector<std::string>{"SysExecute"}));
	EXPECT_EQ(BootPeek::Of(queue->Events()[0]).Elf(), elf);
}

TEST_F(MainMenu, RunElfRefusesAFileThatIsNoWholeElfAndTheMachineGoesOn)
{
	struct Case
	{
		const char* name;
		std::string bytes;
		const wchar_t* problem;
	};
	const std::string elf = RunnableElf();
	// The text has 22 bytes, fewer than the 52 of a header, yet is reported as no ELF: the magic
	// is judged before the length. The second file keeps the magic but stops inside the header.
	// The third has 99 bytes where its segment needs 100.
	const Case cases[] = {
		{"text", "this is not a program\n", L"It is not an ELF file."},
		{"a header cut at 40", elf.substr(0, 40), L"It is shorter than an ELF header: the file is incomplete."},
		{"its segment cut", elf.substr(0, elf.size() - 1),
		 L"Its segment 0 ends past the end of the file: the file is incomplete."},
	};
	// With a machine active a boot would ask to confirm the reset. The single message expected
	// below shows that the file is refused before that question.
	core.SetActive(true);
	const wxString before = g_Conf->CurrentELF = userMode.Scratch().Write("earlier.elf", elf);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		script.shown.clear();
		const wxString path = userMode.Scratch().Write("bad.elf", c.bytes);
		fileAnswers = {path};
		script.answers = {{wxID_OK}};
		Click(MenuId_Boot_ELF);
		ASSERT_EQ(script.shown.size(), 1u);
		EXPECT_EQ(script.shown[0].caption, L"Cannot run ELF");
		EXPECT_EQ(script.shown[0].text, L"This file cannot be run:\n\n" + path + L"\n\n" + c.problem);
		EXPECT_TRUE(queue->Names().empty()) << "no boot, no reset";
		EXPECT_EQ(g_Conf->CurrentELF, before);
	}
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(MainMenu, SwapOrResetIso)
{
	const wxString current = Image("current.iso"), other = Image("other.iso");
	g_Conf->CdvdSource = CDVDsrc_Iso;
	g_Conf->CurrentIso = current;
	core.SetActive(true);
	CoreThreadPopupScope scope;

	// The same image (the comparison keeps the case): nothing asked.
	EXPECT_EQ(main->SwapOrResetIso(scope, current, L"desc"), wxID_CANCEL);
	EXPECT_TRUE(script.shown.empty());

	// One answer for each of the next three calls that ask. 4998 is the id of the swap button, and
	// also what SwapOrResetIso returns when a swap is chosen.
	script.answers = {{wxID_CANCEL}, {4998}, {wxID_RESET}};
	EXPECT_EQ(main->SwapOrResetIso(scope, other, L"desc\n\n"), wxID_CANCEL);
	EXPECT_EQ(g_Conf->CurrentIso, current);
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Confirm ISO image change");
	EXPECT_TRUE(script.shown[0].text.Contains(other));
	EXPECT_TRUE(script.shown[0].text.Contains(L"Do you want to swap discs or boot the new image (via system reset)?"));

	capture.Clear();
	// A swap changes the current image and leaves the executor alone; a reset, tried next, posts a
	// boot.
	EXPECT_EQ(main->SwapOrResetIso(scope, other, L"desc"), 4998);
	EXPECT_EQ(g_Conf->CurrentIso, other);
	EXPECT_EQ(capture.LinesWith("HotSwapping to new ISO src image!"),
			  (std::vector<std::string>{"\tHotSwapping to new ISO src image!"}));
	EXPECT_TRUE(queue->Names().empty()); // the machine keeps its state

	EXPECT_EQ(main->SwapOrResetIso(scope, current, L"desc"), wxID_RESET);
	ASSERT_EQ(queue->Names(), (std::vector<std::string>{"SysExecute"}));
	EXPECT_EQ(BootPeek::Of(queue->Events()[0]).Source(), CDVDsrc_Iso);

	// A remembered answer is used without a question.
	Remember(L"DragDrop.BootSwapIso", L"disabled,swap");
	EXPECT_EQ(main->SwapOrResetIso(scope, other, L"desc"), 4998);
	// Still the three boxes from before, so the remembered "swap" was taken without a fourth.
	EXPECT_EQ(script.shown.size(), 3u);
}

TEST_F(MainMenu, SwapOrResetCdvdSource)
{
	g_Conf->CdvdSource = CDVDsrc_Iso;
	// Choosing the source already in use returns Cancel before any question.
	EXPECT_EQ(main->SwapOrResetCdvdSource(CDVDsrc_Iso), wxID_CANCEL);
	// No machine: nothing asked, the change is logged.
	Click(MenuId_Src_Plugin);
	EXPECT_EQ(g_Conf->CdvdSource, CDVDsrc_Plugin);
	EXPECT_EQ(capture.LinesWith("(CdvdSource)"),
			  (std::vector<std::string>{"\t(CdvdSource) HotSwapping CDVD source types from Iso to Plugin."}));
	// Item 305 follows the source: enabled for Plugin, and disabled at the end of the test once
	// NoDisc is chosen.
	EXPECT_TRUE(main->GetMenuBar()->IsEnabled(305));

	core.SetActive(true);
	script.answers = {{wxID_CANCEL}, {wxID_RESET}};
	Click(MenuId_Src_NoDisc);
	// The cancelled change must leave both the configuration and the menu on Plugin. The click had
	// already moved the menu's mark, so the handler has to put it back.
	EXPECT_EQ(g_Conf->CdvdSource, CDVDsrc_Plugin);
	EXPECT_TRUE(main->GetMenuBar()->IsChecked(MenuId_Src_Plugin)); // the radio goes back
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Confirm CDVD source change");
	EXPECT_TRUE(script.shown[0].text.Contains(L"You've selected to switch the CDVD source from Plugin to NoDisc.\n\n"
											  L"Do you want to swap discs or boot the new image (system reset)?"));
	Click(MenuId_Src_NoDisc);
	EXPECT_EQ(g_Conf->CdvdSource, CDVDsrc_NoDisc);
	ASSERT_EQ(queue->Names(), (std::vector<std::string>{"SysExecute"}));
	EXPECT_EQ(BootPeek::Of(queue->Events()[0]).Source(), CDVDsrc_NoDisc);
	EXPECT_FALSE(main->GetMenuBar()->IsEnabled(305));
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(MainMenu, SlotItemsLoadAndSave)
{
	SlotHost host;
	host.folder = userMode.Scratch().WxPath("");
	SetSaveStateHost(&host);
	// The GS call is a global function pointer; the previous value is kept so that it can be put
	// back at the end.
	const GSchangeSaveStateFn savedSlotCall = GSchangeSaveState;
	GSchangeSaveState = IgnoreSlotChange;
	// Ids 143 to 152 load slots 0 to 9 and 166 to 175 save them; the first and last of each range
	// are tried. The order of the rows matters: 162 has no slot of its own and works on slot 9,
	// left current by 152.
	const struct
	{
		int id;
		int slot;
		const char* line;
	} cases[] = {
		{143, 0, "Savestate slot 0 is empty."},          {152, 9, "Savestate slot 9 is empty."},
		{162, 9, "Savestate slot 9 (backup) is empty."}, // the current slot's backup
		{166, 0, "Saving savestate to slot 0..."},       {175, 9, "Saving savestate to slot 9..."},
	};
	for (const auto& c : cases)
	{
		capture.Clear();
		Click(c.id);
		EXPECT_EQ(States_GetCurrentSlot(), c.slot) << c.id;
		EXPECT_EQ(capture.LinesWith(c.line).size(), 1u) << c.id;
	}
	// A save goes on as the archive's two executor steps.
	EXPECT_EQ(std::count(host.posted.begin(), host.posted.end(), "VM_ZipToDisk"), 2);
	GSchangeSaveState = savedSlotCall;
	// The host is a local of this test, so it must be withdrawn before it goes out of scope.
	SetSaveStateHost(nullptr);
}

TEST_F(MainMenu, CheckItemsStoreTheirFlagAndSomeApplyFirst)
{
	const struct
	{
		int id;
		bool EmuSettings::*flag;
		bool applies;
	} cases[] = {
		{MenuId_EnableHostFs, nullptr, false},          {MenuId_EnableCheats, nullptr, false},
		{MenuId_EnablePatches, nullptr, false},         {MenuId_EnableBackupStates, nullptr, true},
		{MenuId_Config_Multitap0Toggle, nullptr, true},
	};
	// Reads the configuration afresh at each call, so it sees what the click just stored. Ids
	// without a case fall to the first multitap port.
	auto flag = [](int id) -> bool
	{
		const EmuSettings& vm = g_Conf->VmSettings;
		switch (id)
		{
			case MenuId_EnableHostFs: return vm.HostFs;
			case MenuId_EnableCheats: return vm.EnableCheats;
			case MenuId_EnablePatches: return vm.EnablePatches;
			case MenuId_EnableBackupStates: return vm.BackupSavestate;
			default: return vm.MultitapPort0_Enabled;
		}
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.id);
		// On and then off, so both directions are checked and the VM file read at the end must
		// hold "disabled".
		for (bool on : {true, false})
		{
			// A new recorder for each click keeps the notifications of earlier clicks out of the
			// comparison.
			AppStatusRecorder recorder;
			Click(c.id, on);
			EXPECT_EQ(flag(c.id), on);
			// Saved: the UI file, then the VM file; applied before that when the item needs it.
			const std::vector<int> saved = {AppStatus_UiSettingsSaved, AppStatus_VmSettingsSaved};
			// The backup-state item is expected to give applied, UI saved, VM saved; the host file
			// system item just the last two.
			std::vector<int> expected = saved;
			if (c.applies)
				expected.insert(expected.begin(), AppStatus_SettingsApplied);
			EXPECT_EQ(recorder.kinds, expected);
		}
	}
	// The VM file holds the last state.
	std::ifstream vm(VmSettingsFilePath().utf8_string());
	const std::string text((std::istreambuf_iterator<char>(vm)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("HostFs=disabled"), std::string::npos) << text;
	EXPECT_NE(text.find("MultitapPort0_Enabled=disabled"), std::string::npos);
}

TEST_F(MainMenu, ClearAllSettingsDeletesBothFilesAndExits)
{
	// Both files must exist first, or their absence later would prove nothing about the deletion.
	AppSaveAllSettings();
	ASSERT_TRUE(wxFileExists(UiSettingsFilePath()));
	ASSERT_TRUE(wxFileExists(VmSettingsFilePath()));
	script.answers = {{wxID_CANCEL}};
	Click(MenuId_Config_ResetAll);
	EXPECT_TRUE(wxFileExists(UiSettingsFilePath()));
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Reset all settings?");

	g_Conf->CurrentIso = L"/some/disc.iso";
	bool exitSeen = false;
	// The handler notes the close request and vetoes it. It is found before the window's own
	// handler and does not skip, so the window stays alive for the checks below and for TearDown.
	main->Bind(
		wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& evt) { exitSeen = true, evt.Veto(); }, main->GetId());
	script.answers = {{wxID_OK}};
	Click(MenuId_Config_ResetAll);
	EXPECT_FALSE(wxFileExists(UiSettingsFilePath()));
	EXPECT_FALSE(wxFileExists(VmSettingsFilePath()));
	EXPECT_TRUE(g_Conf->CurrentIso.IsEmpty()); // a new configuration
	EXPECT_EQ(main->GetMenuBar()->FindItem(MenuId_IsoSelector), nullptr);
	EXPECT_TRUE(exitSeen);
	// The exit's clean-up saves the settings once more: neither file may come back, or the next start finds
	// "existing settings" where the user asked for none.
	delete wxConfigBase::Set(OpenIniFile(UiSettingsFilePath()).release());
	AppSaveAllSettings();
	EXPECT_FALSE(wxFileExists(UiSettingsFilePath()));
	EXPECT_FALSE(wxFileExists(VmSettingsFilePath()));
	// A load ends that: the files are written again.
	AppLoadAllSettings();
	AppSaveAllSettings();
	EXPECT_TRUE(wxFileExists(VmSettingsFilePath()));
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(MainMenu, DropOfSeveralFilesShowsOneErrorAndChangesNothing)
{
	MainWindowDropTarget target(main, ProbeDiscImage);
	wxArrayString files;
	files.Add(Image("a.iso"));
	files.Add(Image("b.iso"));
	// A copy, so the comparison at the end is against the values from before the drop.
	const AppConfiguration before = *g_Conf;
	EXPECT_FALSE(target.OnDropFiles(0, 0, files));
	// The drop handler returns false at once and leaves its message in the idle queue; nothing is
	// shown until that queue is run.
	GetTavriApp()->DispatchIdleQueue();
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Drag and Drop Error");
	EXPECT_TRUE(
		script.shown[0].text.Contains(L"It is an error to drop multiple files onto a TavriTest window.  One at a "
									  L"time please, thank you."));
	EXPECT_EQ(script.shown[0].buttons, MessageButtons().Cancel());
	EXPECT_EQ(g_Conf->CurrentIso, before.CurrentIso);
	EXPECT_EQ(g_Conf->CurrentELF, before.CurrentELF);
	EXPECT_TRUE(queue->Names().empty());
}

TEST_F(MainMenu, DroppedElfBootsOrAsksFirst)
{
	const wxString elf = userMode.Scratch().Write("drop.elf", RunnableElf());
	MainWindowDropTarget target(main, ProbeDiscImage);
	// Performs one complete drop. OnDropFiles just accepts the file, so the pending events are run
	// here and callers can check the outcome straight away.
	auto drop = [&]
	{
		wxArrayString files;
		files.Add(elf);
		EXPECT_TRUE(target.OnDropFiles(0, 0, files));
		// The drop is handled from the application's event queue: once that has run, what it did is done.
		GetTavriApp()->ProcessPendingEvents();
	};
	// No machine: booted at once, fast.
	drop();
	EXPECT_EQ(g_Conf->CurrentELF, elf);
	EXPECT_TRUE(script.shown.empty());
	EXPECT_EQ(capture.LinesWith("(Drag&Drop) Received filename: ").size(), 1u);
	EXPECT_EQ(capture.LinesWith("(Drag&Drop) Found ELF file type!").size(), 1u);
	ASSERT_EQ(queue->Names(), (std::vector<std::string>{"SysExecute"}));
	EXPECT_EQ(BootPeek::Of(queue->Events()[0]).Elf(), elf);
	EXPECT_TRUE(g_Conf->VmSettings.FastBoot);

	// A machine: the remembered answer decides without a dialog.
	core.SetActive(true);
	Remember(L"DragDrop.BootELF", L"disabled,reset");
	drop();
	// The first boot is still in the queue, so 2 means that the remembered "reset" posted one
	// more. The remembered "cancel" below must leave it at 2.
	EXPECT_EQ(queue->Names().size(), 2u);
	Remember(L"DragDrop.BootELF", L"disabled,cancel");
	drop();
	EXPECT_EQ(queue->Names().size(), 2u);
	EXPECT_TRUE(script.shown.empty());
	// Nothing remembered: the question names the file.
	Remember(L"DragDrop.BootELF", L"enabled");
	script.answers = {{wxID_CANCEL}};
	drop();
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Confirm PS2 Reset");
	EXPECT_TRUE(script.shown[0].text.Contains(L"You have dropped the following ELF binary into TavriTest:"));
	EXPECT_TRUE(script.shown[0].text.Contains(elf));
}

TEST_F(MainMenu, ADroppedElfThatCannotRunIsRefusedBeforeAnyQuestion)
{
	std::string cut = RunnableElf();
	// 99 bytes remain, while the segment is declared to end at 100.
	cut.resize(cut.size() - 1);
	const wxString elf = userMode.Scratch().Write("cut.elf", cut);
	MainWindowDropTarget target(main, ProbeDiscImage);
	core.SetActive(true);
	// The reset question is allowed to appear here, so its absence shows that the file is checked
	// first.
	Remember(L"DragDrop.BootELF", L"enabled");
	script.answers = {{wxID_OK}};
	wxArrayString files;
	files.Add(elf);
	EXPECT_TRUE(target.OnDropFiles(0, 0, files));
	// The drop is handled from the event queue; the refusal is decided by the time its message shows.
	ASSERT_TRUE(PumpUntil([&] { return !script.shown.empty(); }, 10000));
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Cannot run ELF");
	EXPECT_TRUE(script.shown[0].text.Contains(L"Its segment 0 ends past the end of the file: the file is incomplete."));
	EXPECT_TRUE(queue->Names().empty()) << "no boot, no reset";
}

// A drop that boots nothing (refused, or the reset question cancelled or answered by a remembered Cancel) leaves the
// ELF that was current before it, as Run ELF does; one that boots keeps the dropped file.
TEST_F(MainMenu, ADroppedElfThatBootsNothingLeavesTheEarlierOneCurrent)
{
	struct Case
	{
		const char* name;
		bool cut;
		const wchar_t* remembered;
		bool boots;
	};
	// The first row remembers Reset and still boots nothing: a file that cannot run is refused
	// before the remembered answer counts.
	const Case cases[] = {
		{"refused: it cannot run", true, L"disabled,reset", false},
		{"the question cancelled", false, L"enabled", false},
		{"a remembered Cancel", false, L"disabled,cancel", false},
		{"a remembered Reset", false, L"disabled,reset", true},
	};
	const std::string elf = RunnableElf();
	const wxString before = userMode.Scratch().Write("earlier.elf", elf);
	core.SetActive(true);
	MainWindowDropTarget target(main, ProbeDiscImage);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Boots from earlier rows stay in the queue, so each row is measured by the difference.
		const size_t queued = queue->Names().size();
		g_Conf->CurrentELF = before;
		const wxString dropped = userMode.Scratch().Write("dropped.elf", c.cut ? elf.substr(0, elf.size() - 1) : elf);
		Remember(L"DragDrop.BootELF", c.remembered);
		script.shown.clear();
		// The same answer serves the refusal message and the reset question; rows that show no box
		// leave it unused.
		script.answers = {{wxID_CANCEL}};
		wxArrayString files;
		files.Add(dropped);
		EXPECT_TRUE(target.OnDropFiles(0, 0, files));
		// The dropped path becomes current inside OnDropFiles, before the file is judged. The
		// earlier path returns when the pending events run and no boot follows.
		EXPECT_EQ(g_Conf->CurrentELF, dropped) << "the drop itself makes it current";
		GetTavriApp()->ProcessPendingEvents();
		EXPECT_EQ(queue->Names().size(), queued + (c.boots ? 1u : 0u));
		EXPECT_EQ(g_Conf->CurrentELF, c.boots ? dropped : before);
	}
}

TEST_F(MainMenu, DroppedDiscImageAsksToSwapOrReset)
{
	// An image the disc reader takes: "CD001" at the start of block 16 (2048-byte blocks).
	std::string bytes(18 * 2048, '\0');
	// The volume descriptor begins with a type byte, so the identifier starts one byte in, at 16 *
	// 2048 + 1 = 32769. The file is 18 blocks, or 36864 bytes, long.
	bytes.replace(16 * 2048 + 1, 5, "CD001");
	const wxString iso = userMode.Scratch().Write("dropped.iso", bytes);
	core.SetActive(true);
	// A different image has to be current, because choosing the same one returns Cancel without
	// asking.
	g_Conf->CurrentIso = Image("old.iso");
	MainWindowDropTarget target(main, ProbeDiscImage);
	wxArrayString files;
	files.Add(iso);
	script.answers = {{wxID_CANCEL}};
	EXPECT_TRUE(target.OnDropFiles(0, 0, files));
	ASSERT_TRUE(PumpUntil([&] { return !script.shown.empty(); }, 10000));
	ASSERT_EQ(script.shown.size(), 1u);
	EXPECT_EQ(script.shown[0].caption, L"Confirm ISO image change");
	EXPECT_TRUE(script.shown[0].text.Contains(L"You have dropped the following ISO image into TavriTest:"));

	// A file that cannot be opened: its stream error reaches the GUI thread as an exception event.
	AppExceptions().clear();
	wxArrayString missing;
	missing.Add(userMode.Scratch().WxPath("nowhere.iso"));
	// An unreadable file is refused within the call, but the exception is recorded only once the
	// idle queue has run.
	EXPECT_FALSE(target.OnDropFiles(0, 0, missing));
	GetTavriApp()->DispatchIdleQueue();
	ASSERT_EQ(AppExceptions().size(), 1u);
	EXPECT_NE(dynamic_cast<Exception::CannotCreateStream*>(AppExceptions()[0].get()), nullptr);
}

// ---------------------------------------------------------------------------------------------------------------------
TEST_F(MainMenu, PluginSettingsOnlyFromTheSettingsItems)
{
	// The other ids bound to the handler do nothing; a settings item runs the configure of its type (no plug-in is
	// loaded here, so nothing is called) under the single-plug-in scope.
	for (int id : {192, 193, 199, 256, 258, 272, 354})
	{
		Click(id);
		// Work posted for a plug-in would stay visible here, since nothing runs the fixture's
		// queue.
		EXPECT_TRUE(queue->Names().empty()) << id;
	}
}

TEST_F(MainMenu, PluginSettingsRunTheConfigureOfTheirTypeAlone)
{
	// A running executor for the single-plug-in scope, and loaded plug-ins.
	ExecQueueThread running;
	// Replaces the fixture's executor for this test, because its queue is never run and the work
	// of the scope would not be carried out.
	SetSysExecutorThread(&running);
	running.Start();
	GuiCorePlugins plugins;
	SetCorePlugins(&plugins);
	wxString files[PluginId_Count];
	FullTestSet(files);
	plugins.Load(files);
	TestPluginProbe pad("tp_pad");
	// The event log is on just around the click, so the captured line about SaveSinglePlugin
	// belongs to this command.
	SysExecutorEventLog.Enabled = true;
	capture.Clear();
	Click(PluginSettingsMenuId(PluginId_PAD));
	SysExecutorEventLog.Enabled = false;
	EXPECT_TRUE(pad.Saw("PADconfigure")) << pad.Log();
	EXPECT_FALSE(capture.LinesWith("(tvEvtQueue:SaveSinglePlugin) Executing").empty());
	// The executor stops before the plug-ins are unloaded, so no event can still be using them.
	// Both objects are locals, so the global pointers are moved off them before the test returns
	// and TearDown runs.
	running.ShutdownQueue();
	SetSysExecutorThread(&executor);
	plugins.Unload();
	SetCorePlugins(nullptr);
}
} // namespace
