#pragma once

// The pictures compiled into the program (window icons, the main window's logo, the settings pages' icons), each
// decoded on first use and handed out at the sizes the windows ask for.

#include <cstddef>

#include <wx/gdicmn.h>
#include <wx/icon.h>
#include <wx/image.h>

// One compiled-in picture file.
struct EmbeddedPicture
{
	const wxChar* ThemeName; // the name a desktop theme replaces it by; empty for the window icons
	const unsigned char* Data;
	size_t Length;
	wxBitmapType Type;
};

namespace EmbeddedPictures
{
// The window icons, 32 x 32, 64 x 64 and 16 x 16.
extern const EmbeddedPicture AppIcon32;
extern const EmbeddedPicture AppIcon64;
extern const EmbeddedPicture AppIcon16;
// The main window's logo, 380 x 180.
extern const EmbeddedPicture BackgroundLogo;
// The settings pages' icons: 128 x 128 except Speedhacks (106 x 106), Video and Cpu (256 x 256); Appearance is
// palette-indexed.
extern const EmbeddedPicture ConfigIcon_Paths;
extern const EmbeddedPicture ConfigIcon_Plugins;
extern const EmbeddedPicture ConfigIcon_Gamefixes;
extern const EmbeddedPicture ConfigIcon_Speedhacks;
extern const EmbeddedPicture ConfigIcon_MemoryCard;
extern const EmbeddedPicture ConfigIcon_Video;
extern const EmbeddedPicture ConfigIcon_Cpu;
extern const EmbeddedPicture ConfigIcon_Appearance;
} // namespace EmbeddedPictures

class IEmbeddedImage
{
public:
	virtual ~IEmbeddedImage() = default;

	// The picture, decoded (and brought to the requested size) on the first call.
	virtual const wxImage& Get() = 0;
	// The held picture scaled to the size in place (nearest pixel; exact reductions average each block), so later
	// calls see the scaled one; a copy is returned.
	virtual wxImage Rescale(int width, int height) = 0;
	// A smoothly resampled copy at the size; the held picture stays as it is.
	virtual wxImage Resample(int width, int height) = 0;
};

// Cheap to make: nothing is decoded until a picture is asked for. A requested size (neither dimension -1) that
// differs from the decoded one is applied once, when the picture is decoded. A picture that does not decode
// stays invalid, is handed out empty and is decoded again at the next request.
class EmbeddedImage : public IEmbeddedImage
{
public:
	explicit EmbeddedImage(const EmbeddedPicture& picture, const wxSize& resample = wxDefaultSize)
		: m_picture(picture), m_resample(resample)
	{
	}

	const wxImage& Get() override;
	wxImage Rescale(int width, int height) override;
	wxImage Resample(int width, int height) override;

	const EmbeddedPicture& Picture() const { return m_picture; }

protected:
	void LoadOnDemand();

	const EmbeddedPicture& m_picture;
	wxSize m_resample;
	wxImage m_image;
};

// An icon of the picture at its held size; an empty icon when it does not decode.
wxIcon EmbeddedImageIcon(IEmbeddedImage& image);
