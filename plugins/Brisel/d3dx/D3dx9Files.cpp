// The picture resource and the surface files. The start-up picture is a PNG compiled into the library (drawn by
// scripts/brisel-startup-picture.py); it is decoded through libpng when the device objects are made.

#include "D3dx9.h"

#include <png.h>

#include <cstring>

#include "GsImageFiles.h"

// The two symbols mark the start of the PNG and the byte after it; their difference is its size.
extern "C" const u8 D3dxStartupPictureBlob[];
extern "C" const u8 D3dxStartupPictureBlobEnd[];

namespace
{
// The PNG as BGRA rows, top first; false when it cannot be read.
bool DecodePng(const u8* data, size_t size, UINT& width, UINT& height, std::vector<u8>& pixels)
{
	png_image image;
	std::memset(&image, 0, sizeof(image));
	// libpng's simplified reader needs a zeroed structure with the version set before the first
	// call.
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_memory(&image, data, size))
		return false;
	// Set between the two read calls: libpng converts whatever the PNG holds to this layout, and
	// PNG_IMAGE_SIZE counts four bytes a pixel from it.
	image.format = PNG_FORMAT_BGRA;
	pixels.resize(PNG_IMAGE_SIZE(image));
	// A row stride of 0 means tightly packed rows, top first.
	if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
	{
		png_image_free(&image);
		return false;
	}
	width = image.width;
	height = image.height;
	return true;
}
} // namespace

// The pixels must hold at least width * height values. On failure the half-made texture is
// released and *texture stays null; on success the caller owns the reference.
HRESULT D3dxMakeManagedTexture(IDirect3DDevice9* device, UINT width, UINT height, const std::vector<u32>& pixels,
							   IDirect3DTexture9** texture)
{
	*texture = nullptr;
	IDirect3DTexture9* made = nullptr;
	HRESULT hr = device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made);
	if (FAILED(hr))
		return hr;
	D3DLOCKED_RECT locked;
	hr = made->LockRect(0, &locked, nullptr, 0);
	if (FAILED(hr))
	{
		made->Release();
		return hr;
	}
	// Copied row by row because the locked pitch may be wider than width * 4.
	for (UINT y = 0; y < height; ++y)
		std::memcpy(static_cast<u8*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
					pixels.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
	made->UnlockRect(0);
	*texture = made;
	return D3D_OK;
}

HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* device, HMODULE, LPCSTR resource, IDirect3DTexture9** texture)
{
	if (!device || !texture)
		return D3DERR_INVALIDCALL;
	*texture = nullptr;
	// The resource is a number carried in a pointer, so it is compared by value and never read as
	// a string.
	if (resource != MAKEINTRESOURCEA(D3dxStartupPictureResource))
		return D3DERR_NOTAVAILABLE;
	UINT width = 0, height = 0;
	std::vector<u8> pixels;
	if (!DecodePng(D3dxStartupPictureBlob, static_cast<size_t>(D3dxStartupPictureBlobEnd - D3dxStartupPictureBlob),
				   width, height, pixels))
		return E_FAIL;
	std::vector<u32> texels(static_cast<size_t>(width) * height);
	// On a little-endian machine the bytes B, G, R, A read as one u32 are 0xAARRGGBB, the A8R8G8B8
	// layout.
	std::memcpy(texels.data(), pixels.data(), texels.size() * 4);
	return D3dxMakeManagedTexture(device, width, height, texels, texture);
}

HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
							   const PALETTEENTRY*, const RECT* rect)
{
	if (!file || !surface || (format != D3DXIFF_BMP && format != D3DXIFF_JPG))
		return D3DERR_INVALIDCALL;
	if (surface->format != D3DFMT_A8R8G8B8 && surface->format != D3DFMT_X8R8G8B8)
		return D3DERR_INVALIDCALL;
	const RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(surface->width), static_cast<LONG>(surface->height)};
	// Right and bottom are exclusive, so 0, 0, 640, 480 covers a 640x480 surface. Empty, inverted
	// or overhanging rectangles are refused rather than clipped, which keeps the row copies below
	// inside the surface.
	if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
		r.right > static_cast<LONG>(surface->width) || r.bottom > static_cast<LONG>(surface->height))
		return D3DERR_INVALIDCALL;
	// A render target holds what was drawn only once the backend has read it back.
	surface->ReadBackDrawn();
	const s32 width = r.right - r.left, height = r.bottom - r.top;
	std::vector<u8> pixels(static_cast<size_t>(width) * height * 4);
	for (s32 y = 0; y < height; ++y)
	{
		const u8* row = surface->bytes.data() + static_cast<size_t>(r.top + y) * surface->Pitch() + r.left * 4;
		u8* out = pixels.data() + static_cast<size_t>(y) * width * 4;
		std::memcpy(out, row, static_cast<size_t>(width) * 4);
		// The fourth byte of X8R8G8B8 has no meaning, so it is made opaque before the pixels reach
		// the file writers.
		if (surface->format == D3DFMT_X8R8G8B8)
			for (s32 x = 0; x < width; ++x)
				out[x * 4 + 3] = 0xFF;
	}
	const bool written =
		format == D3DXIFF_BMP ? WriteBmpFile(file, width, height, pixels) : WriteJpegFile(file, width, height, pixels);
	return written ? D3D_OK : E_FAIL;
}
