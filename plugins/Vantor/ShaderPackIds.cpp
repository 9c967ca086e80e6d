/*
 * Works out which programs the shader pack holds, writes out the source of one program, and packs
 * finished texts into a compressed block. PackContents lists the programs as ids, entry names,
 * sections and defines; SplitSections cuts the effect source into named pieces, and ProgramText
 * joins those pieces behind a program's defines. BuildShaderPack takes texts paired with ids and
 * lays them out after a directory. The functions share no state, so the caller carries results
 * from one step to the next and keeps the ids ascending.
 */
#include "ShaderPackIds.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <zlib.h>

namespace ShaderIds
{
namespace
{
// Indexed by id % 5, so the order has to follow the type numbers that TextureProgramId takes.
const char* const TypeNames[5] = {"32", "tex32", "clut32", "tex32to16", "tex16to8h"};
// Indexed by ClampMode; the null at 3 means ClampMixed adds no define.
const char* const ClampDefines[4] = {"REPEAT", "CLAMP", "REGION_REPEAT", nullptr};

// Decodes ids back into variants, the reverse of TextureProgramId. Id 245 gives offset 5 and group
// 24, which is type 0, bilinear, REPEAT, WRITE_DEPTH and TEST_AEM: 5 + 80 + 160 = 245.
void AddTexturePrograms(std::vector<ProgramDescription>& out)
{
	for (u32 id = 0; id < TextureProgramCount; ++id)
	{
		const u32 offset = id % 10, group = id / 10;
		// Offsets 0 to 4 are the five types without bilinear and 5 is type 0 with it. Offsets 6 to
		// 9 would be the other types with bilinear; they get no program, so their ids stay gaps.
		if (offset > 5)
			continue;
		const u32 type = offset % 5, bilinear = offset / 5;
		const u32 clamp = group % 4, fog = (group / 4) & 1, depth = (group / 8) & 1, aem = (group / 16) & 1,
				  exact = (group / 32) & 1, context = (group / 64) & 1;
		ProgramDescription p;
		p.id = id;
		p.stage = Stage::Fragment;
		p.entry = std::string(fog ? "TextureFog" : "Texture") + (bilinear ? "1_" : "0_") + TypeNames[type] + "PS";
		p.section = "TexturePS";
		p.defines.push_back("TEXTURE_TYPE " + std::to_string(type));
		if (bilinear)
			p.defines.push_back("BILINEAR");
		if (ClampDefines[clamp])
			p.defines.push_back(ClampDefines[clamp]);
		if (fog)
			p.defines.push_back("FOG");
		if (depth)
			p.defines.push_back("WRITE_DEPTH");
		if (aem)
			p.defines.push_back("TEST_AEM");
		if (exact)
			p.defines.push_back("EXACT_COLOR");
		if (context)
			p.defines.push_back("CTX1");
		out.push_back(p);
		// The accurate-decompression variants of the memory reads.
		if (type == 0)
		{
			// The first entry was stored as a copy, so changing p here leaves it intact. The
			// variant keeps the entry name, and its id from 2560 up lies clear of the 0 to 1279
			// range.
			p.id += AccurateOffset;
			p.defines.push_back("ACCURATE_DECOMPRESSION");
			out.push_back(p);
		}
	}
}

// Bit 0 of t selects texturing and bit 1 fog, matching the order of the names. Textured with fog,
// second context and depth gives 0x8003 + 0x1000 + 0x2000 = 0xB003.
void AddVertexPrograms(std::vector<ProgramDescription>& out)
{
	const char* const names[4] = {"RegularVS", "TextureVS", "RegularFogVS", "TextureFogVS"};
	for (u32 depth = 0; depth < 2; ++depth)
		for (u32 context = 0; context < 2; ++context)
			for (u32 t = 0; t < 4; ++t)
			{
				ProgramDescription p;
				p.id = VertexBase + t + (context ? VertexContext2 : 0) + (depth ? WriteDepth : 0);
				p.stage = Stage::Vertex;
				p.entry = names[t];
				p.section = "TextureVS";
				if (t & 1)
					p.defines.push_back("TEXTURE");
				if (t & 2)
					p.defines.push_back("FOG");
				if (depth)
					p.defines.push_back("WRITE_DEPTH");
				if (context)
					p.defines.push_back("CTX1");
				out.push_back(p);
			}
}

void Add(std::vector<ProgramDescription>& out, u32 id, Stage stage, const char* entry, const char* section,
		 std::vector<std::string> defines = {})
{
	// The values are positional and must follow the field order of ProgramDescription.
	out.push_back({id, stage, entry, section, std::move(defines)});
}
} // namespace

std::vector<ProgramDescription> PackContents()
{
	std::vector<ProgramDescription> out;
	AddTexturePrograms(out);
	AddVertexPrograms(out);
	Add(out, RegularPS, Stage::Fragment, "RegularPS", "RegularPS");
	Add(out, RegularFogPS, Stage::Fragment, "RegularFogPS", "RegularPS", {"FOG"});
	// The two constants share no bits, so the or acts as a sum: 0xA004, just past the
	// depth-writing vertex ids 0xA000 to 0xA003.
	Add(out, RegularPS | WriteDepth, Stage::Fragment, "RegularPS", "RegularPS", {"WRITE_DEPTH"});
	Add(out, RegularFogPS | WriteDepth, Stage::Fragment, "RegularFogPS", "RegularPS", {"FOG", "WRITE_DEPTH"});
	Add(out, BitBltVS, Stage::Vertex, "BitBltVS", "BitBltVS");
	Add(out, BitBltPS, Stage::Fragment, "BitBltPS", "BitBltPS");
	Add(out, BitBltDepthPS, Stage::Fragment, "BitBltDepthPS", "BitBltDepthPS");
	Add(out, CRTCTargPS, Stage::Fragment, "CRTCTargPS", "CRTCTargPS");
	Add(out, CRTCPS, Stage::Fragment, "CRTCPS", "CRTCPS");
	Add(out, CRTC24PS, Stage::Fragment, "CRTC24PS", "CRTC24PS");
	Add(out, ZeroPS, Stage::Fragment, "ZeroPS", "ZeroPS");
	Add(out, BaseTexturePS, Stage::Fragment, "BaseTexturePS", "BaseTexturePS");
	// The anti-aliased blit's slot holds the plain blit.
	Add(out, BitBltAAPS, Stage::Fragment, "BitBltPS", "BitBltPS");
	Add(out, CRTCTargInterPS, Stage::Fragment, "CRTCTargInterPS", "CRTCTargPS", {"INTERLACED"});
	Add(out, CRTCInterPS, Stage::Fragment, "CRTCInterPS", "CRTCPS", {"INTERLACED"});
	Add(out, CRTC24InterPS, Stage::Fragment, "CRTC24InterPS", "CRTC24PS", {"INTERLACED"});
	Add(out, BitBltDepthMRTPS, Stage::Fragment, "BitBltDepthMRTPS", "BitBltDepthMRTPS");
	Add(out, Convert16to32PS, Stage::Fragment, "Convert16to32PS", "Convert16to32PS");
	Add(out, Convert32to16PS, Stage::Fragment, "Convert32to16PS", "Convert32to16PS");
	Add(out, CRTCPS_Nearest, Stage::Fragment, "CRTCPS_Nearest", "CRTCPS_Nearest");
	Add(out, CRTCInterPS_Nearest, Stage::Fragment, "CRTCInterPS_Nearest", "CRTCPS_Nearest", {"INTERLACED"});
	// The accurate variants were appended between lower texture ids, so the list is out of order
	// until this sort; BuildShaderPack expects ascending ids.
	std::sort(out.begin(), out.end(),
			  [](const ProgramDescription& a, const ProgramDescription& b) { return a.id < b.id; });
	return out;
}

// Lines ahead of the first marker are dropped, a marker with no lines below it makes no entry, and
// a name that comes back appends to its earlier text.
std::map<std::string, std::string> SplitSections(const std::string& source)
{
	std::map<std::string, std::string> sections;
	std::istringstream in(source);
	std::string current, line;
	while (std::getline(in, line))
	{
		bool marker = false;
		for (const char* prefix : {"//@section ", "//@entry "})
			if (line.rfind(prefix, 0) == 0)
			{
				// The name is the whole rest of the line, trailing blanks included.
				current = line.substr(std::strlen(prefix));
				marker = true;
				break;
			}
		if (!marker && !current.empty())
			sections[current] += line + "\n";
	}
	return sections;
}

// A section that is not in the map adds nothing and raises no error here, so a misspelt name shows
// up only when the program is compiled.
std::string ProgramText(const ProgramDescription& program, const std::map<std::string, std::string>& sections)
{
	const bool vertex = program.stage == Stage::Vertex;
	auto section = [&](const std::string& name)
	{
		const auto found = sections.find(name);
		return found == sections.end() ? std::string() : found->second;
	};
	std::ostringstream text;
	// GLSL wants the version line ahead of other code, and the defines must come before the
	// sections whose conditionals test them.
	text << "#version 120\n#extension GL_ARB_texture_rectangle : enable\n";
	text << "// " << program.entry << " (" << (vertex ? "vertex" : "fragment") << " program 0x" << std::hex
		 << program.id << std::dec << ")\n";
	for (const std::string& define : program.defines)
		text << "#define " << define << "\n";
	text << section("common") << section(vertex ? "vertex" : "fragment") << section(program.section);
	// Calls the function named after the section, not the entry: RegularFogPS runs RegularPS()
	// with FOG defined.
	text << "void main()\n{\n\t" << program.section << "();\n}\n";
	return text.str();
}

std::vector<u8> BuildShaderPack(const std::vector<PackEntry>& entries)
{
	// Writes the low byte first whatever the host's byte order. It takes the vector and an index
	// because inserting texts can move the storage.
	auto put32 = [](std::vector<u8>& out, size_t at, u32 value)
	{
		for (int i = 0; i < 4; ++i)
			out[at + i] = static_cast<u8>(value >> (8 * i));
	};
	// Reserves the directory at 12 bytes an entry, so with two entries the first text starts at
	// offset 24.
	std::vector<u8> unpacked(entries.size() * 12);
	for (size_t i = 0; i < entries.size(); ++i)
	{
		std::string body = entries[i].text;
		body.push_back('\0');
		// A text of 4 characters is 5 bytes with its NUL and grows to 8; the stored size counts
		// the padding.
		while (body.size() % 4)
			body.push_back('\0');
		put32(unpacked, i * 12, entries[i].id);
		// The current end of the data is this text's offset, so it has to be recorded before the
		// insert below.
		put32(unpacked, i * 12 + 4, static_cast<u32>(unpacked.size()));
		put32(unpacked, i * 12 + 8, static_cast<u32>(body.size()));
		unpacked.insert(unpacked.end(), body.begin(), body.end());
	}
	// The worst-case size makes room first; compress2 then replaces packedSize with the real
	// length, which the resize and the header use.
	uLongf packedSize = compressBound(unpacked.size());
	std::vector<u8> pack(12 + packedSize);
	// A zlib failure yields an empty vector, which a caller can tell from a pack because even one
	// without entries has a 12-byte header.
	if (compress2(pack.data() + 12, &packedSize, unpacked.data(), unpacked.size(), Z_BEST_COMPRESSION) != Z_OK)
		return {};
	pack.resize(12 + packedSize);
	put32(pack, 0, static_cast<u32>(entries.size()));
	put32(pack, 4, static_cast<u32>(packedSize));
	put32(pack, 8, static_cast<u32>(unpacked.size()));
	return pack;
}
} // namespace ShaderIds
