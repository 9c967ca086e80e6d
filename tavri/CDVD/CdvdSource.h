#pragma once

// The disc-source layer: the one current source of the emulated disc ("Iso", "Plugin" or "NoDisc") through which
// the drive, the CD-ROM controller and the ISO9660 reader read, and its open and close around every run.

#include "PluginInterface.h"

// Opens the current disc source (the plug-in manager's CDVD open): false when the source's open failed;
// Exception::CancelEvent when the user cancelled a plug-in's own open dialog.
bool cdvdSourceOpen();
// Closes the block dump and the current source, and forgets the detected disc type (the manager's CDVD close).
void cdvdSourceClose();

// The callback a CDVD plug-in calls when its medium changed: detects the disc type again and reloads the boot
// file's information, unless the drive's lock is held elsewhere. Plug-ins call it, so it realigns its stack.
__attribute__((force_align_arg_pointer)) void TV_CALLBACK CdvdHostNewDisk();
