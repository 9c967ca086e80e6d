#pragma once

// The host's side of the plug-in interface: the table of plug-in types and one process-wide function pointer per
// bound plug-in function.
//
// The plug-in manager fills these pointers when a library loads (an export, or a host stand-in where a required
// export is missing and the interface allows one; optional exports stay null when missing) and the rest of the
// machine calls them directly: the IOP side for SPU2, CDVD, USB, FW, DEV9 and the pads, the GS worker for the GS, the
// GUI for snapshots, titles, recording and key events. They are plain variables, so a test points one at a fake by
// assigning it.

#include "PluginInterface.h"
#include "Utilities/Types.h"

// One row of the type table.
struct PluginInfo
{
	const char* shortname; // "GS", "PAD", ...; export names begin with it
	s32 id;                // PluginId_*
	u32 typebit;           // PluginType_*
	s32 version;           // interface version required for selection
};

// The seven types in table order, an all-zero row that ends them, then the host's memory-card component.
inline constexpr PluginInfo PluginTable[] = {
	{"GS", PluginId_GS, PluginType_GS, PluginApiVersion_GS},
	{"PAD", PluginId_PAD, PluginType_PAD, PluginApiVersion_PAD},
	{"SPU2", PluginId_SPU2, PluginType_SPU2, PluginApiVersion_SPU2},
	{"CDVD", PluginId_CDVD, PluginType_CDVD, PluginApiVersion_CDVD},
	{"USB", PluginId_USB, PluginType_USB, PluginApiVersion_USB},
	{"FW", PluginId_FW, PluginType_FW, PluginApiVersion_FW},
	{"DEV9", PluginId_DEV9, PluginType_DEV9, PluginApiVersion_DEV9},
	{nullptr, 0, 0, 0},
	{"Mcd", PluginId_Mcd, 0, 0},
};
// The selector's name for the same seven rows (ended by the row with a null name).
inline constexpr const PluginInfo* PluginTypeInfo = PluginTable;

// The row of a plug-in id 0-6, or the memory-card row for id 8.
inline constexpr const PluginInfo& PluginInfoOf(s32 id)
{
	return id == PluginId_Mcd ? PluginTable[8] : PluginTable[id];
}

// ------------------------------------------------------------------------------------------------------------------
// Bound plug-in functions. Identification and the ten common functions of each type live in the manager's record
// of the library; every type function has a pointer here, named as its export.
// ------------------------------------------------------------------------------------------------------------------

#define TAVRI_DECLARE_HOST_POINTER(result, name, params) extern name##Fn name;
TAVRI_GS_REQUIRED_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_GS_OPTIONAL_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_PAD_REQUIRED_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_PAD_OPTIONAL_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_SPU2_REQUIRED_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_SPU2_OPTIONAL_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_CDVD_REQUIRED_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_CDVD_OPTIONAL_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_USB_REQUIRED_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_USB_OPTIONAL_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_FW_REQUIRED_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_FW_OPTIONAL_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_DEV9_REQUIRED_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
TAVRI_DEV9_OPTIONAL_EXPORTS(TAVRI_DECLARE_HOST_POINTER)
#undef TAVRI_DECLARE_HOST_POINTER
extern GSprintfFn GSprintf;

// ------------------------------------------------------------------------------------------------------------------
// Host state handed to plug-ins
// ------------------------------------------------------------------------------------------------------------------

// The window-handle variable: its address is the first argument of every open function. GSopen and GSopen2 store
// the output window's handle (the X11 window id) in it; the other types read it to attach to that window.
extern uintptr_t pluginWindowHandle;

// The handlers the USB and DEV9 plug-ins returned from USBirqHandler and DEV9irqHandler at open; null while none.
extern PluginIrqHandler usbInterruptHandler;
extern PluginIrqHandler dev9InterruptHandler;

// When a scheduled USB or DEV9 interrupt falls due: whether to raise it. It is raised when there is no handler or
// the handler returns 1, and dropped for any other result.
bool usbInterruptAccepted();
bool dev9InterruptAccepted();

// The empty interrupt callback handed to GSirqCallback.
void TV_CALLBACK GsIrqIgnore();

// The disc-source layer's record of the last track read: the bytes of sector data its read mode delivers (2352,
// 2340, 2328 or 2048) and its sector number. The disc-source layer sets both on every track read; the host
// stand-ins for CDVDreadSector and CDVDgetBuffer2 (CDVD plug-ins without them) set and read them too.
extern s32 cdvdLastReadSize;
extern u32 cdvdLastReadLsn;

// Bytes of sector data delivered by a CDVD read mode 0-3; any other mode gives 0.
inline constexpr s32 CdvdReadModeSize(s32 mode)
{
	constexpr s32 sizes[4] = {2352, 2340, 2328, 2048};
	return (mode >= 0 && mode < 4) ? sizes[mode] : 0;
}
