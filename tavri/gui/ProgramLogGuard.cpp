/*
 * Picks the mutex a log writer must hold, then looks up the log window.
 */
#include "gui/ProgramLogGuard.h"

#include "gui/App.h"

namespace
{
Threading::Mutex* ProgramLogMutexForThisThread()
{
	TavriApp* app = GetTavriApp();
	if (!app || Threading::IsGuiThread())
		return nullptr;
	return &app->m_mtx_ProgramLog;
}
} // namespace

ProgramLogGuard::ProgramLogGuard() : Threading::MutexGuard(ProgramLogMutexForThisThread()), m_frame(nullptr)
{
	// Read after the base constructor, so under the lock where there is one.
	if (TavriApp* app = GetTavriApp())
		m_frame = app->m_ptrProgramLog;
}
