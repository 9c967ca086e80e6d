// The pack built into the library. Its programs are GLSL 3.30 texts for the drawing layer, each headed by the
// line "// <profile> <name>" that gives the profile the device must offer. For now every vertex program passes its
// position through and every pixel program gives one colour (the one-colour constant c25): the draw's families
// and the fixed programs' arithmetic take their places program by program.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BriselShaders.h"

namespace
{
const char* const PixelProfiles[4] = {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};

std::string VertexProgram(u32 id)
{
	char head[64];
	std::snprintf(head, sizeof(head), "// %s vs%04x\n", (id & 0x4000) ? "vs_3_0" : "vs_2_0", id);
	return std::string(head) +
		   "out vec4 colour;\nout vec4 uv;\n"
		   "void main() { gl_Position = vec4(POSITION.xyz, 1.0); colour = COLOR0; uv = TEXCOORD1; }\n";
}

std::string PixelProgram(const char* profile, const char* name)
{
	return std::string("// ") + profile + " " + name + "\nin vec4 colour;\nin vec4 uv;\n" +
		   "void main() { oC0 = c25; oC1 = c25; }\n";
}

std::vector<u8> BuildPack()
{
	std::vector<std::pair<u32, std::string>> programs;
	for (u32 level = 0; level < 4; ++level)
		for (u32 key = 0; key < PixelShaderKeys; ++key)
			programs.emplace_back(level * PixelShaderKeys + key,
								  PixelProgram(PixelProfiles[level], ("draw" + std::to_string(key)).c_str()));
	for (u32 set : {0u, 0x4000u})
	{
		for (u32 form : {0u, 0x1000u, 0x2000u, 0x3000u})
			for (u32 variant = 0; variant < 4; ++variant)
				programs.emplace_back(0x8000 | set | form | variant, VertexProgram(0x8000 | set | form | variant));
		for (u32 id : {0x8004u, 0x8005u, 0xa004u, 0xa005u, 0x800eu})
			programs.emplace_back(id | set, PixelProgram(set ? "ps_3_0" : "ps_2_0", "fixed"));
	}
	programs.emplace_back(0x8006, VertexProgram(0x8006));
	for (u32 id : {0x8007u, 0x8009u, 0x800au, 0x800bu, 0x800cu, 0x800fu, 0x8010u, 0x8012u, 0x8013u, 0x8014u, 0x8016u,
				   0x8017u, 0x8018u, 0x8020u, 0x8021u})
		programs.emplace_back(id, PixelProgram("ps_2_0", "fixed"));
	std::sort(programs.begin(), programs.end());

	std::vector<u8> pack(4 + 12 * programs.size());
	const auto put = [&](size_t at, u32 v) { std::memcpy(pack.data() + at, &v, 4); };
	put(0, static_cast<u32>(programs.size()));
	for (size_t i = 0; i < programs.size(); ++i)
	{
		const std::string& text = programs[i].second;
		put(4 + 12 * i, programs[i].first);
		put(8 + 12 * i, static_cast<u32>(pack.size()));
		put(12 + 12 * i, static_cast<u32>(text.size() + 1));
		pack.insert(pack.end(), text.begin(), text.end());
		pack.push_back(0);
	}
	return pack;
}
} // namespace

std::span<const u8> BuiltInShaderPack()
{
	static const std::vector<u8> pack = BuildPack();
	return pack;
}
