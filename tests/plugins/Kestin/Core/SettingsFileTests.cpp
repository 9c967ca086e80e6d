/*
 * Checks how settings and device bindings are read from and written to text files. The loading
 * tests write an ini text below the current folder, load it afresh and compare the global settings
 * and the device list; a table of binding lines drives the parameterised one. The last two go the
 * other way: one saves a hand-built device, checks the lines, loads the file and saves it again
 * for an identical copy, and the other makes a save fail. Settings and devices are globals, so a
 * load replaces what the one before it left.
 */
#include "FileText.h"
#include "KestinTestSupport.h"

#include "Device.h"
#include "DeviceList.h"
#include "Settings.h"
#include "SettingsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
using namespace Kestin;
using KestinTest::RecordedBoxes;

void WriteFile(const std::string& path, const std::string& text)
{
	// Binary mode keeps the line ends as given. The temporary stream closes at the end of the
	// statement, so the text is written out before it is loaded.
	std::ofstream(path, std::ios::binary) << text;
}

// Loads the settings file anew from the text.
void LoadFrom(const std::string& text)
{
	std::filesystem::create_directory("inis");
	WriteFile("inis/Kestin.ini", text);
	LoadSettings(true, nullptr);
}

// Null when the list is empty or has several devices, so callers assert before using it.
Device* OnlyDevice()
{
	return g_devices.size() == 1 ? g_devices[0].get() : nullptr;
}

TEST(KestinSettingsFile, AnEmptyFileGivesTheDefaults)
{
	// 3 has both bits 1 and 2 set, and 1 alone is expected to remain. The keys left out of the
	// text must take their defaults.
	LoadFrom("[General Settings]\nKeyboard Mode=0\nClose Hacks=3\n");
	EXPECT_EQ(g_settings.keyboardMode, Api_WindowMessages) << "0 reads as window messages";
	EXPECT_EQ(g_settings.closeHacks, 1) << "sending Escape wins over exiting";
	EXPECT_EQ(g_settings.mouseMode, 0);
	EXPECT_EQ(g_settings.volume, 100);
	const uint8_t on[] = {g_settings.mouseUnfocus, g_settings.background,           g_settings.directInputGames,
						  g_settings.xInput,       g_settings.escapeFullscreenHack, g_settings.disableScreenSaver,
						  g_settings.vistaVolume};
	for (uint8_t value : on)
		EXPECT_EQ(value, 1);
	const uint8_t off[] = {g_settings.forceHide,      g_settings.multipleBinding, g_settings.dualShock3,
						   g_settings.multitap[0],    g_settings.multitap[1],     g_settings.logging,
						   g_settings.saveStateTitle, g_settings.guitarHero2};
	for (uint8_t value : off)
		EXPECT_EQ(value, 0);
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			EXPECT_EQ(g_settings.padType[port][slot], PadType_DualShock2);
			EXPECT_EQ(g_settings.autoAnalog[port][slot], 0);
		}
	EXPECT_EQ(g_settings.lastConfigPath, L"inis");
	EXPECT_EQ(g_settings.lastConfigName, L"Kestin.kestin");
	EXPECT_TRUE(g_devices.empty());
}

TEST(KestinSettingsFile, SwitchesAndModesAreRead)
{
	g_rawInputAvailable = [] { return false; };
	LoadFrom("[General Settings]\nMultitap 2=5\nGH2=1\nMouse Unfocus=0\nLogging=1\nKeyboard Mode=3\n"
			 "Mouse Mode=1\nVolume=40\n[Pad 1 2]\nMode=2\nAuto Analog=1\n[Pad 0 3]\nMode=7\n");
	EXPECT_EQ(g_settings.multitap[1], 1) << "any nonzero value is on";
	EXPECT_EQ(g_settings.guitarHero2, 1);
	EXPECT_EQ(g_settings.mouseUnfocus, 0);
	EXPECT_TRUE(std::filesystem::is_directory("logs")) << "logging makes its folder";
	EXPECT_EQ(g_settings.keyboardMode, Api_WindowMessages) << "raw input is not available";
	EXPECT_EQ(g_settings.mouseMode, Api_DirectInput);
	EXPECT_EQ(g_settings.volume, 40);
	// Pad sections name port and slot from 0, so [Pad 1 2] fills index [1][2].
	EXPECT_EQ(g_settings.padType[1][2], PadType_Guitar);
	EXPECT_EQ(g_settings.autoAnalog[1][2], 1);
	EXPECT_EQ(g_settings.padType[0][3], PadType_DualShock2) << "a type the dialog does not know";

	g_rawInputAvailable = [] { return true; };
	// A second load replaces the first one's result: the same mode 3 is now kept instead of
	// falling back to window messages.
	LoadFrom("[General Settings]\nKeyboard Mode=3\nMouse Mode=3\n");
	EXPECT_EQ(g_settings.keyboardMode, Api_RawInput) << "raw input is there";
	EXPECT_EQ(g_settings.mouseMode, Api_RawInput);
}

