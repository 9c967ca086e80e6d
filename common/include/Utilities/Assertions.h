#pragma once

// Assertions stay active in every build. A failed assertion does not stop the program by itself:
// it hands a report to the replaceable handler tvAssertHandler, which logs it, may ask the user,
// and answers whether to stop. The code after a failed assertion runs normally.
//
// Site macros (each an expression of type bool: the condition's value):
//   tvAssert(cond)            tvAssertMsg(cond, msg)      tvAssertDev(cond, msg)
//   tvFail(msg)               tvFailDev(msg)
// msg is UTF-8 text (or a wide string); it is turned into text only when the assertion fails.

#include <wx/string.h>

#include "Utilities/Types.h"

struct AssertOrigin
{
	const wchar_t* srcfile;   // path of the source file as the build saw it
	const char* function;     // the function's full name; may be null
	const wchar_t* condition; // the condition as written ("false" for unconditional failures); may be null
	s32 line;

	// The report: "file(line) : assertion failed:" and the Function, Thread, Condition and Message lines.
	wxString FormatReport(const wchar_t* msg = nullptr) const;
};

// Returns true to stop the program.
using tvAssertHandlerFn = bool (*)(const AssertOrigin& origin, const wchar_t* msg);

// The global handler; null counts as tvDefaultAssertHandler.
extern tvAssertHandlerFn tvAssertHandler;

// Report to the debugger output, then a debugger break: with a debugger attached execution stops
// there and may go on; without one the program ends in order (the report goes to stderr).
bool tvDefaultAssertHandler(const AssertOrigin& origin, const wchar_t* msg);

// The calling thread's stack, one line per frame, skipping the 3 innermost frames, at most 200.
wxString tvStackListing();

// --------------------------------------------------------------------------------------
//  The application's handler
// --------------------------------------------------------------------------------------
// The answers of the assertion dialog that the handler tells apart.
enum class AssertAnswer
{
	Continue,
	Stop,
	IgnoreAll,
};

// Shows the assertion dialog (text, details) and waits for the answer; installed by the GUI
// library. Null: no dialog, the assertion continues.
using tvAssertDialogFn = AssertAnswer (*)(const wxString& text, const wxString& details);
extern tvAssertDialogFn tvAssertDialogHook;

// Set once the user chose to ignore all further assertions; it stays set for the rest of the run.
extern bool AppAssertIgnoreAll;

// Logs the report and a stack listing, then asks through the dialog hook. The host application
// installs it into tvAssertHandler at start-up.
bool AppAssertHandler(const AssertOrigin& origin, const wchar_t* msg);

// Runs the handler for a failed assertion (at most two nested reports per thread) and stops the
// program when it answers so. Used by the site macros.
void tvOnAssertFailed(const AssertOrigin& origin, const wxString& msg, bool hasMessage);

// Ends the program after a "stop" answer: a debugger break when one is attached, else an orderly
// exit with a failure status.
void tvStopOnAssertion(const AssertOrigin& origin);

inline wxString tvAssertMessageText(const char* msg)
{
	return wxString::FromUTF8(msg);
}
inline wxString tvAssertMessageText(const wchar_t* msg)
{
	return wxString(msg);
}
inline const wxString& tvAssertMessageText(const wxString& msg)
{
	return msg;
}

#define TV_WIDEN2(x) L##x
#define TV_WIDEN(x)  TV_WIDEN2(x)

// The origin is built from constants of the site; the message is converted at the site, and only
// once the condition has failed.
#define tvRunAssertion(condtext, msg)                                                                                  \
	tvOnAssertFailed(AssertOrigin{TV_WIDEN(__FILE__), __PRETTY_FUNCTION__, condtext, __LINE__},                        \
					 tvAssertMessageText(msg), true)

#define tvRunAssertionNoMsg(condtext)                                                                                  \
	tvOnAssertFailed(AssertOrigin{TV_WIDEN(__FILE__), __PRETTY_FUNCTION__, condtext, __LINE__}, wxString(), false)

#define tvAssertMsg(cond, msg) (__builtin_expect(!!(cond), 1) ? true : (tvRunAssertion(TV_WIDEN(#cond), msg), false))
#define tvAssert(cond)         (__builtin_expect(!!(cond), 1) ? true : (tvRunAssertionNoMsg(TV_WIDEN(#cond)), false))

// Developer checks: as active as the others; the message says what a developer needs to know.
#define tvAssertDev(cond, msg) tvAssertMsg(cond, msg)

#define tvFail(msg)    (tvRunAssertion(L"false", msg), false)
#define tvFailDev(msg) tvFail(msg)
