#pragma once

// Shared set-up of the fuzz targets: a UTF-8 locale as the program sets it, wx base initialised once, and a
// console that swallows what the readers log about bad input (the logging itself is still exercised).

#include "Utilities/Console.h"

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

namespace FuzzSupport
{
inline void Quiet(ConsoleColor) {}
inline void QuietText(const wxString&) {}
inline void QuietNewline() {}
inline const ConsoleSink QuietWriter = {QuietText, QuietText, Quiet, QuietText, QuietNewline, QuietText, 0};

// A wx assertion while reading outside input is a finding like a crash. One exception: wxFileConfig's parser
// checks itself with assertions that odd but harmless lines trip (a repeated group header, a line "=value"),
// and then reads the file on; those are the toolkit's own consistency checks, not faults of the code under test.
inline void AbortOnAssert(const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg)
{
	if (file.EndsWith(L"common/fileconf.cpp"))
		return;
	std::fprintf(stderr, "wx assertion failed: %s:%d: %s %s\n", static_cast<const char*>(file.utf8_str()), line,
				 static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(msg.utf8_str()));
	std::abort();
}

inline void Initialize()
{
	static const bool done = []
	{
		std::setlocale(LC_CTYPE, "C.UTF-8");
		wxSetAssertHandler(AbortOnAssert);
		static wxInitializer wx;
		// wxFileConfig reports every odd line through wx logging: thousands of lines a second while fuzzing.
		wxLog::EnableLogging(false);
		SetConsoleWriter(QuietWriter);
		DevConsole = QuietWriter;
		return true;
	}();
	(void)done;
}
} // namespace FuzzSupport

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
