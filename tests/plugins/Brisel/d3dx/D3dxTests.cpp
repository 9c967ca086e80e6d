// The utility helpers on the drawing layer: text and sprites pixel for pixel on the OpenGL backend, the device
// state a sprite puts back, the start-up picture, and BMP and JPEG files of surfaces.

#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"
#include "D3dx9.h"
#include "D3dx9FontGlyphs.h"

#include <cstdio>
#include <string>
#include <vector>

#include "AviProbe.h"
#include "FileText.h"
#include "TempFolder.h"

namespace
{
// Checks the text, sprite, resource-picture and surface-saving helpers on two fixtures. Tests on
// D3dxGlTest draw through the OpenGL backend, read the back buffer with Pixels and compare it with
// values worked out on the CPU, for text with a picture that ExpectText paints from the glyph
// table. Tests on D3dxTest use the recording backend, where device state, recorded draws and
// surface bytes can be inspected without OpenGL. What a test creates has to be released before the
// base fixture's TearDown, which expects the device's reference count to reach 0 and then looks
// for leaks.
constexpr UINT Width = 320, Height = 64;
// Red 0x20, green 0x40 and blue 0x60 differ, so swapped channels would show in a comparison.
constexpr D3DCOLOR Background = 0xff204060;

// What the text must give: the glyph table's pixels in the colour, over the picture (32-bit BGRA, top first).
void ExpectText(std::vector<u32>& picture, const char* text, s32 x, s32 y, D3DCOLOR colour)
{
	for (s32 k = 0; text[k]; ++k)
	{
		const unsigned char c = static_cast<unsigned char>(text[k]);
		for (u32 row = 0; row < D3dxFontCellHeight; ++row)
			for (u32 bit = 0; bit < D3dxFontCellWidth; ++bit)
			{
				const s32 px = x + k * static_cast<s32>(D3dxFontCellWidth) + static_cast<s32>(bit);
				const s32 py = y + static_cast<s32>(row);
				// The table starts at the space (32) and ends at '~' (126), so 'A' (65) is entry
				// 33. Column 0 of a cell is bit 0x100 of its row word. A character outside the
				// range paints nothing but still takes up a cell, because px comes from k; '\n'
				// starts no new line here, so callers paint each line with its own call.
				if (c < 32 || c > 126 || !(D3dxFontGlyphs[c - 32][row] & (0x100u >> bit)))
					continue;
				// px and py are signed so that text starting left of or above the picture is cut
				// off here instead of indexing outside the vector.
				if (px >= 0 && py >= 0 && px < static_cast<s32>(Width) && py < static_cast<s32>(Height))
				{
					picture[static_cast<size_t>(py) * Width + px] = colour;
				}
			}
	}
}

class D3dxGlTest : public D3d9Test
{
protected:
	// The base SetUp installs the recording adapter, so the OpenGL one has to replace it before
	// MakeDevice. A skip returns with device, font, sprite and backBuffer still null, which is why
	// TearDown tests each pointer.
	void SetUp() override
	{
		D3d9Test::SetUp();
		if (!gl.Ready())
			GTEST_SKIP() << gl.Error();
		D3d9UseAdapter(D3d9MakeOpenGlAdapter());
		MakeDevice(Width, Height);
		device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
		ASSERT_EQ(D3DXCreateFontA(device, 15, 0, FW_BOLD, 1, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
								  DEFAULT_PITCH | FF_DONTCARE, "Arial", &font),
				  D3D_OK);
		ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
	}
	// The helpers and the back buffer go before the base TearDown releases the device. A count
	// other than 0 means a test or a helper still holds a reference.
	void TearDown() override
	{
		if (sprite)
		{
			EXPECT_EQ(sprite->Release(), 0u);
		}
		if (font)
		{
			EXPECT_EQ(font->Release(), 0u);
		}
		if (backBuffer)
			backBuffer->Release();
		D3d9Test::TearDown();
	}

