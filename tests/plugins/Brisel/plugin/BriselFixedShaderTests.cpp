// The fixed programs that fill targets, on Mesa's software renderer: the memory update and the depth loads read GS
// memory through the block layout and must give what the library's pixel reads give, the depth copies and the
// format conversions move pictures between targets without losing a bit, and the display programs show a known
// picture. Every result is checked as the target write-back would take it apart.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "BriselClut.h"
#include "BriselGlDevice.h"
#include "BriselMemory.h"
#include "BriselTransfers.h"
#include "GsLocalMemory.h"
#include "GsMemoryLayout.h"
#include "ResolveWriters.h"

namespace
{
using namespace Brisel;

struct Picture
{
	IDirect3DTexture9* texture = nullptr;
	IDirect3DSurface9* surface = nullptr;
	UINT width = 0, height = 0;
	D3DFORMAT format = D3DFMT_A8R8G8B8;

	void Release()
	{
		if (surface)
			surface->Release();
		if (texture)
			texture->Release();
		surface = nullptr;
		texture = nullptr;
	}
};

// A frame of two pages across and two page rows down, away from the start of memory.
constexpr u32 Fbp = 0x1a0, Fbw = 128, Fbh = 64;

class BriselFixedShaders : public BriselGlDevice
{
protected:
	void SetUp() override
	{
		BriselGlDevice::SetUp();
		if (!IsSkipped() && !HasFatalFailure())
			::device->SetRenderState(D3DRS_DEPTHBIAS, 0);
	}
	void TearDown() override
	{
		for (Picture& p : pictures)
			p.Release();
		if (memoryTexture)
			memoryTexture->Release();
		BriselGlDevice::TearDown();
	}

	Picture& Target(UINT w, UINT h, D3DFORMAT format)
	{
		Picture& p = pictures.emplace_back();
		p.width = w;
		p.height = h;
		p.format = format;
		EXPECT_EQ(::device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &p.texture), D3D_OK);
		p.texture->GetSurfaceLevel(0, &p.surface);
		return p;
	}