struct BindingLineCase
{
	const char* name;
	const char* line;
	// When false, the values below are not compared; the test then expects no binding besides the
	// second one.
	bool bound;
	int port = 0, slot = 0, command = 0, sensitivity = 0, turbo = 0, deadZone = 0;
};

void PrintTo(const BindingLineCase& c, std::ostream* out)
{
	*out << c.name;
}

class KestinBindingLine : public testing::TestWithParam<BindingLineCase>
{
};

// "Binding %i" = uid, port, command, sensitivity, turbo, slot, dead zone, read with the C library's automatic base.
TEST_P(KestinBindingLine, IsParsedAsTheFileHasAlwaysBeenRead)
{
	const BindingLineCase& c = GetParam();
	// Binding 1 keeps the device in the list (one without bindings is dropped) whatever happens to binding 0.
	LoadFrom(std::string("[Device 0]\nDisplay Name=Pad\nInstance ID=pad-1\nAPI=1\nType=3\nBinding 0=") + c.line +
			 "\nBinding 1=0x00040009, 0, 31, 0, 0\n");
	Device* device = OnlyDevice();
	ASSERT_NE(device, nullptr);
	// Counts what the loops meet, because a binding that was wrongly dropped would run none of the
	// checks inside them.
	int found = 0;
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
			for (const Binding& b : device->bindings[port][slot])
			{
				if (device->virtualControls[b.controlIndex].uid == 0x00040009u)
					continue;
				++found;
				EXPECT_EQ(port, c.port);
				EXPECT_EQ(slot, c.slot);
				EXPECT_EQ(device->virtualControls[b.controlIndex].uid, 0x01020003u);
				EXPECT_EQ(b.command, c.command);
				EXPECT_EQ(b.sensitivity, c.sensitivity);
				EXPECT_EQ(b.turbo, c.turbo);
				EXPECT_EQ(b.deadZone, c.deadZone);
			}
	EXPECT_EQ(found, c.bound ? 1 : 0);
}

// Automatic base means that 0x starts a hexadecimal and 0 an octal number: 036 is 30, 0x8000 is
// 32768, 03 is slot 3 and 010 is 8. Five numbers are the least; the slot is then 0 and the dead
// zone 13172. Port -1 or 2, slot 4 or text in place of the uid drops the line.
INSTANTIATE_TEST_SUITE_P(
	Kestin, KestinBindingLine,
	testing::Values(BindingLineCase{"Seven", "0x01020003, 1, 30, 65536, 1, 2, 300", true, 1, 2, 30, 65536, 1, 300},
					BindingLineCase{"FiveTakeSlot0AndTheDefaultDeadZone", "0x01020003, 0, 29, 32768, 0", true, 0, 0, 29,
									32768, 0, 13172},
					BindingLineCase{"OctalAndHex", "0x01020003,0,036,0x8000,0,03,010", true, 0, 3, 30, 0x8000, 0, 8},
					BindingLineCase{"Blanks", "  0x01020003 ,  1 ,  30 , -65536 , 0 ", true, 1, 0, 30, -65536, 0,
									13172},
					BindingLineCase{"FourAreNotEnough", "0x01020003, 0, 30, 65536", false},
					BindingLineCase{"PortTwoDoesNotExist", "0x01020003, 2, 30, 65536, 0, 0, 0", false},
					BindingLineCase{"NegativePort", "0x01020003, -1, 30, 65536, 0, 0, 0", false},
					BindingLineCase{"SlotFourDoesNotExist", "0x01020003, 0, 30, 65536, 0, 4, 0", false},
					BindingLineCase{"NotANumber", "axis, 0, 30, 65536, 0", false}));

