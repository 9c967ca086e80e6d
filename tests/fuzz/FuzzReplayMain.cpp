// Replays a fuzz target over files without libFuzzer: every argument is a file or a folder of files, each given
// to the target once. CI runs each target over its committed seed corpus and reproducers this way, in the
// normal and the sanitizer build. A crash or sanitizer report ends the program with an error.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
int RunFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
	{
		std::fprintf(stderr, "cannot read %s\n", path.c_str());
		return 1;
	}
	const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
	return 0;
}

int Run(const std::string& path, int& files)
{
	struct stat st
	{
	};
	if (stat(path.c_str(), &st) != 0)
	{
		std::fprintf(stderr, "missing %s\n", path.c_str());
		return 1;
	}
	if (!S_ISDIR(st.st_mode))
	{
		++files;
		return RunFile(path);
	}
	DIR* dir = opendir(path.c_str());
	if (!dir)
		return 1;
	std::vector<std::string> names;
	while (dirent* entry = readdir(dir))
		if (entry->d_name[0] != '.')
			names.emplace_back(entry->d_name);
	closedir(dir);
	int failures = 0;
	for (const std::string& name : names)
		failures += Run(path + "/" + name, files);
	return failures;
}
} // namespace

int main(int argc, char** argv)
{
	int files = 0, failures = 0;
	for (int i = 1; i < argc; ++i)
		failures += Run(argv[i], files);
	std::printf("%d inputs replayed\n", files);
	if (files == 0)
	{
		std::fprintf(stderr, "no inputs\n");
		return 1;
	}
	return failures == 0 ? 0 : 1;
}
