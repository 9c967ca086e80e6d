#pragma once

// The GNU disassembler's reading of a run of MIPS words, for the tests that hold a decoder or disassembler of
// ours against it. The words are written little-endian to a file of the scratch folder and disassembled as a raw
// binary with TAVRI_MIPS_OBJDUMP (the test's compile definition).

#include "ScratchDir.h"

#include "Utilities/Types.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct ObjdumpLine
{
	std::string mnemonic;
	std::string operands; // the rest of the line, tabs included, without the line end
};

// Every instruction line by its address (the file offset, or the address given by --adjust-vma in `options`).
// `options` hold the machine and the rest, for example "-m mips:5900 -EL -M no-aliases".
inline std::map<u32, ObjdumpLine> Objdump(const ScratchDir& dir, const std::vector<u32>& words,
										  const std::string& options)
{
	std::vector<u8> bytes(words.size() * 4);
	if (!words.empty())
		std::memcpy(bytes.data(), words.data(), bytes.size());
	dir.Write("objdump-words.bin", bytes);
	const std::string command =
		std::string(TAVRI_MIPS_OBJDUMP) + " -D -b binary " + options + " " + dir.Path("objdump-words.bin").string();
	std::map<u32, ObjdumpLine> lines;
	FILE* pipe = ::popen(command.c_str(), "r");
	EXPECT_NE(pipe, nullptr) << command;
	if (!pipe)
		return lines;
	char line[512];
	while (std::fgets(line, sizeof(line), pipe))
	{
		// "   4:\t00221905 \tname\toperands"
		unsigned address, word;
		char mnemonic[64];
		int rest = 0;
		if (std::sscanf(line, " %x: %x %63s%n", &address, &word, mnemonic, &rest) < 3)
			continue;
		std::string operands = line + rest;
		while (!operands.empty() && (operands.back() == '\n' || operands.back() == '\r'))
			operands.pop_back();
		const size_t start = operands.find_first_not_of(" \t");
		lines[address] = {mnemonic, start == std::string::npos ? std::string() : operands.substr(start)};
	}
	EXPECT_EQ(::pclose(pipe), 0) << command;
	return lines;
}
