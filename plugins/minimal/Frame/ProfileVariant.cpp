// The profile variant of the minimal frame: the setting in a private-profile ini file beside the host program and
// the two dialogs.

#include "MinimalFrame.h"

#include "Utilities/PrivateProfile.h"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/thread.h>

namespace
{
// The folder of the running program's executable file.
std::string ProgramFolder()
{
	std::error_code ec;
	const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
	return ec ? std::string(".") : exe.parent_path().string();
}

// Dialog 101: the logging check box, OK and Cancel.
enum
{
	ConfigureDialogId = 101,
	AboutDialogId = 103,
	AboutTextId = 1000,
	LoggingBoxId = 1007,
};

class ConfigureDialog : public wxDialog
{
public:
	ConfigureDialog(wxWindow* parent, bool logging)
		: wxDialog(parent, ConfigureDialogId, L"Firewireconfigure", wxDefaultPosition, wxDefaultSize,
				   wxDEFAULT_DIALOG_STYLE)
	{
		auto* sizer = new wxBoxSizer(wxVERTICAL);
		m_box = new wxCheckBox(this, LoggingBoxId, L"Enable Logging (for develop use only)");
		m_box->SetValue(logging);
		sizer->Add(m_box, wxSizerFlags().Border(wxALL, 12));
		sizer->AddStretchSpacer();
		sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), wxSizerFlags().Expand().Border(wxALL, 8));
		SetSizer(sizer);
		SetSize(ConvertDialogToPixels(wxSize(212, 121)));
	}

	bool Logging() const { return m_box->GetValue(); }

private:
	wxCheckBox* m_box;
};

// Dialog 103: the driver's name in a group, an author line and OK.
class AboutDialog : public wxDialog
{
public:
	explicit AboutDialog(wxWindow* parent)
		: wxDialog(parent, AboutDialogId, L"FireWire About", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
	{
		auto* sizer = new wxBoxSizer(wxVERTICAL);
		auto* group = new wxStaticBoxSizer(wxVERTICAL, this);
		group->Add(new wxStaticText(group->GetStaticBox(), AboutTextId, L"FireWire Driver"),
				   wxSizerFlags().Border(wxALL, 8));
		group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, L"A minimal plug-in of Tavri"),
				   wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, 8));
		sizer->Add(group, wxSizerFlags(1).Expand().Border(wxALL, 8));
		sizer->Add(CreateStdDialogButtonSizer(wxOK), wxSizerFlags().Expand().Border(wxALL, 8));
		SetSizer(sizer);
		SetSize(ConvertDialogToPixels(wxSize(177, 106)));
	}
};
} // namespace

std::string ProfileVariantFrame::SettingsPath() const
{
	return ProgramFolder() + PrivateProfile::NativePath((std::string("\\inis\\") + m_settingsFile).c_str());
}

void ProfileVariantFrame::LoadSetting()
{
	// The setting lives beside the program, and is looked for there: a program started from another folder keeps
	// what the dialog saved instead of finding nothing and saving the default over it. A first use still makes the
	// "inis" folder in the current folder as well.
	if (std::FILE* probe = std::fopen(SettingsPath().c_str(), "r"))
	{
		std::fclose(probe);
		logging = PrivateProfile::GetUnsigned("Interface", "Logging", SettingsPath().c_str());
		return;
	}
	::mkdir("inis", 0755);
	logging = 0;
	SaveSetting();
}

void ProfileVariantFrame::SaveSetting()
{
	// Its folder may not be there yet; when it cannot be made the write fails quietly, as before.
	::mkdir((ProgramFolder() + "/inis").c_str(), 0755);
	PrivateProfile::WriteUnsigned("Interface", "Logging", logging, SettingsPath().c_str());
}

bool ProfileVariantFrame::OpenLog()
{
	if (m_log != nullptr)
		return false;
	const std::string path = LogPath();
	m_log = std::fopen(path.c_str(), "w");
	if (m_log == nullptr)
	{
		PluginMessageBox("Can't create log file %s\n", path.c_str());
		return false;
	}
	std::setvbuf(m_log, nullptr, _IONBF, 0);
	return true;
}

void ProfileVariantFrame::CloseLog()
{
	if (m_log)
		std::fclose(m_log);
	m_log = nullptr;
}

void ProfileVariantFrame::Write(const char* text)
{
	if (m_log)
		std::fputs(text, m_log);
}

int ProfileVariantFrame::ShowConfigureDialog()
{
	LoadSetting();
	if (!PluginGuiAvailable())
	{
		PluginMessageBox("Enable Logging (for develop use only): %s", logging == 1 ? "on" : "off");
		return -1;
	}
	ConfigureDialog dialog(PluginDialogOwner(), logging == 1);
	const int result = dialog.ShowModal();
	if (result == wxID_OK)
	{
		logging = dialog.Logging() ? 1 : 0;
		SaveSetting();
	}
	return result;
}

int ProfileVariantFrame::ShowAboutDialog()
{
	if (!PluginGuiAvailable())
	{
		PluginMessageBox("FireWire Driver");
		return -1;
	}
	AboutDialog dialog(PluginDialogOwner());
	return dialog.ShowModal();
}
