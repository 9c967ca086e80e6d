/*
 * Draws with the plug-in's shader programs into separate targets and models their texture reads on
 * the CPU, so that tests can compare the two. A test makes a DrawTarget, which stays bound with
 * plain GL state, sets the program parameters, draws with DrawVertices or DrawBlit and reads the
 * pixels back. UploadRandomTexture fills GS memory and MakeMemoryTexture turns its rows into a GL
 * texture, while FetchModel and ModelTexture predict the texels read. The drawing parts need a
 * current GL context and the device's programs.
 */
#include "ShaderTestSupport.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "GsClut.h"
#include "GsHostLocal.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "GsPsm.h"
#include "VantorDevice.h"

DrawTarget::DrawTarget(s32 w, s32 h, bool floats, bool depth) : width(w), height(h)
{
	gl.GenTextures(1, &texture);
	gl.BindTexture(GL_TEXTURE_2D, texture);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexImage2D(GL_TEXTURE_2D, 0, floats ? GL_RGBA32F_ARB : GL_RGBA8, w, h, 0, GL_RGBA,
				  floats ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
	gl.GenFramebuffersEXT(1, &framebuffer);
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
	gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
	if (depth)
	{
		gl.GenRenderbuffersEXT(1, &depthBuffer);
		gl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, depthBuffer);
		gl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, w, h);
		gl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthBuffer);
	}
	const GLenum buffer = GL_COLOR_ATTACHMENT0_EXT;
	gl.DrawBuffers(1, &buffer);
	gl.Viewport(0, 0, w, h);
	// A clear obeys the scissor and the colour mask, so both are reset before it. A test that
	// needs depth testing or blending turns it on after construction.
	gl.Disable(GL_SCISSOR_TEST);
	gl.Disable(GL_BLEND);
	gl.Disable(GL_ALPHA_TEST);
	gl.Disable(GL_STENCIL_TEST);
	gl.Disable(GL_CULL_FACE);
	gl.Disable(GL_DEPTH_TEST);
	gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	gl.ClearColor(0, 0, 0, 0);
	gl.ClearDepth(1.0);
	gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

DrawTarget::~DrawTarget()
{
	// Deleting the bound framebuffer would leave the binding at 0, so the device's own is bound
	// first.
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, Device.renderFramebuffer);
	gl.DeleteFramebuffersEXT(1, &framebuffer);
	gl.DeleteTextures(1, &texture);
	if (depthBuffer)
		gl.DeleteRenderbuffersEXT(1, &depthBuffer);
}

std::vector<u8> DrawTarget::Bytes() const
{
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
	return ReadRgba(0, 0, width, height);
}

std::vector<float> DrawTarget::Floats() const
{
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
	std::vector<float> values(static_cast<size_t>(width) * height * 4);
	gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, values.data());
	return values;
}

std::vector<float> DrawTarget::Depths() const
{
	// Needs a target made with depth; without a depth buffer the read fails and the zeros stay.
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
	std::vector<float> values(static_cast<size_t>(width) * height);
	gl.ReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
	return values;
}

void SetPixelPositions(u32 context, s32 width, s32 height)
{
	// Positions count in eighths of a pixel, so the scale turns the full width into 2 and the
	// offset moves it to -1..1. At width 64, pixel 16 is stored as 128, which gives 0.5 - 1 =
	// -0.5. The negative y scale puts y = 0 at the top.
	SetParameter4(PosXYParam[context & 1], "g_fPosXY", 0.25f / static_cast<float>(width),
				  -0.25f / static_cast<float>(height), -1.0f, 1.0f);
}

GpuVertex Vertex(float x, float y, u32 rgba, u32 z, float s, float t, float q, u8 fog)
{
	GpuVertex v = {};
	// Stored in 16 bits as eighths: 10.5 becomes 84, and positions must stay below 4096.
	v.x = static_cast<s16>(std::lround(x * 8));
	v.y = static_cast<s16>(std::lround(y * 8));
	// Spreads the fog byte over the positive range of a short: 255 gives 32767, 0 gives 127.
	v.fog = static_cast<s16>((fog << 7) | 0x7F);
	v.rgba = rgba;
	v.z = z;
	v.s = s;
	v.t = t;
	v.q = q;
	return v;
}

std::vector<GpuVertex> Sprite(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1, u32 rgba)
{
	return {Vertex(x0, y0, rgba, 0, s0, t0), Vertex(x1, y0, rgba, 0, s1, t0), Vertex(x0, y1, rgba, 0, s0, t1),
			Vertex(x1, y1, rgba, 0, s1, t1)};
}

