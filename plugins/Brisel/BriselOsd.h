#pragma once

// The device's on-screen text objects and the start-up picture: the font ("Arial", 15 pixels, bold; the
// drawing layer's bitmap font), the sprite the texts are drawn with, and the picture shown for the first frames.

#include "D3dx9.h"

extern ID3DXFont* osdFont;
extern ID3DXSprite* osdSprite;
extern IDirect3DTexture9* startupTexture;

// Text at (x, y) in render target 0 without clipping, through the sprite when it is between Begin and End.
void DrawOsdText(const char* text, s32 x, s32 y, D3DCOLOR colour);
