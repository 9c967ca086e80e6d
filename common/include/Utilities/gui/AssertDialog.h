#pragma once

#include "Utilities/Assertions.h"

// The assertion dialog behind tvAssertDialogHook (installed while the application object exists): shown on the
// GUI thread, also for assertions that fail on other threads, which wait for the answer.
AssertAnswer tvShowAssertionDialog(const wxString& text, const wxString& details);
