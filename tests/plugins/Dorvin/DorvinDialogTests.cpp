// Dorvin's configure and about dialogs, opened through its exports as the host opens them. Each test also saves a
// picture of the dialog (into $TAVRI_SCREENSHOT_DIR, default beside the test program) so that a person can look at it.

#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "Utilities/gui/wxAppWithHelpers.h"

#include "PluginInterface.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/timer.h>

namespace
{
std::filesystem::path BesideProgram()
{
	return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "inis" / "dorvin.ini";
}

std::string ReadFile(const std::filesystem::path& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// Calls the action once with the dialog of that title as soon as it is shown; the action ends the dialog.
class DialogWatcher : public wxTimer
{
public:
	DialogWatcher(const wxString& title, std::function<void(wxDialog&)> action)
		: m_title(title), m_action(std::move(action))
	{
		Start(5);
	}
	bool Seen() const { return m_seen; }

	void Notify() override
	{
		for (wxWindow* window : wxTopLevelWindows)
		{
			auto* dialog = wxDynamicCast(window, wxDialog);
			if (dialog && dialog->IsShown() && dialog->GetTitle() == m_title && !m_seen)
			{
				m_seen = true;
				Stop();
				// Away from the corner where other GUI tests put the windows they photograph.
				const wxSize screen = wxGetDisplaySize();
				dialog->Move(screen.x - dialog->GetSize().x, screen.y - dialog->GetSize().y);
				m_action(*dialog);
				return;
			}
		}
	}

private:
	wxString m_title;
	std::function<void(wxDialog&)> m_action;
	bool m_seen = false;
};

// A picture of the dialog as the screen shows it, saved for a person to look at.
wxImage SaveScreenshot(wxDialog& dialog, const char* name)
{
	// Without a window manager the new window is drawn only after the toolkit's next passes.
	dialog.Raise();
	for (int i = 0; i < 4; ++i)
	{
		dialog.Refresh();
		dialog.Update();
		PumpEvents(150);
	}
	const wxRect area = dialog.GetScreenRect();
	wxBitmap bitmap(area.width, area.height);
	{
		wxScreenDC screen;
		wxMemoryDC mem(bitmap);
		mem.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
	}
	wxInitAllImageHandlers();
	// Beside the program unless asked otherwise: the working folder is a scratch folder.
	const char* dir = std::getenv("TAVRI_SCREENSHOT_DIR");
	const std::string path =
		(dir ? std::string(dir) : std::filesystem::read_symlink("/proc/self/exe").parent_path().string()) + "/" + name;
	EXPECT_TRUE(bitmap.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) << path;
	return bitmap.ConvertToImage();
}

// How many pixels differ from the most common colour: a blank picture has none.
int DrawnPixels(const wxImage& image)
{
	const unsigned char* p = image.GetData();
	const int n = image.GetWidth() * image.GetHeight();
	int drawn = 0;
	for (int i = 0; i < n; ++i)
		drawn += (p[3 * i] != p[0] || p[3 * i + 1] != p[1] || p[3 * i + 2] != p[2]);
	return drawn;
}

class DorvinDialogs : public testing::Test
{
protected:
	void SetUp() override
	{
		// The setting is looked for in the working folder but kept beside the program: keep the two apart.
		m_oldFolder = std::filesystem::current_path();
		std::filesystem::current_path(m_folder.Root());
		m_handle = dlopen((std::string(TAVRI_PLUGIN_DIR) + "/Dorvin.so").c_str(), RTLD_NOW);
		ASSERT_NE(m_handle, nullptr) << dlerror();
		std::filesystem::create_directories("inis");
		std::filesystem::create_directories(BesideProgram().parent_path());
		std::ofstream(BesideProgram()) << "[Interface]\r\nLogging=0\r\n";
		std::ofstream("inis/dorvin.ini") << "present\n";
	}
	void TearDown() override
	{
		std::error_code ec;
		std::filesystem::remove(BesideProgram(), ec);
		if (m_handle)
			dlclose(m_handle);
		std::filesystem::current_path(m_oldFolder);
	}
	template <typename Fn>
	Fn Get(const char* name) const
	{
		return reinterpret_cast<Fn>(dlsym(m_handle, name));
	}

	ScratchDir m_folder;
	std::filesystem::path m_oldFolder;
	void* m_handle = nullptr;
};

TEST_F(DorvinDialogs, ConfigureShowsTheLoggingBoxAndOkSavesIt)
{
	wxString label;
	bool wasChecked = true;
	int drawn = 0;
	DialogWatcher watcher(L"Firewireconfigure",
						  [&](wxDialog& dialog)
						  {
							  auto* box = wxDynamicCast(dialog.FindWindow(1007), wxCheckBox);
							  ASSERT_NE(box, nullptr);
							  label = box->GetLabel();
							  wasChecked = box->GetValue();
							  drawn = DrawnPixels(SaveScreenshot(dialog, "dorvin-configure.png"));
							  box->SetValue(true);
							  dialog.EndModal(wxID_OK);
						  });
	Get<PluginConfigureFn>("PADconfigure")();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(label, L"Enable Logging (for develop use only)");
	EXPECT_FALSE(wasChecked) << "the saved setting is off";
	EXPECT_GT(drawn, 100) << "the dialog was drawn";
	EXPECT_EQ(ReadFile(BesideProgram()), "[Interface]\r\nLogging=1\r\n");
}

TEST_F(DorvinDialogs, ConfigureCancelSavesNothing)
{
	DialogWatcher watcher(L"Firewireconfigure",
						  [&](wxDialog& dialog)
						  {
							  wxDynamicCast(dialog.FindWindow(1007), wxCheckBox)->SetValue(true);
							  dialog.EndModal(wxID_CANCEL);
						  });
	Get<PluginConfigureFn>("PADconfigure")();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(ReadFile(BesideProgram()), "[Interface]\r\nLogging=0\r\n");
}

TEST_F(DorvinDialogs, AboutShowsTheDriversName)
{
	wxString text;
	DialogWatcher watcher(L"FireWire About",
						  [&](wxDialog& dialog)
						  {
							  auto* name = wxDynamicCast(dialog.FindWindow(1000), wxStaticText);
							  ASSERT_NE(name, nullptr);
							  text = name->GetLabel();
							  SaveScreenshot(dialog, "dorvin-about.png");
							  dialog.EndModal(wxID_OK);
						  });
	Get<PluginAboutFn>("PADabout")();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(text, L"FireWire Driver");
}
} // namespace

int main(int argc, char** argv)
{
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxAppWithHelpers>(); });
}
