#pragma once

// The functions a shared library exports, as its dynamic symbol table lists them (nm -D --defined-only).

#include <cstdio>
#include <set>
#include <string>

inline std::set<std::string> DefinedExports(const char* nm, const char* library)
{
	std::set<std::string> names;
	const std::string command = std::string(nm) + " -D --defined-only '" + library + "'";
	FILE* pipe = popen(command.c_str(), "r");
	if (!pipe)
		return names;
	char line[512];
	while (std::fgets(line, sizeof(line), pipe))
	{
		char type = 0;
		char name[400];
		unsigned long address;
		if (std::sscanf(line, "%lx %c %399s", &address, &type, name) == 3 && (type == 'T' || type == 'W'))
			names.insert(name);
	}
	pclose(pipe);
	return names;
}
