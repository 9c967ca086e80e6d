#pragma once

// The main window's file-drop target: a dropped ELF file or disc image becomes a request to boot it.

#include <functional>

#include <wx/dnd.h>
#include <wx/window.h>

#include "Utilities/ActionEvents.h"

class wxWindow;

// Opens the file as a disc image and detects its type: true when it is one. May throw.
using DiscImageProbe = std::function<bool(const wxString& filename)>;

// The probe drop targets use unless given their own; without one no file is taken as a disc image.
void SetDiscImageProbe(DiscImageProbe probe);

// What the drop events do on the GUI thread. The application fills in the boot requests; the drop
// error shows its message box unless replaced.
struct DropEventHandlers
{
	std::function<void(wxWindow* window)> OnDropError;
	// previousElf: the configuration's CurrentELF before the drop made it the dropped file.
	std::function<void(wxWindow* window, const wxString& previousElf)> OnDroppedElf;
	std::function<void(wxWindow* window, const wxString& filename)> OnDroppedIso;
};
extern DropEventHandlers DropHandlers;

// Shows "Drag and Drop Error" for a drop of several files.
class DropErrorEvent : public tvActionEvent
{
protected:
	int m_windowId; // the owner is looked up again when the event runs: it may be gone by then

public:
	explicit DropErrorEvent(wxWindow* window = nullptr) : m_windowId(window ? window->GetId() : wxID_ANY) {}
	wxEvent* Clone() const override { return new DropErrorEvent(*this); }
	wxWindow* GetWindow() const;

protected:
	void InvokeEvent() override;
};

// Boots the ELF file named by the configuration's CurrentELF. It keeps the file that was current before the drop:
// a drop that is refused or cancelled puts it back, as Run ELF does.
class DroppedElfEvent : public tvActionEvent
{
protected:
	int m_windowId; // the owner is looked up again when the event runs: it may be gone by then
	wxString m_previousElf;

public:
	explicit DroppedElfEvent(wxWindow* window = nullptr, const wxString& previousElf = wxString())
		: m_windowId(window ? window->GetId() : wxID_ANY), m_previousElf(previousElf)
	{
	}
	wxEvent* Clone() const override { return new DroppedElfEvent(*this); }
	wxWindow* GetWindow() const;

protected:
	void InvokeEvent() override;
};

// Offers the dropped disc image to the disc-change prompt.
class DroppedIsoEvent : public tvActionEvent
{
protected:
	int m_windowId;
	wxString m_filename;

public:
	DroppedIsoEvent(wxWindow* window = nullptr, const wxString& filename = wxString())
		: m_windowId(window ? window->GetId() : wxID_ANY), m_filename(filename)
	{
	}
	wxEvent* Clone() const override { return new DroppedIsoEvent(*this); }
	wxWindow* GetWindow() const;
	const wxString& GetFilename() const { return m_filename; }

protected:
	void InvokeEvent() override;
};

class MainWindowDropTarget : public wxFileDropTarget
{
protected:
	wxWindow* m_window;
	DiscImageProbe m_probe;

public:
	explicit MainWindowDropTarget(wxWindow* window, DiscImageProbe probe = DiscImageProbe());

	bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;
};
