#pragma once

// The host's hot keys: a fixed table of named commands, a dictionary that finds a command by its name, and key
// dictionaries that bind a key with its modifiers to a command. The application holds the command dictionary and
// the application-wide key bindings (for keys that arrive while no GS window exists); every GS panel holds its own
// key bindings.

#include <string>

#include <sparsehash/dense_hash_map>

#include <wx/string.h>

#include "Utilities/Types.h"

class wxKeyEvent;

// A key with its modifiers: the toolkit's key code in bits 0-15, the modifiers above them.
struct KeyAccelCode
{
	enum : u32
	{
		Ctrl = 2,
		Alt = 4,
		Shift = 8,
	};

	u32 val32 = 0;

	constexpr KeyAccelCode() = default;
	constexpr explicit KeyAccelCode(u32 code) : val32(code) {}
	constexpr KeyAccelCode(int keycode, u32 modifiers) : val32((static_cast<u32>(keycode) & 0xffff) | (modifiers << 16))
	{
	}

	static KeyAccelCode FromKeyEvent(const wxKeyEvent& evt);

	constexpr u16 KeyCode() const { return static_cast<u16>(val32 & 0xffff); }
	constexpr u32 Modifiers() const { return val32 >> 16; }
	constexpr bool HasCtrl() const { return (Modifiers() & Ctrl) != 0; }
	constexpr bool HasAlt() const { return (Modifiers() & Alt) != 0; }
	constexpr bool HasShift() const { return (Modifiers() & Shift) != 0; }

	// The toolkit's text of the key, "Ctrl+Alt+KP_Add" say.
	wxString ToString() const;

	constexpr bool operator==(const KeyAccelCode& other) const { return val32 == other.val32; }
};

// Alt+Enter, the full-screen toggle; the GS panel's double-click sends it too.
inline constexpr KeyAccelCode FullscreenToggleCode{13, KeyAccelCode::Alt};

struct CommandTableEntry
{
	const char* Id;
	void (*Invoke)();
	const wxChar* Fullname; // may be null
	const wxChar* Tooltip;  // may be null
	// After a run from a key, the configuration is applied to the GUI (unless a settings dialog holds changes).
	bool AlsoApplyToGui;
};

// The 28 commands, then an entry of nulls.
extern const CommandTableEntry GlobalCommandTable[29];

class CommandDictionary : public google::dense_hash_map<std::string, const CommandTableEntry*>
{
public:
	CommandDictionary();
	// Every command of the table under its id; stops where the next entry has no handler.
	void Fill(const CommandTableEntry* table);
};

class AcceleratorDictionary : public google::dense_hash_map<u32, const CommandTableEntry*>
{
public:
	AcceleratorDictionary();
	// Binds the key to the command of that id in the application's dictionary; a key bound before is rebound
	// (with a warning), an unknown id leaves the map as it was (with a warning).
	void Map(KeyAccelCode code, const char* commandId);
	const CommandTableEntry* Find(KeyAccelCode code) const;
};

// The application's command dictionary, made and filled on first use.
CommandDictionary& GetCommandDictionary();
void CommandMapInit();

// The application-wide key bindings, filled with the defaults on first use; the panel's defaults go into a map of
// the GS panel's own.
AcceleratorDictionary& AppAccelerators();
void AppDefaultAccelerators();
void InitGsPanelAccelerators(AcceleratorDictionary& map);

// Runs the command bound to the key in the map, and then applies the configuration to the GUI when the command asks
// for it and no settings dialog holds unapplied changes. Unbound keys do nothing; false for them.
bool RunKeyCommand(const AcceleratorDictionary& map, KeyAccelCode code);

// Set while the emulation settings dialog's Apply button is enabled: a key command does not apply the configuration
// under changes the user has not applied.
extern bool EmulationSettingsPending;

// Process-wide switches of the commands: the recording flag handed to the recording set-up exports.
extern bool g_RecordingActive;
