// Writes Brisel's shader pack from the program templates: one GLSL text per pack id (ShaderPackContents.cpp says
// which), in the pack's layout, which the plug-in links in as a blob; the templates go in without their comments.
// The output depends only on the templates. A template line `#include "name"` is replaced by the text of
// name.glsl (steps that several programs share).
//
// Usage: BriselShaderPackTool <template folder> pack.bin

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "ShaderPackContents.h"

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: %s <template folder> pack.bin\n", argv[0]);
		return 2;
	}
	std::map<std::string, std::string> files;
	const auto read = [&](const std::string& name) -> const std::string*
	{
		if (auto it = files.find(name); it != files.end())
			return &it->second;
		std::ifstream in(std::string(argv[1]) + "/" + name + ".glsl", std::ios::binary);
		if (!in)
		{
			std::fprintf(stderr, "%s: cannot read %s/%s.glsl\n", argv[0], argv[1], name.c_str());
			return nullptr;
		}
		std::stringstream text;
		text << in.rdbuf();
		return &(files[name] = BriselPack::Compact(text.str()));
	};
	// The template with its includes in place, each at most once.
	std::function<bool(const std::string&, std::string&, std::set<std::string>&)> expand =
		[&](const std::string& name, std::string& out, std::set<std::string>& seen)
	{
		if (!seen.insert(name).second)
			return true;
		const std::string* text = read(name);
		if (!text)
			return false;
		std::istringstream lines(*text);
		for (std::string line; std::getline(lines, line);)
		{
			const std::string directive = "#include \"";
			if (line.rfind(directive, 0) == 0 && line.size() > directive.size() && line.back() == '"')
			{
				if (!expand(line.substr(directive.size(), line.size() - directive.size() - 1), out, seen))
					return false;
			}
			else
				out += line + "\n";
		}
		return true;
	};
	std::vector<std::pair<u32, std::string>> programs;
	for (const BriselPack::Program& program : BriselPack::Contents())
	{
		const std::string* prelude = read(program.vertex ? "prelude_vertex" : "prelude_pixel");
		std::string body;
		std::set<std::string> seen;
		if (!prelude || !expand(program.name, body, seen))
			return 1;
		programs.emplace_back(program.id, BriselPack::ProgramText(program, *prelude, body));
	}
	const std::vector<u8> pack = BriselPack::BuildPack(programs);
	std::ofstream out(argv[2], std::ios::binary);
	out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
	if (!out)
	{
		std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
		return 1;
	}
	return 0;
}