namespace
{
void PointArrays()
{
	// The addresses are byte offsets into the bound array buffer, so the caller binds its buffer
	// first.
	gl.VertexPointer(4, GL_SHORT, sizeof(GpuVertex), reinterpret_cast<const void*>(0));
	gl.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(8));
	gl.SecondaryColorPointerEXT(4, GL_UNSIGNED_BYTE, sizeof(GpuVertex), reinterpret_cast<const void*>(12));
	gl.TexCoordPointer(3, GL_FLOAT, sizeof(GpuVertex), reinterpret_cast<const void*>(16));
}
} // namespace

void DrawVertices(ShaderProgram* vertexProgram, ShaderProgram* pixelProgram, const std::vector<GpuVertex>& vertices,
				  GLenum mode)
{
	GLuint buffer = 0;
	gl.GenBuffers(1, &buffer);
	gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
	gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(GpuVertex)), vertices.data(),
				  GL_STREAM_DRAW);
	PointArrays();
	BindVertexProgram(vertexProgram);
	BindPixelProgram(pixelProgram);
	EnableProfiles();
	gl.DrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
	gl.Finish();
	gl.BindBuffer(GL_ARRAY_BUFFER, 0);
	gl.DeleteBuffers(1, &buffer);
}

void DrawBlit(ShaderProgram* pixelProgram, const float tex[4], const float trans[4])
{
	SetParameter4(BitBltPosParam, "g_fBitBltPos", 1.0f / 32767, 1.0f / 32767, 0.0f, 0.0f);
	SetParameter4(BitBltTexParam, "g_fBitBltTex", tex);
	const float none[4] = {0, 0, 0, 0};
	// Set even when trans is null, or the value of an earlier blit would stay in the parameter.
	SetParameter4(BitBltTransParam, "g_fBitBltTrans", trans ? trans : none);
	gl.BindBuffer(GL_ARRAY_BUFFER, Device.quadVertexBuffer);
	PointArrays();
	BindVertexProgram(ProgramBitBltVS);
	BindPixelProgram(pixelProgram);
	EnableProfiles();
	gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
	gl.Finish();
	gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

TestMemoryTexture::~TestMemoryTexture()
{
	if (texture)
		gl.DeleteTextures(1, &texture);
}

void MakeMemoryTexture(TestMemoryTexture& out, u32 psm, u32 tbp0, u32 tbw, u32 tw, u32 th, u32 csa)
{
	const s32 W = MemoryTextureWidth;
	const GsMemoryRange range = GetRectMemAddress(static_cast<s32>(psm), static_cast<s32>(tbp0), 0, 0,
												  static_cast<s32>(tw), static_cast<s32>(th), static_cast<s32>(tbw));
	const s32 end = std::min<s32>(range.end, GsMemorySize);
	// Takes whole rows, the start rounded down and the end up: a range from 1.5 to 2.5 rows gives
	// first = 1, last = 3 and so 2 rows.
	const s32 first = range.start / (W * 4);
	const s32 last = (end + W * 4 - 1) / (W * 4);
	out.rows = last - first;
	const u32 texelsPerWord = psm == PSMT8 ? 4 : psm == PSMT4 ? 8 : (psm & 7) == 2 ? 2 : 1;
	out.shape = {first, W * static_cast<s32>(texelsPerWord), 1};
	const u8* rows = GsLocalMemory + static_cast<size_t>(first) * W * 4;
	const size_t texels = static_cast<size_t>(out.shape.texWidth) * out.rows;

	gl.GenTextures(1, &out.texture);
	gl.BindTexture(GL_TEXTURE_RECTANGLE, out.texture);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP);
	gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP);
	if ((psm & 7) > 2)
	{
		const u32 entries = (psm & 3) == 3 ? 256 : 16;
		// One step of csa is 16 entries of 4 bytes, and the copy stops at entry 256: csa 12 leaves
		// 64 entries for an 8-bit format. ClutCopy must already hold the palette.
		out.clut32.resize(std::min((16 - (csa & 15)) * 16, entries));
		std::memcpy(out.clut32.data(), ClutCopy + (csa & 15) * 64, out.clut32.size() * 4);
		std::vector<u32> colours(texels);
		ClutIndexedToColor32(psm, colours.data(), out.clut32.data(), static_cast<u32>(out.rows), rows);
		gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, out.shape.texWidth, out.rows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
					  colours.data());
	}
	else if ((psm & 7) == 2)
		gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB5_A1, out.shape.texWidth, out.rows, 0, GL_RGBA,
					  GL_UNSIGNED_SHORT_1_5_5_5_REV, rows);
	else
		gl.TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, out.shape.texWidth, out.rows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
					  rows);
}

