/*
 * Builds and words the program's exceptions, keeping a diagnostic text apart from a text meant for
 * the user. Constructors and setters fill the stored message fields, and the message getters
 * assemble the final wording only when asked. The stream classes put their own headline above the
 * path and detail that BadStream formats. System failures enter through errno, which is either
 * captured by WinApiError or mapped to a stream exception by the functions near the end. That
 * makes order matter: errno has to be read before another call can overwrite it.
 */
#include "Utilities/Exceptions.h"

#include <cerrno>
#include <cstring>

#include <wx/translation.h>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

namespace
{
// Text of a "!Notice:" key: the active catalogue's translation of the key when it has one, else the English text.
wxString NoticeText(const wxChar* key, const wxChar* english)
{
	// wxGetTranslation hands back the key itself when the catalogue has no entry, so comparing
	// with the key detects a missing translation and keeps the raw key away from the user.
	const wxString translated = wxGetTranslation(key);
	return (translated == key) ? wxString(english) : translated;
}

wxString FromNarrow(const char* text)
{
	wxString result = wxString::FromUTF8(text);
	// FromUTF8 gives an empty string for invalid input, so an empty result from non-empty text
	// marks a failed conversion.
	if (result.IsEmpty() && text && *text)
		result = wxString(text, wxConvISO8859_1); // not UTF-8: keep the bytes readable rather than lose them
	return result;
}

// The stored texts of a thread error are printf-style formats with one %s for the thread's name. They are filled
// here by substitution, so that a stray conversion in a thrower's text cannot read a missing argument.
wxString FillThreadName(const wxString& format, const Threading::tvThread* thread)
{
	const wxString name = thread ? thread->GetName() : wxString(L"Null Thread Object");

	wxString result;
	bool filled = false;
	// Only the first %s takes the name and "%%" shrinks to "%"; the rest is copied as it stands.
	// For a thread named Audio, "%s at 50%% %d" becomes "Audio at 50% %d".
	for (size_t i = 0; i < format.length(); ++i)
	{
		const wxUniChar c = format[i];
		// The length test comes first, so a '%' at the very end is copied as text instead of being
		// looked past.
		if (c == L'%' && i + 1 < format.length())
		{
			const wxUniChar next = format[i + 1];
			if (next == L'%')
			{
				result += L'%';
				++i;
				continue;
			}
			if (next == L's' && !filled)
			{
				result += name;
				filled = true;
				++i;
				continue;
			}
		}
		result += c;
	}
	return result;
}
} // namespace

