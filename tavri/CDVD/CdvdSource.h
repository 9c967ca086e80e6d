#pragma once

// The disc-source layer: everything in the machine that reads the emulated disc (the CDVD drive, the PS1 CD-ROM
// controller, the ISO 9660 reader, the plug-in manager's CDVD open and close) goes through the one current
// source. There are three: a disc image read by the host ("Iso"), the CDVD plug-in ("Plugin") and no disc at all
// ("NoDisc"). Each is a table of the sixteen CDVD plug-in operations in the plug-in interface's order, so the
// plug-in's own functions serve as one of them.
//
// The layer opens and closes the current source, records the last track read (the host stand-ins of plug-ins
// without CDVDreadSector and CDVDgetBuffer2 use it), hands every block read to the block dump while one is being
// written, and classifies the disc into the code the drive reports.

#include "CDVD/CdvdSourceType.h"
#include "CDVD/IsoFileSystem.h"
#include "PluginInterface.h"
#include "Utilities/Types.h"

#include <wx/string.h>

#include <ctime>

// The sixteen operations of a disc source, in the slot order of the CDVD plug-in's functions. Integer results are 0
// for success and -1 for failure unless noted.
struct CdvdSourceApi
{
	CDVDcloseFn close;
	CDVDopenFn open; // 0 opened, -1 failed, 1 the user cancelled; null name: no file
	CDVDreadTrackFn readTrack;
	CDVDgetBufferFn getBuffer;
	CDVDreadSubQFn readSubQ;
	CDVDgetTNFn getTN;
	CDVDgetTDFn getTD;
	CDVDgetTOCFn getTOC;
	CDVDgetDiskTypeFn getDiskType;
	CDVDgetTrayStatusFn getTrayStatus;
	CDVDctrlTrayOpenFn ctrlTrayOpen;
	CDVDctrlTrayCloseFn ctrlTrayClose;
	CDVDnewDiskCBFn newDiskCB;
	CDVDreadSectorFn readSector;
	CDVDgetBuffer2Fn getBuffer2; // -2: not ready yet, ask again
	CDVDgetDualInfoFn getDualInfo;
};
static_assert(sizeof(CdvdSourceApi) == 16 * sizeof(void*));

extern const CdvdSourceApi IsoSourceApi;
// Calls the CDVD plug-in's bound functions; a function that is not bound fails.
extern const CdvdSourceApi PluginSourceApi;
extern const CdvdSourceApi NoDiscSourceApi;

// Disc-type codes as the drive reports them.
enum CdvdDiscType : s32
{
	CDVD_TYPE_NODISC = 0x00,
	CDVD_TYPE_DETCTCD = 0x02,   // physical class only: CD
	CDVD_TYPE_DETCTDVDS = 0x03, // DVD, single layer or unknown
	CDVD_TYPE_DETCTDVDD = 0x04, // DVD, dual layer
	CDVD_TYPE_PSCD = 0x10,
	CDVD_TYPE_PSCDDA = 0x11,
	CDVD_TYPE_PS2CD = 0x12,
	CDVD_TYPE_PS2CDDA = 0x13,
	CDVD_TYPE_PS2DVD = 0x14,
	CDVD_TYPE_CDDA = 0xFD,
	CDVD_TYPE_DVDV = 0xFE,
	CDVD_TYPE_ILLEGAL = 0xFF,
};

// The callback a disc source calls when its medium changed (the plug-in interface's new-disc callback): classifies
// the disc again, stores its code in the drive and reloads the boot ELF's identity, unless a reload is running on
// another thread. Plug-ins may call it from their own threads, so it realigns its stack.
__attribute__((force_align_arg_pointer)) void TV_CALLBACK CdvdHostNewDisk();

// Asks for the CDVD plug-in to be closed before the source changes; the plug-in manager installs it.
extern void (*cdvdRequestPluginClose)();

// Makes a source current (0 "Iso", 1 "Plugin", anything else "NoDisc") after asking for the CDVD plug-in to be
// closed. Runs while the machine is stopped.
void cdvdSelectSource(int index);
int cdvdCurrentSource();
// Whether a source was chosen since the start (or since cdvdForgetSource); until then the no-disc table answers.
bool cdvdIsSourceActive();
void cdvdForgetSource();
const CdvdSourceApi& cdvdCurrentSourceApi();
void cdvdSetSourceFile(int index, const wxString& name);
const wxString& cdvdSourceFile(int index);

// Opens the current source; false when it failed. Exception::CancelEvent when the user cancelled the plug-in's
// open dialog. With CdvdDumpBlocks on and a disc present, starts a block dump in the current folder.
bool cdvdSourceOpen();
// Ends the block dump, closes the current source and forgets the disc type.
void cdvdSourceClose();

// A track read: records the block and the bytes its mode delivers, then asks the source.
s32 cdvdSourceReadTrack(u32 lsn, s32 mode);
// The data of the last track read (the bytes of its mode) into dest; what was read goes into the block dump.
s32 cdvdSourceGetBuffer(u8* dest);
// Block lsn's 2048 bytes of user data into dest at once; what was read goes into the block dump.
s32 cdvdSourceReadSector(u8* dest, u32 lsn);

void cdvdResetDiskTypeCache();
// The disc's code: cached, else 0 with the tray open or no disc, else classified (and cached).
s32 cdvdGetDiskType();
s32 cdvdDetectDiskType();
// The code by the files on the disc, for a disc of the given physical class (2 CD, 3 or 4 DVD).
s32 cdvdDetectDiskTypeFromFiles(s32 physicalClass);

// Whether a block dump is being written.
bool cdvdBlockDumpActive();
// The block dump's file name for a source file and a local start time: "Foo (2026-01-05 14-03-09).dump".
wxString cdvdBlockDumpName(const wxString& sourceFile, const std::tm& when);

// The sectors of the current disc source, for the ISO 9660 reader: the disc's size from the table of tracks, and
// the 2048 bytes of user data of each block (which also reach the block dump).
class CdvdSectorSource final : public IsoSectorSource
{
public:
	s32 GetSectorCount() override;
	bool ReadSector(u8* dest, s32 lsn) override;
};
