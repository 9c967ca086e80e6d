#pragma once

// A GNU message catalogue (.mo) built in memory from the given pairs, with the UTF-8 header entry added; tests
// hand it to the toolkit's translation loader instead of shipping catalogue files.

#include <cstdint>
#include <map>
#include <string>

inline std::string BuildMessageCatalog(const std::map<std::string, std::string>& pairs)
{
	std::map<std::string, std::string> all(pairs);
	all[""] = "Content-Type: text/plain; charset=UTF-8\n";
	const uint32_t n = static_cast<uint32_t>(all.size());
	const uint32_t origTable = 28, transTable = origTable + 8 * n, strings = transTable + 8 * n;

	std::string head(28, '\0'), tables(16 * n, '\0'), text;
	auto put32 = [](std::string& s, size_t at, uint32_t v)
	{
		for (int i = 0; i < 4; ++i)
			s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
	};
	put32(head, 0, 0x950412de);
	put32(head, 8, n);
	put32(head, 12, origTable);
	put32(head, 16, transTable);
	put32(head, 24, strings);

	uint32_t i = 0;
	for (const auto& [orig, trans] : all) // keys sorted, as the format wants
	{
		put32(tables, 8 * i, static_cast<uint32_t>(orig.size()));
		put32(tables, 8 * i + 4, strings + static_cast<uint32_t>(text.size()));
		text += orig + '\0';
		++i;
	}
	i = 0;
	for (const auto& [orig, trans] : all)
	{
		put32(tables, 8 * n + 8 * i, static_cast<uint32_t>(trans.size()));
		put32(tables, 8 * n + 8 * i + 4, strings + static_cast<uint32_t>(text.size()));
		text += trans + '\0';
		++i;
	}
	return head + tables + text;
}
