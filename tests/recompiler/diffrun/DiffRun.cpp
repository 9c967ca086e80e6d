// diffrun: runs one guest program on the EE interpreter and on the recompiler and prints what differs.
//
//   diffrun [--seed N] [--no-ssse3] [--shrink] program.S|program.bin
//   diffrun --iop-random FIRST COUNT [--ops N] [--classes "alu shift muldiv branch mem"]
//
// A .S file is assembled first (linked at 0x00100000); --shrink deletes body lines while the
// difference stays and prints the smallest program found. The exit status is 0 when the engines agree.
//
// --iop-random is the IOP's long random mode: COUNT generated R3000A programs from seed FIRST on, each run on
// the IOP interpreter and the IOP recompiler; every mismatch is shrunk and written to iop_mismatch_<seed>.S in
// the current folder, and the seeds that differ are listed.

#include "DiffKit.h"
#include "IopDiffKit.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
int IopRandom(uint32_t first, uint32_t count, int ops, const std::string& classes)
{
	int mismatches = 0;
	for (uint32_t seed = first; seed < first + count; ++seed)
	{
		const std::string source = IopDiffKit::Generate(seed, ops, classes);
		if (IopDiffKit::DiffSource(source, seed).empty())
			continue;
		++mismatches;
		const std::string small = IopDiffKit::Shrink(source, seed);
		const std::string name = "iop_mismatch_" + std::to_string(seed) + ".S";
		std::ofstream(name) << small;
		std::printf("seed %u differs (%s):\n%s", seed, name.c_str(), IopDiffKit::DiffSource(small, seed).c_str());
	}
	std::printf("%u IOP programs, %d differ.\n", count, mismatches);
	return mismatches ? 1 : 0;
}
} // namespace

int main(int argc, char** argv)
{
	if (argc >= 4 && !std::strcmp(argv[1], "--iop-random"))
	{
		int ops = 200;
		std::string classes = "alu shift muldiv branch mem";
		for (int i = 4; i + 1 < argc; i += 2)
		{
			if (!std::strcmp(argv[i], "--ops"))
				ops = std::stoi(argv[i + 1]);
			else if (!std::strcmp(argv[i], "--classes"))
				classes = argv[i + 1];
		}
		return IopRandom(static_cast<uint32_t>(std::stoul(argv[2])), static_cast<uint32_t>(std::stoul(argv[3])), ops,
						 classes);
	}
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