namespace Exception
{
BaseException::~BaseException() = default;

// The argument doubles as the translation key: the user text gets its translation, while the
// diagnostic text keeps the original wording. Null clears both. Returning the object lets calls be
// chained.
BaseException& BaseException::SetBothMessages(const wxChar* msg)
{
	if (msg)
	{
		m_message_user = wxGetTranslation(msg);
		m_message_diag = msg;
	}
	else
	{
		m_message_user.clear();
		m_message_diag.clear();
	}
	return *this;
}

// Only the diagnostic text is filled. With the prefix "Load" and a what() of "bad data" it reads
// "STL Runtime Error (Load): bad data"; an empty prefix drops the brackets.
RuntimeError RuntimeError::FromStdException(const std::exception& ex, const wxString& prefix)
{
	RuntimeError err;
	err.m_message_diag = L"STL Runtime Error";
	if (!prefix.IsEmpty())
		err.m_message_diag += L" (" + prefix + L")";
	err.m_message_diag += L": " + FromNarrow(ex.what());
	return err;
}

// --------------------------------------------------------------------------------------------
CancelEvent::CancelEvent()
{
	m_message_diag = L"No reason given.";
}

CancelEvent::CancelEvent(const wxString& logmsg)
{
	m_message_diag = logmsg;
}

// Both getters of this class read m_message_diag, so a reason set only as the user message would
// not show in either.
wxString CancelEvent::GetDiagnosticMessage() const
{
	return L"Action canceled: " + m_message_diag;
}

wxString CancelEvent::GetUserMessage() const
{
	return L"Action canceled: " + m_message_diag;
}

StartupAborted::StartupAborted(const wxString& reason)
{
	m_message_diag = L"Startup aborted: " + reason;
}

ParseError::ParseError()
{
	m_message_diag = L"Parse error";
}

// --------------------------------------------------------------------------------------------
wxString OutOfMemory::GetDiagnosticMessage() const
{
	// Label and detail are each optional. The label "cache" with the detail "no pages" gives "Out
	// of memory while allocating 'cache':", then "no pages" on the next line.
	wxString retmsg = L"Out of memory";
	if (!m_alloc_label.IsEmpty())
		retmsg += L" while allocating '" + m_alloc_label + L"'";
	if (!m_message_diag.IsEmpty())
		retmsg += L":\n" + m_message_diag;
	return retmsg;
}

// The allocation label is left out here; only m_message_user, when set, is added below the
// translated headline.
wxString OutOfMemory::GetUserMessage() const
{
	wxString retmsg = wxGetTranslation(L"Oh noes! Out of memory!");
	if (!m_message_user.IsEmpty())
		retmsg += L"\n\n" + m_message_user;
	return retmsg;
}

VirtualMemoryMapConflict::VirtualMemoryMapConflict(const wxString& allocdesc)
{
	m_alloc_label = allocdesc;
	// This becomes the second paragraph of GetUserMessage, which puts the general notice above it.
	m_message_user = wxGetTranslation(
		L"Virtual memory mapping failure!  Your system may have conflicting device drivers, services, or may simply "
		L"have insufficient memory or resources to meet Tavri's lofty needs.");
}

wxString VirtualMemoryMapConflict::GetDiagnosticMessage() const
{
	wxString retmsg = L"Virtual memory map failed";
	if (!m_alloc_label.IsEmpty())
		retmsg += L" while reserving '" + m_alloc_label + L"'";
	if (!m_message_diag.IsEmpty())
		retmsg += L":\n" + m_message_diag;
	return retmsg;
}

wxString VirtualMemoryMapConflict::GetUserMessage() const
{
	wxString retmsg = NoticeText(
		L"!Notice:VirtualMemoryMap",
		L"There is not enough virtual memory available, or necessary virtual memory mappings have already been "
		L"reserved by other processes, services, or DLLs.");
	if (!m_message_user.IsEmpty())
		retmsg += L"\n\n" + m_message_user;
	return retmsg;
}

// --------------------------------------------------------------------------------------------
BadStream& BadStream::AssignName(const char* utf8_name)
{
	// A null name becomes an empty path, which the message getters show as "[Unnamed or unknown]".
	m_stream_path = utf8_name ? wxString::FromUTF8(utf8_name) : wxString();
	return *this;
}

BadStream& BadStream::AssignName(const wxString& name)
{
	m_stream_path = name;
	return *this;
}

namespace
{
// Shared by the diagnostic and user formatters, which differ only in the message they pass. It
// appends to dest, so text already there is kept, and an empty message adds no trailing line
// break.
void AppendPathAndMessage(wxString& dest, const wxString& path, const wxString& message)
{
	dest += L"Path: ";
	dest += path.IsEmpty() ? wxString(L"[Unnamed or unknown]") : path;
	if (!message.IsEmpty())
		dest += L"\n" + message;
}
} // namespace

void BadStream::_formatDiagMsg(wxString& dest) const
{
	AppendPathAndMessage(dest, m_stream_path, m_message_diag);
}

void BadStream::_formatUserMsg(wxString& dest) const
{
	AppendPathAndMessage(dest, m_stream_path, m_message_user);
}

wxString BadStream::GetDiagnosticMessage() const
{
	wxString retval;
	_formatDiagMsg(retval);
	return retval;
}

wxString BadStream::GetUserMessage() const
{
	wxString retval;
	_formatUserMsg(retval);
	return retval;
}

wxString CannotCreateStream::GetDiagnosticMessage() const
{
	// The explicit BadStream:: qualifier calls the base formatter directly; an unqualified call
	// would come straight back to this function. The other stream classes follow the same pattern.
	return L"File could not be created.\n" + BadStream::GetDiagnosticMessage();
}

wxString CannotCreateStream::GetUserMessage() const
{
	return wxGetTranslation(L"A file could not be created.") + L"\n" + BadStream::GetUserMessage();
}

wxString FileNotFound::GetDiagnosticMessage() const
{
	return L"File not found.\n" + BadStream::GetDiagnosticMessage();
}

wxString FileNotFound::GetUserMessage() const
{
	return wxGetTranslation(L"File not found.") + L"\n" + BadStream::GetUserMessage();
}

wxString AccessDenied::GetDiagnosticMessage() const
{
	return L"Permission denied to file.\n" + BadStream::GetDiagnosticMessage();
}

wxString AccessDenied::GetUserMessage() const
{
	return wxGetTranslation(
			   L"Permission denied while trying to open file, likely due to insufficient user account rights.") +
		   L"\n" + BadStream::GetUserMessage();
}

wxString EndOfStream::GetDiagnosticMessage() const
{
	return L"Unexpected end of file or stream.\n" + BadStream::GetDiagnosticMessage();
}

wxString EndOfStream::GetUserMessage() const
{
	return wxGetTranslation(
			   L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted.") +
		   L"\n" + BadStream::GetUserMessage();
}

// --------------------------------------------------------------------------------------------
wxString BaseThreadError::GetDiagnosticMessage() const
{
	// The name is looked up when the message is read, not when the error is thrown, so a non-null
	// thread object must still exist at that point.
	return FillThreadName(m_message_diag, m_thread);
}

wxString BaseThreadError::GetUserMessage() const
{
	return FillThreadName(m_message_user, m_thread);
}

ThreadCreationError::ThreadCreationError(Threading::tvThread* thread) : BaseThreadError(thread)
{
	// The %s has to survive translation, since the getters fill it in later; a translated text
	// without it simply shows no thread name.
	SetBothMessages(L"Thread creation failure.  An unspecified error occurred while trying to create the %s thread.");
}

// --------------------------------------------------------------------------------------------
WinApiError::WinApiError() : m_error_code(errno)
{
	// The initialiser list has already copied errno, so building this string cannot disturb the
	// saved code. Construct the object straight after the failed call, before other calls can
	// change errno.
	m_message_diag = L"Unspecified Windows API error.";
}

wxString WinApiError::GetErrorMessage() const
{
	// Zero means that no error was pending at construction, so there is no system text to look up.
	if (m_error_code == 0)
		return L"No valid error number was assigned to this exception!";

	// strerrordesc_np: the untranslated system text, or null for a number the system does not know.
	if (const char* text = strerrordesc_np(m_error_code))
		return wxString::Format(L"Win32 Error #%d: %s", m_error_code, wxString::FromUTF8(text));
	return wxString::Format(L"Win32 Error #%d (no text msg available)", m_error_code);
}

wxString WinApiError::GetDiagnosticMessage() const
{
	return m_message_diag + L"\n\t" + GetErrorMessage();
}

wxString WinApiError::GetUserMessage() const
{
	return m_message_user + L"\n\n" + GetErrorMessage();
}

// --------------------------------------------------------------------------------------------
HardwareDeficiency::HardwareDeficiency()
{
	m_message_diag = L"Your machine's hardware is incapable of running Tavri.  Sorry dood.";
}

CannotApplySettings::CannotApplySettings(ApplicablePanelBase* thispanel) : RefusingPanel(thispanel)
{
	SetBothMessages(L"Cannot apply new settings, one of the settings is invalid.");
}

// --------------------------------------------------------------------------------------------
BadStream* StreamErrorFromCode(const wxString& streamname, int errcode)
{
	// Each branch returns a new heap object that the caller has to delete or otherwise take over.
	// Nothing is thrown here, unlike in ThrowLastErrorAsStream.
	switch (errcode)
	{
		case ENOENT: return new FileNotFound(streamname);
		// SetDiagMsg returns a reference to the exception just allocated, and the leading & turns
		// that back into the pointer to return.
		case EBADF: return &(new BadStream(streamname))->SetDiagMsg(L"Bad file number");
		case EACCES: return new AccessDenied(streamname);
		case EEXIST: return &(new CannotCreateStream(streamname))->SetDiagMsg(L"File already exists");
		case EINVAL:
			return &(new BadStream(streamname))
						->SetDiagMsg(L"Invalid argument? (likely caused by an unforgivable programmer error!)");
		case EMFILE: return &(new CannotCreateStream(streamname))->SetDiagMsg(L"Too many open files");
		case EPIPE: return &(new BadStream(streamname))->SetDiagMsg(L"Broken pipe");
		default:
			return &(new BadStream(streamname))
						->SetDiagMsg(wxString::Format(L"General file/stream error [errno: %d]", errcode));
	}
}

// Callers report a failed open or read by the last system error. The messages keep the five classic kinds of
// stream failure ("file or path not found", "too many open files", "access denied", "invalid handle", "sharing
// violation"), each reached from the errno values that mean it on Linux, so users see the same texts whatever
// call failed.
void ThrowLastErrorAsStream(const wxString& streamname)
{
	// Saved first, because building the exception and its strings below may change errno.
	const int error = errno;
	switch (error)
	{
		case ENOENT:
		case ENOTDIR: throw FileNotFound(streamname);
		case EMFILE:
		// A throw expression copies its operand by static type, so the type that SetDiagMsg
		// returns decides which handlers match.
		case ENFILE: throw CannotCreateStream(streamname).SetDiagMsg(L"Too many open files");
		case EACCES:
		case EPERM: throw AccessDenied(streamname);
		case EBADF: throw BadStream(streamname).SetDiagMsg(L"Stream object or handle is invalid");
		case ETXTBSY:
		case EBUSY: throw AccessDenied(streamname).SetDiagMsg(L"Sharing violation");
		default:
			throw BadStream(streamname)
				.SetDiagMsg(wxString::Format(L"General Win32 File/stream error [GetLastError: %d]", error));
	}
}

} // namespace Exception

// The result is true when the handle is bad and the failure has been reported, and false when the
// handle can be used. Call it directly after the open, while errno still describes that failure.
bool CheckHandleAndReport(const wxString& filename, int handle)
{
	if (handle != -1)
		return false;
	try
	{
		// Every path of this call throws, so control always continues in a handler. Throwing and
		// catching at once reuses its mapping from errno to message text.
		Exception::ThrowLastErrorAsStream(filename);
	}
	catch (Exception::BadStream& ex)
	{
		// The pointer from wc_str() belongs to the temporary message string, which lives until
		// this whole statement ends.
		Console.WriteLine(ConsoleColor::Yellow, L"%ls: %ls", L"NTFS Compress Notice",
						  ex.GetDiagnosticMessage().wc_str());
	}
	return true;
}
