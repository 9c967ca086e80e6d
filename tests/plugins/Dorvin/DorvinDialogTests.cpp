// Dorvin's configure and about dialogs, opened through its exports as the host opens them. Each test also saves a
// picture of the dialog (into $TAVRI_SCREENSHOT_DIR, default beside the test program) so that a person can look at it.

#include "DialogCapture.h"
#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "Utilities/gui/wxAppWithHelpers.h"

#include "PluginInterface.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

namespace
{
// The link to the running program is resolved, so this path stays the same when SetUp changes the
// working folder. It names the file itself; callers take parent_path() for the folder.
std::filesystem::path BesideProgram()
{
	return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "inis" / "dorvin.ini";
}

std::string ReadFile(const std::filesystem::path& path)
{
	// Binary, so that the comparisons below see the CR LF line ends as they are stored.
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

class DorvinDialogs : public testing::Test
{
protected:
	void SetUp() override
	{
		// The setting is looked for in the working folder but kept beside the program: keep the two apart.
		m_oldFolder = std::filesystem::current_path();
		// From here on relative paths such as "inis" lie in the scratch folder.
		std::filesystem::current_path(m_folder.Root());
		m_handle = dlopen((std::string(TAVRI_PLUGIN_DIR) + "/Dorvin.so").c_str(), RTLD_NOW);
		ASSERT_NE(m_handle, nullptr) << dlerror();
		std::filesystem::create_directories("inis");
		std::filesystem::create_directories(BesideProgram().parent_path());
		// The temporary stream closes at the end of the statement, so the text is on disk before
		// an export runs. Both configure tests start from this Logging=0.
		std::ofstream(BesideProgram()) << "[Interface]\r\nLogging=0\r\n";
		// This copy has no Logging line, so a value shown in the dialog cannot have been read from
		// it.
		std::ofstream("inis/dorvin.ini") << "present\n";
	}
	void TearDown() override
	{
		// TearDown also runs when SetUp stopped at its ASSERT, so the file may not exist yet; with
		// an error code, remove does not throw and the steps after it still run.
		std::error_code ec;
		std::filesystem::remove(BesideProgram(), ec);
		if (m_handle)
			dlclose(m_handle);
		// Members are destroyed after TearDown, so the process has left the scratch folder by the
		// time m_folder goes.
		std::filesystem::current_path(m_oldFolder);
	}
	template <typename Fn>
	Fn Get(const char* name) const
	{
		// dlsym knows no types: Fn must match the signature of the export.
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
	// Set up before the export is called, because the lambda is what ends the modal dialog. The
	// locals it fills by reference are checked after PADconfigure returns.
	DialogWatcher watcher(
		L"Firewireconfigure",
		[&](wxDialog& dialog)
		{
			auto* box = wxDynamicCast(dialog.FindWindow(1007), wxCheckBox);
			ASSERT_NE(box, nullptr);
			label = box->GetLabel();
			wasChecked = box->GetValue();
			drawn = DrawnPixels(SaveDrawnDialogScreenshot(dialog, "dorvin-configure.png"));
			// Ticked only after the value and the picture are taken, so both show the setting as
			// loaded.
			box->SetValue(true);
			dialog.EndModal(wxID_OK);
		},
		true);
	Get<PluginConfigureFn>("PADconfigure")();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(label, L"Enable Logging (for develop use only)");
	EXPECT_FALSE(wasChecked) << "the saved setting is off";
	EXPECT_GT(drawn, 100) << "the dialog was drawn";
	EXPECT_EQ(ReadFile(BesideProgram()), "[Interface]\r\nLogging=1\r\n");
}

TEST_F(DorvinDialogs, ConfigureCancelSavesNothing)
{
	DialogWatcher watcher(
		L"Firewireconfigure",
		[&](wxDialog& dialog)
		{
			// The box is changed first: an unchanged file then means that Cancel dropped the
			// change.
			wxDynamicCast(dialog.FindWindow(1007), wxCheckBox)->SetValue(true);
			dialog.EndModal(wxID_CANCEL);
		},
		true);
	Get<PluginConfigureFn>("PADconfigure")();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(ReadFile(BesideProgram()), "[Interface]\r\nLogging=0\r\n");
}

TEST_F(DorvinDialogs, AboutShowsTheDriversName)
{
	wxString text;
	DialogWatcher watcher(
		L"FireWire About",
		[&](wxDialog& dialog)
		{
			auto* name = wxDynamicCast(dialog.FindWindow(1000), wxStaticText);
			ASSERT_NE(name, nullptr);
			text = name->GetLabel();
			SaveDialogScreenshot(dialog, "dorvin-about.png");
			dialog.EndModal(wxID_OK);
		},
		true);
	Get<PluginAboutFn>("PADabout")();
	EXPECT_TRUE(watcher.Seen());
	EXPECT_EQ(text, L"FireWire Driver");
}
} // namespace

int main(int argc, char** argv)
{
	return RunGuiTests(argc, argv, [] { return new GuiTestApp<wxAppWithHelpers>(); });
}
