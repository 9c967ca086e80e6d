/*
 * Examines a file dropped on a window and queues an event that acts on it later. OnDropFiles
 * checks the first bytes for the ELF magic, then asks the disc-image probe; several files or an
 * exception queue an error event, and a file of neither kind is refused. The events call the
 * functions in DropHandlers, which, like the default probe, are shared by all targets.
 */
#include "gui/DropTarget.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/wfstream.h>

#include "Utilities/Console.h"
#include "Utilities/gui/GuiOdds.h"
#include "Utilities/gui/wxAppWithHelpers.h"
#include "gui/AppOptions.h"

DropEventHandlers DropHandlers;

namespace
{
DiscImageProbe s_defaultProbe;

void WriteLiteral(const ConsoleSink& sink, const wxString& text)
{
	// A file name may contain a percent sign, so the text is passed as an argument and not as the
	// format.
	sink.WriteLine("%s", static_cast<const char*>(text.utf8_str()));
}
} // namespace

void SetDiscImageProbe(DiscImageProbe probe)
{
	s_defaultProbe = std::move(probe);
}

namespace
{
wxWindow* WindowById(int id)
{
	// wxID_ANY stands for a drop without a window. A window closed in the meantime also gives
	// null, so handlers must accept null.
	return id == wxID_ANY ? nullptr : wxWindow::FindWindowById(id);
}
} // namespace

wxWindow* DropErrorEvent::GetWindow() const
{
	return WindowById(m_windowId);
}
wxWindow* DroppedElfEvent::GetWindow() const
{
	return WindowById(m_windowId);
}
wxWindow* DroppedIsoEvent::GetWindow() const
{
	return WindowById(m_windowId);
}

void DropErrorEvent::InvokeEvent()
{
	if (DropHandlers.OnDropError)
	{
		DropHandlers.OnDropError(GetWindow());
		return;
	}
	wxMessageBox(FormatWideString(wxGetTranslation(L"It is an error to drop multiple files onto a %s window.  One at a "
												   L"time please, thank you.")),
				 wxGetTranslation(L"Drag and Drop Error"), wxOK | wxICON_ERROR, GetWindow());
}

void DroppedElfEvent::InvokeEvent()
{
	if (DropHandlers.OnDroppedElf)
		DropHandlers.OnDroppedElf(GetWindow(), m_previousElf);
}

void DroppedIsoEvent::InvokeEvent()
{
	if (DropHandlers.OnDroppedIso)
		DropHandlers.OnDroppedIso(GetWindow(), m_filename);
}

MainWindowDropTarget::MainWindowDropTarget(wxWindow* window, DiscImageProbe probe)
	: m_window(window), m_probe(std::move(probe))
{
}

bool MainWindowDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
	wxAppWithHelpers* app = GetAppWithHelpers();
	if (!app || filenames.IsEmpty())
		return false;

	if (filenames.GetCount() > 1)
	{
		// A message box opened here would keep the drop call from returning, so the error waits
		// for idle time.
		app->AddIdleEvent(DropErrorEvent(m_window));
		return false;
	}

	const wxString& filename = filenames[0];
	try
	{
		WriteLiteral(Console, L"(Drag&Drop) Received filename: " + filename);

		unsigned char ident[16] = {};
		size_t got = 0;
		{
			wxLogNull quiet; // the failure is reported through the exception below
			// The inner block closes this stream before the probe opens the same file.
			wxFileInputStream stream(filename);
			if (!stream.IsOk())
				throw Exception::CannotCreateStream(filename);
			stream.Read(ident, sizeof(ident));
			got = stream.LastRead();
		}

		if (got >= 4 && ident[0] == 0x7F && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F')
		{
			WriteLiteral(Console, L"(Drag&Drop) Found ELF file type!");
			wxString previous;
			if (g_Conf)
			{
				// CurrentELF changes before the user is asked anything, so the event has to carry
				// the old value.
				previous = g_Conf->CurrentELF;
				g_Conf->CurrentELF = filename;
			}
			app->PostEvent(DroppedElfEvent(m_window, previous));
			return true;
		}

		// The default is looked up at each drop, so SetDiscImageProbe also reaches targets made
		// earlier.
		const DiscImageProbe& probe = m_probe ? m_probe : s_defaultProbe;
		if (probe && probe(filename))
		{
			if (DevelLogEnabled)
				WriteLiteral(DevConsole, L"(Drag&Drop) Found valid ISO file type!");
			app->PostEvent(DroppedIsoEvent(m_window, filename));
			return true;
		}
		return false;
	}
	catch (Exception::BaseException& ex)
	{
		// The exception is queued instead of passing into the toolkit's callback, and the drop
		// counts as refused.
		app->AddIdleEvent(tvExceptionEvent(ex));
	}
	catch (std::runtime_error& ex)
	{
		app->AddIdleEvent(tvExceptionEvent(Exception::RuntimeError::FromStdException(ex)));
	}
	return false;
}
