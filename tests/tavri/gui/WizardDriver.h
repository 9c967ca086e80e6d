#pragma once

// Drives the first-time wizard while it runs modally, as a user would but through the controls' own event handlers:
// a timer tries the next step of a script whenever it fires, and a step that is not yet possible (the window is not
// shown, the probe still runs) is tried again at the next tick. Presses are queued with CallAfter, so that a dialog
// they open runs its modal loop outside the timer and the script goes on inside it.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "gui/dialogs/FirstTimeWizard.h"
#include "gui/panels/BiosSelectorPanel.h"

// The shown window of that type, else null.
template <typename T>
T* FindShownWindow()
{
	for (wxWindow* w : wxTopLevelWindows)
		if (auto* found = dynamic_cast<T*>(w); found && found->IsShown())
			return found;
	return nullptr;
}

// Sends a click to the button's own handler, as the toolkit does for a real click.
inline void ClickThrough(wxWindow* button)
{
	if (!button)
		return;
	wxCommandEvent click(wxEVT_BUTTON, button->GetId());
	click.SetEventObject(button);
	button->GetEventHandler()->ProcessEvent(click);
}

class WizardDriver : public wxTimer
{
public:
	// A step returns true once it has done its part.
	using Step = std::function<bool()>;

	explicit WizardDriver(std::vector<Step> steps) : m_steps(std::move(steps)) { Start(20); }
	~WizardDriver() override { Stop(); }

	bool Done() const { return m_next == m_steps.size(); }
	size_t StepsDone() const { return m_next; }

	void Notify() override
	{
		if (m_busy || Done())
			return;
		m_busy = true;
		if (m_steps[m_next]())
			++m_next;
		m_busy = false;
	}

	// Common steps.
	static FirstTimeWizard* Wizard() { return FindShownWindow<FirstTimeWizard>(); }
	static bool OnPage(int id)
	{
		FirstTimeWizard* w = Wizard();
		return w && w->GetCurrentPage() && w->GetCurrentPage()->GetId() == id;
	}
	static wxWindow* WizardButton(int id)
	{
		FirstTimeWizard* w = Wizard();
		return w ? w->FindWindow(id) : nullptr;
	}
	// Presses a button of the wizard (Forward, Cancel) once it is enabled.
	static Step Press(int id)
	{
		return [id]
		{
			wxWindow* button = WizardButton(id);
			if (!button || !button->IsEnabled())
				return false;
			wxTheApp->CallAfter([id] { ClickThrough(WizardButton(id)); });
			return true;
		};
	}
	// Runs the action on the wizard while it shows the page.
	static Step OnPageDo(int id, std::function<void(FirstTimeWizard&)> action)
	{
		return [id, action]
		{
			if (!OnPage(id))
				return false;
			action(*Wizard());
			return true;
		};
	}
	// Presses a button of the import question once it is shown: Import, Overwrite or Cancel.
	enum ImportAnswer
	{
		Answer_Import,
		Answer_Overwrite,
		Answer_Cancel
	};
	static Step AnswerImport(ImportAnswer answer, bool* seen = nullptr)
	{
		return [answer, seen]
		{
			ImportSettingsDialog* dialog = FindShownWindow<ImportSettingsDialog>();
			if (!dialog || !dialog->IsModal())
				return false;
			if (seen)
				*seen = true;
			wxTheApp->CallAfter(
				[answer]
				{
					ImportSettingsDialog* d = FindShownWindow<ImportSettingsDialog>();
					if (!d)
						return;
					if (answer == Answer_Import)
						ClickThrough(&d->GetImportButton());
					else if (answer == Answer_Overwrite)
						ClickThrough(&d->GetOverwriteButton());
					else
						ClickThrough(d->FindWindow(wxID_CANCEL));
				});
			return true;
		};
	}

	// Forward on the welcome page, the plug-in page once its probe ended, then Finish on the BIOS page with the
	// test ROM chosen (or a double click on it).
	static std::vector<Step> FinishSteps(bool doubleClick = false)
	{
		return {
			OnPageDo(FirstTimeWizard::Page_Welcome, [](FirstTimeWizard&) {}),
			Press(wxID_FORWARD),
			OnPageDo(FirstTimeWizard::Page_Plugins, [](FirstTimeWizard&) {}),
			Press(wxID_FORWARD),
			ChooseBiosAndFinish(doubleClick),
		};
	}
	static Step ChooseBiosAndFinish(bool doubleClick)
	{
		return [doubleClick]
		{
			if (!OnPage(FirstTimeWizard::Page_Bios))
				return false;
			wxListBox& list = Wizard()->GetBiosSelector().GetListBox();
			if (list.GetCount() == 0)
				return false;
			list.SetSelection(0);
			wxCommandEvent selected(wxEVT_LISTBOX, list.GetId());
			selected.SetEventObject(&list);
			selected.SetInt(0);
			list.GetEventHandler()->ProcessEvent(selected);
			wxTheApp->CallAfter(
				[doubleClick]
				{
					FirstTimeWizard* w = Wizard();
					if (!w)
						return;
					if (doubleClick)
					{
						wxListBox& l = w->GetBiosSelector().GetListBox();
						wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, l.GetId());
						dclick.SetEventObject(&l);
						dclick.SetInt(0);
						l.GetEventHandler()->ProcessEvent(dclick);
					}
					else
						ClickThrough(w->FindWindow(wxID_FORWARD));
				});
			return true;
		};
	}

	// A program folder as an install has it (the executable's folder): "plugins" with the minimal plug-ins, the null
	// SPU2 and a library that is no library; and the documents folder's "bios" with the test ROM.
	static void MakeInstall(const std::filesystem::path& program, const std::filesystem::path& bios,
							bool withPlugins = true)
	{
		std::filesystem::create_directories(program / "plugins");
		std::filesystem::create_directories(bios);
		if (withPlugins)
		{
			for (const char* name : {"Dorvin", "Gavrin", "Halvek", "Pellin", "Surrel", "Temlo"})
				std::filesystem::copy_file(std::filesystem::path(TAVRI_PLUGIN_DIR) / (std::string(name) + ".so"),
										   program / "plugins" / (std::string(name) + ".so"));
			std::filesystem::copy_file(std::filesystem::path(TAVRI_TEST_PLUGIN_DIR) / "NullSpu2.so",
									   program / "plugins/NullSpu2.so");
			std::ofstream(program / "plugins/broken.so") << "not a library";
		}
		std::filesystem::copy_file(TAVRI_TEST_ROM, bios / "scph-test.bin");
	}

private:
	std::vector<Step> m_steps;
	size_t m_next = 0;
	bool m_busy = false;
};
