// What the card list's buttons, menu and drops do to the entries and the card files. Eject, insert and drops change
// only the entries, which the dialog's apply writes; create, rename, duplicate and delete change the files at once
// and apply the panel at once, so Cancel cannot take them back.

#include "gui/panels/MemoryCardPanels.h"

#include <wx/choicdlg.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "IOP/McdFile.h"
#include "System/CoreThreadScopes.h"
#include "Utilities/Console.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/CreateMemoryCardDialog.h"

namespace
{
// The stored path: the entry's name joined to the card folder (an absolute name stays as it is).
wxFileName StoredPath(const CardEntry& entry, const wxDirName& folder)
{
	wxFileName path = entry.Filename;
	if (path.IsRelative())
		path.MakeAbsolute(folder.ToString());
	return path;
}

// Unlike StoredPath, this drops the directory of an absolute name and keeps the file name alone.
wxFileName FolderPath(const CardEntry& entry, const wxDirName& folder)
{
	return wxFileName(folder.ToString(), entry.Filename.GetFullName());
}

void ShowOk(const wxString& caption, const wxString& text)
{
	MsgboxShow(caption, text, MessageButtons().OK());
}

// Asks until the name (with ".ps2") is one a new card can take; empty when the user gives up.
wxString AskNewCardName(wxWindow* parent, const wxString& message, const wxString& caption, const wxString& errorFormat,
						const wxDirName& folder)
{
	for (;;)
	{
		wxString name = wxGetTextFromUser(message, caption, wxEmptyString, parent);
		// Cancel and an empty answer look the same and both end the loop.
		if (name.IsEmpty())
			return wxString();
		// Added whatever was typed: "save" becomes "save.ps2", and "save.ps2" becomes
		// "save.ps2.ps2". The check below sees the complete name.
		name += L".ps2";
		wxString reason;
		if (FileMcd_IsValidNewFileName(name, folder.ToString(), reason, 5))
			return name;
		ShowOk(caption, wxString::Format(errorFormat, reason));
	}
}
} // namespace

bool CopyCardFile(const wxString& from, const wxString& to)
{
	// Never over a file that is there, and never half a copy left behind.
	if (wxFileExists(to) || wxDirExists(to))
		return false;
	bool copied = false;
	{
		wxLogNull quiet; // the caller reports the failure
		copied = wxCopyFile(from, to, false);
	}
	// The target did not exist when the function began, so a file found here after a failure is
	// the unfinished copy.
	if (!copied && wxFileExists(to))
		wxRemoveFile(to);
	return copied;
}

void CardListPanel::EjectOrInsertCard(CardEntry& entry)
{
	if (entry.Slot >= 0)
	{
		entry.IsEnabled = false;
		entry.IsPresent = false;
		entry.Filename.Clear();
		// The file stays in the folder, so the refresh lists it among the unused cards.
		DoRefresh();
		return;
	}

	wxArrayString choices;
	// The port rows come first in the list, so the index of the choice is also the row for GetCard
	// below.
	for (int row = 0; row < PortRowCount(); ++row)
	{
		const CardEntry& port = GetCard(row);
		choices.Add(PortSlotLabel(port.Slot) + L"   ( " +
					(port.IsPresent ? port.Filename.GetFullName() : wxString(_("Empty"))) + L" )");
	}
	const int chosen =
		wxGetSingleChoiceIndex(wxString::Format(_("Select a target port for '%s'"), entry.Filename.GetFullName()),
							   _("Insert card"), choices, this);
	if (chosen < 0)
		return;

	CardEntry& target = GetCard(chosen);
	// An occupied port keeps its own enabled state for the new card, and an empty one is switched
	// on. The card that was there returns to the unused ones at the refresh.
	const bool enabled = target.IsPresent ? target.IsEnabled : true;
	const wxFileName name = entry.Filename;
	// An unused card may still be held by a hidden multitap slot; without this, one file would sit
	// in two slots once that multitap is on.
	RemoveNameFromSlots(name);
	target.Filename = name;
	target.IsPresent = true;
	target.IsEnabled = enabled;
	// The entry given by the caller lies in the list rebuilt here and must not be touched
	// afterwards.
	DoRefresh();
}

