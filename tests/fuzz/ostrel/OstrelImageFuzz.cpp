// Ostrel's image layer over any bytes: the input is split into an image file and its index file, the image is
// opened by name (which picks the ".Z" and multi-part paths) and a few of its blocks are read.
//
// Input: byte 0 picks the name (0 "image.bin", 1 "image.Z", 2 "image.I00"), bytes 1-4 the image file's length n
// (little-endian, cut to what is there), then n bytes of image file; the rest is the index file "<name>.DAT".

#include "IsoImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "QuietStdout.h"
#include "TempFolder.h"

namespace
{
const std::string& Folder()
{
	static const TempFolder scratch("ostrel-fuzz");
	static const std::string folder = scratch.Root().string();
	return folder;
}

void Write(const std::string& path, const uint8_t* data, size_t size)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
		std::abort();
	if (size)
		std::fwrite(data, 1, size, file);
	std::fclose(file);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 5)
		return 0;
	static const char* const names[] = {"image.bin", "image.Z", "image.I00"};
	const std::string path = Folder() + "/" + names[data[0] % 3];
	uint32_t length;
	std::memcpy(&length, data + 1, 4);
	const size_t imageSize = std::min<size_t>(length, size - 5);
	Write(path, data + 5, imageSize);
	Write(path + ".DAT", data + 5 + imageSize, size - 5 - imageSize);

	QuietStdout quiet;
	if (IsoImage* image = isoOpen(path.c_str()))
	{
		uint8_t buffer[IsoRawBufferSize];
		const uint32_t blocks = static_cast<uint32_t>(image->blocks);
		for (const uint32_t block : {0u, 1u, 16u, 17u, 31u, 32u, blocks - 1, blocks, blocks + 1})
			isoReadBlock(block, image, buffer);
		isoClose(image);
	}
	unlink(path.c_str());
	unlink((path + ".DAT").c_str());
	return 0;
}
