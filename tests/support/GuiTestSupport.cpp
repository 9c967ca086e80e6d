#include "GuiTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/window.h>

#include "Utilities/Assertions.h"
#include "Utilities/Threading.h"

namespace
{
std::mutex s_exceptionsLock;
std::vector<std::unique_ptr<Exception::BaseException>> s_exceptions;

// A wx assertion may fire on any thread (a worker touching a wx object the GUI thread changes, say): the failure
// names the thread and lists its stack, so that one seen once in a loaded run shows where it came from.
void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
	// The listing itself uses wx; an assertion inside it is reported without a second listing.
	static thread_local bool listing = false;
	wxString stack = L"(an assertion while listing the stack of another)\n";
	if (!listing)
	{
		listing = true;
		stack = tvStackListing();
		listing = false;
	}
	ADD_FAILURE() << "wx assertion failed: " << file.utf8_str() << ":" << line << " in " << func.utf8_str() << ": "
				  << cond.utf8_str() << " " << msg.utf8_str() << "\n  on thread "
				  << Threading::GetCurrentThreadName().utf8_str() << "\n"
				  << stack.utf8_str();
}

} // namespace

std::vector<std::unique_ptr<Exception::BaseException>>& AppExceptions()
{
	return s_exceptions;
}

void RecordAppException(const Exception::BaseException& ex)
{
	std::lock_guard<std::mutex> lock(s_exceptionsLock);
	s_exceptions.emplace_back(ex.Clone());
}

namespace
{
// A heavily loaded X server refuses a connection now and then, and the toolkit gives up at the first refusal
// ("Unable to initialize GTK+"). A connection of our own succeeding first proves nothing about the toolkit's,
// so the toolkit itself is started here, retried for up to thirty seconds; the toolkit's own start-up later
// finds it running. GTK is already loaded with the GUI library; locale setting stays off, as wx wants it.
void WaitForTheDisplay()
{
	using DisableFn = void (*)();
	using InitFn = int (*)(int*, char***);
	const auto disableSetlocale = reinterpret_cast<DisableFn>(dlsym(RTLD_DEFAULT, "gtk_disable_setlocale"));
	const auto initCheck = reinterpret_cast<InitFn>(dlsym(RTLD_DEFAULT, "gtk_init_check"));
	if (!disableSetlocale || !initCheck)
		return;
	// wx asks GTK again not to set the locale, which GTK, already started, answers with a warning: drop only that
	// one (GTK logs through GLib's structured writer).
	struct LogField
	{
		const char* key;
		const void* value;
		ssize_t length;
	};
	using WriterFn = int (*)(int, const LogField*, size_t, void*);
	using SetWriterFn = void (*)(WriterFn, void*, void (*)(void*));
	static const auto defaultWriter = reinterpret_cast<WriterFn>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
	if (const auto setWriter = reinterpret_cast<SetWriterFn>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
		setWriter && defaultWriter)
	{
		setWriter(
			[](int level, const LogField* fields, size_t count, void* data)
			{
				for (size_t i = 0; i < count; ++i)
					if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0 &&
						std::strstr(static_cast<const char*>(fields[i].value), "gtk_disable_setlocale"))
						return 1; // G_LOG_WRITER_HANDLED
				return defaultWriter(level, fields, count, data);
			},
			nullptr, nullptr);
	}
	disableSetlocale();
	for (int attempt = 0; attempt < 150; ++attempt)
	{
		if (initCheck(nullptr, nullptr))
			return;
		usleep(200000);
	}
}
// A test that hangs (a deadlock between the GUI thread and a worker, a modal dialog nobody answers) would hold the
// whole program until ctest's limit: each test gets two minutes, then the program ends with the test's name.
class TestWatchdog : public testing::EmptyTestEventListener
{
public:
	TestWatchdog()
		: m_thread(
			  [this]
			  {
				  std::unique_lock<std::mutex> lock(m_lock);
				  while (!m_stop)
				  {
					  if (m_armed && std::chrono::steady_clock::now() > m_deadline)
					  {
						  std::fprintf(stderr, "\nWatchdog: %s did not end within %d seconds.\n", m_name.c_str(),
									   LimitSeconds);
						  std::fflush(stderr);
						  _exit(3);
					  }
					  m_wake.wait_for(lock, std::chrono::milliseconds(500));
				  }
			  })
	{
	}
	~TestWatchdog() override
	{
		{
			std::lock_guard<std::mutex> lock(m_lock);
			m_stop = true;
		}
		m_wake.notify_all();
		m_thread.join();
	}
	void OnTestStart(const testing::TestInfo& info) override
	{
		std::lock_guard<std::mutex> lock(m_lock);
		m_name = std::string(info.test_suite_name()) + "." + info.name();
		m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LimitSeconds);
		m_armed = true;
	}
	void OnTestEnd(const testing::TestInfo&) override
	{
		std::lock_guard<std::mutex> lock(m_lock);
		m_armed = false;
	}

