// Writes Vantor's shader pack from the effect source: one program text per pack entry (ShaderPackIds.h says which),
// zlib-compressed into the pack's layout, which the plug-in links in as a blob.
//
// Usage: VantorShaderPackTool gshw.glsl pack.bin

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ShaderPackIds.h"

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: %s gshw.glsl pack.bin\n", argv[0]);
		return 2;
	}
	std::ifstream in(argv[1]);
	if (!in)
	{
		std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
		return 1;
	}
	std::stringstream source;
	source << in.rdbuf();
	const auto sections = ShaderIds::SplitSections(source.str());

	std::vector<ShaderIds::PackEntry> entries;
	for (const ShaderIds::ProgramDescription& program : ShaderIds::PackContents())
	{
		if (!sections.count(program.section))
		{
			std::fprintf(stderr, "%s: no section %s for program 0x%x\n", argv[0], program.section.c_str(), program.id);
			return 1;
		}
		entries.push_back({program.id, ShaderIds::ProgramText(program, sections)});
	}
	const std::vector<u8> pack = ShaderIds::BuildShaderPack(entries);
	if (pack.empty())
	{
		std::fprintf(stderr, "%s: compression failed\n", argv[0]);
		return 1;
	}
	std::ofstream out(argv[2], std::ios::binary);
	out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
	if (!out)
	{
		std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
		return 1;
	}
	return 0;
}
