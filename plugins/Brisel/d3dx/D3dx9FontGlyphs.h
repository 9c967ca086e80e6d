#pragma once

// The glyphs of the on-screen font: characters 32..126, 15 rows of 9 pixels each, top row first, one word a row
// with the leftmost pixel in bit 8.

#include "Utilities/Types.h"

constexpr u32 D3dxFontGlyphCount = 95;
constexpr u32 D3dxFontCellWidth = 9, D3dxFontCellHeight = 15;

extern const u16 D3dxFontGlyphs[D3dxFontGlyphCount][D3dxFontCellHeight];