private:
	static constexpr int LimitSeconds = 120;
	std::mutex m_lock;
	std::condition_variable m_wake;
	bool m_stop = false;
	bool m_armed = false;
	std::chrono::steady_clock::time_point m_deadline;
	std::string m_name;
	std::thread m_thread;
};
} // namespace

int RunGuiTests(int argc, char** argv, const std::function<wxApp*()>& makeApp)
{
	std::setlocale(LC_CTYPE, "C.UTF-8");
	testing::InitGoogleTest(&argc, argv);
	// Test discovery runs at build time, without a display.
	if (GTEST_FLAG_GET(list_tests))
		return RUN_ALL_TESTS();

	WaitForTheDisplay();
	testing::UnitTest::GetInstance()->listeners().Append(new TestWatchdog());
	wxSetAssertHandler(FailOnWxAssert);
	// Log messages go to stderr instead of modal message boxes.
	delete wxLog::SetActiveTarget(new wxLogStderr());
	wxApp::SetInstance(makeApp());
	return wxEntry(argc, argv);
}

bool WaitUntilMapped(wxWindow* window, int timeoutMs)
{
	// The window's GDK state loses its "withdrawn" bit only when the server's map notification is handled.
	using GetWindowFn = void* (*)(void*);
	using GetStateFn = int (*)(void*);
	static const auto getWindow = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
	static const auto getState = reinterpret_cast<GetStateFn>(dlsym(RTLD_DEFAULT, "gdk_window_get_state"));
	constexpr int Withdrawn = 1 << 0;
	if (!getWindow || !getState)
	{
		ADD_FAILURE() << "GTK's window state cannot be read";
		return false;
	}
	return PumpUntil(
		[&]
		{
			void* gdkWindow = getWindow(window->GetHandle());
			return gdkWindow && (getState(gdkWindow) & Withdrawn) == 0;
		},
		timeoutMs);
}

void PumpEvents(int ms)
{
	PumpUntil([] { return false; }, ms);
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
	using clock = std::chrono::steady_clock;
	const auto end = clock::now() + std::chrono::milliseconds(timeoutMs);
	wxEventLoopBase* loop = wxEventLoopBase::GetActive();
	while (!pred())
	{
		if (clock::now() >= end)
			return pred();
		if (wxTheApp)
		{
			wxTheApp->ProcessPendingEvents();
			// Idle time also deletes destroyed top-level windows (unless idle events are blocked).
			wxTheApp->ProcessIdle();
		}
		if (loop)
			loop->DispatchTimeout(5);
	}
	return true;
}

IdleEventBlocker::IdleEventBlocker()
{
	wxEvtHandler::AddFilter(this);
}

IdleEventBlocker::~IdleEventBlocker()
{
	wxEvtHandler::RemoveFilter(this);
}

int IdleEventBlocker::FilterEvent(wxEvent& event)
{
	return event.GetEventType() == wxEVT_IDLE ? Event_Ignore : Event_Skip;
}
