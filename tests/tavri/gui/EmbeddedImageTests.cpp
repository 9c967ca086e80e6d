#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "gui/EmbeddedImage.h"

namespace
{
// The PNG colour type of a picture file: 6 is 8-bit colour with alpha, 3 palette-indexed.
int PngColorType(const EmbeddedPicture& picture)
{
	return picture.Length > 25 ? picture.Data[25] : -1;
}

struct PictureCase
{
	const EmbeddedPicture* picture;
	int width, height;
	const wchar_t* themeName;
	int colorType;
};

TEST(EmbeddedImage, EveryPictureDecodesAtItsSize)
{
	using namespace EmbeddedPictures;
	const PictureCase cases[] = {
		{&AppIcon32, 32, 32, L"", 6},
		{&AppIcon64, 64, 64, L"", 6},
		{&AppIcon16, 16, 16, L"", 6},
		{&BackgroundLogo, 380, 180, L"BackgroundLogo", 6},
		{&ConfigIcon_Paths, 128, 128, L"ConfigIcon_Paths", 6},
		{&ConfigIcon_Plugins, 128, 128, L"ConfigIcon_Plugins", 6},
		{&ConfigIcon_Gamefixes, 128, 128, L"ConfigIcon_Gamefixes", 6},
		{&ConfigIcon_Speedhacks, 106, 106, L"ConfigIcon_Speedhacks", 6},
		{&ConfigIcon_MemoryCard, 128, 128, L"ConfigIcon_MemoryCard", 6},
		{&ConfigIcon_Video, 256, 256, L"ConfigIcon_Video", 6},
		{&ConfigIcon_Cpu, 256, 256, L"ConfigIcon_Cpu", 6},
		{&ConfigIcon_Appearance, 128, 128, L"ConfigIcon_Appearance", 3},
	};
	for (const PictureCase& c : cases)
	{
		SCOPED_TRACE(wxString(c.themeName).utf8_str().data());
		EXPECT_EQ(wxString(c.picture->ThemeName), c.themeName);
		EXPECT_EQ(PngColorType(*c.picture), c.colorType);
		EmbeddedImage image(*c.picture);
		const wxImage& decoded = image.Get();
		ASSERT_TRUE(decoded.IsOk());
		EXPECT_EQ(decoded.GetSize(), wxSize(c.width, c.height));
	}
}

TEST(EmbeddedImage, DefaultSizeKeepsTheDecodedPicture)
{
	EmbeddedImage logo(EmbeddedPictures::BackgroundLogo);
	EXPECT_EQ(logo.Get().GetSize(), wxSize(380, 180));
	// Asking again hands out the same picture, not a new decode.
	EXPECT_EQ(logo.Get().GetData(), logo.Get().GetData());
}

TEST(EmbeddedImage, RequestedSizeIsAppliedOnceAtLoad)
{
	const EmbeddedPicture* icons[] = {&EmbeddedPictures::ConfigIcon_Paths, &EmbeddedPictures::ConfigIcon_Speedhacks,
									  &EmbeddedPictures::ConfigIcon_Cpu, &EmbeddedPictures::ConfigIcon_Appearance};
	for (const EmbeddedPicture* picture : icons)
	{
		EmbeddedImage icon(*picture, wxSize(32, 32));
		const wxImage& held = icon.Get();
		EXPECT_EQ(held.GetSize(), wxSize(32, 32));
		// Already at that size: the held picture itself, not a new resample.
		EXPECT_EQ(icon.Resample(32, 32).GetData(), held.GetData());
		EXPECT_EQ(icon.Get().GetData(), held.GetData());
	}
	// Only one dimension given: the decoded size stays.
	EmbeddedImage half(EmbeddedPictures::ConfigIcon_Video, wxSize(32, -1));
	EXPECT_EQ(half.Get().GetSize(), wxSize(256, 256));
}

TEST(EmbeddedImage, RescaleChangesTheHeldPictureResampleDoesNot)
{
	EmbeddedImage resampled(EmbeddedPictures::AppIcon32);
	const wxImage copy = resampled.Resample(16, 16);
	EXPECT_EQ(copy.GetSize(), wxSize(16, 16));
	EXPECT_EQ(resampled.Get().GetSize(), wxSize(32, 32));

	EmbeddedImage rescaled(EmbeddedPictures::AppIcon32);
	const wxImage scaled = rescaled.Rescale(16, 16);
	EXPECT_EQ(scaled.GetSize(), wxSize(16, 16));
	EXPECT_EQ(rescaled.Get().GetSize(), wxSize(16, 16));
	// The result is a copy: changing it leaves the held picture alone.
	wxImage changed = rescaled.Rescale(16, 16);
	const unsigned char before = rescaled.Get().GetRed(8, 8);
	changed.SetRGB(8, 8, before ^ 0xff, 0, 0);
	EXPECT_EQ(rescaled.Get().GetRed(8, 8), before);

	// Halving is an exact reduction: each 2 x 2 block is averaged, as the box resampler does too.
	EmbeddedImage original(EmbeddedPictures::AppIcon32);
	const wxImage& full = original.Get();
	for (int y = 4; y <= 12; y += 4)
		for (int x = 4; x <= 12; x += 4)
		{
			const int sum = full.GetRed(2 * x, 2 * y) + full.GetRed(2 * x + 1, 2 * y) + full.GetRed(2 * x, 2 * y + 1) +
							full.GetRed(2 * x + 1, 2 * y + 1);
			EXPECT_NEAR(scaled.GetRed(x, y), sum / 4, 1) << x << "," << y;
		}
}

TEST(EmbeddedImage, DamagedPictureStaysInvalidAndIsDecodedAgain)
{
	const EmbeddedPicture& good = EmbeddedPictures::AppIcon16;
	std::vector<unsigned char> bytes(good.Data, good.Data + good.Length);
	bytes[40] ^= 0x5a; // inside the first chunk: its check sum no longer matches
	const EmbeddedPicture damaged = {L"", bytes.data(), bytes.size(), wxBITMAP_TYPE_PNG};

	EmbeddedImage image(damaged, wxSize(8, 8));
	EXPECT_FALSE(image.Get().IsOk());
	EXPECT_FALSE(image.Resample(4, 4).IsOk());
	EXPECT_FALSE(image.Rescale(4, 4).IsOk());
	EXPECT_FALSE(EmbeddedImageIcon(image).IsOk());

	// Every request tries again: mended bytes decode at the next one, at the requested size.
	std::memcpy(bytes.data(), good.Data, good.Length);
	EXPECT_EQ(image.Get().GetSize(), wxSize(8, 8));
}

TEST(EmbeddedImage, IconHasThePictureSize)
{
	const struct
	{
		const EmbeddedPicture* picture;
		int size;
	} cases[] = {
		{&EmbeddedPictures::AppIcon32, 32}, {&EmbeddedPictures::AppIcon64, 64}, {&EmbeddedPictures::AppIcon16, 16}};
	for (const auto& c : cases)
	{
		EmbeddedImage image(*c.picture);
		const wxIcon icon = EmbeddedImageIcon(image);
		ASSERT_TRUE(icon.IsOk());
		EXPECT_EQ(icon.GetWidth(), c.size);
		EXPECT_EQ(icon.GetHeight(), c.size);
	}
}
} // namespace