	// Goes through a system-memory surface, because a render target's contents reach the CPU by
	// GetRenderTargetData. The memcpy takes the rows as 320 * 4 = 1280 bytes each with nothing
	// between them, so it holds only while the surface's pitch is exactly that.
	std::vector<u32> Pixels()
	{
		IDirect3DSurface9* copy = nullptr;
		EXPECT_EQ(device->CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy),
				  D3D_OK);
		EXPECT_EQ(device->GetRenderTargetData(backBuffer, copy), D3D_OK);
		std::vector<u32> out(Width * Height);
		std::memcpy(out.data(), copy->bytes.data(), out.size() * 4);
		copy->Release();
		return out;
	}

	// The overlay's way of drawing: the shadow in black one pixel right and down, then the text.
	void DrawOverlay(ID3DXSprite* through, const char* text, s32 x, s32 y)
	{
		// Both rectangles are empty: with DT_NOCLIP they give just the top left corner of the
		// text.
		RECT shadow{x + 1, y + 1, x + 1, y + 1}, place{x, y, x, y};
		font->DrawTextA(through, text, -1, &shadow, DT_NOCLIP, 0xff000000);
		font->DrawTextA(through, text, -1, &place, DT_NOCLIP, 0xffc0ffff);
	}

	// Walks the length of a, so b must be at least as long. A failure then prints one number
	// instead of 20480 pixels.
	static u32 CountDifferent(const std::vector<u32>& a, const std::vector<u32>& b)
	{
		u32 n = 0;
		for (size_t i = 0; i < a.size(); ++i)
			n += a[i] != b[i];
		return n;
	}

	// Constructed with the fixture and destroyed after TearDown, so it outlives the device.
	D3d9HeadlessGl gl;
	IDirect3DSurface9* backBuffer = nullptr;
	ID3DXFont* font = nullptr;
	ID3DXSprite* sprite = nullptr;
};

TEST_F(D3dxGlTest, TextAndItsShadowArePixelForPixelTheGlyphTable)
{
	device->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
	device->BeginScene();
	ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
	DrawOverlay(sprite, "60.0 fps", 10, 10);
	DrawOverlay(sprite, "Brisel 0.97.1", 200, 15);
	ASSERT_EQ(sprite->End(), D3D_OK);
	// Without a sprite the font draws at once.
	RECT alone{4, 32, 4, 32};
	// The returned height is 2 lines of 15 pixels, which is also why the second line is expected
	// at y = 32 + 15 = 47.
	EXPECT_EQ(font->DrawTextA(nullptr, "AVWXyz {|}~ @#$%\n&*()_+", -1, &alone, DT_NOCLIP, 0xff30ff30), 30)
		<< "two lines";
	device->EndScene();

	std::vector<u32> expected(Width * Height, Background);
	// Painted in the order of the drawing, shadow before text: the two overlap, and the later one
	// has to win.
	ExpectText(expected, "60.0 fps", 11, 11, 0xff000000);
	ExpectText(expected, "60.0 fps", 10, 10, 0xffc0ffff);
	ExpectText(expected, "Brisel 0.97.1", 201, 16, 0xff000000);
	ExpectText(expected, "Brisel 0.97.1", 200, 15, 0xffc0ffff);
	ExpectText(expected, "AVWXyz {|}~ @#$%", 4, 32, 0xff30ff30);
	ExpectText(expected, "&*()_+", 4, 47, 0xff30ff30);
	const std::vector<u32> drawn = Pixels();
	EXPECT_EQ(CountDifferent(drawn, expected), 0u);
	// Guards the comparison above: two blank pictures would be equal as well, so the expected one
	// must hold more than 500 text pixels.
	EXPECT_GT(CountDifferent(expected, std::vector<u32>(Width * Height, Background)), 500u) << "text to compare";
}

