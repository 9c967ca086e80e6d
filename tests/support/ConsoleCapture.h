#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Utilities/Console.h"

// A console writer that records what reaches it, for the lifetime of the object:
// lines as "L:text", raw text as "R:text", colour changes as "C:n", newlines as "N", titles as "T:text".
// Beside those events it keeps the finished lines with the writing thread's colour: raw text joins the
// next line, and a newline ends the current one.
class ConsoleCapture
{
public:
	struct ColoredLine
	{
		wxString text;
		int color;
	};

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
	// The lines that contain part.
	static std::vector<std::string> LinesWith(const std::string& part)
	{
		std::vector<std::string> found;
		for (const std::string& line : Lines())
			if (line.find(part) != std::string::npos)
				found.push_back(line);
		return found;
	}
	// Everything recorded so far, which is then forgotten.
	static std::vector<std::string> Take()
	{
		std::lock_guard<std::mutex> lock(Lock());
		std::vector<std::string> result;
		result.swap(Store());
		return result;
	}
	static void Clear()
	{
		std::lock_guard<std::mutex> lock(Lock());
		Store().clear();
		ColorStore().clear();
		Partial().clear();
	}

	static std::vector<ColoredLine> ColoredLines()
	{
		std::lock_guard<std::mutex> lock(Lock());
		return ColorStore();
	}
	// The finished lines' texts, in order.
	static std::vector<wxString> LineTexts()
	{
		std::vector<wxString> texts;
		for (const ColoredLine& line : ColoredLines())
			texts.push_back(line.text);
		return texts;
	}
	static std::vector<wxString> Titles()
	{
		std::vector<wxString> titles;
		for (const std::string& e : Events())
			if (e.rfind("T:", 0) == 0)
				titles.push_back(wxString::FromUTF8(e.substr(2)));
		return titles;
	}
	// The finished lines, each followed by "\n".
	static wxString AllText()
	{
		wxString all;
		for (const ColoredLine& line : ColoredLines())
			all << line.text << L"\n";
		return all;
	}
	static bool Contains(const wxString& fragment) { return ColorOf(fragment) != NoLine; }
	// The colour of the first finished line that contains `fragment`, or NoLine when there is none.
	static int ColorOf(const wxString& fragment)
	{
		for (const ColoredLine& line : ColoredLines())
			if (line.text.Contains(fragment))
				return line.color;
		return NoLine;
	}
	static constexpr int NoLine = -2;

	static const ConsoleSink& Writer()
	{
		static const ConsoleSink writer = {
			[](const wxString& t) { RecordRaw(t); },
			[](const wxString& t) { RecordLine(t); },
			[](ConsoleColor c) { Record("C:" + std::to_string(static_cast<int>(c))); },
			[](const wxString& t) { RecordRaw(t); },
			[] { RecordNewline(); },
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
	static std::vector<ColoredLine>& ColorStore()
	{
		static std::vector<ColoredLine> store;
		return store;
	}
	static wxString& Partial()
	{
		static wxString partial;
		return partial;
	}
	static void Record(const std::string& event)
	{
		std::lock_guard<std::mutex> lock(Lock());
		Store().push_back(event);
	}
	static void RecordRaw(const wxString& text)
	{
		std::lock_guard<std::mutex> lock(Lock());
		Store().push_back("R:" + Utf8(text));
		Partial() += text;
	}
	static void FinishLine(const wxString& text)
	{
		ColorStore().push_back({Partial() + text, static_cast<int>(Console.GetColor())});
		Partial().clear();
	}
	static void RecordLine(const wxString& text)
	{
		std::lock_guard<std::mutex> lock(Lock());
		Store().push_back("L:" + Utf8(text));
		FinishLine(text);
	}
	static void RecordNewline()
	{
		std::lock_guard<std::mutex> lock(Lock());
		Store().push_back("N");
		FinishLine(wxEmptyString);
	}
};

// A console that writes to stderr, so that death tests can read what was logged.
inline void InstallStderrConsole()
{
	static const auto write = [](const wxString& text) { std::fputs(text.utf8_str(), stderr); };
	static const auto line = [](const wxString& text)
	{
		std::fputs(text.utf8_str(), stderr);
		std::fputc('\n', stderr);
	};
	ConsoleSink sink = DebuggerConsoleWriter;
	sink.WriteRaw = +write;
	sink.DoWriteLine = +line;
	SetConsoleWriter(sink);
}
