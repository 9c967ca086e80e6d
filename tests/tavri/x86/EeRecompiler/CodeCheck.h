#pragma once

// Byte tables of generated code, each case checked twice: against the expected bytes, and against
// objdump's reading of them (one objdump run for a whole table).

#include "EmitterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace CodeCheck
{
struct Case
{
	std::string name;
	std::function<void()> setup; // state for the case; what it emits is not checked
	std::function<void()> emit;
	std::string hex;
	std::string disasm; // objdump's instructions joined by "; "
};

// The little-endian bytes of an address, as in a hex string: "78 56 34 12".
inline std::string A(const void* p, int offset = 0)
{
	const u32 v = static_cast<u32>(reinterpret_cast<uptr>(p)) + static_cast<u32>(offset);
	char buf[16];
	std::snprintf(buf, sizeof(buf), "%02x %02x %02x %02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
	return buf;
}
// An absolute operand as objdump writes it.
inline std::string Ds(const void* p, int offset = 0)
{
	char buf[24];
	std::snprintf(buf, sizeof(buf), "ds:0x%x", static_cast<u32>(reinterpret_cast<uptr>(p)) + static_cast<u32>(offset));
	return buf;
}

// Runs every case (setup, then the emission that is checked) and compares.
inline void Expect(const std::vector<Case>& cases)
{
	using EmitterTest::Bytes;
	std::vector<Bytes> emitted;
	Bytes all;
	std::vector<u32> starts;
	for (const Case& c : cases)
	{
		if (c.setup)
			EmitterTest::Emit(c.setup);
		emitted.push_back(EmitterTest::Emit(c.emit));
		starts.push_back(static_cast<u32>(all.size()));
		all.insert(all.end(), emitted.back().begin(), emitted.back().end());
	}
	const std::vector<EmitterTest::DisasmLine> lines = EmitterTest::Disassemble(all);
	for (size_t i = 0; i < cases.size(); ++i)
	{
		EXPECT_EQ(EmitterTest::Hex(emitted[i]), cases[i].hex) << cases[i].name;
		const u32 begin = starts[i];
		const u32 end = begin + static_cast<u32>(emitted[i].size());
		std::string text;
		for (const EmitterTest::DisasmLine& line : lines)
		{
			if (line.Offset < begin || line.Offset >= end)
				continue;
			if (!text.empty())
				text += "; ";
			text += line.Text;
		}
		EXPECT_EQ(text, cases[i].disasm) << cases[i].name;
	}
}
} // namespace CodeCheck
