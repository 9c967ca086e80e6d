/*
 * Works out and sets the icon spacing of a list book, and holds off the X screen saver and DPMS
 * through a replaceable table of calls. Hold and Release work as a pair around two flags, so that
 * Release undoes only what Hold changed.
 */
#include "gui/WindowAdjustments.h"

#include <dlfcn.h>

#include <wx/listbook.h>
#include <wx/listctrl.h>

#include "Utilities/Console.h"
#include "gui/AppOptions.h"

// Last: the X headers' macros (None, Bool, Status...) would break the toolkit's and the program's own names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

// Five pages over a width of 500 with 32-pixel images give 500 / 5 - 4 = 96 across and 32 + 32 =
// 64 down.
wxSize ListbookIconSpacing(int pageCount, int width, int imageSize)
{
	if (pageCount <= 0)
		return wxSize(0, 0);
	return wxSize(static_cast<u16>(width / pageCount - 4), static_cast<u16>(imageSize + 32));
}

wxSize ListbookSetIconSpacing(wxBookCtrlBase* book, int width)
{
	if (!book || book->GetPageCount() == 0)
		return wxSize(0, 0);
	const wxSize spacing =
		ListbookIconSpacing(static_cast<int>(book->GetPageCount()), width, g_Conf ? g_Conf->Listbook_ImageSize : 32);
	if (auto* listbook = wxDynamicCast(book, wxListbook))
		listbook->GetListView()->SetItemSpacing(spacing.x);
	return spacing;
}

// ---------------------------------------------------------------------------------------------------------------------
namespace
{
// The toolkit's own connection to the X server (GTK loads GDK's X11 backend with the program).
Display* ToolkitDisplay()
{
	using GetDisplayFn = Display* (*)();
	// Looked up by name once and kept; when the symbol is absent the display is null and the calls
	// below do nothing.
	static const auto getDisplay = reinterpret_cast<GetDisplayFn>(dlsym(RTLD_DEFAULT, "gdk_x11_get_default_xdisplay"));
	return getDisplay ? getDisplay() : nullptr;
}
} // namespace

ScreenSaverInhibitor::XCalls& ScreenSaverInhibitor::Calls()
{
	static XCalls calls = {
		[](bool suspend)
		{
			if (Display* dpy = ToolkitDisplay())
			{
				int event, error;
				if (XScreenSaverQueryExtension(dpy, &event, &error))
					XScreenSaverSuspend(dpy, suspend ? True : False);
				// Xlib buffers requests, so without the flush the change could wait until later
				// traffic on the connection.
				XFlush(dpy);
			}
		},
		[](bool enable)
		{
			if (Display* dpy = ToolkitDisplay())
			{
				int event, error;
				if (DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy))
					enable ? DPMSEnable(dpy) : DPMSDisable(dpy);
				XFlush(dpy);
			}
		},
		[]
		{
			Display* dpy = ToolkitDisplay();
			int event, error;
			CARD16 level = 0;
			BOOL state = False;
			// The chain stops at the first failure, so a null display never reaches Xlib and the
			// answer is false.
			return dpy && DPMSQueryExtension(dpy, &event, &error) && DPMSInfo(dpy, &level, &state) && state;
		},
	};
	return calls;
}

void ScreenSaverInhibitor::Hold()
{
	// The X server counts suspends per client, so a repeated Hold must not send a second one that
	// a single Release would leave standing.
	if (m_held)
		return;
	m_held = true;
	XCalls& calls = Calls();
	calls.ScreenSaverSuspend(true);
	// Read before DPMS is switched off; afterwards it would read as off and Release would not turn
	// it back on.
	m_dpmsWasOn = calls.DpmsEnabled();
	if (m_dpmsWasOn)
		calls.SetDpms(false);
	if (DevelLogEnabled)
		DevConsole.WriteLine(L"Omg Screensaver adverted!");
}

void ScreenSaverInhibitor::Release()
{
	if (!m_held)
		return;
	m_held = false;
	XCalls& calls = Calls();
	calls.ScreenSaverSuspend(false);
	if (m_dpmsWasOn)
		calls.SetDpms(true);
	m_dpmsWasOn = false;
}
