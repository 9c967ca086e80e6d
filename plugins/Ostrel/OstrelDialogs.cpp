/*
 * Builds the wxWidgets dialogs and hands each one, like the message box and file picker, to the
 * GUI thread through RunOnPluginGuiThread. The settings dialog fills its controls from the globals
 * of OstrelConfig and writes them back on OK. It is also the ConversionUi that CompressImage and
 * DecompressImage work through. They run inside its button handlers, so the dialog stays
 * responsive only because they call Pump after each block, and ConversionStopFlag carries the stop
 * request to them.
 */
#include "OstrelDialogs.h"

#include "OstrelConfig.h"

#include "IsoConvert.h"
#include "IsoImage.h"

#include "Utilities/gui/PluginDialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

#include <unistd.h>

const char* const OstrelSettingsTitle = "Ostrel Settings";
const char* const OstrelAboutTitle = "About Ostrel";
int ConversionStopFlag = 0;

namespace
{
void MessageBoxOnScreen(const std::string& text)
{
	wxMessageBox(wxString::FromUTF8(text), L"Ostrel", wxOK, PluginDialogOwner());
}

std::string FileDialogOnScreen(const std::string& folder)
{
	wxFileDialog dialog(PluginDialogOwner(), wxEmptyString, wxString::FromUTF8(folder), wxEmptyString,
						L"Disc images (*.iso;*.bin;*.img;*.mdf;*.Z;*.Z2;*.BZ;*.dump;*.I00)|"
						L"*.iso;*.ISO;*.bin;*.BIN;*.img;*.IMG;*.mdf;*.MDF;*.Z;*.Z2;*.BZ;*.dump;*.I00|All files|*",
						wxFD_OPEN | wxFD_FILE_MUST_EXIST);
	// Cancelling gives an empty string, which ChooseImageFile takes as no choice.
	if (dialog.ShowModal() != wxID_OK)
		return {};
	return dialog.GetPath().utf8_string();
}

std::string FolderOf(const std::string& path)
{
	const size_t slash = path.find_last_of('/');
	// "/games/a.iso" gives "/games", "/a.iso" gives "/" rather than an empty string, and a name
	// without a slash gives "".
	return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

class SettingsDialog : public wxDialog, public ConversionUi
{
public:
	SettingsDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, wxString::FromUTF8(OstrelSettingsTitle))
	{
		// Must come before the controls are made, since they take their first values from the
		// globals it fills.
		LoadConfig();
		auto* top = new wxBoxSizer(wxVERTICAL);

		auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
		pathRow->Add(new wxStaticText(this, wxID_ANY, L"Image:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
		m_path = new wxTextCtrl(this, OstrelIdPath, wxString::FromUTF8(IsoFile), wxDefaultPosition, wxSize(380, -1));
		m_path->SetMaxLength(OstrelPathSize - 1);
		pathRow->Add(m_path, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
		pathRow->Add(new wxButton(this, OstrelIdBrowse, L"Browse..."), 0, wxALIGN_CENTER_VERTICAL);
		top->Add(pathRow, 0, wxEXPAND | wxALL, 10);

		m_blockDump = new wxCheckBox(this, OstrelIdBlockDump, L"Write a block dump of every block read (.dump)");
		m_blockDump->SetValue(BlockDump != 0);
		top->Add(m_blockDump, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

		auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Compression");
		auto* toolRow = new wxBoxSizer(wxHORIZONTAL);
		m_method = new wxChoice(box->GetStaticBox(), OstrelIdMethod);
		// The order of the entries matters: CompressImage takes selection 0 as zlib blocks and any
		// other as bzip2 chunks.
		m_method->Append(L".Z  - compress faster");
		m_method->Append(L".BZ - compress better");
		m_method->SetSelection(0);
		toolRow->Add(m_method, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
		m_compress = new wxButton(box->GetStaticBox(), OstrelIdCompress, L"Compress");
		m_decompress = new wxButton(box->GetStaticBox(), OstrelIdDecompress, L"Decompress");
		toolRow->Add(m_compress, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
		toolRow->Add(m_decompress, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
		toolRow->Add(new wxButton(box->GetStaticBox(), OstrelIdStop, L"Stop"), 0, wxALIGN_CENTER_VERTICAL);
		box->Add(toolRow, 0, wxEXPAND | wxALL, 6);
		m_progress = new wxGauge(box->GetStaticBox(), OstrelIdProgress, 100);
		box->Add(m_progress, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
		top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

		auto* buttons = new wxBoxSizer(wxHORIZONTAL);
		buttons->AddStretchSpacer();
		buttons->Add(new wxButton(this, OstrelIdOk, L"OK"), 0, wxRIGHT, 6);
		buttons->Add(new wxButton(this, OstrelIdCancel, L"Cancel"), 0);
		top->Add(buttons, 0, wxEXPAND | wxALL, 10);
		// The buttons use their own ids instead of wxWidgets' standard ones, so the dialog has to
		// be told which stand for OK and Cancel; the Escape key then acts as a click on Cancel.
		SetAffirmativeId(OstrelIdOk);
		SetEscapeId(OstrelIdCancel);
		SetSizerAndFit(top);

		Bind(wxEVT_BUTTON, &SettingsDialog::OnOk, this, OstrelIdOk);
		// Nothing is saved here, but a path already stored in IsoFile by Browse or a conversion
		// stays in memory until the next LoadConfig.
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(OstrelIdCancel); }, OstrelIdCancel);
		Bind(wxEVT_BUTTON, &SettingsDialog::OnBrowse, this, OstrelIdBrowse);
		// The handler returns only when the conversion has ended; until then, other events are
		// dispatched from within Pump.
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { CompressImage(*this); }, OstrelIdCompress);
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { DecompressImage(*this); }, OstrelIdDecompress);
		// Only raises the flag. CopyBlocks sees it right after the Pump that delivered the click,
		// so the current block is still completed. A click while nothing runs has no effect,
		// because each conversion clears the flag before its first block.
		Bind(
			wxEVT_BUTTON, [](wxCommandEvent&) { ConversionStopFlag = 1; }, OstrelIdStop);
	}

	// The conversions' view of the dialog.
	std::string PathText() override { return m_path->GetValue().utf8_string(); }
	// ChangeValue, unlike SetValue, sends no text-changed event.
	void SetPathText(const std::string& path) override { m_path->ChangeValue(wxString::FromUTF8(path)); }
	// Changes memory only; the ini file follows when OK calls SaveConfig.
	void StoreImagePath(const std::string& path) override { OstrelSetPath(IsoFile, path.c_str()); }
	int Method() override { return m_method->GetSelection(); }
	void EnableButtons(bool enable) override
	{
		// Keeps a second conversion from being started out of Pump while one is running. Stop is
		// left enabled, as it is needed just then.
		m_compress->Enable(enable);
		m_decompress->Enable(enable);
	}
	// CopyBlocks passes block * 100 / blocks, so block 50 of 200 shows 25 and the last one, 199,
	// shows 99, within the gauge's range of 100.
	void SetProgress(int percent) override { m_progress->SetValue(percent); }
	void Pump() override
	{
		// With true, a call made while a yield is already in progress returns quietly instead of
		// raising an assertion.
		if (wxTheApp)
			wxTheApp->Yield(true);
	}
	bool StopRequested() override { return ConversionStopFlag != 0; }
	void ClearStop() override { ConversionStopFlag = 0; }
	void ShowMessage(const std::string& text) override { OstrelMessageBox(text); }

private:
	void OnOk(wxCommandEvent&)
	{
		// The globals are set first because SaveConfig writes what they hold. The text field
		// decides the path, whether it was typed, browsed or set by a conversion.
		OstrelSetPath(IsoFile, m_path->GetValue().utf8_string().c_str());
		BlockDump = m_blockDump->GetValue() ? 1 : 0;
		SaveConfig();
		EndModal(OstrelIdOk);
	}
	void OnBrowse(wxCommandEvent&)
	{
		// False leaves the ini file alone, so the choice is saved only if OK follows.
		if (ChooseImageFile(false))
			m_path->ChangeValue(wxString::FromUTF8(IsoFile));
	}

	// These controls are child windows that wxWidgets destroys with the dialog, so they are not
	// deleted here.
	wxTextCtrl* m_path;
	wxCheckBox* m_blockDump;
	wxChoice* m_method;
	wxButton* m_compress;
	wxButton* m_decompress;
	wxGauge* m_progress;
};

class AboutBox : public wxDialog
{
public:
	AboutBox(wxWindow* parent) : wxDialog(parent, wxID_ANY, wxString::FromUTF8(OstrelAboutTitle))
	{
		auto* top = new wxBoxSizer(wxVERTICAL);
		top->Add(new wxStaticText(this, wxID_ANY,
								  L"Ostrel 0.9.0 (REVARER)\n\n"
								  L"Plays disc images: plain, multi-part, zlib and bzip2 compressed images and block "
								  L"dumps.\nThe settings dialog converts images between plain and compressed form."),
				 0, wxALL, 12);
		auto* ok = new wxButton(this, OstrelIdOk, L"OK");
		top->Add(ok, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 12);
		SetAffirmativeId(OstrelIdOk);
		SetEscapeId(wxID_NONE); // only OK ends it
		SetSizerAndFit(top);
		Bind(
			wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(OstrelIdOk); }, OstrelIdOk);
		// A request to close the window arrives as its own event, apart from the Escape key, and
		// is refused as well.
		Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) { event.Veto(); });
	}
};
} // namespace

void (*OstrelMessageBox)(const std::string& text) = MessageBoxOnScreen;
std::string (*OstrelFilePicker)(const std::string& folder) = FileDialogOnScreen;

void ShowMessage(const char* format, ...)
{
	char text[512];
	va_list args;
	va_start(args, format);
	std::vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	// Formatted before the hand-over, as the variable arguments can only be read in this call.
	// Capturing by reference works because the call waits for the GUI thread.
	const std::string message = text;
	if (!RunOnPluginGuiThread([&] { OstrelMessageBox(message); }))
		std::fprintf(stderr, "%s\n", text);
}

int ChooseImageFile(bool save)
{
	// Stays 0 if the lambda never runs, so having no GUI looks to the caller like a cancelled
	// dialog.
	int chosen = 0;
	RunOnPluginGuiThread(
		[&]
		{
			// The current folder belongs to the whole process, so it is noted here and restored
			// below on every outcome, cancelling included.
			char remembered[4096];
			const bool haveCwd = getcwd(remembered, sizeof(remembered)) != nullptr;
			// An empty setting leaves the current folder as it is. A folder that cannot be entered
			// is only logged, and the picker is still shown.
			if (CurrentWorkingFolder[0] && chdir(CurrentWorkingFolder) != 0)
				std::printf("Ostrel: cannot enter %s\n", CurrentWorkingFolder);
			const std::string path = OstrelFilePicker(CurrentWorkingFolder);
			// A path longer than IsoMaxPathLength is treated like a cancelled dialog: neither
			// setting changes and the result is 0.
			if (!path.empty() && path.size() <= IsoMaxPathLength)
			{
				OstrelSetPath(IsoFile, path.c_str());
				// The folder of the chosen file is where the next dialog starts.
				OstrelSetPath(CurrentWorkingFolder, FolderOf(path).c_str());
				// Comes after both paths are set, so the file gets the new image and its folder
				// together.
				if (save)
					SaveConfig();
				chosen = 1;
			}
			if (haveCwd && chdir(remembered) != 0)
				std::printf("Ostrel: cannot return to %s\n", remembered);
		});
	return chosen;
}

void ShowSettingsDialog()
{
	RunOnPluginGuiThread(
		[]
		{
			// Created, run and destroyed on the GUI thread; each opening makes a new dialog, which
			// reads the ini file again.
			SettingsDialog dialog(PluginDialogOwner());
			dialog.ShowModal();
		});
}

void ShowAboutBox()
{
	RunOnPluginGuiThread(
		[]
		{
			AboutBox dialog(PluginDialogOwner());
			dialog.ShowModal();
		});
}
