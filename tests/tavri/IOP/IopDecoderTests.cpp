// The instruction list against the disassembler of GNU binutils: every listed slot, encoded with
// operands that no alias rewrites, must disassemble to the list's mnemonic.

#include "IOP/R3000AOpcodes.h"

#include "Objdump.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The instruction with operand fields rs = 1, rt = 2, rd = 3, sa = 4, each kept only when its bit is
// set in `fields` (bit 0 rs, 1 rt, 2 rd, 3 sa): the disassembler refuses words with a field set that
// the instruction does not have.
u32 Encode(const IopInstructionInfo& info, u32 fields)
{
	const u32 rs = (fields & 1) ? 1u << 21 : 0, rt = (fields & 2) ? 2u << 16 : 0;
	const u32 rd = (fields & 4) ? 3u << 11 : 0, sa = (fields & 8) ? 4u << 6 : 0;
	switch (info.table)
	{
		case IopOpTable::Primary: return (static_cast<u32>(info.index) << 26) | rs | rt | 0x10;
		case IopOpTable::Special: return rs | rt | rd | sa | info.index;
		case IopOpTable::Regimm: return (1u << 26) | rs | (static_cast<u32>(info.index) << 16) | 0x10;
		case IopOpTable::Cop0:
			// RFE is a COP0 operation: the disassembler wants its function code 0x10 and no operands.
			if (info.index == 16)
				return 0x42000010;
			return (16u << 26) | (static_cast<u32>(info.index) << 21) | rt | rd;
	}
	return 0;
}

// Operand subsets, most fields first: the first form the disassembler takes is the instruction's
// own, before any form with fewer operands could turn into an alias ("li", "b", "move").
std::vector<u32> FieldSubsets()
{
	std::vector<u32> subsets;
	for (int count = 4; count >= 0; --count)
		for (u32 fields = 15;; --fields)
		{
			if (__builtin_popcount(fields) == count)
				subsets.push_back(fields);
			if (fields == 0)
				break;
		}
	return subsets;
}

std::string Lower(std::string s)
{
	for (char& c : s)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return s;
}

TEST(IopDecoder, EveryListedInstructionMatchesTheDisassembler)
{
	const std::vector<u32> subsets = FieldSubsets();
	ScratchDir dir("iop-decoder");
	std::vector<u32> words;
	for (const IopInstructionInfo& info : iopInstructionList)
		for (const u32 fields : subsets)
			words.push_back(Encode(info, fields));
	std::map<u32, std::string> mnemonics;
	for (const auto& [address, line] : Objdump(dir, words, "-m mips:3000 -EL"))
		mnemonics[address] = line.mnemonic;

	for (size_t i = 0; i < std::size(iopInstructionList); ++i)
	{
		const IopInstructionInfo& info = iopInstructionList[i];
		std::string decoded = ".word";
		for (size_t v = 0; v < subsets.size() && decoded == ".word"; ++v)
			decoded = mnemonics[static_cast<u32>((i * subsets.size() + v) * 4)];
		EXPECT_EQ(decoded, Lower(info.mnemonic));
	}
}
} // namespace
