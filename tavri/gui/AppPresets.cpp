/*
 * Turns a preset index into settings by laying down a common base and then adding the changes of
 * each step up to that index. ApplyPreset edits the given configuration in place, and
 * PresetNamesAndColours looks up the label and colour that belong to the same index.
 */
#include "gui/AppPresets.h"

#include "Utilities/Console.h"

#include <wx/intl.h>

namespace
{
struct PresetRow
{
	const char* name;     // translated when shown
	const wxChar* colour; // a toolkit colour name
};

const PresetRow PresetRows[] = {
	{wxTRANSLATE("Safest"), L"Forest GREEN"},    {wxTRANSLATE("Safe (faster)"), L"Dark Green"},
	{wxTRANSLATE("Balanced"), L"Blue"},          {wxTRANSLATE("Aggressive"), L"Purple"},
	{wxTRANSLATE("Aggressive plus"), L"Orange"}, {wxTRANSLATE("Mostly Harmful"), L"Red"},
};
} // namespace

bool ApplyPreset(AppConfiguration& conf, unsigned int n)
{
	// The index is unsigned, so a negative stored value, cast by the caller, arrives as a huge
	// number and is refused here too.
	if (n > unsigned(HighestPresetIndex()))
	{
		Console.WriteLine("DEV Warning: ApplyPreset(%d): index out of range, Aborting.", int(n));
		return false;
	}

	EmuSettings& vm = conf.VmSettings;
	// Must be read before vm.GS is replaced by the defaults below, which would lose the user's
	// choice.
	const bool frameLimit = vm.GS.FrameLimitEnable;
	const EmuSettings defaults;

	// The base every preset starts from.
	conf.Framerate = FramerateSettings();
	vm.EnablePatches = true;
	vm.GS = defaults.GS;
	vm.GS.FrameLimitEnable = frameLimit;
	vm.Cpu = defaults.Cpu;
	vm.Speedhacks.bitset = 0;
	vm.Speedhacks.EECycleRate = 0;
	vm.Speedhacks.VUCycleSteal = 0;
	vm.Gamefixes = defaults.Gamefixes;
	conf.EnableSpeedHacks = false;
	conf.EnableGameFixes = false;

	// Each preset builds on the one before.
	if (n >= 1)
	{
		conf.EnableSpeedHacks = true;
		vm.Speedhacks.IntcStat = true;
		vm.Speedhacks.WaitLoop = true;
		vm.Speedhacks.vuFlagHack = true;
	}
	// For n = 4 this step sets EECycleRate to 1, the next sets VUCycleSteal to 1, and the one
	// after raises EECycleRate to 2.
	if (n >= 2)
		vm.Speedhacks.EECycleRate = 1;
	if (n >= 3)
	{
		vm.Speedhacks.VUCycleSteal = 1;
		vm.Speedhacks.vuBlockHack = true;
		vm.Cpu.Recompiler.vuOverflow = false;
		vm.Cpu.Recompiler.vuExtraOverflow = false;
		vm.Cpu.Recompiler.vuSignOverflow = false;
	}
	if (n >= 4)
		vm.Speedhacks.EECycleRate = 2;
	if (n >= 5)
		vm.Speedhacks.VUCycleSteal = 2;

	conf.EnablePresets = true;
	conf.PresetIndex = s32(n);
	return true;
}

bool PresetNamesAndColours(unsigned int n, wxString& label, wxColour& colour)
{
	if (n > unsigned(HighestPresetIndex()))
		return false;
	// Shown counting from one: index 0 gives "1 - Safest".
	label = wxString::Format(L"%d - ", int(n + 1)) + wxGetTranslation(PresetRows[n].name);
	colour = wxColour(PresetRows[n].colour);
	return true;
}
