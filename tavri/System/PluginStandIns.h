#pragma once

// Host functions that the plug-in manager binds in place of exports a plug-in lacks. Those that do real work call
// the type's other bound functions through the process-wide pointers.

#include "System/Plugins.h"

namespace PluginStandIns
{
// Common functions: keyEvent, setSettingsDir, setLogDir, configure and about do nothing; test passes; freeze
// answers the size query with 0 and otherwise does nothing, so the plug-in has no savestate block.
void TV_CALLBACK Nothing();
void TV_CALLBACK KeyEventNothing(keyEvent* ev);
void TV_CALLBACK SetDirNothing(const char* folder);
s32 TV_CALLBACK TestPasses();
s32 TV_CALLBACK FreezeNothing(s32 mode, freezeData* data);

// GS: forwards to GSgifTransfer2.
void TV_CALLBACK GSgifTransfer(const u32* data, u32 qwc);
// GS: one GSreadFIFO per quadword into consecutive 16-byte slots; zeros (and one warning) without GSreadFIFO.
void TV_CALLBACK GSreadFIFO2(u64* dest, u32 qwc);
s32 TV_CALLBACK GSmakeSnapshot(const char* folder);
void TV_CALLBACK GSirqCallback(PluginCallback callback);
// GS: the message, cut to 511 characters, as one console line.
void TV_CDECL GSprintf(s32 time, const char* format, ...);
void TV_CALLBACK GSsetGameCRC(u32 crc, s32 options);
void TV_CALLBACK GSsetFrameSkip(s32 skip);
void TV_CALLBACK GSsetVsync(s32 enable);
void TV_CALLBACK GSsetExclusive(s32 enable);
void TV_CALLBACK GSchangeSaveState(s32 slot, const char* filename);
// GS: the title "GS".
void TV_CALLBACK GSgetTitleInfo2(char* dest, u32 size);

// SPU2: 0x8000 to the attribute register of the first, then of the second sound core.
void TV_CALLBACK SPU2reset();

// PAD: no slot selected, no multitap.
s32 TV_CALLBACK PADsetSlot(u8 port, u8 slot);
s32 TV_CALLBACK PADqueryMtap(u8 port);

// CDVD: the new-disc callback is ignored.
void TV_CALLBACK CDVDnewDiskCB(PluginCallback callback);
// CDVD: CDVDreadTrack, then (for modes 0-3) the mode's sector size and the sector become the last read, then
// CDVDgetBuffer2 into the destination. A failed track read gives -1.
s32 TV_CALLBACK CDVDreadSector(u8* dest, u32 lsn, s32 mode);
// CDVD: copies the last read's sector size from CDVDgetBuffer; -2 when it has no data.
s32 TV_CALLBACK CDVDgetBuffer2(u8* dest);
// CDVD: the layer layout from the table of contents; 0 when CDVDgetTOC fails, else 1.
s32 TV_CALLBACK CDVDgetDualInfo(s32* layerType, u32* layer1Start);
} // namespace PluginStandIns
