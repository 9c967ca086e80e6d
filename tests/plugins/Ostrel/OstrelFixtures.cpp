/*
 * Builds the inputs and reference results that the image tests compare against. Filter is the
 * shared path to outside programs: it stores the input in the scratch folder, runs a shell command
 * over it and reads the result back, and both Bzip2 and ZlibBlocks go through it. Its two file
 * names are fixed, so each call overwrites the files of the call before when the scratch folder is
 * the same. Problems are reported as gtest failures, so these helpers belong inside a running
 * test.
 */
#include "OstrelFixtures.h"
#include "FileText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace OstrelTest
{

void WriteFile(const std::string& path, const Bytes& bytes)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	ASSERT_TRUE(out.good()) << path;
}

bool Exists(const std::string& path)
{
	return std::filesystem::exists(path);
}

Bytes SmallIso(const ScratchDir& scratch)
{
	return DiscTest::MakeIso(scratch, {{"SYSTEM.CNF", DiscTest::FromText("BOOT2 = cdrom0:\\SLUS_200.62;1\r\n")},
									   {"DATA/BIG.BIN", DiscTest::Pattern(40000, 7)}});
}

StdoutCapture::StdoutCapture()
{
	// Text still waiting in the stdio buffer is flushed first, or it would come out later as part
	// of the capture.
	std::fflush(stdout);
	testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture()
{
	Take();
}

std::string StdoutCapture::Take()
{
	// The flag lets Take run twice, by hand and again from the destructor; the second call returns
	// an empty string.
	if (!m_active)
		return {};
	m_active = false;
	std::fflush(stdout);
	return testing::internal::GetCapturedStdout();
}

Bytes ReadAllBlocks(IsoImage* image)
{
	Bytes all;
	uint8_t buffer[IsoRawBufferSize];
	for (int32_t block = 0; block < image->blocks; ++block)
	{
		EXPECT_EQ(isoReadBlockStored(uint32_t(block), image, buffer), 0) << block;
		// The stored bytes start at blockofs in the raw buffer, so blocksize bytes from there are
		// the block as the file holds it.
		all.insert(all.end(), buffer + image->blockofs, buffer + image->blockofs + image->blocksize);
	}
	return all;
}

void WriteImage(IsoImage* source, const std::string& path, int32_t kind)
{
	IsoImage* output = isoCreate(path.c_str(), kind);
	ASSERT_NE(output, nullptr) << path;
	EXPECT_EQ(isoWriteHeader(output, source->blockofs, source->blocksize, source->blocks), 0);
	uint8_t buffer[IsoRawBufferSize];
	for (int32_t block = 0; block < source->blocks; ++block)
	{
		ASSERT_EQ(isoReadBlock(uint32_t(block), source, buffer), 0) << block;
		ASSERT_EQ(isoWriteBlock(uint32_t(block), buffer, output), 0) << block;
	}
	isoClose(output);
}

Bytes Filter(const std::string& command, const Bytes& input, const ScratchDir& scratch)
{
	const std::string in = scratch.Path("filter.in").string();
	const std::string out = scratch.Path("filter.out").string();
	WriteFile(in, input);
	const std::string line = command + " < '" + in + "' > '" + out + "'";
	EXPECT_EQ(std::system(line.c_str()), 0) << line;
	return ReadFileBytes(out);
}

Bytes Bzip2(const Bytes& data, const ScratchDir& scratch)
{
	return Filter(std::string(TAVRI_BZIP2) + " -9c", data, scratch);
}

std::vector<Bytes> ZlibBlocks(const Bytes& data, size_t blockSize, const ScratchDir& scratch)
{
	// Each stream behind its length as a 4-byte little-endian number.
	const Bytes out = Filter(std::string(TAVRI_PYTHON3) +
								 " -c 'import sys, zlib, struct\n"
								 "d = sys.stdin.buffer.read()\n"
								 "for i in range(0, len(d), " +
								 std::to_string(blockSize) +
								 "):\n"
								 "    s = zlib.compress(d[i:i + " +
								 std::to_string(blockSize) +
								 "], 6)\n"
								 "    sys.stdout.buffer.write(struct.pack(\"<I\", len(s)) + s)\n'",
							 data, scratch);
	std::vector<Bytes> streams;
	// A stream of 10 bytes moves the position on by 14, to the next length; fewer than 4 bytes
	// left end the loop.
	for (size_t at = 0; at + 4 <= out.size();)
	{
		const uint32_t size = DiscTest::Get32(out, at);
		streams.push_back(Slice(out, at + 4, size));
		at += 4 + size;
	}
	return streams;
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t size)
{
	EXPECT_LE(offset + size, bytes.size());
	return Bytes(bytes.begin() + offset, bytes.begin() + offset + size);
}
} // namespace OstrelTest
