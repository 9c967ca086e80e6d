// Every test of the plug-in's units runs in a scratch folder of its own (the plug-in makes "inis" and "logs" and
// writes its settings file below the current folder), with no back-end filling the device list. Each test starts
// from the plug-in's state as the program had it before the first test, whatever the tests before it left: the
// plug-in keeps its settings, devices, pads and the calls tests replace for the whole life of the library, so a
// whole run in any order sees what a run of each test alone sees.

#include "KestinTestSupport.h"

#include "DualShock3Devices.h"
#include "EvdevDevices.h"
#include "KeyEvents.h"
#include "KeyQueue.h"
#include "PadLog.h"
#include "SdlDevices.h"
#include "SettingsFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
class ScratchFolderEnvironment : public testing::Environment
{
public:
	void SetUp() override
	{
		m_folder = std::make_unique<ScratchWorkingFolder>();
		// Tests choose the back-ends they want; by default the list holds what the settings file names.
		Kestin::g_backEnds.clear();
	}
	void TearDown() override { m_folder.reset(); }

private:
	std::unique_ptr<ScratchWorkingFolder> m_folder;
};

class FreshPluginState : public testing::EmptyTestEventListener
{
public:
	// Taken once the program's statics all exist, before the first test.
	void OnTestProgramStart(const testing::UnitTest&) override
	{
		m_settings = Kestin::g_settings;
		m_iniFile = Kestin::g_iniFile;
		m_createInisFolder = Kestin::g_createInisFolder;
		m_clock = Kestin::g_clock;
		m_windowIsFullScreen = Kestin::g_windowIsFullScreen;
		m_sendAltEnter = Kestin::g_sendAltEnter;
		m_startThread = Kestin::g_startThread;
		m_sleep = Kestin::g_sleep;
		m_refreshTitle = Kestin::g_refreshTitle;
		m_evdevNodes = Kestin::g_evdevNodes;
		m_evdevOpen = Kestin::g_evdevOpen;
		m_messageBox = Kestin::g_messageBox;
		m_rawInputAvailable = Kestin::g_rawInputAvailable;
		m_sdlLibrary = Kestin::g_sdlLibrary;
		m_query = Kestin::g_query;
		std::memcpy(m_pads, Kestin::g_pads, sizeof(m_pads));
	}

	void OnTestStart(const testing::TestInfo&) override
	{
		m_folder = std::make_unique<ScratchWorkingFolder>("kestin-test");
		while (Kestin::g_openCount > 0)
			Kestin::Close();
		Kestin::DestroyDeviceList();
		Kestin::g_backEnds.clear();
		Kestin::g_settings = m_settings;
		Kestin::g_iniFile = m_iniFile;
		Kestin::g_createInisFolder = m_createInisFolder;
		Kestin::g_clock = m_clock;
		Kestin::g_windowIsFullScreen = m_windowIsFullScreen;
		Kestin::g_sendAltEnter = m_sendAltEnter;
		Kestin::g_startThread = m_startThread;
		Kestin::g_sleep = m_sleep;
		Kestin::g_refreshTitle = m_refreshTitle;
		Kestin::g_evdevNodes = m_evdevNodes;
		Kestin::g_evdevOpen = m_evdevOpen;
		Kestin::g_messageBox = m_messageBox;
		Kestin::g_rawInputAvailable = m_rawInputAvailable;
		Kestin::g_sdlLibrary = m_sdlLibrary;
		Kestin::g_hidraw = std::make_unique<Kestin::HidrawAccess>();
		Kestin::g_saveSlot = 0;
		Kestin::g_updateCounter = 0;
		Kestin::g_portInitialized[0] = Kestin::g_portInitialized[1] = 0;
		Kestin::g_freezePort = 0;
		Kestin::g_window = Kestin::g_topWindow = 0;
		Kestin::g_windowActive = Kestin::g_mouseCaptured = 0;
		std::memcpy(Kestin::g_pads, m_pads, sizeof(m_pads));
		Kestin::g_activeSlot[0] = Kestin::g_activeSlot[1] = 0;
		Kestin::g_query = m_query;
		Kestin::g_hostIdentified = 0;
		Kestin::ClearKeyQueue();
		// The log writes a transfer when the next one starts: none is pending.
		Kestin::g_settings.logging = 0;
		Kestin::PadLogStartTransfer();
		Kestin::g_settings.logging = m_settings.logging;
	}
	void OnTestEnd(const testing::TestInfo&) override { m_folder.reset(); }

private:
	std::unique_ptr<ScratchWorkingFolder> m_folder;
	Kestin::Settings m_settings;
	std::string m_iniFile;
	bool m_createInisFolder = true;
	Kestin::ClockFn m_clock = nullptr;
	std::function<bool(uintptr_t)> m_windowIsFullScreen;
	std::function<void(uintptr_t)> m_sendAltEnter;
	std::function<void(std::function<void()>)> m_startThread;
	std::function<void(uint32_t)> m_sleep;
	std::function<void()> m_refreshTitle;
	std::function<std::vector<std::string>()> m_evdevNodes;
	std::function<std::unique_ptr<Kestin::EvdevSource>(const std::string&)> m_evdevOpen;
	Kestin::MessageBoxFn m_messageBox = nullptr;
	bool (*m_rawInputAvailable)() = nullptr;
	const char* m_sdlLibrary = nullptr;
	Kestin::PadQuery m_query = {};
	Kestin::PadState m_pads[Kestin::PortCount][Kestin::SlotCount] = {};
};

[[maybe_unused]] testing::Environment* const s_environment =
	testing::AddGlobalTestEnvironment(new ScratchFolderEnvironment);
[[maybe_unused]] const bool s_freshState =
	(testing::UnitTest::GetInstance()->listeners().Append(new FreshPluginState), true);
} // namespace
