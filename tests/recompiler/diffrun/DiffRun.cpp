// diffrun: runs one guest program on the EE interpreter and on the recompiler and prints what differs.
//
//   diffrun [--seed N] [--no-ssse3] [--shrink] program.S|program.bin
//   diffrun --random FIRST COUNT [--ops N] [--classes "alu branch ..."]
//   diffrun --iop-random FIRST COUNT [--ops N] [--classes "alu shift muldiv branch mem"]
//
// A .S file is assembled first (linked at 0x00100000); --shrink deletes body lines while the
// difference stays and prints the smallest program found. The exit status is 0 when the engines agree.
//
// --random is the EE's long random mode: COUNT streams of gen_stream.py (classes as it names them, "all" by
// default) from seed FIRST on, each run on both EE engines with its own seed; every mismatch is shrunk and written
// to ee_mismatch_<seed>.S in the current folder, and the seeds that differ are listed.
// --iop-random is the IOP's long random mode: COUNT generated R3000A programs from seed FIRST on, each run on
// the IOP interpreter and the IOP recompiler; every mismatch is shrunk and written to iop_mismatch_<seed>.S in
// the current folder, and the seeds that differ are listed.

#include "DiffKit.h"
#include "IopDiffKit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
int EeRandom(uint32_t first, uint32_t count, int ops, const std::string& classes)
{
	int mismatches = 0;
	constexpr uint32_t Batch = 50; // programs generated at a time
	for (uint32_t batch = first; batch < first + count; batch += Batch)
	{
		const uint32_t size = std::min(Batch, first + count - batch);
		const std::vector<std::string> sources = DiffKit::Generate(batch, static_cast<int>(size), ops, classes);
		if (sources.size() != size)
		{
			std::fprintf(stderr, "diffrun: gen_stream.py failed for seeds %u on\n", batch);
			return 2;
		}
		for (uint32_t i = 0; i < size; ++i)
		{
			DiffKit::Options options;
			options.seed = batch + i;
			if (DiffKit::DiffSource(sources[i], options).empty())
				continue;
			++mismatches;
			const std::string small = DiffKit::Shrink(sources[i], options);
			const std::string name = "ee_mismatch_" + std::to_string(options.seed) + ".S";
			std::ofstream(name) << small;
			std::printf("seed %u differs (%s):\n%s", options.seed, name.c_str(),
						DiffKit::DiffSource(small, options).c_str());
		}
	}
	std::printf("%u EE programs, %d differ.\n", count, mismatches);
	return mismatches ? 1 : 0;
}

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
	const bool eeRandom = argc >= 4 && !std::strcmp(argv[1], "--random");
	if (eeRandom || (argc >= 4 && !std::strcmp(argv[1], "--iop-random")))
	{
		int ops = 200;
		std::string classes = eeRandom ? "all" : "alu shift muldiv branch mem";
		for (int i = 4; i + 1 < argc; i += 2)
		{
			if (!std::strcmp(argv[i], "--ops"))
				ops = std::stoi(argv[i + 1]);
			else if (!std::strcmp(argv[i], "--classes"))
				classes = argv[i + 1];
		}
		const uint32_t first = static_cast<uint32_t>(std::stoul(argv[2]));
		const uint32_t count = static_cast<uint32_t>(std::stoul(argv[3]));
		return eeRandom ? EeRandom(first, count, ops, classes) : IopRandom(first, count, ops, classes);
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
