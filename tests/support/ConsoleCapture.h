#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Utilities/Console.h"

// A console writer that records what reaches it, for the lifetime of the object:
// lines as "L:text", raw text as "R:text", colour changes as "C:n", newlines as "N", titles as "T:text".
class ConsoleCapture
{
public:
	ConsoleCapture()
	{
		Clear();
		SetConsoleWriter(Writer());
	}
	~ConsoleCapture() { SetConsoleWriter(DebuggerConsoleWriter); }
	ConsoleCapture(const ConsoleCapture&) = delete;
	ConsoleCapture& operator=(const ConsoleCapture&) = delete;

	static std::vector<std::string> Events()
	{
		std::lock_guard<std::mutex> lock(Lock());
		return Store();
	}
	// Only the lines, without their "L:".
	static std::vector<std::string> Lines()
	{
		std::vector<std::string> lines;
		for (const std::string& e : Events())
			if (e.rfind("L:", 0) == 0)
				lines.push_back(e.substr(2));
		return lines;
	}
	// Everything recorded so far, which is then forgotten.
	static std::vector<std::string> Take()
	{
		std::lock_guard<std::mutex> lock(Lock());
		std::vector<std::string> result;
		result.swap(Store());
		return result;
	}
	static void Clear() { Take(); }

	static const ConsoleSink& Writer()
	{
		static const ConsoleSink writer = {
			[](const wxString& t) { Record("R:" + Utf8(t)); },
			[](const wxString& t) { Record("L:" + Utf8(t)); },
			[](ConsoleColor c) { Record("C:" + std::to_string(static_cast<int>(c))); },
			[](const wxString& t) { Record("R:" + Utf8(t)); },
			[] { Record("N"); },
			[](const wxString& t) { Record("T:" + Utf8(t)); },
			0,
		};
		return writer;
	}

private:
	static std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }
	static std::mutex& Lock()
	{
		static std::mutex lock;
		return lock;
	}
	static std::vector<std::string>& Store()
	{
		static std::vector<std::string> store;
		return store;
	}
	static void Record(const std::string& event)
	{
		std::lock_guard<std::mutex> lock(Lock());
		Store().push_back(event);
	}
};
