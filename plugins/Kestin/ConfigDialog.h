#pragma once

// Kestin's configuration sheet: the General page (input interfaces, switches, pads and their types, the device
// list, binding files) and one page per existing pad (its bindings, binding by pressing a control, the binding
// and force-feedback editors). Changes act on the settings in memory at once; Apply writes them; closing the
// sheet reads them again from the file, so what was not applied is dropped.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxMenu;
class wxWindow;
class wxPropertySheetDialog;

namespace Kestin
{
// Control ids of the General page (dialog 102).
enum GeneralId
{
	Id_CloseHackEscape = 1099,
	Id_CloseHackExit = 1113,
	Id_KeyboardModeBase = 1100, // 1101 to 1103: mode = id - 1100
	Id_MouseModeBase = 1106,    // 1106 to 1109: mode = id - 1106
	Id_PadList = 1133,
	Id_PadType = 1134,
	Id_AutoAnalog = 1117,
	Id_DeviceList = 4615,
	Id_TestDevice = 4864,
	Id_Refresh = 4610,
	Id_LoadBindings = 4613,
	Id_SaveBindings = 4612,
};

// Control ids of a pad page (dialogs 105 and 106).
enum PadPageId
{
	Id_BindingList = 4615,
	Id_DeleteSelected = 4607,
	Id_ClearAll = 4610,
	Id_IgnoreKey = 4609,
	Id_BindingGroup = 4103,
	Id_BindingDevice = 4102,
	Id_BindingCommand = 4099,
	Id_BindingControl = 4098,
	Id_Sensitivity = 4096,
	Id_SensitivityText = 4100,
	Id_Flip = 4097,
	Id_Turbo = 4101,
	Id_DeadZone = 4112,
	Id_DeadZoneText = 4116,
	Id_EffectGroup = 4868,
	Id_EffectType = 4869,
	Id_AxisBox = 4880, // + 16 × axis, for axes 0 to 5
	Id_AxisSlider = 4881,
	Id_AxisFlip = 4882,
	Id_AxisText = 4883,
	Id_TestEffect = 4864,
	Id_BackToControls = 4865,
	Id_EffectDevice = 4616,
	Id_BigMotor = 4618,
	Id_SmallMotor = 4619,
};

// The PS2 control buttons: this + the control index.
constexpr int Id_CommandBase = 4336;

// The diagnostics dialog's list (dialog 109).
constexpr int Id_DiagnosticsList = 4615;

// Track bars run from 1 to 0x400000: linear up to the middle (1.0), logarithmic above up to 128.0.
constexpr int32_t TrackBarMax = 0x400000;
// The position that shows the magnitude of x (16.16).
int32_t TrackBarPosition(int32_t x);
// The magnitude (16.16) a position shows, 1 to 0x800000.
int32_t TrackBarValue(int32_t position);
// "%i.%03i": the magnitude in whole units and thousandths.
std::wstring TrackBarText(int32_t x);

// A value of the diagnostics list: a whole hat as "%i", anything else as "%s%i.%03i" in units of 65536.
std::wstring DiagnosticsText(uint32_t uid, int32_t value);

// The text the multi-selection editor shows for a column: the common text, else "*", keeping a common first part
// of at least minPrefix characters (0: none kept).
std::wstring CommonText(const std::vector<std::wstring>& texts, size_t minPrefix);

// How the sheet asks for a binding file: true with the chosen path; the product shows the toolkit's file
// dialog, tests answer for it.
struct FileChoice
{
	bool save;
	std::wstring title, folder, name;
};
extern std::function<bool(wxWindow* parent, const FileChoice& choice, std::wstring* path)> g_chooseFile;

// How the pad list's pop-up menu is shown: the id of the chosen item, or wxID_NONE.
extern std::function<int(wxWindow* window, wxMenu& menu)> g_popupMenu;

// Runs the sheet modally on the GUI thread, opened on the page of that index (0: General).
void ShowConfigSheet(size_t firstPage = 0);
// The sheet while it runs, else null.
wxPropertySheetDialog* ConfigSheet();
// The device list changed (a device came or went): detection stops and the lists are filled again.
void ConfigDevicesChanged();
} // namespace Kestin
