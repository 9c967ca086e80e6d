// The shader pack: its format, the tool that writes it at build time, and its programs on Mesa's software renderer
// (every one compiles and links; the fixed programs give the values their constants ask for).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BriselDevice.h"
#include "BriselGlDevice.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"
#include "ScratchDir.h"
#include "ShaderPackContents.h"

namespace
{
std::vector<u8> ReadFile(const std::filesystem::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

u32 U32At(std::span<const u8> pack, size_t at)
{
	u32 v;
	std::memcpy(&v, pack.data() + at, 4);
	return v;
}

TEST(BriselShaderPack, ThePackRoundTripsThroughItsFormat)
{
	const std::vector<u8> pack = BriselPack::BuildPack({{5, "five"}, {0x8006, "quad"}, {0xc000, ""}});
	ASSERT_EQ(U32At(pack, 0), 3u);
	EXPECT_EQ(U32At(pack, 4), 5u);
	EXPECT_EQ(U32At(pack, 8), 4u + 36u) << "the first blob right after the table";
	EXPECT_EQ(U32At(pack, 12), 5u) << "the text and its zero";
	EXPECT_EQ(U32At(pack, 20), 4u + 36u + 5u);
	const std::span<const u8> saved = shaderPack;
	shaderPack = pack;
	LoadEffects();
	u32 size = 0;
	const u8* quad = FindShader(0x8006, &size);
	ASSERT_NE(quad, nullptr);
	EXPECT_EQ(size, 5u);
	EXPECT_STREQ(reinterpret_cast<const char*>(quad), "quad");
	EXPECT_STREQ(reinterpret_cast<const char*>(FindShader(0xc000)), "");
	EXPECT_EQ(FindShader(6), nullptr);

	// A table that claims more than the pack holds, or blobs past its end, indexes only what is inside.
	std::vector<u8> cut = pack;
	cut[0] = 9;
	std::memcpy(cut.data() + 20, "\xff\xff\x00\x00", 4);
	shaderPack = cut;
	LoadEffects();
	EXPECT_NE(FindShader(5), nullptr);
	EXPECT_EQ(FindShader(0x8006), nullptr);
	EXPECT_NE(FindShader(0xc000), nullptr);
	shaderPack = saved;
	LoadEffects();
}

// The built pack is what the tool writes from the templates, byte for byte, on every run.
TEST(BriselShaderPack, TemplatesGoInWithoutTheirCommentsAndIndentation)
{
	EXPECT_EQ(BriselPack::Compact("// a template\nvoid main()\n{\n\t// why\n\tx = 1; // kept\n\n  \ty = 2;\n}"),
			  "void main()\n{\nx = 1; // kept\ny = 2;\n}\n");
	EXPECT_EQ(BriselPack::Compact(""), "");
}

TEST(BriselShaderPack, TheToolWritesTheSameBytesOnEveryRun)
{
	ScratchDir dir("brisel-pack");
	for (const char* name : {"a.bin", "b.bin"})
	{
		const std::string command =
			std::string(BRISEL_PACK_TOOL) + " " + BRISEL_SHADER_TEMPLATES + " " + dir.Path(name).string();
		ASSERT_EQ(std::system(command.c_str()), 0) << command;
	}
	const std::vector<u8> a = ReadFile(dir.Path("a.bin")), b = ReadFile(dir.Path("b.bin"));
	ASSERT_GT(a.size(), 1000u);
	EXPECT_EQ(a, b);
	const std::span<const u8> built = BuiltInShaderPack();
	EXPECT_TRUE(a.size() == built.size() && std::memcmp(a.data(), built.data(), a.size()) == 0);

	// Ascending ids: every draw key of the three upper profiles, the lower profile without bilinear and exact test.
	const u32 count = U32At(built, 0);
	u32 last = 0, draw = 0;
	for (u32 i = 0; i < count; ++i)
	{
		const u32 id = U32At(built, 4 + 12 * i);
		if (i)
		{
			EXPECT_GT(id, last);
		}
		last = id;
		draw += id < 5120;
	}
	EXPECT_EQ(draw, 320u + 3 * 1280u);

	// A template that cannot be read fails the tool.
	const std::string missing = std::string(BRISEL_PACK_TOOL) + " " + dir.Path("none").string() + " " +
								dir.Path("c.bin").string() + " 2>/dev/null";
	EXPECT_NE(std::system(missing.c_str()), 0);
}

class BriselShaderGl : public BriselGlDevice
{
protected:
	// Draws a full-target quad of the colour through the program pair into an 8 x 8 A8R8G8B8 target and returns
	// its top-left texel.
	u32 Draw(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps, u32 colour, s16 fog = 32767)
	{
		IDirect3DTexture9* texture = nullptr;
		EXPECT_EQ(::device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
				  D3D_OK);
		IDirect3DSurface9* target = nullptr;
		texture->GetSurfaceLevel(0, &target);
		::device->SetRenderTarget(0, target);
		::device->SetDepthStencilSurface(nullptr);
		::device->SetRenderState(D3DRS_ZENABLE, 0);
		::device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
		IDirect3DVertexBuffer9* vb = FlatQuad(colour, 0, fog);
		DrawStrip(vb, vs, ps);
		IDirect3DSurface9* copy = nullptr;
		::device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy);
		::device->GetRenderTargetData(target, copy);
		u32 texel;
		std::memcpy(&texel, copy->bytes.data() + (3 * 8 + 4) * 4, 4);
		copy->Release();
		::device->SetRenderTarget(0, backBufferSurface);
		vb->Release();
		target->Release();
		texture->Release();
		return texel;
	}
};

TEST_F(BriselShaderGl, EveryProgramOfThePackCompilesAndLinks)
{
	std::vector<std::string> refused;
	IDirect3DVertexShader9* vs = nullptr;
	IDirect3DPixelShader9* ps = nullptr;
	for (const BriselPack::Program& program : BriselPack::Contents())
	{
		const u8* blob = FindShader(program.id);
		ASSERT_NE(blob, nullptr) << program.id;
		if (program.vertex)
		{
			IDirect3DVertexShader9* made = nullptr;
			if (FAILED(::device->CreateVertexShader(blob, &made)))
				refused.push_back(std::to_string(program.id));
			else if (vs)
				made->Release();
			else
				vs = made;
		}
		else
		{
			IDirect3DPixelShader9* made = nullptr;
			if (FAILED(::device->CreatePixelShader(blob, &made)))
				refused.push_back(std::to_string(program.id));
			else
				made->Release();
		}
	}
	EXPECT_TRUE(refused.empty()) << refused.size() << " refused, the first " << refused.front();
	// Linking: every vertex program with one pixel program, every fixed pixel program with the quad's, and the draw
	// programs of the highest profile with the draw's textured vertex program of their context and depth form. Of
	// those, the keys whose bilinear, TEXA-alpha and exact-test bits are all clear or all set (every type, clamp
	// mode, fog, depth form and context): linking each of the 4160 takes llvmpipe about two minutes.
	Constant(false, 2, 1, 1, 0, 0);
	for (const BriselPack::Program& program : BriselPack::Contents())
		if (program.id < 5120)
		{
			const u32 key = program.id % 1280, triple = (key / 5 % 2) + (key / 160 % 2) + (key / 320 % 2);
			if (program.id < 3840 || (triple != 0 && triple != 3))
				continue;
			ASSERT_EQ(::device->CreatePixelShader(FindShader(program.id), &ps), D3D_OK);
			Draw(drawVertexShaders[program.id % 1280 / 80 % 2][1][program.id % 1280 / 640], ps, 0);
			ps->Release();
		}
		else if (program.vertex)
		{
			IDirect3DVertexShader9* made = nullptr;
			ASSERT_EQ(::device->CreateVertexShader(FindShader(program.id), &made), D3D_OK);
			Draw(made, untexturedShaders[0][0], 0xff000000);
			made->Release();
		}
		else if (program.id >= 0x8000)
		{
			ASSERT_EQ(::device->CreatePixelShader(FindShader(program.id), &ps), D3D_OK);
			Draw(quadVertexShader, ps, 0);
			ps->Release();
		}
	if (vs)
		vs->Release();
}

TEST_F(BriselShaderGl, TheFixedColourProgramsGiveTheirConstants)
{
	Constant(false, 2, 1, 1, 0, 0);                    // g_fPosXY: the vertex positions as they are
	Constant(false, 4, 1, 1, 0, 0);                    // g_fBitBltPos
	Constant(false, 7, 1, 1, 0, 0);                    // g_fBitBltTex
	Constant(true, 25, 1, 1, 0, 0);                    // g_fOneColor: colours unchanged
	Constant(true, 23, 64 / 255.f, 128 / 255.f, 1, 0); // g_fFogColor
	const u32 colour = 0x80204060;                     // A 0x80, R 0x20, G 0x40, B 0x60
	EXPECT_EQ(Draw(drawVertexShaders[0][0][0], untexturedShaders[0][0], colour), colour);
	EXPECT_EQ(Draw(drawVertexShaders[0][2][0], untexturedShaders[0][1], colour, 32767), colour) << "fog 1 keeps it";
	EXPECT_EQ(Draw(drawVertexShaders[0][2][0], untexturedShaders[0][1], colour, 0), 0x804080ffu)
		<< "fog 0 gives the fog colour, alpha kept";
	// The output scale and offset.
	Constant(true, 25, 0.5f, 1, 0, 0.25f);
	EXPECT_EQ(Draw(drawVertexShaders[0][0][0], untexturedShaders[0][0], colour), 0xc0102030u);
	// One colour.
	Constant(true, 25, 0.25f, 0.5f, 0.75f, 1.0f);
	EXPECT_EQ(Draw(quadVertexShader, oneColorShader, 0), 0xff4080bfu);
	// Texture colour: a texture on sampler 2 scaled by the colour.
	IDirect3DTexture9* source = nullptr;
	ASSERT_EQ(::device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &source), D3D_OK);
	D3DLOCKED_RECT rect{};
	source->LockRect(0, &rect, nullptr, 0);
	for (int i = 0; i < 64; ++i)
		static_cast<u32*>(rect.pBits)[i] = 0xff80c040;
	source->UnlockRect(0);
	::device->SetTexture(2, source);
	::device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
	::device->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
	Constant(true, 25, 1, 0.5f, 0.5f, 1);
	EXPECT_EQ(Draw(quadVertexShader, textureColorShader, 0), 0xff806020u);
	::device->SetTexture(2, nullptr);
	source->Release();
}
} // namespace
