/*
 * Checks the record in which the application keeps its icon list, icon bundle and logo, and how a
 * desktop theme changes them. Each test sets the configuration and writes any theme files into a
 * scratch folder, then asks the application for a picture, which builds it from the theme or from
 * the pictures compiled in. What has been built is kept, so settings and files must be in place
 * before the first request, and a test that changes them midway resets the record. Size and centre
 * colour show which source a picture came from.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "GuiTestSupport.h"
#include "ScratchDir.h"
#include "gui/App.h"
#include "gui/AppResources.h"
#include "gui/EmbeddedImage.h"

namespace
{
class AppResourcesTest : public testing::Test
{
protected:
	ScratchDir themes{"tavri-themes"};
	ConsoleCapture capture;

	void SetUp() override
	{
		// The handlers must be registered before PNG, JPEG or BMP files can be written or read;
		// without them WritePicture would fail.
		wxInitAllImageHandlers();
		g_Conf = std::make_unique<AppConfiguration>();
		UserModeFolders.ThemesFolder = wxDirName(themes.WxPath(""));
		// Drops what an earlier test may have built, so the first request works from the fresh
		// configuration above.
		App().m_Resources.reset();
	}
	void TearDown() override
	{
		App().m_Resources.reset();
		g_Conf.reset();
	}
	static TavriApp& App() { return *GetTavriApp(); }

	// A picture of one colour written into the theme folder.
	void WritePicture(const std::string& theme, const std::string& file, wxBitmapType type, int size,
					  const wxColour& colour)
	{
		std::filesystem::create_directories(themes.Path(theme));
		wxImage image(size, size);
		image.SetRGB(wxRect(0, 0, size, size), colour.Red(), colour.Green(), colour.Blue());
		// A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
		// on.
		ASSERT_TRUE(image.SaveFile(themes.WxPath(theme + "/" + file), type));
	}
	static wxColour CentreOf(const wxImage& image)
	{
		// The middle pixel lies away from the edges, where scaling could blend in other colours.
		const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
		return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
	}
	// The first call in a test builds the whole icon list, with the theme and size set at that
	// moment.
	static wxImage ListImage(int index) { return ConfigDialogIconList(App()).GetBitmap(index).ConvertToImage(); }
	static wxImage Embedded(const EmbeddedPicture& picture, int size)
	{
		EmbeddedImage image(picture, wxSize(size, size));
		return image.Get();
	}
};

TEST_F(AppResourcesTest, RecordIsMadeOnceWithNoIds)
{
	AppResources& first = AppResourcesGet(App());
	// Comparing addresses shows that the second call hands back the same record, not an equal
	// copy.
	EXPECT_EQ(&AppResourcesGet(App()), &first);
	EXPECT_EQ(first.ImageId.Paths, -1);
	EXPECT_EQ(first.ImageId.Appearance, -1);
	EXPECT_FALSE(first.ConfigImages || first.IconBundle || first.Background);
}

TEST_F(AppResourcesTest, PageIconsTakeIdsInOrder)
{
	wxImageList& list = ConfigDialogIconList(App());
	EXPECT_EQ(list.GetImageCount(), 8);
	const AppImageIds& ids = AppResourcesGet(App()).ImageId;
	EXPECT_EQ(ids.Paths, 0);
	EXPECT_EQ(ids.Plugins, 1);
	EXPECT_EQ(ids.Gamefixes, 2);
	EXPECT_EQ(ids.Speedhacks, 3);
	EXPECT_EQ(ids.MemoryCard, 4);
	EXPECT_EQ(ids.Video, 5);
	EXPECT_EQ(ids.Cpu, 6);
	EXPECT_EQ(ids.Appearance, 7);
	int w = 0, h = 0;
	list.GetSize(0, w, h);
	EXPECT_EQ(wxSize(w, h), wxSize(32, 32));
	EXPECT_EQ(CentreOf(ListImage(ids.Cpu)), CentreOf(Embedded(EmbeddedPictures::ConfigIcon_Cpu, 32)));
}

TEST_F(AppResourcesTest, ImageSize48ScalesTheCompiledIcons)
{
	g_Conf->Listbook_ImageSize = 48;
	wxImageList& list = ConfigDialogIconList(App());
	int w = 0, h = 0;
	list.GetSize(0, w, h);
	EXPECT_EQ(wxSize(w, h), wxSize(48, 48));
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(ListImage(i).GetSize(), wxSize(48, 48)) << i;
}

TEST_F(AppResourcesTest, OnlyTheExactWordDefaultMeansNoTheme)
{
	// A folder named "default" is never looked at; "Default" is a theme like any other.
	WritePicture("default", "ConfigIcon_Cpu.png", wxBITMAP_TYPE_PNG, 32, *wxRED);
	WritePicture("Default", "ConfigIcon_Cpu.png", wxBITMAP_TYPE_PNG, 32, *wxGREEN);
	EXPECT_FALSE(DeskThemeInUse());
	// The red picture in the "default" folder would show here if the word were taken as a folder
	// name.
	EXPECT_NE(CentreOf(ListImage(6)), *wxRED);

	// Without this reset the list built for the line above would be kept and the new theme would
	// not show.
	App().m_Resources.reset();
	g_Conf->DeskTheme = L"Default";
	EXPECT_TRUE(DeskThemeInUse());
	EXPECT_EQ(CentreOf(ListImage(6)), *wxGREEN);
}

TEST_F(AppResourcesTest, ThemeReplacesOnlyThePicturesItHolds)
{
	g_Conf->DeskTheme = L"Mine";
	// The size 20 differs from the 32 asked of the compiled icon, so the size alone tells which
	// one was loaded.
	WritePicture("Mine", "ConfigIcon_Cpu.bmp", wxBITMAP_TYPE_BMP, 20, *wxBLUE);
	EmbeddedImage cpu(EmbeddedPictures::ConfigIcon_Cpu, wxSize(32, 32));
	const wxImage fromTheme = LoadThemeImage(L"ConfigIcon_Cpu", DeskThemeFolder(), true, cpu);
	EXPECT_EQ(fromTheme.GetSize(), wxSize(20, 20)); // a theme picture keeps its own size
	// In the list it stands at its place, brought to the list's size.
	EXPECT_EQ(ListImage(6).GetSize(), wxSize(32, 32));
	EXPECT_EQ(AppResourcesGet(App()).ImageId.Cpu, 6);
	EXPECT_EQ(CentreOf(ListImage(6)), *wxBLUE);
	EXPECT_EQ(AppResourcesGet(App()).ImageId.Appearance, 7);
	// The theme holds no picture for this page, so the compiled one stands in its place.
	EXPECT_EQ(CentreOf(ListImage(0)), CentreOf(Embedded(EmbeddedPictures::ConfigIcon_Paths, 32)));
	EXPECT_EQ(App().GetLogoBitmap().GetSize(), wxSize(380, 180));
}

TEST_F(AppResourcesTest, PngBeatsJpgAndABrokenPngFallsThrough)
{
	g_Conf->DeskTheme = L"Mine";
	// Two colours under one name: red means the PNG was taken, green the JPEG.
	WritePicture("Mine", "BackgroundLogo.png", wxBITMAP_TYPE_PNG, 40, *wxRED);
	WritePicture("Mine", "BackgroundLogo.jpg", wxBITMAP_TYPE_JPEG, 40, *wxGREEN);
	themes.Write("Mine/ConfigIcon_Video.png", std::string("not a picture"));
	WritePicture("Mine", "ConfigIcon_Video.jpg", wxBITMAP_TYPE_JPEG, 24, *wxBLUE);

	EmbeddedImage logo(EmbeddedPictures::BackgroundLogo);
	const wxDirName folder = DeskThemeFolder();
	EXPECT_EQ(CentreOf(LoadThemeImage(L"BackgroundLogo", folder, true, logo)), *wxRED);
	EmbeddedImage video(EmbeddedPictures::ConfigIcon_Video, wxSize(32, 32));
	{
		wxLogNull quiet; // the loader reports the broken file
		const wxImage fromJpg = LoadThemeImage(L"ConfigIcon_Video", folder, true, video);
		EXPECT_EQ(fromJpg.GetSize(), wxSize(24, 24));
		// JPEG is lossy: the blue comes back close.
		const wxColour c = CentreOf(fromJpg);
		// Pure blue is 0, 0, 255, so the limits leave up to 19 for red and green together and let
		// blue fall to 236.
		EXPECT_LT(c.Red() + c.Green(), 20);
		EXPECT_GT(c.Blue(), 235);
	}
	// Without the theme in use, the files are not looked at.
	EXPECT_EQ(LoadThemeImage(L"BackgroundLogo", folder, false, logo).GetSize(), wxSize(380, 180));
}

TEST_F(AppResourcesTest, ThemeArchiveIsReportedOnceAtTheFirstLogo)
{
	g_Conf->DeskTheme = L"Packed";
	// Only the archive exists, with no folder named Packed, so the logo comes out at its compiled
	// size.
	themes.Write("Packed.zip", std::string("PK"));
	EXPECT_TRUE(capture.Lines().empty());
	ConfigDialogIconList(App()); // the icons say nothing of it
	EXPECT_TRUE(capture.Lines().empty());
	const wxBitmap& logo = App().GetLogoBitmap();
	EXPECT_EQ(logo.GetSize(), wxSize(380, 180));
	// The second request must add no line: the list expected below holds exactly one message.
	App().GetLogoBitmap();
	EXPECT_EQ(capture.LinesWith("Loading themes from zipfile is not supported yet."),
			  (std::vector<std::string>{"Loading themes from zipfile is not supported yet.\nFalling back on default "
										"theme."}));
	EXPECT_EQ(capture.ColorOf(L"Loading themes from zipfile"), static_cast<int>(ConsoleColor::BoldRed));
}

TEST_F(AppResourcesTest, IconBundleHoldsTheThreeIconsInOrder)
{
	const wxIconBundle& bundle = App().GetIconBundle();
	ASSERT_EQ(bundle.GetIconCount(), 3u);
	EXPECT_EQ(bundle.GetIconByIndex(0).GetWidth(), 32);
	EXPECT_EQ(bundle.GetIconByIndex(1).GetWidth(), 64);
	EXPECT_EQ(bundle.GetIconByIndex(2).GetWidth(), 16);
	EXPECT_EQ(&App().GetIconBundle(), &bundle);
}

TEST_F(AppResourcesTest, NothingIsRebuiltBeforeARestart)
{
	g_Conf->DeskTheme = L"Mine";
	WritePicture("Mine", "ConfigIcon_Cpu.png", wxBITMAP_TYPE_PNG, 32, *wxRED);
	wxImageList* list = &ConfigDialogIconList(App());
	const wxBitmap* logo = &App().GetLogoBitmap();
	// Both settings change after the pictures are built. The same addresses and the red icon show
	// that neither change reaches them.
	g_Conf->DeskTheme = L"default";
	g_Conf->Listbook_ImageSize = 48;
	EXPECT_EQ(&ConfigDialogIconList(App()), list);
	EXPECT_EQ(&App().GetLogoBitmap(), logo);
	EXPECT_EQ(CentreOf(ListImage(6)), *wxRED);
}
} // namespace