TEST(KestinSettingsFile, DeviceSectionsNeedANameAnIdAnApiAndAType)
{
	// API=0 counts as no API. Refused sections don't end the reading, so [Device 2] is still found
	// after two of them.
	LoadFrom("[Device 0]\nDisplay Name=No API\nInstance ID=a\nAPI=0\nType=3\nBinding 0=0x00040001, 0, 30, 0, 0\n"
			 "[Device 1]\nDisplay Name=No ID\nAPI=1\nType=3\nBinding 0=0x00040001, 0, 30, 0, 0\n"
			 "[Device 2]\nDisplay Name=Good\nInstance ID=c\nAPI=1\nType=3\nBinding 0=0x00040001, 0, 30, 0, 0\n");
	ASSERT_EQ(g_devices.size(), 1u);
	EXPECT_EQ(g_devices[0]->displayName, L"[Detached] Good") << "not on the machine now";
	EXPECT_FALSE(g_devices[0]->attached);
}

// Device sections 0-98 are all read, then the first gap ends them; binding keys 0-99 and force-feedback keys 0-9
// likewise, then two gaps in a row end them.
TEST(KestinSettingsFile, ReadLimits)
{
	std::string text;
	const auto device = [&](int n, const std::string& extra)
	{
		// Binding 0 goes into each section because a device without bindings would be dropped and
		// could not show up in the names.
		text += "[Device " + std::to_string(n) + "]\nDisplay Name=D" + std::to_string(n) + "\nInstance ID=i" +
				std::to_string(n) + "\nAPI=1\nType=3\nBinding 0=0x00040001, 0, 30, 0, 0\n" + extra;
	};
	std::string extra;
	// The key number is written into the uid's digits, so the uids tell which keys were read: key
	// 99 gives 0x00041099, a hexadecimal number that shows the decimal digits 1099.
	for (int b : {99, 101, 103, 104, 107})
		extra += "Binding " + std::to_string(b) + "=0x0004" + std::to_string(1000 + b) + ", 0, 30, 0, 0\n";
	// Here the force at the end of the line is the key number. Key 10 is a single gap, so 11 is
	// still read.
	for (int b : {9, 11, 14})
		extra += "FF Binding " + std::to_string(b) + "=Constant 0, 0, 0, 0, " + std::to_string(b) + "\n";
	device(0, extra);
	device(98, "");
	device(99, "");
	device(101, ""); // after the gap at 100
	LoadFrom(text);
	std::vector<std::wstring> names;
	for (const auto& d : g_devices)
		names.push_back(d->displayName);
	EXPECT_EQ(names, (std::vector<std::wstring>{L"[Detached] D0", L"[Detached] D98", L"[Detached] D99"}));
	ASSERT_FALSE(g_devices.empty());
	std::vector<uint32_t> uids;
	for (const Binding& b : g_devices[0]->bindings[0][0])
		uids.push_back(g_devices[0]->virtualControls[b.controlIndex].uid);
	EXPECT_EQ(uids, (std::vector<uint32_t>{0x40001, 0x41099, 0x41101, 0x41103, 0x41104}))
		<< "107 comes after the two gaps 105 and 106";
	std::vector<int32_t> forces;
	for (const ForceFeedbackBinding& b : g_devices[0]->ffBindings[0][0])
		forces.push_back(b.axisForces.back());
	std::sort(forces.begin(), forces.end()); // each goes before the others of its motor
	EXPECT_EQ(forces, (std::vector<int32_t>{9, 11})) << "14 comes after the two gaps 12 and 13";
}

