/*
 * Checks the exception classes through the texts they build, the copies they make and the error
 * numbers that select them. A table of factories feeds one parameterised test, which builds an
 * exception and compares its diagnostic and user text with the expected strings. Further tests
 * rethrow and clone through a base reference to show that the dynamic class and its fields
 * survive. The stream tests turn an error code, passed in or read from errno, into an exception
 * class; tests that set errno put it back to 0 at their end. The last ones cover thread names in
 * messages and console output for a bad handle.
 */
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

#include "ConsoleCapture.h"

#include <cerrno>
#include <functional>
#include <typeinfo>

#include <gtest/gtest.h>

using namespace Exception;

namespace
{
// Leads the user text of VirtualMemoryMapConflict in the table, whether or not a user message
// follows it after a blank line.
const wxString kVmNotice = L"There is not enough virtual memory available, or necessary virtual memory mappings have "
						   L"already been reserved by other processes, services, or DLLs.";
// The user message a new VirtualMemoryMapConflict starts with. SetUserMsg replaces it, so rows
// that go through Texts do not expect it.
const wxString kVmUser = L"Virtual memory mapping failure!  Your system may have conflicting device drivers, services, "
						 L"or may simply have insufficient memory or resources to meet Tavri's lofty needs.";

struct MessageCase
{
	const char* label;
	// Builds a new heap object on each call and hands ownership to the caller. The lambdas may
	// return different pointer types, since each converts to BaseException*.
	std::function<BaseException*()> make;
	wxString diag;
	wxString user;
};

// Sets both messages on a local copy and returns a heap clone, because the local dies on return.
// Cloning ex itself keeps class T and constructor data such as a label or path.
template <typename T>
BaseException* Texts(T ex, const wxString& diag, const wxString& user)
{
	ex.SetDiagMsg(diag).SetUserMsg(user);
	return ex.Clone();
}

// Rows pair empty, partial and full texts to pin the fallback rules. RuntimeError with only the
// diagnostic "d" also shows "d" to the user, while BadStream shows the user just its path line.
// CancelEvent ignores the user text "u". Thread errors put the thread name in place of %s and turn
// %% into a single %, but leave %d as it stands.
const MessageCase kMessageCases[] = {
	{"RuntimeError empty", [] { return new RuntimeError(); }, L"", L""},
	{"RuntimeError diag only", [] { return Texts(RuntimeError(), L"d", L""); }, L"d", L"d"},
	{"RuntimeError both", [] { return Texts(RuntimeError(), L"d", L"u"); }, L"d", L"u"},
	{"RuntimeError from std",
	 [] { return RuntimeError::FromStdException(std::runtime_error("boom \xc3\xa9")).Clone(); },
	 L"STL Runtime Error: boom \u00e9", L"STL Runtime Error: boom \u00e9"},
	{"RuntimeError from std with prefix",
	 [] { return RuntimeError::FromStdException(std::runtime_error("boom"), L"worker").Clone(); },
	 L"STL Runtime Error (worker): boom", L"STL Runtime Error (worker): boom"},
	{"CancelEvent default", [] { return new CancelEvent(); }, L"Action canceled: No reason given.",
	 L"Action canceled: No reason given."},
	{"CancelEvent reason and user text", [] { return Texts(CancelEvent(L"x"), L"x", L"u"); }, L"Action canceled: x",
	 L"Action canceled: x"},
	{"StartupAborted", [] { return new StartupAborted(L"x"); }, L"Action canceled: Startup aborted: x",
	 L"Action canceled: Startup aborted: x"},
	{"ParseError", [] { return new ParseError(); }, L"Parse error", L"Parse error"},
	{"OutOfMemory empty", [] { return new OutOfMemory(); }, L"Out of memory", L"Oh noes! Out of memory!"},
	{"OutOfMemory label", [] { return new OutOfMemory(L"buf"); }, L"Out of memory while allocating 'buf'",
	 L"Oh noes! Out of memory!"},
	{"OutOfMemory texts only", [] { return Texts(OutOfMemory(), L"d", L"u"); }, L"Out of memory:\nd",
	 L"Oh noes! Out of memory!\n\nu"},
	{"OutOfMemory everything", [] { return Texts(OutOfMemory(L"buf"), L"d", L"u"); },
	 L"Out of memory while allocating 'buf':\nd", L"Oh noes! Out of memory!\n\nu"},
	{"OutOfMemory diag but no user text", [] { return Texts(OutOfMemory(L"buf"), L"d", L""); },
	 L"Out of memory while allocating 'buf':\nd", L"Oh noes! Out of memory!"},
	{"VirtualMemoryMapConflict default", [] { return new VirtualMemoryMapConflict(); }, L"Virtual memory map failed",
	 kVmNotice + L"\n\n" + kVmUser},
	{"VirtualMemoryMapConflict everything", [] { return Texts(VirtualMemoryMapConflict(L"res"), L"d", L"u"); },
	 L"Virtual memory map failed while reserving 'res':\nd", kVmNotice + L"\n\nu"},
	{"VirtualMemoryMapConflict no user text", [] { return Texts(VirtualMemoryMapConflict(L"res"), L"", L""); },
	 L"Virtual memory map failed while reserving 'res'", kVmNotice},
	{"BadStream empty", [] { return new BadStream(); }, L"Path: [Unnamed or unknown]", L"Path: [Unnamed or unknown]"},
	{"BadStream diag only", [] { return Texts(BadStream(L"f.bin"), L"d", L""); }, L"Path: f.bin\nd", L"Path: f.bin"},
	{"BadStream both", [] { return Texts(BadStream(L"f.bin"), L"d", L"u"); }, L"Path: f.bin\nd", L"Path: f.bin\nu"},
	{"BadStream narrow UTF-8 name", [] { return BadStream().AssignName("\xc3\xa9.bin").Clone(); }, L"Path: \u00e9.bin",
	 L"Path: \u00e9.bin"},
	{"CannotCreateStream empty", [] { return new CannotCreateStream(); },
	 L"File could not be created.\nPath: [Unnamed or unknown]",
	 L"A file could not be created.\nPath: [Unnamed or unknown]"},
	{"CannotCreateStream both", [] { return Texts(CannotCreateStream(L"f"), L"d", L"u"); },
	 L"File could not be created.\nPath: f\nd", L"A file could not be created.\nPath: f\nu"},
	{"FileNotFound empty", [] { return new FileNotFound(); }, L"File not found.\nPath: [Unnamed or unknown]",
	 L"File not found.\nPath: [Unnamed or unknown]"},
	{"FileNotFound both", [] { return Texts(FileNotFound(L"f"), L"d", L"u"); }, L"File not found.\nPath: f\nd",
	 L"File not found.\nPath: f\nu"},
	{"AccessDenied empty", [] { return new AccessDenied(); }, L"Permission denied to file.\nPath: [Unnamed or unknown]",
	 L"Permission denied while trying to open file, likely due to insufficient user account rights.\nPath: "
	 L"[Unnamed or unknown]"},
	{"AccessDenied both", [] { return Texts(AccessDenied(L"f"), L"d", L"u"); },
	 L"Permission denied to file.\nPath: f\nd",
	 L"Permission denied while trying to open file, likely due to insufficient user account rights.\nPath: f\nu"},
	{"EndOfStream empty", [] { return new EndOfStream(); },
	 L"Unexpected end of file or stream.\nPath: [Unnamed or unknown]",
	 L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted.\nPath: [Unnamed or "
	 L"unknown]"},
	{"EndOfStream both", [] { return Texts(EndOfStream(L"f"), L"d", L"u"); },
	 L"Unexpected end of file or stream.\nPath: f\nd",
	 L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted.\nPath: f\nu"},
	{"BaseThreadError empty", [] { return new BaseThreadError(); }, L"", L""},
	{"BaseThreadError format", [] { return Texts(BaseThreadError(), L"%s died 100%%", L"u %s %d"); },
	 L"Null Thread Object died 100%", L"u Null Thread Object %d"},
	{"ThreadCreationError null thread", [] { return new ThreadCreationError(); },
	 L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread Object "
	 L"thread.",
	 L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread Object "
	 L"thread."},
	{"HardwareDeficiency", [] { return new HardwareDeficiency(); },
	 L"Your machine's hardware is incapable of running Tavri.  Sorry dood.",
	 L"Your machine's hardware is incapable of running Tavri.  Sorry dood."},
	{"CannotApplySettings", [] { return new CannotApplySettings(); },
	 L"Cannot apply new settings, one of the settings is invalid.",
	 L"Cannot apply new settings, one of the settings is invalid."},
	{"CannotApplySettings texts", [] { return Texts(CannotApplySettings(), L"d", L"u"); }, L"d", L"u"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MessageCase. Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo(const MessageCase& c, std::ostream* os)
{
	*os << c.label;
}

class ExceptionMessages : public testing::TestWithParam<MessageCase>
{
};
} // namespace

TEST_P(ExceptionMessages, MatchTheTable)
{
	const MessageCase& c = GetParam();
	// Takes ownership of what the factory made, so the object is freed even when an expectation
	// fails.
	std::unique_ptr<BaseException> ex(c.make());
	EXPECT_EQ(ex->GetDiagnosticMessage(), c.diag);
	EXPECT_EQ(ex->GetUserMessage(), c.user);
}

// Test names may hold only letters, digits and underscores, so the generator drops everything else
// from the label: "OutOfMemory diag but no user text" becomes "OutOfMemorydiagbutnousertext".
// Labels must still differ after this, because GoogleTest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Table, ExceptionMessages, testing::ValuesIn(kMessageCases),
						 [](const testing::TestParamInfo<MessageCase>& info)
						 {
							 std::string name;
							 // The cast to unsigned char matters because isalnum is undefined for
							 // negative values other than EOF.
							 for (const char* p = info.param.label; *p; ++p)
								 if (isalnum(static_cast<unsigned char>(*p)))
									 name += *p;
							 return name;
						 });

TEST(Exceptions, WinApiErrorCarriesErrnoAndItsText)
{
	// The constructor takes its code from errno, so errno has to be set before the object is
	// created.
	errno = 0;
	WinApiError none;
	EXPECT_EQ(none.m_error_code, 0);
	EXPECT_EQ(none.GetDiagnosticMessage(),
			  L"Unspecified Windows API error.\n\tNo valid error number was assigned to this exception!");
	// The user message is empty here, yet the blank line that separates it from the error text is
	// still written, hence the leading newlines.
	EXPECT_EQ(none.GetUserMessage(), L"\n\nNo valid error number was assigned to this exception!");

	// ENOENT is 2 on Linux, which is the number the expected texts show.
	errno = ENOENT;
	WinApiError known;
	known.SetDiagMsg(L"open failed").SetUserMsg(L"u");
	EXPECT_EQ(known.m_error_code, ENOENT);
	EXPECT_EQ(known.GetDiagnosticMessage(), L"open failed\n\tWin32 Error #2: No such file or directory");
	EXPECT_EQ(known.GetUserMessage(), L"u\n\nWin32 Error #2: No such file or directory");

	// A number the system has no text for still gives a message that names the number.
	errno = 99999;
	WinApiError unknown;
	EXPECT_EQ(unknown.GetErrorMessage(), L"Win32 Error #99999 (no text msg available)");
	errno = 0;
}

TEST(Exceptions, SetBothMessagesAndNull)
{
	RuntimeError ex;
	ex.SetBothMessages(L"both");
	EXPECT_EQ(ex.DiagMsg(), L"both");
	EXPECT_EQ(ex.UserMsg(), L"both");
	// A null pointer clears both messages rather than leaving "both" in place.
	ex.SetBothMessages(nullptr);
	EXPECT_TRUE(ex.DiagMsg().IsEmpty());
	EXPECT_TRUE(ex.UserMsg().IsEmpty());
	EXPECT_FALSE(ex.m_quiet);
}

TEST(Exceptions, CannotApplySettingsFlags)
{
	// A made-up address that is only stored and compared here. It must not be dereferenced, since
	// no panel exists there.
	auto* panel = reinterpret_cast<ApplicablePanelBase*>(0x1234);
	CannotApplySettings ex(panel);
	EXPECT_TRUE(ex.ShowMessage);
	EXPECT_EQ(ex.RefusingPanel, panel);
	// MakeSilent runs before Clone, so the copy shows that both the cleared flag and the panel
	// pointer are carried over.
	std::unique_ptr<CannotApplySettings> copy(ex.MakeSilent().Clone());
	EXPECT_FALSE(copy->IsVerbose());
	EXPECT_EQ(copy->RefusingPanel, panel);
}

// --------------------------------------------------------------------------------------------
// Rethrow and Clone keep the most-derived class and every field.

namespace
{
// Takes the exception by value so that it can set messages on its own copy. T must be the exact
// class of the argument, as the typeid checks compare against it.
template <typename T>
void CheckRethrowAndClone(T original)
{
	// Names the class in failure output, since all the instantiations share these lines.
	SCOPED_TRACE(typeid(T).name());
	original.SetDiagMsg(L"diag").SetUserMsg(L"user");
	// Calls go through the base type, so the result depends on virtual dispatch and not on the
	// static type T.
	const BaseException& base = original;

	bool caughtIt = false;
	try
	{
		// A class that did not override Rethrow would throw a copy sliced to its parent. That copy
		// does not match catch (T&) and ends in the catch-all below.
		base.Rethrow();
	}
	catch (T& caught)
	{
		caughtIt = true;
		// A handler for T also accepts classes derived from T, so the exact type is compared as
		// well.
		EXPECT_EQ(typeid(caught), typeid(T));
		EXPECT_EQ(caught.GetDiagnosticMessage(), original.GetDiagnosticMessage());
		EXPECT_EQ(caught.GetUserMessage(), original.GetUserMessage());
	}
	catch (...)
	{
		ADD_FAILURE() << "Rethrow did not throw the class itself";
	}
	// Catches the case where Rethrow simply returns and no handler runs.
	EXPECT_TRUE(caughtIt) << "Rethrow did not throw";

	std::unique_ptr<BaseException> clone(base.Clone());
	EXPECT_EQ(typeid(*clone), typeid(T));
	EXPECT_EQ(clone->GetDiagnosticMessage(), original.GetDiagnosticMessage());
	// Writing through the clone's message shows that the two objects do not share it: the original
	// must still read "diag".
	clone->DiagMsg() = L"changed";
	EXPECT_EQ(original.DiagMsg(), L"diag");
}
} // namespace

TEST(Exceptions, RethrowAndCloneKeepTheMostDerivedClass)
{
	CheckRethrowAndClone(RuntimeError());
	CheckRethrowAndClone(CancelEvent());
	CheckRethrowAndClone(StartupAborted(L"why"));
	CheckRethrowAndClone(ParseError());
	CheckRethrowAndClone(OutOfMemory(L"label"));
	CheckRethrowAndClone(VirtualMemoryMapConflict(L"label"));
	CheckRethrowAndClone(BadStream(L"f"));
	CheckRethrowAndClone(CannotCreateStream(L"f"));
	CheckRethrowAndClone(FileNotFound(L"f"));
	CheckRethrowAndClone(AccessDenied(L"f"));
	CheckRethrowAndClone(EndOfStream(L"f"));
	CheckRethrowAndClone(BaseThreadError());
	CheckRethrowAndClone(ThreadCreationError());
	// The constructor picks up whatever errno holds at this point. That does no harm, because the
	// texts are compared with those of the original and not with fixed strings.
	CheckRethrowAndClone(WinApiError());
	CheckRethrowAndClone(HardwareDeficiency());
	CheckRethrowAndClone(CannotApplySettings());
}

TEST(Exceptions, CopiesCarryTheirFields)
{
	RuntimeError quiet;
	quiet.m_quiet = true;
	std::unique_ptr<RuntimeError> q(quiet.Clone());
	EXPECT_TRUE(q->m_quiet);

	std::unique_ptr<BaseException> oom(OutOfMemory(L"label").Clone());
	// The cast is unchecked and relies on Clone having returned an OutOfMemory, which the test
	// above establishes.
	EXPECT_EQ(static_cast<OutOfMemory&>(*oom).m_alloc_label, L"label");

	FileNotFound fnf;
	fnf.AssignName(L"name.bin");
	bool caught = false;
	try
	{
		// Thrown through the base and caught as BadStream&. Catching by reference avoids a copy,
		// so the path read is the one in the thrown object.
		static_cast<const BaseException&>(fnf).Rethrow();
	}
	catch (BadStream& ex)
	{
		caught = true;
		EXPECT_EQ(ex.m_stream_path, L"name.bin");
	}
	EXPECT_TRUE(caught);
}

// --------------------------------------------------------------------------------------------
// Error numbers to stream classes.

namespace
{
enum class Kind
{
	Bad,
	CannotCreate,
	NotFound,
	Denied
};

// Compares the exact dynamic type. A dynamic_cast would not do, as a FileNotFound would then also
// pass for Kind::Bad.
bool IsKind(const BadStream& ex, Kind kind)
{
	switch (kind)
	{
		case Kind::Bad: return typeid(ex) == typeid(BadStream);
		case Kind::CannotCreate: return typeid(ex) == typeid(CannotCreateStream);
		case Kind::NotFound: return typeid(ex) == typeid(FileNotFound);
		case Kind::Denied: return typeid(ex) == typeid(AccessDenied);
	}
	// Reached only for a value outside the enumerators; without it control could run off the end
	// of the function.
	return false;
}

// One row for both errno tables. The text is compared with the stored DiagMsg, not with the built
// message, so it has no path line.
struct ErrnoCase
{
	int code;
	Kind kind;
	const wchar_t* diag;
};
} // namespace

TEST(Exceptions, StreamErrorFromCodeTable)
{
	// ENOENT and EACCES expect an empty message, because the class already tells the reason.
	// ENOSPC has no text of its own and falls back to the general one with its number, 28 on
	// Linux. Code 0 gives an exception too, not a null pointer.
	const ErrnoCase cases[] = {
		{ENOENT, Kind::NotFound, L""},
		{EBADF, Kind::Bad, L"Bad file number"},
		{EACCES, Kind::Denied, L""},
		{EEXIST, Kind::CannotCreate, L"File already exists"},
		{EINVAL, Kind::Bad, L"Invalid argument? (likely caused by an unforgivable programmer error!)"},
		{EMFILE, Kind::CannotCreate, L"Too many open files"},
		{EPIPE, Kind::Bad, L"Broken pipe"},
		{ENOSPC, Kind::Bad, L"General file/stream error [errno: 28]"},
		{0, Kind::Bad, L"General file/stream error [errno: 0]"},
	};
	for (const ErrnoCase& c : cases)
	{
		SCOPED_TRACE(c.code);
		// The function returns the exception instead of throwing it, and the caller owns it.
		std::unique_ptr<BadStream> ex(StreamErrorFromCode(L"some/file", c.code));
		EXPECT_TRUE(IsKind(*ex, c.kind)) << typeid(*ex).name();
		EXPECT_EQ(ex->m_stream_path, L"some/file");
		EXPECT_EQ(ex->DiagMsg(), c.diag);
	}
}

TEST(Exceptions, TooManyOpenFilesIsNotFileNotFound)
{
	// 24 is EMFILE on Linux.
	std::unique_ptr<BadStream> ex(StreamErrorFromCode(L"f", 24));
	bool asNotFound = false, asBadStream = false;
	try
	{
		// The inner handler stands for a caller that treats a missing file as harmless. The
		// exception has to pass it and reach the outer BadStream handler; if the inner one took
		// it, asBadStream would stay false.
		try
		{
			ex->Rethrow();
		}
		catch (FileNotFound&)
		{
			asNotFound = true;
		}
	}
	catch (BadStream& caught)
	{
		asBadStream = true;
		EXPECT_NE(dynamic_cast<CannotCreateStream*>(&caught), nullptr);
	}
	EXPECT_FALSE(asNotFound);
	EXPECT_TRUE(asBadStream);
}

TEST(Exceptions, ThrowLastErrorAsStreamTable)
{
	// Several codes share a class here: ENOENT and ENOTDIR both mean not found, EMFILE and ENFILE
	// both mean too many open files. The wording differs from StreamErrorFromCode, for instance
	// for EBADF, so the two tables cannot be merged.
	const ErrnoCase cases[] = {
		{ENOENT, Kind::NotFound, L""},
		{ENOTDIR, Kind::NotFound, L""},
		{EMFILE, Kind::CannotCreate, L"Too many open files"},
		{ENFILE, Kind::CannotCreate, L"Too many open files"},
		{EACCES, Kind::Denied, L""},
		{EPERM, Kind::Denied, L""},
		{EBADF, Kind::Bad, L"Stream object or handle is invalid"},
		{ETXTBSY, Kind::Denied, L"Sharing violation"},
		{EBUSY, Kind::Denied, L"Sharing violation"},
		{EIO, Kind::Bad, L"General Win32 File/stream error [GetLastError: 5]"},
	};
	for (const ErrnoCase& c : cases)
	{
		SCOPED_TRACE(c.code);
		// Set right before the call, because any library call in between could change errno.
		errno = c.code;
		bool caught = false;
		try
		{
			ThrowLastErrorAsStream(L"dev/file");
		}
		catch (BadStream& ex)
		{
			caught = true;
			EXPECT_TRUE(IsKind(ex, c.kind)) << typeid(ex).name();
			EXPECT_EQ(ex.m_stream_path, L"dev/file");
			EXPECT_EQ(ex.DiagMsg(), c.diag);
		}
		// Fails if the function returned without throwing, in which case none of the checks in the
		// handler ran.
		EXPECT_TRUE(caught);
	}
	errno = 0;
}

// --------------------------------------------------------------------------------------------
namespace
{
// A concrete thread that is never started; it exists to give the exception a name to read.
class IdleThread : public Threading::tvThread
{
public:
	explicit IdleThread(const wxString& name) : tvThread(name) {}

protected:
	void RunThreadBody() override {}
};
} // namespace

TEST(Exceptions, ThreadErrorsNameTheirThreadWhenAsked)
{
	// Has to outlive ex, which keeps a pointer to it and asks it for its name with each message.
	IdleThread thread(L"EE Core");
	Exception::ThreadCreationError ex(&thread);
	EXPECT_EQ(ex.GetThread(), &thread);
	const wxString expected =
		L"Thread creation failure.  An unspecified error occurred while trying to create the EE Core thread.";
	EXPECT_EQ(ex.GetDiagnosticMessage(), expected);
	EXPECT_EQ(ex.GetUserMessage(), expected);

	// The name is read when the message is built, not when the exception is.
	thread.SetName(L"MTGS");
	EXPECT_EQ(ex.GetDiagnosticMessage(),
			  L"Thread creation failure.  An unspecified error occurred while trying to create the MTGS thread.");
	// The stored message keeps its placeholder, which is what lets the second text show the new
	// name.
	EXPECT_TRUE(ex.DiagMsg().Contains(L"%s"));
}

TEST(Exceptions, CheckHandleAndReport)
{
	ConsoleCapture capture;
	// A handle that is not -1 returns false and prints nothing.
	EXPECT_FALSE(CheckHandleAndReport(L"memcards", 3));
	EXPECT_TRUE(ConsoleCapture::Lines().empty());

	// The reported reason comes from errno, so ENOENT yields the "File not found." text.
	errno = ENOENT;
	EXPECT_TRUE(CheckHandleAndReport(L"memcards", -1));
	const std::vector<std::string> events = ConsoleCapture::Events();
	// The expected order is a colour change, the text, then the return to the default colour. If
	// the last step were missing, later console output would keep the notice's colour.
	const std::vector<std::string> expected = {"C:8", "L:NTFS Compress Notice: File not found.\nPath: memcards",
											   "C:" + std::to_string(static_cast<int>(ConsoleColor::Default))};
	EXPECT_EQ(events, expected);
	errno = 0;
}