TEST_F(D3dxGlTest, ASpriteBlendsByTheColoursAlphaOverWhatIsThere)
{
	device->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
	device->BeginScene();
	sprite->Begin(D3DXSPRITE_ALPHABLEND);
	RECT at{0, 0, 0, 0};
	// The full block of the last glyph cell row would be empty: a glyph with a solid run, '_' at half alpha.
	font->DrawTextA(sprite, "||||", -1, &at, DT_NOCLIP, 0x80ff0000);
	sprite->End();
	device->EndScene();
	const std::vector<u32> drawn = Pixels();
	// Painting with colour 1 on zeros turns ExpectText into a mask that is nonzero exactly where a
	// glyph has a pixel.
	std::vector<u32> mask(Width * Height, 0);
	ExpectText(mask, "||||", 0, 0, 1);
	u32 covered = 0;
	for (size_t i = 0; i < drawn.size(); ++i)
	{
		if (!mask[i])
		{
			ASSERT_EQ(drawn[i], Background) << i;
			continue;
		}
		++covered;
		// Red 255 over 0x20 at alpha 128/255, green 0 over 0x40, blue 0 over 0x60.
		const auto channel = [&](int shift) { return static_cast<int>((drawn[i] >> shift) & 0xFF); };
		// With integer division the three expected values are 143 for red, 31 for green and 47 for
		// blue; the tolerance of 1 allows for either way of rounding.
		EXPECT_NEAR(channel(16), (255 * 128 + 0x20 * 127) / 255, 1);
		EXPECT_NEAR(channel(8), (0x40 * 127) / 255, 1);
		EXPECT_NEAR(channel(0), (0x60 * 127) / 255, 1);
	}
	// Without this a draw that is expected to cover nothing would pass the loop.
	EXPECT_GT(covered, 20u);
}

TEST_F(D3dxGlTest, TheFontDrawsTheSameAfterTheDeviceIsReset)
{
	auto draw = [&]
	{
		device->Clear(0, nullptr, D3DCLEAR_TARGET, Background, 1.0f, 0);
		device->BeginScene();
		sprite->Begin(D3DXSPRITE_ALPHABLEND);
		DrawOverlay(sprite, "save state 3", 10, 10);
		sprite->End();
		device->EndScene();
		return Pixels();
	};
	const std::vector<u32> before = draw();
	// Direct3D 9 refuses a Reset while default-pool resources or references to the back buffer are
	// outstanding, so the helpers are told first and the test's own back buffer reference is
	// dropped. After the Reset the new back buffer must be fetched before draw runs again, since
	// Pixels reads it.
	font->OnLostDevice();
	sprite->OnLostDevice();
	// The same size as before, because Pixels and the expected picture are fixed to Width x
	// Height.
	D3DPRESENT_PARAMETERS p = TestPresentParameters(Width, Height);
	backBuffer->Release();
	backBuffer = nullptr;
	ASSERT_EQ(device->Reset(&p), D3D_OK);
	device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
	ASSERT_EQ(font->OnResetDevice(), D3D_OK);
	ASSERT_EQ(sprite->OnResetDevice(), D3D_OK);
	EXPECT_EQ(draw(), before);
	// The two pictures being equal does not make them right, so the first is also held against the
	// glyph table.
	std::vector<u32> expected(Width * Height, Background);
	ExpectText(expected, "save state 3", 11, 11, 0xff000000);
	ExpectText(expected, "save state 3", 10, 10, 0xffc0ffff);
	EXPECT_EQ(CountDifferent(before, expected), 0u);
}

TEST_F(D3dxGlTest, ARenderTargetIsSavedWithWhatWasDrawn)
{
	device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff112233, 1.0f, 0);
	TempFolder folder("d3dx-target");
	const std::string path = folder.Path("frame.bmp").string();
	ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, backBuffer, nullptr, nullptr), D3D_OK);
	const std::vector<u8> file = ReadFileBytes(path);
	// 14 bytes of file header, 40 of info header and 320 * 64 * 4 bytes of pixels: 81974 in all.
	ASSERT_EQ(file.size(), 54u + Width * Height * 4);
	// BMP stores blue, green, red, so 0xff112233 begins with 0x33. The target has one colour
	// throughout, so the row order does not matter here.
	EXPECT_EQ(file[54], 0x33);
	EXPECT_EQ(file[55], 0x22);
	EXPECT_EQ(file[56], 0x11);
}