TEST(KestinSettingsFile, ABindingFileRoundTripsWithForces)
{
	LoadSettingsOnce();
	g_settings.multitap[0] = 1;
	g_settings.padType[1][0] = PadType_Guitar;
	auto device =
		std::make_unique<Device>(Api_DirectInput, Device_Other, L"[Detached] Wheel", L"wheel-1", L"046D:C294");
	device->AddPhysicalControl(Control_AbsoluteAxis, 0, 0);
	device->AddPhysicalControl(Control_PushButton, 3, 0);
	device->AddEffectType(L"Constant", L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", Effect_Constant);
	device->AddEffectType(L"Square", L"13541C22-8E33-11D0-9AD0-00A0C9A06E35", Effect_Periodic);
	device->AddFFAxis(L"X", 0);
	device->AddFFAxis(L"Y", 4);
	// The file has another order than this call: port, command, sensitivity, turbo, slot and dead
	// zone. So -0x18000 appears as -98304, followed by 0, 1 and 2000.
	BindCommand(device.get(), Uid::Make(Control_AbsoluteAxis, 0) | Uid::WholeAxis, 0, 1, Cmd_L2, -0x18000, 2000, 0);
	// A sensitivity of 0 passed here is expected as 65536 in the saved line.
	BindCommand(device.get(), Uid::Make(Control_PushButton, 3), 1, 0, Cmd_Cross, 0, 0, 1);
	// The arguments are port, slot, motor; the file writes port, motor, slot and then an id and a
	// force for each axis. The ids 0 and 4 come from AddFFAxis, so the two forces are saved as 0,
	// -100, 4, 65536.
	BindForceFeedback(device.get(), L"13541C22-8E33-11D0-9AD0-00A0C9A06E35", 0, 1, 1)->axisForces = {-100, 65536};
	BindForceFeedback(device.get(), L"13541C20-8E33-11D0-9AD0-00A0C9A06E35", 1, 3, 0)->axisForces = {7, 0};
	g_devices.push_back(std::move(device));

	// The folder has to exist before the save; the last test shows a save into a missing one
	// failing.
	std::filesystem::create_directory("files");
	ASSERT_EQ(SaveSettings("files/mine.kestin"), 0);
	EXPECT_EQ(g_settings.lastConfigPath, L"files");
	EXPECT_EQ(g_settings.lastConfigName, L"mine.kestin");
	const std::string saved = ReadFileText("files/mine.kestin");
	EXPECT_NE(saved.find("Display Name=Wheel\r\n"), std::string::npos) << "saved without the list's prefix";
	EXPECT_NE(saved.find("Binding 0=0x80020000, 0, 24, -98304, 0, 1, 2000\r\n"), std::string::npos) << saved;
	EXPECT_NE(saved.find("Binding 1=0x00040003, 1, 30, 65536, 1, 0, 0\r\n"), std::string::npos);
	EXPECT_NE(saved.find("FF Binding 0=13541C22-8E33-11D0-9AD0-00A0C9A06E35 0, 1, 1, 0, -100, 4, 65536\r\n"),
			  std::string::npos);
	EXPECT_NE(saved.find("FF Binding 1=13541C20-8E33-11D0-9AD0-00A0C9A06E35 1, 0, 3, 0, 7, 4, 0\r\n"),
			  std::string::npos);

	// Empties the list so that the device checked next can only come from the file.
	DestroyDeviceList();
	ASSERT_EQ(LoadSettings(true, "files/mine.kestin"), 0);
	EXPECT_EQ(g_settings.multitap[0], 1);
	EXPECT_EQ(g_settings.padType[1][0], PadType_Guitar);
	Device* loaded = OnlyDevice();
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->displayName, L"[Detached] Wheel");
	EXPECT_EQ(loaded->productId, L"046D:C294");
	// Another folder with the same file name keeps the two files apart; comparing the whole text
	// also covers fields without a check of their own.
	std::filesystem::create_directory("again");
	ASSERT_EQ(SaveSettings("again/mine.kestin"), 0);
	EXPECT_EQ(ReadFileText("again/mine.kestin"), saved) << "loaded as it was saved";
	// A save updates the settings file too, with the folder and the name in separate keys.
	const std::string ini = ReadFileText("inis/Kestin.ini");
	EXPECT_NE(ini.find("Last Config Path=again\r\n"), std::string::npos) << "the settings file names the last file";
	EXPECT_NE(ini.find("Last Config Name=mine.kestin\r\n"), std::string::npos);
}

TEST(KestinSettingsFile, AFailedSaveSaysSoAndReturnsOne)
{
	LoadSettingsOnce();
	// The recorded boxes are shared between tests, so old ones would upset the count.
	RecordedBoxes().clear();
	g_messageBox = KestinTest::RecordBox;
	EXPECT_EQ(SaveSettings("no-such-folder/mine.kestin"), 1);
	ASSERT_EQ(RecordedBoxes().size(), 1u) << "one message for the whole save";
	EXPECT_EQ(RecordedBoxes()[0].text,
			  "Unable to save settings.  Make sure the disk is not full or write protected, the file isn't write "
			  "protected, and that the app has permissions to write to the directory.  On Vista, try running in "
			  "administrator mode.");
	EXPECT_EQ(RecordedBoxes()[0].caption, "Error Writing Configuration File");
}
} // namespace
