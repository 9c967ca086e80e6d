// The draw's textured pixel programs on Mesa's software renderer, against a reference computed here on the CPU:
// the texel read from GS memory with the memory library's pixel reads (or from the target's picture), wrapped as
// the GS wraps, through the texture function of TFX and TCC, TEXA and fog as the programs' constants define them.
// The constants are those the draw's texture set-up loads; the memory textures, mask textures and CLUT textures
// are made here as the draw makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BriselClut.h"
#include "BriselDevice.h"
#include "BriselGlDevice.h"
#include "BriselMemory.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "BriselTransfers.h"
#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"
#include "GsLocalMemory.h"
#include "GsPsm.h"

namespace
{
// A colour in the channel order of Direct3D's A8R8G8B8 (r holds bits 16-23 of the GS word), each 0-1.
struct Rgba
{
	float r, g, b, a;
};

Rgba FromWord(u32 w)
{
	return {((w >> 16) & 255) / 255.0f, ((w >> 8) & 255) / 255.0f, (w & 255) / 255.0f, (w >> 24) / 255.0f};
}

// A 16-bit GS colour as an A1R5G5B5 texture gives it.
Rgba From5551(u32 v)
{
	return {((v >> 10) & 31) / 31.0f, ((v >> 5) & 31) / 31.0f, (v & 31) / 31.0f, static_cast<float>(v >> 15)};
}

// A 16-bit GS colour as the 16-to-32 lookup expands it.
Rgba Expanded16(u32 v)
{
	return {((v >> 10) & 31) * 8 / 255.0f, ((v >> 5) & 31) * 8 / 255.0f, (v & 31) * 8 / 255.0f,
			(v & 0x8000) ? 1.0f : 0.0f};
}

u32 ToWord(const Rgba& c)
{
	const auto byte = [](float v) { return static_cast<u32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
	return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

bool Is16(u32 psm)
{
	return (psm & 7) == 2;
}

bool IsClut(u32 psm)
{
	return (psm & 7) > 2;
}

u32 Key(u32 type, u32 bilinear, u32 clampMode, u32 fog, u32 depth, u32 texa, u32 exact, u32 ctx)
{
	return type + 5 * bilinear + 10 * clampMode + 40 * fog + 80 * depth + 160 * texa + 320 * exact + 640 * ctx;
}

u32 ClampMode(u32 wms, u32 wmt)
{
	if (wms == wmt)
		return wms == 0 ? 0 : wms == 3 ? 2 : 1;
	return (wms == 3 || wmt == 3) ? 2 : 3;
}

// What a draw's texture does with its texels: TFX, TCC, TEXA and the wrap of both axes.
struct TextureState
{
	u32 tfx = 1, tcc = 0;
	u32 wms = 0, wmt = 0;
	u32 minu = 0, maxu = 0, minv = 0, maxv = 0;
	u32 aem = 0, ta0 = 0, ta1 = 0;
};

// The texture-function and clamp constants of a context as the draw's set-up computes them (cf is the colour
// format that decides the 16- and 24-bit alpha expansion).
struct FunctionConstants
{
	float texAlpha[4], texAlpha2[4], testBlack[4];
	bool testsBlack;
	float clampExts[4], wrapMode[4];
};

FunctionConstants ConstantsOf(const TextureState& s, u32 cf, u32 tw, u32 th)
{
	FunctionConstants k{};
	const float tcc = static_cast<float>(s.tcc);
	float t[6];
	switch (s.tfx)
	{
		case 0: std::copy_n(std::array<float, 6>{0, 0, 0, 0, 2, 1}.data(), 6, t); break;
		case 1: std::copy_n(std::array<float, 6>{0, 1, 1, 0, 0, 0}.data(), 6, t); break;
		case 2: std::copy_n(std::array<float, 6>{1, 1, 0, tcc, 2, 0}.data(), 6, t); break;
		default: std::copy_n(std::array<float, 6>{1, 1 - tcc, 0, tcc, 2, 0}.data(), 6, t); break;
	}
	if (s.tcc && s.tfx == 1)
		std::copy_n(std::array<float, 6>{0, 0, 1, 1, 0, 0}.data(), 6, t);
	const bool f16 = cf == PSMCT24 || cf == PSMCT16 || cf == PSMCT16S;
	const float m = s.tfx == 0 ? 2.0f : 1.0f, ta0 = s.ta0 / 255.0f, ta1 = s.ta1 / 255.0f;
	float lo = 0, range = 0;
	if (!s.tcc)
		t[1] = 1;
	else if (f16)
	{
		lo = m * ta0;
		range = m * (cf == PSMCT24 ? ta0 : ta1) - lo;
	}
	else
		range = m;
	const float texAlpha[4] = {lo, range, t[0], t[1]}, texAlpha2[4] = {t[2], t[3], t[4], t[5]};
	std::copy_n(texAlpha, 4, k.texAlpha);
	std::copy_n(texAlpha2, 4, k.texAlpha2);
	k.testsBlack = s.tcc && s.aem && f16;
	const float black[4] = {10, 10, 10, cf == PSMCT24 ? 0.0f : 10.0f};
	std::copy_n(black, 4, k.testBlack);
	const struct
	{
		u32 mode, size, min, max;
		float *low, *high, *enable, *scale;
	} axes[2] = {{s.wms, tw, s.minu, s.maxu, &k.clampExts[0], &k.clampExts[2], &k.wrapMode[0], &k.wrapMode[2]},
				 {s.wmt, th, s.minv, s.maxv, &k.clampExts[1], &k.clampExts[3], &k.wrapMode[1], &k.wrapMode[3]}};
	for (const auto& a : axes)
	{
		const float size = static_cast<float>(a.size);
		switch (a.mode)
		{
			case 0:
				*a.low = -1e10f;
				*a.high = 1e10f;
				break;
			case 1:
				*a.low = 0;
				*a.high = 1 - 0.5f / size;
				break;
			case 2:
				// The centre of texel MAX, so that MAX itself is read.
				*a.low = (a.min + 0.5f) / size;
				*a.high = (a.max + 0.5f) / size;
				break;
			default:
				*a.enable = std::bit_cast<float>(0x3f7ff972u);
				*a.scale = size / 1024;
				*a.low = 1024 / size;
				*a.high = a.max / size;
				break;
		}
	}
	return k;
}

// The GS's wrap of an integer texel coordinate.
s32 WrapTexel(s32 x, u32 mode, u32 size, u32 min, u32 max)
{
	switch (mode)
	{
		case 0: return ((x % static_cast<s32>(size)) + static_cast<s32>(size)) % static_cast<s32>(size);
		case 1: return std::clamp(x, 0, static_cast<s32>(size) - 1);
		case 2: return std::clamp(x, static_cast<s32>(min), static_cast<s32>(max));
		default: return static_cast<s32>((static_cast<u32>(x) & 1023 & min) | max);
	}
}

// The texture function of the programs, on the fetched texel T and the vertex colour C.
Rgba TextureFunction(Rgba t, const Rgba& c, const FunctionConstants& k)
{
	const Rgba fetched = t;
	t.a = t.a * k.texAlpha[1] + k.texAlpha[0];
	if (k.testsBlack && fetched.r * k.testBlack[0] + fetched.g * k.testBlack[1] + fetched.b * k.testBlack[2] +
								fetched.a * k.testBlack[3] <=
							0.001f)
		t.a = 0;
	const float mr = c.r * k.texAlpha2[2] + k.texAlpha2[0], mg = c.g * k.texAlpha2[2] + k.texAlpha2[0];
	const float mb = c.b * k.texAlpha2[2] + k.texAlpha2[0], ma = c.a * k.texAlpha2[3] + k.texAlpha2[1];
	const float kx = c.a * k.texAlpha[2], ky = c.a * k.texAlpha[3];
	return {t.r * mr + kx, t.g * mg + kx, t.b * mb + kx, t.a * ma + ky};
}

// The 32-bit CLUT entry i at CSA, or the 16-bit one as its texture gives it.
Rgba ClutEntry(u32 cpsm, u32 csa, u32 i)
{
	if (cpsm == 0)
	{
		u32 w;
		std::memcpy(&w, ClutCopy + csa * 64 + 4 * i, 4);
		return FromWord(w);
	}
	const u32 e = csa * 16 + i;
	u16 v;
	std::memcpy(&v, ClutCopy + 4 * (e % 256) + 2 * (e / 256), 2);
	return From5551(v);
}

// The texel of a memory texture at texel (x, y) of the texture at (tbp, tbw): what its upload makes of GS memory.
Rgba MemoryTexel(u32 psm, u32 cpsm, u32 csa, s32 x, s32 y, u32 tbp, u32 tbw)
{
	const auto read = [&](u32 p) { return Brisel::PsmInfoTable[p].loadPixelAt(GsLocalMemory, x, y, tbp, tbw); };
	if (IsClut(psm))
		return ClutEntry(cpsm, csa, read(psm));
	switch (psm)
	{
		case PSMCT16:
		case PSMCT16S:
		case PSMT16Z:
		case PSMT16SZ: return From5551(read(psm));
		case PSMT32Z:
		case PSMT24Z: return FromWord(read(PSMT32Z));
		default: return FromWord(read(PSMCT32));
	}
}

// Reference and program agree: within tolerance per channel.
std::string Compare(const std::vector<u32>& got, const std::vector<u32>& want, int tolerance, s32 width)
{
	int bad = 0;
	std::string first;
	for (size_t i = 0; i < want.size(); ++i)
		for (int shift = 0; shift < 32; shift += 8)
		{
			const int a = static_cast<int>((got[i] >> shift) & 255), b = static_cast<int>((want[i] >> shift) & 255);
			if (std::abs(a - b) > tolerance)
			{
				if (bad++ == 0)
					first = "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): got " +
							std::to_string(got[i]) + " want " + std::to_string(want[i]);
				break;
			}
		}
	return bad ? std::to_string(bad) + " pixels differ, the first " + first : "";
}

// The reference picture of a width x height draw: texel(x, y) of every pixel.
template <typename Texel>
std::vector<u32> Reference(s32 width, s32 height, Texel texel)
{
	std::vector<u32> want(static_cast<size_t>(width) * height);
	for (s32 y = 0; y < height; ++y)
		for (s32 x = 0; x < width; ++x)
			want[y * width + x] = texel(x, y);
	return want;
}

// The texel of a buffer at (bp, bw) read in a format.
u32 Pixel(u32 psm, s32 x, s32 y, u32 bp, u32 bw)
{
	return Brisel::PsmInfoTable[psm].loadPixelAt(GsLocalMemory, x, y, bp, bw);
}

// A half float of a value in [0, 2) (the render targets' format), rounded to nearest.
u16 Half(float v)
{
	if (v < 6.1035e-5f)
		return static_cast<u16>(std::lround(v * 16777216.0f));
	int e;
	const float m = std::frexp(v, &e); // v = m x 2^e, m in [0.5, 1)
	u32 mant = static_cast<u32>(std::lround((m * 2 - 1) * 1024));
	if (mant == 1024)
	{
		mant = 0;
		++e;
	}
	return static_cast<u16>((e - 1 + 15) << 10 | mant);
}

// A texel of a render target holding the GS word w: colours on 0-1 and the alpha on the scale where 0x80 is 1.0.
void PutTargetTexel(u8* at, u32 w)
{
	const u16 texel[4] = {Half(((w >> 16) & 255) / 255.0f), Half(((w >> 8) & 255) / 255.0f), Half((w & 255) / 255.0f),
						  Half((w >> 24) / 128.0f)};
	std::memcpy(at, texel, 8);
}

// A texel of a 16-bit render target holding the 16-bit GS colour v, each channel as the lookup expands it.
void PutTarget16Texel(u8* at, u32 v)
{
	const u16 texel[4] = {Half(((v >> 10) & 31) * 8 / 255.0f), Half(((v >> 5) & 31) * 8 / 255.0f),
						  Half((v & 31) * 8 / 255.0f), Half((v & 0x8000) ? 1.0f : 0.0f)};
	std::memcpy(at, texel, 8);
}

class BriselDrawProgramGl : public BriselGlDevice
{
protected:
	void SetUp() override
	{
		BriselGlDevice::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		std::mt19937 random(151);
		for (size_t i = 0; i < GsMemorySize; i += 4)
		{
			const u32 v = static_cast<u32>(random());
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
		for (size_t i = 0; i < ClutCopySize; i += 4)
		{
			const u32 v = static_cast<u32>(random());
			std::memcpy(ClutCopy + i, &v, 4);
		}
		Constant(false, 2, 1, 1, 0, 0);
		Constant(false, 3, 1, 1, 0, 0);
		Constant(true, 25, 1, 1, 0, 0);
	}
	void TearDown() override
	{
		for (IDirect3DBaseTexture9* t : made)
			t->Release();
		made.clear();
		BriselGlDevice::TearDown();
	}

	using BriselGlDevice::Constant;
	void Constant(UINT reg, const float* v) { ::device->SetPixelShaderConstantF(reg, v, 1); }

	IDirect3DPixelShader9* Program(u32 key, u32 level = 3)
	{
		IDirect3DPixelShader9* ps = nullptr;
		const u8* blob = FindShader(key + 1280 * level);
		EXPECT_NE(blob, nullptr) << key;
		if (blob)
		{
			EXPECT_EQ(::device->CreatePixelShader(blob, &ps), D3D_OK) << key;
		}
		return ps;
	}

	template <typename T>
	T* Keep(T* texture)
	{
		made.push_back(texture);
		return texture;
	}

	// A texture of the device with its texels written by fill(x, y) (A8R8G8B8 words, A1R5G5B5 values or
	// half-float quadruples by the format).
	template <typename Fill>
	IDirect3DTexture9* MakeTexture(UINT width, UINT height, D3DFORMAT format, Fill fill)
	{
		IDirect3DTexture9* t = nullptr;
		EXPECT_EQ(::device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
		if (!t)
			return nullptr;
		D3DLOCKED_RECT rect{};
		t->LockRect(0, &rect, nullptr, 0);
		for (UINT y = 0; y < height; ++y)
			for (UINT x = 0; x < width; ++x)
				fill(static_cast<u8*>(rect.pBits) + y * rect.Pitch, x, y);
		t->UnlockRect(0);
		return Keep(t);
	}

	// The memory texture of a texture request as the draw makes it: rows of GS memory, blockLayoutScale words
	// each, one texel per pixel of the format, CLUT formats expanded through the CLUT.
	IDirect3DTexture9* MemoryTexture(u32 psm, u32 cpsm, u32 csa, u32 startRow, u32 rows)
	{
		const u32 scale = static_cast<u32>(Brisel::blockLayoutScale), rowBytes = 4 * scale;
		const u32 factor = psm == PSMT8 ? 4 : psm == PSMT4 ? 8 : Is16(psm) ? 2 : 1;
		// A 16-bit depth buffer read as a texture goes up as PSMCT16 does.
		const bool small = Is16(psm) || (IsClut(psm) && cpsm != 0);
		return MakeTexture(scale * factor, rows, small ? D3DFMT_A1R5G5B5 : D3DFMT_A8R8G8B8,
						   [&](u8* row, u32 x, u32 y)
						   {
							   const u8* memory = GsLocalMemory + (startRow + y) * rowBytes;
							   u32 value;
							   if (IsClut(psm))
							   {
								   const u32 index = psm == PSMT8     ? memory[x]
													 : psm == PSMT4   ? (memory[x / 2] >> (4 * (x & 1))) & 15
													 : psm == PSMT8H  ? memory[4 * x + 3]
													 : psm == PSMT4HL ? memory[4 * x + 3] & 15
																	  : memory[4 * x + 3] >> 4;
								   const u32 e = csa * 16 + index;
								   if (cpsm == 0)
									   std::memcpy(&value, ClutCopy + 4 * (csa * 16 + index), 4);
								   else
								   {
									   u16 v16;
									   std::memcpy(&v16, ClutCopy + 4 * (e % 256) + 2 * (e / 256), 2);
									   value = v16;
								   }
							   }
							   else if (Is16(psm))
							   {
								   u16 v16;
								   std::memcpy(&v16, memory + 2 * x, 2);
								   value = v16;
							   }
							   else
								   std::memcpy(&value, memory + 4 * x, 4);
							   if (small)
							   {
								   const u16 v16 = static_cast<u16>(value);
								   std::memcpy(row + 2 * x, &v16, 2);
							   }
							   else
								   std::memcpy(row + 4 * x, &value, 4);
						   });
	}

	// Draws a quad through the draw's vertex program of the context (textured, with fog when asked, its depth
	// form when the depth colour is asked for) over a whole width x height A8R8G8B8 target whose texture
	// coordinates run from (s0, t0) at the top left to (s1, t1) at the bottom right, and returns the target's
	// texels (and in depthOut those of a second target that takes the depth colour).
	std::vector<u32> Draw(IDirect3DPixelShader9* ps, u32 ctx, bool fog, s32 width, s32 height, float s0, float t0,
						  float s1, float t1, u32 colour, s16 fogValue = 32767, std::vector<u32>* depthOut = nullptr,
						  u32 depth = 0)
	{
		IDirect3DTexture9* textures[2] = {};
		IDirect3DSurface9* targets[2] = {};
		const int count = depthOut ? 2 : 1;
		for (int i = 0; i < count; ++i)
		{
			EXPECT_EQ(::device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
											  &textures[i]),
					  D3D_OK);
			textures[i]->GetSurfaceLevel(0, &targets[i]);
			::device->SetRenderTarget(i, targets[i]);
		}
		::device->SetRenderState(D3DRS_COLORWRITEENABLE1, depthOut ? 0xf : 0);
		::device->SetDepthStencilSurface(nullptr);
		::device->SetRenderState(D3DRS_ZENABLE, 0);
		::device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
		::device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
		IDirect3DVertexBuffer9* vb = FlatQuad(colour, depth, fogValue, s0, t0, s1, t1);
		DrawStrip(vb, drawVertexShaders[depthOut ? 1 : 0][fog ? 3 : 1][ctx], ps);
		vb->Release();
		std::vector<u32> texels[2];
		for (int i = 0; i < count; ++i)
		{
			IDirect3DSurface9* copy = nullptr;
			::device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy);
			::device->GetRenderTargetData(targets[i], copy);
			texels[i].resize(static_cast<size_t>(width) * height);
			std::memcpy(texels[i].data(), copy->bytes.data(), texels[i].size() * 4);
			copy->Release();
			targets[i]->Release();
			textures[i]->Release();
		}
		::device->SetRenderTarget(1, nullptr);
		::device->SetRenderTarget(0, backBufferSurface);
		::device->SetPixelShader(nullptr);
		if (depthOut)
			*depthOut = std::move(texels[1]);
		return std::move(texels[0]);
	}

	// Binds a 32 x 32 texture of a family as the draw's texture binding does, on context 1, and returns what
	// its texel (x, y) holds: the memory texture of a PSMCT32 texture (0), a PSMCT32 target (1), a PSMCT32
	// target's alpha through a 32-bit CLUT (2), a PSMCT16 texture in a PSMCT32 target (3), a PSMT8 texture in a
	// PSMCT16 target through a 32-bit CLUT (4); each buffer 64 pixels wide.
	std::function<Rgba(s32, s32)> BindFamily(u32 type)
	{
		const u32 bp = 0xd00, bw = 64;
		switch (type)
		{
			case 0:
				BindMemoryTexture(0, 0, PSMCT32, 0, 0, bp, bw, 32, 32);
				return [=](s32 x, s32 y) { return MemoryTexel(PSMCT32, 0, 0, x, y, bp, bw); };
			case 1:
			case 2:
				::device->SetTexture(0, TargetOver(PSMCT32, bp, bw, 32));
				BindClutTexture(0);
				Constant(true, 6, 0.5f, 1, 0, 0);
				Constant(true, 18, 0, 0, 0, 0);
				if (type == 2)
					return [=](s32 x, s32 y) { return ClutEntry(0, 0, Pixel(PSMT8H, x, y, bp, bw)); };
				return [=](s32 x, s32 y)
				{
					Rgba t = FromWord(Pixel(PSMCT32, x, y, bp, bw));
					t.a = t.a * 255 / 256;
					return t;
				};
			case 3:
				::device->SetTexture(0, TargetOver(PSMCT32, bp, bw, 32));
				::device->SetTexture(4, conv16to32Texture);
				Constant(true, 4, 0.5f, 2, 0.25f, 1);
				Constant(true, 18, std::bit_cast<float>(0xb9cccccdu), std::bit_cast<float>(0xb683126fu), -0.1f / 32, 0);
				Constant(true, 6, 0.5f, 1, 0, 0);
				return [=](s32 x, s32 y) { return Expanded16(Pixel(PSMCT16, x, y, bp, bw)); };
			default:
				::device->SetTexture(0, TargetOver(PSMCT16, bp, bw, 64));
				::device->SetTexture(4, conv32to16Texture);
				BindClutTexture(0);
				Constant(true, 4, 0.25f, 1, 0.125f, 0.5f);
				Constant(true, 18, 1, -0.5f, 0, std::bit_cast<float>(0x38d1b717u));
				Constant(true, 6, 0.5f, 0.5f, 0.125f, 0);
				return [=](s32 x, s32 y) { return ClutEntry(0, 0, Pixel(PSMT8, x, y, bp, bw)); };
		}
	}

	// Loads the texture-function, TEXA and clamp constants of a context, and the mask textures of REGION_REPEAT.
	FunctionConstants LoadFunction(u32 ctx, const TextureState& s, u32 cf, u32 tw, u32 th)
	{
		const FunctionConstants k = ConstantsOf(s, cf, tw, th);
		Constant(20 + ctx, k.texAlpha);
		Constant(2 + ctx, k.texAlpha2);
		Constant(16 + ctx, k.testBlack);
		Constant(10 + ctx, k.clampExts);
		Constant(12 + ctx, k.wrapMode);
		const auto mask = [&](u32 bits)
		{
			return MakeTexture(1024, 1, D3DFMT_L16,
							   [&](u8* row, u32 x, u32)
							   {
								   const u16 v = static_cast<u16>((x & bits) * 64 + 31);
								   std::memcpy(row + 2 * x, &v, 2);
							   });
		};
		if (s.wms == 3)
			::device->SetTexture(5, mask(s.minu));
		if (s.wmt == 3)
			::device->SetTexture(6, mask(s.minv));
		return k;
	}

	// Binds the memory texture of a texture at (tbp, tbw) of tw x th and loads its constants; bilinear by the
	// mode as the texture set-up takes it.
	void BindMemoryTexture(u32 ctx, u32 mode, u32 psm, u32 cpsm, u32 csa, u32 tbp, u32 tbw, u32 tw, u32 th)
	{
		const GsMemRange range =
			Brisel::GetRectMemAddress(psm, 0, 0, static_cast<s32>(tw), static_cast<s32>(th), tbp, tbw);
		const u32 rowBytes = 4 * static_cast<u32>(Brisel::blockLayoutScale);
		const u32 startRow = static_cast<u32>(range.start) / rowBytes;
		const u32 rows =
			(std::min<u32>(static_cast<u32>(range.end), GsMemorySize) + rowBytes - 1) / rowBytes - startRow;
		IDirect3DTexture9* texture = MemoryTexture(psm, cpsm, csa, startRow, rows);
		BriselTex0 tex0{};
		tex0.tbp0 = tbp;
		tex0.tbw = tbw;
		tex0.tw = tw;
		tex0.th = th;
		tex0.psm = static_cast<u8>(psm);
		tex0.cpsm = static_cast<u8>(cpsm);
		tex0.csa = static_cast<u8>(csa);
		SetTexVariablesInt(static_cast<s32>(ctx), static_cast<s32>(mode), tex0,
						   {1, static_cast<s32>(startRow), static_cast<s32>(rows),
							static_cast<IDirect3DBaseTexture9*>(texture), nullptr});
		::device->SetTexture(ctx, texture);
	}

	// A render target of the draw's format over GS memory at (fbp, fbw): 32-bit targets hold the PSMCT32
	// words, 16-bit ones the PSMCT16 colours.
	IDirect3DTexture9* TargetOver(u32 psm, u32 fbp, u32 fbw, u32 height)
	{
		return MakeTexture(fbw, height, D3DFMT_A16B16G16R16F,
						   [&](u8* row, u32 x, u32 y)
						   {
							   const u32 v = Brisel::PsmInfoTable[psm].loadPixelAt(GsLocalMemory, static_cast<s32>(x),
																				   static_cast<s32>(y), fbp, fbw);
							   if (psm == PSMCT16)
								   PutTarget16Texel(row + 8 * x, v);
							   else
								   PutTargetTexel(row + 8 * x, v);
						   });
	}

	// The CLUT texture of an indexed texture read from a target, on sampler 2: 256 entries from CSA 0.
	void BindClutTexture(u32 cpsm)
	{
		::device->SetTexture(2, MakeTexture(256, 1, cpsm ? D3DFMT_A1R5G5B5 : D3DFMT_A8R8G8B8,
											[&](u8* row, u32 x, u32)
											{
												if (cpsm)
													std::memcpy(row + 2 * x, ClutCopy + 4 * x, 2);
												else
													std::memcpy(row + 4 * x, ClutCopy + 4 * x, 4);
											}));
	}

	// Draws the program of the key over a tw x th target, one pixel per texel of a tw x th texture, each pixel
	// reading its texel's centre.
	std::vector<u32> DrawTexels(u32 key, u32 tw, u32 th, u32 colour = 0, u32 ctx = 0, s16 fog = 32767, u32 level = 3)
	{
		IDirect3DPixelShader9* ps = Program(key, level);
		if (!ps)
			return {};
		const float u = 0.5f / static_cast<float>(tw), v = 0.5f / static_cast<float>(th);
		std::vector<u32> got = Draw(ps, ctx, (key / 40) % 2 != 0, static_cast<s32>(tw), static_cast<s32>(th), u, v,
									1 + u, 1 + v, colour, fog);
		ps->Release();
		return got;
	}

	std::vector<IDirect3DBaseTexture9*> made;
};

// Puts a pixel into GS memory at texel (x, y) of the buffer at (tbp, tbw).
void Plant(u32 psm, s32 x, s32 y, u32 tbp, u32 tbw, u32 value)
{
	Brisel::PsmInfoTable[psm].storePixelAt(GsLocalMemory, x, y, value, tbp, tbw);
}

// A point-sampled draw of a memory texture, one pixel per texel. Tolerance 1 where blending rounds or where the
// renderer widens five-bit channels by repeating their top bits.
struct MemoryCase
{
	const char* name;
	u32 psm, cpsm, tbp, tbw, tw, th;
	TextureState state;
	u32 colour;
	int tolerance;
};

TEST_F(BriselDrawProgramGl, TheMemoryFamilyReadsEveryStorageFormatLikeTheReference)
{
	TextureState decal;
	TextureState modulate;
	modulate.tfx = 0;
	modulate.tcc = 1;
	const MemoryCase cases[] = {
		{"PSMCT32", PSMCT32, 0, 0x105, 128, 64, 64, modulate, 0x80406080, 1},
		{"PSMCT24", PSMCT24, 0, 0x200, 64, 32, 32, decal, 0, 0},
		{"PSMCT16", PSMCT16, 0, 0x300, 128, 64, 128, decal, 0, 1},
		{"PSMCT16S", PSMCT16S, 0, 0x340, 64, 64, 64, modulate, 0x40ff8020, 1},
		{"PSMT8", PSMT8, 0, 0x400, 128, 128, 64, decal, 0, 0},
		{"PSMT8 64 wide", PSMT8, 0, 0x400, 64, 64, 128, decal, 0, 0},
		{"PSMT8 16-bit CLUT", PSMT8, PSMCT16, 0x480, 128, 64, 64, decal, 0, 1},
		{"PSMT4", PSMT4, 0, 0x500, 128, 128, 128, decal, 0, 0},
		{"PSMT4 16-bit CLUT", PSMT4, PSMCT16S, 0x600, 256, 64, 64, decal, 0, 1},
		{"PSMT8H", PSMT8H, 0, 0x700, 64, 64, 32, decal, 0, 0},
		{"PSMT4HL", PSMT4HL, 0, 0x720, 64, 32, 64, decal, 0, 0},
		{"PSMT4HH", PSMT4HH, 0, 0x760, 64, 32, 32, decal, 0, 0},
		{"PSMZ32", PSMT32Z, 0, 0x800, 64, 64, 32, decal, 0, 0},
		{"PSMZ24", PSMT24Z, 0, 0x840, 64, 32, 32, modulate, 0x80808080, 1},
		{"PSMZ16", PSMT16Z, 0, 0x900, 64, 64, 64, decal, 0, 0},
		{"PSMZ16S", PSMT16SZ, 0, 0x980, 128, 32, 64, decal, 0, 0},
		{"high in memory", PSMCT32, 0, 0x3c00, 64, 64, 64, decal, 0, 0},
		{"PSMT4 high in memory", PSMT4, 0, 0x3f60, 128, 128, 128, decal, 0, 0},
	};
	for (const MemoryCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		const u32 csa = IsClut(c.psm) ? 1 : 0;
		BindMemoryTexture(0, 0, c.psm, c.cpsm, csa, c.tbp, c.tbw, c.tw, c.th);
		const FunctionConstants k = LoadFunction(0, c.state, IsClut(c.psm) ? c.cpsm : c.psm, c.tw, c.th);
		const std::vector<u32> got = DrawTexels(Key(0, 0, 0, 0, 0, 0, 0, 0), c.tw, c.th, c.colour);
		const std::vector<u32> want =
			Reference(c.tw, c.th,
					  [&](s32 x, s32 y) {
						  return ToWord(TextureFunction(MemoryTexel(c.psm, c.cpsm, csa, x, y, c.tbp, c.tbw),
														FromWord(c.colour), k));
					  });
		EXPECT_EQ(Compare(got, want, c.tolerance, c.tw), "");
	}
}

TEST_F(BriselDrawProgramGl, EveryFamilyWrapsByEveryClampModeAndMixedPairAsTheGsDoes)
{
	// A 32 x 32 texture over a 64 x 64 target whose coordinates run from texel -16 to texel 48, so both sides
	// of the texture are read past.
	const u32 size = 32;
	struct Case
	{
		u32 wms, wmt, minu, maxu, minv, maxv;
	};
	const Case cases[] = {
		{0, 0, 0, 0, 0, 0},       {1, 1, 0, 0, 0, 0},       {2, 2, 4, 20, 8, 27}, {3, 3, 0x0c, 0x01, 0x1e, 0x00},
		{0, 1, 0, 0, 0, 0},       {1, 2, 0, 0, 3, 12},      {2, 0, 5, 30, 0, 0},  {0, 3, 0, 0, 0x16, 0x01},
		{3, 1, 0x1a, 0x04, 0, 0}, {2, 3, 6, 9, 0x0f, 0x10},
	};
	::device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	::device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	for (u32 type = 0; type < 5; ++type)
	{
		const std::function<Rgba(s32, s32)> texel = BindFamily(type);
		for (const Case& c : cases)
		{
			SCOPED_TRACE("type " + std::to_string(type) + " wrap " + std::to_string(c.wms) + " " +
						 std::to_string(c.wmt));
			TextureState state;
			state.tcc = 1;
			state.wms = c.wms;
			state.wmt = c.wmt;
			state.minu = c.minu;
			state.maxu = c.maxu;
			state.minv = c.minv;
			state.maxv = c.maxv;
			const FunctionConstants k = LoadFunction(0, state, PSMCT32, size, size);
			IDirect3DPixelShader9* ps = Program(Key(type, 0, ClampMode(c.wms, c.wmt), 0, 0, 0, 0, 0));
			ASSERT_NE(ps, nullptr);
			const float from = -0.5f + 0.5f / size;
			const std::vector<u32> got = Draw(ps, 0, false, 64, 64, from, from, from + 2, from + 2, 0);
			ps->Release();
			const std::vector<u32> want = Reference(64, 64,
													[&](s32 x, s32 y)
													{
														const s32 u = WrapTexel(x - 16, c.wms, size, c.minu, c.maxu);
														const s32 v = WrapTexel(y - 16, c.wmt, size, c.minv, c.maxv);
														return ToWord(TextureFunction(texel(u, v), {}, k));
													});
			EXPECT_EQ(Compare(got, want, type == 1 ? 1 : 0, 64), "");
		}
	}
}

TEST_F(BriselDrawProgramGl, TheTextureFunctionsWithAndWithoutTheTextureAlpha)
{
	const u32 tbp = 0x300, tbw = 64, size = 32, colour = 0x60c04020;
	BindMemoryTexture(0, 0, PSMCT32, 0, 0, tbp, tbw, size, size);
	for (u32 tfx = 0; tfx < 4; ++tfx)
		for (u32 tcc = 0; tcc < 2; ++tcc)
		{
			SCOPED_TRACE("TFX " + std::to_string(tfx) + " TCC " + std::to_string(tcc));
			TextureState state;
			state.tfx = tfx;
			state.tcc = tcc;
			const FunctionConstants k = LoadFunction(0, state, PSMCT32, size, size);
			const std::vector<u32> got = DrawTexels(Key(0, 0, 0, 0, 0, 0, 0, 0), size, size, colour);
			const std::vector<u32> want = Reference(
				size, size,
				[&](s32 x, s32 y)
				{ return ToWord(TextureFunction(MemoryTexel(PSMCT32, 0, 0, x, y, tbp, tbw), FromWord(colour), k)); });
			EXPECT_EQ(Compare(got, want, 1, size), "");
		}
}

TEST_F(BriselDrawProgramGl, TexaGivesSixteenAndTwentyFourBitTexelsTheirAlphaAndAemBlackZero)
{
	const u32 tbp = 0x400, tbw = 64, size = 32;
	for (u32 psm : {PSMCT24, PSMCT16})
	{
		SCOPED_TRACE(psm);
		// Every fourth texel black; for 16 bits half of them with the alpha bit set.
		for (s32 y = 0; y < 32; ++y)
			for (s32 x = 0; x < 32; x += 4)
				Plant(psm, x + (y & 3), y, tbp, tbw, (psm == PSMCT16 && (x & 4)) ? 0x8000 : 0);
		TextureState state;
		state.tcc = 1;
		state.aem = 1;
		state.ta0 = 0x20;
		state.ta1 = 0x80;
		BindMemoryTexture(0, 0, psm, 0, 0, tbp, tbw, size, size);
		const FunctionConstants k = LoadFunction(0, state, psm, size, size);
		ASSERT_TRUE(k.testsBlack);
		const std::vector<u32> got = DrawTexels(Key(0, 0, 0, 0, 0, 1, 0, 0), size, size);
		const std::vector<u32> want = Reference(
			size, size,
			[&](s32 x, s32 y) { return ToWord(TextureFunction(MemoryTexel(psm, 0, 0, x, y, tbp, tbw), {}, k)); });
		EXPECT_EQ(std::count(want.begin(), want.end(), 0u), psm == PSMCT16 ? 128 : 256);
		EXPECT_EQ(Compare(got, want, 1, size), "");
	}
}

TEST_F(BriselDrawProgramGl, FogMixesTowardsTheFogColour)
{
	const u32 tbp = 0x500, tbw = 64, size = 32;
	Constant(true, 23, 0x40 / 255.0f, 0x80 / 255.0f, 0xc0 / 255.0f, 0);
	TextureState state;
	state.tcc = 1;
	BindMemoryTexture(0, 0, PSMCT32, 0, 0, tbp, tbw, size, size);
	const FunctionConstants k = LoadFunction(0, state, PSMCT32, size, size);
	for (s16 fog : {s16(0), s16(8192), s16(32767)})
	{
		SCOPED_TRACE(fog);
		const float f = fog / 32767.0f;
		const std::vector<u32> got = DrawTexels(Key(0, 0, 0, 1, 0, 0, 0, 0), size, size, 0, 0, fog);
		const std::vector<u32> want =
			Reference(size, size,
					  [&](s32 x, s32 y)
					  {
						  Rgba r = TextureFunction(MemoryTexel(PSMCT32, 0, 0, x, y, tbp, tbw), {}, k);
						  r.r = f * (r.r - 0x40 / 255.0f) + 0x40 / 255.0f;
						  r.g = f * (r.g - 0x80 / 255.0f) + 0x80 / 255.0f;
						  r.b = f * (r.b - 0xc0 / 255.0f) + 0xc0 / 255.0f;
						  return ToWord(r);
					  });
		EXPECT_EQ(Compare(got, want, 1, size), "");
	}
}

TEST_F(BriselDrawProgramGl, ContextTwoReadsItsOwnConstantsAndTexture)
{
	// Context 1 gets another texture, other functions and another wrap; context 2's program must not see them.
	TextureState other;
	other.tfx = 2;
	other.wms = other.wmt = 1;
	BindMemoryTexture(0, 0, PSMCT16, 0, 0, 0x700, 64, 64, 64);
	LoadFunction(0, other, PSMCT16, 64, 64);
	TextureState state;
	state.tfx = 0;
	state.tcc = 1;
	state.wms = 2;
	state.minu = 3;
	state.maxu = 25;
	const u32 tbp = 0x600, tbw = 64, size = 32, colour = 0x80808080;
	BindMemoryTexture(1, 0, PSMCT32, 0, 0, tbp, tbw, size, size);
	const FunctionConstants k = LoadFunction(1, state, PSMCT32, size, size);
	const std::vector<u32> got = DrawTexels(Key(0, 0, ClampMode(2, 0), 0, 0, 0, 0, 1), size, size, colour, 1);
	const std::vector<u32> want = Reference(size, size,
											[&](s32 x, s32 y)
											{
												const Rgba t =
													MemoryTexel(PSMCT32, 0, 0, std::clamp(x, 3, 25), y, tbp, tbw);
												return ToWord(TextureFunction(t, FromWord(colour), k));
											});
	EXPECT_EQ(Compare(got, want, 1, size), "");
}

TEST_F(BriselDrawProgramGl, TheDepthFormWritesTheDepthColourToTheSecondTarget)
{
	const u32 tbp = 0x500, tbw = 64, size = 16;
	TextureState state;
	BindMemoryTexture(0, 0, PSMCT32, 0, 0, tbp, tbw, size, size);
	const FunctionConstants k = LoadFunction(0, state, PSMCT32, size, size);
	Constant(false, 29, 1 / 255.0f, 0, 1, 0.5f); // the depth bytes as they are
	IDirect3DPixelShader9* ps = Program(Key(0, 0, 0, 0, 1, 0, 0, 0));
	ASSERT_NE(ps, nullptr);
	const u32 depth = 0x44332211; // the bytes 0x11, 0x22, 0x33, 0x44
	std::vector<u32> second;
	const float half = 0.5f / size;
	const std::vector<u32> got =
		Draw(ps, 0, false, size, size, half, half, 1 + half, 1 + half, 0, 32767, &second, depth);
	ps->Release();
	const std::vector<u32> want = Reference(
		size, size,
		[&](s32 x, s32 y) { return ToWord(TextureFunction(MemoryTexel(PSMCT32, 0, 0, x, y, tbp, tbw), {}, k)); });
	EXPECT_EQ(Compare(got, want, 0, size), "");
	EXPECT_EQ(Compare(second, std::vector<u32>(second.size(), 0xff332211u), 0, size), "");
}

TEST_F(BriselDrawProgramGl, TheExactAlphaPassesOnlyTheAlphaOfTheReference)
{
	// MODULATE with TCC and a vertex alpha of 0x80: the output alpha is twice the texel's on the layer's scale,
	// so an alpha test EQUAL 0x80 passes exactly the texels of alpha 0x40 (the rest stay as the target was).
	const u32 tbp = 0x580, tbw = 64, size = 32, colour = 0x80808080;
	for (s32 y = 0; y < 32; ++y)
		for (s32 x = 0; x < 32; ++x)
			Plant(PSMCT32, x, y, tbp, tbw, (0x3eu + (x + y) % 4) << 24 | 0x00406080);
	TextureState state;
	state.tfx = 0;
	state.tcc = 1;
	BindMemoryTexture(0, 0, PSMCT32, 0, 0, tbp, tbw, size, size);
	LoadFunction(0, state, PSMCT32, size, size);
	Constant(true, 25, 1, std::bit_cast<float>(0x43fe0100u), 0, 0); // the main pass's scale with the exact test
	::device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
	::device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_EQUAL);
	::device->SetRenderState(D3DRS_ALPHAREF, 0x80);
	const std::vector<u32> want =
		Reference(size, size,
				  [&](s32 x, s32 y)
				  {
					  if ((x + y) % 4 != 2)
						  return 0u;
					  const Rgba t = MemoryTexel(PSMCT32, 0, 0, x, y, tbp, tbw), c = FromWord(colour);
					  return ToWord({t.r * 2 * c.r, t.g * 2 * c.g, t.b * 2 * c.b, 128 / 255.0f});
				  });
	for (u32 level = 1; level < 4; ++level)
	{
		SCOPED_TRACE(level);
		const std::vector<u32> got = DrawTexels(Key(0, 0, 0, 0, 0, 0, 1, 0), size, size, colour, 0, 32767, level);
		EXPECT_EQ(Compare(got, want, 1, size), "");
	}
	::device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
}

TEST_F(BriselDrawProgramGl, TheBilinearFormAgreesWithABilinearReference)
{
	// A 16 x 16 texture magnified four times: every pixel between four texel centres. Tolerance: 2 of 255, for
	// the rasteriser's sample position (1/128 of a pixel off the Direct3D centre) and the output's rounding.
	const u32 tbp = 0x800, tbw = 64, size = 16;
	for (u32 wrap : {0u, 1u})
	{
		SCOPED_TRACE(wrap);
		TextureState state;
		state.wms = state.wmt = wrap;
		state.tcc = 1;
		BindMemoryTexture(0, 2, PSMCT32, 0, 0, tbp, tbw, size, size);
		LoadFunction(0, state, PSMCT32, size, size);
		IDirect3DPixelShader9* ps = Program(Key(0, 1, wrap, 0, 0, 0, 0, 0));
		ASSERT_NE(ps, nullptr);
		const std::vector<u32> got = Draw(ps, 0, false, 64, 64, 0, 0, 1, 1, 0);
		ps->Release();
		const std::vector<u32> want =
			Reference(64, 64,
					  [&](s32 x, s32 y)
					  {
						  const float px = (x + 1 / 128.0f) / 64 * size - 0.5f,
									  py = (y + 1 / 128.0f) / 64 * size - 0.5f;
						  const s32 x0 = static_cast<s32>(std::floor(px)), y0 = static_cast<s32>(std::floor(py));
						  const float wx = px - x0, wy = py - y0;
						  const auto at = [&](s32 u, s32 v) {
							  return MemoryTexel(PSMCT32, 0, 0, WrapTexel(u, wrap, size, 0, 0),
												 WrapTexel(v, wrap, size, 0, 0), tbp, tbw);
						  };
						  const Rgba a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
						  const auto mix = [&](float p, float q, float r, float s)
						  { return (p * (1 - wx) + q * wx) * (1 - wy) + (r * (1 - wx) + s * wx) * wy; };
						  return ToWord({mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b),
										 mix(a.a, b.a, c.a, d.a)});
					  });
		EXPECT_EQ(Compare(got, want, 2, 64), "");
	}
}

TEST_F(BriselDrawProgramGl, ATargetIsReadDirectlyWithItsAlphaScale)
{
	// A 32 x 32 texture 16 pixels into a 64-pixel-wide target.
	const u32 fbp = 0x900, fbw = 64, height = 32;
	::device->SetTexture(0, TargetOver(PSMCT32, fbp, fbw, height));
	TextureState state;
	state.tcc = 1;
	const FunctionConstants k = LoadFunction(0, state, PSMCT32, 32, 32);
	Constant(true, 6, 32.0f / fbw, 32.0f / height, 16.0f / fbw, 0);
	Constant(true, 18, 0, 0, 0, 0);
	const std::vector<u32> got = DrawTexels(Key(1, 0, 0, 0, 0, 0, 0, 0), 32, 32);
	const std::vector<u32> want = Reference(32, 32,
											[&](s32 x, s32 y)
											{
												Rgba t = FromWord(Pixel(PSMCT32, x + 16, y, fbp, fbw));
												t.a = t.a * 255 / 256;
												return ToWord(TextureFunction(t, {}, k));
											});
	EXPECT_EQ(Compare(got, want, 1, 32), "");
}

TEST_F(BriselDrawProgramGl, AnIndexedTextureInATargetsAlphaTakesTheClutColours)
{
	const u32 fbp = 0xa00, fbw = 64, height = 64;
	::device->SetTexture(0, TargetOver(PSMCT32, fbp, fbw, height));
	for (u32 cpsm : {0u, u32(PSMCT16)})
	{
		SCOPED_TRACE(cpsm);
		BindClutTexture(cpsm);
		const FunctionConstants k = LoadFunction(0, TextureState{}, cpsm, 64, 64);
		Constant(true, 6, 1, 1, 0, 0);
		Constant(true, 18, 0, 0, 0, 0);
		const std::vector<u32> got = DrawTexels(Key(2, 0, 0, 0, 0, 0, 0, 0), 64, 64);
		const std::vector<u32> want =
			Reference(64, 64,
					  [&](s32 x, s32 y)
					  { return ToWord(TextureFunction(ClutEntry(cpsm, 0, Pixel(PSMT8H, x, y, fbp, fbw)), {}, k)); });
		EXPECT_EQ(Compare(got, want, cpsm ? 1 : 0, 64), "");
	}
}

TEST_F(BriselDrawProgramGl, ASixteenBitTextureInAThirtyTwoBitTargetGivesItsColours)
{
	// The texture's buffer width is the target's; with TCC and TA1 0xff the alpha bit gives the alpha.
	struct Case
	{
		u32 fbw, tw, th;
	};
	::device->SetTexture(4, conv16to32Texture);
	::device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	::device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	for (const Case& c : {Case{64, 64, 64}, Case{128, 128, 128}, Case{256, 128, 64}})
	{
		SCOPED_TRACE(c.fbw);
		const u32 fbp = 0xb00, height = c.th / 2;
		::device->SetTexture(0, TargetOver(PSMCT32, fbp, c.fbw, height));
		TextureState state;
		state.tcc = 1;
		state.ta1 = 255;
		const FunctionConstants k = LoadFunction(0, state, PSMCT16, c.tw, c.th);
		const float tw = static_cast<float>(c.tw), th = static_cast<float>(c.th);
		Constant(true, 4, 16 / tw, 64 / th, 8 / tw, 32 / th);
		Constant(true, 18, std::bit_cast<float>(0xb9cccccdu), std::bit_cast<float>(0xb683126fu), -0.1f / height, 0);
		Constant(true, 6, tw / c.fbw, th / height, 0, 0);
		const std::vector<u32> got = DrawTexels(Key(3, 0, 0, 0, 0, 0, 0, 0), c.tw, c.th);
		const std::vector<u32> want = Reference(
			c.tw, c.th,
			[&](s32 x, s32 y) { return ToWord(TextureFunction(Expanded16(Pixel(PSMCT16, x, y, fbp, c.fbw)), {}, k)); });
		EXPECT_EQ(Compare(got, want, 0, c.tw), "");
	}
}

TEST_F(BriselDrawProgramGl, AnEightBitTextureInASixteenBitTargetTakesTheClutColours)
{
	// The texture's buffer width is the target's: 8-bit pages are counted by it as GS memory counts them (one
	// page across for 64 pixels), 16-bit pages too.
	struct Case
	{
		u32 fbw, tw, th, cpsm, height;
	};
	::device->SetTexture(4, conv32to16Texture);
	::device->SetSamplerState(4, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	::device->SetSamplerState(4, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	for (const Case& c : {Case{64, 64, 128, 0, 128}, Case{128, 128, 128, 0, 64}, Case{256, 256, 64, PSMCT16, 64}})
	{
		SCOPED_TRACE(c.fbw);
		const u32 fbp = 0xc00;
		::device->SetTexture(0, TargetOver(PSMCT16, fbp, c.fbw, c.height));
		BindClutTexture(c.cpsm);
		const FunctionConstants k = LoadFunction(0, TextureState{}, c.cpsm, c.tw, c.th);
		const float fbw = static_cast<float>(c.fbw), fbh = static_cast<float>(c.height);
		Constant(true, 4, 16 / fbw, 64 / fbh, 8 / fbw, 32 / fbh);
		Constant(true, 18, 1, -0.5f, 0, std::bit_cast<float>(0x38d1b717u));
		Constant(true, 6, c.tw / fbw, c.th / fbh, 8 / fbw, 0);
		const std::vector<u32> got = DrawTexels(Key(4, 0, 0, 0, 0, 0, 0, 0), c.tw, c.th);
		const std::vector<u32> want =
			Reference(c.tw, c.th,
					  [&](s32 x, s32 y)
					  { return ToWord(TextureFunction(ClutEntry(c.cpsm, 0, Pixel(PSMT8, x, y, fbp, c.fbw)), {}, k)); });
		EXPECT_EQ(Compare(got, want, c.cpsm ? 1 : 0, c.tw), "");
	}
}
} // namespace
