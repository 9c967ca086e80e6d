#pragma once

// What the shader pack holds: for each id its profile, the template it is made from and the defines of its
// variant. Shared by the plug-in's tests and the tool that writes the pack at build time, so both agree on every id.

#include <string>
#include <vector>

#include "Utilities/Types.h"

namespace BriselPack
{
struct Program
{
	u32 id;
	std::string profile; // "vs_2_0" ... "ps_3_0": the first line of the text names it
	std::string name;    // the template, without ".glsl"
	bool vertex;
	std::vector<std::string> defines;
};

// Every program in ascending id order.
std::vector<Program> Contents();

// The text of a program: its profile line, the context and variant defines, the stage's prelude and the template.
std::string ProgramText(const Program& program, const std::string& prelude, const std::string& body);

// A template as the pack holds it: without its comment lines and the indentation of the others.
std::string Compact(const std::string& glsl);

// The pack: a count, {id, offset, size} records with ascending ids, the zero-ended texts in record order.
std::vector<u8> BuildPack(const std::vector<std::pair<u32, std::string>>& programs);
} // namespace BriselPack