	IDirect3DSurface9* DepthSurface(UINT w, UINT h)
	{
		IDirect3DSurface9* s = nullptr;
		EXPECT_EQ(::device->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s), D3D_OK);
		return s;
	}

	std::vector<u8> Read(const Picture& p)
	{
		IDirect3DSurface9* copy = nullptr;
		EXPECT_EQ(::device->CreateOffscreenPlainSurface(p.width, p.height, p.format, D3DPOOL_SYSTEMMEM, &copy), D3D_OK);
		EXPECT_EQ(::device->GetRenderTargetData(p.surface, copy), D3D_OK);
		std::vector<u8> bytes = copy->bytes;
		copy->Release();
		return bytes;
	}

	// The full-surface quad through a pixel program into the targets bound, placed by g_fBitBltPos {1, 1, x, y}: by
	// default as the target passes place it, a quarter pixel left and up.
	void Quad(IDirect3DPixelShader9* ps, UINT w, UINT h, float x = 0, float y = 0, bool targetPass = true)
	{
		::device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
		::device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
		::device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
		::device->SetRenderState(D3DRS_STENCILENABLE, 0);
		if (targetPass && x == 0 && y == 0)
		{
			x = -0.5f / static_cast<float>(w);
			y = 0.5f / static_cast<float>(h);
		}
		Constant(false, 4, 1, 1, x, y);
		const D3DVIEWPORT9 viewport{0, 0, w, h, 0, 1};
		::device->SetViewport(&viewport);
		::device->SetStreamSource(0, quadBuffer, 0, sizeof(GpuVertex));
		::device->SetVertexShader(quadVertexShader);
		::device->SetPixelShader(ps);
		::device->BeginScene();
		EXPECT_EQ(::device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
		::device->EndScene();
	}

	// Compares every pixel of a picture of w x h samples (1 << shift of them to a GS pixel) with the GS pixel it
	// stands for; reports the first few that differ and returns how many do.
	template <class Got, class Want>
	static int Mismatches(const char* what, UINT w, UINT h, s32 shiftX, s32 shiftY, Got got, Want want)
	{
		int wrong = 0;
		for (UINT j = 0; j < h; ++j)
			for (UINT i = 0; i < w; ++i)
			{
				const u32 g = got(j * w + i), v = want(static_cast<s32>(i >> shiftX), static_cast<s32>(j >> shiftY));
				if (g != v && wrong++ < 4)
					ADD_FAILURE() << what << " pixel " << i << "," << j << ": " << std::hex << g << " for " << v;
			}
		return wrong;
	}

	// GS memory filled with a pattern of its own for each test.
	static void FillMemory(u32 seed, u32 keep = 0xffffffff)
	{
		std::mt19937 random(seed);
		for (u32 i = 0; i < GsMemorySize; i += 4)
		{
			const u32 v = static_cast<u32>(random()) & keep;
			std::memcpy(GsLocalMemory + i, &v, 4);
		}
	}

	// The memory texture of a buffer as the memory texture cache makes it (rows of 512 words, the 16-bit colour
	// formats as A1R5G5B5 pairs, the 16-bit depth formats widened to a word each), bound to stage 0 with the texture
	// constants of context 1.
	void UseMemory(u8 psm, u32 fbp, u32 fbw, u32 fbh, s32 mode)
	{
		const u32 rowBytes = 4 * static_cast<u32>(blockLayoutScale);
		const GsMemRange range = GetRectMemAddress(psm, 0, 0, static_cast<s32>(fbw), static_cast<s32>(fbh), fbp, fbw);
		const u32 startRow = static_cast<u32>(range.start) / rowBytes;
		const u32 rows = (static_cast<u32>(range.end) + rowBytes - 1) / rowBytes - startRow;
		const bool depth16 = (psm & 0x37) == 0x32, colour16 = (psm & 7) == 2 && !depth16;
		const u32 perWord = (psm & 7) == 2 ? 2 : 1, width = static_cast<u32>(blockLayoutScale) * perWord;
		if (memoryTexture)
			memoryTexture->Release();
		ASSERT_EQ(::device->CreateTexture(width, rows, 1, 0, colour16 ? D3DFMT_A1R5G5B5 : D3DFMT_A8R8G8B8,
										  D3DPOOL_MANAGED, &memoryTexture),
				  D3D_OK);
		D3DLOCKED_RECT locked{};
		ASSERT_EQ(memoryTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
		for (u32 r = 0; r < rows; ++r)
		{
			const u8* in = GsLocalMemory + (startRow + r) * rowBytes;
			u8* out = static_cast<u8*>(locked.pBits) + r * static_cast<u32>(locked.Pitch);
			if (depth16)
				for (u32 i = 0; i < width; ++i)
				{
					const u32 texel = reinterpret_cast<const u16*>(in)[i];
					std::memcpy(out + 4 * i, &texel, 4);
				}
			else
				std::memcpy(out, in, rowBytes);
		}
		memoryTexture->UnlockRect(0);
		BriselTex0 request{};
		request.tbp0 = fbp;
		request.tbw = fbw;
		request.tw = static_cast<u16>(fbw);
		request.th = static_cast<u16>(fbh);
		request.psm = psm;
		SetTexVariablesInt(0, mode, request,
						   {1, static_cast<s32>(startRow), static_cast<s32>(rows), memoryTexture, nullptr});
		::device->SetTexture(0, memoryTexture);
	}

	static u16 Half(const std::vector<u8>& bytes, size_t pixel, u32 channel)
	{
		u16 h;
		std::memcpy(&h, bytes.data() + 8 * pixel + 2 * channel, 2);
		return h;
	}
	static u32 Word(const std::vector<u8>& bytes, size_t pixel)
	{
		u32 v;
		std::memcpy(&v, bytes.data() + 4 * pixel, 4);
		return v;
	}

	// A colour target's pixel as the write-back turns it into a 32-bit or 16-bit GS pixel.
	static u32 Written32(const Picture& p, const std::vector<u8>& bytes, size_t pixel)
	{
		if (p.format == D3DFMT_A8R8G8B8)
			return Word(bytes, pixel);
		return FloatToByte(Half(bytes, pixel, 2)) | FloatToByte(Half(bytes, pixel, 1)) << 8 |
			   FloatToByte(Half(bytes, pixel, 0)) << 16 | FloatToAlphaByte(Half(bytes, pixel, 3)) << 24;
	}
	static u32 Written16(const Picture& p, const std::vector<u8>& bytes, size_t pixel)
	{
		if (p.format == D3DFMT_A8R8G8B8)
			return Rgba5551(Word(bytes, pixel));
		return (FloatToByte(Half(bytes, pixel, 2)) >> 3) | (FloatToByte(Half(bytes, pixel, 1)) >> 3) << 5 |
			   (FloatToByte(Half(bytes, pixel, 0)) >> 3) << 10 |
			   (((Half(bytes, pixel, 3) >> 10) & 0x1f) >= 15 ? 0x8000u : 0u);
	}
	// A depth target's colour as the write-back of a float surface turns it into a depth value.
	static u32 WrittenDepth(const std::vector<u8>& bytes, size_t pixel)
	{
		return FloatDepthByte(Half(bytes, pixel, 2)) | FloatDepthByte(Half(bytes, pixel, 1)) << 8 |
			   FloatDepthByte(Half(bytes, pixel, 0)) << 16 | FloatDepthByte(Half(bytes, pixel, 3)) << 24;
	}

	// Draws a flat untextured quad at GS depth z with ZFUNC LESS over the depth surface and returns, per pixel,
	// whether it passed: where the surface holds a depth greater than the draw's.
	std::vector<bool> NearerThan(IDirect3DSurface9* depth, UINT w, UINT h, u32 z)
	{
		Picture& marks = Target(w, h, D3DFMT_A8R8G8B8);
		::device->SetRenderTarget(0, marks.surface);
		::device->SetRenderTarget(1, nullptr);
		::device->SetDepthStencilSurface(depth);
		::device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0, 0);
		::device->SetRenderState(D3DRS_ZENABLE, 1);
		::device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
		::device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
		::device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xf);
		::device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
		::device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
		::device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
		::device->SetRenderState(D3DRS_STENCILENABLE, 0);
		const D3DVIEWPORT9 viewport{0, 0, w, h, 0, 1};
		::device->SetViewport(&viewport);
		Constant(false, 2, 1, 1, 0, 0);
		IDirect3DVertexBuffer9* vb = FlatQuad(0xffffffff, z);
		DrawStrip(vb, drawVertexShaders[0][0][0], untexturedShaders[0][0]);
		vb->Release();
		::device->SetRenderState(D3DRS_ZENABLE, 0);
		const std::vector<u8> bytes = Read(marks);
		std::vector<bool> passed(w * h);
		for (size_t i = 0; i < passed.size(); ++i)
			passed[i] = Word(bytes, i) != 0;
		return passed;
	}

	// A target's picture from GS memory through the memory update, as a target update draws it.
	Picture& Updated(u8 psm, D3DFORMAT surface, s32 shiftX, s32 shiftY)
	{
		const UINT w = Fbw << shiftX, h = Fbh << shiftY;
		Picture& target = Target(w, h, surface);
		UseMemory(psm, Fbp, Fbw, Fbh, shiftX || shiftY ? 2 : 0);
		::device->SetRenderTarget(0, target.surface);
		::device->SetRenderTarget(1, nullptr);
		::device->SetDepthStencilSurface(nullptr);
		::device->SetRenderState(D3DRS_ZENABLE, 0);
		Constant(false, 7, 1, 1, 0, 0);
		Constant(true, 25, 1, 2, 0, 0);
		Quad(memoryUpdateShaders[shiftX ? 1 : 0], w, h);
		return target;
	}

	// ConvertTo32 (half the rows) or ConvertTo16 (twice) of a target of GS size fbw x fbh, with the conversion's
	// constants.
	Picture& Converted(const Picture& from, bool to32, float fbw, float fbh)
	{
		const float w = static_cast<float>(from.width), h = static_cast<float>(from.height);
		Picture& to = Target(from.width, to32 ? from.height / 2 : from.height * 2, from.format);
		Constant(false, 7, 1, 1, 0.25f / w, 0.25f / h);
		if (to32)
		{
			Constant(true, 25, 1, 1, 1, 1);
			Constant(true, 4, 16 / fbw, 64 / fbh, 8 / fbw, 32 / fbh);
			Constant(true, 18, 8 / fbw, 0, 0, 0.25f);
			Constant(true, 6, 1, -0.5f, 0, 0.0001f);
			Constant(true, 8, 0, -0.5f, 0, 0.0001f);
			::device->SetTexture(4, conv32to16Texture);
		}
		else
		{
			Constant(true, 25, 1, 1, 1, 2);
			Constant(true, 4, 16 / fbw, 32 / fbh, 8 / fbw, 16 / fbh);
			Constant(true, 18, 256.0f / 255, 256.0f / 255, 1.0f / 5120, -1.0f / 256000);
			Constant(true, 6, -0.5f, 1, 0, -0.1f / fbh);
			::device->SetTexture(4, conv16to32Texture);
		}
		::device->SetRenderTarget(0, to.surface);
		::device->SetRenderTarget(1, nullptr);
		::device->SetTexture(2, from.texture);
		::device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
		::device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
		// The pass places its quad by the old size.
		Quad(convertShaders[to32 ? 0 : 1], to.width, to.height, -0.5f / w, 0.5f / h);
		::device->SetTexture(2, nullptr);
		::device->SetTexture(4, BlockLayoutQuadTexture);
		return to;
	}

	std::deque<Picture> pictures; // kept in place: tests hold references
	IDirect3DTexture9* memoryTexture = nullptr;
};