// On the recording backend: what a sprite changes for its drawing, it puts back.
class D3dxTest : public D3d9Test
{
};

TEST_F(D3dxTest, ASpritePutsBackTheStateItDrawsWith)
{
	MakeDevice(64, 32);
	ID3DXFont* font = nullptr;
	ASSERT_EQ(D3DXCreateFontA(device, 15, 0, FW_BOLD, 1, 0, 1, 0, 0, 0, "Arial", &font), D3D_OK);
	IDirect3DTexture9* texture = nullptr;
	device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
	IDirect3DVertexBuffer9* stream = BindStream(16);
	device->SetTexture(0, texture);
	// These settings do not suit filled, alpha-blended text, so a state that the drawing changes
	// and forgets shows up in the comparison.
	device->SetRenderState(D3DRS_ZENABLE, 1);
	device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
	device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
	device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
	device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
	device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
	device->BeginScene();
	// A copy, while after below is a reference to the device's live state; with a reference here
	// the state would be compared with itself.
	const D3d9DrawState before = device->State();
	const size_t draws = Draws().size();
	RECT at{1, 1, 1, 1};
	EXPECT_EQ(font->DrawTextA(nullptr, "Hi", -1, &at, DT_NOCLIP, 0xffffffff), 15);
	ASSERT_EQ(Draws().size(), draws + 1) << "one draw for the text";
	// 2 glyphs * 2 triangles * 3 vertices = 12, with no vertices shared.
	EXPECT_EQ(Draws().back().vertexCount, 12u) << "two triangles a glyph";
	const D3d9DrawState& after = device->State();
	EXPECT_EQ(std::memcmp(after.renderStates, before.renderStates, sizeof(before.renderStates)), 0);
	EXPECT_EQ(std::memcmp(after.samplerStates, before.samplerStates, sizeof(before.samplerStates)), 0);
	EXPECT_EQ(after.textures[0], before.textures[0]);
	EXPECT_EQ(after.stream, before.stream);
	EXPECT_EQ(after.declaration, before.declaration);
	EXPECT_EQ(after.vertexShader, before.vertexShader);
	EXPECT_EQ(after.pixelShader, before.pixelShader);
	device->EndScene();
	device->SetTexture(0, nullptr);
	texture->Release();
	stream->Release();
	EXPECT_EQ(font->Release(), 0u);
}

TEST_F(D3dxTest, TheStartUpPictureIsAManagedTextureOf640By480)
{
	MakeDevice(64, 32);
	IDirect3DTexture9* picture = nullptr;
	ASSERT_EQ(D3DXCreateTextureFromResourceA(device, nullptr, MAKEINTRESOURCEA(108), &picture), D3D_OK);
	ASSERT_NE(picture, nullptr);
	EXPECT_EQ(picture->width, 640u);
	EXPECT_EQ(picture->height, 480u);
	EXPECT_EQ(picture->format, D3DFMT_A8R8G8B8);
	EXPECT_EQ(picture->pool, D3DPOOL_MANAGED);
	u32 first;
	std::memcpy(&first, picture->Level().bytes.data(), 4);
	EXPECT_EQ(first, 0xff101840u) << "the gradient's top left, opaque";
	EXPECT_EQ(picture->Release(), 0u);
	// Starts as a pointer that is not null, so the check for null shows that the failing call
	// writes its output.
	IDirect3DTexture9* other = reinterpret_cast<IDirect3DTexture9*>(1);
	EXPECT_EQ(D3DXCreateTextureFromResourceA(device, nullptr, MAKEINTRESOURCEA(110), &other), D3DERR_NOTAVAILABLE);
	EXPECT_EQ(other, nullptr);
}

