#pragma once

// The memory-card manager: the card list, the auto-eject option and OK, Cancel and Apply. While it is shown the
// machine is suspended, so that the game never writes a card the user is moving.

#include "gui/dialogs/ConfigurationDialog.h"

class CardListPanel;
class CardOptionsPanel;

class CardManagerDialog : public SettingsDialogBase
{
public:
	explicit CardManagerDialog(wxWindow* parent);
	~CardManagerDialog() override;

	static const wxChar* GetNameStatic();
	wxString GetDialogName() const override { return GetNameStatic(); }
	wxString& SelectedPageSetting() override;

	bool Show(bool show = true) override;
	int ShowModal() override;

	CardListPanel* GetListPanel() const { return m_ListPanel; }
	CardOptionsPanel* GetOptionsPanel() const { return m_OptionsPanel; }
	bool HasSuspendedCore() const { return m_SuspendedCore; }

protected:
	// Whether the machine's thread has been started (and so is to be suspended while the dialog shows).
	virtual bool CoreThreadStarted() const;
	virtual void SuspendCore();
	virtual void ResumeCore();

	CardListPanel* m_ListPanel = nullptr;
	CardOptionsPanel* m_OptionsPanel = nullptr;
	bool m_SuspendedCore = false;
};
