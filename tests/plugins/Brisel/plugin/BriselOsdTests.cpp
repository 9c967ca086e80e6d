// The device's text objects and start-up picture: made, lost, restored and released with the device.

#include <gtest/gtest.h>

#include <cstring>

#include "BriselDevice.h"
#include "BriselOsd.h"
#include "BriselPlugin.h"
#include "BriselSettings.h"
#include "BriselShaders.h"
#include "D3d9TestSupport.h"

namespace
{
class BriselOsdTest : public testing::Test
{
protected:
	void SetUp() override
	{
		D3d9UseAdapter(D3d9MakeAdapter("full"));
		D3d9ForgetLeaks();
		settings = BriselSettings{};
		gameOptions = 0;
		deviceLost = 0;
		shaderPack = BuiltInShaderPack();
		testing::internal::CaptureStdout();
		const HRESULT created = CreateGsDevice(640, 480);
		testing::internal::GetCapturedStdout();
		ASSERT_EQ(created, S_OK);
		ASSERT_EQ(CreateDeviceObjects(), S_OK);
	}
	void TearDown() override
	{
		ReleaseDeviceObjects(1);
		ExpectNoLeaks();
		settings = BriselSettings{};
	}
};

TEST_F(BriselOsdTest, TheTextObjectsAndThePictureLiveWithTheDevice)
{
	ASSERT_NE(osdFont, nullptr);
	ASSERT_NE(osdSprite, nullptr);
	ASSERT_NE(startupTexture, nullptr);
	EXPECT_EQ(startupTexture->width, 640u);
	EXPECT_EQ(startupTexture->height, 480u);

	// A reset of the device: the sprite goes and comes back, the font stays, the picture is not loaded again.
	IDirect3DTexture9* const picture = startupTexture;
	ID3DXFont* const font = osdFont;
	ReleaseVolatileObjects();
	EXPECT_EQ(osdSprite, nullptr);
	EXPECT_EQ(osdFont, font);
	ASSERT_EQ(CreateDeviceObjects(), S_OK);
	EXPECT_NE(osdSprite, nullptr);
	EXPECT_EQ(startupTexture, picture);

	ReleaseDeviceObjects(1);
	EXPECT_EQ(osdFont, nullptr);
	EXPECT_EQ(osdSprite, nullptr);
	EXPECT_EQ(startupTexture, nullptr);
}

TEST_F(BriselOsdTest, TextGoesThroughTheSpriteInOneDrawOfItsColour)
{
	device->BeginScene();
	const size_t before = D3d9RecordedDraws(device)->size();
	ASSERT_EQ(osdSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
	DrawOsdText("60.0 fps", 10, 10, 0xff000000);
	DrawOsdText("60.0 fps", 11, 11, 0xffc0ffff);
	EXPECT_EQ(D3d9RecordedDraws(device)->size(), before) << "nothing is drawn before End";
	osdSprite->End();
	device->EndScene();
	const auto& draws = *D3d9RecordedDraws(device);
	ASSERT_EQ(draws.size(), before + 1);
	// Seven glyphs (the space draws nothing) twice, two triangles each.
	EXPECT_EQ(draws.back().vertexCount, 7u * 2 * 6);
	u32 firstColour, lastColour;
	std::memcpy(&firstColour, draws.back().vertices.data() + 12, 4);
	std::memcpy(&lastColour, draws.back().vertices.data() + draws.back().vertices.size() - 28 + 12, 4);
	EXPECT_EQ(firstColour, 0xff000000u);
	EXPECT_EQ(lastColour, 0xffc0ffffu);
}
} // namespace
