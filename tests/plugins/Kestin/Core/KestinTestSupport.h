#pragma once

// Shared by Kestin's unit tests: a scratch working folder (the plug-in writes "logs" and "inis" below the
// current folder), transfers as byte lists, and a recorder for the plug-in's message boxes.

#include "Kestin.h"
#include "PadState.h"
#include "Settings.h"

#include "ScratchDir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KestinTest
{
using Bytes = std::vector<uint8_t>;

// One transfer on a port (1 or 2): PADstartPoll's answer, then PADpoll's answer to every byte sent.
inline Bytes Transfer(int port, const Bytes& sent)
{
	Bytes answers = {Kestin::PadStartPoll(port)};
	for (uint8_t value : sent)
		answers.push_back(Kestin::PadPoll(value));
	return answers;
}

class WorkingFolder
{
public:
	WorkingFolder() : m_old(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.Root()); }
	~WorkingFolder() { std::filesystem::current_path(m_old); }
	const ScratchDir& Dir() const { return m_dir; }
	std::string Read(const std::string& name) const
	{
		std::ifstream in(m_dir.Path(name), std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

private:
	ScratchDir m_dir{"kestin-test"};
	std::filesystem::path m_old;
};

struct RecordedBox
{
	std::string text, caption;
};
inline std::vector<RecordedBox>& RecordedBoxes()
{
	static std::vector<RecordedBox> boxes;
	return boxes;
}
inline void RecordBox(const char* text, const char* caption)
{
	RecordedBoxes().push_back({text, caption});
}
} // namespace KestinTest
