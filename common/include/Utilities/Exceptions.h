#pragma once

// The program's exception family.
//
// Every failure that crosses a function boundary is an object rooted in Exception::BaseException. It carries a
// diagnostic text (English, for the log) and a user text (translated, for dialogs); catch sites ask for the two
// messages through GetDiagnosticMessage / GetUserMessage, so each class decides how its fields show up.
//
// Objects are thrown by value. Rethrow() throws a copy typed as the most-derived class and Clone() makes a heap
// copy of it, which lets a worker thread keep a failure and have the waiting thread rethrow it.
//
// Every concrete class uses DEFINE_EXCEPTION_COPYTORS (destructor, Rethrow, Clone) and DEFINE_EXCEPTION_MESSAGES
// (setters that return the class itself, so that "throw Exception::Foo().SetDiagMsg(...)" throws a Foo). Stream
// classes add DEFINE_STREAM_EXCEPTION_ACCESSORS.

#include <memory>
#include <stdexcept>

#include <wx/string.h>

#include "Utilities/Types.h"

namespace Threading
{
class tvThread;
}
class ApplicablePanelBase;

#define DEFINE_EXCEPTION_COPYTORS(classname, parent)                                                                   \
private:                                                                                                               \
	typedef parent _parent;                                                                                            \
                                                                                                                       \
public:                                                                                                                \
	~classname() override = default;                                                                                   \
	[[noreturn]] void Rethrow() const override                                                                         \
	{                                                                                                                  \
		throw *this;                                                                                                   \
	}                                                                                                                  \
	classname* Clone() const override                                                                                  \
	{                                                                                                                  \
		return new classname(*this);                                                                                   \
	}

#define DEFINE_EXCEPTION_MESSAGES(classname)                                                                           \
public:                                                                                                                \
	classname& SetBothMessages(const wxChar* msg)                                                                      \
	{                                                                                                                  \
		Exception::BaseException::SetBothMessages(msg);                                                                \
		return *this;                                                                                                  \
	}                                                                                                                  \
	classname& SetDiagMsg(const wxString& msg_diag)                                                                    \
	{                                                                                                                  \
		m_message_diag = msg_diag;                                                                                     \
		return *this;                                                                                                  \
	}                                                                                                                  \
	classname& SetUserMsg(const wxString& msg_user)                                                                    \
	{                                                                                                                  \
		m_message_user = msg_user;                                                                                     \
		return *this;                                                                                                  \
	}

#define DEFINE_STREAM_EXCEPTION_ACCESSORS(classname)                                                                   \
public:                                                                                                                \
	classname& AssignName(const char* utf8_name) override                                                              \
	{                                                                                                                  \
		Exception::BadStream::AssignName(utf8_name);                                                                   \
		return *this;                                                                                                  \
	}                                                                                                                  \
	classname& AssignName(const wxString& name) override                                                               \
	{                                                                                                                  \
		Exception::BadStream::AssignName(name);                                                                        \
		return *this;                                                                                                  \
	}

// The same family of constructors for a stream class that adds nothing but its messages.
#define DEFINE_STREAM_EXCEPTION(classname, parent)                                                                     \
	DEFINE_EXCEPTION_COPYTORS(classname, parent)                                                                       \
	DEFINE_EXCEPTION_MESSAGES(classname)                                                                               \
	DEFINE_STREAM_EXCEPTION_ACCESSORS(classname)                                                                       \
                                                                                                                       \
public:                                                                                                                \
	classname() = default;                                                                                             \
	explicit classname(const wxString& filename)                                                                       \
	{                                                                                                                  \
		m_stream_path = filename;                                                                                      \
	}

namespace Exception
{
// --------------------------------------------------------------------------------------------
class BaseException
{
protected:
	wxString m_message_diag; // English text for the log
	wxString m_message_user; // translated text for the user

public:
	virtual ~BaseException() = 0;

	virtual wxString GetDiagnosticMessage() const { return m_message_diag; }
	virtual wxString GetUserMessage() const { return m_message_user.IsEmpty() ? m_message_diag : m_message_user; }

	[[noreturn]] virtual void Rethrow() const = 0;
	virtual BaseException* Clone() const = 0;

	const wxString& DiagMsg() const { return m_message_diag; }
	const wxString& UserMsg() const { return m_message_user; }
	wxString& DiagMsg() { return m_message_diag; }
	wxString& UserMsg() { return m_message_user; }

	// The user text is the translation of msg, the diagnostic text msg itself; null clears both.
	BaseException& SetBothMessages(const wxChar* msg);
	BaseException& SetDiagMsg(const wxString& msg_diag)
	{
		m_message_diag = msg_diag;
		return *this;
	}
	BaseException& SetUserMsg(const wxString& msg_user)
	{
		m_message_user = msg_user;
		return *this;
	}
};

// --------------------------------------------------------------------------------------------
class RuntimeError : public BaseException
{
	DEFINE_EXCEPTION_COPYTORS(RuntimeError, BaseException)
	DEFINE_EXCEPTION_MESSAGES(RuntimeError)

public:
	bool m_quiet = false;

	RuntimeError() = default;

