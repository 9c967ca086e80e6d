#include "gui/ModalDialogsAtExit.h"

#include <algorithm>

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

namespace
{
// The toolkit's message box is the platform's own dialog, run by the platform's loop rather than a modal loop of
// the toolkit's: it is answered as a close of its window is, which the toolkit reads as Cancel. The toolkit's
// library is loaded with the program, so the call is found there.
void EndPlatformMessageBox(wxDialog* dialog)
{
	using Respond = void (*)(void* dialog, int response);
	static const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
	constexpr int ResponseOfAClosedWindow = -4;
	if (respond && dialog->GetHandle())
		respond(dialog->GetHandle(), ResponseOfAClosedWindow);
}
} // namespace

ModalDialogsAtExit::~ModalDialogsAtExit()
{
	if (m_installed)
		Unregister();
}

void ModalDialogsAtExit::Install()
{
	if (m_installed)
		return;
	Register();
	m_installed = true;
}

void ModalDialogsAtExit::CloseAll(std::function<void()> then)
{
	m_closing = true;
	if (m_open.empty())
	{
		m_then = nullptr;
		if (then)
			then();
		return;
	}
	m_then = std::move(then);
	EndInnermost();
}

void ModalDialogsAtExit::Reset()
{
	m_closing = false;
	m_then = nullptr;
}

int ModalDialogsAtExit::Enter(wxDialog* dialog)
{
	if (m_closing)
		return wxID_CANCEL;
	m_open.push_back(dialog);
	return wxID_NONE;
}

void ModalDialogsAtExit::Exit(wxDialog* dialog)
{
	const auto found = std::find(m_open.rbegin(), m_open.rend(), dialog);
	if (found == m_open.rend())
		return;
	m_open.erase(std::next(found).base());
	if (!m_closing)
		return;
	if (!m_open.empty())
	{
		// Its own caller has the dialog below it back: that loop is the innermost now.
		EndInnermost();
		return;
	}
	if (!m_then)
		return;
	// Still inside the dialog's caller, which another thread may be waiting for: the step runs from the loop.
	std::function<void()> then = std::move(m_then);
	m_then = nullptr;
	if (wxTheApp)
		wxTheApp->CallAfter(then);
	else
		then();
}

void ModalDialogsAtExit::EndInnermost()
{
	wxDialog* dialog = m_open.back();
	if (dialog->IsModal())
		dialog->EndModal(wxID_CANCEL);
	else if (wxDynamicCast(dialog, wxMessageDialog))
		EndPlatformMessageBox(dialog);
}
