// The hot keys and the window's size and activation reports.

#include <string>

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselSeams.h"
#include "BriselSettings.h"
#include "BriselWindow.h"
#include "Utilities/VirtualKeys.h"

// Turns key presses and window reports into changes of shared settings and size variables.
// HandleHotKey changes a setting in place and, but for the frame rate display, announces it on
// screen; F5 and F6 also write the ini settings. The size reports only record numbers: OnSizingEnd
// leaves a pending size, which the frame output takes up after a present.
const char* const AntialiasingNames[5] = {"AA none |", "AA 2x |", "AA 4x |", "AA 8x", "AA 16x"};
s32 clientWidth = 0, clientHeight = 0;

namespace
{
const char* const BilinearNames[3] = {"off", "normal", "forced"};
constexpr u32 HotKeyMessageMs = 5000;

const char* OnOff(bool on)
{
	return on ? "on" : "off";
}

// Indexes the five names with the setting, so settings.antialiasing must be 0 to 4 by then.
void ShowAntialiasing()
{
	SetAntialiasing(settings.antialiasing);
	AddOnScreenMessage(std::string("anti-aliasing - ") + AntialiasingNames[settings.antialiasing], HotKeyMessageMs);
	WriteIniSettings();
}
} // namespace

bool HandleHotKey(u32 virtualKey, bool shift)
{
	switch (virtualKey)
	{
		case VirtualKey::F1 + 4: // F5
			if (!shift)
			{
				// 0 and 1 are the two interlace modes, 2 is off; a stored value out of range starts again at 0.
				if (++settings.interlace > 2)
					settings.interlace = 0;
				AddOnScreenMessage(settings.interlace < 2 ? "interlace on - mode " + std::to_string(settings.interlace)
														  : std::string("interlace off"),
								   HotKeyMessageMs);
			}
			else if (psLevel == 0)
			{
				settings.bilinear = 0;
				AddOnScreenMessage("ps 2.0 doesn't support bilinear filtering", HotKeyMessageMs);
			}
			else
			{
				// Goes off, normal, forced and round again: from 2, (2 + 1) % 3 gives 0.
				settings.bilinear = (settings.bilinear + 1) % 3;
				AddOnScreenMessage(std::string("bilinear filtering - ") + BilinearNames[settings.bilinear],
								   HotKeyMessageMs);
			}
			WriteIniSettings();
			break;
		case VirtualKey::F1 + 5: // F6
			if (!shift)
				settings.antialiasing = settings.antialiasing >= 4 ? 0 : settings.antialiasing + 1;
			else
				settings.antialiasing = settings.antialiasing <= 0 ? 4 : settings.antialiasing - 1;
			ShowAntialiasing();
			break;
		case VirtualKey::F1 + 6: // F7
			if (shift)
			{
				showFps = !showFps;
				break;
			}
			settings.options ^= Option_Wireframe;
			// Without a device only the option changes; with one, the new fill mode holds from the
			// next draw.
			if (device)
				device->SetRenderState(D3DRS_FILLMODE,
									   (settings.options & Option_Wireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
			AddOnScreenMessage(std::string("wireframe rendering - ") + OnOff(settings.options & Option_Wireframe),
							   HotKeyMessageMs);
			break;
		case VirtualKey::F1 + 8: // F9
			if (shift)
			{
				settings.options ^= Option_Widescreen;
				AddOnScreenMessage(std::string("16:9 widescreen - ") + OnOff(settings.options & Option_Widescreen),
								   HotKeyMessageMs);
			}
			else
			{
				gameOptions ^= GameOption_Path3Hack;
				AddOnScreenMessage(std::string("path3 hack - ") + OnOff(gameOptions & GameOption_Path3Hack),
								   HotKeyMessageMs);
			}
			break;
		case VirtualKey::Escape:
			// Windowed, Esc stands for closing the window: the frame of this vsync is skipped, the window stays.
			if (!(settings.options & Option_FullScreen))
				return false;
			// The bit goes first, so a size reported from here on counts as windowed.
			// OnClientResize leaves windowWidth and windowHeight alone in full screen, so resizes
			// there do not disturb the size used here.
			settings.options &= ~Option_FullScreen;
			RecreateGsDevice(windowWidth, windowHeight);
			RestoreWindowedFrame();
			break;
		default: break;
	}
	return true;
}

void OnClientResize(s32 width, s32 height)
{
	clientWidth = width;
	clientHeight = height;
	// A client area of 0 by 0 gives a device size of 16 by 16, while clientWidth keeps the 0.
	deviceWidth = width <= 16 ? 16 : width;
	deviceHeight = height <= 16 ? 16 : height;
	if (!(settings.options & Option_FullScreen))
	{
		windowWidth = width;
		windowHeight = height;
	}
}

void OnSizingEnd()
{
	// Two values of zero or more are the request itself: AfterPresent takes them, sets both to -1
	// and re-creates the device between two frames.
	pendingWindowWidth = clientWidth;
	pendingWindowHeight = clientHeight;
	if (!(settings.options & Option_FullScreen))
	{
		windowWidth = clientWidth;
		windowHeight = clientHeight;
	}
}

void OnWindowActivated()
{
	if (deviceLost)
		RestoreLostDevice();
}
