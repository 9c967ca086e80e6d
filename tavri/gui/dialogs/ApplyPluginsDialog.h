#pragma once

// Replacing the loaded plug-ins after the selector's choice changed: the executor stops the machine, keeps its
// state in memory when it has one (after the user agreed), swaps the libraries and puts the state back, while the
// GUI waits in a small modal dialog.

#include "Utilities/gui/WaitForTaskDialog.h"

class ApplicablePanelBase;

class ApplyPluginsDialog : public WaitForTaskDialog
{
	wxDECLARE_DYNAMIC_CLASS_NO_COPY(ApplyPluginsDialog);

public:
	// Posts the change to the executor at once; ShowModal waits for it and rethrows what it threw.
	explicit ApplyPluginsDialog(ApplicablePanelBase* panel = nullptr);
	~ApplyPluginsDialog() override = default;

	ApplicablePanelBase* GetApplicablePanel() const { return m_panel; }

protected:
	ApplicablePanelBase* m_panel;
};

// The selector's change step in the program: the dialog above, shown modally.
int RunApplyPluginsDialog(ApplicablePanelBase& panel);
