/*
 * Turns g_settings and g_devices into ini text and back. LoadSettings drops the old device list,
 * resets the record, reads the general values and the pads, then builds detached devices with
 * their bindings and ends with RefreshEnabledDevices. SaveSettings deletes the target and writes
 * the same keys in the form the loaders parse, so the two sides must change together. The last
 * configuration's path and name are kept in g_iniFile even when the rest comes from or goes to a
 * binding file.
 */
#include "SettingsFile.h"

#include "DeviceList.h"
#include "Kestin.h"
#include "RawInputDevices.h"
#include "Settings.h"

#include "Utilities/PrivateProfile.h"

#include <wx/string.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace Kestin
{
// Asked through the pointer on every load that goes ahead, so another function put here decides
// whether raw input modes survive.
bool (*g_rawInputAvailable)() = RawInputAvailable;

const char* const SaveErrorText =
	"Unable to save settings.  Make sure the disk is not full or write protected, the file isn't write protected, "
	"and that the app has permissions to write to the directory.  On Vista, try running in administrator mode.";
const char* const SaveErrorCaption = "Error Writing Configuration File";

namespace
{
const char* const General = "General Settings";

// One on/off key of "General Settings". A null field marks a multitap entry: its value is an array
// element, which a pointer to member cannot name.
struct Switch
{
	const char* key;
	uint8_t Settings::*field;
};
// The fifteen switches in the order of the file.
const Switch Switches[] = {
	{"Force Cursor Hide", &Settings::forceHide},
	{"Mouse Unfocus", &Settings::mouseUnfocus},
	{"Background", &Settings::background},
	{"Multiple Bindings", &Settings::multipleBinding},
	{"DirectInput Game Devices", &Settings::directInputGames},
	{"XInput", &Settings::xInput},
	{"DualShock 3", &Settings::dualShock3},
	{"Multitap 1", nullptr},
	{"Multitap 2", nullptr},
	{"Escape Fullscreen Hack", &Settings::escapeFullscreenHack},
	{"Disable Screen Saver", &Settings::disableScreenSaver},
	{"Logging", &Settings::logging},
	{"Save State in Title", &Settings::saveStateTitle},
	{"GH2", &Settings::guitarHero2},
	{"Vista Volume", &Settings::vistaVolume},
};

// Gives a reference, so the same lookup serves reading and writing. Character 9 of "Multitap 2" is
// the digit, which picks multitap[1]; another entry with a null field would land on the multitaps
// too.
uint8_t& SwitchValue(const Switch& entry)
{
	if (entry.field)
		return g_settings.*entry.field;
	return g_settings.multitap[entry.key[9] == '2' ? 1 : 0];
}

std::string Utf8(const std::wstring& text)
{
	return std::string(wxString(text).ToUTF8().data());
}

std::wstring Wide(const std::string& text)
{
	return wxString::FromUTF8(text.c_str()).ToStdWstring();
}

// A missing key and a key with an empty value both come back as "", and the callers treat them
// alike.
std::string ReadString(const char* section, const char* key, const std::string& file)
{
	return PrivateProfile::GetString(section, key, "", file.c_str());
}

// As the private-profile integer reader: the leading number, else the default.
int32_t ReadInt(const char* section, const char* key, int32_t defaultValue, const std::string& file)
{
	const std::string text = ReadString(section, key, file);
	if (text.empty())
		return defaultValue;
	char* end = nullptr;
	// Base 10, unlike the binding lines: "12abc" gives 12, "0x10" gives 0 because reading stops at
	// the x, and "abc" gives the default.
	const long long value = std::strtoll(text.c_str(), &end, 10);
	return end == text.c_str() ? defaultValue : static_cast<int32_t>(value);
}

bool WriteString(const char* section, const char* key, const std::string& value, const std::string& file)
{
	return PrivateProfile::WriteString(section, key, value.c_str(), file.c_str());
}

bool WriteInt(const char* section, const char* key, int32_t value, const std::string& file)
{
	return WriteString(section, key, std::to_string(value), file);
}

// Numbers as the binding lines have them: a 0x prefix is hexadecimal, a leading 0 octal, blanks around commas.
class NumberReader
{
public:
	// Keeps a pointer into the caller's text, which must outlive the reader.
	explicit NumberReader(const char* text) : m_at(text) {}
	bool Number(int64_t* value)
	{
		SkipBlanks();
		char* end = nullptr;
		errno = 0;
		*value = std::strtoll(m_at, &end, 0);
		// Nothing was converted: the position stays put apart from skipped blanks, and *value has
		// been set to 0.
		if (end == m_at)
			return false;
		m_at = end;
		return true;
	}
	bool Comma()
	{
		SkipBlanks();
		if (*m_at != ',')
			return false;
		++m_at;
		return true;
	}
	const char* Rest() const { return m_at; }

private:
	void SkipBlanks()
	{
		while (*m_at == ' ' || *m_at == '\t')
			++m_at;
	}
	const char* m_at;
};

// The display name without the bracketed prefixes ("[Detached] ") the list puts in front of it.
std::wstring StoredName(std::wstring name)
{
	// Prefixes are stripped one after another, so "[Detached] [Off] Pad" becomes "Pad"; a bracket
	// that is not closed stays in the name. A prefix that got into the file would be loaded as
	// part of the name.
	while (!name.empty() && name[0] == L'[')
	{
		const size_t close = name.find(L']');
		if (close == std::wstring::npos)
			break;
		size_t next = close + 1;
		while (next < name.size() && name[next] == L' ')
			++next;
		name = name.substr(next);
	}
	return name;
}

// Splits at the last slash: "cfg/pads/a.kestin" gives the path "cfg/pads" and the name "a.kestin".
// Without a slash the path is empty and the whole text is the name.
void SplitPath(const std::string& path)
{
	const size_t slash = path.rfind('/');
	g_settings.lastConfigPath = Wide(slash == std::string::npos ? std::string() : path.substr(0, slash));
	g_settings.lastConfigName = Wide(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The line holds uid, port, command, sensitivity, turbo, slot and dead zone. The last two may be
// missing and are then 0: "0x41, 1, 20, 65536, 0" binds command 20 on port 1, slot 0, with no dead
// zone.
void LoadBinding(Device& device, const char* text, const char* key, const char* section)
{
	NumberReader reader(text);
	int64_t n[7] = {0, 0, 0, 0, 0, 0, 0};
	int count = 0;
	// The first number has no comma before it. Reading stops at the first malformed field or after
	// seven numbers, and whatever follows is ignored.
	while (count < 7 && (count == 0 || reader.Comma()) && reader.Number(&n[count]))
		++count;
	if (count < 5)
		return;
	// Uids are written as unsigned hexadecimal; reading them into 64 bits lets values from
	// 0x80000000 up reach this cast unchanged.
	const uint32_t uid = static_cast<uint32_t>(n[0]);
	const int64_t port = n[1], slot = n[5];
	if (port < 0 || port >= PortCount || slot < 0 || slot >= SlotCount)
	{
		std::fprintf(stderr, "Kestin: [%s] %s names port %lld slot %lld, which do not exist; not loaded\n", section,
					 key, static_cast<long long>(port), static_cast<long long>(slot));
		return;
	}
	// The first line that names a uid adds its control to the device; later lines with the same
	// uid find it.
	if (device.FindVirtualControl(uid) < 0)
		device.AddVirtualControl(uid);
	BindCommand(&device, uid, static_cast<int>(port), static_cast<int>(slot), static_cast<int32_t>(n[2]),
				static_cast<int32_t>(n[3]), static_cast<int32_t>(n[6]), static_cast<uint8_t>(n[4]));
}

// The line is an effect name, a blank, then port, motor, slot and pairs of axis id and force, as
// in "Constant 0, 1, 0, 3, 127": motor 1 of port 0, slot 0, with force 127 on axis 3. The name
// ends at the first blank, so a settings name must not contain one.
void LoadForceFeedbackBinding(Device& device, const char* text)
{
	while (*text == ' ' || *text == '\t')
		++text;
	const char* nameEnd = text;
	while (*nameEnd && *nameEnd != ' ' && *nameEnd != '\t')
		++nameEnd;
	if (nameEnd == text)
		return;
	const std::wstring name = Wide(std::string(text, nameEnd));
	NumberReader reader(nameEnd);
	int64_t port, motor, slot;
	// The comma after the slot is required, so a line without axis pairs is dropped here.
	if (!reader.Number(&port) || !reader.Comma() || !reader.Number(&motor) || !reader.Comma() ||
		!reader.Number(&slot) || !reader.Comma())
		return;
	// Registered ahead of the range check, so the effect type stays on the device even when the
	// binding itself is turned down.
	if (device.FindEffectType(name) < 0)
		device.AddEffectType(name, name, Effect_Constant);
	if (port < 0 || port >= PortCount || slot < 0 || slot >= SlotCount || motor < 0 || motor > 1)
		return;
	ForceFeedbackBinding* binding =
		BindForceFeedback(&device, name, static_cast<int>(port), static_cast<int>(slot), static_cast<uint8_t>(motor));
	if (!binding)
		return;
	int64_t axisId, force;
	bool first = true;
	// The comma before the first pair has already been consumed above, so only later pairs ask for
	// one. An incomplete pair ends the list and the pairs before it are kept.
	while ((first || reader.Comma()) && reader.Number(&axisId) && reader.Comma() && reader.Number(&force))
	{
		first = false;
		// axisForces is indexed by the axis's position in ffAxes, not by its id. The file holds
		// ids, so the position is looked up here and SaveSettings turns it back into the id.
		int32_t axis = device.FindFFAxis(static_cast<int32_t>(axisId));
		if (axis < 0)
			axis = device.AddFFAxis(L"?", static_cast<int32_t>(axisId));
		binding->axisForces[axis] = static_cast<int32_t>(force);
	}
}

// Sections 0 to 98 are all tried; from 99 on, the first that does not hold a device ends the list.
void LoadDevices(const std::string& file)
{
	for (int n = 0;; ++n)
	{
		char section[32];
		std::snprintf(section, sizeof(section), "Device %i", n);
		const std::string name = ReadString(section, "Display Name", file);
		const std::string instance = ReadString(section, "Instance ID", file);
		const int32_t api = ReadInt(section, "API", 0, file);
		const int32_t type = ReadInt(section, "Type", 0, file);
		// All four values are needed for a device. An API or type that is missing or not a number
		// reads as 0 and disqualifies the section just like an empty name.
		if (name.empty() || instance.empty() || api == 0 || type == 0)
		{
			if (n >= 99)
				return;
			continue;
		}
		auto device = std::make_unique<Device>(api, type, Wide(name), Wide(instance),
											   Wide(ReadString(section, "Product ID", file)));
		// A section does not prove that the device is present, so it starts detached; LoadSettings
		// calls RefreshEnabledDevices once the sections have been read.
		device->attached = false;
		int missing = 0;
		// Numbers 0 to 99 are all tried, so gaps there do no harm. Beyond them two missing numbers
		// in a row end the search: with 150 as the last binding it stops after 152. The count
		// carries over, so if 98 and 99 are both missing, 100 is not tried.
		for (int b = 0; b < 100 || missing < 2; ++b)
		{
			char key[32];
			std::snprintf(key, sizeof(key), "Binding %i", b);
			const std::string text = ReadString(section, key, file);
			missing = text.empty() ? missing + 1 : 0;
			if (!text.empty())
				LoadBinding(*device, text.c_str(), key, section);
		}
		missing = 0;
		// The same rule, with numbers 0 to 9 all tried.
		for (int b = 0; b < 10 || missing < 2; ++b)
		{
			char key[32];
			std::snprintf(key, sizeof(key), "FF Binding %i", b);
			const std::string text = ReadString(section, key, file);
			missing = text.empty() ? missing + 1 : 0;
			if (!text.empty())
				LoadForceFeedbackBinding(*device, text.c_str());
		}
		g_devices.push_back(std::move(device));
	}
}
} // namespace

void SetVolume(int volume)
{
	// There is no per-program wave-out volume to set here: the value is kept and stored for the dialog.
	static bool told = false;
	if (!told)
	{
		std::fprintf(stderr, "Kestin: the local volume is kept in the settings only; set the volume in the system's "
							 "mixer\n");
		told = true;
	}
	// Out-of-range volumes are pulled to the nearest end: 250 becomes 100 and -5 becomes 0.
	g_settings.volume = std::clamp(volume, 0, 100);
	// Goes to the settings file even when LoadSettings took the volume from a binding file.
	WriteInt(General, "Volume", g_settings.volume, g_iniFile);
}

int LoadSettings(bool force, const char* path)
{
	if (g_deviceListExists && !force)
		return 0;
	std::error_code ignored;
	// Done once at most, and relative to the working directory. A failure is ignored here; it
	// shows up when a later save cannot write.
	if (g_createInisFolder)
	{
		std::filesystem::create_directory("inis", ignored);
		g_createInisFolder = false;
	}
	// The old list goes first, or the devices read below would be added to those of the previous
	// load.
	DestroyDeviceList();
	g_deviceListExists = true;
	g_settings.SetDefaults();

	std::string file = g_iniFile;
	if (path)
	{
		// The chosen binding file is recorded in the settings file, so a later load without a path
		// still knows which one was last used.
		SplitPath(path);
		WriteString(General, "Last Config Path", Utf8(g_settings.lastConfigPath), g_iniFile);
		WriteString(General, "Last Config Name", Utf8(g_settings.lastConfigName), g_iniFile);
		file = path;
	}
	else
	{
		g_settings.lastConfigPath =
			Wide(PrivateProfile::GetString(General, "Last Config Path", "inis", g_iniFile.c_str()));
		g_settings.lastConfigName =
			Wide(PrivateProfile::GetString(General, "Last Config Name", "Kestin.kestin", g_iniFile.c_str()));
	}

	// The current value serves as the default, so SetDefaults must have run: a missing key keeps
	// its default, and any number other than 0 is stored as 1.
	for (const Switch& entry : Switches)
		SwitchValue(entry) = ReadInt(General, entry.key, SwitchValue(entry), file) != 0;
	g_settings.closeHacks = static_cast<uint8_t>(ReadInt(General, "Close Hacks", 0, file));
	// The two bits exclude each other and sending escape wins: a stored 3 becomes 1, while 2 stays
	// 2.
	if (g_settings.closeHacks & CloseHack_SendEscape)
		g_settings.closeHacks &= ~CloseHack_Exit;
	g_settings.keyboardMode = ReadInt(General, "Keyboard Mode", Api_WindowMessages, file);
	// Unlike the mouse, the keyboard cannot be set to none, so 0 becomes window messages.
	if (g_settings.keyboardMode == 0)
		g_settings.keyboardMode = Api_WindowMessages;
	g_settings.mouseMode = ReadInt(General, "Mouse Mode", Api_None, file);
	g_settings.volume = ReadInt(General, "Volume", 100, file);

	g_settings.osVersion = 6;
	// With the switch off, the stored volume is disregarded and 100 is used, without writing to
	// the file.
	if (g_settings.vistaVolume)
		SetVolume(g_settings.volume);
	else
		g_settings.volume = 100;
	// Has to follow the reading of both modes and come before RefreshEnabledDevices, so that the
	// refresh runs with modes that can work.
	if (!g_rawInputAvailable())
	{
		if (g_settings.keyboardMode == Api_RawInput)
			g_settings.keyboardMode = Api_WindowMessages;
		if (g_settings.mouseMode == Api_RawInput)
			g_settings.mouseMode = Api_WindowMessages;
	}
	if (g_settings.logging)
		std::filesystem::create_directory("logs", ignored);

	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			char section[32];
			std::snprintf(section, sizeof(section), "Pad %i %i", port, slot);
			const int32_t padType = ReadInt(section, "Mode", PadType_DualShock2, file);
			// A type the dialog cannot show (a hand-edited file) is a DualShock 2, as the dialog shows it.
			g_settings.padType[port][slot] =
				padType >= PadType_Unplugged && padType <= PadType_Guitar ? padType : PadType_DualShock2;
			g_settings.autoAnalog[port][slot] = ReadInt(section, "Auto Analog", 0, file) != 0;
		}

	// No loaded binding may push another out.
	const uint8_t multiple = g_settings.multipleBinding;
	// Put back right after LoadDevices; otherwise the next save would store the switch as on,
	// whatever the user chose.
	g_settings.multipleBinding = 1;
	LoadDevices(file);
	g_settings.multipleBinding = multiple;

	RefreshEnabledDevices(true);
	return 0;
}

int SaveSettings(const char* path)
{
	std::string file = g_iniFile;
	if (path)
	{
		SplitPath(path);
		file = path;
	}
	std::error_code ignored;
	// Writing replaces single keys, so old sections would survive. After going from four devices
	// to three, a leftover "Device 3" would be loaded again, as LoadDevices does not stop at the
	// first gap.
	std::filesystem::remove(file, ignored);
	// Must follow the removal: without a path, the file just deleted is this one.
	WriteString(General, "Last Config Path", Utf8(g_settings.lastConfigPath), g_iniFile);
	WriteString(General, "Last Config Name", Utf8(g_settings.lastConfigName), g_iniFile);

	// Failures are gathered rather than acted on at once, so the remaining values are still
	// written before the user is told.
	bool failed = false;
	for (const Switch& entry : Switches)
		failed |= !WriteInt(General, entry.key, SwitchValue(entry), file);
	WriteInt(General, "Close Hacks", g_settings.closeHacks, file);
	WriteInt(General, "Keyboard Mode", g_settings.keyboardMode, file);
	WriteInt(General, "Mouse Mode", g_settings.mouseMode, file);
	WriteInt(General, "Volume", g_settings.volume, file);
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			char section[32];
			std::snprintf(section, sizeof(section), "Pad %i %i", port, slot);
			WriteInt(section, "Mode", g_settings.padType[port][slot], file);
			failed |= !WriteInt(section, "Auto Analog", g_settings.autoAnalog[port][slot], file);
		}
	for (size_t n = 0; n < g_devices.size(); ++n)
	{
		const Device& device = *g_devices[n];
		char section[32];
		std::snprintf(section, sizeof(section), "Device %i", static_cast<int>(n));
		WriteString(section, "Display Name", Utf8(StoredName(device.displayName)), file);
		WriteString(section, "Instance ID", Utf8(device.instanceId), file);
		if (!device.productId.empty())
			WriteString(section, "Product ID", Utf8(device.productId), file);
		WriteInt(section, "API", device.api, file);
		WriteInt(section, "Type", device.type, file);
		// Numbering runs on across the device's ports and slots; each line names its own port and
		// slot, so the number carries no meaning.
		int bindingNumber = 0, ffNumber = 0;
		for (int port = 0; port < PortCount; ++port)
			for (int slot = 0; slot < SlotCount; ++slot)
			{
				for (const Binding& b : device.bindings[port][slot])
				{
					char key[32], value[128];
					std::snprintf(key, sizeof(key), "Binding %i", bindingNumber++);
					// Same field order as LoadBinding reads. At most 10 characters for the uid and
					// 13 for each of six numbers with its separator make 88, within the 128 of the
					// buffer.
					std::snprintf(value, sizeof(value), "0x%08X, %i, %i, %i, %i, %i, %i",
								  device.virtualControls[b.controlIndex].uid, port, b.command, b.sensitivity, b.turbo,
								  slot, b.deadZone);
					failed |= !WriteString(section, key, value, file);
				}
				for (const ForceFeedbackBinding& b : device.ffBindings[port][slot])
				{
					char key[32], value[64];
					std::snprintf(key, sizeof(key), "FF Binding %i", ffNumber++);
					std::string text = Utf8(device.effectTypes[b.effectIndex].settingsName);
					// The leading blank is what ends the effect name for LoadForceFeedbackBinding.
					std::snprintf(value, sizeof(value), " %i, %i, %i", port, b.motor, slot);
					text += value;
					for (size_t a = 0; a < device.ffAxes.size() && a < b.axisForces.size(); ++a)
					{
						std::snprintf(value, sizeof(value), ", %i, %i", device.ffAxes[a].id, b.axisForces[a]);
						text += value;
					}
					failed |= !WriteString(section, key, text, file);
				}
			}
	}
	if (failed)
	{
		ShowErrorBox(SaveErrorText, SaveErrorCaption);
		return 1;
	}
	return 0;
}
} // namespace Kestin
