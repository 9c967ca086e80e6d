#pragma once

// The memory cards as host files: the built-in component "FileMcd" that the plug-in manager loads in
// the plug-in table's "Mcd" row. It opens one file per card slot and answers SIO's card operations by
// reading and writing them with the semantics of the card's flash (a write can only clear bits; only
// an erase sets them again).
//
// A PS2 card is a sequence of 528-byte sectors (512 data bytes and 16 bytes of error-correction data);
// an erase block is 16 sectors, 8448 bytes; a new card has 1024 erase blocks of 0xff. PS1 card files
// are recognised by their length and their header is skipped.
//
// Slots: eight. The slot index is the port for slot 0 of a port (0 and 1); the multitap slots 1-3 of
// port 0 are indexes 2-4, those of port 1 indexes 5-7.

#include "Utilities/Types.h"

#include <wx/string.h>

constexpr u32 mcdSectorSize = 528;
constexpr u32 mcdEraseBlockSize = 16 * mcdSectorSize;
constexpr u32 mcdNewCardBlocks = 1024;
constexpr u32 mcdNewCardSize = mcdNewCardBlocks * mcdEraseBlockSize; // 8,650,752 bytes
constexpr u32 mcdSlotCount = 8;

struct CardSizeInfo
{
	u16 sectorSize;     // bytes of data per sector
	u16 eraseBlockSize; // sectors per erase block
	u32 mcdSizeInSectors;
};

// The card operations of a component instance. Every card operation takes (port, slot).
struct McdCardApi
{
	void (*open)(McdCardApi* instance, void* unused);
	void (*close)(McdCardApi* instance);
	void* reserved0[13];
	bool (*present)(u32 port, u32 slot);
	void (*sizeInfo)(u32 port, u32 slot, CardSizeInfo* out);
	bool (*read)(u32 port, u32 slot, u8* dest, u32 address, u32 length);
	bool (*save)(u32 port, u32 slot, const u8* src, u32 address, u32 length);
	bool (*eraseBlock)(u32 port, u32 slot, u32 address);
	u64 (*checksum)(u32 port, u32 slot);
	void* reserved1[8];
};
using McdComponentApi = McdCardApi;

// The component table the plug-in manager uses, in its fixed order.
struct McdLibraryApi
{
	const char* (*name)();
	const u8* (*version)(); // a 12-byte record
	bool (*supportsType)(s32 typeIndex);
	McdCardApi* (*newInstance)(s32 typeIndex);
	void (*deleteInstance)(McdCardApi* instance);
	void (*reserved0)(void*);
	void (*reserved1)(void*);
};

extern const McdLibraryApi FileMcd;

// The active card component, kept by the plug-in manager (null when there is none): SIO talks to the
// cards through it.
extern McdCardApi* mcdActiveCard;

// What the host application's memory-card options say about each slot: the card file's full path and
// whether the slot is enabled. The application fills it before the plug-ins are opened.
struct McdSlotSettings
{
	wxString path;
	bool enabled = false;
};
extern McdSlotSettings mcdSlotSettings[mcdSlotCount];

// Tells the user that a slot's card cannot be used (text ends with a blank line); the application
// shows it in a message box with the disabled-slot notice of the slot. Without one it is logged.
extern void (*mcdReportSlotProblem)(u32 slotIndex, const wxString& text);

// The slot index of (port, slot), or mcdSlotCount for a slot that does not exist.
u32 mcdSlotIndex(u32 port, u32 slot);

wxString FileMcd_GetDefaultName(u32 slotIndex);
// A new, unformatted card of 8, 16, 32 or 64 MB: every byte 0xFF, written in whole erase blocks. False when any
// write or the close failed; the partial file is then removed. CreateCardFile logs the creation first.
bool WriteErasedCardFile(const wxString& path, u32 megabytes);
bool CreateCardFile(const wxString& path, u32 megabytes);
// Whether a new card file of this name may be created in the folder; message says why not, or
// "[OK - New file name is valid]".
bool FileMcd_IsValidNewFileName(const wxString& name, const wxString& folder, wxString& message, u32 minLength);
