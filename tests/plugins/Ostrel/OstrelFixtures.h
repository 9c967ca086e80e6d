#pragma once

// Images for the Ostrel tests: ISO images from genisoimage laid out as the ripping tools store them, the
// compressed forms made through the library's writers, standard output captured around the library's calls, and
// the reference compressors (bzip2 and Python's zlib) run on the same bytes.

#include "DiscImageFixtures.h"
#include "FileText.h"
#include "ScratchDir.h"

#include "IsoImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OstrelTest
{
using DiscTest::Bytes;

void WriteFile(const std::string& path, const Bytes& bytes);
bool Exists(const std::string& path);

// A small CD image (2048-byte blocks, a root directory of one sector) of about 180 blocks.
Bytes SmallIso(const ScratchDir& scratch);

// Everything the library prints while it lives.
class StdoutCapture
{
public:
	StdoutCapture();
	~StdoutCapture();
	std::string Take();

private:
	bool m_active = true;
};

// The stored bytes of every block of `image`, read through the library as stored (no sector header made).
Bytes ReadAllBlocks(IsoImage* image);

// Writes `source` as a new image of `kind` at `path` (header from the source) through isoWriteBlock.
void WriteImage(IsoImage* source, const std::string& path, int32_t kind);

// What a shell command prints when `input` is its standard input.
Bytes Filter(const std::string& command, const Bytes& input, const ScratchDir& scratch);
// The reference streams: `bzip2 -9c` of the data, and Python's zlib.compress(block, 6) of every `blockSize` bytes
// of the data (in one run of the interpreter).
Bytes Bzip2(const Bytes& data, const ScratchDir& scratch);
std::vector<Bytes> ZlibBlocks(const Bytes& data, size_t blockSize, const ScratchDir& scratch);

Bytes Slice(const Bytes& bytes, size_t offset, size_t size);
} // namespace OstrelTest
