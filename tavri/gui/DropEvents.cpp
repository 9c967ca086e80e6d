// What a file dropped on the main window does, once the toolkit's drop handling has returned: the questions and the
// boots of the drop events.

#include "CDVD/IsoFile.h"
#include "System/CoreThreadScopes.h"
#include "System/SysCoreThread.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/HelperControls.h"
#include "Utilities/gui/Msgbox.h"
#include "gui/App.h"
#include "gui/BootEvent.h"
#include "gui/DropTarget.h"
#include "gui/MainWindow.h"

namespace
{
void AddHeading(wxDialogWithHelpers& dialog, const wxString& text)
{
	dialog.GetSizer()->Add(dialog.MakeHeading(text), wxSizerFlags().Expand().Border(wxALL, 4));
}

void AddLine(wxDialogWithHelpers& dialog, const wxString& text)
{
	dialog.GetSizer()->Add(dialog.MakeWrappedText(text), wxSizerFlags().Expand().Border(wxALL, 4));
}

void AddBlankLine(wxDialogWithHelpers& dialog)
{
	dialog.GetSizer()->AddSpacer(dialog.GetCharHeight());
}

void DropError(wxWindow* owner)
{
	// The question is asked with the machine stopped; it stays stopped afterwards, as after every drop refused.
	CoreThreadPopupScope popup;
	wxDialogWithHelpers dialog(owner, _("Drag and Drop Error"));
	AddHeading(dialog, FormatWideString(_("It is an error to drop multiple files onto a %s window.  One at a time "
										  "please, thank you.")));
	ModalButtonDialogRun(dialog, MessageButtons().Cancel());
}

void DroppedElf(wxWindow* owner, const wxString& previousElf)
{
	CoreThreadPopupScope popup;
	// A drop that boots nothing leaves the ELF that was current before it, as Run ELF does.
	auto refuse = [&]
	{
		g_Conf->CurrentELF = previousElf;
		popup.PermitResume();
	};
	// The magic alone made it an ELF: one that cannot run is refused before any question or reset, as Run ELF does.
	if (!ElfRunnableOrSaid(g_Conf->CurrentELF))
	{
		refuse();
		return;
	}
	if (GetCoreThread().HasActiveMachine())
	{
		wxDialogWithHelpers dialog(owner, _("Confirm PS2 Reset"));
		AddHeading(dialog, FormatWideString(_("You have dropped the following ELF binary into %s:\n\n")));
		AddBlankLine(dialog);
		AddLine(dialog, g_Conf->CurrentELF);
		AddBlankLine(dialog);
		AddHeading(dialog, ConfirmSysResetText());
		if (ConfirmationDialogShow(dialog, MessageButtons().Reset().Cancel(), L"DragDrop.BootELF") == wxID_CANCEL)
		{
			refuse();
			return;
		}
	}
	g_Conf->VmSettings.FastBoot = true;
	BootVm(g_Conf->CdvdSource, g_Conf->CurrentELF);
}

void DroppedIso(wxWindow* owner, const wxString& filename)
{
	CoreThreadPopupScope popup;
	MainWindow* main = dynamic_cast<MainWindow*>(owner);
	if (!main)
		main = GetMainFramePtr();
	if (main)
		main->SwapOrResetIso(popup, filename, FormatWideString(_("You have dropped the following ISO image into %s:")));
}
} // namespace

bool ProbeDiscImage(const wxString& filename)
{
	isoFile iso;
	return iso.Probe(filename);
}

void InstallDropHandlers()
{
	DropHandlers.OnDropError = DropError;
	DropHandlers.OnDroppedElf = DroppedElf;
	DropHandlers.OnDroppedIso = DroppedIso;
	SetDiscImageProbe(ProbeDiscImage);
}
