/*
 * Enumerates the shader program variants with their ids and packs program texts into one binary.
 * Contents builds the sorted list, ProgramText assembles the source of an entry, and Compact
 * strips a template's text. BuildPack writes its records in the order given and does not sort, so
 * the caller must pass ascending ids, the order in which Contents returns them.
 */
#include "ShaderPackContents.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace BriselPack
{
namespace
{
const char* const PixelProfiles[4] = {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};

std::string Hex(const char* prefix, u32 id)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%s%04x", prefix, id);
	return text;
}
} // namespace

std::vector<Program> Contents()
{
	std::vector<Program> programs;
	// The draw's pixel programs: type + 5 bilinear + 10 clamp mode + 40 fog + 80 depth + 160 TEXA alpha + 320 exact
	// test + 640 context, 1280 per profile. The lowest profile has no bilinear or exact-test forms.
	static const char* const ClampDefines[4] = {"REPEAT", "CLAMP", "REGION_REPEAT", "CLAMP_THEN_REPEAT"};
	for (u32 level = 0; level < 4; ++level)
		for (u32 key = 0; key < 1280; ++key)
		{
			// The key is a mixed-radix number: 697 = 640 + 40 + 10 + 5 + 2 is context 1, fog,
			// CLAMP, bilinear, type 2.
			const u32 type = key % 5, bilinear = key / 5 % 2, clamp = key / 10 % 4, fog = key / 40 % 2;
			const u32 depth = key / 80 % 2, texa = key / 160 % 2, exact = key / 320 % 2, context = key / 640;
			// Skipped keys leave gaps, so an id stays level * 1280 + key; the highest, 5119, is
			// below the fixed programs' 0x8000.
			if (level == 0 && (bilinear || exact))
				continue;
			Program p{level * 1280 + key, PixelProfiles[level], "draw_ps", false, {}};
			p.defines = {"CTX " + std::to_string(context), "TEXTURE_TYPE " + std::to_string(type), ClampDefines[clamp]};
			if (bilinear)
				p.defines.push_back("BILINEAR");
			if (fog)
				p.defines.push_back("FOG");
			if (depth)
				p.defines.push_back("WRITE_DEPTH");
			if (texa)
				p.defines.push_back("TEST_AEM");
			if (exact)
				p.defines.push_back("EXACT_COLOR");
			programs.push_back(std::move(p));
		}

	// The fixed programs: 0x1000 context 2, 0x2000 the depth-writing form, 0x4000 the shader model 3 set.
	const struct
	{
		u32 id;
		const char* name;
		// When false, the program is listed for ps_2_0 only.
		bool bothSets;
		std::vector<std::string> defines;
	} fixedPixel[] = {
		{0x8004, "untextured_ps", true, {}},
		{0x8005, "untextured_ps", true, {"FOG"}},
		{0xa004, "untextured_ps", true, {"WRITE_DEPTH"}},
		{0xa005, "untextured_ps", true, {"FOG", "WRITE_DEPTH"}},
		{0x8007, "memory_update_ps", false, {}},
		{0x8009, "depth_ps", false, {}},
		{0x800a, "crtc_target_ps", false, {}},
		{0x800b, "crtc_memory_ps", false, {}},
		{0x800c, "crtc24_ps", false, {}},
		{0x800e, "one_color_ps", true, {}},
		{0x800f, "texture_color_ps", false, {}},
		{0x8010, "memory_update_ps", false, {"SPACED"}},
		{0x8012, "crtc_target_ps", false, {"INTERLACED"}},
		{0x8013, "crtc_memory_ps", false, {"INTERLACED"}},
		{0x8014, "crtc24_ps", false, {"INTERLACED"}},
		{0x8016, "depth_ps", false, {"WRITE_DEPTH"}},
		{0x8017, "depth_ps", false, {"COPY"}},
		{0x8018, "depth_ps", false, {"COPY", "WRITE_DEPTH"}},
		{0x8020, "convert_ps", false, {}},
		{0x8021, "convert_ps", false, {"TO16"}},
	};
	for (u32 set : {0u, 0x4000u})
	{
		for (u32 form = 0; form < 4; ++form)
			for (u32 variant = 0; variant < 4; ++variant)
			{
				// Bit 0 of form is the context and bit 1 the depth form, so form 3, variant 1 of
				// the second set is 0xf001. The variants take the low bytes 0 to 3, which no other
				// fixed program uses.
				const u32 id = 0x8000 | set | form << 12 | variant;
				Program p{id, set ? "vs_3_0" : "vs_2_0", "draw_vs", true, {"CTX " + std::to_string(form & 1)}};
				if (variant & 1)
					p.defines.push_back("TEXTURE");
				if (variant & 2)
					p.defines.push_back("FOG");
				if (form & 2)
					p.defines.push_back("WRITE_DEPTH");
				programs.push_back(std::move(p));
			}
		if (!set)
			programs.push_back({0x8006, "vs_2_0", "quad_vs", true, {"CTX 0"}});
		for (const auto& f : fixedPixel)
			if (!set || f.bothSets)
			{
				Program p{f.id | set, set ? "ps_3_0" : "ps_2_0", f.name, false, {"CTX 0"}};
				p.defines.insert(p.defines.end(), f.defines.begin(), f.defines.end());
				programs.push_back(std::move(p));
			}
	}
	// The programs were appended out of id order. No two ids are equal, so the unstable sort has
	// one possible result.
	std::sort(programs.begin(), programs.end(), [](const Program& a, const Program& b) { return a.id < b.id; });
	return programs;
}

std::string ProgramText(const Program& program, const std::string& prelude, const std::string& body)
{
	std::string text = "// " + program.profile + " " + Hex(program.vertex ? "vs" : "ps", program.id) + "\n";
	// The defines come first so that they hold in both the prelude and the body.
	for (const std::string& define : program.defines)
		text += "#define " + define + "\n";
	return text + prelude + body;
}

std::string Compact(const std::string& glsl)
{
	std::string out;
	size_t at = 0;
	while (at < glsl.size())
	{
		size_t end = glsl.find('\n', at);
		if (end == std::string::npos)
			end = glsl.size();
		const size_t first = glsl.find_first_not_of(" \t", at);
		// On a blank line first is the newline itself or npos, so the test drops it. Only comments
		// that start a line go; one after code stays.
		if (first < end && glsl.compare(first, 2, "//") != 0)
			out.append(glsl, first, end - first).push_back('\n');
		at = end + 1;
	}
	return out;
}

std::vector<u8> BuildPack(const std::vector<std::pair<u32, std::string>>& programs)
{
	std::vector<u8> pack(4 + 12 * programs.size());
	// Takes data() anew on each call, because the inserts below may move the buffer.
	const auto put = [&](size_t at, u32 v) { std::memcpy(pack.data() + at, &v, 4); };
	put(0, static_cast<u32>(programs.size()));
	for (size_t i = 0; i < programs.size(); ++i)
	{
		const std::string& text = programs[i].second;
		put(4 + 12 * i, programs[i].first);
		// Read before the text is appended, when the pack's size is where the text will start.
		// With two programs and a first text of 10 characters, the offsets are 4 + 24 = 28 and 28
		// + 11 = 39, as the size counts the final zero.
		put(8 + 12 * i, static_cast<u32>(pack.size()));
		put(12 + 12 * i, static_cast<u32>(text.size() + 1));
		pack.insert(pack.end(), text.begin(), text.end());
		pack.push_back(0);
	}
	return pack;
}
} // namespace BriselPack
