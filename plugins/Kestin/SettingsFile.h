#pragma once

// Kestin's settings, devices and bindings in one ini file ("Kestin.ini" in the host's settings folder), and the
// binding files ("*.kestin") the user saves the same content to and loads it from.
//
// "General Settings" holds the switches and modes, "Pad %i %i" each pad's type, and "Device %i" each device
// with its "Binding %i" and "FF Binding %i" lines.

namespace Kestin
{
// Builds the settings and the device list from the settings file (path null) or a binding file; without force,
// nothing happens while a device list exists. Returns 0.
int LoadSettings(bool force, const char* path);
// Writes everything to the settings file (path null) or a binding file; 1 when a write failed (the user has been
// told), else 0.
int SaveSettings(const char* path);
// Clamps to 0-100, keeps the volume and writes it to the settings file.
void SetVolume(int volume);

// Whether the raw input back-end can run; the keyboard and mouse modes that need it fall back to window messages
// otherwise.
extern bool (*g_rawInputAvailable)();

extern const char* const SaveErrorText;
extern const char* const SaveErrorCaption;
} // namespace Kestin
