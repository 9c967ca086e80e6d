// Screenshots of the presented frame. The frame is read from the back buffer before it is presented (after the
// swap it is undefined); the line naming the plug-in and the frame rate is drawn into the copy only, so the screen
// never shows it.

#include "SnapshotCapture.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "FrameOutput.h"
#include "GlFunctions.h"
#include "GsImageFiles.h"
#include "OnScreenFont.h"
#include "OnScreenMessages.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorLog.h"

namespace
{
// Set by RequestSnapshot and used at the frame end. The flag below, not an empty path, tells
// whether a request is pending.
std::string SnapshotPath;
bool SnapshotRequested = false;

// Tests for a file by opening it for reading, which leaves its contents alone.
bool Readable(const std::string& path)
{
	std::FILE* file = std::fopen(path.c_str(), "rb");
	if (!file)
		return false;
	std::fclose(file);
	return true;
}

// Pads the number to three digits but does not cut it: 7 gives snap007 and 1000 gives snap1000.
std::string SnapshotName(const std::string& folder, long n, const char* ending)
{
	char number[32];
	std::snprintf(number, sizeof(number), "/snap%03ld.", n);
	return folder + number + ending;
}

// The bitmap font's glyphs written into a top-first BGRA copy where the font would draw them on screen at the
// window position (x, y): the raster position's row, the glyphs' two rows of descent below it.
void DrawTextInto(std::vector<u8>& pixels, s32 width, s32 height, const char* text, s32 x, s32 y, u8 r, u8 g, u8 b)
{
	for (s32 k = 0; text[k]; ++k)
	{
		const unsigned char c = static_cast<unsigned char>(text[k]);
		// Characters outside the printable ASCII range draw nothing but still take up an advance,
		// because the column comes from k.
		if (c < 32 || c > 126)
			continue;
		const u8* glyph = FontGlyphs[c - 32];
		for (s32 row = 0; row < static_cast<s32>(FontGlyphHeight); ++row)
		{
			// Glyph rows are stored bottom first, so a higher row number moves up in the top-first
			// picture.
			const s32 py = y + static_cast<s32>(FontOriginY) - 1 - row;
			for (s32 bit = 0; bit < 8; ++bit)
			{
				// The highest bit of a glyph row is its leftmost pixel. Pixels are clipped one by
				// one, so text running over an edge is cut there.
				const s32 px = x + k * static_cast<s32>(FontAdvance) + bit;
				if (!(glyph[row] & (0x80 >> bit)) || px < 0 || px >= width || py < 0 || py >= height)
					continue;
				u8* p = &pixels[(static_cast<size_t>(py) * width + px) * 4];
				p[0] = b;
				p[1] = g;
				p[2] = r;
				p[3] = 255;
			}
		}
	}
}

// Lowers the case of the text but not of the ending, so the ending must be given in lower case;
// "A.JPG" then matches ".jpg".
bool EndsWith(const std::string& text, const char* ending)
{
	const size_t n = std::strlen(ending);
	if (text.size() < n)
		return false;
	for (size_t i = 0; i < n; ++i)
		if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != ending[i])
			return false;
	return true;
}

void Put16(u8* p, u32 v)
{
	p[0] = static_cast<u8>(v);
	p[1] = static_cast<u8>(v >> 8);
}
} // namespace

bool WriteTga(s32 width, std::FILE* file, s32 height, const u8* pixels)
{
	// Type 2 is uncompressed true colour; the zeros after it mean no colour map and a picture
	// origin of 0, 0.
	u8 header[18] = {0, 0, 2};
	// The size fields are 16 bits wide, so neither side may exceed 65535.
	Put16(header + 12, static_cast<u32>(width));
	Put16(header + 14, static_cast<u32>(height));
	header[16] = 32;
	// 0x20 puts the origin at the top and the low 8 counts the alpha bits.
	header[17] = 0x28;
	const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
	bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
	ok = ok && std::fwrite(pixels, 1, bytes, file) == bytes;
	// The close comes first in the condition so that it also runs after a failed write, and an
	// error while flushing counts as failure.
	return std::fclose(file) == 0 && ok;
}

bool WriteSnapshotFile(const std::string& path, s32 width, s32 height, const std::vector<u8>& pixels)
{
	if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg"))
		return WriteJpegFile(path, width, height, pixels);
	if (EndsWith(path, ".bmp"))
		return WriteBmpFile(path, width, height, pixels);
	std::FILE* file = std::fopen(path.c_str(), "wb");
	return file && WriteTga(width, file, height, pixels.data());
}

void RequestSnapshot(const std::string& folder)
{
	const char* ending = (config.VTOptions & VTOption_SnapshotBmp) ? "bmp" : "jpg";
	std::string path;
	// Takes the lowest free number, so with snap001 and snap003 present the result is snap002.
	for (long n = 1;; ++n)
	{
		path = SnapshotName(folder, n, ending);
		if (!Readable(path))
			break;
	}
	// The empty file reserves the name for later requests and shows right away whether the folder
	// can be written.
	std::FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
	{
		// This error can be ignored because the second open decides, and its errno is what gets
		// logged.
		std::error_code ignored;
		std::filesystem::create_directories(std::filesystem::u8path(folder), ignored);
		file = std::fopen(path.c_str(), "wb");
	}
	if (!file)
	{
		LogError("Cannot create the snapshot %s: %s", path.c_str(), std::strerror(errno));
		return;
	}
	std::fclose(file);
	SnapshotPath = path;
	SnapshotRequested = true;
}

std::string RequestedSnapshotPath()
{
	return SnapshotRequested ? (SnapshotPath.empty() ? std::string("temp.jpg") : SnapshotPath) : std::string();
}

void SaveRequestedSnapshot()
{
	if (!SnapshotRequested)
		return;
	// Cleared before the steps that can fail, so a failed screenshot is not tried again on the
	// next frame.
	SnapshotRequested = false;
	const s32 width = OutputWindow.backBufferWidth, height = OutputWindow.backBufferHeight;
	if (width <= 0 || height <= 0)
		return;
	// The back buffer, bottom row first as GL reads it, turned top row first.
	std::vector<u8> read(static_cast<size_t>(width) * height * 4), pixels(read.size());
	// Drains errors left by earlier calls, so the check after ReadPixels judges the bind and the
	// read alone.
	while (gl.GetError() != GL_NO_ERROR)
	{
	}
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, read.data());
	if (gl.GetError() != GL_NO_ERROR)
		return;
	const size_t row = static_cast<size_t>(width) * 4;
	for (s32 y = 0; y < height; ++y)
		std::memcpy(&pixels[static_cast<size_t>(y) * row], &read[static_cast<size_t>(height - 1 - y) * row], row);
	char line[96];
	std::snprintf(line, sizeof(line), "Brisel %d.%d.%d - %.1f fps %s", 0, 3, 0, FramesPerSecond,
				  FrameSkippingUsed ? " - frameskipping" : "");
	// The black copy, one pixel right and down, is a shadow and must be drawn before the light
	// text that covers it.
	DrawTextInto(pixels, width, height, line, 201, 16, 0, 0, 0);
	DrawTextInto(pixels, width, height, line, 200, 15, 192, 255, 255);
	const std::string path = SnapshotPath.empty() ? std::string("temp.jpg") : SnapshotPath;
	if (!WriteSnapshotFile(path, width, height, pixels))
	{
		LogError("Cannot write the snapshot %s", path.c_str());
		return;
	}
	const std::string saved = "saved " + path + "\n";
	AddOnScreenMessage(saved.c_str(), 500);
}