void CardListPanel::CreateCard(CardEntry& entry)
{
	if (entry.IsPresent)
	{
		Console.WriteLine(L"Error: Aborted: create mcd invoked but but a file is already associated.");
		return;
	}

	CoreThreadCloseScope closed;
	NewCardDialog dialog(this, GetCardFolder(), L"my memory card");
	// Cancelling also disables the entry, and the panel is applied and refreshed in either case.
	if (dialog.ShowModal() == wxID_CANCEL)
		entry.IsEnabled = false;
	else
	{
		entry.IsEnabled = true;
		entry.Filename = wxFileName(dialog.CreatedFileName);
		entry.IsPresent = true;
		if (entry.Slot < 0)
			Console.WriteLine(L"Created a new unassigned card file: '%ls'", entry.Filename.GetFullName().wc_str());
		else
			Console.WriteLine(L"setting new card to slot %u: '%ls'", entry.Slot, entry.Filename.GetFullName().wc_str());
	}
	// Apply writes the slots alone, so a card created for no port reaches the list through the
	// refresh.
	Apply();
	RefreshSelections();
}

void CardListPanel::RenameCard(CardEntry& entry)
{
	if (!entry.IsPresent)
	{
		Console.WriteLine(L"Error: Aborted: Rename mcd invoked but no file is associated.");
		return;
	}

	const wxDirName folder = GetCardFolder();
	const wxString caption = _("Rename memory card");
	const wxString newName = AskNewCardName(
		this,
		wxString::Format(_("Select a new name for the memory card '%s'\n( '.ps2' will be added automatically)"),
						 entry.Filename.GetFullName()),
		caption, _("Error (%s)"), folder);
	if (newName.IsEmpty())
		return;

	CoreThreadCloseScope closed;
	// Remembered so that the card comes back enabled or disabled as before, whether or not the
	// rename succeeds.
	const bool wasEnabled = entry.IsEnabled;
	// The configuration must not name the file while its name changes.
	entry.IsEnabled = false;
	Apply();

	// Must be taken before the entry gets its new name. The last argument of wxRenameFile below
	// forbids replacing an existing file.
	const wxFileName from = StoredPath(entry, folder);
	const wxFileName to(folder.ToString(), newName);
	if (!wxRenameFile(from.GetFullPath(), to.GetFullPath(), false))
	{
		entry.IsEnabled = wasEnabled;
		Apply();
		ShowOk(caption, _("Error: Rename could not be completed.\n"));
		return;
	}
	entry.Filename = wxFileName(newName);
	entry.IsEnabled = wasEnabled;
	Apply();
	RefreshSelections();
}

