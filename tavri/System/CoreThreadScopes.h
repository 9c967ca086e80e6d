#pragma once

// Scopes that hold the machine stopped while their owner changes what it depends on: a close scope closes the core
// thread (the plug-ins close), a pause scope pauses it (the plug-ins stay open), and a popup scope is whichever of
// the two suits a dialog over the GS window.
//
// Only the executor changes the machine's run state. A scope opened on another thread posts "CloseCoreThread" or
// "PauseCoreThread" and waits until the executor has stopped the machine (the stop reply); the event then holds
// the executor for the scope's whole life. At its end the scope sends the resume decision (1 permitted, 2
// forbidden) in the release reply and locks and unlocks the resume mutex, which the event holds until it has read
// the decision, so the scope's records outlive every use the event makes of them. The executor-side scope of the
// event resumes the machine when it ran before, whatever the decision: a caller that leaves its scope without
// permission (an exception, or a configure dialog that changed nothing) still gets the machine back. A scope
// opened on the executor itself stops and resumes the machine directly.
//
// Scopes nest per thread: a close inside a close, and a pause inside a close or a pause, do nothing. A close inside
// a pause closes the machine. Off the executor the executor is then already held by the pause scope's event, so the
// close acts on the core thread directly and leaves the resume to the pause scope's end.
//
// A scope opened while this thread's previous scope is still waiting for its stop reply (the GUI thread handles
// events while it waits, and a handler may open a scope) would queue behind that event for ever: it throws
// Exception::CancelEvent instead. Without an executor queue (not started, or shut down) a scope stops nothing.
//
// The owner must not wait for the executor while its scope is open: the executor is held until the release.

#include "System/Executor.h"

#include "Utilities/Threading.h"

#include <memory>

// Resume codes a scope leaves in the release reply's result.
enum CoreThreadResumeCode
{
	ResumeBlocking = 0,
	ResumeNonBlocking = 1,
	ResumeSkip = 2,
};

class CoreThreadScopeInterface
{
public:
	virtual ~CoreThreadScopeInterface() = default;
	virtual void PermitResume() = 0;
	virtual void ForbidResume() = 0;
};

// --------------------------------------------------------------------------------------------------------------------
//  The executor side
// --------------------------------------------------------------------------------------------------------------------
class CoreThreadScope;

// The base of the close and pause events: the stop reply is the event's own reply record; the release reply and the
// resume mutex are lent by the scope that posted it.
class CoreThreadScopeEvent : public SysExecEvent
{
public:
	CoreThreadScopeEvent() = default;
	CoreThreadScopeEvent(const CoreThreadScopeEvent&) = default;
	CoreThreadScopeEvent* Clone() const override = 0;

	bool IsCriticalEvent() const override { return false; }
	bool AllowCancelOnExit() const override { return true; }

	void SetScopeRecords(SyncReplyState* stopReply, SyncReplyState* releaseReply, Threading::Mutex* resumeMutex,
						 std::atomic<bool>* started);

	// The handshake with the scope that posted the event, run on the executor inside the executor-side scope:
	// the scoped task, the stop reply, then the resume decision read under the resume mutex.
	void PostAndWait(CoreThreadScope& executorScope);

protected:
	// Run on the executor once the machine is stopped, before the owner is told.
	virtual void DoScopedTask() {}
	// Records that the event ran, so a scope can tell a skipped event from one that failed.
	void MarkStarted();

	SyncReplyState* m_resumeReply = nullptr;
	Threading::Mutex* m_resumeMutex = nullptr;
	std::atomic<bool>* m_started = nullptr;
};

class CoreThreadCloseEvent : public CoreThreadScopeEvent
{
public:
	CoreThreadCloseEvent* Clone() const override { return new CoreThreadCloseEvent(*this); }
	wxString GetEventName() const override { return L"CloseCoreThread"; }

protected:
	void InvokeEvent() override;
};

class CoreThreadPauseEvent : public CoreThreadScopeEvent
{
public:
	CoreThreadPauseEvent* Clone() const override { return new CoreThreadPauseEvent(*this); }
	wxString GetEventName() const override { return L"PauseCoreThread"; }

protected:
	void InvokeEvent() override;
};

// --------------------------------------------------------------------------------------------------------------------
//  Scopes
// --------------------------------------------------------------------------------------------------------------------
class CoreThreadScope : public CoreThreadScopeInterface
{
public:
	~CoreThreadScope() override;
	CoreThreadScope(const CoreThreadScope&) = delete;
	CoreThreadScope& operator=(const CoreThreadScope&) = delete;

	void PermitResume() override { m_allowResume = true; }
	void ForbidResume() override { m_allowResume = false; }
	void DisallowResume() { ForbidResume(); }

	// Whether the scope found the machine running and stopped it.
	bool WasRunning() const { return !m_alreadyStopped && !m_nested; }
	bool IsNested() const { return m_nested; }
	// Leaves the machine stopped at the scope's end: the machine is not fit to run (a state load failed beyond
	// repair, and its reset is pending).
	void Abandon() { m_alreadyStopped = true; }

protected:
	CoreThreadScope() = default;

	// Posts the event and waits until the executor has stopped the machine; false on the executor thread itself
	// (the caller then stops the machine directly). Without an executor queue nothing is posted and the scope
	// counts the machine as already stopped.
	bool RunOnExecutor(CoreThreadScopeEvent* event);
	// The common end of both scopes.
	void ReleaseResume();
	// A destructor's work: the release (its failure logged), then this thread's flag of the scope's kind cleared.
	void EndScope(bool& activeFlag);
	// Rejects a scope opened while this thread still waits for its previous scope's stop reply.
	static void CheckNotStarting();

	bool m_allowResume = false;
	bool m_alreadyStopped = false;
	bool m_nested = false;
	// Off the executor, inside a pause scope of this thread: the close acted on the core thread directly.
	bool m_direct = false;
	SyncReplyState m_stopReply;
	SyncReplyState m_releaseReply;
	Threading::Mutex m_resumeMutex;
	std::atomic<bool> m_eventStarted{false};
};

class CoreThreadCloseScope : public CoreThreadScope
{
public:
	CoreThreadCloseScope();
	~CoreThreadCloseScope() override;
};

class CoreThreadPauseScope : public CoreThreadScope
{
public:
	// The event is owned from here on; none means a new "PauseCoreThread".
	explicit CoreThreadPauseScope(CoreThreadScopeEvent* event = nullptr);
	~CoreThreadPauseScope() override;
};

// Around a dialog opened while the machine may run: a GS plug-in that draws into the host's window (GSopen2) is
// paused with the rest of the machine; any other is closed, so that its own window cannot cover or block the
// dialog. Resume stays forbidden until PermitResume.
class CoreThreadPopupScope : public CoreThreadScopeInterface
{
public:
	CoreThreadPopupScope();
	~CoreThreadPopupScope() override;
	CoreThreadPopupScope(const CoreThreadPopupScope&) = delete;
	CoreThreadPopupScope& operator=(const CoreThreadPopupScope&) = delete;

	void PermitResume() override { m_scope->PermitResume(); }
	void ForbidResume() override { m_scope->ForbidResume(); }
	bool IsPauseScope() const { return m_isPause; }

private:
	std::unique_ptr<CoreThreadScope> m_scope;
	bool m_isPause;
};
