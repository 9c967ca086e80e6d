/*
 * Turns the slot commands into saves and loads of one file per slot. A command first checks that a
 * machine is active, then takes StateActionPending, tells the GS plug-in the slot and its file
 * name, and passes the path on to SaveStateToFile or LoadStateFromFile. The event that clears the
 * flag is posted last, so it runs behind the events of the save or load itself. The current slot
 * is shared by the commands, the menu item and the file names.
 */
#include "SaveStateSlots.h"

#include "SaveStateArchive.h"

#include "CDVD/BootElf.h"
#include "System/Plugins.h"

#include "Utilities/Console.h"

#include <algorithm>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

std::atomic<u32> StateActionPending{0};

namespace
{
std::atomic<int> currentSlot{0};

bool IsFile(const wxString& path)
{
	return wxFileExists(path) && !wxDirExists(path);
}

// Call this only after the save or load has queued its events: posted earlier, it would let a
// second command in while the first is still waiting. It is needed after a load from an empty slot
// too, or the flag would stay set.
void PostClearFlag()
{
	GetSaveStateHost().PostEvent(L"ClearSavingLoadingFlag", [] { StateActionPending.exchange(0); });
}

void TellGs(int slot)
{
	GSchangeSaveState(slot, SaveStateSlotFileName(slot).utf8_str());
}

void Defrost(bool backup)
{
	SaveStateHost& host = GetSaveStateHost();
	// Tested before the flag is taken, so this return has nothing to clear.
	if (!host.HasActiveMachine())
	{
		Console.WriteLine("Load state: Aborting (VM is not active).");
		return;
	}
	// A running compression is waited for by the load itself.
	if (StateActionPending.exchange(1) == 1)
	{
		Console.WriteLine("Load or save action is already pending.");
		return;
	}
	// Read once, so that the GS plug-in and the load get the same slot even if the current one
	// changes in between.
	const int slot = currentSlot.load();
	TellGs(slot);
	LoadStateFromSlot(slot, backup);
	PostClearFlag();
	UpdateLoadBackupMenuItem(false);
}
} // namespace

const SaveStateCommand SaveStateCommands[5] = {
	{"States_FreezeCurrentSlot", L"Save state", L"Saves the virtual machine state to the current slot.",
	 States_FreezeCurrentSlot},
	{"States_DefrostCurrentSlot", L"Load state", L"Loads a virtual machine state from the current slot.",
	 States_DefrostCurrentSlot},
	{"States_DefrostCurrentSlotBackup", L"Load State Backup", L"Loads virtual machine state backup for current slot.",
	 States_DefrostCurrentSlotBackup},
	{"States_CycleSlotForward", L"Cycle to next slot", L"Cycles the current save slot in +1 fashion!",
	 States_CycleSlotForward},
	{"States_CycleSlotBackward", L"Cycle to prev slot", L"Cycles the current save slot in -1 fashion!",
	 States_CycleSlotBackward},
};

int States_GetCurrentSlot()
{
	return currentSlot.load();
}

wxString SaveStateSlotFileName(int slot)
{
	// With serial "ABCD-12345", CRC 0x1A2B and slot 3 the name is "ABCD-12345 (00001A2B).03.tvs".
	const ElfInfo elf = cdvdCopyElfInfo();
	const wxString serial = elf.serial.IsEmpty() ? wxString(L"BIOS") : elf.serial;
	const wxString name = wxString::Format(L"%ls (%08X).%02d.tvs", serial.wc_str(), elf.crc, slot);
	return wxFileName(GetSaveStateHost().SavestatesFolder(), name).GetFullPath();
}

void UpdateLoadBackupMenuItem(bool saving)
{
	SaveStateHost& host = GetSaveStateHost();
	if (!host.HasLoadBackupMenuItem())
		return;
	const int slot = currentSlot.load();
	// While saving with backups on, the slot file is about to become the backup.
	const wxString tested =
		saving && host.AppBackupSavestate() ? SaveStateSlotFileName(slot) : SaveStateSlotFileName(slot) + L".backup";
	host.SetLoadBackupMenuItem(IsFile(tested), wxString::Format(L"%ls %d", wxGetTranslation(L"Backup").wc_str(), slot));
}

void SelectStateSlot()
{
	const int slot = currentSlot.load();
	Console.Warning(" > Selected savestate slot %d", slot);
	TellGs(slot);
	UpdateLoadBackupMenuItem(false);
}

void States_ChooseSlot(int n)
{
	currentSlot = std::clamp(n, 0, 10);
	SelectStateSlot();
}

void States_CycleSlotForward()
{
	// Slot 9 wraps to 0. Slot 10, which only States_ChooseSlot can select, goes to 1.
	currentSlot = (currentSlot.load() + 1) % 10;
	SelectStateSlot();
}

void States_CycleSlotBackward()
{
	// Adding 9 steps back by one without going negative: 0 gives 9, 5 gives 4, and 10 gives 9.
	currentSlot = (currentSlot.load() + 9) % 10;
	SelectStateSlot();
}

void SaveStateToSlot(int slot)
{
	const wxString path = SaveStateSlotFileName(slot);
	// The file is moved, not copied, and replaces an older backup. Until the new save is complete,
	// the slot has only its backup.
	if (IsFile(path) && GetSaveStateHost().MachineBackupSavestate())
	{
		Console.Indented(1).WriteLine(ConsoleColor::BoldGreen, "Backing up existing state in slot %d.", slot);
		// A failed move is no reason not to save.
		wxRenameFile(path, path + L".backup", true);
	}
	Console.WriteLine(ConsoleColor::BoldGreen, "Saving savestate to slot %d...", slot);
	Console.Indented(1).WriteLine(ConsoleColor::BoldGreen, L"filename: %ls", path.wc_str());
	SaveStateToFile(path);
}

void LoadStateFromSlot(int slot, bool backup)
{
	const wxString path = SaveStateSlotFileName(slot) + (backup ? L".backup" : L"");
	const char* which = backup ? " (backup)" : "";
	if (!IsFile(path))
	{
		Console.Warning("Savestate slot %d%s is empty.", slot, which);
		return;
	}
	Console.WriteLine(ConsoleColor::BoldGreen, "Loading savestate from slot %d...%s", slot, which);
	Console.Indented(1).WriteLine(ConsoleColor::BoldGreen, L"filename: %ls", path.wc_str());
	LoadStateFromFile(path);
}

void States_FreezeCurrentSlot()
{
	SaveStateHost& host = GetSaveStateHost();
	if (!host.HasActiveMachine())
	{
		Console.WriteLine("Save state: Aborting (VM is not active).");
		return;
	}
	// The pending saves are tested first: when one is still being written, the exchange is skipped
	// and the flag is not left set by this return.
	if (host.PendingSaves() != 0 || StateActionPending.exchange(1) == 1)
	{
		Console.WriteLine("Load or save action is already pending.");
		return;
	}
	const int slot = currentSlot.load();
	// Must come before SaveStateToSlot, which may move away the very file this looks for.
	UpdateLoadBackupMenuItem(true);
	TellGs(slot);
	SaveStateToSlot(slot);
	PostClearFlag();
}

void States_DefrostCurrentSlot()
{
	Defrost(false);
}

void States_DefrostCurrentSlotBackup()
{
	Defrost(true);
}
