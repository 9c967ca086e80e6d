#pragma once

// Picture files of 32-bit pixels in the order blue, green, red, alpha, top row first: the snapshots of both GS
// plug-ins. False when the file cannot be written.

#include <string>
#include <vector>

#include "Utilities/Types.h"

// A 32-bit BMP: the 14-byte file header, a 40-byte information header (no compression, 72 dots per inch) and the
// rows bottom first.
bool WriteBmpFile(const std::string& path, s32 width, s32 height, const std::vector<u8>& pixels);
// JPEG through libjpeg: quality 95 without chroma subsampling.
bool WriteJpegFile(const std::string& path, s32 width, s32 height, const std::vector<u8>& pixels);