TEST_F(BriselFixedShaders, TheMemoryUpdateGivesTheGsPixelsOfMemory)
{
	const struct
	{
		u8 psm;
		D3DFORMAT surface;
		s32 shiftX, shiftY;
	} cases[] = {
		{PSMCT32, D3DFMT_A16B16G16R16F, 0, 0},  {PSMCT32, D3DFMT_A8R8G8B8, 0, 0},
		{PSMCT24, D3DFMT_A16B16G16R16F, 0, 0},  {PSMCT24, D3DFMT_A8R8G8B8, 0, 0},
		{PSMCT16, D3DFMT_A16B16G16R16F, 0, 0},  {PSMCT16, D3DFMT_A8R8G8B8, 0, 0},
		{PSMCT16S, D3DFMT_A16B16G16R16F, 0, 0}, {PSMCT16S, D3DFMT_A8R8G8B8, 0, 0},
		{PSMCT32, D3DFMT_A16B16G16R16F, 1, 0},  {PSMCT16, D3DFMT_A16B16G16R16F, 1, 1},
		{PSMCT32, D3DFMT_A8R8G8B8, 2, 1},
	};
	FillMemory(1);
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "psm 0x" << std::hex << int(c.psm) << " surface " << std::dec << c.surface
										<< " spacing " << c.shiftX << "," << c.shiftY);
		const UINT w = Fbw << c.shiftX, h = Fbh << c.shiftY;
		Picture& target = Updated(c.psm, c.surface, c.shiftX, c.shiftY);
		const std::vector<u8> bytes = Read(target);
		const auto got = [&](size_t at)
		{ return c.psm & 2 ? Written16(target, bytes, at) : Written32(target, bytes, at); };
		const auto want = [&](s32 x, s32 y)
		{
			if (c.psm & 2)
				return ReadPixelTable[c.psm](GsLocalMemory, x, y, Fbp, Fbw);
			// PSMCT24's word keeps its top byte in memory; the picture shows it too.
			const u32 word = ReadPixelTable[PSMCT32](GsLocalMemory, x, y, Fbp, Fbw);
			return c.surface == D3DFMT_A8R8G8B8 ? (word & 0xffffff) | std::min(255u, 2 * (word >> 24)) << 24 : word;
		};
		EXPECT_EQ(Mismatches("", w, h, c.shiftX, c.shiftY, got, want), 0);
	}
}