bool CardListPanel::DuplicateCard(CardEntry& source, CardEntry& dest)
{
	const wxString caption = _("Duplicate memory card");
	if (!source.IsPresent)
	{
		ShowOk(caption, _("Failed: Can only duplicate an existing card."));
		return false;
	}
	// Only an occupied port is refused. An unused card as the target merely means a copy in the
	// folder: its own file is untouched, and the refresh lists it again.
	if (dest.IsPresent && dest.Slot != -1)
	{
		MsgboxAlert(GetTranslatedText(L"!Notice:Mcd:CantDuplicate",
									  L"Failed: Duplicate is only allowed to an empty PS2-Port or to the file system."),
					caption);
		return false;
	}

	const wxDirName folder = GetCardFolder();
	const wxString newName =
		AskNewCardName(this, _("Select a name for the duplicate\n( '.ps2' will be added automatically)"), caption,
					   _("Failed: %s"), folder);
	if (newName.IsEmpty())
		return false;
	dest.Filename = wxFileName(newName);

	bool copied = false;
	{
		// The inner block ends the busy cursor and the core's closed state before a message box
		// waits for the user.
		wxBusyCursor busy;
		CoreThreadCloseScope closed;
		copied = CopyCardFile(StoredPath(source, folder).GetFullPath(), StoredPath(dest, folder).GetFullPath());
	}

	if (!copied)
	{
		ShowOk(_("Copy failed!"),
			   wxString::Format(
				   GetTranslatedText(L"!Notice:Mcd:Copy Failed", L"Failed: Destination memory card '%s' is in use."),
				   dest.Filename.GetFullName()) +
				   L"\n\n");
		return false;
	}

	ShowOk(_("Success"), wxString::Format(_("Memory card '%s' duplicated to '%s'."), source.Filename.GetFullName(),
										  dest.Filename.GetFullName()));
	dest.IsPresent = true;
	dest.IsEnabled = true;
	// Apply has to see the flags just set, and DoRefresh then reads the new file's size and dates.
	// It also rebuilds the unused cards, so source and dest are not used after it.
	Apply();
	DoRefresh();
	return true;
}

void CardListPanel::DeleteCard(CardEntry& entry)
{
	if (!entry.IsPresent)
	{
		Console.WriteLine(L"Error: Aborted: delete mcd invoked but but a file is not associated.");
		return;
	}

	const wxString caption = _("Delete memory file?");
	// An unformatted card is deleted without a question.
	if (entry.IsFormatted &&
		!MsgboxYesNo(caption, wxString::Format(GetTranslatedText(L"!Notice:Mcd:Delete",
																 L"You are about to delete the formatted memory card "
																 L"'%s'. All data on this card will be lost!  Are you "
																 L"absolutely and quite positively sure?"),
											   entry.Filename.GetFullName())))
		return;

	CoreThreadCloseScope closed;
	entry.IsEnabled = false;
	// Writes the slot as disabled before the file is removed, while the core is closed.
	Apply();
	const wxString path = FolderPath(entry, GetCardFolder()).GetFullPath();
	bool removed = false;
	{
		wxLogNull quiet; // reported below
		removed = wxRemoveFile(path);
	}
	if (!removed)
		ShowOk(caption, _("Error: The memory card file could not be deleted."));
	RefreshSelections();
}

wxDragResult CardListPanel::DropCard(CardEntry& source, CardEntry& dest, wxDragResult result)
{
	// All unused cards and the separator share slot -1, so dropping one of them on another does
	// nothing either.
	if (source.Slot == dest.Slot)
		return wxDragNone;

	if (result == wxDragCopy)
		return DuplicateCard(source, dest) ? result : wxDragNone;

	if (result == wxDragMove && source.IsPresent)
	{
		// Saved because dest is overwritten before the two are exchanged.
		const wxFileName destName = dest.Filename;
		const bool destPresent = dest.IsPresent;
		if (source.Slot == -1 && IsNameInAnySlot(source.Filename))
			RemoveNameFromSlots(source.Filename);

		// The enabled state belongs to the port and not to the card, except that filling an empty
		// port switches it on.
		dest.IsEnabled = dest.IsPresent ? dest.IsEnabled : true;
		dest.Filename = source.Filename;
		dest.IsPresent = source.IsPresent;

		// Dropping on an unused row ejects the card. What was written to dest is temporary, as the
		// refresh queued by DropRow rebuilds the unused cards from the folder.
		if (dest.Slot < 0)
		{
			source.Filename.Clear();
			source.IsPresent = false;
			source.IsEnabled = false;
		}
		else
		{
			// Two ports exchange their cards: a.ps2 in slot 0 dropped on b.ps2 in slot 1 leaves
			// b.ps2 in slot 0 and a.ps2 in slot 1. If dest was empty, source becomes empty.
			source.Filename = destName;
			source.IsPresent = destPresent;
		}
	}
	return result;
}
