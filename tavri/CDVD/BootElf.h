#pragma once

// Which game runs: the boot ELF named by the disc's SYSTEM.CNF (or given for the boot), the game serial derived
// from its file name (SLUS_123.45;1 gives SLUS-12345), the ELF's CRC (the XOR of its 32-bit words) and its entry
// point, which the EE watches to notice that the game's own code starts. The CRC and the serial name savestates,
// select patches and GS settings and title the window.
//
// A disc source may report a medium change from any thread; the callback only tries the lock that guards these
// values and drops the change when a reload is under way.

#include "CDVD/CdvdSource.h"
#include "Utilities/Threading.h"
#include "Utilities/Types.h"

#include <wx/string.h>

// The path of the last ELF examined (empty: none), the disc's serial (empty when unknown; kept when a new path
// has none) and the boot ELF's CRC (0 when unknown). The entry point is the EE's eeElfEntryPoint.
// They change under cdvdElfInfoLock() on the core thread, the executor or a disc source's own thread; code on
// any other thread (the GUI's) reads them through cdvdCopyElfInfo().
extern wxString BootElfPath;
extern wxString DiscSerial;
extern u32 GameCrc;

// The values above as one consistent copy, owning its text (nothing shared with the originals).
struct ElfInfo
{
	wxString path;
	wxString serial;
	u32 crc = 0;
};

// Takes the copy under cdvdElfInfoLock(), waiting for a reload under way. Holds the lock only for the copy, so
// it may be called with any other lock held.
ElfInfo cdvdCopyElfInfo();

// The boot path in "SYSTEM.CNF;1" of the disc in the drive: 2 for a PS2 disc (BOOT2), 1 for a PlayStation disc
// (BOOT), 0 when the disc names neither (logged) or has no such file.
int GetElfName(wxString& path);

// Re-reads the boot ELF's identity: elfOverride names the ELF ("host:" paths are host files, anything else a file
// of the disc); empty asks the disc's SYSTEM.CNF. A path equal to the last one does nothing. A missing boot file
// is handed to the active EE engine; other failures (a damaged ELF or disc) leave as exceptions.
void cdvdReloadElfInfo(const wxString& elfOverride = wxEmptyString);

// The new-disc callback handed to every disc source (CdvdHostNewDisk, CdvdSource.h).
inline constexpr PluginCallback cdvdNewDiskCallback = CdvdHostNewDisk;

// The lock held while the values above are recomputed; the disc-source layer shares it.
Threading::RecursiveMutex& cdvdElfInfoLock();

// At the EE's machine reset: no path, no serial, no CRC, no entry point.
void cdvdResetElfInfo();

// The serial in a boot path's file part ("????_???.??*" gives "????-?????"), or empty when it has none.
wxString cdvdSerialFromPath(const wxString& path);