// The 16-bit picture of a 32-bit target is the GS memory under it read as PSMCT16, and back again it is the 32-bit
// picture bit for bit. (An 8-bit surface keeps alpha to 0x7f, its double filling the byte.)
TEST_F(BriselFixedShaders, TheConversionsFollowTheGsLayoutBothWays)
{
	const struct
	{
		D3DFORMAT surface;
		s32 shiftX, shiftY;
	} cases[] = {{D3DFMT_A16B16G16R16F, 0, 0},
				 {D3DFMT_A8R8G8B8, 0, 0},
				 {D3DFMT_A16B16G16R16F, 1, 1},
				 {D3DFMT_A16B16G16R16F, 2, 1}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "surface " << c.surface << " spacing " << c.shiftX << "," << c.shiftY);
		FillMemory(2, c.surface == D3DFMT_A8R8G8B8 ? 0x7fffffff : 0xffffffff);
		Picture& picture32 = Updated(PSMCT32, c.surface, c.shiftX, c.shiftY);
		Picture& picture16 = Converted(picture32, false, Fbw, Fbh);
		Picture& back = Converted(picture16, true, Fbw, 2 * Fbh);
		ASSERT_EQ(picture16.height, 2 * picture32.height);
		const std::vector<u8> bytes16 = Read(picture16), bytes32 = Read(back);
		EXPECT_EQ(Mismatches(
					  "16-bit", picture16.width, picture16.height, c.shiftX, c.shiftY,
					  [&](size_t at) { return Written16(picture16, bytes16, at); },
					  [&](s32 x, s32 y) { return ReadPixelTable[PSMCT16](GsLocalMemory, x, y, Fbp, Fbw); }),
				  0);
		EXPECT_EQ(Mismatches(
					  "32-bit", back.width, back.height, c.shiftX, c.shiftY,
					  [&](size_t at) { return Written32(back, bytes32, at); },
					  [&](s32 x, s32 y)
					  {
						  const u32 word = ReadPixelTable[PSMCT32](GsLocalMemory, x, y, Fbp, Fbw);
						  return c.surface == D3DFMT_A8R8G8B8 ? (word & 0xffffff) | (2 * (word >> 24)) << 24 : word;
					  }),
				  0);
	}
}

