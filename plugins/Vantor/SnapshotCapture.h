#pragma once

// Screenshots of the presented frames.

#include <cstdio>
#include <string>
#include <vector>

#include "Utilities/Types.h"

// Takes a screenshot of the next frame into the folder (GSmakeSnapshot, on the GS worker thread): the first free
// "snapNNN" name with "bmp" (VTOptions 0x2) or "jpg", made as an empty file (the folder created when that fails);
// a name that cannot be made leaves no request.
void RequestSnapshot(const std::string& folder);
// The path the next frame's screenshot goes to; empty when none is requested.
std::string RequestedSnapshotPath();

// The frame end's hook, run on the back buffer before it is presented: a requested screenshot is saved.
void SaveRequestedSnapshot();

// Snapshot files of 32-bit pixels in the order blue, green, red, alpha, top row first. The format follows the
// name's ending: JPEG for ".jpg" and ".jpeg", a 32-bit BMP for ".bmp", otherwise the TGA image. False when the file
// cannot be written.
bool WriteSnapshotFile(const std::string& path, s32 width, s32 height, const std::vector<u8>& pixels);
// The TGA image: an 18-byte header (true colour, 32 bits, top-left origin) and the pixels; closes the file.
bool WriteTga(s32 width, std::FILE* file, s32 height, const u8* pixels);
