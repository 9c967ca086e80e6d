#pragma once

// Two adjustments below the toolkit: the settings dialogs' page icons spread evenly over their list's width, and
// the screen saver and the monitor's power saving held off while the GS window has the focus.

#include <functional>

#include <wx/gdicmn.h>

#include "Utilities/Types.h"

class wxBookCtrlBase;

// The icon spacing for the pages of a list book: width / pages - 4 across and imageSize + 32 down (each kept to 16
// bits); nothing without pages.
wxSize ListbookIconSpacing(int pageCount, int width, int imageSize);
// Applies it to the list book's page list; the spacing set, (0, 0) without pages. The toolkit's page list takes the
// spacing across only; the rows are as tall as its icons and labels.
wxSize ListbookSetIconSpacing(wxBookCtrlBase* book, int width);

// Holds the screen saver and the monitor's power saving off while held (the GS panel holds it while it has the
// focus and DisableScreenSaver is set). The calls to the X server go through Calls, which tests replace.
class ScreenSaverInhibitor
{
public:
	struct XCalls
	{
		std::function<void(bool suspend)> ScreenSaverSuspend; // XScreenSaverSuspend
		std::function<void(bool enable)> SetDpms;             // DPMSEnable / DPMSDisable
		std::function<bool()> DpmsEnabled;                    // DPMSInfo's state
	};
	static XCalls& Calls();

	ScreenSaverInhibitor() = default;
	~ScreenSaverInhibitor() { Release(); }
	ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
	ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

	// Suspends the saver (and switches DPMS off when it was on, to switch it back at the release); once.
	void Hold();
	void Release();
	bool IsHeld() const { return m_held; }

private:
	bool m_held = false;
	bool m_dpmsWasOn = false;
};
