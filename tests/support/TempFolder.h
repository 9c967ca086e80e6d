#pragma once

// A private folder of its own below the system's temporary folder (TMPDIR when it is set), removed with
// everything in it on destruction, so that two runs side by side never share a file. Free of the test framework:
// benchmarks and fuzz targets use it too.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

class TempFolder
{
public:
	explicit TempFolder(const std::string& prefix = "tavri")
	{
		std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
		if (!::mkdtemp(pattern.data()))
			throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
		m_path = pattern;
	}
	~TempFolder()
	{
		std::error_code ec;
		std::filesystem::remove_all(m_path, ec);
	}
	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	const std::filesystem::path& Root() const { return m_path; }
	std::filesystem::path Path(const std::string& name) const { return m_path / name; }

private:
	std::filesystem::path m_path;
};