// The depth loads: each pixel's depth is the GS depth value of memory, weighed as a draw weighs a vertex's depth (a
// draw at a nearer value passes the LESS test exactly where memory holds a farther one), and the depth colour is
// what the write-back turns into that value (PSMZ24 without its top byte). A copy of the depth colour into a second
// depth target gives the same depths and colour. Both forms: colour in the first target, and through the second.
TEST_F(BriselFixedShaders, TheDepthLoadsAndCopiesGiveTheDepthOfMemory)
{
	const struct
	{
		u8 psm;
		u32 centre, apart;
	} cases[] = {{PSMT32Z, 0x80000000u, 1u << 24}, {PSMT24Z, 0x800000u, 1u << 16}, {PSMT16Z, 0x8000u, 0x400u}};
	const float logScale = 0.999f / (32.0f * std::log(2.0f));
	for (const auto& c : cases)
		for (const bool secondTarget : {false, true})
		{
			SCOPED_TRACE(testing::Message() << "psm 0x" << std::hex << int(c.psm) << " second target " << secondTarget);
			// Values on both sides of the centre, well apart from it; the memory's other bits are noise.
			FillMemory(3);
			std::mt19937 random(4);
			for (u32 y = 0; y < Fbh; ++y)
				for (u32 x = 0; x < Fbw; ++x)
				{
					const u32 off = c.apart + static_cast<u32>(random()) % (c.apart / 4);
					WritePixelTable[c.psm](GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y),
										   (x + 3 * y) % 5 < 2 ? c.centre - off : c.centre + off, Fbp, Fbw);
				}
			const bool z32 = c.psm == PSMT32Z, z24 = c.psm == PSMT24Z;
			const float k = 65025.0f / 65536.0f;
			Constant(true, 24, 65536 * k, 256 * k, (z32 || z24) ? k : 0, z32 ? 16777216 * k : 0);
			Constant(true, 25, 1, 2, (c.psm & 3) == 2 ? 1.0f : 0.0f, logScale);

			IDirect3DSurface9* depths[2] = {DepthSurface(Fbw, Fbh), DepthSurface(Fbw, Fbh)};
			Picture* colours[2] = {&Target(Fbw, Fbh, D3DFMT_A16B16G16R16F), &Target(Fbw, Fbh, D3DFMT_A16B16G16R16F)};
			Picture& partner = Target(Fbw, Fbh, D3DFMT_A8R8G8B8);
			for (int pass = 0; pass < 2; ++pass)
			{
				if (pass == 0)
				{
					UseMemory(c.psm, Fbp, Fbw, Fbh, 0);
					Constant(false, 7, 1, 1, 0.5f / Fbw, 0.5f / Fbh);
				}
				else
				{
					::device->SetTexture(2, colours[0]->texture);
					Constant(false, 7, 1, 1, 0.25f / Fbw, 0.25f / Fbh);
				}
				if (secondTarget)
				{
					::device->SetRenderTarget(0, partner.surface);
					::device->SetRenderTarget(1, colours[pass]->surface);
					::device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
					::device->SetRenderState(D3DRS_COLORWRITEENABLE1, 0xf);
				}
				else
				{
					::device->SetRenderTarget(0, colours[pass]->surface);
					::device->SetRenderTarget(1, nullptr);
				}
				::device->SetDepthStencilSurface(depths[pass]);
				::device->SetRenderState(D3DRS_ZENABLE, 1);
				::device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
				::device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
				Quad(pass == 0 ? depthLoadShaders[secondTarget] : depthCopyShaders[secondTarget], Fbw, Fbh);
				::device->SetTexture(2, nullptr);
				::device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xf);
				::device->SetRenderState(D3DRS_COLORWRITEENABLE1, 0);
			}
			for (int pass = 0; pass < 2; ++pass)
			{
				SCOPED_TRACE(pass == 0 ? "loaded" : "copied");
				const std::vector<u8> colour = Read(*colours[pass]);
				const std::vector<bool> nearer = NearerThan(depths[pass], Fbw, Fbh, c.centre);
				int wrong = 0;
				for (u32 y = 0; y < Fbh; ++y)
					for (u32 x = 0; x < Fbw; ++x)
					{
						const u32 want =
							ReadPixelTable[c.psm](GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), Fbp, Fbw);
						const u32 got = WrittenDepth(colour, y * Fbw + x);
						if ((got != want || nearer[y * Fbw + x] != (want > c.centre)) && wrong++ < 4)
							ADD_FAILURE() << "pixel " << x << "," << y << ": colour " << std::hex << got << " for "
										  << want << ", passed " << nearer[y * Fbw + x];
					}
				EXPECT_EQ(wrong, 0);
			}
			for (IDirect3DSurface9* d : depths)
				d->Release();
		}
}

