// diffrun: runs one guest program on the EE interpreter and on the recompiler and prints what differs.
//
//   diffrun [--seed N] [--no-ssse3] [--shrink] program.S|program.bin
//
// A .S file is assembled first (linked at 0x00100000); --shrink deletes body lines while the
// difference stays and prints the smallest program found. The exit status is 0 when the engines agree.

#include "DiffKit.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
	DiffKit::Options options;
	bool shrink = false;
	std::string path;
	for (int i = 1; i < argc; ++i)
	{
		if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
			options.seed = static_cast<uint32_t>(std::stoul(argv[++i]));
		else if (!std::strcmp(argv[i], "--no-ssse3"))
			options.withoutSsse3AndSse41 = true;
		else if (!std::strcmp(argv[i], "--shrink"))
			shrink = true;
		else
			path = argv[i];
	}
	if (path.empty())
	{
		std::fprintf(stderr, "usage: diffrun [--seed N] [--no-ssse3] [--shrink] program.S|program.bin\n");
		return 2;
	}
	std::ifstream in(path, std::ios::binary);
	if (!in)
	{
		std::fprintf(stderr, "diffrun: cannot read %s\n", path.c_str());
		return 2;
	}
	std::stringstream text;
	text << in.rdbuf();
	const std::string contents = text.str();

	std::string diff;
	if (path.size() > 2 && path.substr(path.size() - 2) == ".S")
	{
		diff = DiffKit::DiffSource(contents, options);
		if (!diff.empty() && shrink)
		{
			const std::string small = DiffKit::Shrink(contents, options);
			std::printf("%s", small.c_str());
			diff = DiffKit::DiffSource(small, options);
		}
	}
	else
	{
		diff = DiffKit::Diff(std::vector<uint8_t>(contents.begin(), contents.end()), options);
	}
	if (diff.empty())
	{
		std::printf("The interpreter and the recompiler agree.\n");
		return 0;
	}
	std::printf("%s", diff.c_str());
	return 1;
}
