#include "gui/App.h"

#include "System/SysCoreThread.h"

#include "Utilities/gui/GuiOdds.h"

s32 FrameLimiterMode = FrameLimiter_Nominal;

wxIMPLEMENT_DYNAMIC_CLASS(TavriAppMethodEvent, tvActionEvent);

void TavriAppMethodEvent::InvokeEvent()
{
	if (!m_Method)
		return;
	if (TavriApp* app = GetTavriApp())
		(app->*m_Method)();
}

namespace
{
class OpenGsWindowEvent : public tvActionEvent
{
public:
	explicit OpenGsWindowEvent(TavriApp& app) : m_app(app) {}
	OpenGsWindowEvent(const OpenGsWindowEvent&) = default;
	wxEvent* Clone() const override { return new OpenGsWindowEvent(*this); }

protected:
	void InvokeEvent() override
	{
		if (m_app.GsWindowOpener)
			m_app.GsWindowOpener();
	}

	TavriApp& m_app;
};
} // namespace

void TavriApp::OpenGsWindow()
{
	OpenGsWindowEvent evt(*this);
	ProcessAction(evt);
}

void TavriApp::DispatchCoreThreadStatus(CoreThreadStatus status)
{
	m_evtsrc_CoreThreadStatus.Dispatch(status);
	SetBusyCursorDefault(Cursor_NotBusy);
	GetCoreThread().RethrowException();
}

TavriApp* GetTavriApp()
{
	return dynamic_cast<TavriApp*>(wxTheApp);
}
