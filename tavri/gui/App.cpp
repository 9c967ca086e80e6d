#include "gui/App.h"

#include "gui/AppResources.h"

s32 FrameLimiterMode = FrameLimiter_Nominal;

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

TavriApp::TavriApp() = default;
TavriApp::~TavriApp() = default;

void TavriApp::OpenGsWindow()
{
	OpenGsWindowEvent evt(*this);
	ProcessAction(evt);
}

TavriApp* GetTavriApp()
{
	return dynamic_cast<TavriApp*>(wxTheApp);
}
