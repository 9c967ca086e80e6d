#include "SaveState.h"

#include <wx/intl.h>

namespace Exception
{
wxString SaveStateLoadError::GetDiagnosticMessage() const
{
	return L"Savestate is corrupt or incomplete!\n" + BadStream::GetDiagnosticMessage();
}

wxString SaveStateLoadError::GetUserMessage() const
{
	return wxGetTranslation(L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.") + L"\n" +
		   BadStream::GetUserMessage();
}
} // namespace Exception
