#pragma once

// The GS worker for tests that run the plug-in manager and the core thread: a real "MTGS" thread with the
// lifecycle the manager relies on (resuming it from closed opens the GS plug-in on it and posts the open
// semaphore, or leaves the open's failure for RethrowException; suspending it closes the GS plug-in on it; a freeze
// request runs on it and returns the plug-in's result). Its ring only queues and runs commands in order.

#include "GS/MtgsThread.h"

#include <atomic>

#include <wx/string.h>

namespace GsWorkerStandIn
{
// The GS plug-in opens but the worker never reports it (a hung open, as the manager sees it).
extern std::atomic<bool> neverReportOpen;
// Ring commands executed since the last Reset.
extern std::atomic<int> commandsRun;

// The next ring command executed on the worker fails with a RuntimeError of this text; the worker stores it and
// ends, as a failing real worker does.
void FailNextCommand(const wxString& text);
// Clears the knobs and counters.
void Reset();
} // namespace GsWorkerStandIn
