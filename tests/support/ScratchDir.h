#pragma once

#include "TempFolder.h"

#include "Utilities/Types.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
