#pragma once

// The application's shared pictures, built on first request and kept until the application's clean-up: the icon
// bundle of every top-level window, the settings dialogs' page icons, and the main window's logo. A desktop theme (a
// folder of pictures named by DeskTheme inside the themes folder) replaces the named pictures it holds; everything
// else, and everything while the theme is "default", is compiled into the program.

#include <memory>

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include "Utilities/Path.h"
#include "Utilities/Types.h"

class IEmbeddedImage;
class TavriApp;

// Indexes of the page icons in the settings image list; -1 until the list is built.
struct AppImageIds
{
	s32 Paths = -1;
	s32 Plugins = -1;
	s32 Speedhacks = -1;
	s32 Gamefixes = -1;
	s32 MemoryCard = -1;
	s32 Video = -1;
	s32 Cpu = -1;
	s32 Appearance = -1;
};

struct AppResources
{
	AppImageIds ImageId;
	std::unique_ptr<wxImageList> ConfigImages;
	std::unique_ptr<wxIconBundle> IconBundle;
	std::unique_ptr<wxBitmap> Background;

	AppResources() = default;
	// The game database (which the core keeps loaded once read) goes first, then the logo, the icons and the list.
	~AppResources();
};

// The application's record, made on the first call (from any thread); never null.
AppResources& AppResourcesGet(TavriApp& app);
// The application's settings image list, built on the first call (GUI thread).
wxImageList& ConfigDialogIconList(TavriApp& app);

// Whether DeskTheme names a theme, and its folder.
bool DeskThemeInUse();
wxDirName DeskThemeFolder();

// The picture by its theme name: a theme file "name.png", "name.jpg" or "name.bmp" that loads, at its own size, else
// the compiled-in picture (at the size its object was asked for).
wxImage LoadThemeImage(const wxString& name, const wxDirName& themeFolder, bool useTheme, IEmbeddedImage& embedded);
