/*
 * Shows an assertion dialog and maps Yes to Stop, Ignore to IgnoreAll and other results to
 * Continue.
 */
#include "Utilities/gui/AssertDialog.h"

#include "Utilities/gui/Msgbox.h"

#include <wx/defs.h>

AssertAnswer tvShowAssertionDialog(const wxString& text, const wxString& details)
{
	switch (AssertionDialogShow(text, details))
	{
		case wxID_YES: return AssertAnswer::Stop;
		case wxID_IGNORE: return AssertAnswer::IgnoreAll;
		default: return AssertAnswer::Continue;
	}
}