// A draw that writes depth gives the second target the depth colour of its value, without the top byte: its alpha
// stays 1.0 so that blending leaves the second target alone, and the write-back reads 1.0 as 0.
TEST_F(BriselFixedShaders, TheDrawsDepthColourIsTheValueItWrites)
{
	Picture& colour = Target(8, 8, D3DFMT_A8R8G8B8);
	Picture& depth = Target(8, 8, D3DFMT_A16B16G16R16F);
	::device->SetRenderTarget(0, colour.surface);
	::device->SetRenderTarget(1, depth.surface);
	::device->SetRenderState(D3DRS_COLORWRITEENABLE1, 0xf);
	::device->SetDepthStencilSurface(nullptr);
	::device->SetRenderState(D3DRS_ZENABLE, 0);
	Constant(false, 2, 1, 1, 0, 0);
	const u32 z = 0x12345678;
	IDirect3DVertexBuffer9* vb = FlatQuad(0, z);
	const D3DVIEWPORT9 viewport{0, 0, 8, 8, 0, 1};
	::device->SetViewport(&viewport);
	DrawStrip(vb, drawVertexShaders[1][0][0], untexturedShaders[1][0]);
	::device->SetRenderTarget(1, nullptr);
	vb->Release();
	const std::vector<u8> bytes = Read(depth);
	EXPECT_EQ(WrittenDepth(bytes, 0), z & 0xffffff);
	EXPECT_EQ(WrittenDepth(bytes, 63), z & 0xffffff);
}

