#pragma once

// Brisel's D3DX: the four helpers of Direct3D's utility library the plug-in uses, on its drawing layer. The font
// draws a bitmap font compiled into the library (the misc-fixed 9x15 bold font, whatever face is asked for) as
// textured quads, so the same pixels come out on every machine; the sprite gathers those quads between Begin and
// End; the texture loader knows the library's one picture resource; the surface writer saves BMP and JPEG files.
// Objects count references like the layer's own and are released with Release.

#include <array>

#include "D3d9.h"

using LPCSTR = const char*;
using HMODULE = void*;

constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x10;
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 0x80;

// DrawText formats: the text's top left at the rectangle's top left; only DT_NOCLIP changes anything here.
constexpr DWORD DT_TOP = 0x0;
constexpr DWORD DT_LEFT = 0x0;
constexpr DWORD DT_NOCLIP = 0x100;

constexpr UINT FW_BOLD = 700;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

enum D3DXIMAGE_FILEFORMAT : u32
{
	D3DXIFF_BMP = 0,
	D3DXIFF_JPG = 1,
};

struct PALETTEENTRY
{
	BYTE peRed, peGreen, peBlue, peFlags;
};

// The start-up picture, the library's bitmap resource 108.
inline LPCSTR MAKEINTRESOURCEA(uptr id)
{
	return reinterpret_cast<LPCSTR>(id);
}
constexpr uptr D3dxStartupPictureResource = 108;

// Releases the object, if any, and forgets it.
template <class T>
void D3dxReleaseAndClear(T*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

class D3dxRefCounted
{
public:
	D3dxRefCounted() = default;
	D3dxRefCounted(const D3dxRefCounted&) = delete;
	D3dxRefCounted& operator=(const D3dxRefCounted&) = delete;
	ULONG AddRef() { return ++m_refs; }
	ULONG Release();

protected:
	virtual ~D3dxRefCounted() = default;

private:
	ULONG m_refs = 1;
};

class ID3DXFont;

// Quads of one texture drawn in pixel coordinates of render target 0, over what is there (alpha-blended with
// D3DXSPRITE_ALPHABLEND). Begin keeps the device state the sprite changes; End draws and puts it back.
class ID3DXSprite : public D3dxRefCounted
{
public:
	HRESULT Begin(DWORD flags);
	HRESULT End();
	HRESULT OnLostDevice();
	HRESULT OnResetDevice();

	// One quad: the texture's rectangle (in texels) at the render target's pixel (x, y), multiplied by colour.
	struct Quad
	{
		IDirect3DTexture9* texture;
		RECT source;
		LONG x, y;
		D3DCOLOR colour;
	};
	void AddQuad(const Quad& quad);
	bool InScene() const { return m_begun; }

protected:
	explicit ID3DXSprite(IDirect3DDevice9* device);
	~ID3DXSprite() override;
	friend HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
	friend HRESULT D3DXCreateFontA(IDirect3DDevice9*, INT, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD, DWORD,
								   LPCSTR, ID3DXFont**);

private:
	HRESULT MakeDeviceObjects();
	HRESULT MakePrograms();
	void ReleaseDeviceObjects();
	void Draw();
	std::array<D3d9Object*, 5> SavedObjects() const;

	IDirect3DDevice9* m_device;
	IDirect3DVertexBuffer9* m_buffer = nullptr;
	IDirect3DVertexDeclaration9* m_declaration = nullptr;
	IDirect3DVertexShader9* m_vertexShader = nullptr;
	IDirect3DPixelShader9* m_pixelShader = nullptr;
	std::vector<Quad> m_quads;
	DWORD m_flags = 0;
	bool m_begun = false;
	D3d9DrawState m_saved{};
};

class ID3DXFont : public D3dxRefCounted
{
public:
	// Draws the text (count characters, or up to its end when count is -1) with its top left at the rectangle's,
	// through the sprite when one is given (it must be between Begin and End), else at once. Lines end at '\n';
	// characters outside 32..126 advance like a space. Returns the height of the text in pixels.
	INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR colour);
	HRESULT OnLostDevice();
	HRESULT OnResetDevice();

	// The glyph sheet: 16 cells a row, each D3dxFontCellWidth x D3dxFontCellHeight texels.
	IDirect3DTexture9* Sheet() const { return m_sheet; }

protected:
	ID3DXFont(IDirect3DDevice9* device, IDirect3DTexture9* sheet, ID3DXSprite* sprite);
	~ID3DXFont() override;
	friend HRESULT D3DXCreateFontA(IDirect3DDevice9*, INT, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD, DWORD, LPCSTR,
								   ID3DXFont**);

private:
	IDirect3DDevice9* m_device;
	IDirect3DTexture9* m_sheet;
	// Draws the text when DrawTextA is given no sprite.
	ID3DXSprite* m_ownSprite;
};

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
						DWORD charset, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face,
						ID3DXFont** font);
HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
// A managed A8R8G8B8 texture of the size holding the pixels (width x height, top row first).
HRESULT D3dxMakeManagedTexture(IDirect3DDevice9* device, UINT width, UINT height, const std::vector<u32>& pixels,
							   IDirect3DTexture9** texture);
// The picture resource as a managed A8R8G8B8 texture of its size; D3DERR_NOTAVAILABLE for any other resource.
HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* device, HMODULE module, LPCSTR resource,
									   IDirect3DTexture9** texture);
// The surface (or the rectangle of it) as a BMP (32 bits a pixel) or JPEG file; A8R8G8B8 and X8R8G8B8 surfaces,
// render targets included. E_FAIL when the file cannot be written.
HRESULT D3DXSaveSurfaceToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
							   const PALETTEENTRY* palette, const RECT* rect);
