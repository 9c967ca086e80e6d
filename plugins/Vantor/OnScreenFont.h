#pragma once

// The bitmap font of the on-screen text: the 95 printable ASCII characters drawn through a block of 128 GL
// display lists, one glBitmap each, on the thread that owns the context.

#include "Utilities/Types.h"

constexpr u32 FontGlyphCount = 95; // characters 32..126
constexpr u32 FontGlyphWidth = 8, FontGlyphHeight = 13;
constexpr u32 FontAdvance = 10; // two pixels between glyphs
constexpr u32 FontOriginY = 2;  // rows below the raster position: the font's descent

// 13 rows of 8 pixels per glyph, one byte a row, most significant bit leftmost, bottom row first (the order of
// a GL bitmap with an unpack alignment of 1).
extern const u8 FontGlyphs[FontGlyphCount][FontGlyphHeight];

// Reserves the 128 lists, stores their base in *handle and compiles the lists of characters 32..126; codes
// 0..31 and 127 stay empty, so they draw and advance nothing. Returns the handle.
int* InitFontLists(int* handle);
// Deletes the 128 lists of the handle and frees it.
void DeleteFontLists(int* handle);

// Draws the string at the raster position (x, y, z), given in normalised device coordinates; the caller has
// switched the programs off (an active vertex program would transform the raster position).
void DrawString(const char* text, double x, double y, double z);
