// The snapshot files both GS plug-ins write.

#include "GsImageFiles.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace
{
// Writes the low 16 bits with the low byte first, as BMP fields need on a host of either byte
// order: 0x1234 becomes the bytes 34 12.
void Put16(u8* p, u32 v)
{
	p[0] = static_cast<u8>(v);
	p[1] = static_cast<u8>(v >> 8);
}
void Put32(u8* p, u32 v)
{
	Put16(p, v);
	Put16(p + 2, v >> 16);
}

// libjpeg hands its error callback just the jpeg_error_mgr pointer, so manager has to stay the
// first member for the cast back to JpegError to reach jump.
struct JpegError
{
	jpeg_error_mgr manager;
	std::jmp_buf jump;
};

} // namespace

bool WriteBmpFile(const std::string& path, s32 width, s32 height, const std::vector<u8>& pixels)
{
	std::FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
		return false;
	// Rows need no padding, since four bytes per pixel already end on BMP's 4-byte boundary. For
	// 640 x 480 this is 1228800, and the file size field becomes 1228854.
	const u32 imageSize = static_cast<u32>(width) * static_cast<u32>(height) * 4;
	u8 header[54] = {'B', 'M'};
	Put32(header + 2, 54 + imageSize);
	Put32(header + 10, 54);
	Put32(header + 14, 40);
	Put32(header + 18, static_cast<u32>(width));
	Put32(header + 22, static_cast<u32>(height));
	Put16(header + 26, 1);
	Put16(header + 28, 32);
	Put32(header + 34, imageSize);
	Put32(header + 38, 2835); // 72 dots per inch
	Put32(header + 42, 2835);
	bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
	const size_t row = static_cast<size_t>(width) * 4;
	for (s32 y = height - 1; ok && y >= 0; --y)
		ok = std::fwrite(&pixels[static_cast<size_t>(y) * row], 1, row, file) == row;
	// fclose stands first in the condition so that the file is closed after a failed write too; it
	// also flushes, and a failure there counts.
	return std::fclose(file) == 0 && ok;
}

bool WriteJpegFile(const std::string& path, s32 width, s32 height, const std::vector<u8>& pixels)
{
	std::FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
		return false;
	std::vector<u8> rgb(static_cast<size_t>(width) * 3);
	jpeg_compress_struct info;
	JpegError error;
	info.err = jpeg_std_error(&error.manager);
	error.manager.error_exit = [](j_common_ptr common)
	{ std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1); };
	// A fatal libjpeg error lands here through longjmp, because error_exit must not return to the
	// library. rgb and file are set up before this point, so the jump skips no destructor.
	if (setjmp(error.jump))
	{
		jpeg_destroy_compress(&info);
		std::fclose(file);
		return false;
	}
	jpeg_create_compress(&info);
	jpeg_stdio_dest(&info, file);
	info.image_width = static_cast<JDIMENSION>(width);
	info.image_height = static_cast<JDIMENSION>(height);
	info.input_components = 3;
	info.in_color_space = JCS_RGB;
	jpeg_set_defaults(&info);
	jpeg_set_quality(&info, 95, TRUE);
	for (int i = 0; i < info.num_components; ++i)
		info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
	jpeg_start_compress(&info, TRUE);
	while (info.next_scanline < info.image_height)
	{
		const u8* source = &pixels[static_cast<size_t>(info.next_scanline) * width * 4];
		for (s32 x = 0; x < width; ++x)
		{
			rgb[x * 3] = source[x * 4 + 2];
			rgb[x * 3 + 1] = source[x * 4 + 1];
			rgb[x * 3 + 2] = source[x * 4];
		}
		JSAMPROW row = rgb.data();
		jpeg_write_scanlines(&info, &row, 1);
	}
	jpeg_finish_compress(&info);
	jpeg_destroy_compress(&info);
	return std::fclose(file) == 0;
}
