#include "gui/AppResources.h"

#include <wx/filename.h>

#include "GameDatabase.h"
#include "Utilities/Console.h"
#include "gui/App.h"
#include "gui/AppOptions.h"
#include "gui/EmbeddedImage.h"

AppResources::~AppResources()
{
	ReleaseGameDatabase();
	Background.reset();
	IconBundle.reset();
	ConfigImages.reset();
}

AppResources& AppResourcesGet(TavriApp& app)
{
	Threading::MutexGuard lock(app.m_mtx_Resources);
	if (!app.m_Resources)
		app.m_Resources = std::make_unique<AppResources>();
	return *app.m_Resources;
}

bool DeskThemeInUse()
{
	// "Default" is a theme folder like any other: only the exact word means none.
	return g_Conf && g_Conf->DeskTheme != L"default";
}

wxDirName DeskThemeFolder()
{
	return wxDirName(UserModeFolders.ThemesFolder.ToString() + wxFILE_SEP_PATH +
					 (g_Conf ? g_Conf->DeskTheme : wxString()));
}

wxImage LoadThemeImage(const wxString& name, const wxDirName& themeFolder, bool useTheme, IEmbeddedImage& embedded)
{
	if (useTheme)
	{
		for (const wxChar* ext : {L"png", L"jpg", L"bmp"})
		{
			const wxFileName file(themeFolder.ToString(), name, ext);
			if (!file.FileExists())
				continue;
			wxImage image;
			// The loader finds the type itself; a file it rejects leaves the next extension to try.
			if (image.LoadFile(file.GetFullPath(), wxBITMAP_TYPE_ANY) && image.IsOk())
				return image;
		}
	}
	return embedded.Get();
}

wxImageList& ConfigDialogIconList(TavriApp& app)
{
	AppResources& res = AppResourcesGet(app);
	if (res.ConfigImages)
		return *res.ConfigImages;

	// GTK's list takes bitmaps of any size yet reports its own: it is made at the size the icons come in.
	const int size = g_Conf ? g_Conf->Listbook_ImageSize : 32;
	res.ConfigImages = std::make_unique<wxImageList>(size, size, true, 1);
	const bool useTheme = DeskThemeInUse();
	const wxDirName folder = useTheme ? DeskThemeFolder() : wxDirName();

	const struct
	{
		const EmbeddedPicture& picture;
		s32 AppImageIds::*id;
	} icons[] = {
		{EmbeddedPictures::ConfigIcon_Paths, &AppImageIds::Paths},
		{EmbeddedPictures::ConfigIcon_Plugins, &AppImageIds::Plugins},
		{EmbeddedPictures::ConfigIcon_Gamefixes, &AppImageIds::Gamefixes},
		{EmbeddedPictures::ConfigIcon_Speedhacks, &AppImageIds::Speedhacks},
		{EmbeddedPictures::ConfigIcon_MemoryCard, &AppImageIds::MemoryCard},
		{EmbeddedPictures::ConfigIcon_Video, &AppImageIds::Video},
		{EmbeddedPictures::ConfigIcon_Cpu, &AppImageIds::Cpu},
		{EmbeddedPictures::ConfigIcon_Appearance, &AppImageIds::Appearance},
	};
	for (const auto& icon : icons)
	{
		EmbeddedImage embedded(icon.picture, wxSize(size, size));
		wxImage image = LoadThemeImage(icon.picture.ThemeName, folder, useTheme, embedded);
		// GTK's list holds pictures of its own size only (a narrower one is refused, a wider one cut into
		// several), so a theme picture of another size is brought to it.
		if (image.IsOk() && image.GetSize() != wxSize(size, size))
			image = image.Scale(size, size, wxIMAGE_QUALITY_BOX_AVERAGE);
		res.ImageId.*icon.id = image.IsOk() ? res.ConfigImages->Add(wxBitmap(image)) : -1;
	}
	return *res.ConfigImages;
}

const wxIconBundle& TavriApp::GetIconBundle()
{
	AppResources& res = AppResourcesGet(*this);
	if (!res.IconBundle)
	{
		res.IconBundle = std::make_unique<wxIconBundle>();
		for (const EmbeddedPicture* picture :
			 {&EmbeddedPictures::AppIcon32, &EmbeddedPictures::AppIcon64, &EmbeddedPictures::AppIcon16})
		{
			EmbeddedImage image(*picture);
			res.IconBundle->AddIcon(EmbeddedImageIcon(image));
		}
	}
	return *res.IconBundle;
}

const wxBitmap& TavriApp::GetLogoBitmap()
{
	AppResources& res = AppResourcesGet(*this);
	if (!res.Background)
	{
		const bool useTheme = DeskThemeInUse();
		wxDirName folder;
		if (useTheme)
		{
			folder = DeskThemeFolder();
			if (wxFileName::FileExists(folder.ToString() + L".zip"))
				Console.Error(L"Loading themes from zipfile is not supported yet.\nFalling back on default theme.");
		}
		EmbeddedImage logo(EmbeddedPictures::BackgroundLogo);
		const wxImage image = LoadThemeImage(EmbeddedPictures::BackgroundLogo.ThemeName, folder, useTheme, logo);
		res.Background = std::make_unique<wxBitmap>(image.IsOk() ? wxBitmap(image) : wxBitmap());
	}
	return *res.Background;
}
