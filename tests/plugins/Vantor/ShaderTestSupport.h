#pragma once

// Drawing with the plug-in's programs in the shader tests: a target of its own, vertices in the layout of the
// draws, memory textures made the way the memory-texture cache makes them, and the float32 models of the
// programs' arithmetic that the pictures are compared with.

#include <cmath>
#include <vector>

#include "GlFunctions.h"
#include "GlTestSupport.h"
#include "TextureSetup.h"
#include "VantorShaders.h"
#include "VertexKick.h"

// ---------------------------------------------------------------------------------------------------------
// Drawing

// A colour target of its own (RGBA8 or RGBA32F rectangle texture), optionally with a depth buffer, bound for
// drawing with the viewport on it.
struct DrawTarget
{
	DrawTarget(s32 width, s32 height, bool floats = false, bool depth = false);
	~DrawTarget();
	// RGBA bytes (or floats) of the target, bottom row first.
	std::vector<u8> Bytes() const;
	std::vector<float> Floats() const;
	std::vector<float> Depths() const;
	GLuint framebuffer = 0, texture = 0, depthBuffer = 0;
	s32 width, height;
};

// Maps the draws' vertex positions (1/8 pixel) onto the target: x and y in pixels from the top left.
void SetPixelPositions(u32 context, s32 width, s32 height);

// A vertex at pixel (x, y) with its colour, depth, texture coordinates and fog.
GpuVertex Vertex(float x, float y, u32 rgba = 0xFFFFFFFF, u32 z = 0, float s = 0, float t = 0, float q = 1,
				 u8 fog = 255);

// Draws the vertices with the two programs (the pixel program's parameters already set): position 4 shorts,
// colour 4 bytes, secondary colour (the depth bytes) 4 bytes, texture coordinates 3 floats, stride 28.
void DrawVertices(ShaderProgram* vertexProgram, ShaderProgram* pixelProgram, const std::vector<GpuVertex>& vertices,
				  GLenum mode = GL_TRIANGLE_STRIP);
// A rectangle of pixels [x0, x1) x [y0, y1) with texture coordinates s0..s1, t0..t1.
std::vector<GpuVertex> Sprite(float x0, float y0, float x1, float y1, float s0 = 0, float t0 = 0, float s1 = 1,
							  float t1 = 1, u32 rgba = 0xFFFFFFFF);

// The blit vertex program's quad over the whole target, the source coordinate tex0 = (s, t) x tex.xy + tex.zw with
// s, t from 0 (left, top) to 1.
void DrawBlit(ShaderProgram* pixelProgram, const float tex[4], const float trans[4] = nullptr);

// ---------------------------------------------------------------------------------------------------------
// Memory textures

// The rows of GS memory under a texture, uploaded as the memory-texture cache uploads them for a draw: raw 32-bit
// words (RGBA8), 16-bit texels (RGB5_A1, 1_5_5_5_REV; the 16-bit depth formats too), CLUT formats expanded
// through the CLUT copy (32-bit CLUT at csa).
struct TestMemoryTexture
{
	GLuint texture = 0;
	MemoryTextureShape shape = {};
	s32 rows = 0;
	std::vector<u32> clut32;
	~TestMemoryTexture();
};
void MakeMemoryTexture(TestMemoryTexture& out, u32 psm, u32 tbp0, u32 tbw, u32 tw, u32 th, u32 csa = 0);

// Writes width x height pixels of random values through the host-to-local transfer.
void UploadRandomTexture(u32 psm, u32 tbp0, u32 tbw, u32 width, u32 height, u32 seed);

// ---------------------------------------------------------------------------------------------------------
// Models

struct V4
{
	float x, y, z, w;
};

inline float Fract(float v)
{
	return v - std::floor(v);
}
inline float Trunc(float v)
{
	return (v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f) * std::floor(std::fabs(v));
}
inline float GsModModel(float a, float m)
{
	const float sign = a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f;
	return sign * Fract(std::fabs(a / m)) * std::fabs(m);
}

// Nearest texel of a texture of w x h RGBA8 texels: (column, row) in texels, clamped to the edges.
inline s32 ClampTexel(float coordinate, s32 size)
{
	const s32 i = static_cast<s32>(std::floor(coordinate));
	return i < 0 ? 0 : i >= size ? size - 1 : i;
}

// The GS memory fetch of the programs on the CPU: the memory texture texel (column, row) that the program reads
// for page position Q, with the block texture as the device made it.
struct FetchModel
{
	const std::vector<float>* blocks; // 128 x 512 floats
	MemoryReadParameters p;
	s32 texWidth, texHeight;
	bool accurate = false;

	void TexelAtPage(float qx, float qy, s32& column, s32& row) const;
	void Texel(float px, float py, s32& column, s32& row) const
	{
		TexelAtPage(px * (1.0f / 128), py * (1.0f / 512), column, row);
	}
};

// A texture as the programs sample it: RGBA floats, nearest filtering; rectangle textures take texel
// coordinates and clamp at the edges, 2D and 3D ones take normalised coordinates and clamp or repeat.
struct ModelTexture
{
	s32 width = 1, height = 1, depth = 1;
	bool normalised = false;
	bool repeat = false;
	std::vector<V4> texels;

	V4 At(s32 x, s32 y, s32 z = 0) const { return texels[(static_cast<size_t>(z) * height + y) * width + x]; }
	V4 Sample(float x, float y, float z = 0.0f) const;
	// From RGBA8 bytes, bottom row first as GL reads them when bottomFirst, else top row first.
	static ModelTexture FromBytes(s32 width, s32 height, const std::vector<u8>& rgba);
};

// The RGBA bytes of the bound texture of the target (level 0), row 0 first.
std::vector<u8> TextureBytes(GLenum target, GLuint texture, s32 width, s32 height, s32 depth = 1);

// |a - b| per component within the tolerance.
inline bool Near(const V4& a, const V4& b, float tolerance)
{
	return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
		   std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}
inline V4 Clamped(V4 v)
{
	auto c = [](float f) { return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f; };
	return {c(v.x), c(v.y), c(v.z), c(v.w)};
}
inline V4 ByteColour(const u8* p)
{
	return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}
