#pragma once

// Numbered savestate slots of the running game: one slot is current; commands save into it, load from it or from
// its backup, and move it up or down. Each slot is one archive in the savestates folder, named after the disc's
// serial and the game's CRC so that slots of different games never mix.

#include "Utilities/Types.h"

#include <atomic>

#include <wx/string.h>

// 1 while a slot save or load is being queued; cleared by the "ClearSavingLoadingFlag" event behind it.
extern std::atomic<u32> StateActionPending;

struct SaveStateCommand
{
	const char* id;
	const wchar_t* displayName;
	const wchar_t* tooltip;
	void (*run)();
};
// The commands of the application's command table.
extern const SaveStateCommand SaveStateCommands[5];

int States_GetCurrentSlot();
// The slot n clamped into 0..10 (eleven values; cycling keeps to 0..9), then selected.
void States_ChooseSlot(int n);
void States_CycleSlotForward();
void States_CycleSlotBackward();

void States_FreezeCurrentSlot();
void States_DefrostCurrentSlot();
void States_DefrostCurrentSlotBackup();

// "<serial> (<crc>).<slot>.tvs" in the savestates folder; "BIOS" without a serial.
wxString SaveStateSlotFileName(int slot);
void SelectStateSlot();
void SaveStateToSlot(int slot);
void LoadStateFromSlot(int slot, bool backup);
void UpdateLoadBackupMenuItem(bool saving);
