#pragma once

// The program ids of the shader pack and what each one is: its entry point, its stage and the defines of its
// variant. Shared by the plug-in and by the tool that writes the pack, so both agree on every id.

#include <map>
#include <string>
#include <vector>

#include "Utilities/Types.h"

namespace ShaderIds
{
// Texture pixel programs: type + 5 bilinear + 10 clamp + 40 fog + 80 depth + 160 AEM + 320 exact + 640 context.
constexpr u32 TextureProgramCount = 1280;
constexpr u32 AccurateOffset = 2560;
// Vertex programs: VertexBase + t (0 regular, 1 textured, 2 regular with fog, 3 textured with fog).
constexpr u32 VertexBase = 0x8000;
constexpr u32 VertexContext2 = 0x1000;
constexpr u32 WriteDepth = 0x2000;
constexpr u32 RegularPS = 0x8004;
constexpr u32 RegularFogPS = 0x8005;
constexpr u32 BitBltVS = 0x8006;
constexpr u32 BitBltPS = 0x8007;
constexpr u32 BitBltDepthPS = 0x8009;
constexpr u32 CRTCTargPS = 0x800A;
constexpr u32 CRTCPS = 0x800B;
constexpr u32 CRTC24PS = 0x800C;
constexpr u32 ZeroPS = 0x800E;
constexpr u32 BaseTexturePS = 0x800F;
constexpr u32 BitBltAAPS = 0x8010;
constexpr u32 CRTCTargInterPS = 0x8012;
constexpr u32 CRTCInterPS = 0x8013;
constexpr u32 CRTC24InterPS = 0x8014;
constexpr u32 BitBltDepthMRTPS = 0x8016;
constexpr u32 Convert16to32PS = 0x8020;
constexpr u32 Convert32to16PS = 0x8021;
constexpr u32 CRTCPS_Nearest = 0x8022;
constexpr u32 CRTCInterPS_Nearest = 0x8023;

enum ClampMode : u32
{
	ClampRepeat = 0,
	ClampClamp = 1,
	ClampRegionRepeat = 2,
	ClampMixed = 3, // two different modes, neither REGION_REPEAT
};

// The clamp mode of a program from the wrap modes WMS and WMT (0 REPEAT, 1 CLAMP, 2 REGION_CLAMP, 3 REGION_REPEAT).
// CLAMP and REGION_CLAMP are one class (both clamp, to different extents); axes of one class share the class's
// mode, others the mode that handles both.
constexpr u32 ClampModeOf(u32 wms, u32 wmt)
{
	constexpr u32 classes[4] = {ClampRepeat, ClampClamp, ClampClamp, ClampRegionRepeat};
	const u32 s = classes[wms & 3], t = classes[wmt & 3];
	if (s == t)
		return s;
	return (s == ClampRegionRepeat || t == ClampRegionRepeat) ? ClampRegionRepeat : ClampMixed;
}

constexpr u32 TextureProgramId(u32 type, u32 bilinear, u32 clampMode, u32 fog, u32 writeDepth, u32 testAem,
							   u32 exactColor, u32 context)
{
	return type + 5 * bilinear + 10 * clampMode + 40 * fog + 80 * writeDepth + 160 * testAem + 320 * exactColor +
		   640 * context;
}

enum class Stage
{
	Vertex,
	Fragment,
};

struct ProgramDescription
{
	u32 id;
	Stage stage;
	std::string entry;   // the entry point's name, as the programs were always called
	std::string section; // the section of the effect source that holds it
	std::vector<std::string> defines;
};

// Every program of the pack, ascending by id (1061 of them).
std::vector<ProgramDescription> PackContents();

// The program text of one pack entry from the sections of the effect source (name -> text): the version line,
// the variant's defines, the common and stage sections, the entry's section and a main() calling it.
std::string ProgramText(const ProgramDescription& program, const std::map<std::string, std::string>& sections);

// Splits an effect source at its "//@section name" and "//@entry name" lines.
std::map<std::string, std::string> SplitSections(const std::string& source);

struct PackEntry
{
	u32 id;
	std::string text; // without its NUL
};

// The pack of the given entries (ascending ids): {count, compressed size, unpacked size, zlib stream}; the
// unpacked data holds the entries {id, offset, size}, then each text NUL-terminated and padded to 4 bytes.
std::vector<u8> BuildShaderPack(const std::vector<PackEntry>& entries);
} // namespace ShaderIds