// The display programs on a known picture of 4 x 4 blocks (a target on sampler 2, or the same words in GS memory),
// shown at its own size: every pixel away from a block's left column and its first two rows (where the filters and
// the half-row offsets of the constants mix neighbours) shows its block, the right way up. The interlaced forms draw
// only the rows of their field: the odd ones for the even field, the even ones for the odd field.
TEST_F(BriselFixedShaders, TheDisplayProgramsShowTheirPicture)
{
	constexpr u32 W = 64, H = 32, DisplayFbp = 0x300;
	const auto word = [](u32 x, u32 y)
	{
		return 0x60000000u | ((x / 4 * 37 + y / 4 * 11) & 0xff) << 16 | ((x / 4 * 53) & 0xff) << 8 |
			   ((y / 4 * 71 + 13) & 0xff);
	};
	for (u32 y = 0; y < H; ++y)
		for (u32 x = 0; x < W; ++x)
			WritePixelTable[PSMCT32](GsLocalMemory, static_cast<s32>(x), static_cast<s32>(y), word(x, y), DisplayFbp,
									 W);
	IDirect3DTexture9* picture = nullptr;
	ASSERT_EQ(::device->CreateTexture(W, H, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture), D3D_OK);
	IDirect3DTexture9* mask = nullptr;
	ASSERT_EQ(::device->CreateTexture(H, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mask), D3D_OK);
	D3DLOCKED_RECT rect{};
	picture->LockRect(0, &rect, nullptr, 0);
	for (u32 y = 0; y < H; ++y)
		for (u32 x = 0; x < W; ++x)
			reinterpret_cast<u32*>(static_cast<u8*>(rect.pBits) + y * static_cast<u32>(rect.Pitch))[x] = word(x, y);
	picture->UnlockRect(0);
	mask->LockRect(0, &rect, nullptr, 0);
	for (u32 i = 0; i < H; ++i)
		static_cast<u32*>(rect.pBits)[i] = (i & 1) ? 0xffffffffu : 0;
	mask->UnlockRect(0);

	enum Source
	{
		FromTarget,
		FromMemory,
		Display24
	};
	const struct
	{
		Source source;
		bool interlaced, evenField, alphaFull;
	} cases[] = {
		{FromTarget, false, false, false}, {FromTarget, false, false, true}, {FromMemory, false, false, false},
		{FromMemory, false, false, true},  {Display24, false, false, true},  {FromTarget, true, true, false},
		{FromTarget, true, false, false},  {FromMemory, true, true, false},  {FromMemory, true, false, true},
		{Display24, true, true, true},
	};
	constexpr u32 Marker = 0x11223344;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "source " << c.source << " interlaced " << c.interlaced << " even field "
										<< c.evenField << " full alpha " << c.alphaFull);
		Picture& out = Target(W, H, D3DFMT_A8R8G8B8);
		::device->SetRenderTarget(0, out.surface);
		::device->SetRenderTarget(1, nullptr);
		::device->SetDepthStencilSurface(nullptr);
		::device->SetRenderState(D3DRS_ZENABLE, 0);
		::device->Clear(0, nullptr, D3DCLEAR_TARGET, Marker, 0, 0);
		const float sign = c.interlaced ? (c.evenField ? 1.0f : -1.0f) : 0.0f;
		const float offset = c.interlaced ? (c.evenField ? -0.4999f : 0.5001f) : 1.0f;
		Constant(true, 25, c.alphaFull ? 0.0f : 1.0f, c.alphaFull ? 1.0f : 0.0f, sign, offset);
		::device->SetTexture(5, c.interlaced ? mask : nullptr);
		IDirect3DPixelShader9* ps = nullptr;
		if (c.source == FromTarget)
		{
			::device->SetTexture(2, picture);
			::device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
			::device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
			Constant(false, 7, 1, 1, 0, -0.5f / H);
			ps = crtcTargetShaders[c.interlaced];
		}
		else
		{
			UseMemory(PSMCT32, DisplayFbp, W, H, c.source == FromMemory ? 2 : 0);
			if (c.source == FromMemory)
			{
				Constant(false, 7, W, H, -0.5f, -0.5f);
				Constant(true, 22, 1.0f / W, 1.0f / H, 0, -0.5f / H);
				ps = crtcMemoryShaders[c.interlaced];
			}
			else
			{
				Constant(false, 7, W, H, 0, 0);
				Constant(true, 22, 1.0f / W, 1.0f / H, 0, 0);
				ps = crtc24Shaders[c.interlaced];
			}
		}
		// The display places its quad without the half-pixel offset of the target passes.
		Quad(ps, W, H, 0, 0, false);
		::device->SetTexture(2, nullptr);
		::device->SetTexture(5, nullptr);
		const std::vector<u8> bytes = Read(out);
		int wrong = 0;
		for (u32 y = 0; y < H; ++y)
			for (u32 x = 0; x < W; ++x)
			{
				const u32 got = Word(bytes, y * W + x);
				const bool drawn = !c.interlaced || ((y & 1) != 0) == c.evenField;
				if (!drawn)
				{
					if (got != Marker && wrong++ < 4)
						ADD_FAILURE() << "pixel " << x << "," << y << " of the other field: " << std::hex << got;
					continue;
				}
				if (c.source != Display24 && (x % 4 == 0 || y % 4 < 2))
					continue;
				const u32 w = word(x, y);
				// The word's bytes are a GS pixel in the card's channel order: its red byte comes out as red.
				const u32 rgb = (w & 0xff) << 16 | (w & 0xff00) | (w >> 16 & 0xff);
				u32 want = rgb | (c.alphaFull ? 0xff000000u : (c.source == FromTarget ? 0x30000000u : 0x60000000u));
				if (c.source == Display24)
					want = 0xff000000u | ((w >> 16) & 0xff) * 0x010101u;
				if (got != want && wrong++ < 4)
					ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for " << want;
			}
		EXPECT_EQ(wrong, 0);
	}
	picture->Release();
	mask->Release();
}
} // namespace
