#pragma once

// Ostrel's user interface: the settings dialog with the two conversion tools, the about box, the open-file dialog
// that picks an image, and message boxes. Everything here runs on the host's GUI thread: called from another thread
// (CDVDopen runs on the host's core thread), a call is handed to the GUI thread and waited for. Without a running GUI
// application there is no dialog: messages go to standard error and no file is chosen.

#include <string>

// The open-file dialog: 1 when a file was chosen (IsoFile and CurrentWorkingFolder are then set; with `save`, the
// settings are saved too), else 0. The process's current folder is the same afterwards.
int ChooseImageFile(bool save);

// Formats up to 511 characters printf-style and shows them in a message box over the active window.
void ShowMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ShowSettingsDialog();
void ShowAboutBox();

// What the dialogs show and ask through, replaceable so that tests see the texts and answer the file dialog.
// The picker gets the folder to start in and returns the chosen path, or "" for none.
extern void (*OstrelMessageBox)(const std::string& text);
extern std::string (*OstrelFilePicker)(const std::string& folder);

// The stop flag the conversions poll; the settings dialog's stop button sets it.
extern int ConversionStopFlag;

// The settings dialog's controls, as the host's resource template numbered them.
enum OstrelControlId
{
	OstrelIdOk = 1,
	OstrelIdCancel = 2,
	OstrelIdPath = 1000,
	OstrelIdBrowse = 1001,
	OstrelIdCompress = 1002,
	OstrelIdDecompress = 1003,
	OstrelIdMethod = 1004,
	OstrelIdProgress = 1005,
	OstrelIdStop = 1006,
	OstrelIdBlockDump = 1007,
};

extern const char* const OstrelSettingsTitle; // "Ostrel Settings"
extern const char* const OstrelAboutTitle;    // "About Ostrel"
