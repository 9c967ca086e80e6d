/*
 * Reports an exception that came out of an event listener as one console error line, its prefix
 * telling runtime errors from the rest.
 */
#include "Utilities/EventSource.h"

void EventSourceLogListenerError(const Exception::BaseException& ex)
{
	const wxChar* prefix = dynamic_cast<const Exception::RuntimeError*>(&ex)
							   ? L"Ignoring runtime error thrown from event listener: "
							   : L"Ignoring non-runtime BaseException thrown from event listener: ";
	const wxString text = prefix + ex.GetDiagnosticMessage();
	Console.Error("%s", static_cast<const char*>(text.utf8_str()));
}