TEST_F(D3dxTest, SurfacesAreSavedAsBmpAndJpegFiles)
{
	MakeDevice(16, 8);
	IDirect3DSurface9* surface = nullptr;
	ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface), D3D_OK);
	for (u32 y = 0; y < 32; ++y)
		for (u32 x = 0; x < 64; ++x)
		{
			// Blue gives the column and green the row without wrapping (63 * 4 = 252, 31 * 8 =
			// 248), so a misplaced pixel can be told. Alpha runs from 0x80 to 0xBF.
			u8* p = surface->bytes.data() + y * surface->Pitch() + x * 4;
			p[0] = static_cast<u8>(x * 4);
			p[1] = static_cast<u8>(y * 8);
			p[2] = static_cast<u8>(x + y);
			p[3] = static_cast<u8>(0x80 | x);
		}
	TempFolder folder("d3dx-files");
	const std::string bmp = folder.Path("snap001.bmp").string(), jpg = folder.Path("snap002.jpg").string();
	ASSERT_EQ(D3DXSaveSurfaceToFileA(bmp.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
	ASSERT_EQ(D3DXSaveSurfaceToFileA(jpg.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr), D3D_OK);
	// A separate program reads the header back. Because of 2>&1 its warnings land in the compared
	// text, so a file it complains about fails too.
	EXPECT_EQ(ReadCommandOutput(std::string(TAVRI_IDENTIFY) + " -format '%m %wx%h' '" + bmp + "' 2>&1"), "BMP3 64x32");
	EXPECT_EQ(ReadCommandOutput(std::string(TAVRI_IDENTIFY) + " -format '%m %wx%h' '" + jpg + "' 2>&1"), "JPEG 64x32");
	const std::string reference = folder.Path("reference.bmp").string();
	// The script writes the same gradient on its own and the files must match byte for byte, so a
	// change to the loop above needs the same change in the script.
	ASSERT_EQ(std::system((std::string(TAVRI_PYTHON3) + " '" + BMP_REFERENCE_SCRIPT + "' '" + reference + "'").c_str()),
			  0);
	EXPECT_EQ(ReadFileBytes(bmp), ReadFileBytes(reference));

	// A rectangle of the surface; a rectangle past its edge, another format or a folder that is not there fail.
	const std::string part = folder.Path("part.bmp").string();
	// Right and bottom are exclusive: 16 x 8 pixels, so 54 + 512 = 566 bytes.
	const RECT inner{8, 4, 24, 12};
	ASSERT_EQ(D3DXSaveSurfaceToFileA(part.c_str(), D3DXIFF_BMP, surface, nullptr, &inner), D3D_OK);
	const std::vector<u8> partBytes = ReadFileBytes(part);
	ASSERT_EQ(partBytes.size(), 54u + 16 * 8 * 4);
	// BMP rows run from the bottom up, so the first stored pixel is column 8 of row 12 - 1 = 11,
	// giving blue 32 and green 88.
	EXPECT_EQ(partBytes[54], 8 * 4) << "the bottom row's first pixel is (8, 11)";
	EXPECT_EQ(partBytes[55], 11 * 8);
	// The right edge of 65 is one past the surface's width of 64.
	const RECT outside{60, 0, 65, 4};
	EXPECT_EQ(D3DXSaveSurfaceToFileA(part.c_str(), D3DXIFF_BMP, surface, nullptr, &outside), D3DERR_INVALIDCALL);
	EXPECT_EQ(D3DXSaveSurfaceToFileA(part.c_str(), static_cast<D3DXIMAGE_FILEFORMAT>(3), surface, nullptr, nullptr),
			  D3DERR_INVALIDCALL);
	const std::string nowhere = folder.Path("missing/snap.jpg").string();
	EXPECT_EQ(D3DXSaveSurfaceToFileA(nowhere.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr), E_FAIL);
	surface->Release();
}
} // namespace
