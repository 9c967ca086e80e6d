// The on-screen text objects of the device: made with it, their device objects lost and restored with its
// volatile objects, released with it.

#include "BriselOsd.h"

#include "BriselDevice.h"
#include "BriselSeams.h"

ID3DXFont* osdFont = nullptr;
ID3DXSprite* osdSprite = nullptr;
IDirect3DTexture9* startupTexture = nullptr;

s32 CreateOsdFont()
{
	D3dxReleaseAndClear(osdFont);
	return D3DXCreateFontA(device, 15, 0, FW_BOLD, 1, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
						   DEFAULT_PITCH | FF_DONTCARE, "Arial", &osdFont);
}

s32 RestoreOsdObjects()
{
	if (osdFont)
	{
		const HRESULT hr = osdFont->OnResetDevice();
		if (FAILED(hr))
			return hr;
	}
	D3dxReleaseAndClear(osdSprite);
	const HRESULT hr = D3DXCreateSprite(device, &osdSprite);
	if (FAILED(hr))
		return hr;
	// The picture is optional: without it the first frames are the game's own. One made before stays until the
	// frame output lets it go.
	if (!startupTexture)
		D3DXCreateTextureFromResourceA(device, nullptr, MAKEINTRESOURCEA(D3dxStartupPictureResource), &startupTexture);
	return D3D_OK;
}

void LoseOsdObjects()
{
	if (osdFont)
		osdFont->OnLostDevice();
	D3dxReleaseAndClear(osdSprite);
}

void ReleaseOsdFont()
{
	D3dxReleaseAndClear(osdFont);
	// The picture belongs to the device that is going.
	D3dxReleaseAndClear(startupTexture);
}

void DrawOsdText(const char* text, s32 x, s32 y, D3DCOLOR colour)
{
	if (!osdFont)
		return;
	RECT rect{x, y, x, y};
	osdFont->DrawTextA(osdSprite, text, -1, &rect, DT_NOCLIP, colour);
}
