#include "DialogCapture.h"

#include "GuiTestSupport.h"
#include "ScreenImage.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/gdicmn.h>

DialogWatcher::DialogWatcher(const wxString& title, std::function<void(wxDialog&)> action, bool moveAway)
	: m_title(title), m_action(std::move(action)), m_moveAway(moveAway)
{
	Start(5);
}

void DialogWatcher::Notify()
{
	for (wxWindow* window : wxTopLevelWindows)
	{
		auto* dialog = wxDynamicCast(window, wxDialog);
		if (dialog && dialog->IsShown() && dialog->GetTitle() == m_title && !m_seen)
		{
			m_seen = true;
			Stop();
			if (m_moveAway)
			{
				const wxSize screen = wxGetDisplaySize();
				dialog->Move(screen.x - dialog->GetSize().x, screen.y - dialog->GetSize().y);
			}
			m_action(*dialog);
			return;
		}
	}
}

void ClickButton(wxDialog& dialog, int id)
{
	wxWindow* button = dialog.FindWindow(id);
	ASSERT_NE(button, nullptr) << id;
	wxCommandEvent click(wxEVT_BUTTON, id);
	click.SetEventObject(button);
	button->ProcessWindowEvent(click);
}

wxImage SaveDialogScreenshot(wxDialog& dialog, const char* name)
{
	return SaveWindowScreenshot(dialog, name);
}

wxImage SaveDrawnDialogScreenshot(wxDialog& dialog, const char* name)
{
	// Under a heavily loaded machine the X server can take many seconds to draw a new dialog: wait for the picture
	// for up to half a minute rather than a fixed number of tries.
	const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	wxImage shot = SaveDialogScreenshot(dialog, name);
	while (DrawnPixels(shot) <= 1000 && std::chrono::steady_clock::now() < giveUp)
		shot = SaveDialogScreenshot(dialog, name);
	return shot;
}

wxImage SaveWindowScreenshot(wxWindow& window, const char* name)
{
	// Without a window manager a new window is drawn only after the toolkit's next passes.
	window.Raise();
	for (int i = 0; i < 4; ++i)
	{
		window.Refresh();
		window.Update();
		PumpEvents(150);
	}
	// Read from the X server itself: the toolkit's screen DC hands back, after a first read in a process, the screen
	// as it was then.
	const wxImage image = ScreenImage(window.GetScreenRect());
	wxInitAllImageHandlers();
	// Beside the program unless asked otherwise: a test's working folder may be a scratch folder.
	const char* dir = std::getenv("TAVRI_SCREENSHOT_DIR");
	const std::string path =
		(dir ? std::string(dir) : std::filesystem::read_symlink("/proc/self/exe").parent_path().string()) + "/" + name;
	EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) << path;
	return image;
}

int DrawnPixels(const wxImage& image)
{
	const unsigned char* p = image.GetData();
	const int n = image.GetWidth() * image.GetHeight();
	int drawn = 0;
	for (int i = 0; i < n; ++i)
		drawn += (p[3 * i] != p[0] || p[3 * i + 1] != p[1] || p[3 * i + 2] != p[2]);
	return drawn;
}
