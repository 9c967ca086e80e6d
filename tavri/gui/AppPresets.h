#pragma once

// The six speed-hack presets of the emulation settings, from safest to most harmful. A preset sets the speed
// hacks, the recompiler and CPU options, the frame-rate scalars and the game-fix switch in one step; the frame
// limiter's switch is never changed by one. While EnablePresets is set, the preset is applied again at every
// load of the VM settings.

#include "gui/AppOptions.h"

#include <wx/colour.h>
#include <wx/string.h>

// Writes preset n into the configuration and sets EnablePresets and PresetIndex; false (with a developer warning,
// nothing changed) for an index above 5.
bool ApplyPreset(AppConfiguration& conf, unsigned int n);
// "%d - name" (n + 1) and the preset's colour; false, outs untouched, for an index above 5.
bool PresetNamesAndColours(unsigned int n, wxString& label, wxColour& colour);