void UploadRandomTexture(u32 psm, u32 tbp0, u32 tbw, u32 width, u32 height, u32 seed)
{
	const u32 bits = PsmInfoTable[psm].bpp == 32 && (psm & 7) == 1 ? 24 : static_cast<u32>(PsmInfoTable[psm].bpp);
	const u32 sourceBits = (psm & 0x0F) == 1 ? 24 : psm == PSMT8H ? 8 : (psm == PSMT4HL || psm == PSMT4HH) ? 4 : bits;
	std::vector<u8> data(width * height * sourceBits / 8);
	std::mt19937 random(seed);
	for (u8& b : data)
		b = static_cast<u8>(random());
	// Spare bytes are kept between uploads and could otherwise mix with this data.
	ClearUploadLeftovers();
	HostLocalUpload upload{};
	upload.dbp = tbp0;
	upload.dbw = tbw;
	upload.dpsm = psm;
	upload.width = width;
	upload.height = height;
	upload.x = 0;
	upload.y = 0;
	upload.endX = width;
	upload.endY = height;
	upload.open = true;
	UploadHostLocal(upload, data.data(), static_cast<u32>(data.size()));
}

void FetchModel::TexelAtPage(float qx, float qy, s32& column, s32& row) const
{
	// The fraction of a page coordinate is the place inside the page, used for the block table;
	// the whole part, used below, is the page. The masks wrap a position on the far edge back into
	// the 128 x 512 table.
	const float bx = Fract(qx) * p.texBlock[0] + p.texBlock[2];
	const float by = Fract(qy) * p.texBlock[1] + p.texBlock[3];
	const s32 i = static_cast<s32>(std::floor(bx * 128)) & 127;
	const s32 j = static_cast<s32>(std::floor(by * 512)) & 511;
	const float b = (*blocks)[static_cast<size_t>(j) * 128 + i];
	float r, f;
	if (accurate)
	{
		// Taking the fraction of z before adding the block term keeps more of its bits when z is
		// large. With z = 5.75 and a block term of 0.5, f = Fract(1.25) = 0.25 and r = 6.25 - 0.25
		// = 6; f then picks the column and r the row.
		const float z = std::floor(qx) * p.texOffset[0] + std::floor(qy) * p.texOffset[1];
		f = Fract(Fract(z) + b * p.texOffset[2] + p.texOffset[3]);
		r = z + b * p.texOffset[2] + p.texOffset[3] - f;
	}
	else
	{
		const float a =
			std::floor(qx) * p.texOffset[0] + std::floor(qy) * p.texOffset[1] + b * p.texOffset[2] + p.texOffset[3];
		r = Trunc(a);
		f = a - r;
	}
	column = ClampTexel(f * p.pageOffset[2] + p.pageOffset[3], texWidth);
	row = ClampTexel(r * p.pageOffset[1] + p.pageOffset[0], texHeight);
}

V4 ModelTexture::Sample(float x, float y, float z) const
{
	auto index = [&](float c, s32 size)
	{
		if (normalised)
			c *= static_cast<float>(size);
		s32 i = static_cast<s32>(std::floor(c));
		// A remainder of a negative number is negative or zero, so size is added before the second
		// one: with size 4, -1 becomes 3. Texel coordinates skip this and clamp.
		if (repeat && normalised)
			i = ((i % size) + size) % size;
		return i < 0 ? 0 : i >= size ? size - 1 : i;
	};
	return At(index(x, width), index(y, height), depth > 1 ? index(z, depth) : 0);
}

ModelTexture ModelTexture::FromBytes(s32 w, s32 h, const std::vector<u8>& rgba)
{
	// Rows keep the order given. The texture samples by texel coordinates with clamping until the
	// caller sets normalised or repeat.
	ModelTexture t;
	t.width = w;
	t.height = h;
	t.texels.resize(static_cast<size_t>(w) * h);
	for (size_t i = 0; i < t.texels.size(); ++i)
		t.texels[i] = ByteColour(&rgba[i * 4]);
	return t;
}

std::vector<u8> TextureBytes(GLenum target, GLuint texture, s32 width, s32 height, s32 depth)
{
	// GL writes the whole level, so the sizes must be those of the texture, or the write could run
	// past the vector.
	std::vector<u8> bytes(static_cast<size_t>(width) * height * depth * 4);
	gl.BindTexture(target, texture);
	gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
	gl.GetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
	return bytes;
}