	// "STL Runtime Error (prefix): what()" for failures of the standard library caught by workers and handlers.
	static RuntimeError FromStdException(const std::exception& ex, const wxString& prefix = wxEmptyString);
};

// --------------------------------------------------------------------------------------------
// A user or the program backed out of an action; both messages read "Action canceled: " and the reason.
class CancelEvent : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(CancelEvent, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(CancelEvent)

public:
	CancelEvent();
	explicit CancelEvent(const wxString& logmsg);

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

class StartupAborted : public CancelEvent
{
	DEFINE_EXCEPTION_COPYTORS(StartupAborted, CancelEvent)
	DEFINE_EXCEPTION_MESSAGES(StartupAborted)

public:
	explicit StartupAborted(const wxString& reason = wxEmptyString);
};

// --------------------------------------------------------------------------------------------
class ParseError : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(ParseError, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(ParseError)

public:
	ParseError();
};

// --------------------------------------------------------------------------------------------
class OutOfMemory : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(OutOfMemory, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(OutOfMemory)

public:
	wxString m_alloc_label; // name of the allocation or object that failed

	OutOfMemory() = default;
	explicit OutOfMemory(const wxString& allocdesc) : m_alloc_label(allocdesc) {}

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

class VirtualMemoryMapConflict : public OutOfMemory
{
	DEFINE_EXCEPTION_COPYTORS(VirtualMemoryMapConflict, OutOfMemory)
	DEFINE_EXCEPTION_MESSAGES(VirtualMemoryMapConflict)

public:
	explicit VirtualMemoryMapConflict(const wxString& allocdesc = wxEmptyString);

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

// --------------------------------------------------------------------------------------------
// Stream failures: messages begin with the stream's name ("Path: ..."), then the stored text.
class BadStream : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(BadStream, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(BadStream)

public:
	wxString m_stream_path; // file or stream name, may be empty

	BadStream() = default;
	explicit BadStream(const wxString& filename) : m_stream_path(filename) {}

	virtual BadStream& AssignName(const char* utf8_name);
	virtual BadStream& AssignName(const wxString& name);

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;

protected:
	void _formatDiagMsg(wxString& dest) const;
	void _formatUserMsg(wxString& dest) const;
};

class CannotCreateStream : public BadStream
{
	DEFINE_STREAM_EXCEPTION(CannotCreateStream, BadStream)

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

class FileNotFound : public CannotCreateStream
{
	DEFINE_STREAM_EXCEPTION(FileNotFound, CannotCreateStream)

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

class AccessDenied : public CannotCreateStream
{
	DEFINE_STREAM_EXCEPTION(AccessDenied, CannotCreateStream)

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

class EndOfStream : public BadStream
{
	DEFINE_STREAM_EXCEPTION(EndOfStream, BadStream)

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

// --------------------------------------------------------------------------------------------
// The stored texts are formats whose one %s takes the thread's name when a message is asked for.
class BaseThreadError : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(BaseThreadError, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(BaseThreadError)

public:
	Threading::tvThread* m_thread = nullptr; // not owned, may be null

	explicit BaseThreadError(Threading::tvThread* thread = nullptr) : m_thread(thread) {}

	Threading::tvThread* GetThread() const { return m_thread; }

	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

class ThreadCreationError : public BaseThreadError
{
	DEFINE_EXCEPTION_COPYTORS(ThreadCreationError, BaseThreadError)
	DEFINE_EXCEPTION_MESSAGES(ThreadCreationError)

public:
	explicit ThreadCreationError(Threading::tvThread* thread = nullptr);
};

// --------------------------------------------------------------------------------------------
// A failed system call. The code is the calling thread's errno at construction; the messages end with the
// system's text for it.
class WinApiError : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(WinApiError, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(WinApiError)

public:
	s32 m_error_code;

	WinApiError();

	wxString GetErrorMessage() const;
	wxString GetDiagnosticMessage() const override;
	wxString GetUserMessage() const override;
};

// --------------------------------------------------------------------------------------------
class HardwareDeficiency : public RuntimeError
{
	DEFINE_EXCEPTION_COPYTORS(HardwareDeficiency, RuntimeError)
	DEFINE_EXCEPTION_MESSAGES(HardwareDeficiency)

public:
	HardwareDeficiency();
};

// --------------------------------------------------------------------------------------------
// A settings panel refused the values it was given; the dialog shows the user text (unless silenced) and
// selects the refusing panel's page.
class CannotApplySettings : public BaseException
{
	DEFINE_EXCEPTION_COPYTORS(CannotApplySettings, BaseException)
	DEFINE_EXCEPTION_MESSAGES(CannotApplySettings)

public:
	bool ShowMessage = true;
	ApplicablePanelBase* RefusingPanel = nullptr; // not owned, may be null

	explicit CannotApplySettings(ApplicablePanelBase* thispanel = nullptr);

	virtual CannotApplySettings& MakeSilent()
	{
		ShowMessage = false;
		return *this;
	}
	bool IsVerbose() const { return ShowMessage; }
};

// --------------------------------------------------------------------------------------------
// A new heap exception (owned by the caller) for a C library error number on the named stream.
BadStream* StreamErrorFromCode(const wxString& streamname, int errcode);

// Throws the stream exception that matches the calling thread's errno.
[[noreturn]] void ThrowLastErrorAsStream(const wxString& streamname = wxEmptyString);

// Thrown to leave the EE's run loop when the core thread must stop or pause. Deliberately outside the
// BaseException family, so that no handler of BaseException between the run loop and the core thread
// swallows it.
class ExitCpuExecute
{
};

} // namespace Exception

// For the compression of the memory-card folder: when handle is the invalid descriptor (-1), writes the stream
// error of errno to Console as an "NTFS Compress Notice" and returns true; any other handle gives false.
bool CheckHandleAndReport(const wxString& filename, int handle);

// Keeper of a cloned exception, typically rethrown on another thread.
using ScopedExcept = std::unique_ptr<Exception::BaseException>;
