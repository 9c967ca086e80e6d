/*
 * Gives names to PNG data linked into the program and decodes a picture when it is first asked
 * for. Get, Rescale and Resample all go through LoadOnDemand, which keeps the decoded image in
 * m_image. Rescale resizes that kept image while Resample leaves it alone, so an earlier Rescale
 * changes what later calls return.
 */
#include "gui/EmbeddedImage.h"

#include <wx/bitmap.h>
#include <wx/log.h>
#include <wx/mstream.h>

// For AppIcon32 this refers to EmbeddedPng_AppIcon32 and EmbeddedPng_AppIcon32_size, which must be
// defined elsewhere, and defines the member EmbeddedPictures::AppIcon32.
#define TAVRI_PICTURE(name, theme)                                                                                     \
	extern const unsigned char EmbeddedPng_##name[];                                                                   \
	extern const unsigned int EmbeddedPng_##name##_size;                                                               \
	const EmbeddedPicture EmbeddedPictures::name = {theme, EmbeddedPng_##name, EmbeddedPng_##name##_size,              \
													wxBITMAP_TYPE_PNG};

TAVRI_PICTURE(AppIcon32, L"")
TAVRI_PICTURE(AppIcon64, L"")
TAVRI_PICTURE(AppIcon16, L"")
TAVRI_PICTURE(BackgroundLogo, L"BackgroundLogo")
TAVRI_PICTURE(ConfigIcon_Paths, L"ConfigIcon_Paths")
TAVRI_PICTURE(ConfigIcon_Plugins, L"ConfigIcon_Plugins")
TAVRI_PICTURE(ConfigIcon_Gamefixes, L"ConfigIcon_Gamefixes")
TAVRI_PICTURE(ConfigIcon_Speedhacks, L"ConfigIcon_Speedhacks")
TAVRI_PICTURE(ConfigIcon_MemoryCard, L"ConfigIcon_MemoryCard")
TAVRI_PICTURE(ConfigIcon_Video, L"ConfigIcon_Video")
TAVRI_PICTURE(ConfigIcon_Cpu, L"ConfigIcon_Cpu")
TAVRI_PICTURE(ConfigIcon_Appearance, L"ConfigIcon_Appearance")

#undef TAVRI_PICTURE

namespace
{
bool IsUsable(const wxImage& image)
{
	return image.IsOk() && image.GetData() != nullptr && image.GetWidth() > 0 && image.GetHeight() > 0;
}

// The application registers every image handler at start-up; a picture asked for before that (or in a program
// that never does) still finds the PNG one.
void EnsureHandler(wxBitmapType type)
{
	// The toolkit's handler list takes ownership of the new handler.
	if (type == wxBITMAP_TYPE_PNG && !wxImage::FindHandler(wxBITMAP_TYPE_PNG))
		wxImage::AddHandler(new wxPNGHandler);
}
} // namespace

void EmbeddedImage::LoadOnDemand()
{
	if (IsUsable(m_image))
		return;

	EnsureHandler(m_picture.Type);
	{
		// A damaged picture is simply not there: the toolkit's loader reports nothing to the user.
		wxLogNull quiet;
		wxMemoryInputStream stream(m_picture.Data, m_picture.Length);
		m_image.LoadFile(stream, m_picture.Type);
	}
	if (!IsUsable(m_image))
	{
		// Callers get a plainly invalid image, and the next call tries to load again.
		m_image = wxImage();
		return;
	}
	// A -1 in either direction turns resizing off: (64, -1) keeps the decoded size.
	if (m_resample.x != -1 && m_resample.y != -1 && m_resample != m_image.GetSize())
		m_image = m_image.Scale(m_resample.x, m_resample.y, wxIMAGE_QUALITY_BOX_AVERAGE);
}

const wxImage& EmbeddedImage::Get()
{
	LoadOnDemand();
	return m_image;
}

wxImage EmbeddedImage::Rescale(int width, int height)
{
	LoadOnDemand();
	if (!IsUsable(m_image))
		return wxImage();
	// Works in place: going from 64x64 to 16x16 and back does not restore the lost detail.
	if (m_image.GetSize() != wxSize(width, height))
		m_image.Rescale(width, height, wxIMAGE_QUALITY_NORMAL);
	// Plain wxImage copies share their pixels; Copy gives the caller its own.
	return m_image.Copy();
}

wxImage EmbeddedImage::Resample(int width, int height)
{
	LoadOnDemand();
	// An image already of the right size is returned unscaled and shares its pixels with m_image.
	if (!IsUsable(m_image) || m_image.GetSize() == wxSize(width, height))
		return m_image;
	return m_image.Scale(width, height, wxIMAGE_QUALITY_BOX_AVERAGE);
}

wxIcon EmbeddedImageIcon(IEmbeddedImage& image)
{
	wxIcon icon;
	const wxImage& picture = image.Get();
	// A wxBitmap must not be built from an invalid image, so the icon stays empty.
	if (!IsUsable(picture))
		return icon;
	const wxBitmap bitmap(picture);
	if (bitmap.IsOk())
		icon.CopyFromBitmap(bitmap);
	return icon;
}
