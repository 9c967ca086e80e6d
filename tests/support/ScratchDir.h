#pragma once

#include "TempFolder.h"

#include "Utilities/Types.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh folder below the system's temporary folder, removed with everything in it on destruction, with the
// tests' ways of filling it.
class ScratchDir : public TempFolder
{
public:
	explicit ScratchDir(const std::string& prefix = "tavri-test") : TempFolder(prefix) {}

	wxString WxPath(const std::string& name) const { return wxString::FromUTF8(Path(name).string()); }

	wxString Write(const std::string& name, const std::vector<u8>& bytes) const
	{
		std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
		EXPECT_TRUE(out.good()) << name;
		return WxPath(name);
	}
	wxString Write(const std::string& name, const std::string& text) const
	{
		return Write(name, std::vector<u8>(text.begin(), text.end()));
	}
	// A sparse file of `size` bytes holding `head` at its start and `tail` at its end.
	wxString WriteSparse(const std::string& name, s64 size, const std::vector<u8>& head,
						 const std::vector<u8>& tail) const
	{
		const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		EXPECT_GE(fd, 0) << name;
		EXPECT_EQ(::ftruncate(fd, size), 0);
		if (!head.empty())
		{
			EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
		}
		if (!tail.empty())
		{
			EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), size - tail.size()), (ssize_t)tail.size());
		}
		::close(fd);
		return WxPath(name);
	}
};

// Runs the test inside a scratch folder as the working folder (for code that writes "logs" and "inis" below the
// current folder); the folder before comes back at the end.
class ScratchWorkingFolder
{
public:
	explicit ScratchWorkingFolder(const std::string& prefix = "tavri-test")
		: m_dir(prefix), m_old(std::filesystem::current_path())
	{
		std::filesystem::current_path(m_dir.Root());
	}
	~ScratchWorkingFolder() { std::filesystem::current_path(m_old); }
	ScratchWorkingFolder(const ScratchWorkingFolder&) = delete;
	ScratchWorkingFolder& operator=(const ScratchWorkingFolder&) = delete;

	const ScratchDir& Dir() const { return m_dir; }
	void MakeFolder(const std::string& name) const { std::filesystem::create_directories(m_dir.Path(name)); }
	bool Exists(const std::string& name) const { return std::filesystem::exists(m_dir.Path(name)); }
	std::string Read(const std::string& name) const
	{
		std::ifstream in(m_dir.Path(name), std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

private:
	ScratchDir m_dir;
	std::filesystem::path m_old;
};

// A plug-in test's working folder: a scratch folder as the current folder, holding the "logs" folder that
// plug-ins open their log files in.
class PluginWorkingFolder : public ScratchWorkingFolder
{
public:
	explicit PluginWorkingFolder(const std::string& prefix) : ScratchWorkingFolder(prefix) { MakeFolder("logs"); }
};
